#pragma once

// Putting an overwrite script into effect on the account's subscription
// profile (id 999999), and taking it out again. Applying is guarded: the script
// is first run on the redacted configuration and must leave a proxy or a proxy
// group; the user confirms; the previous setting is remembered; the profile
// goes into script mode; the core is restarted; when the core is not connected
// 2 s after the restart, or it refused the new configuration, the previous
// setting is put back and the core restarted once more.
//
// The flows report their progress (the page's progress dialogs) and ask for
// confirmation through callbacks, and answer what the page shows at the end.
//
// GUI thread.

#include "base/Clock.h"
#include "base/Enums.h"
#include "base/Json.h"
#include "config/Profile.h"

#include <QCoroTask>
#include <QString>
#include <functional>
#include <optional>

namespace tv::state {
class ProviderContainer;
}

namespace tv::profiles {

class ProfilesNotifier;

// The fixed texts of the flows.
namespace scriptTexts {
inline const QString noSubscription = QStringLiteral("错误：找不到订阅配置");
inline const QString emptyScript = QStringLiteral("错误：脚本内容为空");
inline const QString allProxiesRemoved = QStringLiteral("警告：脚本删除了所有代理配置");
inline const QString runErrorPrefix = QStringLiteral("脚本执行错误:\n");
inline const QString testErrorPrefix = QStringLiteral("测试过程错误:\n");
inline const QString restartErrorPrefix = QStringLiteral("重启核心时出错:\n");
inline const QString restartErrorSuffix = QStringLiteral("\n\n已回滚配置");
inline const QString restoreErrorPrefix = QStringLiteral("取消应用时出错:\n");
inline const QString applied = QStringLiteral("✅ 脚本应用成功，核心已重启");
inline const QString restored = QStringLiteral("✅ 已恢复标准模式，核心已重启");
inline const QString coreStartFailed
    = QStringLiteral("脚本导致核心无法启动，已自动回滚到之前的配置。\n\n请检查脚本是否破坏了必要的配置项。");
// "测试通过\n• 代理节点: N 个\n• 代理组: M 个"
QString testPassed(qsizetype proxies, qsizetype groups);
} // namespace scriptTexts

struct ScriptTestResult
{
    bool passed = false;
    QString message;
};

// The subscription profile's setting before an apply.
struct SavedOverwrite
{
    OverwriteType overwriteType = OverwriteType::standard;
    std::optional<qint64> scriptId;
};

// What the flows use of the rest of the application.
struct OverwriteScriptContext
{
    OverwriteScriptContext(state::ProviderContainer &container_, ProfilesNotifier &profiles_)
        : container(container_)
        , profiles(profiles_)
    {
    }

    state::ProviderContainer &container;
    ProfilesNotifier &profiles;
    // The stored configuration of a profile (getProfileConfig through the core).
    std::function<QCoro::Task<Json>(qint64 id)> getProfileConfig;
    // The script's text (readScriptContent unless set).
    std::function<QCoro::Task<std::optional<QString>>(config::Script)> readScript;
    // The controller's restart of the core, which applies the current profile
    // again: the empty text, or why the core refused the configuration.
    std::function<QCoro::Task<QString>()> restartCore;
    Clock *clock = nullptr; // none: defaultClock()
    qint64 settleMs = 100; // after the profile change, before the restart
    qint64 checkDelayMs = 2000; // after the restart, before the core status is read
    qint64 rollbackDelayMs = 1000; // after a rollback's or a restore's restart
};

// Runs the script on the redacted configuration of the subscription profile;
// changes nothing. Never throws: every failure is a result not passed.
QCoro::Task<ScriptTestResult> testOverwriteScript(OverwriteScriptContext &context, config::Script script);

SavedOverwrite snapshotOverwrite(OverwriteScriptContext &context);
// Script mode with the script's id, then the settle wait; no restart.
QCoro::Task<> setProfileOverwriteScript(OverwriteScriptContext &context, config::Script script);
// The saved setting back, the core restarted, then the rollback wait.
QCoro::Task<> rollbackOverwrite(OverwriteScriptContext &context, SavedOverwrite saved);

// The progress dialogs of the flows.
enum class ScriptFlowProgress {
    testingStarted,
    testingFinished,
    restartingStarted,
    restartingFinished,
    restoringStarted,
    restoringFinished
};
using ScriptFlowProgressFn = std::function<void(ScriptFlowProgress)>;

enum class ScriptFlowOutcome {
    cancelled, // the user did not confirm; nothing changed
    testFailed, // message: the test's text; nothing changed
    applied, // message: the success text
    restored, // message: the success text
    coreStartFailed, // the core was not connected or refused the configuration; rolled back
    failed, // message: the error text of the failure dialog
};

struct ScriptFlowResult
{
    ScriptFlowOutcome outcome = ScriptFlowOutcome::cancelled;
    QString message;
};

// The restart after an apply: true when the core is connected (and accepted
// the configuration) after the check delay; otherwise the saved setting is back.
// An error of the restart is rolled back and answered as `failed` with its text.
QCoro::Task<ScriptFlowResult> restartCoreWithRollback(OverwriteScriptContext &context, SavedOverwrite saved,
                                                      ScriptFlowProgressFn progress = {});

// The whole apply. `confirm` gets the test message and answers true only for
// the user's "确认应用".
QCoro::Task<ScriptFlowResult> applyScript(OverwriteScriptContext &context, config::Script script,
                                          std::function<QCoro::Task<bool>(QString testMessage)> confirm,
                                          ScriptFlowProgressFn progress = {});

// The cancel flow: back to the standard mode without a script, core restarted.
// `confirm` answers true only for the user's "确认取消". No rollback.
QCoro::Task<ScriptFlowResult> restoreStandardMode(OverwriteScriptContext &context, config::Script script,
                                                  std::function<QCoro::Task<bool>()> confirm, ScriptFlowProgressFn progress = {});

} // namespace tv::profiles
