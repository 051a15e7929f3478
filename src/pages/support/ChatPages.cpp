/*
 * Opens the customer service chat that the remote configuration names, and gives the chat pages
 * their common behaviour. openCustomerService turns the setting into a target and shows the
 * matching page in a sheet, or a message when there is nothing to open. ChatPageBase stacks a
 * holder for the web view, an error host and a cover; beginViewLoad creates the view and ties its
 * callbacks to the page. A failed load shows the error view and schedules a reload, with growing
 * delays, until maxRetries is reached.
 */
#include "pages/support/ChatPages.h"

#include "base/AppLogger.h"
#include "controller/AppServices.h"
#include "l10n/AppLocalizations.h"
#include "l10n/MessageLookup.h"
#include "l10n/Texts.h"
#include "pages/support/ChatScripts.h"
#include "pages/support/ChatwootChatPage.h"
#include "pages/support/CrispChatPage.h"
#include "pages/support/SalesmartlyChatPage.h"
#include "pages/support/SupportWidgets.h"
#include "panel/AccountProviders.h"
#include "panel/ApiHostResolver.h"
#include "panel/RemoteAppConfig.h"
#include "state/Provider.h"
#include "state/UserMessages.h"
#include "webview/WebViewModule.h"
#include "widgets/Buttons.h"
#include "widgets/KitTheme.h"
#include "widgets/LoadBody.h"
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

// Every chat page in the common frame of the launcher.
void showChat(const QWidget *context, std::function<QWidget *()> build)
{
    widgets::PageOrSideSheetOptions options;
    options.width = 450;
    // The page is created inside the builder, because the scaffold needs the sheet type that only
    // the kit can supply.
    widgets::showPageOrSideSheet(
        context,
        [build](widgets::SheetType type) -> QWidget * {
            return new widgets::AdaptiveSheetScaffold(type, build(), texts().onlineCustomerService());
        },
        options);
}

// Accepts http and https only, with the name localhost or a literal loopback IP address.
// QHostAddress parses without looking names up, so another name that merely resolves to loopback
// is refused.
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
        // This runs on each request for an address, so the flag limits the warning to one per
        // process.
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
    // Only the cached configuration is read, so opening does not wait for the network; with none
    // cached, the setting is an empty string.
    const std::optional<panel::RemoteAppConfig> config = panel::cachedRemoteConfig();
    const QString setting = config ? config->crisp : QString();
    const ChatTarget target = chatTargetFor(setting);
    std::optional<panel::UserInfo> user;
    std::optional<panel::SubscribeInfo> sub;
    // Without user data, or without a container, both values stay empty and the chat page is
    // created without them.
    if (withUserData) {
        if (state::ProviderContainer *container = controller::appServices().container) {
            user = container->read(panel::userInfoProvider);
            sub = container->read(panel::subscribeInfoProvider);
        }
    }
    switch (target.kind) {
    case ChatTarget::Kind::none:
        controller::userMessages().showSnack(texts().noFoundSubscription(), 4000, state::SnackTone::plain, context);
        return;
    case ChatTarget::Kind::formatError:
        controller::userMessages().showSnack(target.error, 4000, state::SnackTone::plain, context);
        return;
    case ChatTarget::Kind::chatwoot:
        // The values are captured by copy, because the builder may outlive this call.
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

QString ChatPageBase::originOf(const QUrl &url)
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

ChatPageBase::ChatPageBase(const QString &objectName, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(objectName);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);

    m_stack = new QStackedLayout(this);
    // All layers stay in place together and the current one is merely raised, so the cover can lie
    // over a view that is still loading.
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
    coverLayout->addWidget(new widgets::Spinner(36), 0, Qt::AlignCenter);
    m_coverText = makeLabel(texts().loading(), KitTheme::instance().palette().onSurfaceVariant,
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
    // Comes after showContent(), which makes the holder the current widget; the cover must end up
    // on top.
    showCover(true, false);
}

// The timer goes first, so that no retry can create a view while the page is being taken down.
ChatPageBase::~ChatPageBase()
{
    cancelRetryTimer();
    dropView();
}

void ChatPageBase::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // With a width of 1000 and a limit of 800, each side gets (1000 - 800) / 2 = 100. A page
    // narrower than the limit gets no margin, and a limit of 0 means none is set.
    if (m_maxViewWidth > 0) {
        const int side = std::max(0, (width() - m_maxViewWidth) / 2);
        m_holder->layout()->setContentsMargins(side, 0, side, 0);
    }
}

