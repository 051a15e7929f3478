#pragma once

// The application controller over a scripted core link, recording system
// services and shell ports, in virtual time. `drive` runs a task while time
// moves on in small steps, so timers (the 300 ms connecting time, the 1 s
// loading flag, the exit watchdog) and worker threads (the configuration
// file) both get their turn.

#include "base/AppLogger.h"
#include "base/AppPaths.h"
#include "base/Debouncer.h"
#include "controller/AppController.h"
#include "controller/GlobalState.h"
#include "controller/ShellPorts.h"
#include "core/Completer.h"
#include "core/CoreClient.h"
#include "core/CoreController.h"
#include "core/SystemDns.h"
#include "core/SystemProxy.h"
#include "state/AppState.h"
#include "state/DerivedProviders.h"
#include "state/Providers.h"
#include "state/UserMessages.h"
#include "support/WaitTask.h"

#include <QCoreApplication>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

namespace tv::test {

// A core link whose answers, readiness and start outcome a test sets. An
// action may be held back until the test releases it.
class ScriptedCore : public core::CoreClientBase
{
public:
    using Responder = std::function<std::optional<Json>(ActionMethod, const Json &)>;
    Responder respond;
    QList<ActionMethod> sent;
    QList<Json> sentData;
    bool ready = true;
    QString startAnswer; // "" = started
    bool startThrows = false;
    bool destroyHangs = false;
    int startCalls = 0;
    int stopCalls = 0;
    int destroyCalls = 0;
    // Actions of these methods wait for hold.complete().
    QList<ActionMethod> held;
    core::Completer<bool> hold;
    int inFlight = 0;
    int maxInFlight = 0; // of setupConfig

    int count(ActionMethod m) const { return int(sent.count(m)); }

    QCoro::Task<std::optional<core::ActionResult>> invokeResult(ActionMethod method, Json data, std::optional<qint64>,
                                                                std::function<void()> onSent) override
    {
        sent.append(method);
        sentData.append(data);
        if (onSent)
            onSent();
        const bool setup = method == ActionMethod::setupConfig;
        if (setup)
            maxInFlight = std::max(maxInFlight, ++inFlight);
        // A wait cancelled because this core is going touches nothing more.
        if (held.contains(method) && !co_await hold.wait())
            co_return std::nullopt;
        if (setup)
            --inFlight;
        std::optional<Json> answer = respond ? respond(method, data) : std::optional<Json>();
        if (!answer) {
            switch (method) {
            case ActionMethod::setupConfig:
            case ActionMethod::updateConfig:
            case ActionMethod::deleteFile:
                answer = Json(std::string());
                break;
            case ActionMethod::startListener:
            case ActionMethod::stopListener:
            case ActionMethod::getIsInit:
                answer = Json(true);
                break;
            default:
                co_return std::nullopt;
            }
        }
        core::ActionResult r;
        r.method = method;
        r.data = *answer;
        co_return r;
    }
    QCoro::Task<QString> startCore() override
    {
        ++startCalls;
        if (startThrows)
            throw std::runtime_error("the core executable is missing");
        ready = startAnswer.isEmpty();
        co_return startAnswer;
    }
    QCoro::Task<bool> stopCore(bool) override
    {
        ++stopCalls;
        ready = false;
        co_return true;
    }
    QCoro::Task<bool> destroy() override
    {
        ++destroyCalls;
        if (destroyHangs) {
            // Hangs while this core exists; ends (cancelled) when it goes.
            co_await m_neverDestroyed.wait();
        }
        co_return true;
    }
    bool isReady() const override { return ready; }

private:
    core::Completer<bool> m_neverDestroyed;
};

struct LogCapture
{
    QStringList lines;
    LogCapture()
    {
        AppLogger::instance().setSink([this](LogLevel level, const QString &line) {
            lines.append((level == LogLevel::warning ? QStringLiteral("W ") : QStringLiteral("I ")) + line);
        });
    }
    ~LogCapture() { AppLogger::instance().setSink({}); }
    bool has(const QString &part) const
    {
        for (const QString &l : lines) {
            if (l.contains(part))
                return true;
        }
        return false;
    }
};

inline void setPort(state::ProviderContainer &c, int port)
{
    config::ClashConfig patch = c.read(state::patchClashConfigProvider);
    patch.mixedPort = port;
    c.set(state::patchClashConfigProvider, patch);
}

// A free port on 127.0.0.1 (taken and given back at once).
inline int freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// The database-backed inputs of the setup state, loaded and empty.
inline QList<state::Override> loadedInputs()
{
    return {
        state::overrideWithValue(state::scriptsProvider, state::AsyncValue<QList<config::Script>>::data({})),
        state::overrideWith(state::addedRuleStreamProvider,
                            [](state::Ref &, const qint64 &) { return state::AsyncValue<QList<config::Rule>>::data({}); }),
    };
}

struct ControllerFixture
{
    QTemporaryDir dir;
    VirtualClock clock;
    ScopedDefaultClock scopedClock { clock };
    Debouncer debouncer { &clock };
    controller::GlobalState global { &clock };
    ScriptedCore link;
    core::CoreController core { link };
    std::unique_ptr<state::ProviderContainer> container;
    QObject keepAlive;
    state::RecordingUserMessages messages;
    core::RecordingSystemProxy systemProxy;
    core::RecordingSystemDns systemDns;
    controller::RecordingWindowPort window;
    controller::RecordingTrayPort tray;
    QList<int> exits;
    QString localIp = QStringLiteral("192.0.2.7");
    int errorLoggerInstalls = 0;
    controller::AppController::Services services;
    controller::AppController::Hooks hooks;
    std::unique_ptr<controller::AppController> controller;

