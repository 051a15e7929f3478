#pragma once

// How one field value is compared, hashed, shown and put into or read from JSON.
//
// `ValueTraits<T>` is specialised for every kind a record field may hold:
// integers, doubles, booleans, texts, enumerations, time points, optional
// values, lists, sets, maps, untyped JSON values and nested records. The record
// mechanism (Record.h) visits fields through these traits only, so one rule per
// kind holds for the whole application:
//
//   equal(a, b)   value equality; collections deeply, sets and maps without
//                 regard to order; doubles equal by value or bit pattern
//                 (NaN == same NaN, 0.0 == -0.0); time points by instant and
//                 zone kind (UTC never equals local time)
//   hash(v, s)    agrees with equal
//   text(v)       the text form inside a record's text form
//   encode(v)     JSON
//   decode(j)     JSON -> value; throws DecodeError on a wrong JSON type
//   accepts(j)    whether `j` has the right JSON type at the top level

#include "base/Enum.h"
#include "base/Json.h"
#include "base/OrderedMap.h"

#include <QDateTime>
#include <QHash>
#include <QHashFunctions>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <bit>
#include <chrono>
#include <cmath>
#include <concepts>
#include <limits>
#include <optional>
#include <ratio>
#include <type_traits>

namespace tv {

template<typename T, typename = void>
struct ValueTraits; // no default: a field of an unsupported kind does not compile

// Shortest text that reads back to the same double; whole numbers keep ".0".
QString doubleText(double d);

namespace detail {
[[noreturn]] void throwWrongType(const char *expected, const Json &j);
[[noreturn]] void throwOutOfRange(const Json &j);
} // namespace detail

// ---- scalars ---------------------------------------------------------------

template<>
struct ValueTraits<bool>
{
    static bool equal(bool a, bool b) { return a == b; }
    static size_t hash(bool v, size_t seed) { return qHash(v, seed); }
    static QString text(bool v) { return v ? QStringLiteral("true") : QStringLiteral("false"); }
    static Json encode(bool v) { return v; }
    static bool accepts(const Json &j) { return j.is_boolean(); }
    static bool decode(const Json &j)
    {
        if (!j.is_boolean())
            detail::throwWrongType("boolean", j);
        return j.get<bool>();
    }
};

// Integers: a JSON number, truncated toward zero ("7890.9" reads as 7890). A
// number outside the integer's range is an error, never wrapped or clamped.
template<typename T>
struct ValueTraits<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>>
{
    static bool equal(T a, T b) { return a == b; }
    static size_t hash(T v, size_t seed) { return qHash(v, seed); }
    static QString text(T v) { return QString::number(v); }
    static Json encode(T v) { return v; }
    static bool accepts(const Json &j) { return j.is_number(); }
    static T decode(const Json &j)
    {
        using Limits = std::numeric_limits<T>;
        if (j.is_number_unsigned()) {
            const auto v = j.get<Json::number_unsigned_t>();
            if (v > static_cast<Json::number_unsigned_t>(Limits::max()))
                detail::throwOutOfRange(j);
            return static_cast<T>(v);
        }
        if (j.is_number_integer()) {
            const auto v = j.get<Json::number_integer_t>();
            if constexpr (std::is_unsigned_v<T>) {
                if (v < 0 || static_cast<Json::number_unsigned_t>(v) > static_cast<Json::number_unsigned_t>(Limits::max()))
                    detail::throwOutOfRange(j);
            } else {
                if (v < static_cast<Json::number_integer_t>(Limits::min())
                    || v > static_cast<Json::number_integer_t>(Limits::max()))
                    detail::throwOutOfRange(j);
            }
            return static_cast<T>(v);
        }
        if (j.is_number_float()) {
            // Compared after truncation against bounds that doubles hold
            // exactly: the lowest value and 2^digits, one past the highest.
            const double d = std::trunc(j.get<double>());
            const double upper = std::ldexp(1.0, Limits::digits);
            if (!std::isfinite(d) || d < double(Limits::min()) || d >= upper)
                detail::throwOutOfRange(j);
            return static_cast<T>(d);
        }
        detail::throwWrongType("number", j);
    }
};

template<>
struct ValueTraits<double>
{
    static bool equal(double a, double b) { return a == b || std::bit_cast<quint64>(a) == std::bit_cast<quint64>(b); }
    static size_t hash(double v, size_t seed)
    {
        if (v == 0.0)
            return qHash(0.0, seed); // 0.0 and -0.0 are equal
        if (std::isnan(v))
            return qHash(std::bit_cast<quint64>(v), seed);
        return qHash(v, seed);
    }
    static QString text(double v) { return doubleText(v); }
    static Json encode(double v) { return v; }
    static bool accepts(const Json &j) { return j.is_number(); }
    static double decode(const Json &j)
    {
        if (!j.is_number())
            detail::throwWrongType("number", j);
        return j.get<double>();
    }
};

template<>
struct ValueTraits<QString>
{
    static bool equal(const QString &a, const QString &b) { return a == b; }
    static size_t hash(const QString &v, size_t seed) { return qHash(v, seed); }
    static QString text(const QString &v) { return v; }
    static Json encode(const QString &v) { return toStd(v); }
    static bool accepts(const Json &j) { return j.is_string(); }
    static QString decode(const Json &j)
    {
        if (!j.is_string())
            detail::throwWrongType("string", j);
        return fromStd(j.get_ref<const std::string &>());
    }
};

// Enumerations: stored by their table's text; the text form is "Enum.value".
template<typename E>
struct ValueTraits<E, std::enable_if_t<TvEnum<E>>>
{
    static bool equal(E a, E b) { return a == b; }
    static size_t hash(E v, size_t seed) { return qHash(static_cast<int>(v), seed); }
    static QString text(E v) { return enumText(v); }
    static Json encode(E v) { return enumStored(v); }
    static bool accepts(const Json &j) { return j.is_string(); }
    static E decode(const Json &j)
    {
        if (!j.is_string())
            detail::throwWrongType("string", j);
        return enumFromStored<E>(j.get_ref<const std::string &>());
    }
};

// Time points: the same instant and the same zone kind. Stored as ISO 8601 text.
template<>
struct ValueTraits<QDateTime>
{
    static bool equal(const QDateTime &a, const QDateTime &b)
    {
        if (!a.isValid() || !b.isValid())
            return a.isValid() == b.isValid();
        return a.timeSpec() == b.timeSpec() && a.toMSecsSinceEpoch() == b.toMSecsSinceEpoch();
    }
    static size_t hash(const QDateTime &v, size_t seed)
    {
        return v.isValid() ? qHashMulti(seed, v.toMSecsSinceEpoch(), int(v.timeSpec())) : qHash(-1, seed);
    }
    static QString text(const QDateTime &v) { return v.isValid() ? v.toString(Qt::ISODateWithMs) : QStringLiteral("null"); }
    static Json encode(const QDateTime &v) { return v.isValid() ? Json(toStd(v.toString(Qt::ISODateWithMs))) : Json(nullptr); }
    static bool accepts(const Json &j) { return j.is_string(); }
    static QDateTime decode(const Json &j)
    {
        if (!j.is_string())
            detail::throwWrongType("string", j);
        const QDateTime t = QDateTime::fromString(fromStd(j.get<std::string>()), Qt::ISODateWithMs);
        if (!t.isValid())
            throw DecodeError("'" + j.get<std::string>() + "' is not a time");
        return t;
    }
};

// Untyped values: compared and hashed deeply, maps without regard to order.
template<>
struct ValueTraits<Json>
{
    static bool equal(const Json &a, const Json &b) { return jsonDeepEqual(a, b); }
    static size_t hash(const Json &v, size_t seed) { return jsonDeepHash(v, seed); }
    static QString text(const Json &v) { return jsonText(v); }
    static Json encode(const Json &v) { return v; }
    static bool accepts(const Json &) { return true; }
    static Json decode(const Json &j) { return j; }
};

// Durations: stored as the whole count of their own unit (std::chrono::microseconds
// as microseconds); the text form is hours:minutes:seconds.microseconds ("1:00:00.000000").
template<typename Rep, typename Period>
struct ValueTraits<std::chrono::duration<Rep, Period>, std::enable_if_t<std::is_integral_v<Rep>>>
{
    using D = std::chrono::duration<Rep, Period>;
    static bool equal(D a, D b) { return a == b; }
    static size_t hash(D v, size_t seed) { return qHash(qint64(v.count()), seed); }
    static QString text(D v)
    {
        const qint64 us = std::chrono::duration_cast<std::chrono::microseconds>(v).count();
        const quint64 abs = us < 0 ? quint64(0) - quint64(us) : quint64(us);
        return (us < 0 ? QStringLiteral("-") : QString()) + QString::number(abs / 3600000000ull) + u':'
               + QStringLiteral("%1").arg(abs / 60000000ull % 60, 2, 10, QChar(u'0')) + u':'
               + QStringLiteral("%1").arg(abs / 1000000ull % 60, 2, 10, QChar(u'0')) + u'.'
               + QStringLiteral("%1").arg(abs % 1000000ull, 6, 10, QChar(u'0'));
    }
    static Json encode(D v) { return v.count(); }
    static bool accepts(const Json &j) { return j.is_number(); }
    static D decode(const Json &j)
    {
        const Rep count = ValueTraits<Rep>::decode(j);
        // The text form counts microseconds: a coarser duration must fit.
        using ToMicros = std::ratio_divide<Period, std::micro>;
        if constexpr (ToMicros::den == 1 && ToMicros::num > 1) {
            constexpr qint64 limit = std::numeric_limits<qint64>::max() / ToMicros::num;
            if (qint64(count) > limit || qint64(count) < -limit)
                detail::throwOutOfRange(j);
        }
        return D(count);
    }
};

// ---- optional ---------------------------------------------------------------

// Absent is its own value: it equals only absent (never 0 or ""), shows as
// "null" and is written as JSON null.
template<typename T>
struct ValueTraits<std::optional<T>>
{
    using Inner = ValueTraits<T>;
    static bool equal(const std::optional<T> &a, const std::optional<T> &b)
    {
        if (a.has_value() != b.has_value())
            return false;
        return !a.has_value() || Inner::equal(*a, *b);
    }
    static size_t hash(const std::optional<T> &v, size_t seed) { return v ? Inner::hash(*v, seed) : qHash(0x9e3779b9u, seed); }
    static QString text(const std::optional<T> &v) { return v ? Inner::text(*v) : QStringLiteral("null"); }
    static Json encode(const std::optional<T> &v) { return v ? Inner::encode(*v) : Json(nullptr); }
    static bool accepts(const Json &j) { return j.is_null() || Inner::accepts(j); }
    static std::optional<T> decode(const Json &j)
    {
        if (j.is_null())
            return std::nullopt;
        return Inner::decode(j);
    }
};

// ---- collections ------------------------------------------------------------

namespace detail {

template<typename Range, typename Show>
QString joinText(const Range &range, QChar open, QChar close, Show show)
{
    QString out(open);
    bool first = true;
    for (const auto &item : range) {
        if (!first)
            out += QStringLiteral(", ");
        first = false;
        out += show(item);
    }
    out += close;
    return out;
}

// Map keys are texts in JSON; integers are written in decimal.
template<typename K>
struct MapKey
{
    static std::string toKey(const K &k)
    {
        if constexpr (std::is_same_v<K, QString>)
            return toStd(k);
        else if constexpr (std::is_integral_v<K>)
            return std::to_string(k);
        else
            return toStd(ValueTraits<K>::text(k));
    }
    static K fromKey(const std::string &s)
    {
        if constexpr (std::is_same_v<K, QString>) {
            return fromStd(s);
        } else if constexpr (std::is_integral_v<K>) {
            bool ok = false;
            const qlonglong v = QString::fromStdString(s).toLongLong(&ok);
            if (!ok)
                throw DecodeError("'" + s + "' is not an integer key");
            return static_cast<K>(v);
        } else {
            return ValueTraits<K>::decode(Json(s));
        }
    }
};

} // namespace detail

template<typename T>
struct ValueTraits<QList<T>>
{
    using Inner = ValueTraits<T>;
    static bool equal(const QList<T> &a, const QList<T> &b)
    {
        if (a.size() != b.size())
            return false;
        if (a.constData() == b.constData())
            return true; // shared by a copy: nothing to walk
        for (qsizetype i = 0; i < a.size(); ++i) {
            if (!Inner::equal(a.at(i), b.at(i)))
                return false;
        }
        return true;
    }
    static size_t hash(const QList<T> &v, size_t seed)
    {
        size_t h = qHash(v.size(), seed);
        for (const auto &item : v)
            h = qHashMulti(0, h, Inner::hash(item, 0));
        return h;
    }
    static QString text(const QList<T> &v) { return detail::joinText(v, u'[', u']', [](const T &x) { return Inner::text(x); }); }
    static Json encode(const QList<T> &v)
    {
        Json out = Json::array();
        for (const auto &item : v)
            out.push_back(Inner::encode(item));
        return out;
    }
    static bool accepts(const Json &j) { return j.is_array(); }
    static QList<T> decode(const Json &j)
    {
        if (!j.is_array())
            detail::throwWrongType("array", j);
        QList<T> out;
        out.reserve(qsizetype(j.size()));
        for (size_t i = 0; i < j.size(); ++i) {
            try {
                out.append(Inner::decode(j[i]));
            } catch (const DecodeError &e) {
                throw e.within("[" + std::to_string(i) + "]");
            }
        }
        return out;
    }
};

// Sets: order plays no part in equality or hash; written as a JSON array.
template<typename T>
struct ValueTraits<QSet<T>>
{
    using Inner = ValueTraits<T>;
    static bool equal(const QSet<T> &a, const QSet<T> &b) { return a == b; }
    static size_t hash(const QSet<T> &v, size_t seed)
    {
        size_t sum = 0;
        for (const auto &item : v)
            sum += Inner::hash(item, 0);
        return qHashMulti(seed, sum, v.size());
    }
    static QString text(const QSet<T> &v) { return detail::joinText(v, u'{', u'}', [](const T &x) { return Inner::text(x); }); }
    static Json encode(const QSet<T> &v)
    {
        Json out = Json::array();
        for (const auto &item : v)
            out.push_back(Inner::encode(item));
        return out;
    }
    static bool accepts(const Json &j) { return j.is_array(); }
    static QSet<T> decode(const Json &j)
    {
        if (!j.is_array())
            detail::throwWrongType("array", j);
        QSet<T> out;
        for (size_t i = 0; i < j.size(); ++i) {
            try {
                out.insert(Inner::decode(j[i]));
            } catch (const DecodeError &e) {
                throw e.within("[" + std::to_string(i) + "]");
            }
        }
        return out;
    }
};

namespace detail {

// Shared by the three map kinds: deep equality and an order-free hash.
template<typename Map, typename K, typename V>
struct MapTraits
{
    using KeyT = ValueTraits<K>;
    using Inner = ValueTraits<V>;

