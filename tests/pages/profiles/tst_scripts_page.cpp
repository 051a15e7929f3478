// The overwrite scripts page and its script editor: the name is checked
// before the text is written (no orphan file, no changed text after a refused
// name), the close rules, the selection and the applied mark, deleting the
// applied script (standard mode first), and the apply, rollback and cancel
// flows through the page's dialogs against core-sim. Pictures in English and
// Chinese.

#include "ProfilesTestSupport.h"
#include "core/CoreSimFixture.h"

#include "base/Ids.h"
#include "controller/DatabaseProviders.h"
#include "core/CoreController.h"
#include "pages/profiles/CodeEditorPage.h"
#include "pages/profiles/OverwriteScriptsPage.h"
#include "support/TestAppServices.h"
#include "pages/profiles/ProfilesWidgets.h"
#include "profiles/AppDatabase.h"
#include "profiles/ProfileFiles.h"
#include "profiles/ProfileList.h"
#include "profiles/ProfilePaths.h"
#include "profiles/ScriptRunner.h"
#include "profiles/ScriptStore.h"
#include "state/Providers.h"
#include "state/UserMessages.h"
#include "widgets/Buttons.h"
#include "widgets/SmallViews.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

using namespace tv;
using namespace tv::pages::profiles;
using config::Profile;
using config::Script;
using coretest::await;

namespace {

// Uses one fixed id, so every profile a test stores through here is the same subscription in
// another mode, and the tests can read it back with profiles().first(). Nothing is stored until
// the caller passes it on.
Profile subscription(OverwriteType type = OverwriteType::standard, std::optional<qint64> scriptId = std::nullopt)
{
    Profile p;
    p.id = state::subscriptionProfileId;
    p.label = QStringLiteral("Sub");
    p.overwriteType = type;
    p.scriptId = scriptId;
    return p;
}

// Reads the directory anew on each call. A missing directory gives an empty list as well, so a
// test that expects no files also passes before the first script is written.
QStringList scriptFiles()
{
    return QDir(profiles::getScriptsDirPath()).entryList(QDir::Files);
}

// Reads the stored file, not the text an editor holds. The marker keeps a script without readable
// content apart from one whose text is empty.
QString fileText(const Script &s)
{
    return await(profiles::readScriptContent(s)).value_or(u"<none>"_qs);
}

// The button of the top message dialog with this label.
widgets::KitButton *dialogButton(test::TestWindow &window, const QString &label)
{
    // The dialog is looked up on every call and no pointer is kept, because a flow may close one
    // dialog and open the next between two calls.
    MessageDialog *dialog = window.top<MessageDialog>();
    if (!dialog)
        return nullptr;
    for (widgets::KitButton *b : dialog->findChildren<widgets::KitButton *>()) {
        if (b->text() == label)
            return b;
    }
    return nullptr;
}

// Waits for the button, then clicks it once.
bool clickDialogButton(test::TestWindow &window, const QString &label)
{
    // Polls every 20 ms for up to 15 s. qWait runs the event loop, which the suspended flow needs
    // to get as far as opening its dialog; a plain sleep would block it.
    QElapsedTimer waited;
    waited.start();
    while (!dialogButton(window, label) && waited.elapsed() < 15000)
        QTest::qWait(20);
    // Looked up again because the loop also ends on the timeout. The caller then gets false and
    // fails its QVERIFY instead of using a null button.
    widgets::KitButton *button = dialogButton(window, label);
    if (!button)
        return false;
    button->click();
    return true;
}

} // namespace

// The services sit in smart pointers and optionals so that init() can build a new set for each
// test function and applyAgainstCoreSim() can swap in another set halfway through. The tests reach
// the page through these services and read the results from the notifiers, the recorded messages
// and the files on disk.
class TestScriptsPage : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The tests compare literal English messages, so this language has to be loaded before any of
    // them runs.
    void initTestCase() { test::loadLanguage(QStringLiteral("en")); }
    void init();
    void cleanup();

    void editorSave();
    void editorClose();
    void pageSelectionAndMarks();
    void deletingTheAppliedScript();
    void applyAgainstCoreSim();
    void screenshots();

