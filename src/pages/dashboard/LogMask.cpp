/*
 * Hides addresses and generated-looking host names in log text. maskLogText passes the text
 * through up to three stages, each taking the previous result: names in "[DNS]" lines, then IPv4
 * addresses, then bracketed IPv6 addresses. The patterns decide where a candidate may stand, and
 * shouldMaskDomain, isPrivateIPv4 or a check for a colon decides whether it is replaced. The
 * functions keep no state besides constant patterns and lists, built on first use.
 */
#include "pages/dashboard/LogMask.h"

#include "base/Format.h"

#include <QRegularExpression>
#include <QStringList>
#include <array>

namespace tv::pages {

namespace {

// A host name of two or more labels; group 1 of every DNS pattern.
#define TV_DOMAIN "[a-zA-Z0-9]([a-zA-Z0-9-]*[a-zA-Z0-9])?(\\.[a-zA-Z0-9]([a-zA-Z0-9-]*[a-zA-Z0-9])?)+"

// Each pattern ties the name to a fixed log phrase, so a host name elsewhere in the line is left
// alone. A new pattern must keep the name in group 1, because maskLogText reads that group.
const std::array<QRegularExpression, 4> &dnsPatterns()
{
    static const std::array<QRegularExpression, 4> patterns {
        QRegularExpression(QStringLiteral("\\[DNS\\]\\s+resolve\\s+(" TV_DOMAIN ")")),
        QRegularExpression(QStringLiteral("\\[DNS\\]\\s+(" TV_DOMAIN ")\\s+-->")),
        QRegularExpression(QStringLiteral("\\[DNS\\]\\s+cache\\s+hit\\s+(" TV_DOMAIN ")")),
        QRegularExpression(QStringLiteral("\\[DNS\\]\\s+resolve\\s+(" TV_DOMAIN ")\\s+error")),
    };
    return patterns;
}
#undef TV_DOMAIN

const QRegularExpression &ipv4Pattern()
{
    static const QRegularExpression re(QStringLiteral("\\b\\d{1,3}\\.\\d{1,3}\\.\\d{1,3}\\.\\d{1,3}\\b"));
    return re;
}

const QRegularExpression &ipv6Pattern()
{
    // Accepts any bracketed run of hex digits and colons, so "[2024]" matches as well; maskLogText
    // sorts those out by asking for a colon.
    static const QRegularExpression re(QStringLiteral("\\[([0-9a-fA-F:]+)\\]"));
    return re;
}

const QRegularExpression &digitsOnly()
{
    static const QRegularExpression re(QStringLiteral("^\\d+$"));
    return re;
}

const QRegularExpression &repeatedRun()
{
    // Finds a run of two or more characters that is followed at once by itself, such as "123123"
    // or "abab".
    static const QRegularExpression re(QStringLiteral("(.{2,})\\1"));
    return re;
}

// Registered names of large public services whose lines stay readable, then
// the three local names. Tested in this order; the first hit decides.
const QStringList &wellKnownDomains()
{
    // Entries must be lower case, since shouldMaskDomain compares them with a lowered name.
    static const QStringList list {
        QStringLiteral("google.com"),     QStringLiteral("gstatic.com"),    QStringLiteral("googleapis.com"),
        QStringLiteral("googlevideo.com"), QStringLiteral("cloudflare.com"), QStringLiteral("cloudflare-dns.com"),
        QStringLiteral("github.com"),     QStringLiteral("githubusercontent.com"), QStringLiteral("apple.com"),
        QStringLiteral("icloud.com"),     QStringLiteral("microsoft.com"),  QStringLiteral("windows.net"),
        QStringLiteral("baidu.com"),      QStringLiteral("qq.com"),         QStringLiteral("amazon.com"),
        QStringLiteral("taobao.com"),     QStringLiteral("paypal.com"),     QStringLiteral("aliyun.com"),
        QStringLiteral("aliyuncs.com"),   QStringLiteral("facebook.com"),   QStringLiteral("twitter.com"),
        QStringLiteral("youtube.com"),    QStringLiteral("netflix.com"),    QStringLiteral("spotify.com"),
        QStringLiteral("dns"),            QStringLiteral("localhost"),      QStringLiteral("local"),
    };
    return list;
}

bool hasDigit(const QString &s)
{
    for (QChar c : s) {
        if (c >= u'0' && c <= u'9')
            return true;
    }
    return false;
}

bool hasLetter(const QString &s)
{
    for (QChar c : s) {
        if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'))
            return true;
    }
    return false;
}

// Every match of `re` in `text` replaced by what `replace` makes of it.
template<typename F> QString replaceAll(const QString &text, const QRegularExpression &re, F &&replace)
{
    // Matches are found in the original text, so what `replace` returns is not searched again in
    // the same pass.
    QRegularExpressionMatchIterator it = re.globalMatch(text);
    if (!it.hasNext())
        return text;
    QString out;
    out.reserve(text.size());
    qsizetype last = 0;
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        // Copies the untouched stretch between the previous match and this one; `last` is the end
        // of the previous match.
        out += QStringView(text).mid(last, m.capturedStart() - last);
        out += replace(m);
        last = m.capturedEnd();
    }
    out += QStringView(text).mid(last);
    return out;
}

} // namespace