void ChatPageBase::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Loading waits for the first show; hiding and showing the page again does not start it a
    // second time.
    if (!m_started) {
        m_started = true;
        start();
    }
}

// The application's clock is taken on first use unless one has been set before. Timers are started
// and cancelled through this same clock.
Clock &ChatPageBase::clock()
{
    if (!m_clock)
        m_clock = &controller::appClock();
    return *m_clock;
}

// Returns false once maxRetries attempts are used up. Otherwise the count goes up first and sets
// the delay: 2000 ms for the first retry, 4000 for the second, 6000 for the third. There is only
// one timer, so a new retry replaces a pending one.
bool ChatPageBase::scheduleRetry(std::function<void()> again)
{
    if (m_retryCount >= maxRetries)
        return false;
    const qint64 delayMs = qint64(++m_retryCount) * 2000;
    cancelRetryTimer();
    QPointer<ChatPageBase> self(this);
    m_retryTimer = clock().startTimer(delayMs, [self, again = std::move(again)] {
        if (!self)
            return;
        // Cleared before the call, because again() may schedule the next retry and its new timer
        // id must not be wiped.
        self->m_retryTimer = 0;
        again();
    });
    return true;
}

// A manual retry starts the count afresh, so the next failure waits 2000 ms again. The pending
// timer is cancelled, or it would reload a second time on top of the manual one. Once the attempts
// are used up this refuses.
bool ChatPageBase::restartRetries()
{
    if (m_retryCount >= maxRetries)
        return false;
    cancelRetryTimer();
    m_retryCount = 0;
    return true;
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
    // The line is passed as an argument, not as the format, so percent signs in it are printed
    // unchanged.
    qDebug("%s", qUtf8Printable(line));
}

// While the page itself is hidden, isVisible() is false for its children too, so the cover's own
// hidden flag decides then.
bool ChatPageBase::isCovered() const
{
    return m_cover->isVisible() || (!isVisible() && !m_cover->isHidden());
}

webview::WebView *ChatPageBase::makeView(QString *error)
{
    dropView();
    // A factory in the application services takes precedence over the real web view. Either may
    // return null and explain why in error.
    const auto &create = controller::appServices().createWebView;
    m_view = create ? create(m_holder, error) : webview::createWebView(m_holder, error);
    if (m_view)
        m_holder->layout()->addWidget(m_view->widget());
    return m_view;
}

// Returns the new view with its callbacks already set, so the caller can begin loading without
// missing a report. On null, loadFailed() has already run and the caller has nothing left to do.
webview::WebView *ChatPageBase::beginViewLoad()
{
    showContent();
    showCover(true, false);
    QString error;
    webview::WebView *view = makeView(&error);
    if (!view) {
        AppLogger::instance().log(QStringLiteral("web view not available: ") + error, LogLevel::warning);
        loadFailed(texts().loadingFailed() + QStringLiteral(": ") + error);
        return nullptr;
    }
    QPointer<ChatPageBase> self(this);
    // The raw pointer is only compared: a late report from a view that has since been replaced is
    // ignored.
    view->loadFinished = [self, view](const QUrl &) {
        if (self && self->view() == view)
            self->onLoadStop();
    };
    view->loadFailed = [self, view](const QUrl &, const QString &type, const QString &description) {
        if (self && self->view() == view)
            self->loadFailed(QStringLiteral("加载错误 (") + type + QStringLiteral("): ") + description);
    };
    return view;
}

void ChatPageBase::loadFailed(const QString &text)
{
    cancelRetryTimer();
    m_errorText = text;
    m_loadState = LoadState::error;
    // Scheduled before redrawing, since the button's label reads the count. On the first failure
    // the count goes from 0 to 1, and the label then offers attempt 2 if maxRetries is above 1.
    scheduleRetry([this] { reload(); });
    redrawLoad();
}

void ChatPageBase::retryLoad()
{
    if (!restartRetries())
        return;
    reload();
}

