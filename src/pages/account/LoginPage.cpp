/*
 * Signs the user in through a state object that runs coroutines and a widget that draws what that
 * object holds. The coroutines write plain fields and emit changed(), on which the widget builds
 * its content again; a passing countdown second only swaps the pill's text. Start-up restores the
 * token and the saved form side by side and then checks the panel host; both the restore and the
 * check can lead into the auto login attempt. After a suspension a QPointer tells a coroutine
 * whether the state still exists, and isActive whether it may still act.
 */
#include "pages/account/LoginPage.h"

#include "base/AppLogger.h"
#include "base/FirstFrame.h"
#include "config/Preferences.h"
#include "controller/AppServices.h"
#include "l10n/AppLocalizations.h"
#include "l10n/Texts.h"
#include "pages/account/AccountSupport.h"
#include "pages/account/AccountWidgets.h"
#include "panel/ApiHostResolver.h"
#include "panel/LoginChoices.h"
#include "panel/PanelApiClient.h"
#include "panel/PanelError.h"
#include "state/UserMessages.h"
#include "widgets/Buttons.h"
#include "widgets/KitTheme.h"
#include "widgets/LoadBody.h"
#include "widgets/Retranslate.h"

#include <QCheckBox>
#include <QCoro/QCoroSignal>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QResizeEvent>
#include <QTimer>
#include <QVBoxLayout>

