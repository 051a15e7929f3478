/*
 * Builds the program's objects in dependency order, joins them with signals and callbacks, and
 * takes them down again. start() makes the window, awaits the provider container, puts the view
 * over it and has buildController() wire the ports, the controller and the managers. A later turn
 * of the event loop runs afterFirstFrame(), which shows or hides the window and then attaches the
 * controller. The parts hold plain pointers to one another, so each must be made before whatever
 * takes its address, and the destructor undoes this in a chosen order. Exceptions inside start()
 * end in its handlers, either as a quiet exit or as the error view.
 */
#include "app/Application.h"

#include "app/AppView.h"
#include "app/AreaServices.h"
#include "app/ErrorApp.h"
#include "app/FontWarmUp.h"
#include "app/MainWindow.h"
#include "app/NetworkInterfaces.h"
#include "app/PreReleaseBanner.h"
#include "app/ShellAdapters.h"
#include "app/SingleInstance.h"
#include "app/StartGatedSystemProxy.h"
#include "app/SystemAppearance.h"
#include "app/Theme.h"
#include "app/Tray.h"
#include "base/AppLogger.h"
#include "base/AppPaths.h"
#include "base/Debouncer.h"
#include "base/FirstFrame.h"
#include "base/RenderController.h"
#include "config/Preferences.h"
#include "config/SecretStore.h"
#include "controller/AppController.h"
#include "controller/AppServices.h"
#include "controller/FrameworkErrorLogger.h"
#include "controller/GlobalState.h"
#include "controller/RootManagers.h"
#include "controller/Startup.h"
#include "controller/LaunchAtLogin.h"
#include "core/CoreController.h"
#include "core/CoreEventBus.h"
#include "core/CoreManager.h"
#include "core/CorePrivileges.h"
#include "core/HttpService.h"
#include "core/SystemDns.h"
#include "core/SystemProxy.h"
#include "panel/ApiHostResolver.h"
#include "pages/settings/ToolsPages.h"
#include "panel/PanelApiClient.h"
#include "profiles/AppDatabase.h"
#include "profiles/ProfileList.h"
#include "state/DerivedProviders.h"
#include "state/Providers.h"
#include "state/UserMessages.h"
#include "widgets/ColorScheme.h"
#include "widgets/WidgetMessages.h"

#include <QApplication>
#include <QClipboard>
#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTimer>
#include <QNetworkInformation>
#include <QSocketNotifier>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTimer>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace tv::app {

// The frames of the main window: a paused window draws nothing.
class WidgetFrameGate final : public FrameGate
{
public:
    explicit WidgetFrameGate(QWidget &window)
        : m_window(&window)
    {
    }
    // Turning updates off stops the paint events of the window and of the widgets inside it; their
    // state still changes meanwhile.
    void suspendFrames() override
    {
        if (m_window)
            m_window->setUpdatesEnabled(false);
    }
    // Turning updates on again makes Qt schedule a repaint, so changes made during the pause
    // appear without a separate requestFrame().
    void restoreFrames() override
    {
        if (m_window)
            m_window->setUpdatesEnabled(true);
    }
    // Only schedules a paint, and Qt merges several requests into one. While updates are off the
    // request has no effect.
    void requestFrame() override
    {
        if (m_window)
            m_window->update();
    }

private:
    // A guarded pointer, because showError() deletes the window while this gate can still be
    // installed in the RenderController. Later calls then find null and do nothing.
    QPointer<QWidget> m_window;
};