// An error stays on screen: a page that reports its load as finished after failing must not
// replace it. markLoading() keeps the same rule.
void ChatPageBase::markLoaded()
{
    if (m_loadState == LoadState::error)
        return;
    m_loadState = LoadState::loaded;
    redrawLoad();
}

void ChatPageBase::markLoading()
{
    if (m_loadState == LoadState::error)
        return;
    m_loadState = LoadState::loading;
    redrawLoad();
}

void ChatPageBase::redrawLoad()
{
    showLoadState(m_loadState == LoadState::error, m_loadState == LoadState::loading, [this] { retryLoad(); });
}

// Does nothing without a view, so the destructor, makeView() and showError() can call it at any
// time.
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
    // Making another layer current raises that layer, so the cover has to be brought back to the
    // top each time.
    if (on)
        m_cover->raise();
    Q_EMIT stateChanged();
}

void ChatPageBase::showCountedRetryError(std::function<void()> retry)
{
    // The label stays empty once the attempts are used up, and showError() then hides the button,
    // which matches restartRetries() refusing.
    QString label;
    if (m_retryCount < maxRetries)
        label = texts().retryWithCount(m_retryCount + 1, maxRetries);
    QPointer<ChatPageBase> self(this);
    showError(m_errorText.value_or(texts().loadingFailed()), label, [self, retry = std::move(retry)] {
        if (self)
            retry();
    });
}

void ChatPageBase::showLoadState(bool failed, bool loading, std::function<void()> retry)
{
    // Failure wins over loading: showError() hides the cover, and the line below must not bring it
    // back.
    if (failed) {
        showCountedRetryError(std::move(retry));
        return;
    }
    showCover(loading, false);
}

void ChatPageBase::showError(const QString &text, const QString &retryLabel, std::function<void()> onRetry)
{
    // The failed web page is removed completely, so it cannot go on running behind the error.
    dropView();
    // Later: the Retry button of the old view may be what runs this.
    if (m_errorView) {
        m_errorView->hide();
        // Taking the old view out of its parent empties the host at once, although the object
        // itself is deleted only later.
        m_errorView->setParent(nullptr);
        m_errorView->deleteLater();
    }
    m_errorView = widgets::makeErrorView(QString(), text, std::move(onRetry));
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
    // The error host is hidden explicitly, because this stacking mode leaves the layers that are
    // not current visible.
    m_errorHost->hide();
    m_holder->show();
    m_stack->setCurrentWidget(m_holder);
}

// Lets the chat script ask for a file. Needs an existing view, so it is called after
// beginViewLoad() has returned one.
void ChatPageBase::addSelectFileHandler(const QString &errorPrefix)
{
    QPointer<ChatPageBase> self(this);
    m_view->addScriptHandler(
        QStringLiteral("selectFile"),
        [self, errorPrefix](const QString &origin, const QVariantList &, webview::WebView::HandlerReply reply) {
            if (!self)
                return;
            // Any frame in the view could call the handler, so the origin is checked before a
            // dialog opens; others get an empty reply.
            if (!self->isChatOrigin(origin)) {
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
                // Replaces the last space: png and jpg give (*.png *.jpg).
                filter.back() = u')';
                const QString chosen = QFileDialog::getOpenFileName(
                    self, QString(), QStandardPaths::writableLocation(QStandardPaths::PicturesLocation), filter);
                if (!chosen.isEmpty())
                    path = chosen;
            }
            // The file dialog runs its own event loop, so the page may have been closed while it
            // was open.
            if (!self)
                return;
            // A cancelled choice is answered as well, without an error text, so that the script is
            // not left waiting.
            if (!path) {
                reply(QVariantMap { { QStringLiteral("success"), false } });
                return;
            }
            bool tooLarge = false;
            const QVariantMap answer = pickedFileAnswer(*path, &tooLarge);
            if (!answer.value(QStringLiteral("success")).toBool()) {
                self->debug(errorPrefix + answer.value(QStringLiteral("error")).toString());
                // The script receives every failed answer, but only an oversized file is also
                // explained to the user here.
                if (tooLarge)
                    controller::userMessages().showSnack(texts().chatFileTooLarge(), 4000, state::SnackTone::plain, self);
            }
            reply(answer);
        });
}

} // namespace tv::pages::support
