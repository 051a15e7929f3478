#pragma once

// The running application: start-up (the guarded road from the toolkit to the
// first frame), the window and the tray with the shell's listeners on them,
// the orderly exit, and the error view when start-up fails. Made once by
// main; lives on the GUI thread until the process ends.

#include "app/AppView.h"
#include "app/Bootstrap.h"
#include "app/ErrorApp.h"
#include "app/MainWindow.h"

#include <QObject>
#include <QPointer>
#include <memory>

namespace tv::config {
class SecretStore;
}
namespace tv::core {
class CoreActions;
}
namespace tv::profiles {
class ProfilesNotifier;
}
namespace tv::controller {
class AppController;
class ConnectivityListener;
class RootManagers;
} // namespace tv::controller
namespace tv::widgets {
class WidgetUserMessages;
}

namespace tv::app {

class AppView;
class ErrorApp;
class MainWindow;
class QtTrayBackend;
class ShowRequestServer;
class StartGatedSystemProxy;
class TrayManager;
class TrayManagerPort;
class WindowService;
class WindowServicePort;
class WidgetFrameGate;

class Application : public QObject
{
    Q_OBJECT

public:
    struct Options
    {
        bool showWindow = true; // after the first frame (silentLaunch still hides it)
        bool withTray = true;
        // Attach the controller after the first frame (init, the core start).
        bool attachController = true;
    };

    explicit Application(Options options, QObject *parent = nullptr);
    ~Application() override;

    // Runs start-up. The process ends with 0 when another instance runs (it
    // is asked to show its window first); any other failure shows ErrorApp.
    QCoro::Task<> start();

    // The orderly way out (the controller's): the system proxy and DNS put
    // back, the tray gone, the core stopped; at most 3 s later the process
    // ends whatever the clean-up does. Before the controller exists: exit now.
    QCoro::Task<> exitApp();

    MainWindow *window() const { return m_window; }
    controller::AppController *controller() const { return m_controller.get(); }
    AppView *view() const { return m_view; }
    ErrorApp *errorApp() const { return m_error; }
    state::ProviderContainer *container() const { return m_container.get(); }

    // The controller attaches at the window's first paint, or this long after it was shown.
    static constexpr int attachFallbackMs = 500;

Q_SIGNALS:
    // The first frame of the application view was drawn (the benchmark's mark).
    void firstFrame();

private:
    void showError(const QString &error, const QString &trace);
    void afterFirstFrame();
    void buildController(state::ProviderContainer &container);
    void installListeners();
    void listenToConnectivity();
    void installTray();

    Options m_options;
    QPointer<MainWindow> m_window;
    std::unique_ptr<WindowService> m_windowService;
    std::unique_ptr<WidgetFrameGate> m_frameGate;
    std::unique_ptr<state::ProviderContainer> m_container;
    std::unique_ptr<config::SecretStore> m_secrets;
    // Outlives the controller and the managers that call it.
    std::unique_ptr<StartGatedSystemProxy> m_systemProxy;
    std::unique_ptr<core::CoreActions> m_coreActions;
    std::unique_ptr<profiles::ProfilesNotifier> m_profiles;
    std::unique_ptr<WindowServicePort> m_windowPort;
    std::unique_ptr<TrayManagerPort> m_trayPort;
    std::unique_ptr<controller::AppController> m_controller;
    std::unique_ptr<controller::RootManagers> m_managers;
    std::unique_ptr<controller::ConnectivityListener> m_connectivity;
    std::unique_ptr<QtTrayBackend> m_trayBackend;
    std::unique_ptr<TrayManager> m_tray;
    std::unique_ptr<widgets::WidgetUserMessages> m_userMessages;
    ShowRequestServer *m_showServer = nullptr;
    QPointer<AppView> m_view;
    QPointer<ErrorApp> m_error;
    bool m_attachRequested = false;
};

// Ends the application on SIGTERM and SIGINT through `onSignal` on the event loop.
void installTerminationSignals(std::function<void()> onSignal);

} // namespace tv::app