namespace {

// The system's accent colour (the desktop's, where it publishes one) and
// core palette (Linux desktops publish none); a failed read gives the default accent.
widgets::SystemColors loadSystemColors()
{
    widgets::SystemColors colors;
    colors.accentColor = config::ThemeProps::defaultPrimaryColor;
    // The alpha byte is forced to opaque, whatever the desktop reports: 0x00336699 becomes
    // 0xFF336699. The 64-bit type keeps that a positive number, where a signed 32-bit one would
    // turn negative.
    if (const std::optional<QRgb> accent = SystemAppearance::platform().accentColor())
        colors.accentColor = qint64(*accent) | 0xFF000000;
    return colors;
}

// The platform's application states in the names of the lifecycle listeners.
QString lifecycleName(Qt::ApplicationState state)
{
    switch (state) {
    case Qt::ApplicationActive:
        return QStringLiteral("resumed");
    case Qt::ApplicationInactive:
        return QStringLiteral("inactive");
    case Qt::ApplicationHidden:
        return QStringLiteral("hidden");
    case Qt::ApplicationSuspended:
        return QStringLiteral("paused");
    }
    // Reached only by a value outside the four cases above.
    return QStringLiteral("inactive");
}

// The kinds of the current link: "none" when unreachable, else its medium.
QStringList connectivityKinds(const QNetworkInformation &info)
{
    // Reachability is asked before the medium, so a link that is down gives "none" whatever medium
    // is still reported. Only Disconnected counts as down: an unknown, local or site reachability
    // goes on to the medium.
    if (info.reachability() == QNetworkInformation::Reachability::Disconnected)
        return { QStringLiteral("none") };
    switch (info.transportMedium()) {
    case QNetworkInformation::TransportMedium::Ethernet:
        return { QStringLiteral("ethernet") };
    case QNetworkInformation::TransportMedium::WiFi:
        return { QStringLiteral("wifi") };
    case QNetworkInformation::TransportMedium::Cellular:
        return { QStringLiteral("mobile") };
    case QNetworkInformation::TransportMedium::Bluetooth:
        return { QStringLiteral("bluetooth") };
    // A platform that cannot name the medium gives "other", so an unknown medium is not mistaken
    // for a missing link.
    case QNetworkInformation::TransportMedium::Unknown:
        break;
    }
    return { QStringLiteral("other") };
}

} // namespace

// Only starts two background reads; the window and all services wait for start(). The destructor
// waits for both reads, also when start() was never called.
Application::Application(Options options, QObject *parent)
    : QObject(parent)
    , m_options(options)
{
    // The font database fills beside the start's other work (see FontWarmUp).
    warmUpFontDatabase();
    // So does the desktop portal's appearance (the session bus's connection
    // and its answers), which the first frame's colours need.
    PortalAppearance::startEarlyRead();
}

Application::~Application()
{
    // The start's pool tasks end before anything they use goes.
    waitForFontWarmUp();
    PortalAppearance::waitForEarlyRead();
    // Listeners first (they call the controller), then the controller, then
    // what it was built over.
    m_connectivity.reset();
    // The managers hold the controller's plain pointer, so they go while it is still alive.
    m_managers.reset();
    // The global registry is emptied only while it still names this controller, so services set by
    // another owner stay. The null test covers a start that failed early: both pointers are null
    // then and would compare equal.
    if (controller::appServices().app == m_controller.get() && m_controller) {
        uninstallAreaServices();
        controller::setAppServices({});
    }
    m_controller.reset();
    // The same ownership rule as for the registry: the global pointer is cleared only when it is
    // ours.
    if (WindowService::instance() == m_windowService.get())
        WindowService::setInstance(nullptr);
    // The RenderController was given a reference to m_frameGate, so it must let go before the
    // members are destroyed.
    RenderController::uninstall();
    // Deleted in the body, while m_container still exists: the view keeps a reference to the
    // container, and members are destroyed only after this body ends. A null pointer is fine here.
    delete m_window;
}