private:
    // Stands in for the core restart where only the number of restarts matters. The empty string
    // means there was no error.
    QCoro::Task<QString> fakeRestart()
    {
        ++m_restarts;
        co_return QString();
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<profiles::AppDatabase> m_db;
    std::unique_ptr<state::ProviderContainer> m_container;
    std::unique_ptr<profiles::ProfilesNotifier> m_profiles;
    std::unique_ptr<profiles::ScriptsNotifier> m_scripts;
    state::RecordingUserMessages m_messages;
    std::unique_ptr<test::TestWindow> m_window;
    std::optional<test::TestAppServices> m_seam;
    // Context object for the listeners. It is a plain member that stays while the containers it is
    // registered with are replaced.
    QObject m_watch;
    // Counts the calls of fakeRestart() only; applyAgainstCoreSim() installs its own restart and
    // keeps a local counter.
    int m_restarts = 0;
};

void TestScriptsPage::init()
{
    // Built from the bottom up: the directory, the database in it, the container over the
    // database, then the notifiers, which take both the container and a DAO. The order matters
    // because each step uses references to the one before.
    m_dir = std::make_unique<QTemporaryDir>();
    // Script files are found through the support folder, so it has to point at the same temporary
    // directory as the database. Each test then starts without scripts on disk.
    AppPaths::instance().setOverride(AppPaths::Dir::support, m_dir->path());
    m_db = std::make_unique<profiles::AppDatabase>(m_dir->path());
    m_container = std::make_unique<state::ProviderContainer>(controller::databaseOverrides(*m_db));
    // The callbacks are empty since the tests read the values directly; only the subscriptions
    // themselves are wanted.
    m_container->listen(state::scriptsProvider, &m_watch, [](const auto &, const auto &) {});
    m_container->listen(state::profilesProvider, &m_watch, [](const auto &, const auto &) {});
    m_profiles = std::make_unique<profiles::ProfilesNotifier>(*m_container, m_db->profilesDao());
    m_scripts = std::make_unique<profiles::ScriptsNotifier>(*m_container, m_db->scriptsDao());
    m_messages.clear();
    m_restarts = 0;
    // A new seam for each test. Its fields are plain pointers to the members above, so they are
    // filled in first and apply() is called afterwards, before the window can open a page.
    m_seam.emplace();
    controller::AppServices &s = m_seam->services();
    s.container = m_container.get();
    s.database = m_db.get();
    s.profiles = m_profiles.get();
    s.messages = &m_messages;
    s.restartCore = [this] { return fakeRestart(); };
    m_seam->apply();
    m_window = std::make_unique<test::TestWindow>();
    // The script list has no value until its first load is done. Waiting here keeps a test from
    // working on a list that has not loaded.
    QTRY_VERIFY(m_container->read(state::scriptsProvider).hasValue());
}

void TestScriptsPage::cleanup()
{
    // Takes everything down in the reverse order of its use: the window with its pages, the seam
    // holding raw pointers, the notifiers, the container, the database, and last the directory the
    // database was opened in.
    m_window.reset();
    m_seam.reset();
    m_scripts.reset();
    m_profiles.reset();
    m_container.reset();
    m_db.reset();
    m_dir.reset();
}

