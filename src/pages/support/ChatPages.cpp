#include "pages/support/ChatPages.h"

#include "base/AppLogger.h"
#include "controller/AppServices.h"
#include "l10n/AppLocalizations.h"
#include "l10n/MessageLookup.h"
#include "pages/support/ChatScripts.h"
#include "pages/support/SupportWidgets.h"
#include "panel/AccountProviders.h"
#include "panel/ApiHostResolver.h"
#include "panel/RemoteAppConfig.h"
#include "state/Provider.h"
#include "state/UserMessages.h"
#include "webview/WebViewModule.h"
#include "widgets/Buttons.h"
#include "widgets/KitTheme.h"
#include "widgets/MessageManager.h"
#include "widgets/Sheets.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QHostAddress>
#include <QLabel>
#include <QStackedLayout>
#include <QStandardPaths>
#include <QVBoxLayout>

namespace tv::pages::support {

using widgets::KitTheme;

namespace {

const l10n::AppLocalizations &t()
{
    return l10n::AppLocalizations::current();
}

void snack(const QWidget *context, const QString &text)
{
    if (state::UserMessages *sink = controller::appServices().snacks) {
        sink->showSnack(text, 4000);
        return;
    }
    widgets::showSnack(context, text, 4000);
}

QString originOf(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    const QString host = url.host().toLower();
    if (host.isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return QString();
    QString origin = scheme + QStringLiteral("://") + (host.contains(QLatin1Char(':')) ? u'[' + host + u']' : host);
    const int port = url.port();
    if (port != -1 && port != (scheme == QLatin1String("https") ? 443 : 80))
        origin += u':' + QString::number(port);
    return origin;
}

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

// Every chat page in the common frame of the launcher.
void showChat(const QWidget *context, std::function<QWidget *()> build)
{
    widgets::PageOrSideSheetOptions options;
    options.width = 450;
    widgets::showPageOrSideSheet(
        context,
        [build](widgets::SheetType type) -> QWidget * {
            return new widgets::AdaptiveSheetScaffold(type, build(), t().onlineCustomerService());
        },
        options);
}

bool isLoopbackUrl(const QUrl &url)
{
    if (!url.isValid() || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")))
        return false;
    if (url.host() == QLatin1String("localhost"))
        return true;
    const QHostAddress address(url.host());
    return !address.isNull() && address.isLoopback();
}

// The stand-in's base from TARNVALE_CRISP_BASE, when it names a loopback address.
QString crispStandInBase()
{
    const QString base = qEnvironmentVariable("TARNVALE_CRISP_BASE");
    if (base.isEmpty())
        return {};
    if (!isLoopbackUrl(QUrl(base))) {
        static bool logged = false;
        if (!std::exchange(logged, true))
            AppLogger::instance().log(QStringLiteral("TARNVALE_CRISP_BASE ignored: not a loopback address"), LogLevel::warning);
        return {};
    }
    return base;
}

} // namespace

QString crispWebBase()
{
    const QString standIn = crispStandInBase();
    return standIn.isEmpty() ? QStringLiteral(TV_CRISP_WEB_BASE) : standIn;
}

QString crispClientUrl()
{
    const QString standIn = crispStandInBase();
    return standIn.isEmpty() ? QStringLiteral(TV_CRISP_CLIENT_URL) : standIn + QStringLiteral("/client/l.js");
}

// ---- launcher ------------------------------------------------------------------

void openCustomerService(const QWidget *context, bool withUserData)
{
    const std::optional<panel::RemoteAppConfig> config = panel::cachedRemoteConfig();
    const QString setting = config ? config->crisp : QString();
    const ChatTarget target = chatTargetFor(setting);
    std::optional<panel::UserInfo> user;
    std::optional<panel::SubscribeInfo> sub;
    if (withUserData) {
        if (state::ProviderContainer *container = controller::appServices().container) {
            user = container->read(panel::userInfoProvider);
            sub = container->read(panel::subscribeInfoProvider);
        }
    }
    switch (target.kind) {
    case ChatTarget::Kind::none:
        snack(context, t().noFoundSubscription());
        return;
    case ChatTarget::Kind::formatError:
        snack(context, target.error);
        return;
    case ChatTarget::Kind::chatwoot:
        showChat(context, [target, user, sub] { return new ChatwootChatPage(target.server, target.token, user, sub); });
        return;
    case ChatTarget::Kind::salesmartly:
        showChat(context, [target] { return new SalesmartlyChatPage(target.address); });
        return;
    case ChatTarget::Kind::crisp:
        showChat(context, [user, sub] { return new CrispChatPage(user, sub); });
        return;
    }
}

// ---- the common frame ----------------------------------------------------------

ChatPageBase::ChatPageBase(const QString &objectName, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(objectName);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);

    m_stack = new QStackedLayout(this);
    m_stack->setStackingMode(QStackedLayout::StackAll);
    m_holder = new QWidget;
    m_holder->setObjectName(QStringLiteral("chatViewHolder"));
    auto *holderLayout = new QVBoxLayout(m_holder);
    holderLayout->setContentsMargins(0, 0, 0, 0);

    m_cover = new QWidget;
    m_cover->setObjectName(QStringLiteral("chatCover"));
    m_cover->setAutoFillBackground(true);
    m_cover->setPalette(pal);
    auto *coverLayout = new QVBoxLayout(m_cover);
    coverLayout->addStretch(1);
    coverLayout->addWidget(new Spinner(36), 0, Qt::AlignCenter);
    m_coverText = makeLabel(t().loading(), KitTheme::instance().palette().onSurfaceVariant,
                            KitTheme::instance().font(widgets::TextStyle::bodyMedium));
    m_coverText->setAlignment(Qt::AlignCenter);
    coverLayout->addWidget(m_coverText);
    coverLayout->addStretch(1);

    m_errorHost = new QWidget;
    m_errorHost->setAutoFillBackground(true);
    m_errorHost->setPalette(pal);
    auto *errorLayout = new QVBoxLayout(m_errorHost);
    errorLayout->setContentsMargins(0, 0, 0, 0);

    m_stack->addWidget(m_holder);
    m_stack->addWidget(m_errorHost);
    m_stack->addWidget(m_cover);
    showContent();
    showCover(true, false);
}

ChatPageBase::~ChatPageBase()
{
    cancelRetryTimer();
    dropView();
}

void ChatPageBase::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_maxViewWidth > 0) {
        const int side = std::max(0, (width() - m_maxViewWidth) / 2);
        m_holder->layout()->setContentsMargins(side, 0, side, 0);
    }
}