// A QCoro task runs at once until its first suspension, so the window already exists when the
// bootstrap is awaited. Every step that can throw belongs inside the try block, or its failure
// would bypass the error view.
QCoro::Task<> Application::start()
{
    // Declared outside the try block so that the handlers can still read the steps entered before
    // the failure.
    StartupTrace trace;
    try {
        // Work the first picture does not need waits for it (see FirstFrame).
        FirstFrame::hold();
        trace.enter(QStringLiteral("main step 2: readOsMajorVersion"));
        const int osMajor = readOsMajorVersion();

        trace.enter(QStringLiteral("main step 3: GlobalState"));
        controller::GlobalState &global = controller::GlobalState::instance();
        global.isPreRelease = false;

        // The window has no parent: this object owns it and deletes it in the destructor or in
        // showError().
        m_window = new MainWindow;
        m_window->setWindowTitle(AppView::title());
        m_windowService = std::make_unique<WindowService>(*m_window);
        // Asked at each call, because m_tray is made later, in buildController(), and stays null
        // when the options leave the tray out. Both halves must hold: a tray of ours and a desktop
        // that can show one.
        m_windowService->setTrayPresent([this] { return m_tray && QSystemTrayIcon::isSystemTrayAvailable(); });
        WindowService::setInstance(m_windowService.get());

        trace.enter(QStringLiteral("main step 4: bootstrapProviderContainer"));
        BootstrapEnv env;
        env.window = m_windowService.get();
        // The desktop's colours are taken when the container is built: the
        // portal's answer (see PortalAppearance::startEarlyRead) arrives
        // beside the settings' and the database's reading.
        env.lateOverrides = [] {
            return QList<state::Override> { state::overrideWithValue(widgets::systemColorsProvider, loadSystemColors()) };
        };
        // The one place where start() can suspend. Everything below reads m_container, so nothing
        // that needs the settings may move above this line.
        BootstrapResult boot = co_await bootstrapProviderContainer(global, osMajor, std::move(env), trace);
        m_container = std::move(boot.container);

        trace.enter(QStringLiteral("main step 5: appHttpOverrides"));
        // The proxy inputs are read from the container, which is why this waits for the bootstrap;
        // they are set before the overrides are installed.
        core::setHttpProxyInputs(core::httpProxyInputsFrom(*m_container));
        core::installAppHttpOverrides();

        trace.enter(QStringLiteral("main step 6: application view"));
        // The gate must exist before install(), which takes it by reference, and must outlive that
        // installation.
        m_frameGate = std::make_unique<WidgetFrameGate>(*m_window);
        RenderController::install(*m_frameGate);
        m_view = new AppView(*m_container, m_window); // built at the window's size
        // The frameless flag of the window decides whether the view has to draw a title bar
        // itself.
        m_view->setHiddenTitleBar(m_window->windowFlags().testFlag(Qt::FramelessWindowHint));
        m_window->setContent(wrapInPreReleaseBanner(m_view, global.isPreRelease));
        // Must come before buildController(), which copies this plain pointer into several
        // callbacks. Made later, those callbacks would keep a null pointer for good.
        m_userMessages = std::make_unique<widgets::WidgetUserMessages>(m_view);
        global.setUserMessages(m_userMessages.get());
        controller::installDesktopUrlLauncher();

        trace.enter(QStringLiteral("main step 6: application controller"));
        buildController(*m_container);

        m_showServer = new ShowRequestServer(this);
        // The window service is looked up when a request arrives, not captured: the server is a
        // child object and is deleted only after this object's members are gone.
        connect(m_showServer, &ShowRequestServer::showRequested, this, [] {
            if (auto *window = WindowService::instance())
                window->showWindow();
        });
        const SocketPathChoice showSocket = showRequestSocketPath(AppPaths::instance().getHomeDirPath());
        // A note together with a path is logged as a warning, since listening is still tried. A
        // note with an empty path is an error, because the listen below is then skipped.
        if (!showSocket.note.isEmpty())
            AppLogger::instance().log(QStringLiteral("show-request socket: ") + showSocket.note,
                                      showSocket.path.isEmpty() ? LogLevel::error : LogLevel::warning);
        // Without it the program runs on; a second start only cannot bring its window forward.
        if (!showSocket.path.isEmpty() && !m_showServer->listen(showSocket.path))
            AppLogger::instance().log(QStringLiteral("show-request socket: cannot listen at ") + showSocket.path
                                          + QStringLiteral(": ") + m_showServer->errorString(),
                                      LogLevel::error);

        // The listeners use m_controller and m_managers, so they are connected only after
        // buildController() has made both.
        installListeners();
        // After the first frame: the tray, the window, then the controller's start.
        QTimer::singleShot(0, this, [this] { afterFirstFrame(); });
    } catch (const InstanceRunning &) {
        // Ask the running instance to come forward, change nothing, leave.
        const SocketPathChoice showSocket = showRequestSocketPath(AppPaths::instance().getHomeDirPath());
        // With no path there is nobody to ask, so the reason is logged and this process still
        // leaves with code 0.
        if (showSocket.path.isEmpty())
            AppLogger::instance().log(QStringLiteral("show-request socket: ") + showSocket.note, LogLevel::error);
        else
            requestShowFromRunningInstance(showSocket.path);
        // QCoreApplication::exit() acts only on a running event loop, so this way out relies on
        // start() being run from inside one.
        QCoreApplication::exit(0);
    } catch (const std::exception &e) {
        showError(QString::fromUtf8(e.what()), trace.text());
    } catch (...) {
        showError(QStringLiteral("Unknown error"), trace.text());
    }
}