// Drives ScriptEditor without a page. The hooks play the page's part, and the counters show
// whether the editor asked for a name or wanted to close.
void TestScriptsPage::editorSave()
{
    std::optional<QString> nextName; // none: the name dialog is dismissed
    int closed = 0;
    int asked = 0;
    // The hooks capture the locals by reference, so changing nextName alters the next answer even
    // for an editor that already exists. The counters are shared by all editors made here, so
    // their values add up over the whole test.
    auto hooksFor = [&] {
        ScriptEditor::Hooks hooks;
        hooks.pageShown = [] { return true; };
        hooks.closeEditor = [&] { ++closed; };
        // The validator the editor passes in is ignored, so a name from here reaches save()
        // unchecked. The validator's own rules are tested at the end through validateName().
        hooks.askName = [&](std::function<std::optional<QString>(const QString &)>) -> QCoro::Task<std::optional<QString>> {
            ++asked;
            co_return nextName;
        };
        return hooks;
    };

    // A new script without a title: the name is asked; dismissed, nothing is
    // stored and no file is written.
    ScriptEditor fresh(std::nullopt, profiles::defaultScriptText(), *m_scripts, m_messages, hooksFor());
    QCOMPARE(fresh.initialTitle(), QString());
    QCOMPARE(await(fresh.save(QString(), u"const main = (c) => c;"_qs)), std::nullopt);
    QCOMPARE(asked, 1);
    QVERIFY(m_scripts->value().isEmpty());
    QVERIFY(scriptFiles().isEmpty());
    QCOMPARE(closed, 0);

    // Named in the dialog: stored, written, the editor closes.
    nextName = u"Alpha"_qs;
    const std::optional<Script> alpha = await(fresh.save(QString(), u"const main = (c) => c;"_qs));
    QVERIFY(alpha);
    QCOMPARE(alpha->label, u"Alpha"_qs);
    QCOMPARE(m_scripts->value().size(), 1);
    QCOMPARE(fileText(*alpha), u"const main = (c) => c;"_qs);
    QCOMPARE(closed, 1);

    // Another new script under a taken title: a notice, no row, no file.
    ScriptEditor second(std::nullopt, profiles::defaultScriptText(), *m_scripts, m_messages, hooksFor());
    QCOMPARE(await(second.save(u"Alpha"_qs, u"x"_qs)), std::nullopt);
    QCOMPARE(m_messages.dialogs.last().message, u"Current Name already exists"_qs);
    QCOMPARE(m_scripts->value().size(), 1);
    QCOMPARE(scriptFiles().size(), 1);
    // Still 1 from the first editor: a refused name leaves the editor open, so the same object can
    // save again under another title.
    QCOMPARE(closed, 1);
    const std::optional<Script> beta = await(second.save(u"Beta"_qs, u"b"_qs));
    QVERIFY(beta);

    // Renaming Beta to Alpha is refused and leaves Beta's text as it was;
    // renaming to its own label is accepted.
    ScriptEditor editBeta(*beta, u"b"_qs, *m_scripts, m_messages, hooksFor());
    QCOMPARE(await(editBeta.save(u"Alpha"_qs, u"changed"_qs)), std::nullopt);
    // The label was refused together with new text, so the old text on disk proves that the name
    // check comes before the write.
    QCOMPARE(fileText(*beta), u"b"_qs);
    QVERIFY(await(editBeta.save(u"Beta"_qs, u"b2"_qs)));
    QCOMPARE(fileText(*beta), u"b2"_qs);

    // The name dialog's validator.
    QCOMPARE(editBeta.validateName(QString()), std::optional<QString>(u"Name cannot be empty"_qs));
    QCOMPARE(editBeta.validateName(u"Alpha"_qs), std::optional<QString>(u"Current Name already exists"_qs));
    // The script being edited does not count as a duplicate of itself; otherwise saving it under
    // an unchanged name would be impossible.
    QCOMPARE(editBeta.validateName(u"Beta"_qs), std::nullopt);
    // Names are compared with case, so this one does not clash with the stored "Alpha".
    QCOMPARE(editBeta.validateName(u"alpha"_qs), std::nullopt);
}

// The result of onClose() tells the caller whether it may close the page. False means the editor
// stays for now and closes itself through closeEditor once the save is done.
void TestScriptsPage::editorClose()
{
    int closed = 0;
    ScriptEditor::Hooks hooks;
    hooks.pageShown = [] { return true; };
    hooks.closeEditor = [&] { ++closed; };
    // The content is written first, and the script that call returns is the one put in the list,
    // so the row never exists without its file.
    const Script s = await(profiles::saveScriptContent(profiles::createScript(u"S"_qs), u"old"_qs));
    m_scripts->setScript(s);
    ScriptEditor editor(s, u"old"_qs, *m_scripts, m_messages, hooks);
    // Only the title changed: closes without asking.
    QVERIFY(await(editor.onClose(u"Other"_qs, u"old"_qs)));
    QVERIFY(m_messages.dialogs.isEmpty());
    // The text changed, "no": closes, nothing saved.
    m_messages.answers = { false };
    QVERIFY(await(editor.onClose(u"S"_qs, u"new"_qs)));
    QCOMPARE(m_messages.dialogs.last().message, u"Do you want to save the changes?"_qs);
    QCOMPARE(fileText(s), u"old"_qs);
    // "yes": stays (false), the save runs and closes the editor.
    m_messages.answers = { true };
    QVERIFY(!await(editor.onClose(u"S"_qs, u"new"_qs)));
    // The save is not finished when onClose() returns, so the hook's count is retried. The file is
    // compared only after that, as the editor closes after writing.
    QTRY_COMPARE(closed, 1);
    QCOMPARE(fileText(s), u"new"_qs);
}