QString maskIpv4(const QString &address)
{
    const QStringList parts = address.split(u'.');
    if (parts.size() != 4)
        return QStringLiteral("***.***.***.***");
    const QString &lastPart = parts.at(3);
    // Keeps the first part and the last digit, so rows with different addresses can often still be
    // told apart. An empty last part adds nothing: "1.2.3." gives "1.***.***.*".
    return parts.at(0) + QStringLiteral(".***.***.*") + (lastPart.isEmpty() ? QString() : lastPart.right(1));
}

QString maskIpv6(const QString &address)
{
    const QStringList parts = address.split(u':');
    if (parts.size() < 2)
        return QStringLiteral("****:****:****:****");
    // Only the text before the first colon survives; for "::1" that is empty, which gives
    // ":****:****:****".
    return parts.at(0) + QStringLiteral(":****:****:****");
}

bool shouldMaskDomain(const QString &domain)
{
    if (domain.size() < 4 || domain.size() > 63)
        return false;
    const QString d = domain.toLower();
    const QStringList labels = d.split(u'.');
    if (labels.size() < 2)
        return false;
    for (const QString &known : wellKnownDomains()) {
        // The added dot limits the match to whole labels: "mail.google.com" is known,
        // "notgoogle.com" is not.
        if (d == known || d.endsWith(u'.' + known))
            return false;
    }
    const QString tld = labels.last();
    const QStringList names = labels.mid(0, labels.size() - 1);
    int score = 0;
    bool mixedName = false;
    for (const QString &label : names) {
        const qsizetype length = label.size();
        if (length < 2)
            continue;
        const bool digit = hasDigit(label);
        const bool letter = hasLetter(label);
        // Digits and letters in one label reach the limit of 4 by themselves, so a name like
        // "cdn1.example.com" is replaced whatever else it contains.
        if (digit && letter) {
            score += 4;
            mixedName = true;
        }
        if (label.contains(u'-'))
            score += 2;
        if (length >= 8 && length <= 20 && digit)
            score += 1;
        if (length >= 4 && digitsOnly().match(label).hasMatch())
            score += 1;
        if (length >= 6 && digit && repeatedRun().match(label).hasMatch())
            score += 1;
    }
    if (names.size() >= 2 && d.size() > 15)
        score += 1;
    if (names.size() >= 2) {
        // A mixed label counts here even when it is too short for the loop.
        for (const QString &label : names) {
            if (hasDigit(label) && hasLetter(label)) {
                mixedName = true;
                break;
            }
        }
        if (mixedName)
            score += 1;
    }
    static const QStringList cheap { QStringLiteral("top"),  QStringLiteral("xyz"),  QStringLiteral("site"),
                                     QStringLiteral("online"), QStringLiteral("tech"), QStringLiteral("club"),
                                     QStringLiteral("icu"),  QStringLiteral("tk"),   QStringLiteral("ml"),
                                     QStringLiteral("ga"),   QStringLiteral("cf"),   QStringLiteral("gq") };
    static const QStringList common { QStringLiteral("com"), QStringLiteral("net"), QStringLiteral("org"),
                                      QStringLiteral("info") };
    // The ending can tip the result: "my-site.com" scores 2 + 1 = 3 and stays, "my-site.xyz"
    // scores 2 + 3 = 5 and is replaced.
    if (common.contains(tld))
        score += 1;
    else if (cheap.contains(tld))
        score += 3;
    if (d.size() > 20)
        score += 1;
    return score >= 4;
}

QString maskLogText(const QString &text)
{
    QString t = text;
    if (t.contains(QLatin1String("[DNS]"))) {
        for (const QRegularExpression &re : dnsPatterns()) {
            t = replaceAll(t, re, [](const QRegularExpressionMatch &m) -> QString {
                const QString whole = m.captured(0);
                if (!m.hasCaptured(1))
                    return whole;
                const QString domain = m.captured(1);
                if (!shouldMaskDomain(domain))
                    return whole;
                QString out = whole;
                // The words ahead of the name contain no dot while the name has at least one, so
                // the first occurrence is the captured one.
                const qsizetype at = out.indexOf(domain);
                if (at >= 0)
                    out.replace(at, domain.size(), QStringLiteral("****"));
                return out;
            });
        }
    }
    t = replaceAll(t, ipv4Pattern(), [](const QRegularExpressionMatch &m) -> QString {
        const QString address = m.captured(0);
        return isPrivateIPv4(address) ? address : maskIpv4(address);
    });
    t = replaceAll(t, ipv6Pattern(), [](const QRegularExpressionMatch &m) -> QString {
        const QString inner = m.captured(1);
        // A bracketed number or hex word without a colon is no IPv6 address and goes back as it
        // was.
        if (!inner.contains(u':'))
            return m.captured(0);
        return u'[' + maskIpv6(inner) + u']';
    });
    return t;
}

} // namespace tv::pages