// The order here is fixed by the plain pointers: the tray before its port, the ports before the
// controller, the controller before the registry, and the managers last. The objects with
// addresses handed out are members or singletons, while the structs that carry the pointers are
// locals.
void Application::buildController(state::ProviderContainer &container)
{
    controller::GlobalState &global = controller::GlobalState::instance();
    core::CoreController &core = core::CoreController::instance();
    profiles::AppDatabase &database = profiles::AppDatabase::instance();
    Debouncer &debouncer = Debouncer::instance();

    core::CoreShellHooks coreHooks;
    coreHooks.showMessage = [messages = m_userMessages.get()](const QString &text) { messages->showMessage(text); };
    coreHooks.isForeground = [] { return QGuiApplication::applicationState() == Qt::ApplicationActive; };
    // Looks the selection up in the registry at call time. It is installed further down, so
    // capturing it here would be too early; a call before that does nothing.
    coreHooks.applyGlobalModeSelection = [] { runApplyGlobalModeSelection(); };
    m_coreActions = std::make_unique<core::CoreActions>(container, core, debouncer, std::move(coreHooks));
    m_profiles = std::make_unique<profiles::ProfilesNotifier>(container, database.profilesDao());
    m_secrets = std::make_unique<config::KeychainSecretStore>();
    m_windowPort = std::make_unique<WindowServicePort>(*m_windowService);
    // Must precede the tray port, which takes m_tray's address once. Without a tray the port is
    // given null.
    if (m_options.withTray)
        installTray();
    m_trayPort = std::make_unique<TrayManagerPort>(m_tray.get());

    // These are borrowed pointers: the controller owns none of them, so each must outlive it. The
    // destructor ensures this by resetting the controller in its body, before the members are
    // destroyed.
    controller::AppController::Services services;
    services.container = &container;
    services.global = &global;
    services.preferences = &config::Preferences::instance();
    services.core = &core;
    services.debouncer = &debouncer;
    services.actions = m_coreActions.get();
    services.profiles = m_profiles.get();
    services.database = &database;
    services.secrets = m_secrets.get();
    // Held until the window is drawn (see StartGatedSystemProxy).
    m_systemProxy = std::make_unique<StartGatedSystemProxy>(core::SystemProxy::instance());
    // The controller gets the gate instead of the system proxy itself, so its early calls wait
    // until afterFirstFrame() opens the gate.
    services.systemProxy = m_systemProxy.get();
    services.systemDns = &core::SystemDns::instance();
    services.privileges = &core::CorePrivileges::instance();
    services.launchAtLogin = controller::LaunchAtLogin::instance();
    services.window = m_windowPort.get();
    services.tray = m_trayPort.get();

    controller::AppController::Hooks hooks;
    hooks.restoreToken = [] { return panel::PanelApiClient::instance().restoreToken(); };
    hooks.ensureApiHost = [] { return panel::ApiHostResolver::instance().ensureApiHost(); };
    hooks.checkUpdate = &checkUpdateNow;
    hooks.cleanDuplicateSubscriptions = &cleanDuplicateSubscriptionsNow;
    hooks.applyGlobalModeSelection = [] { runApplyGlobalModeSelection(); };
    // The registry is filled only after the controller is built, hence the lookup and the null
    // test. A notice raised before then is dropped.
    hooks.showNotice = [](const QString &text) {
        if (state::UserMessages *messages = controller::appServices().messages)
            messages->showMessage(text);
    };
    hooks.preferencesFile = AppPaths::instance().getHomeDirPath() + QStringLiteral("/preferences.json");
    hooks.localIpAddress = &getLocalIpAddress;
    hooks.installFrameworkErrorLogger = &controller::installFrameworkErrorLogger;
    m_controller = std::make_unique<controller::AppController>(services, std::move(hooks));
    controller::connectTickToCore(global, core);

    controller::AppServices app;
    app.container = &container;
    app.app = m_controller.get();
    app.global = &global;
    app.core = &core;
    app.actions = m_coreActions.get();
    app.panel = &panel::PanelApiClient::instance();
    // Reads app.panel, so the assignment above it has to stay first.
    app.http = &app.panel->http();
    app.resolver = &panel::ApiHostResolver::instance();
    app.database = &database;
    app.profiles = m_profiles.get();
    app.debouncer = &debouncer;
    app.messages = m_userMessages.get();
    app.secrets = m_secrets.get();
    // The page services are added before the registry is set, so that it is not published half
    // filled.
    addPageServices(app);
    controller::setAppServices(app);
    // Comes after setAppServices(), since the area code reads the global registry, and needs the
    // view, which start() has already made.
    installAreaServices(app, *m_view);

    // The root managers (outermost first) and the connectivity listener live
    // as long as the application view.
    controller::RootManagers::Parts parts;
    parts.container = &container;
    parts.controller = m_controller.get();
    parts.core = &core;
    parts.bus = &core::CoreEventBus::instance();
    parts.actions = m_coreActions.get();
    parts.debouncer = &debouncer;
    parts.hasWindow = true;
    parts.onResumed = [] {
        if (auto *render = RenderController::instance())
            render->cancelPauseAndResume();
    };
    parts.showMessage = [messages = m_userMessages.get()](const QString &text) { messages->showMessage(text); };
    parts.crashHooks.isForeground = [] { return QGuiApplication::applicationState() == Qt::ApplicationActive; };
    // Without a tray there is nowhere to show the notification, so it is dropped. The tray is
    // tested at call time, not when the hook is made.
    parts.crashHooks.notify = [this](const QString &title, const QString &text) {
        if (m_tray)
            m_tray->notify(title, text);
    };
    m_managers = std::make_unique<controller::RootManagers>(parts);
    // Made now but silent at first: its events start when listenToConnectivity() runs after the
    // attach.
    m_connectivity = std::make_unique<controller::ConnectivityListener>(container, *m_controller);
}