void TestScriptsPage::pageSelectionAndMarks()
{
    auto *page = new OverwriteScriptsPage(widgets::SheetType::sideSheet);
    // Turns null when the page is deleted. The navigator takes over the raw pointer, and the last
    // check uses this to see that the page is really gone.
    QPointer<OverwriteScriptsPage> alive(page);
    widgets::openAdaptivePage(page, &m_window->navigator);
    QVERIFY(page->warningBlock()->isVisible());
    QVERIFY(page->emptyState()->isVisible());
    QCOMPARE(static_cast<widgets::EmptyState *>(page->emptyState())->label(), u"No Script at the moment"_qs);

    const Script a = await(profiles::saveScriptContent(profiles::createScript(u"A"_qs), u"a"_qs));
    const Script b = await(profiles::saveScriptContent(profiles::createScript(u"B"_qs), u"b"_qs));
    m_scripts->setScript(a);
    m_scripts->setScript(b);
    // The mark needs both parts of the profile: script mode and the id of this script. Script A
    // then shows its badge and a cancel button, while B still offers to be applied.
    m_profiles->setProfile(subscription(OverwriteType::script, a.id));
    QCOMPARE(page->items().size(), 2);
    QCOMPARE(page->items()[0]->property("applied").toBool(), true);
    QVERIFY(page->items()[0]->findChild<QWidget *>(u"appliedBadge"_qs));
    QVERIFY(page->items()[0]->findChild<widgets::KitButton *>(u"cancelApply"_qs));
    QCOMPARE(page->items()[1]->property("applied").toBool(), false);
    QVERIFY(page->items()[1]->findChild<widgets::KitButton *>(u"apply"_qs));

    // Reads the widgets again on each call, since the selection replaces them. Object names are
    // compared because they do not depend on the language.
    auto actionNames = [&] {
        QStringList names;
        for (QWidget *w : page->actionWidgets())
            names << w->objectName();
        return names;
    };
    QCOMPARE(actionNames(), QStringList { u"add"_qs });
    page->toggleSelection(b.id);
    QCOMPARE(page->selection(), std::optional<qint64>(b.id));
    // The inner parentheses are needed: without them the preprocessor would split the macro's
    // argument at the comma inside the braces.
    QCOMPARE(actionNames(), (QStringList { u"delete"_qs, u"edit"_qs }));
    page->toggleSelection(b.id); // a second tap keeps it
    QCOMPARE(page->selection(), std::optional<qint64>(b.id));
    // With a selection, going back only clears it and returns true. The call at the end of the
    // test finds nothing selected, returns false, and the page goes away.
    QVERIFY(page->onBack());
    QCOMPARE(page->selection(), std::nullopt);
    QCOMPARE(actionNames(), QStringList { u"add"_qs });

    // "Add" opens the editor over the default text, with an empty title.
    ScriptEditor *editor = await(page->openScriptEditor(std::nullopt));
    QVERIFY(editor);
    QTRY_VERIFY(m_window->top<CodeEditorPage>());
    CodeEditorPage *code = m_window->top<CodeEditorPage>();
    QCOMPARE(code->text(), u"const main = (config) => {\n  return config;\n}"_qs);
    QCOMPARE(code->title(), QString());
    // The text is still the default and the title is empty, so there is nothing to save yet.
    QVERIFY(!code->saveEnabled());
    QVERIFY(await(code->onBack()));
    test::settle(10);

    QVERIFY(!page->onBack());
    QTRY_VERIFY(!alive);
}

void TestScriptsPage::deletingTheAppliedScript()
{
    const Script a = await(profiles::saveScriptContent(profiles::createScript(u"A"_qs), u"a"_qs));
    m_scripts->setScript(a);
    m_profiles->setProfile(subscription(OverwriteType::script, a.id));
    auto *page = new OverwriteScriptsPage(widgets::SheetType::sideSheet);
    widgets::openAdaptivePage(page, &m_window->navigator);
    // The flow's pauses are cut to 1 ms. They are set before the first deletion starts, because
    // that flow runs on this context.
    page->flowContext()->settleMs = 1;
    page->flowContext()->rollbackDelayMs = 1;
    page->toggleSelection(a.id);
    m_messages.answers = { false };
    await(page->confirmDeleteScript(a.id));
    // Answering no keeps the script. The restart count checked further down covers this attempt
    // too: it would be 2 if the refusal had restarted the core.
    QCOMPARE(page->scripts().size(), 1);
    QCOMPARE(m_messages.dialogs.last().message, u"Are you sure you want to delete the current Script?"_qs);

    m_messages.answers = { true };
    await(page->confirmDeleteScript(a.id));
    QCOMPARE(m_restarts, 1); // standard mode first, with a restart
    QCOMPARE(m_profiles->profiles().first().overwriteType, OverwriteType::standard);
    // The id is cleared together with the mode, so the profile does not point at a script that no
    // longer exists.
    QCOMPARE(m_profiles->profiles().first().scriptId, std::nullopt);
    QVERIFY(page->scripts().isEmpty());
    QCOMPARE(page->selection(), std::nullopt);
    // The file may disappear a little after the row, so the directory is checked until it is
    // empty.
    QTRY_VERIFY(scriptFiles().isEmpty());
}