namespace tv::pages::account {

namespace {

QString textOf(std::exception_ptr error)
{
    return panel::failureText(error);
}

// Resumes once the window's first picture is drawn (at once when it was):
// the keyring's first read loads libsecret and GIO and opens a D-Bus
// connection, none of which the first picture needs.
QCoro::Task<> afterFirstFrame()
{
    // The signal is awaited only while the flag is unset: once the first picture is out, a wait
    // for it might never end.
    if (!FirstFrame::passed())
        co_await qCoro(&FirstFrame::instance(), &FirstFrame::passedNow);
}

// Keeps the wait for the frame and the token read in one task, so that init can start it and go on
// while it waits.
QCoro::Task<> restoreTokenAfterFirstFrame()
{
    co_await afterFirstFrame();
    co_await panelClient().restoreToken();
}

// Runs a page task to its end; its failures are handled inside.
} // namespace

// ---- state ---------------------------------------------------------------------

LoginPageState::LoginPageState(QWidget *context, QObject *parent)
    : QObject(parent)
    , m_context(context)
    , m_clock(&defaultClock())
{
}

// After the page's own call in its destructor a second dispose does no harm: the timer id is 0 by
// then and nothing is left to cancel.
LoginPageState::~LoginPageState()
{
    dispose();
}

// Clearing isActive does not stop a suspended coroutine: it still resumes, finds the flag and
// leaves without touching the page. Only the countdown's timer is really cancelled.
void LoginPageState::dispose()
{
    isActive = false;
    cancelAutoRetry();
}

// Failures of the restored form and of the host check are handled in their own methods. A throw
// from the token read ends up in the catch here: it skips checkConfig, marks auto login as done
// and puts the text on the page.
QCoro::Task<> LoginPageState::init()
{
    QPointer<LoginPageState> self(this);
    try {
        // A QCoro task runs from the call up to its first suspension, so both are under way before
        // either is awaited. The two awaits only join them, and checkConfig then starts with the
        // token and the saved form settled.
        QCoro::Task<> restoring = restoreTokenAfterFirstFrame();
        QCoro::Task<> saved = restoreSavedLogin();
        co_await std::move(restoring);
        co_await std::move(saved);
        if (!self)
            co_return;
        co_await checkConfig(false);
    } catch (...) {
        const QString text = textOf(std::current_exception());
        if (self && self->isActive) {
            errorMessage = QStringLiteral("初始化失败: ") + text;
            autoLoginDone = true;
            Q_EMIT changed();
        }
    }
}

// Fills the form from the preferences and decides whether auto login is still possible. The values
// are read into locals first and copied to the fields after the last read, so the page never shows
// a half restored form.
QCoro::Task<> LoginPageState::restoreSavedLogin()
{
    if (!isActive)
        co_return;
    QPointer<LoginPageState> self(this);
    namespace keys = config::prefs;
    try {
        config::Preferences &prefs = panelClient().preferences();
        const bool storedAuto = (co_await prefs.getBool(keys::autoLogin())).value_or(false);
        if (!self)
            co_return;
        const bool storedRemember = (co_await prefs.getBool(keys::rememberAccount())).value_or(false);
        if (!self)
            co_return;
        const QString storedEmail = (co_await prefs.getString(keys::email())).value_or(QString());
        if (!self)
            co_return;
        // The password sits in the system's keyring: it is only read when
        // it would be used, so that a start without a saved login never
        // touches (or asks to unlock) the keyring.
        QString storedPassword;
        if (storedAuto || storedRemember) {
            co_await afterFirstFrame();
            if (!self)
                co_return;
            std::optional<QString> stored = co_await prefs.getString(keys::password());
            if (!self)
                co_return;
            storedPassword = stored.value_or(QString());
        }
        const bool before = (co_await prefs.getBool(keys::hasLoggedInBefore())).value_or(false);
        if (!self || !isActive)
            co_return;
        if (!storedEmail.isEmpty()) {
            email = storedEmail;
            autoLoginChecked = storedAuto;
            // The two boxes exclude each other, so a stored auto login leaves this one clear.
            // Without it an earlier login is enough: auto false, remember false and before true
            // still tick the box.
            rememberMeChecked = !storedAuto && (storedRemember || before);
        } else if (before) {
            rememberMeChecked = true;
            autoLoginChecked = false;
        }
        if (!storedPassword.isEmpty() && (storedAuto || storedRemember))
            password = storedPassword;
        // tryAutoLogin refuses to run until this is set, so a host check that ends early, for
        // instance one from the retry button, cannot start it before the stored values are in.
        savedLoginLoaded = true;
        // Auto login needs the choice, an email and a password. With the choice stored but the
        // password empty, autoLoginDone becomes true here and the call below returns at once.
        if (!(storedAuto && !storedEmail.isEmpty() && !storedPassword.isEmpty()))
            autoLoginDone = true;
        Q_EMIT changed();
        // With a base address already known, auto login need not wait for the host check.
        // Otherwise checkConfig calls it once the host is found.
        const std::optional<QString> base = panel::apiBaseUrl();
        if (base && !base->isEmpty())
            co_await tryAutoLogin();
    } catch (...) {
        if (self) {
            autoLoginDone = true;
            Q_EMIT changed();
        }
    }
}

// Lets one check run at a time: a call during a running check returns at once. `reset` marks the
// user's own retry, which starts the series of waits afresh. The automatic retry must keep
// retryCount, or the waits would not grow and the limit would never be reached.
QCoro::Task<> LoginPageState::checkConfig(bool reset)
{
    if (isCheckingConfig)
        co_return;
    QPointer<LoginPageState> self(this);
    if (reset) {
        retryCount = 0;
        isAutoRetrying = false;
        retryCountdown.reset();
    }
    isCheckingConfig = true;
    // While the check runs, the login button shows its loading state and the customer-service
    // button is taken away, as both depend on this flag.
    configReady = false;
    errorMessage.reset();
    Q_EMIT changed();
    try {
        panel::ApiHostResolver &resolver = hostResolver();
        const bool ok = co_await resolver.ensureApiHost();
        if (!self || !isActive)
            co_return;
        if (ok) {
            showConfigPanel = false;
            configReady = true;
            retryCount = 0;
            isAutoRetrying = false;
            retryCountdown.reset();
            // Cleared before changed() and before auto login, which has requests of its own to
            // wait for; otherwise the page would go on drawing a running check.
            isCheckingConfig = false;
            Q_EMIT changed();
            co_await tryAutoLogin();
        } else {
            errorKind = configErrorKind(resolver.lastErrorCode);
            errorMessage = configErrorText(resolver.lastErrorCode);
            // A local profile is what lets buildForm offer offline mode under the error message.
            canUseOfflineMode = resolver.hasLocalProfile();
            showConfigPanel = true;
            configReady = false;
            // Has to come before scheduleRetry, whose changed() rebuilds the page: the retry
            // button is enabled only while no check runs.
            isCheckingConfig = false;
            scheduleRetry();
        }
    } catch (...) {
        const QString text = textOf(std::current_exception());
        if (self && isActive) {
            errorKind = ConfigErrorKind::other;
            errorMessage = text;
            showConfigPanel = true;
            configReady = false;
            isCheckingConfig = false;
            scheduleRetry();
        }
    }
    // Reached after success too, and the page may have been closed while tryAutoLogin was waiting,
    // hence the second look at self.
    if (self && isActive) {
        isCheckingConfig = false;
        Q_EMIT changed();
    }
}

// Plans the next check from retryCount, the number of waits begun so far. With a host that stays
// away, the first failure waits 2 seconds and sets the count to 1, the fifth waits 32 and sets it
// to 5. The sixth finds the count at maxRetries and stops, with a closing line under the error.
void LoginPageState::scheduleRetry()
{
    if (!isActive || isAutoRetrying)
        return;
    if (retryCount >= maxRetries) {
        isAutoRetrying = false;
        retryCountdown.reset();
        errorMessage = errorMessage.value_or(texts().loadingFailed()) + QLatin1Char('\n') + texts().maxRetriesReached();
        Q_EMIT changed();
        return;
    }
    const int wait = retryWaitSeconds(retryCount);
    ++retryCount;
    isAutoRetrying = true;
    retryCountdown = wait;
    // A leftover timer would tick beside the new one and make the countdown run twice as fast.
    m_clock->cancelTimer(m_retryTimer);
    QPointer<LoginPageState> self(this);
    m_retryTimer = m_clock->startTimer(1000, [self] {
        if (self)
            self->tick();
    });
    Q_EMIT changed();
}

// Each tick arms the timer for the next one, so cancelling the current id ends the chain. With a
// wait of 2, the first tick leaves 1 and emits countdownChanged(); the second reaches 0, clears
// the countdown and starts the check.
void LoginPageState::tick()
{
    m_retryTimer = 0;
    if (!isActive || !isAutoRetrying || !retryCountdown)
        return;
    retryCountdown = *retryCountdown - 1;
    if (*retryCountdown <= 0) {
        retryCountdown.reset();
        // Must be false before the check starts: scheduleRetry returns early while it is set, so
        // another failure would get no further wait.
        isAutoRetrying = false;
        Q_EMIT changed();
        detach(checkConfig(false));
        return;
    }
    QPointer<LoginPageState> self(this);
    m_retryTimer = m_clock->startTimer(1000, [self] {
        if (self)
            self->tick();
    });
    Q_EMIT countdownChanged();
}

// Emits nothing; a caller that needs the page redrawn sees to it, as retryConfigNow does through
// checkConfig. retryCount is left alone, since checkConfig(true) is what sets it back to 0.
void LoginPageState::cancelAutoRetry()
{
    if (m_retryTimer)
        m_clock->cancelTimer(m_retryTimer);
    m_retryTimer = 0;
    isAutoRetrying = false;
    retryCountdown.reset();
}

QCoro::Task<> LoginPageState::retryConfigNow()
{
    // Without this the old timer would stay armed during the new check, and its tick could cut
    // into a later countdown.
    if (isAutoRetrying)
        cancelAutoRetry();
    co_await checkConfig(true);
}

// Signs in with the stored token and not with the password in the form. Both restoreSavedLogin and
// checkConfig come here: isAutoLoggingIn keeps the two from overlapping, and autoLoginDone keeps a
// finished attempt from being repeated, whether it succeeded or not.
QCoro::Task<> LoginPageState::tryAutoLogin()
{
    if (!savedLoginLoaded || isAutoLoggingIn || autoLoginDone || !isActive)
        co_return;
    QPointer<LoginPageState> self(this);
    isAutoLoggingIn = true;
    Q_EMIT changed();
    try {
        // Asks the preference and not autoLoginChecked: the user may have changed the box since,
        // and that choice is not stored before a login.
        const bool storedAuto = (co_await panelClient().preferences().getBool(config::prefs::autoLogin())).value_or(false);
        if (!self)
            co_return;
        if (storedAuto && panelClient().getToken()) {
            const std::optional<QString> base = panel::apiBaseUrl();
            if (!base || base->isEmpty()) {
                autoLoginDone = true;
                isAutoLoggingIn = false;
                Q_EMIT changed();
                co_return;
            }
            // C++ allows no co_await inside a catch handler, so the outcome is carried out in a
            // flag and clearToken is awaited further down.
            bool accepted = false;
            try {
                // Serves as the test of the token: the answer itself is not used, only whether the
                // call throws.
                co_await panelClient().getUserInfo();
                accepted = true;
            } catch (...) {
                accepted = false;
            }
            if (!self)
                co_return;
            if (accepted) {
                if (isActive) {
                    autoLoginDone = true;
                    updateTray();
                    selectDashboard();
                    // The route change waits for the event loop, so this coroutine can finish with
                    // its fields before the page is replaced. The outer timer is bound to the
                    // state and dies with it; the inner one has no receiver and fires even when
                    // the page is gone.
                    QPointer<QWidget> context = m_context;
                    QTimer::singleShot(0, this, [context] {
                        goRoute(context, routes::home, true);
                        QTimer::singleShot(0, [] { flipLoginSignal(); });
                    });
                }
            } else {
                co_await panelClient().clearToken();
                if (!self)
                    co_return;
            }
        }
        autoLoginDone = true;
    } catch (...) {
        if (!self)
            co_return;
        autoLoginDone = true;
    }
    if (isActive) {
        isAutoLoggingIn = false;
        autoLoginDone = true;
        Q_EMIT changed();
    }
}

// Shared by the form and offline mode, which change the route at once. Auto login does the first
// two steps itself and puts the route change off.
void LoginPageState::afterLoginNow(bool replacePage)
{
    updateTray();
    selectDashboard();
    if (replacePage)
        goRoute(m_context, routes::home, true);
}

// Only empty fields are refused here, and both are looked at first so that two messages can show
// together. A failure of the host search, the login or the saving ends in the same catch and
// becomes errorMessage.
QCoro::Task<> LoginPageState::submitLogin()
{
    if (isAutoLoggingIn)
        co_return;
    emailError = email.isEmpty() ? std::optional<QString>(texts().pleaseInputEmail()) : std::nullopt;
    passwordError = password.isEmpty() ? std::optional<QString>(texts().pleaseInputPassword()) : std::nullopt;
    if (emailError || passwordError) {
        Q_EMIT changed();
        co_return;
    }
    QPointer<LoginPageState> self(this);
    isLoading = true;
    errorMessage.reset();
    Q_EMIT changed();
    // The fields stay editable while the request runs, so the values and choices are copied first.
    // What is saved is then what was sent, even if the user types on or the page is closed before
    // the answer.
    const QString typedEmail = email;
    const QString typedPassword = password;
    const bool chooseAuto = autoLoginChecked;
    const bool chooseRemember = rememberMeChecked;
    try {
        // The button is also offered after a failed check, so the host may still be unknown; one
        // more search is made before the login.
        const std::optional<QString> base = panel::apiBaseUrl();
        if (!base || base->isEmpty()) {
            const bool found = co_await hostResolver().ensureApiHost();
            if (!found)
                throw panel::PanelError(texts().cannotConnectApiHost());
        }
        co_await panelClient().login(typedEmail, typedPassword);
        co_await panel::saveLoginChoices(panelClient().preferences(), typedEmail, typedPassword, chooseAuto, chooseRemember);
        if (self && isActive) {
            afterLoginNow(true);
            QTimer::singleShot(0, [] { flipLoginSignal(); });
        }
    } catch (...) {
        const QString text = textOf(std::current_exception());
        if (self && isActive)
            errorMessage = text;
    }
    if (self && isActive) {
        isLoading = false;
        Q_EMIT changed();
    }
}

// Follows the pattern of submitLogin without credentials: isLoading makes the button busy, the
// resolver switches over and the page goes home. On failure the form comes back with the error
// text.
QCoro::Task<> LoginPageState::enterOfflineMode()
{
    QPointer<LoginPageState> self(this);
    isLoading = true;
    errorMessage.reset();
    Q_EMIT changed();
    try {
        co_await hostResolver().enterOfflineMode();
        if (self && isActive) {
            afterLoginNow(true);
            QPointer<QWidget> context = m_context;
            m_clock->startTimer(500, [context] {
                if (context)
                    controller::userMessages().showSnack(QStringLiteral("离线模式已启用，将使用本地配置"), 3000,
                                                         state::SnackTone::plain, context);
            });
        }
    } catch (...) {
        const QString text = textOf(std::current_exception());
        if (self && isActive)
            errorMessage = QStringLiteral("离线模式启动失败: ") + text;
    }
    if (self && isActive) {
        isLoading = false;
        Q_EMIT changed();
    }
}

// The first case that fits ends the search: a config that is not ready gives a message, a handler
// set by the application comes next, and only then is the chat chosen from the cached config.
void LoginPageState::openCustomerService()
{
    if (!configReady) {
        controller::userMessages().showSnack(texts().configLoading(), 4000, state::SnackTone::plain, m_context);
        return;
    }
    if (const auto openService = controller::appServices().openCustomerService) {
        openService(m_context, false);
        return;
    }
    const std::optional<panel::RemoteAppConfig> config = panel::cachedRemoteConfig();
    if (!config || config->crisp.isEmpty()) {
        controller::userMessages().showSnack(texts().noFoundSubscription(), 4000, state::SnackTone::plain, m_context);
        return;
    }
    // This one setting can describe several chat services. Only chatwoot brings a base address; a
    // value of kind none is handed over whole, just like a crisp one.
    const ChatChoice chat = chooseChat(config->crisp);
    switch (chat.kind) {
    case ChatChoice::Kind::formatError:
        controller::userMessages().showSnack(chat.error, 4000, state::SnackTone::plain, m_context);
        return;
    case ChatChoice::Kind::chatwoot:
        openChat(m_context, QStringLiteral("chatwoot"), chat.baseUrl, chat.token);
        return;
    case ChatChoice::Kind::salesmartly:
        openChat(m_context, QStringLiteral("salesmartly"), QString(), chat.token);
        return;
    case ChatChoice::Kind::crisp:
    case ChatChoice::Kind::none:
        openChat(m_context, QStringLiteral("crisp"), QString(), config->crisp);
        return;
    }
}

// Ticking one box clears the other, while unticking changes nothing else, so both may be off. The
// choice lives in memory until submitLogin saves it.
void LoginPageState::setAutoLogin(bool on)
{
    autoLoginChecked = on;
    if (on)
        rememberMeChecked = false;
    Q_EMIT changed();
}

void LoginPageState::setRememberMe(bool on)
{
    rememberMeChecked = on;
    if (on)
        autoLoginChecked = false;
    Q_EMIT changed();
}

// retryCount is raised before the countdown begins, so it is the number of the running wait: at
// the start of the first one the arguments are 2, 1 and 5.
std::optional<QString> LoginPageState::pillText() const
{
    if (!isAutoRetrying || !retryCountdown)
        return std::nullopt;
    return retryPillText(*retryCountdown, retryCount, maxRetries);
}

// Asked when the top bar is built, so a change of the cached config shows up with the next rebuild
// and not by itself.
bool LoginPageState::customerServiceShown() const
{
    const std::optional<panel::RemoteAppConfig> config = panel::cachedRemoteConfig();
    return configReady && config && !config->crisp.isEmpty();
}

// ---- page ----------------------------------------------------------------------

LoginPage::LoginPage(QWidget *parent, bool start)
    : QWidget(parent)
    , m_state(new LoginPageState(this, this))
    , m_wide(startPageWide(parent))
{
    // The signals are connected before init starts, so that its first changes are not lost.
    connect(m_state, &LoginPageState::changed, this, &LoginPage::rebuild);
    // A second of the countdown changes the pill's text alone: the form is
    // not built again for it (an idle page unable to reach the panel would
    // rebuild itself every second).
    connect(m_state, &LoginPageState::countdownChanged, this, [this] {
        const std::optional<QString> pill = m_state->pillText();
        if (m_pillText && pill)
            m_pillText->setText(*pill);
        else
            rebuild();
    });
    connect(&widgets::KitTheme::instance(), &widgets::KitTheme::changed, this, &LoginPage::rebuild);
    widgets::retranslateLater(this, [this] { rebuild(); });
    // Inside a window that is not shown yet this only notes that a build is due; a page without a
    // parent is built at once.
    rebuild();
    if (start)
        detach(m_state->init());
}

LoginPage::~LoginPage()
{
    // The state is a child that Qt deletes after this body has run, so it is told now to leave the
    // page alone.
    m_state->dispose();
}

void LoginPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // On true the form is built again with the current m_wide; otherwise the existing content is
    // only fitted to the new size.
    if (takeStartPageResize(m_content, m_wide, event->size()))
        rebuild();
    else
        relayout();
}

void LoginPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Qt already counts the widget as visible during its show event, so rebuild does not put the
    // work off a second time.
    if (m_buildPending || !m_content)
        rebuild();
}

// The page has no layout of its own, so the content is sized by hand. The top bar floats inside
// the frame: it spans the full width and takes the height it asks for.
void LoginPage::relayout()
{
    if (m_content)
        m_content->setGeometry(rect());
    if (m_top)
        m_top->setGeometry(0, 0, width(), m_top->sizeHint().height());
}

void LoginPage::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), widgets::KitTheme::instance().palette().surface);
}

QWidget *LoginPage::buildTopBar()
{
    auto *bar = new QWidget;
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(12, 8, 12, 0);
    // The language and theme menus of the settings pages sit here when the shell provides them.
    const controller::AppServices &app = controller::appServices();
    if (app.languageMenu)
        row->addWidget(app.languageMenu(bar));
    if (app.themeMenu)
        row->addWidget(app.themeMenu(bar));
    if (m_state->customerServiceShown()) {
        auto *service = new widgets::KitButton(widgets::KitButton::Kind::tonal, texts().onlineCustomerService());
        service->setGlyph(0xF0E2); // support_agent
        connect(service, &QAbstractButton::clicked, m_state, &LoginPageState::openCustomerService);
        row->addWidget(service);
    }
    // Pushes the retry controls to the right edge, away from the menus and the chat button.
    row->addStretch(1);
    if (m_state->showConfigPanel)
        row->addWidget(buildConfigPanel());
    return bar;
}