// Can be called after a failure at any step, so it relies on nothing from start(): the old window
// may be missing or half built.
void Application::showError(const QString &error, const QString &trace)
{
    // Releases the work held since start(), because the road through afterFirstFrame(), which
    // would release it, may never be taken.
    FirstFrame::pass();
    // A bare application: the toolkit's default look, no theme of ours.
    QApplication::setPalette(QApplication::style()->standardPalette());
    // Closing the error window has to end the process by itself, as there may be no controller to
    // run the orderly exit.
    QApplication::setQuitOnLastWindowClosed(true);
    // Cleared before the delete, so that view() and the close listener find null while the old
    // window is being destroyed.
    m_view.clear();
    delete m_window;
    m_window = new MainWindow;
    m_window->setWindowTitle(AppView::title());
    // A fixed size, because the stored one may not have been read when start-up failed.
    m_window->resize(defaultWindowSize);
    m_error = new ErrorApp(error, trace);
    m_window->setContent(m_error);
    m_window->show();
}

void Application::afterFirstFrame()
{
    Q_EMIT firstFrame();
    AppLogger::instance().log(QStringLiteral("first frame"));
    const config::AppSettingProps settings = m_container->read(state::appSettingProvider);
    // Both conditions must allow the window: with showWindow true and silentLaunch true it stays
    // hidden, and the program starts without showing it.
    const bool shown = m_options.showWindow && !settings.silentLaunch;
    if (shown)
        m_windowService->showWindow();
    else
        m_windowService->hideWindow();
    // Attach (init: token, tray, window, core, the start decision), the
    // profile update timer, then the panel's host on a later turn. A shown
    // window is drawn first, so that the start's work never delays it; the
    // desktop proxy's calls held since start go through at the same moment.
    auto attach = [this] {
        FirstFrame::pass();
        if (m_systemProxy)
            m_systemProxy->open();
        // Even when the controller is not to be attached, the held work and the proxy's gate above
        // have been released.
        if (!m_options.attachController)
            return;
        // Attach can run twice, once from the first paint and once from the timer. The flag lets
        // postFrameStart() and the connectivity listener start only once.
        if (m_controller && !m_attachRequested) {
            m_attachRequested = true;
            m_controller->postFrameStart();
            listenToConnectivity();
        }
    };
    if (shown && !m_window->isFirstPainted()) {
        // The first paint and the timer race. If the paint comes after 120 ms, attach runs then,
        // and the timer's run at 500 ms finds m_attachRequested set and starts nothing again.
        connect(m_window, &MainWindow::firstPainted, this, attach, Qt::SingleShotConnection);
        // Offscreen and some compositors never report a paint: start anyway.
        QTimer::singleShot(attachFallbackMs, this, attach);
    } else {
        // A hidden window may never paint and a painted one will not signal its first paint again,
        // so neither is waited for.
        QTimer::singleShot(0, this, attach);
    }
}