// Runs the flows against a core process with a real client and controller. One page is taken
// through dismissing and accepting, a second through a refused script and the return to standard
// mode; each part starts from the state the one before it left.
void TestScriptsPage::applyAgainstCoreSim()
{
    tv::core::CoreClientOptions options;
    options.coreConnectTimeoutMs = 1500;
    coretest::CoreSimFixture fixture(options);
    tv::core::CoreController controller(*fixture.client);
    QVERIFY(await(fixture.client->startCore()).isEmpty());
    // Needed after every start, as a new core process knows nothing of the earlier one. The
    // parameters are sent as JSON text inside a JSON string, and only a boolean true counts as
    // success; no answer or another type gives false.
    auto initialise = [&]() -> QCoro::Task<bool> {
        const Json params = Json { { "home-dir", toStd(fixture.home) }, { "version", 1 } };
        const Json text = Json(dumpJsonStd(params));
        std::optional<Json> answer;
        answer = co_await fixture.client->invoke(ActionMethod::initClash, text);
        co_return answer && answer->is_boolean() && answer->get<bool>();
    };
    QVERIFY(await(initialise()));
    // The fixture moved the support folder: the database and scripts live there now.
    m_db = std::make_unique<profiles::AppDatabase>(fixture.home);
    m_container = std::make_unique<state::ProviderContainer>(controller::databaseOverrides(*m_db));
    m_container->listen(state::scriptsProvider, &m_watch, [](const auto &, const auto &) {});
    m_container->listen(state::profilesProvider, &m_watch, [](const auto &, const auto &) {});
    m_profiles = std::make_unique<profiles::ProfilesNotifier>(*m_container, m_db->profilesDao());
    m_scripts = std::make_unique<profiles::ScriptsNotifier>(*m_container, m_db->scriptsDao());
    const QByteArray yaml = coretest::simConfig() + "rules:\n  - MATCH,Main\n";
    const Profile stored = await(profiles::saveProfileFile(controller, subscription(), yaml));
    m_profiles->setProfile(stored);
    m_container->set(state::coreStatusProvider, CoreStatus::connected);

    // The controller's restart, reduced to this test: the core restarted and
    // given the subscription profile through the script in script mode.
    int restarts = 0;
    // One restart serves applying, rolling back and cancelling, because it reads the wanted mode
    // from the stored profile each time instead of being told.
    auto restart = [&]() -> QCoro::Task<QString> {
        ++restarts;
        m_container->set(state::coreStatusProvider, CoreStatus::disconnected);
        co_await fixture.client->stopCore(true);
        const QString startError = co_await fixture.client->startCore();
        if (!startError.isEmpty())
            co_return QString();
        m_container->set(state::coreStatusProvider, CoreStatus::connected);
        co_await initialise();
        // Starts again from the profile's own configuration, so the changes of an earlier script
        // do not carry over into the next run.
        Json config = co_await profiles::getProfileConfig(controller, state::subscriptionProfileId);
        const Profile current = m_profiles->profiles().first();
        if (current.overwriteType == OverwriteType::script && current.scriptId) {
            // Only the id is filled in, which is all that is needed here to find the script's
            // text.
            Script s;
            s.id = *current.scriptId;
            const std::optional<QString> text = co_await profiles::readScriptContent(s);
            config = co_await profiles::runOverwriteScript(text.value_or(QString()), config);
        }
        // The file has to be on disk before setupConfig(), whose parameters are left at their
        // defaults and carry no configuration. The core's message, if it refuses, becomes the
        // error the flow sees.
        profiles::writeBytesEnsuringExists(QDir(fixture.home).filePath(u"config.yaml"_qs), dumpJson(config));
        const tv::core::Result<QString> answer = co_await controller.setupConfig(tv::core::SetupParams());
        co_return answer.isSuccess() ? QString() : answer.message;
    };
    // The new container, database and profiles; the profile configuration is
    // read back through this core.
    m_seam->services().container = m_container.get();
    m_seam->services().database = m_db.get();
    m_seam->services().profiles = m_profiles.get();
    m_seam->services().restartCore = restart;
    m_seam->services().core = &controller;
    // Applied a second time so that the page opened next works with the replaced services and the
    // restart above.
    m_seam->apply();

    const Script good = await(profiles::saveScriptContent(
        profiles::createScript(u"Rename"_qs), u"const main = (c) => { c['proxy-groups'][0].name = 'Renamed'; return c; };"_qs));
    // Valid as a script, so the trial run passes and the confirmation appears. It names a proxy
    // that does not exist, which only the core itself refuses; this separates a failed core start
    // from a failed script.
    const Script ghost = await(profiles::saveScriptContent(
        profiles::createScript(u"Ghost"_qs), u"const main = (c) => { c['proxy-groups'][0].proxies.push('ghost'); return c; };"_qs));
    m_scripts->setScript(good);
    m_scripts->setScript(ghost);

    auto *page = new OverwriteScriptsPage(widgets::SheetType::sideSheet);
    widgets::openAdaptivePage(page, &m_window->navigator);
    page->flowContext()->settleMs = 10;
    page->flowContext()->checkDelayMs = 200;
    page->flowContext()->rollbackDelayMs = 10;
    QCOMPARE(page->items().size(), 2);

    // Dismissing the confirmation changes nothing.
    auto flow = page->applyScript(good);
    QTRY_VERIFY(m_window->top<MessageDialog>() && m_window->top<MessageDialog>()->title() == scriptPageTexts::testPassedTitle);
    QVERIFY(m_window->top<MessageDialog>()->text().contains(u"测试通过\n• 代理节点: 3 个\n• 代理组: 2 个"_qs));
    QTest::qWait(200);
    test::saveShot(&m_window->navigator, u"script-apply-confirm"_qs);
    QVERIFY(clickDialogButton(*m_window, scriptPageTexts::cancel));
    QCOMPARE(test::wait(std::move(flow)).outcome, profiles::ScriptFlowOutcome::cancelled);
    QCOMPARE(restarts, 0);
    test::settle(10);
    // Only the scripts page is left: the dialog has closed, and a dismissed confirmation does not
    // close the page.
    QCOMPARE(m_window->navigator.routes().size(), 1);

    // Accepted: script mode, the core runs the renamed group, the pages close.
    auto accepted = page->applyScript(good);
    QVERIFY(clickDialogButton(*m_window, scriptPageTexts::confirmApply));
    QCOMPARE(test::wait(std::move(accepted)).outcome, profiles::ScriptFlowOutcome::applied);
    QCOMPARE(m_profiles->profiles().first().scriptId, std::optional<qint64>(good.id));
    QCOMPARE(m_messages.snacks.last().text, profiles::scriptTexts::applied);
    // Asks the core for its groups, so this shows that the changed configuration arrived there and
    // not only that the profile was updated.
    const QList<tv::core::Group> groups = await(controller.getProxies(ProxiesSortType::none, {}, QString(), {}));
    QVERIFY(std::any_of(groups.begin(), groups.end(), [](const tv::core::Group &g) { return g.name == u"Renamed"; }));
    QTRY_VERIFY(m_window->navigator.routes().isEmpty());

    // Refused by the core: rolled back to the script before, the failure dialog.
    page = new OverwriteScriptsPage(widgets::SheetType::sideSheet);
    widgets::openAdaptivePage(page, &m_window->navigator);
    page->flowContext()->settleMs = 10;
    page->flowContext()->checkDelayMs = 200;
    page->flowContext()->rollbackDelayMs = 10;
    restarts = 0;
    auto refused = page->applyScript(ghost);
    QVERIFY(clickDialogButton(*m_window, scriptPageTexts::confirmApply));
    // Waits longer than the usual five seconds of QTRY_VERIFY, since the core has to be stopped
    // and started before this dialog can appear.
    QTRY_VERIFY_WITH_TIMEOUT(m_window->top<MessageDialog>() && m_window->top<MessageDialog>()->title() == scriptPageTexts::coreFailedTitle,
                             15000);
    QVERIFY(m_window->top<MessageDialog>()->text().contains(profiles::scriptTexts::coreStartFailed));
    QTest::qWait(200);
    test::saveShot(&m_window->navigator, u"script-core-start-failed"_qs);
    QVERIFY(clickDialogButton(*m_window, scriptPageTexts::gotIt));
    QCOMPARE(test::wait(std::move(refused)).outcome, profiles::ScriptFlowOutcome::coreStartFailed);
    // One restart with the refused script and one that puts the earlier script back.
    QCOMPARE(restarts, 2);
    QCOMPARE(m_profiles->profiles().first().overwriteType, OverwriteType::script);
    QCOMPARE(m_profiles->profiles().first().scriptId, std::optional<qint64>(good.id));
    // The first row is the script that was applied before, so the mark has returned to it.
    QCOMPARE(page->items()[0]->property("applied").toBool(), true);

    // Cancel: standard mode without a script, the core restarted once.
    restarts = 0;
    auto cancel = page->restoreStandardMode(good);
    QTRY_VERIFY(m_window->top<MessageDialog>() && m_window->top<MessageDialog>()->title() == scriptPageTexts::cancelTitle);
    QVERIFY(clickDialogButton(*m_window, scriptPageTexts::confirmCancel));
    QCOMPARE(test::wait(std::move(cancel)).outcome, profiles::ScriptFlowOutcome::restored);
    QCOMPARE(restarts, 1);
    QCOMPARE(m_profiles->profiles().first().overwriteType, OverwriteType::standard);
    QCOMPARE(m_profiles->profiles().first().scriptId, std::nullopt);
    QCOMPARE(page->items()[0]->property("applied").toBool(), false);
    QCOMPARE(m_messages.snacks.last().text, profiles::scriptTexts::restored);
    // The seam holds the restart lambda, which refers to locals of this function, and a pointer to
    // the local controller. It is dropped before they go out of scope; the reset in cleanup() then
    // finds nothing to do.
    m_seam.reset();
}

