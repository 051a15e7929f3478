/*
 * Finds the Crisp website id, loads the embed page for it and supplies that page with the user's
 * name, email and session data. The id comes from the cached remote config or, failing that, from
 * an awaited fetch, and both ways end in beginLoad, which ignores a call while a load is marked as
 * started. createView registers the handlers the page can call before it loads the address. When
 * the page finishes, onLoadStop asks whether the chat is already set up and otherwise injects the
 * setup script. The page counts as loaded through that check or through its own onLoad call.
 */
#include "pages/support/CrispChatPage.h"

#include "base/AppLogger.h"
#include "controller/AppServices.h"
#include "l10n/MessageLookup.h"
#include "l10n/Texts.h"
#include "pages/support/ChatScripts.h"
#include "panel/ApiHostResolver.h"
#include "panel/RemoteAppConfig.h"
#include "webview/WebViewModule.h"

#include <QCoreApplication>

namespace tv::pages::support {

namespace {

QString consoleLevelName(int level)
{
    switch (level) {
    case 1:
        return QStringLiteral("warning");
    case 2:
        return QStringLiteral("error");
    default:
        return QStringLiteral("log");
    }
}

} // namespace

CrispChatPage::CrispChatPage(std::optional<panel::UserInfo> user, std::optional<panel::SubscribeInfo> sub, QWidget *parent)
    : ChatPageBase(QStringLiteral("CrispChatPage"), parent)
    , m_sub(std::move(sub))
{
    // The email doubles as the display name; without a user the name is a localized text and the
    // email stays empty.
    m_name = user ? user->email : texts().user();
    m_email = user ? user->email : QString();
    // Built once here, so version, subscription and time are those of the page's creation.
    m_session = crispSessionData(m_sub, QCoreApplication::applicationVersion(), clock().now());
    const QString base = crispWebBase();
    m_origin = originOf(QUrl(base));
    // The view is at most 559 wide, centred.
    m_maxViewWidth = 559;
}

CrispChatPage::~CrispChatPage()
{
    cancelRetryTimer();
    if (webview::WebView *v = view()) {
        for (const char *name : { "UploadInfo", "onLoad", "onAgentMessage" })
            v->removeScriptHandler(QString::fromLatin1(name));
    }
}

QString CrispChatPage::embedUrl() const
{
    const QString base = crispWebBase();
    return crispEmbedUrl(base, m_websiteId.value_or(QString()));
}

void CrispChatPage::start()
{
    loadWebsiteId();
}

void CrispChatPage::loadWebsiteId()
{
    loadWebsiteIdTask();
}

QCoro::Task<> CrispChatPage::loadWebsiteIdTask()
{
    QPointer<CrispChatPage> self(this);
    const std::optional<panel::RemoteAppConfig> cached = panel::cachedRemoteConfig();
    if (cached && !cached->crisp.isEmpty()) {
        m_websiteId = cached->crisp;
        m_pageError.reset();
        beginLoad();
        co_return;
    }
    // The cover goes up only while no id is known; a repeated lookup leaves what is on screen.
    if (!m_websiteId) {
        showCover(true, false);
    }
    // The outcome is kept in locals, because the page may be destroyed during the wait and no
    // member may be touched until self has been checked.
    QString failure;
    QString text;
    try {
        const panel::RemoteAppConfig config = co_await controller::appRemoteConfig();
        text = config.crisp;
        // A config that arrives without an id counts as a failure, just like an exception.
        if (text.isEmpty())
            failure = texts().noFoundSubscription();
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    } catch (...) {
        failure = QStringLiteral("unknown error");
    }
    if (!self)
        co_return;
    if (!failure.isEmpty()) {
        m_pageError = texts().loadingFailed() + QStringLiteral(": ") + failure;
        showError(*m_pageError, texts().retry(), [self] {
            if (self)
                self->loadWebsiteId();
        });
        co_return;
    }
    m_websiteId = text;
    m_pageError.reset();
    beginLoad();
}

void CrispChatPage::beginLoad()
{
    // Another loadWebsiteId call finds the flag set and leaves the running view alone; reload and
    // loadFailed clear it to let a new load through.
    if (m_loadStarted)
        return;
    m_loadState = LoadState::loading;
    m_errorText.reset();
    m_loadStarted = true;
    createView();
}

void CrispChatPage::reload()
{
    m_loadStarted = false;
    beginLoad();
}

void CrispChatPage::createView()
{
    webview::WebView *view = beginViewLoad();
    if (!view)
        return;
    QPointer<CrispChatPage> self(this);
    // Dropping the names first leaves one handler for each, even on a view that already had them.
    for (const char *name : { "UploadInfo", "onLoad", "onAgentMessage" })
        view->removeScriptHandler(QString::fromLatin1(name));
    view->addScriptHandler(
        QStringLiteral("UploadInfo"), [self](const QString &origin, const QVariantList &, webview::WebView::HandlerReply reply) {
            if (!self)
                return;
            // The name, email and session data are answered only to the chat's own origin; another
            // caller gets an empty value, so its call is still answered.
            if (!self->isChatOrigin(origin)) {
                AppLogger::instance().log(QStringLiteral("Crisp: user data asked by another origin, refused: ") + origin,
                                          LogLevel::warning);
                reply(QVariant());
                return;
            }
            Json info = Json::object();
            info["webid"] = toStd(self->m_websiteId.value_or(QString()));
            info["name"] = toStd(self->m_name);
            info["email"] = toStd(self->m_email);
            info["session_data"] = self->m_session;
            reply(QString::fromUtf8(dumpJson(info)));
        });
    view->addScriptHandler(QStringLiteral("onLoad"),
                           [self, view](const QString &, const QVariantList &, webview::WebView::HandlerReply reply) {
                               if (self && self->view() == view)
                                   self->markLoaded();
                               // The reply goes out even when the page or view check fails, so the
                               // script's call does not stay unanswered.
                               reply(QVariant());
                           });
    view->addScriptHandler(QStringLiteral("onAgentMessage"),
                           [](const QString &, const QVariantList &, webview::WebView::HandlerReply reply) {
                               // The page shows the agent's message itself.
                               reply(QVariant());
                           });
    addSelectFileHandler(QStringLiteral("文件选择错误: "));
    view->consoleMessage = [self](int level, const QString &message) {
        if (self)
            self->debug(QStringLiteral("🌐 WebView Console [") + consoleLevelName(level) + QStringLiteral("]: ") + message);
    };
    view->load(QUrl(embedUrl()));
}

void CrispChatPage::onLoadStop()
{
    webview::WebView *view = this->view();
    if (!view)
        return;
    QPointer<CrispChatPage> self(this);
    // The answer arrives later, so it counts only if the page still exists and shows the same
    // view.
    view->callAsyncJavaScript(crispInitializedCheck(), [self, view](const QVariant &value, const QString &error) {
        if (!self || self->view() != view)
            return;
        if (!error.isEmpty()) {
            self->loadFailed(QStringLiteral("加载失败: ") + error);
            return;
        }
        // True means the chat is already set up, and the setup script is skipped.
        if (value.toBool()) {
            self->markLoaded();
            return;
        }
        const QString client = crispClientUrl();
        self->view()->callAsyncJavaScript(
            crispSetupScript(self->m_websiteId.value_or(QString()), self->m_name, self->m_email, self->m_session, client),
            [self, view](const QVariant &, const QString &error) {
                if (!self || self->view() != view)
                    return;
                if (!error.isEmpty()) {
                    self->loadFailed(QStringLiteral("加载失败: ") + error);
                    return;
                }
                // Success here does not call markLoaded; in this class that is left to the onLoad
                // handler.
                self->debug(QStringLiteral("✅ JavaScript injection completed"));
                if (self->view()) {
                    // This probe only writes a debug line; its answer changes no state.
                    self->view()->callAsyncJavaScript(
                        QStringLiteral("return !!window.tarnvale;"), [self](const QVariant &present, const QString &) {
                            if (self)
                                self->debug(QStringLiteral("script bridge in the page: ")
                                            + (present.toBool() ? QStringLiteral("yes") : QStringLiteral("no")));
                        });
                }
            });
    });
}

void CrispChatPage::loadFailed(const QString &text)
{
    // A later start of the load begins anew.
    m_loadStarted = false;
    ChatPageBase::loadFailed(text);
}

} // namespace tv::pages::support
