/*
 * Collects proxy server names from a profile, either from its raw text or from the parsed
 * configuration. profileServerDomains scans the text and turns to its fallback when that yields no
 * names; configServerDomains reads the "proxies" list instead. Both routes pass each value through
 * cleanServerValue and then addName, so quoting, address filtering and repeats are handled alike.
 * Failures end as an empty list, not as an exception.
 */
#include "core/CampusModeNames.h"

#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>

namespace tv::core {

namespace {

// Appends `value` when it is a name not yet in the list.
void addName(QStringList &names, QSet<QString> &seen, const QString &value)
{
    // The set answers the repeat test while the list keeps the order of first appearance.
    if (isLeftOutServerValue(value) || seen.contains(value))
        return;
    seen.insert(value);
    names.append(value);
}

// Forms 3 and 4 of a raw value: drop one pair of enclosing quotes, then every
// "," and "}".
QString unquoteFlowValue(QString value)
{
    // The length test keeps a lone quote character from counting as both the opening and the
    // closing one.
    if (value.size() >= 2
        && ((value.startsWith(u'"') && value.endsWith(u'"')) || (value.startsWith(u'\'') && value.endsWith(u'\''))))
        value = value.mid(1, value.size() - 2);
    // For "a.example"} the quotes stay at first, because the text ends in a brace. Removing the
    // brace leaves "a.example", and cleanServerValue takes the quotes off later.
    value.remove(u',');
    value.remove(u'}');
    return value.trimmed();
}

// The second part of `text` split at `separator`, trimmed; none with fewer than two parts.
std::optional<QString> afterSeparator(const QString &text, const QString &separator)
{
    const QStringList parts = text.split(separator);
    if (parts.size() < 2)
        return std::nullopt;
    return parts.at(1).trimmed();
}

std::optional<QString> rawServerValue(const QString &trimmed)
{
    static const QString plain = QStringLiteral("server:");
    static const QString doubleQuoted = QStringLiteral("\"server\":");
    static const QString singleQuoted = QStringLiteral("'server':");
    static const QString assigned = QStringLiteral("server =");
    // A quoted key cannot match here, since its closing quote stands between the word and the
    // colon.
    if (trimmed.contains(plain))
        return afterSeparator(trimmed, plain);
    const bool hasDouble = trimmed.contains(doubleQuoted);
    const bool hasSingle = trimmed.contains(singleQuoted);
    if (!hasDouble && !hasSingle) {
        if (trimmed.contains(assigned))
            return afterSeparator(trimmed, assigned);
        return std::nullopt;
    }
    std::optional<QString> value = afterSeparator(trimmed, hasDouble ? doubleQuoted : singleQuoted);
    if (!value)
        return std::nullopt;
    const QString unquoted = unquoteFlowValue(*value);
    if (unquoted.isEmpty())
        return std::nullopt;
    return unquoted;
}

} // namespace

bool isLeftOutServerValue(const QString &value)
{
    static const QRegularExpression ipv4(QStringLiteral("^(\\d{1,3}\\.){3}\\d{1,3}$"));
    if (value.isEmpty())
        return true;
    if (ipv4.match(value).hasMatch())
        return true;
    // Leaves out "a.example:443" as well as "::1".
    return value.contains(u':') && value.size() > 2;
}

QString cleanServerValue(const QString &value)
{
    const QString v = value.trimmed();
    for (const QChar quote : { QChar(u'"'), QChar(u'\'') }) {
        if (v.startsWith(quote)) {
            // Inside quotes, blanks and "#" belong to the name. Without a closing quote the value
            // is returned as it stands, opening quote included.
            const qsizetype end = v.indexOf(quote, 1);
            if (end > 0)
                return v.mid(1, end - 1).trimmed();
            return v;
        }
    }
    // Keeps the earliest stop found; -1 means none yet. In "a.example, port: 443}" the blank is at
    // 10, the comma at 9 and the brace at 20, so the cut falls at 9.
    qsizetype cut = -1;
    for (const QChar stop : { QChar(u' '), QChar(u','), QChar(u'#'), QChar(u'}') }) {
        const qsizetype at = v.indexOf(stop);
        if (at > 0 && (cut < 0 || at < cut))
            cut = at;
    }
    return (cut > 0 ? v.left(cut) : v).trimmed();
}

QStringList extractServerDomains(const QString &text)
{
    QStringList names;
    QSet<QString> seen;
    bool inSection = false;
    const QStringList lines = text.split(u'\n');
    for (const QString &line : lines) {
        const QString trimmed = line.trimmed();
        const QString lower = trimmed.toLower();
        if (trimmed.startsWith(QLatin1String("proxies:")) || trimmed.startsWith(QLatin1String("Proxy:"))
            || lower.startsWith(QLatin1String("proxy:"))) {
            inSection = true;
            // The rest of the header line is not scanned, so a list written inline after
            // "proxies:" yields no names here.
            continue;
        }
        // The first other top-level key ends the section; "proxy-groups" and
        // "proxy-providers" do not.
        if (inSection && !trimmed.isEmpty() && !line.startsWith(u' ') && !line.startsWith(u'\t') && !trimmed.startsWith(u'#')
            && !trimmed.startsWith(u'-') && trimmed.contains(u':') && !lower.startsWith(QLatin1String("proxy")))
            break;
        // "server" values ahead of the section belong to other settings and are passed over.
        if (!inSection)
            continue;
        const std::optional<QString> raw = rawServerValue(trimmed);
        if (!raw || raw->isEmpty())
            continue;
        // Cleaning comes before the repeat test, so a quoted and an unquoted spelling of one name
        // count once.
        addName(names, seen, cleanServerValue(*raw));
    }
    return names;
}

QCoro::Task<QStringList> profileServerDomains(ProfileBytesReader readProfile, ServerNamesFallback fallback)
{
    QStringList names;
    try {
        const std::optional<QByteArray> bytes = readProfile ? readProfile() : std::nullopt;
        if (bytes) {
            QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
            // Assigning to a QString is what runs the conversion, so hasError can only be asked
            // after this line.
            const QString text = decoder.decode(*bytes);
            if (!decoder.hasError() && !text.trimmed().isEmpty())
                names = extractServerDomains(text);
        }
    } catch (...) {
        // The exception goes no further; the empty list sends control on to the fallback.
        names.clear();
    }
    if (!names.isEmpty())
        co_return names;
    if (!fallback)
        co_return QStringList();
    try {
        // Awaited inside the try, so a failure while the fallback runs is caught as well as one
        // when it is called.
        co_return co_await fallback();
    } catch (...) {
        co_return QStringList();
    }
}

QCoro::Task<QStringList> configServerDomains(std::optional<qint64> currentProfileId, ProfileConfigReader getProfileConfig)
{
    if (!currentProfileId || !getProfileConfig)
        co_return QStringList();
    Json config;
    try {
        config = co_await getProfileConfig(*currentProfileId);
    } catch (...) {
        co_return QStringList();
    }
    // The shape is checked before at() is used on it, so a configuration without a proxies array
    // gives an empty list.
    if (!config.is_object() || !config.contains("proxies") || !config.at("proxies").is_array())
        co_return QStringList();
    QStringList names;
    QSet<QString> seen;
    for (const Json &proxy : config.at("proxies")) {
        // An entry without a text "server" is skipped and the rest of the list still counts.
        if (!proxy.is_object() || !proxy.contains("server") || !proxy.at("server").is_string())
            continue;
        const QString server = QString::fromStdString(proxy.at("server").get<std::string>());
        if (server.isEmpty())
            continue;
        addName(names, seen, cleanServerValue(server));
    }
    co_return names;
}

} // namespace tv::core