QWidget *LoginPage::buildConfigPanel()
{
    const auto &pal = widgets::KitTheme::instance().palette();
    auto *panel = new QWidget;
    panel->setObjectName(QStringLiteral("configPanel"));
    auto *row = new QHBoxLayout(panel);
    row->setContentsMargins(0, 0, 0, 0);
    // The pill exists only during a countdown. m_pillText remembers its label, so that
    // countdownChanged() can swap the text without a rebuild.
    if (const std::optional<QString> pill = m_state->pillText()) {
        auto *pillBox = new RoundedPanel(pal.secondaryContainer, 14);
        pillBox->setObjectName(QStringLiteral("retryPill"));
        auto *pillRow = new QHBoxLayout(pillBox);
        pillRow->setContentsMargins(10, 4, 12, 4);
        pillRow->addWidget(new widgets::Spinner(14));
        auto *label = new QLabel(*pill);
        label->setTextFormat(Qt::PlainText);
        label->setObjectName(QStringLiteral("retryPillText"));
        m_pillText = label;
        setForeground(label, pal.onSecondaryContainer);
        pillRow->addWidget(label);
        row->addWidget(pillBox);
    }
    auto *button
        = new widgets::KitButton(widgets::KitButton::Kind::tonal,
                                 m_state->isAutoRetrying ? texts().cancelAutoRetryAndRetryNow() : texts().tryAgainGetConfig());
    button->setObjectName(QStringLiteral("retryConfig"));
    if (!m_state->isCheckingConfig)
        button->setGlyph(0xE5D5); // refresh
    // A press during a check would have no effect, because checkConfig returns at once while one
    // is running.
    button->setEnabled(!m_state->isCheckingConfig);
    connect(button, &QAbstractButton::clicked, m_state, [this] { detach(m_state->retryConfigNow()); });
    row->addWidget(button);
    return panel;
}

