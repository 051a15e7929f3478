#pragma once

// What the customer-service chats put into their pages, and how the
// launcher reads the chat setting. Pure functions (no widgets, no web view),
// so the scripts can be run in a plain JavaScript engine against stubs.
//
// The page's side of the bridge is window.tarnvale.callHandler(name, ...args)
// (see webview/WebViewModule.h); the chats' handlers are "selectFile",
// "onLoad", "UploadInfo" and "onAgentMessage".

#include "base/Json.h"
#include "panel/AccountData.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <optional>

namespace tv::pages::support {

// ---- the launcher's reading of the `crisp` setting ----------------------------

struct ChatTarget
{
    enum class Kind { none, chatwoot, salesmartly, crisp, formatError };
    Kind kind = Kind::none;
    QString server; // chatwoot: with its scheme
    QString token; // chatwoot: the website token (may hold "/")
    QString address; // salesmartly: the chat page's address
    QString error; // formatError: the text to show
};

// Empty → none; "chatwoot://" (any case) → server and token, too few parts →
// formatError; "salesmartly://" (any case) → the address after those 14
// characters less one leading "/", empty → formatError; anything else →
// crisp. Never trimmed.
ChatTarget chatTargetFor(const QString &setting);

// The address a salesmartly target loads: as given when it has a scheme,
// else behind "https://".
QString salesmartlyPageUrl(const QString &address);

// ---- shared --------------------------------------------------------------------

// `text` as a JavaScript string literal (double quotes), every character that
// needs it escaped.
QString jsStringLiteral(const QString &text);
// The platform the program runs on, as a person names it ("Linux", "macOS", "Windows").
QString chatPlatformName();
// MIME type by the file name's last "."-separated part, in lower case.
QString chatMimeType(const QString &fileName);
// Files the chats accept: jpg, jpeg, png, gif, webp, bmp, pdf.
QStringList chatFileExtensions();
// The largest file a chat takes: 20 MB.
inline constexpr qint64 chatMaxFileBytes = 20LL * 1024 * 1024;

// The answer of the "selectFile" handler for a chosen file: success, name,
// Base64 data, MIME type, size; a file over chatMaxFileBytes is refused
// before it is read (`tooLarge` set), an unreadable one answers the failure
// map with the error's text.
QVariantMap pickedFileAnswer(const QString &path, bool *tooLarge = nullptr);

// ---- Chatwoot ------------------------------------------------------------------

// server + "/widget?website_token=" + the token URL-encoded + "&locale=" + locale.
QString chatwootWidgetUrl(const QString &server, const QString &token, const QString &locale);
// The attributes of "set-custom-attributes", in order, each under its condition.
Json chatwootAttributes(const std::optional<panel::UserInfo> &user, const std::optional<panel::SubscribeInfo> &sub,
                        const QDateTime &now);
// The messages to the widget as JSON texts: set-user, set-locale, set-custom-attributes.
QStringList chatwootMessages(const std::optional<panel::UserInfo> &user, const std::optional<panel::SubscribeInfo> &sub,
                             const QString &locale, const QDateTime &now);
// One postMessage line per message.
QString chatwootIdentityScript(const QStringList &messages);
// The document-start script: a do-nothing window.ReactNativeWebView.
QString chatwootStartScript();
// The bridge (an async call body): takes the widget's messages and runs the
// identity script 200 ms after the first "loaded" of the document.
QString chatwootBridgeScript(const QString &identityScript);

// ---- Crisp ---------------------------------------------------------------------

// The session data, in order.
Json crispSessionData(const std::optional<panel::SubscribeInfo> &sub, const QString &appVersion, const QDateTime &now);
// The chat embed page for a website id, below `webBase` (".../chat/embed/?website_id=").
QString crispEmbedUrl(const QString &webBase, const QString &websiteId);
// The async call body that reads window.crispInitialized.
QString crispInitializedCheck();
// The setup script (an async call body): the runtime config, setupCrisp,
// the file interceptor and init, with the client loader at `clientUrl`.
QString crispSetupScript(const QString &websiteId, const QString &name, const QString &email, const Json &sessionData,
                         const QString &clientUrl);

// ---- Salesmartly ---------------------------------------------------------------

inline constexpr char salesmartlyUserAgent[]
    = "Mozilla/5.0 (iPhone; CPU iPhone OS 14_0 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) "
      "Version/14.0 Mobile/15E148 Safari/604.1";
// The document-start upload patch (X-Requested-With on form-data uploads).
QString salesmartlyUploadPatch();
QString salesmartlyInstalledCheck();
// The file interceptor (an async call body).
QString salesmartlyInterceptorScript();

} // namespace tv::pages::support