void Application::installTray()
{
    // The manager refers to this backend, so the backend is made first. As it is also declared
    // first in the class, it is destroyed after the manager.
    m_trayBackend = std::make_unique<QtTrayBackend>();
    TrayActions actions;
    actions.show = [] {
        if (auto *window = WindowService::instance())
            window->showWindow();
    };
    actions.toggleShowTrayTitle = [this] { toggleShowTrayTitle(*m_container); };
    actions.toggleTun = [this] { toggleTun(*m_container); };
    // m_controller is read when the item is chosen: buildController() calls installTray() before
    // the controller exists, so its pointer cannot be captured here.
    actions.toggleSystemProxy = [this] { m_controller->toggleSystemProxy(); };
    actions.toggleAutoLaunch = [this] { toggleAutoLaunch(*m_container); };
    actions.copyEnvVar = [](int port) { QGuiApplication::clipboard()->setText(proxyCommand(port)); };
    // The returned task is let go. A QCoro task starts at the call and runs on without being
    // awaited, so the exit still completes.
    actions.exit = [this] { exitApp(); };
    // Copies actions.show and therefore has to stay above the std::move(actions) below.
    m_trayBackend->setOnActivated(actions.show);
    m_trayBackend->setAfterAction([] {
        if (auto *render = RenderController::instance())
            render->resumeThenPause();
    });
    m_tray = std::make_unique<TrayManager>(*m_trayBackend, std::move(actions));
}

