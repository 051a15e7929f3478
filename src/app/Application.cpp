#include "app/Application.h"

#include "app/AppView.h"
#include "app/ErrorApp.h"
#include "app/MainWindow.h"
#include "app/SingleInstance.h"
#include "app/Theme.h"
#include "app/Tray.h"
#include "base/AppLogger.h"
#include "base/AppPaths.h"
#include "base/Debouncer.h"
#include "base/RenderController.h"
#include "config/Preferences.h"
#include "controller/AppController.h"
#include "controller/AppServices.h"
#include "controller/GlobalState.h"
#include "controller/Startup.h"
#include "controller/LaunchAtLogin.h"
#include "core/HttpService.h"
#include "state/DerivedProviders.h"
#include "state/Providers.h"
#include "state/UserMessages.h"
#include "widgets/ColorScheme.h"
#include "widgets/WidgetMessages.h"

#include <QApplication>
#include <QClipboard>
#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTimer>
#include <QSocketNotifier>
#include <QStyle>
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
    void suspendFrames() override
    {
        if (m_window)
            m_window->setUpdatesEnabled(false);
    }
    void restoreFrames() override
    {
        if (m_window)
            m_window->setUpdatesEnabled(true);
    }
    void requestFrame() override
    {
        if (m_window)
            m_window->update();
    }

private:
    QPointer<QWidget> m_window;
};

namespace {

// The system's accent colour and core palette. The desktop toolkit reports
// neither on Linux, so the default accent serves.
widgets::SystemColors loadSystemColors()
{
    widgets::SystemColors colors;
    colors.accentColor = config::ThemeProps::defaultPrimaryColor;
    return colors;
}

} // namespace

Application::Application(Options options, QObject *parent)
    : QObject(parent)
    , m_options(options)
{
}

Application::~Application()
{
    if (WindowService::instance() == m_windowService.get())
        WindowService::setInstance(nullptr);
    RenderController::uninstall();
    delete m_window;
}

QCoro::Task<> Application::start()
{
    StartupTrace trace;
    try {
        trace.enter(QStringLiteral("main step 2: readOsMajorVersion"));
        const int osMajor = readOsMajorVersion();

        trace.enter(QStringLiteral("main step 3: GlobalState"));
        controller::GlobalState &global = controller::GlobalState::instance();
        global.isPreRelease = false;
        const widgets::SystemColors colors = loadSystemColors();

        m_window = new MainWindow;
        m_window->setWindowTitle(AppView::title());
        m_windowService = std::make_unique<WindowService>(*m_window);
        WindowService::setInstance(m_windowService.get());

        trace.enter(QStringLiteral("main step 4: bootstrapProviderContainer"));
        BootstrapEnv env;
        env.window = m_windowService.get();
        env.extraOverrides.append(state::overrideWithValue(widgets::systemColorsProvider, colors));
        BootstrapResult boot = co_await bootstrapProviderContainer(global, osMajor, std::move(env), trace);
        m_container = std::move(boot.container);

        trace.enter(QStringLiteral("main step 5: appHttpOverrides"));
        core::setHttpProxyInputs(core::httpProxyInputsFrom(*m_container));
        core::installAppHttpOverrides();

        trace.enter(QStringLiteral("main step 6: application view"));
        m_frameGate = std::make_unique<WidgetFrameGate>(*m_window);
        RenderController::install(*m_frameGate);
        controller::AppController::Services services;
        services.container = m_container.get();
        services.global = &global;
        services.preferences = &config::Preferences::instance();
        m_controller = std::make_unique<controller::AppController>(services);

        m_view = new AppView(*m_container);
        m_window->setContent(m_view);
        m_userMessages = std::make_unique<widgets::WidgetUserMessages>(m_view);
        global.setUserMessages(m_userMessages.get());
        controller::installDesktopUrlLauncher();
        controller::AppServices app;
        app.container = m_container.get();
        app.app = m_controller.get();
        app.global = &global;
        app.messages = m_userMessages.get();
        controller::setAppServices(app);

        m_showServer = new ShowRequestServer(this);
        connect(m_showServer, &ShowRequestServer::showRequested, this, [] {
            if (auto *window = WindowService::instance())
                window->showWindow();
        });
        m_showServer->listen(showRequestSocketPath(AppPaths::instance().getHomeDirPath()));

        installListeners();
        // After the first frame: the tray, then the window shows (or stays hidden).
        QTimer::singleShot(0, this, [this] { afterFirstFrame(); });
    } catch (const InstanceRunning &) {
        // Ask the running instance to come forward, change nothing, leave.
        requestShowFromRunningInstance(showRequestSocketPath(AppPaths::instance().getHomeDirPath()));
        QCoreApplication::exit(0);
    } catch (const std::exception &e) {
        showError(QString::fromUtf8(e.what()), trace.text());
    } catch (...) {
        showError(QStringLiteral("Unknown error"), trace.text());
    }
}

void Application::showError(const QString &error, const QString &trace)
{
    // A bare application: the toolkit's default look, no theme of ours.
    QApplication::setPalette(QApplication::style()->standardPalette());
    QApplication::setQuitOnLastWindowClosed(true);
    m_view.clear();
    delete m_window;
    m_window = new MainWindow;
    m_window->setWindowTitle(AppView::title());
    m_window->resize(defaultWindowSize);
    m_error = new ErrorApp(error, trace);
    m_window->setContent(m_error);
    m_window->show();
}

