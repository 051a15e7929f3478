/*
 * Turns an invite code into a link and into a file name. inviteLinkFor works on its arguments
 * alone, and inviteLink feeds it the cached configuration and the API base URL.
 */
#include "pages/shop/InviteLink.h"

#include "panel/PanelApiClient.h"
#include "panel/RemoteAppConfig.h"

#include <QStringList>
#include <QUrl>

namespace tv::pages::shop {

namespace {

const QString registerPath = QStringLiteral("#/register?code=");

// The first three "/" pieces joined, one trailing "/" removed, then the register path.
QString fromPieces(const QString &base, const QString &code)
{
    // For example, "a/b/c/d" with code X keeps "a/b/c" and gives "a/b/c/#/register?code=X". "a/b/"
    // splits into "a", "b" and an empty piece, so the joined head ends in "/" and loses it below.
    QString head = base.split(u'/').mid(0, 3).join(u'/');
    if (head.endsWith(u'/'))
        head.chop(1);
    return head + u'/' + registerPath + code;
}

} // namespace

QString inviteLinkFor(const QString &code, const QString &configuredPrefix, const std::optional<QString> &apiBaseUrl)
{
    // Nothing is inserted between prefix and code, so the prefix must bring its own separator.
    if (!configuredPrefix.isEmpty())
        return configuredPrefix + code;
    if (!apiBaseUrl || apiBaseUrl->isEmpty())
        return code;
    const QString &base = *apiBaseUrl;
    const QUrl url(base, QUrl::StrictMode);
    if (!url.isValid()) {
        if (base.split(u'/').size() >= 3)
            return fromPieces(base, code);
        return code;
    }
    const QString host = url.host();
    if (host.isEmpty())
        return fromPieces(base, code);
    QString origin = (url.scheme().isEmpty() ? QStringLiteral("https") : url.scheme()) + QStringLiteral("://");
    // QUrl returns an IPv6 host without its brackets; they are put back so that its colons cannot
    // be confused with the one before the port.
    origin += host.contains(u':') ? u'[' + host + u']' : host;
    // port() is -1 when the URL names none.
    if (url.port() >= 0)
        origin += u':' + QString::number(url.port());
    return origin + u'/' + registerPath + code;
}

QString inviteLink(const QString &code)
{
    const std::optional<panel::RemoteAppConfig> config = panel::cachedRemoteConfig();
    return inviteLinkFor(code, config ? config->InviteLink : QString(), panel::apiBaseUrl());
}

QString fileSafeInviteCode(const QString &code)
{
    QString out;
    out.reserve(code.size());
    for (const QChar c : code) {
        // Format characters are invisible and can change how a name is displayed, so they are
        // replaced along with the control characters.
        const bool control = c.category() == QChar::Other_Control || c.category() == QChar::Other_Format
            || c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
        out += (c == u'/' || c == u'\\' || control) ? QChar(u'_') : c;
    }
    // Single dots stay: "a...b" becomes "a_.b".
    while (out.contains(QStringLiteral("..")))
        out.replace(QStringLiteral(".."), QStringLiteral("_"));
    return out;
}

QString inviteQrFileName(const QString &code)
{
    return QStringLiteral("invite_code_") + fileSafeInviteCode(code) + QStringLiteral(".png");
}

} // namespace tv::pages::shop
