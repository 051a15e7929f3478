/*
 * Loads the Chatwoot widget page into a web view and, once the page has finished loading, runs a
 * script that hands it the account data. Control goes from start through createView to the view's
 * callbacks: a finished load leads to onLoadStop, and only a script that ran without error lifts
 * the cover. Both kinds of failure meet in onLoadError, which asks for a delayed reload and turns
 * to the error view when none is granted. The error view's button leads to retry, which goes
 * through createView again.
 */
#include "pages/support/ChatwootChatPage.h"

#include "base/AppLogger.h"
#include "l10n/MessageLookup.h"
#include "l10n/Texts.h"
#include "pages/support/ChatScripts.h"
#include "webview/WebViewModule.h"

namespace tv::pages::support {

ChatwootChatPage::ChatwootChatPage(QString server, QString token, std::optional<panel::UserInfo> user,
                                   std::optional<panel::SubscribeInfo> sub, QWidget *parent)
    : ChatPageBase(QStringLiteral("ChatwootChatPage"), parent)
    , m_server(std::move(server))
    , m_token(std::move(token))
    , m_user(std::move(user))
    , m_sub(std::move(sub))
{
    m_origin = originOf(QUrl(m_server));
    showCover(true, true);
}

QString ChatwootChatPage::widgetUrl() const
{
    return chatwootWidgetUrl(m_server, m_token, l10n::currentMessageLocaleName());
}

bool ChatwootChatPage::sendsIdentity() const
{
    return QUrl(m_server).scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
}

void ChatwootChatPage::start()
{
    createView();
}

void ChatwootChatPage::createView()
{
    // Reloads scheduled by onLoadError do not pass through here, so the count is cleared only for
    // a first start or a retry from the error view.
    m_retryCount = 0;
    showContent();
    QString error;
    webview::WebView *view = makeView(&error);
    if (!view) {
        AppLogger::instance().log(QStringLiteral("web view not available: ") + error, LogLevel::warning);
        onError(texts().loadingFailed() + QStringLiteral(": ") + error);
        return;
    }
    QPointer<ChatwootChatPage> self(this);
    view->addUserScript(chatwootStartScript());
    // The pointer is null once the page is destroyed, and the comparison drops a callback from a
    // view that has since been replaced.
    view->loadFinished = [self, view](const QUrl &) {
        if (self && self->view() == view)
            self->onLoadStop();
    };
    view->loadFailed = [self, view](const QUrl &, const QString &, const QString &description) {
        if (self && self->view() == view)
            self->onLoadError(description);
    };
    view->consoleMessage = [self](int, const QString &message) {
        if (self)
            self->debug(QStringLiteral("Chatwoot: ") + message);
    };
    view->load(QUrl(widgetUrl()));
}

void ChatwootChatPage::onLoadStop()
{
    webview::WebView *view = this->view();
    if (!view)
        return;
    // Work on copies: withholding the data from a server without https empties these two and
    // leaves the members as they were.
    std::optional<panel::UserInfo> user = m_user;
    std::optional<panel::SubscribeInfo> sub = m_sub;
    if (!sendsIdentity() && (user || sub)) {
        AppLogger::instance().log(QStringLiteral("Chatwoot: the chat server is not https, so no account data is sent to it"),
                                  LogLevel::warning);
        user.reset();
        sub.reset();
    }
    const QString identity = chatwootIdentityScript(chatwootMessages(user, sub, l10n::currentMessageLocaleName(), clock().now()));
    QPointer<ChatwootChatPage> self(this);
    view->callAsyncJavaScript(chatwootBridgeScript(identity), [self, view](const QVariant &, const QString &error) {
        if (!self || self->view() != view)
            return;
        if (!error.isEmpty()) {
            // The widget cannot learn who the user is: a failed load, not a loaded one.
            self->onLoadError(error);
            return;
        }
        self->onLoaded();
    });
}

void ChatwootChatPage::onLoadError(const QString &description)
{
    const bool scheduled = scheduleRetry([this] {
        if (view())
            view()->reload();
    });
    if (!scheduled) {
        onError(texts().loadingFailed() + QStringLiteral(": ") + description);
        return;
    }
    Q_EMIT stateChanged();
}

void ChatwootChatPage::onLoaded()
{
    m_loading = false;
    showCover(false, true);
}

void ChatwootChatPage::onError(const QString &text)
{
    // A reload still waiting must not start behind the error view.
    cancelRetryTimer();
    m_loading = false;
    m_errorText = text;
    showError(text, texts().retry(), [self = QPointer<ChatwootChatPage>(this)] {
        if (self)
            self->retry();
    });
}

void ChatwootChatPage::retry()
{
    // Reset before createView, which can fail at once and set the error text and loading flag
    // again through onError.
    m_errorText.reset();
    m_loading = true;
    showCover(true, true);
    createView();
}

} // namespace tv::pages::support