// Each connection has this object as its context, so Qt drops them all when it is destroyed.
// Connections from the window also end when showError() deletes that window.
void Application::installListeners()
{
    connect(m_window, &MainWindow::firstPainted, this, [] { AppLogger::instance().log(QStringLiteral("window painted")); });
    // The theme page's colour schemes, computed off the GUI thread while the
    // user is still on other pages.
    connect(
        m_window, &MainWindow::firstPainted, this,
        [] {
            // The paint can arrive when the registry is empty; without a container there are no
            // settings to compute the schemes from.
            if (controller::appServices().container)
                pages::settings::prefetchThemeSchemes();
        },
        Qt::SingleShotConnection);

    // Window: close, focus, minimise, restore, the end of a resize.
    connect(m_window, &MainWindow::closeRequested, this, [this] {
        // A close request is handed to the view as a back step first. The window's close handling
        // runs only if the view calls the function passed to it.
        if (m_view)
            m_view->handleBack([this] { m_managers->window().onWindowClose(); });
    });
    connect(m_window, &MainWindow::focused, this, [] {
        AppLogger::instance().log(QStringLiteral("focus"));
        if (auto *render = RenderController::instance())
            render->cancelPauseAndResume();
    });
    connect(m_window, &MainWindow::minimized, this, [this] {
        // Saved through the debouncer, so that minimising several times in a row need not write
        // each time.
        m_controller->debounceSavePreferences();
        AppLogger::instance().log(QStringLiteral("minimize"));
        // The pause is only scheduled: focus, hover and restore each cancel it, or resume drawing
        // if it has already begun.
        if (auto *render = RenderController::instance())
            render->schedulePause();
    });
    // A pointer over the window resumes drawing that was paused.
    connect(m_window, &MainWindow::hovered, this, [] {
        if (auto *render = RenderController::instance())
            render->cancelPauseAndResume();
    });
    connect(m_window, &MainWindow::restored, this, [] {
        AppLogger::instance().log(QStringLiteral("restore"));
        if (auto *render = RenderController::instance())
            render->cancelPauseAndResume();
    });
    connect(m_window, &MainWindow::resized, this, [this](QSize size) {
        // A size that fails the test is skipped, so the last good size stays in the settings.
        if (!isStorableWindowSize(size))
            return;
        // The callback receives the settings by value, changes width and height, and returns them,
        // which keeps the other window settings as they were.
        m_container->update(state::windowSettingProvider, [size](config::WindowProps w) {
            w.width = size.width();
            w.height = size.height();
            return w;
        });
    });

    // The application's life cycle, in the names the managers know.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        // The state can still change while the program shuts down, after the destructor has reset
        // the managers.
        if (m_managers)
            m_managers->appState().onLifecycleChanged(lifecycleName(state));
    });
}

// Called once, from attach. Without a platform backend it returns and the connectivity listener
// simply gets no events. The state at the time of the call is not reported, only later changes.
void Application::listenToConnectivity()
{
    // The kinds of the current link, each change once. The platform's
    // backend loads here, after the first picture, not on the way to it.
    if (!QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability))
        return;
    QNetworkInformation *info = QNetworkInformation::instance();
    // Both signals share this function, which reads reachability and medium afresh. Moving from
    // cable to Wi-Fi therefore reports "wifi", and losing the link reports "none", whichever
    // signal fires.
    auto report = [this, info] {
        if (m_connectivity)
            m_connectivity->onConnectivityChanged(connectivityKinds(*info));
    };
    connect(info, &QNetworkInformation::reachabilityChanged, this, report);
    connect(info, &QNetworkInformation::transportMediumChanged, this, report);
}

QCoro::Task<> Application::exitApp()
{
    // No controller exists when start-up is still running or has failed early, so there is nothing
    // to put back first.
    if (!m_controller) {
        QCoreApplication::exit(0);
        co_return;
    }
    co_await m_controller->exitApp();
}

namespace {
// The handler writes to end 0 and the event loop reads from end 1; -1 means the pair is not made
// yet. Global, because a signal handler receives no context of its own.
int g_signalFds[2] = { -1, -1 };

// A signal can interrupt any code, even an allocation, so only async-signal-safe calls such as
// write() may stand here. Qt calls and onSignal belong on the event loop's side.
extern "C" void onTerminationSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_signalFds[0], &byte, 1);
}
} // namespace

void installTerminationSignals(std::function<void()> onSignal)
{
    // The pair is made once and reused by a later call. If it cannot be made, no handler is
    // installed and both signals keep the action they had.
    if (g_signalFds[0] < 0 && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalFds) != 0)
        return;
    // Needs an existing application object, which becomes the notifier's parent and the context of
    // the connection.
    auto *notifier = new QSocketNotifier(g_signalFds[1], QSocketNotifier::Read, qApp);
    QObject::connect(notifier, &QSocketNotifier::activated, qApp, [onSignal = std::move(onSignal)] {
        char byte;
        // The byte must be taken out, or the socket would stay readable and the notifier would
        // fire again and again. Two signals leave two bytes and call onSignal twice, so it must
        // bear repeated calls.
        [[maybe_unused]] const ssize_t n = ::read(g_signalFds[1], &byte, 1);
        onSignal();
    });
    struct sigaction action
    {
    };
    // The handler is set up last, when the socket and its reader are ready, so no signal can find
    // a missing pair.
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART lets many system calls interrupted by the signal continue instead of failing with
    // EINTR.
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

} // namespace tv::app