void ChatPageBase::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_started) {
        m_started = true;
        start();
    }
}

Clock &ChatPageBase::clock()
{
    if (!m_clock)
        m_clock = &controller::appClock();
    return *m_clock;
}

void ChatPageBase::startRetryTimer(qint64 delayMs, std::function<void()> action)
{
    cancelRetryTimer();
    QPointer<ChatPageBase> self(this);
    m_retryTimer = clock().startTimer(delayMs, [self, action = std::move(action)] {
        if (!self)
            return;
        self->m_retryTimer = 0;
        action();
    });
}

void ChatPageBase::cancelRetryTimer()
{
    if (m_retryTimer) {
        clock().cancelTimer(m_retryTimer);
        m_retryTimer = 0;
    }
}

void ChatPageBase::debug(const QString &line)
{
    qDebug("%s", qUtf8Printable(line));
}

bool ChatPageBase::isCovered() const
{
    return m_cover->isVisible() || (!isVisible() && !m_cover->isHidden());
}

webview::WebView *ChatPageBase::makeView(QString *error)
{
    dropView();
    const auto &create = controller::appServices().createWebView;
    m_view = create ? create(m_holder, error) : webview::createWebView(m_holder, error);
    if (m_view)
        m_holder->layout()->addWidget(m_view->widget());
    return m_view;
}

