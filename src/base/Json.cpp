#include "base/Json.h"

#include <QHashFunctions>
#include <QStringList>

#include <bit>
#include <cmath>

namespace tv {

DecodeError::DecodeError(const std::string &reason, const std::string &path)
    : std::invalid_argument(path.empty() ? reason : path + ": " + reason)
    , m_reason(reason)
    , m_path(path)
{
}

DecodeError DecodeError::within(const std::string &key) const
{
    if (m_path.empty())
        return DecodeError(m_reason, key);
    const char *sep = m_path.front() == '[' ? "" : ".";
    return DecodeError(m_reason, key + sep + m_path);
}

std::string jsonTypeName(const Json &j)
{
    return j.type_name();
}

Json parseJson(const std::string &text)
{
    try {
        return Json::parse(text);
    } catch (const nlohmann::json::exception &e) {
        throw DecodeError(std::string("malformed JSON: ") + e.what());
    }
}

Json parseJson(const QByteArray &text)
{
    return parseJson(text.toStdString());
}

std::string dumpJsonStd(const Json &j)
{
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

QByteArray dumpJson(const Json &j)
{
    return QByteArray::fromStdString(dumpJsonStd(j));
}

namespace {

bool numbersEqual(const Json &a, const Json &b)
{
    if (a.is_number_float() || b.is_number_float()) {
        const double x = a.get<double>();
        const double y = b.get<double>();
        return x == y || std::bit_cast<quint64>(x) == std::bit_cast<quint64>(y);
    }
    if (a.is_number_unsigned() && b.is_number_unsigned())
        return a.get<quint64>() == b.get<quint64>();
    if (a.is_number_unsigned() || b.is_number_unsigned()) {
        // One side is signed; a negative signed value never equals an unsigned one.
        const Json &s = a.is_number_unsigned() ? b : a;
        const Json &u = a.is_number_unsigned() ? a : b;
        return s.get<qint64>() >= 0 && quint64(s.get<qint64>()) == u.get<quint64>();
    }
    return a.get<qint64>() == b.get<qint64>();
}

size_t numberHash(const Json &j, size_t seed)
{
    double d = j.get<double>();
    if (d == 0.0)
        d = 0.0; // -0.0 equals 0.0, so it must hash the same
    if (std::isnan(d))
        return qHash(std::bit_cast<quint64>(d), seed);
    return qHash(d, seed);
}

} // namespace

bool jsonDeepEqual(const Json &a, const Json &b)
{
    if (&a == &b)
        return true;
    if (a.is_number() && b.is_number())
        return numbersEqual(a, b);
    if (a.type() != b.type())
        return false;
    switch (a.type()) {
    case Json::value_t::object: {
        if (a.size() != b.size())
            return false;
        for (auto it = a.begin(); it != a.end(); ++it) {
            const auto other = b.find(it.key());
            if (other == b.end() || !jsonDeepEqual(it.value(), *other))
                return false;
        }
        return true;
    }
    case Json::value_t::array: {
        if (a.size() != b.size())
            return false;
        for (size_t i = 0; i < a.size(); ++i) {
            if (!jsonDeepEqual(a[i], b[i]))
                return false;
        }
        return true;
    }
    default:
        return a == b;
    }
}

size_t jsonDeepHash(const Json &j, size_t seed)
{
    switch (j.type()) {
    case Json::value_t::null:
        return qHash(0x6e756c6cu, seed);
    case Json::value_t::boolean:
        return qHash(j.get<bool>(), seed);
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
        return numberHash(j, seed);
    case Json::value_t::string:
        return qHash(QByteArrayView(j.get_ref<const std::string &>()), seed);
    case Json::value_t::array: {
        size_t h = seed ^ 0xa5a5u;
        for (const auto &item : j)
            h = qHashMulti(0, h, jsonDeepHash(item, 0));
        return h;
    }
    case Json::value_t::object: {
        size_t sum = 0;
        for (auto it = j.begin(); it != j.end(); ++it)
            sum += qHashMulti(0, QByteArrayView(it.key()), jsonDeepHash(it.value(), 0));
        return qHashMulti(seed, sum, j.size());
    }
    default:
        return qHash(QByteArray::fromStdString(dumpJsonStd(j)), seed);
    }
}

QString jsonText(const Json &j)
{
    switch (j.type()) {
    case Json::value_t::null:
        return QStringLiteral("null");
    case Json::value_t::string:
        return fromStd(j.get<std::string>());
    case Json::value_t::array: {
        QStringList parts;
        for (const auto &item : j)
            parts << jsonText(item);
        return u'[' + parts.join(QStringLiteral(", ")) + u']';
    }
    case Json::value_t::object: {
        QStringList parts;
        for (auto it = j.begin(); it != j.end(); ++it)
            parts << fromStd(it.key()) + QStringLiteral(": ") + jsonText(it.value());
        return u'{' + parts.join(QStringLiteral(", ")) + u'}';
    }
    default:
        return fromStd(dumpJsonStd(j));
    }
}

} // namespace tv
