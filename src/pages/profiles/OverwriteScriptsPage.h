#pragma once

// The overwrite scripts page: the warning block, the user's scripts with the
// applied mark of the account's subscription profile, add / edit / delete,
// and from each item the apply (test, confirm, script mode, restart with
// rollback) and cancel flows with their dialogs and progress.
//
// The script editor is the code editor page over one script; ScriptEditor
// holds what it was opened with and its save and close rules: the name is
// checked before the text is written, so a refused name leaves no file and
// no changed text behind.

#include "config/Profile.h"
#include "profiles/OverwriteScripts.h"
#include "widgets/Sheets.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>
#include <memory>
#include <optional>

class QVBoxLayout;
class QStackedLayout;

namespace tv::state {
class ProviderContainer;
class UserMessages;
} // namespace tv::state
namespace tv::profiles {
class ScriptsNotifier;
}

namespace tv::pages::profiles {

namespace scriptPageTexts {
inline const QString applied = QStringLiteral("已应用");
inline const QString apply = QStringLiteral("应用");
inline const QString cancelApply = QStringLiteral("取消应用");
inline const QString testing = QStringLiteral("正在测试脚本...");
inline const QString testingDetail = QStringLiteral("验证语法和执行结果");
inline const QString restarting = QStringLiteral("正在重启核心...");
inline const QString restoring = QStringLiteral("正在恢复标准模式...");
inline const QString testPassedTitle = QStringLiteral("脚本测试通过");
inline const QString testFailedTitle = QStringLiteral("脚本测试失败");
inline const QString testFailedText = QStringLiteral("脚本执行时出现错误，未应用到配置。");
inline const QString coreFailedTitle = QStringLiteral("核心启动失败");
inline const QString failedTitle = QStringLiteral("操作失败");
inline const QString cancelTitle = QStringLiteral("取消应用脚本");
inline const QString gotIt = QStringLiteral("知道了");
inline const QString cancel = QStringLiteral("取消");
inline const QString confirmApply = QStringLiteral("确认应用");
inline const QString confirmCancel = QStringLiteral("确认取消");
inline const QString applyNote = QStringLiteral("应用后将自动重启核心。如果核心启动失败，会自动回滚到当前配置。");
QString applyQuestion(const QString &label); // 确认要应用脚本 "label" 吗？
QString cancelQuestion(const QString &label);
} // namespace scriptPageTexts

// The script editor's inputs and its save and close rules (the code editor
// page calls them). Owned by the scripts page's editor route.
class ScriptEditor
{
public:
    // What the editor asks of the page: is it still shown, the name dialog
    // (the text, or none when dismissed) and closing the editor's route.
    struct Hooks
    {
        std::function<bool()> pageShown;
        std::function<QCoro::Task<std::optional<QString>>(std::function<std::optional<QString>(const QString &)>)> askName;
        std::function<void()> closeEditor;
    };

    ScriptEditor(std::optional<config::Script> script, QString initialText, tv::profiles::ScriptsNotifier &scripts,
                 state::UserMessages &messages, Hooks hooks);

    const std::optional<config::Script> &script() const { return m_script; }
    QString initialTitle() const { return m_script ? m_script->label : QString(); }
    const QString &initialText() const { return m_initialText; }

    // The name dialog's validator: empty, or taken by another script.
    std::optional<QString> validateName(const QString &text) const;
    // Answers the stored script, or none when the save stopped (no name, a
    // taken name); throws the file's error (nothing stored then).
    QCoro::Task<std::optional<config::Script>> save(QString title, QString text);
    // Whether the editor may close; a confirmed "save changes" starts the save
    // and answers false (the save closes the editor).
    QCoro::Task<bool> onClose(QString title, QString text);

private:
    std::optional<config::Script> m_script;
    QString m_initialText;
    tv::profiles::ScriptsNotifier &m_scripts;
    state::UserMessages &m_messages;
    Hooks m_hooks;
};

class OverwriteScriptsPage : public QWidget
{
    Q_OBJECT
public:
    explicit OverwriteScriptsPage(widgets::SheetType type, QWidget *parent = nullptr);
    ~OverwriteScriptsPage() override;

    QString selectionKey() const { return m_selectionKey; }
    std::optional<qint64> selection() const;
    QList<config::Script> scripts() const;
    // The applied script's id (subscription profile in script mode), or none.
    std::optional<qint64> appliedScriptId() const;

    // The user actions, also used by tests.
    void toggleSelection(qint64 id);
    bool onBack();
    // Opens the editor; answers it (none when the page is gone).
    QCoro::Task<ScriptEditor *> openScriptEditor(std::optional<qint64> id);
    QCoro::Task<> confirmDeleteScript(qint64 id);
    QCoro::Task<tv::profiles::ScriptFlowResult> applyScript(config::Script script);
    QCoro::Task<tv::profiles::ScriptFlowResult> restoreStandardMode(config::Script script);

    QList<QWidget *> items() const { return m_items; }
    QWidget *emptyState() const { return m_empty; }
    QWidget *warningBlock() const { return m_warning; }
    QList<QWidget *> actionWidgets() const;
    // The flows' context (none without a profile list).
    tv::profiles::OverwriteScriptContext *flowContext();

private:
    void refresh();
    void rebuildActions();
    QWidget *makeItem(const config::Script &script, bool selected, bool applied);
    void onProgress(tv::profiles::ScriptFlowProgress step);
    QCoro::Task<> showOutcome(tv::profiles::ScriptFlowResult result);
    state::UserMessages &messages();
    tv::profiles::ScriptsNotifier *scriptsNotifier();

    state::ProviderContainer &m_container;
    QString m_selectionKey;
    QWidget *m_actions;
    QWidget *m_warning;
    QWidget *m_empty;
    QWidget *m_listHolder;
    QVBoxLayout *m_listColumn;
    QStackedLayout *m_stack;
    QList<QWidget *> m_items;
    QPointer<widgets::Route> m_progress;
    std::optional<bool> m_actionsSelecting;
    std::unique_ptr<tv::profiles::OverwriteScriptContext> m_context;
    std::unique_ptr<tv::profiles::ScriptsNotifier> m_scripts;
    std::unique_ptr<state::UserMessages> m_ownMessages;
};

} // namespace tv::pages::profiles