void ChatPageBase::dropView()
{
    if (!m_view)
        return;
    // Later: a view may be dropped from inside one of its own callbacks.
    // Its callbacks check that it is still the page's view.
    QWidget *widget = std::exchange(m_view, nullptr)->widget();
    widget->hide();
    m_holder->layout()->removeWidget(widget);
    widget->deleteLater();
}

void ChatPageBase::showCover(bool on, bool withText)
{
    m_coverText->setVisible(withText);
    m_cover->setVisible(on);
    if (on)
        m_cover->raise();
    Q_EMIT stateChanged();
}

void ChatPageBase::showCountedRetryError(std::function<void()> retry)
{
    QString label;
    if (m_retryCount < 3)
        label = t().retryWithCount(m_retryCount + 1, 3);
    QPointer<ChatPageBase> self(this);
    showError(m_errorText.value_or(t().loadingFailed()), label, [self, retry = std::move(retry)] {
        if (self)
            retry();
    });
}

void ChatPageBase::showError(const QString &text, const QString &retryLabel, std::function<void()> onRetry)
{
    dropView();
    // Later: the Retry button of the old view may be what runs this.
    if (m_errorView) {
        m_errorView->hide();
        m_errorView->setParent(nullptr);
        m_errorView->deleteLater();
    }
    m_errorView = makeErrorView(QString(), text, std::move(onRetry), m_errorHost);
    if (auto *button = m_errorView->findChild<widgets::KitButton *>(QStringLiteral("retryButton"))) {
        button->setText(retryLabel);
        button->setVisible(!retryLabel.isEmpty());
    }
    m_errorHost->layout()->addWidget(m_errorView);
    m_holder->hide();
    m_errorHost->show();
    m_stack->setCurrentWidget(m_errorHost);
    m_cover->hide();
    Q_EMIT stateChanged();
}

void ChatPageBase::showContent()
{
    if (m_errorView) {
        m_errorView->hide();
        m_errorView->setParent(nullptr);
        m_errorView->deleteLater();
    }
    m_errorView = nullptr;
    m_errorHost->hide();
    m_holder->show();
    m_stack->setCurrentWidget(m_holder);
}

void ChatPageBase::addSelectFileHandler(const QString &errorPrefix)
{
    QPointer<ChatPageBase> self(this);
    m_view->addScriptHandler(
        QStringLiteral("selectFile"),
        [self, errorPrefix](const QString &origin, const QVariantList &, webview::WebView::HandlerReply reply) {
            if (!self)
                return;
            if (origin != self->m_origin) {
                AppLogger::instance().log(QStringLiteral("chat: file request from another origin refused: ") + origin,
                                          LogLevel::warning);
                reply(QVariant());
                return;
            }
            const QStringList extensions = chatFileExtensions();
            std::optional<QString> path;
            if (const auto &openFile = controller::appServices().openFile) {
                path = openFile(self, extensions);
            } else {
                QString filter = QStringLiteral("(");
                for (const QString &e : extensions)
                    filter += QStringLiteral("*.") + e + u' ';
                filter.back() = u')';
                const QString chosen = QFileDialog::getOpenFileName(
                    self, QString(), QStandardPaths::writableLocation(QStandardPaths::PicturesLocation), filter);
                if (!chosen.isEmpty())
                    path = chosen;
            }
            if (!self)
                return;
            if (!path) {
                reply(QVariantMap { { QStringLiteral("success"), false } });
                return;
            }
            bool tooLarge = false;
            const QVariantMap answer = pickedFileAnswer(*path, &tooLarge);
            if (!answer.value(QStringLiteral("success")).toBool()) {
                self->debug(errorPrefix + answer.value(QStringLiteral("error")).toString());
                if (tooLarge)
                    snack(self, t().chatFileTooLarge());
            }
            reply(answer);
        });
}