    template<typename Each>
    static void forEach(const Map &m, Each each)
    {
        if constexpr (std::is_same_v<Map, OrderedMap<K, V>>) {
            for (const auto &e : m)
                each(e.first, e.second);
        } else {
            for (auto it = m.cbegin(); it != m.cend(); ++it)
                each(it.key(), it.value());
        }
    }

    static const V *find(const Map &m, const K &k)
    {
        if constexpr (std::is_same_v<Map, OrderedMap<K, V>>) {
            return m.find(k);
        } else {
            const auto it = m.constFind(k);
            return it == m.cend() ? nullptr : &it.value();
        }
    }

    static bool equal(const Map &a, const Map &b)
    {
        if (a.size() != b.size())
            return false;
        bool same = true;
        forEach(a, [&](const K &k, const V &v) {
            if (!same)
                return;
            const V *other = find(b, k);
            same = other && Inner::equal(v, *other);
        });
        return same;
    }
    static size_t hash(const Map &m, size_t seed)
    {
        size_t sum = 0;
        forEach(m, [&](const K &k, const V &v) { sum += qHashMulti(0, KeyT::hash(k, 0), Inner::hash(v, 0)); });
        return qHashMulti(seed, sum, m.size());
    }
    static QString text(const Map &m)
    {
        QStringList parts;
        forEach(m, [&](const K &k, const V &v) { parts << KeyT::text(k) + QStringLiteral(": ") + Inner::text(v); });
        return u'{' + parts.join(QStringLiteral(", ")) + u'}';
    }
    static Json encode(const Map &m)
    {
        Json out = Json::object();
        forEach(m, [&](const K &k, const V &v) { out[MapKey<K>::toKey(k)] = Inner::encode(v); });
        return out;
    }
    static bool accepts(const Json &j) { return j.is_object(); }
    static Map decode(const Json &j)
    {
        if (!j.is_object())
            throwWrongType("object", j);
        if constexpr (std::is_same_v<Map, OrderedMap<K, V>> && std::is_same_v<K, QString>) {
            // A JSON object's keys differ already: no search per key, which
            // would make a large map cost the square of its size.
            QList<std::pair<K, V>> entries;
            entries.reserve(qsizetype(j.size()));
            for (auto it = j.begin(); it != j.end(); ++it) {
                try {
                    entries.append({fromStd(it.key()), Inner::decode(it.value())});
                } catch (const DecodeError &e) {
                    throw e.within(it.key());
                }
            }
            return Map::fromDistinctEntries(std::move(entries));
        }
        Map out;
        for (auto it = j.begin(); it != j.end(); ++it) {
            try {
                out.insert(MapKey<K>::fromKey(it.key()), Inner::decode(it.value()));
            } catch (const DecodeError &e) {
                throw e.within(it.key());
            }
        }
        return out;
    }
};

} // namespace detail

template<typename K, typename V>
struct ValueTraits<QHash<K, V>> : detail::MapTraits<QHash<K, V>, K, V>
{
};

template<typename K, typename V>
struct ValueTraits<QMap<K, V>> : detail::MapTraits<QMap<K, V>, K, V>
{
};

template<typename K, typename V>
struct ValueTraits<OrderedMap<K, V>> : detail::MapTraits<OrderedMap<K, V>, K, V>
{
};

// ---- free helpers -----------------------------------------------------------

template<typename T>
bool valueEqual(const T &a, const T &b)
{
    return ValueTraits<T>::equal(a, b);
}

template<typename T>
size_t valueHash(const T &v, size_t seed = 0)
{
    return ValueTraits<T>::hash(v, seed);
}

template<typename T>
QString valueText(const T &v)
{
    return ValueTraits<T>::text(v);
}

template<typename T>
Json encodeValue(const T &v)
{
    return ValueTraits<T>::encode(v);
}

template<typename T>
T decodeValue(const Json &j)
{
    return ValueTraits<T>::decode(j);
}

} // namespace tv