QWidget *LoginPage::buildForm(bool wide)
{
    const auto &pal = widgets::KitTheme::instance().palette();
    auto *form = new QWidget;
    auto *column = new QVBoxLayout(form);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    auto *title = new QLabel(texts().login());
    widgets::useTextStyle(title, widgets::TextStyle::headlineSmall);
    column->addWidget(title);
    auto *welcome = new QLabel(texts().welcomeBackPleaseLoginYourAccount());
    welcome->setWordWrap(true);
    setForeground(welcome, pal.onSurfaceVariant);
    column->addWidget(welcome);

    // Offline mode is offered only together with a message, so a successful check hides it even
    // when canUseOfflineMode is still true from an earlier failure.
    if (m_state->errorMessage) {
        const char32_t icon = m_state->errorKind == ConfigErrorKind::config ? char32_t(0xE2C1) // cloud_off
            : m_state->errorKind == ConfigErrorKind::apiHost                ? char32_t(0xE1DA) // signal_wifi_off
                                                                            : char32_t(0xE000); // error
        column->addWidget(errorBanner(*m_state->errorMessage, icon));
        if (m_state->canUseOfflineMode) {
            auto *offline = new widgets::KitButton(widgets::KitButton::Kind::outlined, QStringLiteral("使用离线模式"));
            offline->setObjectName(QStringLiteral("offlineMode"));
            offline->setGlyph(0xE2C1);
            offline->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
            connect(offline, &QAbstractButton::clicked, m_state, [this] { detach(m_state->enterOfflineMode()); });
            column->addWidget(offline);
        }
    }

    auto *emailField = new AccountField(texts().email(), texts().pleaseInputYourEmail(), 0xE0BE, wide); // mail
    emailField->setText(m_state->email);
    emailField->setError(m_state->emailError);
    emailField->edit()->setEnabled(!m_state->isAutoLoggingIn);
    // Typing goes straight into the state, which is how half typed text survives a rebuild.
    // textEdited does not fire for setText, so filling the field above does not write back.
    connect(emailField->edit(), &QLineEdit::textEdited, m_state, [this](const QString &t) { m_state->email = t; });
    column->addWidget(emailField);
    m_emailField = emailField->edit();

    auto *passwordField = new AccountField(texts().password(), texts().pleaseInputPassword(), 0xE897, wide); // lock
    passwordField->setText(m_state->password);
    passwordField->setError(m_state->passwordError);
    // Kept in the state as well, or a rebuild would hide a password the user had chosen to see.
    passwordField->addEyeToggle(m_state->obscurePassword, [this](bool obscured) { m_state->obscurePassword = obscured; });
    passwordField->edit()->setEnabled(!m_state->isAutoLoggingIn);
    connect(passwordField->edit(), &QLineEdit::textEdited, m_state, [this](const QString &t) { m_state->password = t; });
    connect(passwordField->edit(), &QLineEdit::returnPressed, m_state, [this] { detach(m_state->submitLogin()); });
    connect(emailField->edit(), &QLineEdit::returnPressed, passwordField->edit(),
            [edit = passwordField->edit()] { edit->setFocus(); });
    column->addWidget(passwordField);
    m_passwordField = passwordField->edit();

    auto *boxes = new QHBoxLayout;
    auto *remember = new QCheckBox(texts().rememberMe());
    remember->setObjectName(QStringLiteral("rememberMe"));
    remember->setChecked(m_state->rememberMeChecked);
    // clicked reports the user's clicks but not setChecked, so building the boxes does not call
    // the setters and set off another rebuild.
    connect(remember, &QCheckBox::clicked, m_state, [this](bool on) { m_state->setRememberMe(on); });
    auto *autoLogin = new QCheckBox(texts().autoLogin());
    autoLogin->setObjectName(QStringLiteral("autoLogin"));
    autoLogin->setChecked(m_state->autoLoginChecked);
    connect(autoLogin, &QCheckBox::clicked, m_state, [this](bool on) { m_state->setAutoLogin(on); });
    // Boxes drawn in the scheme's roles: the toolkit's own is black on the dark surface.
    remember->setStyle(widgets::checkBoxStyle());
    autoLogin->setStyle(widgets::checkBoxStyle());
    boxes->addWidget(remember);
    boxes->addWidget(autoLogin);
    boxes->addStretch(1);
    column->addLayout(boxes);

    StartupActionButton *login = nullptr;
    // A login under way takes precedence over a running check. After a failed check the button is
    // ready again, since submitLogin looks for the host itself.
    if (m_state->isLoading || m_state->isAutoLoggingIn)
        login = StartupActionButton::busy();
    else if (m_state->isCheckingConfig && !m_state->configReady)
        login = StartupActionButton::loadingConfig();
    else
        login = StartupActionButton::ready(texts().login(), [state = QPointer<LoginPageState>(m_state)] {
            if (state)
                detach(state->submitLogin());
        });
    login->setObjectName(QStringLiteral("loginButton"));
    column->addWidget(login);

    auto *links = new QHBoxLayout;
    auto *registerLink = new widgets::KitButton(widgets::KitButton::Kind::text, texts().registerAccount());
    connect(registerLink, &QAbstractButton::clicked, this, [this] { goRoute(this, routes::register_, false); });
    auto *forgot = new widgets::KitButton(widgets::KitButton::Kind::text, texts().forgotPassword());
    connect(forgot, &QAbstractButton::clicked, this, [this] { goRoute(this, routes::resetPassword, false); });
    links->addWidget(registerLink);
    links->addStretch(1);
    links->addWidget(forgot);
    column->addLayout(links);
    return form;
}