// ---- Chatwoot ------------------------------------------------------------------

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
    m_retryCount = 0;
    showContent();
    QString error;
    webview::WebView *view = makeView(&error);
    if (!view) {
        AppLogger::instance().log(QStringLiteral("web view not available: ") + error, LogLevel::warning);
        onError(t().loadingFailed() + QStringLiteral(": ") + error);
        return;
    }
    QPointer<ChatwootChatPage> self(this);
    view->addUserScript(chatwootStartScript());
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
    if (m_retryCount > 2) {
        onError(t().loadingFailed() + QStringLiteral(": ") + description);
        return;
    }
    const int old = m_retryCount++;
    QPointer<ChatwootChatPage> self(this);
    startRetryTimer(qint64(old + 1) * 2000, [self] {
        if (self && self->view())
            self->view()->reload();
    });
    Q_EMIT stateChanged();
}

void ChatwootChatPage::onLoaded()
{
    m_loading = false;
    showCover(false, true);
}

void ChatwootChatPage::onError(const QString &text)
{
    cancelRetryTimer();
    m_loading = false;
    m_errorText = text;
    showError(text, t().retry(), [self = QPointer<ChatwootChatPage>(this)] {
        if (self)
            self->retry();
    });
}

void ChatwootChatPage::retry()
{
    m_errorText.reset();
    m_loading = true;
    showCover(true, true);
    createView();
}

// ---- Crisp ---------------------------------------------------------------------