    explicit ControllerFixture(QList<state::Override> extra = {}, config::Preferences *preferences = nullptr)
    {
        AppPaths::instance().setOverride(AppPaths::Dir::support, dir.filePath(QStringLiteral("home")));
        AppPaths::instance().setOverride(AppPaths::Dir::cache, dir.filePath(QStringLiteral("cache")));
        QList<state::Override> overrides = state::appStateOverrides(state::AppState::initial(14, state::Brightness::light));
        overrides += state::configOverrides(config::Config());
        overrides += loadedInputs();
        overrides += extra;
        container = std::make_unique<state::ProviderContainer>(std::move(overrides));
        // As in the program, where the root managers watch the settings all
        // the time: nothing set here is released between two steps.
        container->listen(state::configProvider, &keepAlive, [](const auto &, const auto &) {});
        container->listen(state::profilesProvider, &keepAlive, [](const auto &, const auto &) {});
        global.setUserMessages(&messages);
        global.setListenerActions([this] { return core.startListener(); }, [this] { return core.stopListener(); });
        controller::AppController::Services &s = services;
        s.container = container.get();
        s.global = &global;
        s.core = &core;
        s.debouncer = &debouncer;
        s.systemProxy = &systemProxy;
        s.systemDns = &systemDns;
        s.window = &window;
        s.tray = &tray;
        s.preferences = preferences;
        controller::AppController::Hooks &h = hooks;
        h.exitProcess = [this](int code) { exits.append(code); };
        h.coreConfigSources = [this] { return sources(); };
        h.localIpAddress = [this] { return localIp; };
        h.installFrameworkErrorLogger = [this] { ++errorLoggerInstalls; };
        rebuild();
    }
    // A new controller over the fixture's services and hooks (a test may
    // change them first).
    void rebuild()
    {
        controller.reset();
        controller = std::make_unique<controller::AppController>(services, hooks);
    }
    ~ControllerFixture()
    {
        controller.reset();
        AppPaths::instance().setOverride(AppPaths::Dir::support, QString());
        AppPaths::instance().setOverride(AppPaths::Dir::cache, QString());
    }

    state::ProviderContainer &c() { return *container; }

    // The profile's configuration as the core reads it back: `profileConfig`.
    Json profileConfig = Json::object();
    core::CoreConfigSources sources()
    {
        core::CoreConfigSources s;
        s.getProfileConfig = [this](qint64) -> QCoro::Task<Json> { co_return profileConfig; };
        s.readScript = [](config::Script) -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
        s.runOverwriteScript = [](QString, Json configuration) -> QCoro::Task<Json> { co_return configuration; };
        s.redactProxyConfig = [](const Json &configuration) { return configuration; };
        s.readLandingProxy = []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
        s.readLandingPassword = [](QString) -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
        return s;
    }

    // Runs the task, moving virtual time on by `stepMs` while it waits.
    template<typename T> T drive(QCoro::Task<T> task, qint64 stepMs = 10, qint64 limitMs = 60000)
    {
        for (qint64 spent = 0; !task.isReady() && spent < limitMs; spent += stepMs) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            if (task.isReady())
                break;
            clock.advance(stepMs);
        }
        QCoreApplication::processEvents();
        return wait(std::move(task));
    }

    // Lets queued work and worker threads finish without moving time.
    void settle(int ms = 50) { QTest::qWait(ms); }
};

} // namespace tv::test
