/*
 * Tests a script against the subscription profile's configuration, switches the profile to it and
 * falls back when the core does not come up with it. applyScript drives the sequence: test,
 * confirmation, snapshot, profile change, then restartCoreWithRollback, which either keeps the
 * change or hands the snapshot to rollbackOverwrite. restoreStandardMode is a separate, shorter
 * path without a snapshot. The flows share no state beyond the context, which is held by reference
 * across each co_await and so must outlive the running flow.
 */
#include "profiles/OverwriteScripts.h"

#include "core/Completer.h"
#include "profiles/ProfileList.h"
#include "profiles/ScriptRunner.h"
#include "profiles/ScriptStore.h"
#include "state/Providers.h"

namespace tv::profiles {

QString scriptTexts::testPassed(qsizetype proxies, qsizetype groups)
{
    return QStringLiteral("测试通过\n• 代理节点: %1 个\n• 代理组: %2 个").arg(proxies).arg(groups);
}

namespace {

// Returns a copy, so the result stays usable when the profile list changes afterwards; nothing
// comes back when no entry is the subscription.
std::optional<config::Profile> subscriptionProfile(OverwriteScriptContext &context)
{
    for (const config::Profile &p : context.profiles.profiles()) {
        if (state::isSubscriptionProfile(p))
            return p;
    }
    return std::nullopt;
}

Clock &clockOf(const OverwriteScriptContext &context)
{
    return context.clock ? *context.clock : defaultClock();
}

QString errorText(const std::exception &e)
{
    return QString::fromUtf8(e.what());
}

// The length of a list entry; none or missing is 0, anything else is a failure.
qsizetype countEntries(const Json &config, const char *key)
{
    const auto it = config.find(key);
    if (it == config.end() || it->is_null())
        return 0;
    if (!it->is_array())
        throw ScriptError(QStringLiteral("\"%1\" is %2, not a list").arg(QLatin1String(key), fromStd(jsonTypeName(*it))));
    return qsizetype(it->size());
}

QCoro::Task<QString> restartOf(OverwriteScriptContext &context)
{
    // Calling an empty std::function would throw bad_function_call; this check gives the failure a
    // readable text instead, and the flows report it like any other restart error.
    if (!context.restartCore)
        throw std::runtime_error("no core restart");
    QString refusal;
    refusal = co_await context.restartCore();
    co_return refusal;
}

void report(const ScriptFlowProgressFn &progress, ScriptFlowProgress step)
{
    if (progress)
        progress(step);
}

} // namespace

// Works in two stages with separate error prefixes: loading the configuration and the script text,
// then running the script and counting what is left. The full configuration stays in the inner
// scope; the script gets the reduced copy only.
QCoro::Task<ScriptTestResult> testOverwriteScript(OverwriteScriptContext &context, config::Script script)
{
    if (!subscriptionProfile(context))
        co_return ScriptTestResult { false, scriptTexts::noSubscription };

    Json reduced;
    std::optional<QString> text;
    QString failure;
    try {
        Json config;
        config = co_await context.getProfileConfig(state::subscriptionProfileId);
        reduced = redactProxyConfig(config);
        if (context.readScript)
            text = co_await context.readScript(script);
        else
            text = co_await readScriptContent(script);
    } catch (const std::exception &e) {
        failure = errorText(e);
    }
    if (!failure.isEmpty())
        co_return ScriptTestResult { false, scriptTexts::testErrorPrefix + failure };
    // A reader that returns no text and one that returns an empty text end alike; the script is
    // not run.
    if (!text || text->isEmpty())
        co_return ScriptTestResult { false, scriptTexts::emptyScript };

    try {
        Json result;
        result = co_await runOverwriteScript(*text, std::move(reduced));
        const qsizetype proxies = countEntries(result, "proxies");
        const qsizetype groups = countEntries(result, "proxy-groups");
        // One kind is enough: 0 proxies with 2 groups passes, 0 with 0 does not. A missing or null
        // list counts as 0, while a value of another type throws and ends in the run error below.
        if (proxies != 0 || groups != 0)
            co_return ScriptTestResult { true, scriptTexts::testPassed(proxies, groups) };
        co_return ScriptTestResult { false, scriptTexts::allProxiesRemoved };
    } catch (const std::exception &e) {
        failure = errorText(e);
    }
    co_return ScriptTestResult { false, scriptTexts::runErrorPrefix + failure };
}

SavedOverwrite snapshotOverwrite(OverwriteScriptContext &context)
{
    const std::optional<config::Profile> profile = subscriptionProfile(context);
    // Without a subscription profile the default comes back: standard mode and no script id.
    if (!profile)
        return {};
    return SavedOverwrite { profile->overwriteType, profile->scriptId };
}

QCoro::Task<> setProfileOverwriteScript(OverwriteScriptContext &context, config::Script script)
{
    // Only the id is captured, so the update function does not carry the script; fields other than
    // the two set here keep their values.
    const qint64 id = script.id;
    context.profiles.updateProfile([id](const config::Profile &p) {
        config::Profile next = p;
        next.overwriteType = OverwriteType::script;
        next.scriptId = id;
        return next;
    });
    co_await core::sleepFor(context.settleMs, clockOf(context));
}

QCoro::Task<> rollbackOverwrite(OverwriteScriptContext &context, SavedOverwrite saved)
{
    context.profiles.updateProfile([saved](const config::Profile &p) {
        config::Profile next = p;
        next.overwriteType = saved.overwriteType;
        next.scriptId = saved.scriptId;
        return next;
    });
    // The old setting is in place before this restart, because the restart applies whatever the
    // profile holds at that moment.
    co_await restartOf(context);
    co_await core::sleepFor(context.rollbackDelayMs, clockOf(context));
}

QCoro::Task<ScriptFlowResult> restartCoreWithRollback(OverwriteScriptContext &context, SavedOverwrite saved,
                                                      ScriptFlowProgressFn progress)
{
    report(progress, ScriptFlowProgress::restartingStarted);
    QString refusal;
    // Starts as disconnected, so success needs a status that was really read after the wait.
    CoreStatus status = CoreStatus::disconnected;
    // The error is carried out of the handler because co_await is not allowed inside a catch
    // block, and the rollback has to await.
    std::optional<QString> failure;
    try {
        refusal = co_await restartOf(context);
        co_await core::sleepFor(context.checkDelayMs, clockOf(context));
        status = context.container.read(state::coreStatusProvider);
    } catch (const std::exception &e) {
        failure = errorText(e);
    }
    report(progress, ScriptFlowProgress::restartingFinished);

    if (!failure && status == CoreStatus::connected && refusal.isEmpty())
        co_return ScriptFlowResult { ScriptFlowOutcome::applied, scriptTexts::applied };
    // A core that stays connected but refused the configuration runs without
    // it: that is a failed apply as much as a core that did not come back.
    // An error of this second restart reaches the caller.
    co_await rollbackOverwrite(context, saved);
    if (failure)
        co_return ScriptFlowResult { ScriptFlowOutcome::failed,
                                     scriptTexts::restartErrorPrefix + *failure + scriptTexts::restartErrorSuffix };
    co_return ScriptFlowResult { ScriptFlowOutcome::coreStartFailed, scriptTexts::coreStartFailed };
}

QCoro::Task<ScriptFlowResult> applyScript(OverwriteScriptContext &context, config::Script script,
                                          std::function<QCoro::Task<bool>(QString testMessage)> confirm,
                                          ScriptFlowProgressFn progress)
{
    // Stays true until the test has returned, so that the error path knows whether testingFinished
    // is still owed and does not report it twice.
    bool testing = true;
    std::optional<QString> failure;
    ScriptFlowResult result;
    report(progress, ScriptFlowProgress::testingStarted);
    try {
        ScriptTestResult test;
        test = co_await testOverwriteScript(context, script);
        testing = false;
        report(progress, ScriptFlowProgress::testingFinished);
        if (!test.passed) {
            result = ScriptFlowResult { ScriptFlowOutcome::testFailed, test.message };
        } else {
            bool confirmed = false;
            // Without a confirm callback the answer stays no, and the profile is left alone.
            if (confirm)
                confirmed = co_await confirm(test.message);
            if (!confirmed) {
                result = ScriptFlowResult { ScriptFlowOutcome::cancelled, QString() };
            } else {
                // Taken before the change; a later snapshot would hold the new script, and a
                // rollback would put that same script back.
                const SavedOverwrite saved = snapshotOverwrite(context);
                co_await setProfileOverwriteScript(context, script);
                result = co_await restartCoreWithRollback(context, saved, progress);
            }
        }
    } catch (const std::exception &e) {
        failure = errorText(e);
    }
    if (failure) {
        if (testing)
            report(progress, ScriptFlowProgress::testingFinished);
        co_return ScriptFlowResult { ScriptFlowOutcome::failed, *failure };
    }
    co_return result;
}

QCoro::Task<ScriptFlowResult> restoreStandardMode(OverwriteScriptContext &context, config::Script script,
                                                  std::function<QCoro::Task<bool>()> confirm, ScriptFlowProgressFn progress)
{
    Q_UNUSED(script);
    bool confirmed = false;
    if (confirm)
        confirmed = co_await confirm();
    if (!confirmed)
        co_return ScriptFlowResult { ScriptFlowOutcome::cancelled, QString() };

    std::optional<QString> failure;
    report(progress, ScriptFlowProgress::restoringStarted);
    try {
        // The mode and the id are reset together, so no script id is left behind in standard mode.
        context.profiles.updateProfile([](const config::Profile &p) {
            config::Profile next = p;
            next.overwriteType = OverwriteType::standard;
            next.scriptId = std::nullopt;
            return next;
        });
        co_await core::sleepFor(context.settleMs, clockOf(context));
        co_await restartOf(context);
        co_await core::sleepFor(context.rollbackDelayMs, clockOf(context));
    } catch (const std::exception &e) {
        failure = errorText(e);
    }
    // Reached on success and on a caught error alike, so the started step gets its end before the
    // result is answered.
    report(progress, ScriptFlowProgress::restoringFinished);
    if (failure)
        co_return ScriptFlowResult { ScriptFlowOutcome::failed, scriptTexts::restoreErrorPrefix + *failure };
    co_return ScriptFlowResult { ScriptFlowOutcome::restored, scriptTexts::restored };
}

} // namespace tv::profiles