CrispChatPage::CrispChatPage(std::optional<panel::UserInfo> user, std::optional<panel::SubscribeInfo> sub, QWidget *parent)
    : ChatPageBase(QStringLiteral("CrispChatPage"), parent)
    , m_sub(std::move(sub))
{
    m_name = user ? user->email : t().user();
    m_email = user ? user->email : QString();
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
    if (!m_websiteId) {
        showCover(true, false);
    }
    QString failure;
    QString text;
    try {
        const panel::RemoteAppConfig config = co_await controller::appRemoteConfig();
        text = config.crisp;
        if (text.isEmpty())
            failure = t().noFoundSubscription();
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    } catch (...) {
        failure = QStringLiteral("unknown error");
    }
    if (!self)
        co_return;
    if (!failure.isEmpty()) {
        m_pageError = t().loadingFailed() + QStringLiteral(": ") + failure;
        showError(*m_pageError, t().retry(), [self] {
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
    if (m_loadStarted)
        return;
    m_loadState = LoadState::loading;
    m_errorText.reset();
    m_loadStarted = true;
    createView();
}

void CrispChatPage::createView()
{
    showContent();
    showCover(true, false);
    QString error;
    webview::WebView *view = makeView(&error);
    if (!view) {
        AppLogger::instance().log(QStringLiteral("web view not available: ") + error, LogLevel::warning);
        onLoadError(t().loadingFailed() + QStringLiteral(": ") + error);
        return;
    }
    QPointer<CrispChatPage> self(this);
    for (const char *name : { "UploadInfo", "onLoad", "onAgentMessage" })
        view->removeScriptHandler(QString::fromLatin1(name));
    view->addScriptHandler(
        QStringLiteral("UploadInfo"), [self](const QString &origin, const QVariantList &, webview::WebView::HandlerReply reply) {
            if (!self)
                return;
            if (origin != self->m_origin) {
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
                                   self->setLoaded();
                               reply(QVariant());
                           });
    view->addScriptHandler(QStringLiteral("onAgentMessage"),
                           [](const QString &, const QVariantList &, webview::WebView::HandlerReply reply) {
                               // The page shows the agent's message itself.
                               reply(QVariant());
                           });
    addSelectFileHandler(QStringLiteral("文件选择错误: "));
    view->loadFinished = [self, view](const QUrl &) {
        if (self && self->view() == view)
            self->onLoadStop();
    };
    view->loadFailed = [self, view](const QUrl &, const QString &type, const QString &description) {
        if (self && self->view() == view)
            self->onLoadError(QStringLiteral("加载错误 (") + type + QStringLiteral("): ") + description);
    };
    view->consoleMessage = [self](int level, const QString &message) {
        if (self)
            self->debug(QStringLiteral("🌐 WebView Console [") + consoleLevelName(level) + QStringLiteral("]: ") + message);
    };
    view->load(QUrl(embedUrl()));
}

void CrispChatPage::setLoaded()
{
    if (m_loadState == LoadState::error)
        return;
    m_loadState = LoadState::loaded;
    redraw();
}

void CrispChatPage::onLoadStop()
{
    webview::WebView *view = this->view();
    if (!view)
        return;
    QPointer<CrispChatPage> self(this);
    view->callAsyncJavaScript(crispInitializedCheck(), [self, view](const QVariant &value, const QString &error) {
        if (!self || self->view() != view)
            return;
        if (!error.isEmpty()) {
            self->onLoadError(QStringLiteral("加载失败: ") + error);
            return;
        }
        if (value.toBool()) {
            self->setLoaded();
            return;
        }
        const QString client = crispClientUrl();
        self->view()->callAsyncJavaScript(
            crispSetupScript(self->m_websiteId.value_or(QString()), self->m_name, self->m_email, self->m_session, client),
            [self, view](const QVariant &, const QString &error) {
                if (!self || self->view() != view)
                    return;
                if (!error.isEmpty()) {
                    self->onLoadError(QStringLiteral("加载失败: ") + error);
                    return;
                }
                self->debug(QStringLiteral("✅ JavaScript injection completed"));
                if (self->view()) {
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

void CrispChatPage::onLoadError(const QString &text)
{
    cancelRetryTimer();
    m_errorText = text;
    m_loadState = LoadState::error;
    m_loadStarted = false;
    if (m_retryCount < 3) {
        const int old = m_retryCount++;
        QPointer<CrispChatPage> self(this);
        startRetryTimer(qint64(old + 1) * 2000, [self] {
            if (self)
                self->beginLoad();
        });
    }
    redraw();
}

void CrispChatPage::retry()
{
    if (m_retryCount >= 3)
        return;
    cancelRetryTimer();
    m_retryCount = 0;
    m_errorText.reset();
    m_loadState = LoadState::loading;
    m_loadStarted = false;
    beginLoad();
}

void CrispChatPage::redraw()
{
    if (m_loadState == LoadState::error) {
        showCountedRetryError([this] { retry(); });
        return;
    }
    showCover(m_loadState == LoadState::loading, false);
}

// ---- Salesmartly ---------------------------------------------------------------

SalesmartlyChatPage::SalesmartlyChatPage(QString address, QWidget *parent)
    : ChatPageBase(QStringLiteral("SalesmartlyChatPage"), parent)
    , m_url(salesmartlyPageUrl(address))
{
    m_origin = originOf(QUrl(m_url));
}

SalesmartlyChatPage::~SalesmartlyChatPage()
{
    cancelRetryTimer();
    if (webview::WebView *v = view()) {
        v->removeScriptHandler(QStringLiteral("onLoad"));
        v->removeScriptHandler(QStringLiteral("selectFile"));
    }
}

void SalesmartlyChatPage::start()
{
    beginLoading();
}

void SalesmartlyChatPage::beginLoading()
{
    m_loadState = LoadState::loading;
    m_errorText.reset();
    createView();
}

void SalesmartlyChatPage::createView()
{
    showContent();
    showCover(true, false);
    QString error;
    webview::WebView *view = makeView(&error);
    if (!view) {
        AppLogger::instance().log(QStringLiteral("web view not available: ") + error, LogLevel::warning);
        onLoadError(t().loadingFailed() + QStringLiteral(": ") + error);
        return;
    }
    QPointer<SalesmartlyChatPage> self(this);
    view->setUserAgent(QString::fromLatin1(salesmartlyUserAgent));
    view->addUserScript(salesmartlyUploadPatch());
    view->removeScriptHandler(QStringLiteral("onLoad"));
    view->removeScriptHandler(QStringLiteral("selectFile"));
    view->addScriptHandler(QStringLiteral("onLoad"),
                           [self, view](const QString &, const QVariantList &, webview::WebView::HandlerReply reply) {
                               if (self && self->view() == view && self->m_loadState != LoadState::error) {
                                   self->m_loadState = LoadState::loaded;
                                   self->redraw();
                               }
                               reply(QVariant());
                           });
    addSelectFileHandler(QStringLiteral("Salesmartly 文件选择错误: "));
    view->loadStarted = [self, view](const QUrl &) {
        if (self && self->view() == view && self->m_loadState != LoadState::error) {
            self->m_loadState = LoadState::loading;
            self->redraw();
        }
    };
    view->loadFinished = [self, view](const QUrl &) {
        if (self && self->view() == view)
            self->onLoadStop();
    };
    view->loadFailed = [self, view](const QUrl &, const QString &type, const QString &description) {
        if (self && self->view() == view)
            self->onLoadError(QStringLiteral("加载错误 (") + type + QStringLiteral("): ") + description);
    };
    view->consoleMessage = [self](int, const QString &message) {
        if (self)
            self->debug(QStringLiteral("Salesmartly Console: ") + message);
    };
    view->load(QUrl(m_url));
}

void SalesmartlyChatPage::onLoadStop()
{
    webview::WebView *view = this->view();
    if (!view)
        return;
    QPointer<SalesmartlyChatPage> self(this);
    auto failed = [self, view](const QString &error) {
        if (!self || self->view() != view)
            return;
        self->debug(QStringLiteral("Salesmartly JS 注入失败: ") + error);
        // Without the interceptor the page's file inputs do not work: a
        // failed load, with its retries.
        self->onLoadError(QStringLiteral("加载失败: ") + error);
    };
    view->callAsyncJavaScript(salesmartlyInstalledCheck(), [self, view, failed](const QVariant &value, const QString &error) {
        if (!self || self->view() != view)
            return;
        if (!error.isEmpty()) {
            failed(error);
            return;
        }
        if (value.toBool()) {
            self->m_loadState = LoadState::loaded;
            self->redraw();
            return;
        }
        self->view()->callAsyncJavaScript(salesmartlyInterceptorScript(),
                                          [self, view, failed](const QVariant &, const QString &error) {
                                              if (!self || self->view() != view)
                                                  return;
                                              if (!error.isEmpty()) {
                                                  failed(error);
                                                  return;
                                              }
                                              if (self->m_loadState != LoadState::error) {
                                                  self->m_loadState = LoadState::loaded;
                                                  self->redraw();
                                              }
                                          });
    });
}

void SalesmartlyChatPage::onLoadError(const QString &text)
{
    m_errorText = text;
    m_loadState = LoadState::error;
    if (m_retryCount < 3) {
        const int old = m_retryCount++;
        QPointer<SalesmartlyChatPage> self(this);
        startRetryTimer(qint64(old + 1) * 2000, [self] {
            if (self)
                self->beginLoading();
        });
    }
    redraw();
}

void SalesmartlyChatPage::retry()
{
    if (m_retryCount >= 3)
        return;
    cancelRetryTimer();
    m_retryCount = 0;
    beginLoading();
}

void SalesmartlyChatPage::redraw()
{
    if (m_loadState == LoadState::error) {
        showCountedRetryError([this] { retry(); });
        return;
    }
    showCover(m_loadState == LoadState::loading, false);
}

} // namespace tv::pages::support