// Replaces the whole content, so what lives only in the widgets has to be carried over: the
// keyboard focus is noted before the old fields go and given to the new ones, which buildForm
// stores in the same pointers.
void LoginPage::rebuild()
{
    if (parentWidget() && !isVisible()) {
        m_buildPending = true;
        return;
    }
    m_buildPending = false;
    const bool hadFocusPassword = m_passwordField && m_passwordField->hasFocus();
    const bool hadFocusEmail = m_emailField && m_emailField->hasFocus();
    retire(m_content);
    m_content = new QWidget(this);
    auto *stack = new QVBoxLayout(m_content);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    auto *frame = new AuthFrame(m_wide, buildForm(m_wide));
    // The top row floats above the frame.
    auto *top = buildTopBar();
    // setParent hides a widget, so the bar needs its own show() below, and raise() puts it above
    // the form inside the frame.
    top->setParent(frame);
    stack->addWidget(frame);
    m_top = top;
    relayout();
    m_content->show();
    top->raise();
    top->show();
    if (hadFocusPassword && m_passwordField)
        m_passwordField->setFocus();
    else if (hadFocusEmail && m_emailField)
        m_emailField->setFocus();
}

QWidget *buildLoginPage(QWidget *parent)
{
    return new LoginPage(parent);
}

} // namespace tv::pages::account
