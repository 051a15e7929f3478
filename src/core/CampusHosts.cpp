/*
 * Turns a name-to-address map into one line of text and back. Writing goes from map to JSON to XOR
 * to Base64, and reading takes the same steps in reverse, so a change to one direction needs the
 * matching change in the other. Exceptions on either path end as an empty result.
 */
#include "core/CampusHosts.h"

#include "base/Format.h"
#include "base/Json.h"

#include <QDateTime>

#ifndef TV_CAMPUS_KEY
#error "TV_CAMPUS_KEY is set by src/core/coreconfig.cmake"
#endif

namespace tv::core {

QByteArray campusKey()
{
    return QByteArrayLiteral(TV_CAMPUS_KEY);
}

QByteArray xorWithCampusKey(const QByteArray &bytes)
{
    static const QByteArray key = campusKey();
    // Without this return an empty key would make the modulo below divide by zero.
    if (key.isEmpty())
        return bytes;
    QByteArray out(bytes.size(), Qt::Uninitialized);
    const qsizetype keyLength = key.size();
    // The key repeats over the data: with a 10-byte key, byte 12 is combined with key byte 2.
    for (qsizetype i = 0; i < bytes.size(); ++i)
        out[i] = static_cast<char>(bytes.at(i) ^ key.at(i % keyLength));
    return out;
}

QString scrambleCampusHosts(const CampusHostMap &hosts)
{
    return scrambleCampusHosts(hosts, QDateTime::currentMSecsSinceEpoch());
}

QString scrambleCampusHosts(const CampusHostMap &hosts, qint64 nowMs)
{
    if (hosts.isEmpty())
        return {};
    try {
        Json h = Json::object();
        for (const auto &[name, address] : hosts)
            h[toStd(name)] = toStd(address);
        Json doc = Json::object();
        doc["t"] = nowMs;
        doc["h"] = std::move(h);
        return QString::fromLatin1(xorWithCampusKey(dumpJson(doc)).toBase64());
    } catch (const std::exception &) {
        return {};
    }
}

CampusHostMap unscrambleCampusHosts(const QString &value)
{
    if (value.isEmpty())
        return {};
    try {
        // Decoding stops at the first illegal character instead of skipping it. Characters outside
        // Latin-1 become "?" in toLatin1, which is not Base64 either, so they are refused too.
        const auto decoded = QByteArray::fromBase64Encoding(value.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            return {};
        const QByteArray text = xorWithCampusKey(*decoded);
        // nlohmann refuses malformed UTF-8, which is what the format asks for.
        const Json doc = parseJson(text);
        if (!doc.is_object())
            return {};
        const auto h = doc.find("h");
        if (h == doc.end() || !h->is_object())
            return {};
        CampusHostMap out;
        for (const auto &[name, address] : h->items()) {
            auto [host, text] = toStringMapEntry(fromStd(name), address);
            out.insert(std::move(host), std::move(text));
        }
        return out;
    } catch (const std::exception &) {
        // An exception at one entry drops the whole map, including the pairs read before it.
        return {};
    }
}

} // namespace tv::core