void TestScriptsPage::screenshots()
{
    const Script a = await(profiles::saveScriptContent(profiles::createScript(u"Rename the main group"_qs), u"a"_qs));
    const Script b = await(profiles::saveScriptContent(profiles::createScript(u"去广告规则"_qs), profiles::defaultScriptText()));
    m_scripts->setScript(a);
    m_scripts->setScript(b);
    m_profiles->setProfile(subscription(OverwriteType::script, a.id));
    // The window and page are built anew for each language, after it is loaded, so that their
    // texts are created in it.
    for (const QString &lang : { u"en"_qs, u"zh"_qs }) {
        test::loadLanguage(lang, lang == u"zh"_qs ? std::optional<QString>(u"CN"_qs) : std::nullopt);
        test::TestWindow window(1000, 760);
        auto *page = new OverwriteScriptsPage(widgets::SheetType::sideSheet);
        widgets::PageOrSideSheetOptions options;
        options.width = 400;
        // The page is made beforehand so the test can go on using it. The builder hands out that
        // same object and must therefore not be called more than once.
        widgets::showPageOrSideSheet(&window.navigator, [page](widgets::SheetType) { return page; }, options);
        page->toggleSelection(b.id);
        QTest::qWait(400);
        test::saveShot(&window.navigator, u"scripts-page-"_qs + lang);
        await(page->openScriptEditor(b.id));
        QTest::qWait(400);
        // Script b holds the default text, where "config" occurs twice, as the parameter and in
        // the return line, so the picture shows a search with matches.
        if (CodeEditorPage *code = window.top<CodeEditorPage>()) {
            code->setFindText(u"config"_qs);
            code->findNext();
        }
        QTest::qWait(100);
        test::saveShot(&window.navigator, u"script-editor-"_qs + lang);
        // Closes from the top down, the editor before the page under it, and lets each route
        // finish before the next so the window is empty when it is destroyed.
        while (window.navigator.topRoute()) {
            window.navigator.topRoute()->close();
            test::settle();
        }
    }
    // The loaded language outlives the test function, so it is set back to the one the text
    // comparisons expect.
    test::loadLanguage(u"en"_qs);
}

QTEST_MAIN(TestScriptsPage)
#include "tst_scripts_page.moc"