void Application::afterFirstFrame()
{
    Q_EMIT firstFrame();
    AppLogger::instance().log(QStringLiteral("first frame"));
    updateTray();
    const config::AppSettingProps settings = m_container->read(state::appSettingProvider);
    if (m_options.showWindow && !settings.silentLaunch)
        m_windowService->showWindow();
    else
        m_windowService->hideWindow();
}

void Application::updateTray()
{
    if (!m_tray)
        return;
    m_tray->update(m_container->read(state::trayStateProvider), lastTraffic(*m_container));
}

void Application::installListeners()
{
    state::ProviderContainer &c = *m_container;

    connect(m_window, &MainWindow::firstPainted, this, [] { AppLogger::instance().log(QStringLiteral("window painted")); });

    // Window: close, focus, minimise, restore, the end of a resize.
    connect(m_window, &MainWindow::closeRequested, this, [this] { handleBackOrClose(); });
    connect(m_window, &MainWindow::focused, this, [] {
        AppLogger::instance().log(QStringLiteral("focus"));
        if (auto *render = RenderController::instance())
            render->cancelPauseAndResume();
    });
    connect(m_window, &MainWindow::minimized, this, [this] {
        m_controller->debounceSavePreferences();
        AppLogger::instance().log(QStringLiteral("minimize"));
        if (auto *render = RenderController::instance())
            render->schedulePause();
    });
    connect(m_window, &MainWindow::restored, this, [] {
        AppLogger::instance().log(QStringLiteral("restore"));
        if (auto *render = RenderController::instance())
            render->cancelPauseAndResume();
    });
    connect(m_window, &MainWindow::resized, this, [this](QSize size) {
        if (!isStorableWindowSize(size))
            return;
        m_container->update(state::windowSettingProvider, [size](config::WindowProps w) {
            w.width = size.width();
            w.height = size.height();
            return w;
        });
    });
    c.listen(state::select(state::appSettingProvider, [](const config::AppSettingProps &s) { return s.autoLaunch; }), this,
             [](const std::optional<bool> &, const bool &wanted) {
                 Debouncer::instance().call(FunctionTag::autoLaunch, [wanted] {
                     controller::applyAutoLaunch(controller::LaunchAtLogin::instance(), wanted);
                 });
             });

    // Settings: one save 600 ms after the last change.
    c.listen(state::configProvider, this,
             [this](const std::optional<config::Config> &, const config::Config &) { m_controller->debounceSavePreferences(); });

    // Tray: rebuilt on every TrayState change, the title on every sample.
    if (m_options.withTray) {
        m_trayBackend = std::make_unique<QtTrayBackend>();
        TrayActions actions;
        actions.show = [] {
            if (auto *window = WindowService::instance())
                window->showWindow();
        };
        actions.toggleShowTrayTitle = [this] { toggleShowTrayTitle(*m_container); };
        actions.toggleTun = [this] { toggleTun(*m_container); };
        actions.toggleSystemProxy = [this] { toggleSystemProxy(*m_container); };
        actions.toggleAutoLaunch = [this] { toggleAutoLaunch(*m_container); };
        actions.copyEnvVar = [](int port) { QGuiApplication::clipboard()->setText(proxyCommand(port)); };
        actions.exit = [this] { exitApp(); };
        m_trayBackend->setOnActivated(actions.show);
        m_trayBackend->setAfterAction([] {
            if (auto *render = RenderController::instance())
                render->resumeThenPause();
        });
        m_tray = std::make_unique<TrayManager>(*m_trayBackend, std::move(actions));
        c.listen(state::trayStateProvider, this,
                 [this](const std::optional<state::TrayState> &, const state::TrayState &) { updateTray(); });
        c.listen(state::trayTitleStateProvider, this,
                 [this](const std::optional<state::TrayTitleState> &, const state::TrayTitleState &s) {
                     m_tray->updateTrayTitle(s.showTrayTitle, s.traffic);
                 });
    }
}

QCoro::Task<> Application::handleBackOrClose()
{
    if (!m_container || m_container->read(state::backBlockProvider))
        co_return;
    if (!m_container->read(state::appSettingProvider).minimizeOnExit) {
        co_await exitApp();
        co_return;
    }
    const bool saved = co_await config::Preferences::instance().saveConfig(m_controller->config());
    Q_UNUSED(saved);
    if (auto *window = WindowService::instance())
        window->hideWindow();
}

QCoro::Task<> Application::exitApp()
{
    if (m_exiting)
        co_return;
    m_exiting = true;
    // Whatever the clean-up does, the process ends 3 s from now.
    QTimer::singleShot(exitWatchdogMs, qApp, [] { QCoreApplication::exit(0); });
    if (m_tray)
        m_tray->destroy();
    if (m_controller)
        co_await m_controller->flushPendingSaves();
    AppLogger::instance().log(QStringLiteral("exit"));
    if (auto *window = WindowService::instance())
        window->closeWindow();
    QCoreApplication::exit(0);
}

namespace {
int g_signalFds[2] = { -1, -1 };

extern "C" void onTerminationSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_signalFds[0], &byte, 1);
}
} // namespace

void installTerminationSignals(std::function<void()> onSignal)
{
    if (g_signalFds[0] < 0 && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalFds) != 0)
        return;
    auto *notifier = new QSocketNotifier(g_signalFds[1], QSocketNotifier::Read, qApp);
    QObject::connect(notifier, &QSocketNotifier::activated, qApp, [onSignal = std::move(onSignal)] {
        char byte;
        [[maybe_unused]] const ssize_t n = ::read(g_signalFds[1], &byte, 1);
        onSignal();
    });
    struct sigaction action
    {
    };
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

} // namespace tv::app
