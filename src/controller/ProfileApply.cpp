/*
 * Takes requests to apply the current profile, turns them into a written "config.yaml" and hands
 * that to the core. applyProfile puts a request into m_nextApply, and the caller that finds no run
 * in progress works through the queue. Each run goes through applyProfileTask, which handles the
 * loading flag, to applySteps, where setupProfile must come before groups and providers are read.
 * m_lastApplyFailed and the remembered setup state decide whether a later unforced request does
 * any work. Application steps test a copy of the liveness flag after resuming, because the
 * controller may be gone by then.
 */
#include "controller/ProfileApply.h"

#include "config/Preferences.h"
#include "config/SecretStore.h"
#include "controller/GlobalState.h"
#include "controller/SafeRun.h"
#include "core/CoreConfig.h"
#include "core/CoreController.h"
#include "core/CorePrivileges.h"
#include "core/HttpService.h"
#include "core/LandingProxy.h"
#include "profiles/ProfileFiles.h"
#include "profiles/ProfileList.h"
#include "profiles/ProfilePaths.h"
#include "profiles/ProfileUpdate.h"
#include "profiles/ScriptRunner.h"
#include "profiles/ScriptStore.h"
#include "state/DerivedProviders.h"
#include "state/Providers.h"

namespace tv::controller {

ProfileApply::ProfileApply(ControllerContext &context)
    : m_ctx(context)
{
}

// Reaches only the request still waiting in m_nextApply. A running one was already taken out of
// it, and applyProfile's loop cancels that one when it resumes and reads the flag as off.
void ProfileApply::cancelWaiters()
{
    if (m_nextApply)
        m_nextApply->done.cancel();
}

ProfileApply::~ProfileApply()
{
    for (const LoadingMark &mark : std::as_const(m_loading)) {
        if (mark.timer)
            m_ctx.clock().cancelTimer(*mark.timer);
    }
}

QCoro::Task<bool> ProfileApply::checkCurrentProfile()
{
    // Without a current profile an unforced request does nothing. A forced one skips this check,
    // and setupProfile then works with an empty id.
    const std::optional<qint64> id = c().read(state::currentProfileIdProvider);
    if (!id)
        co_return false;
    // A failed application is tried again by the next one.
    if (m_lastApplyFailed)
        co_return true;
    const state::SetupState current = co_await loadedValue(c(), state::setupStateProvider(id));
    co_return state::SetupState::needsReapply(current, m_ctx.s.global->lastSetupState);
}

QCoro::Task<> ProfileApply::applyProfile(ApplyOptions options)
{
    const auto alive = m_ctx.alive();
    // The flag is read after the await, since the controller can go while the setup state loads.
    // With force nothing is awaited here, so the request joins the queue at once.
    if (!options.force && (!co_await checkCurrentProfile() || !*alive))
        co_return;
    // Join the next run; the newest request's flags win, and every waiting
    // request's onSetupSent is kept (a restart's tick must still start).
    if (!m_nextApply)
        m_nextApply = std::make_shared<ApplyRequest>();
    // The loop below empties m_nextApply, so each caller keeps its own pointer to the request it
    // must wait for.
    const std::shared_ptr<ApplyRequest> request = m_nextApply;
    request->silent = options.silent;
    if (options.onSetupSent)
        request->onSetupSent.append(std::move(options.onSetupSent));
    // The first caller becomes the runner, later ones only wait. If B and C arrive while A runs,
    // both join one request, and A's caller runs it once after A and so ends them both.
    if (!m_applyRunning) {
        m_applyRunning = true;
        while (m_nextApply) {
            // Taken out before the run starts: a request that arrives during the run then opens a
            // new one instead of joining a run that may have read its inputs already.
            const std::shared_ptr<ApplyRequest> next = std::exchange(m_nextApply, nullptr);
            try {
                co_await applyProfileTask(next);
            } catch (...) {
                if (*alive)
                    controllerLog(QStringLiteral("applyProfile ===> ") + errorText(std::current_exception()), LogLevel::warning);
            }
            if (!*alive) {
                // The controller went during the application: whoever joined it ends now.
                next->done.cancel();
                co_return;
            }
            // Reached after a logged failure too, so a waiter learns that the run ended, not that
            // it worked.
            next->done.complete(true);
        }
        // Nothing suspends between the loop's last test and this line, so no request can join in
        // between and be left without a runner.
        m_applyRunning = false;
    }
    co_await request->done.wait();
}

void ProfileApply::applyProfileDebounce(bool force, bool silent)
{
    m_ctx.debouncer().call(FunctionTag::applyProfile, [this, force, silent, alive = m_ctx.alive()] {
        if (!*alive)
            return;
        ApplyOptions options;
        options.force = force;
        options.silent = silent;
        // The task is not awaited: a QCoro task starts at once and carries on after its task
        // object is dropped.
        applyProfile(std::move(options));
    });
}

QCoro::Task<> ProfileApply::applyProfileTask(std::shared_ptr<ApplyRequest> request)
{
    const std::optional<LoadingTag> tag = request->silent ? std::nullopt : std::optional<LoadingTag>(LoadingTag::proxies);
    SafeRunOptions options;
    // This is safeRun's own option, the same for every application; request->silent decides only
    // whether the proxies loading flag is shown.
    options.silent = true;
    options.onStart = [this, tag] {
        if (tag)
            startLoading(*tag);
    };
    options.onEnd = [this, tag, alive = m_ctx.alive()] {
        if (tag && *alive)
            finishLoadingWithMinimumTime(*tag);
    };
    auto task = [this, request] { return applySteps(request); };
    co_await safeRun(*m_ctx.s.global, std::move(task), std::move(options));
}

QCoro::Task<> ProfileApply::applySteps(std::shared_ptr<ApplyRequest> request)
{
    // The joined callbacks become one function that calls them in the order they joined. With
    // none, the function stays empty, so the core controller receives no callback at all.
    const QList<std::function<void()>> callbacks = request->onSetupSent;
    std::function<void()> onSetupSent;
    if (!callbacks.isEmpty()) {
        onSetupSent = [callbacks] {
            for (const auto &callback : callbacks)
                callback();
        };
    }
    const auto alive = m_ctx.alive();
    // An exception from here skips the two reads below. A quiet early return, as after a privilege
    // error or a configuration file error, does not.
    co_await setupProfile(std::move(onSetupSent));
    if (!*alive)
        co_return;
    co_await m_ctx.updateGroups();
    if (!*alive)
        co_return;
    co_await updateProviders();
}

QCoro::Task<core::Result<bool>> ProfileApply::enableTunWithPrivileges(bool wanted)
{
    // Without a privilege service TUN counts as off but the step as successful, so the
    // configuration is still applied, whatever was wanted.
    if (!m_ctx.s.privileges) {
        c().set(state::realTunEnableProvider, false);
        co_return core::Result<bool>::success(false);
    }
    // The restart is detached, so the privilege step does not wait for it. A restart that waited
    // for its own application would otherwise wait for the very run that started it. restartCore
    // is read when called, so it may be set later.
    std::function<void()> restart = [this, alive = m_ctx.alive()] {
        if (*alive && restartCore)
            detachedTask(QStringLiteral("restartCore"), restartCore);
    };
    co_return co_await core::enableTunWithPrivileges(wanted, c(), *m_ctx.s.privileges, std::move(restart));
}

QCoro::Task<> ProfileApply::setupProfile(std::function<void()> onSetupSent)
{
    controllerLog(QStringLiteral("setup ===>"));
    const auto alive = m_ctx.alive();
    std::optional<config::Profile> profile = c().read(state::currentProfileProvider);
    if (profile && m_ctx.s.core) {
        // A result is present only when the profile was updated. It is put in the list before the
        // setup state for its id is loaded below.
        std::optional<config::Profile> updated = co_await profiles::checkAndUpdateProfile(*m_ctx.s.core, *profile, m_ctx.h.download);
        if (!*alive)
            co_return;
        if (updated) {
            profile = updated;
            if (m_ctx.s.profiles)
                m_ctx.s.profiles->setProfile(*updated);
        }
    }
    const config::ClashConfig patch = c().read(state::patchClashConfigProvider);
    const core::Result<bool> tun = co_await enableTunWithPrivileges(patch.tun.enable);
    if (!*alive || tun.isError())
        co_return; // the privilege step restarts the core, which applies again

    config::ClashConfig effective = patch;
    // The generator gets what the privilege step granted, while the user's wish stays in patch.
    // With TUN wanted but no privilege service, patch says true and effective says false.
    effective.tun.enable = c().read(state::realTunEnableProvider);
    const std::optional<qint64> id = profile ? std::optional<qint64>(profile->id) : std::nullopt;
    const state::SetupState setup = co_await loadedValue(c(), state::setupStateProvider(id));
    if (!*alive)
        co_return;

    // From here on "config.yaml" changes: until the core has taken it, the
    // application counts as failed and the next one runs again.
    m_lastApplyFailed = true;
    Json document = co_await core::generateCoreConfig(effective, setup, coreConfigSettings(), coreConfigSources());
    if (!*alive)
        co_return;
    // The file must be complete before setupConfig is called, because the parameters sent there do
    // not contain the generated document.
    co_await core::writeCoreConfigFile(std::move(document));
    if (!*alive || !m_ctx.s.core)
        co_return;
    const core::SetupParams params = getSetupParams();
    const core::Result<QString> answer = co_await m_ctx.s.core->setupConfig(params, std::move(onSetupSent));
    if (!*alive)
        co_return;
    if (answer.isSuccess()) {
        // Remembers the state the file was built from, not the present one, so a change made while
        // the file was being written or sent can still show as a difference in
        // checkCurrentProfile.
        m_ctx.s.global->lastSetupState = setup;
        m_lastApplyFailed = false;
        m_ctx.addCheckIpNum();
        co_return;
    }
    // Such an error is logged and not thrown, so the run goes on to read groups and providers.
    // m_lastApplyFailed stays true, and the next unforced request tries again.
    if (core::isConfigFileError(answer.message)) {
        controllerLog(QStringLiteral("配置文件相关错误（已静默处理）: ") + answer.message, LogLevel::warning);
        co_return;
    }
    throw std::runtime_error(answer.message.toStdString());
}

QCoro::Task<> ProfileApply::updateProviders()
{
    // Without a core the provider keeps its earlier list; it is not emptied.
    if (!m_ctx.s.core)
        co_return;
    const auto alive = m_ctx.alive();
    QList<core::ExternalProvider> list = co_await m_ctx.s.core->getExternalProviders();
    if (!*alive)
        co_return;
    c().set(state::providersProvider, std::move(list));
}

core::SetupParams ProfileApply::getSetupParams()
{
    core::SetupParams params;
    params.selectedMap = c().read(state::selectedMapProvider);
    params.testUrl = c().read(state::appSettingProvider).testUrl;
    return params;
}

core::CoreConfigSources ProfileApply::coreConfigSources()
{
    // The hook replaces the whole set of sources, not single entries.
    if (m_ctx.h.coreConfigSources)
        return m_ctx.h.coreConfigSources();
    core::CoreConfigSources sources;
    // The functions capture the service pointers and not this object, so they do not depend on its
    // life; the services must outlive the generation.
    core::CoreController *coreController = m_ctx.s.core;
    sources.getProfileConfig = [coreController](qint64 id) { return profiles::getProfileConfig(*coreController, id); };
    sources.readScript = [](config::Script script) { return profiles::readScriptContent(std::move(script)); };
    sources.runOverwriteScript = [](QString script, Json configuration) {
        return profiles::runOverwriteScript(std::move(script), std::move(configuration));
    };
    sources.redactProxyConfig = [](const Json &configuration) { return profiles::redactProxyConfig(configuration); };
    config::Preferences *preferences = m_ctx.s.preferences;
    // A coroutine lambda's captures live in the function object, not in the coroutine's frame, so
    // one read after a suspension needs that object still alive. A missing store reads as no
    // value.
    sources.readLandingProxy = [preferences]() -> QCoro::Task<std::optional<QString>> {
        if (!preferences)
            co_return std::nullopt;
        co_return co_await preferences->getString(config::prefs::landingProxy());
    };
    config::SecretStore *secrets = m_ctx.s.secrets;
    sources.readLandingPassword = [secrets](QString id) -> QCoro::Task<std::optional<QString>> {
        if (!secrets)
            co_return std::nullopt;
        co_return co_await secrets->read(core::landingPasswordName(id));
    };
    return sources;
}

core::CoreConfigSettings ProfileApply::coreConfigSettings()
{
    core::CoreConfigSettings settings;
    settings.profilesPath = profiles::getProfilesDirPath();
    const auto &package = m_ctx.s.global->packageInfo();
    // Until the package information is known, the user agent is built from an empty version.
    settings.defaultUA = core::buildSubscriptionUserAgent(package ? package->version : QString());
    const config::NetworkProps network = c().read(state::networkSettingProvider);
    settings.appendSystemDns = network.appendSystemDns;
    settings.routeMode = network.routeMode;
    settings.overrideDns = c().read(state::overrideDnsProvider);
    return settings;
}

void ProfileApply::startLoading(LoadingTag tag)
{
    // A new start cancels the pending switch-off and begins a new minimum. Started at 0 ms and
    // finished at 300, the flag would go off at 1000; a second start at 600 that finishes at 900
    // keeps it on until 1600.
    LoadingMark &mark = m_loading[int(tag)];
    if (mark.timer)
        m_ctx.clock().cancelTimer(*mark.timer);
    mark.timer.reset();
    mark.startMs = m_ctx.clock().elapsedMs();
    c().set(state::loadingProvider(tag), true);
}

void ProfileApply::finishLoadingWithMinimumTime(LoadingTag tag)
{
    LoadingMark &mark = m_loading[int(tag)];
    // A tag that was never started, or has been on for 1000 ms or more, goes off at once. After
    // 300 ms the timer is set for the remaining 700.
    if (mark.startMs) {
        const qint64 elapsed = m_ctx.clock().elapsedMs() - *mark.startMs;
        if (elapsed < loadingMinimumMs) {
            const qint64 startedAt = *mark.startMs;
            mark.timer = m_ctx.clock().startTimer(loadingMinimumMs - elapsed, [this, tag, startedAt, alive = m_ctx.alive()] {
                if (!*alive)
                    return;
                LoadingMark &current = m_loading[int(tag)];
                current.timer.reset();
                // Only the start this timer was made for may be ended by it; a newer start has
                // another time and keeps its flag.
                if (current.startMs == startedAt)
                    c().set(state::loadingProvider(tag), false);
            });
            return;
        }
    }
    c().set(state::loadingProvider(tag), false);
}

void ProfileApply::pushUpdateParams()
{
    m_ctx.debouncer().call(FunctionTag::updateConfig, [this, alive = m_ctx.alive()] {
        if (!*alive)
            return;
        SafeRunOptions options;
        options.silent = true;
        safeRun(
            *m_ctx.s.global, [this] { return pushUpdateParamsNow(); }, std::move(options));
    });
}

QCoro::Task<> ProfileApply::pushUpdateParamsNow()
{
    const config::UpdateParams params = c().read(state::updateParamsProvider);
    // An error here ends the push before anything reaches the core.
    const core::Result<bool> tun = co_await enableTunWithPrivileges(params.tun.enable);
    if (tun.isError())
        co_return;
    config::UpdateParams effective = params;
    effective.tun.enable = c().read(state::realTunEnableProvider);
    if (!m_ctx.s.core)
        co_return;
    const QString answer = co_await m_ctx.s.core->updateConfig(effective);
    // An empty answer means the core accepted the parameters; other text is thrown to the safeRun
    // in pushUpdateParams. Neither case touches m_lastApplyFailed or the remembered setup state.
    if (!answer.isEmpty())
        throw std::runtime_error(answer.toStdString());
}


} // namespace tv::controller
