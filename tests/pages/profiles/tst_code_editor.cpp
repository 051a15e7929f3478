// The code editor page: the save button follows the text and the title, the
// find bar's counter, the context menu's items for three selections, the
// imports (strict UTF-8 from a file or an address, at most 2 MB from an
// address; a failed import keeps the text) and the close answer.

#include "ProfilesTestSupport.h"

#include "base/LateModule.h"
#include "pages/profiles/CodeEditorPage.h"
#include "support/TestAppServices.h"
#include "support/WaitTask.h"
#include "widgets/Buttons.h"

#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

using namespace tv;
using namespace tv::pages::profiles;

// Each test opens a page through open() in a fresh window and drives it by its public methods or
// by real key presses. The imports run against a replaced fetch function, so nothing is loaded
// from the network.
class TestCodeEditor : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { test::loadLanguage(QStringLiteral("en")); }
    // Runs before each test and before each row of a data table, so no page or open menu is left
    // from the one before.
    void init() { m_window = std::make_unique<test::TestWindow>(); }
    void cleanup()
    {
        // The test's own variables are already gone at this point. A page that is still open must
        // therefore not call back into lambdas that refer to them while the window closes.
        m_window.reset();
    }

    void saveFollowsTextAndTitle();
    void findCounter();
    void contextMenu_data();
    void contextMenu();
    void importsKeepTheTextOnFailure();
    void importUrlValidator_data();
    void importUrlValidator();
    void closeAsksTheOpener();
    void codeArea_data();
    void codeArea();

private:
    // Opens a page on the window's navigator and returns a pointer that the test does not own.
    // Without an onPop the page has nobody to ask when it closes.
    CodeEditorPage *open(const QString &text, std::function<QCoro::Task<bool>(QWidget *, QString, QString)> onPop = {})
    {
        CodeEditorOptions o;
        o.title = QStringLiteral("Script");
        o.text = text;
        o.languages = { CodeLanguage::javaScript };
        o.onSave = [this](QWidget *, QString title, QString body) { m_saved.append({ title, body }); };
        o.onPop = std::move(onPop);
        auto *page = new CodeEditorPage(widgets::SheetType::page, o);
        widgets::openAdaptivePage(page, &m_window->navigator);
        return page;
    }

    std::unique_ptr<test::TestWindow> m_window;
    // Filled by onSave and not cleared between tests; only saveFollowsTextAndTitle() presses the
    // save button.
    QList<std::pair<QString, QString>> m_saved;
};

void TestCodeEditor::saveFollowsTextAndTitle()
{
    CodeEditorPage *page = open(QStringLiteral("const main = (c) => c;"));
    QVERIFY2(!page->saveEnabled(), qPrintable(page->title() + u'|' + page->text() + u'|'));
    // The key presses go to the editor widget itself, so it needs the focus first.
    page->editorWidget()->setFocus();
    QTest::keyClick(page->editorWidget(), Qt::Key_X);
    QVERIFY(page->saveEnabled());
    QTest::keyClick(page->editorWidget(), Qt::Key_Backspace);
    // Typing a letter and deleting it gives the opening text again. The button compares contents,
    // so two edits that cancel out count as no change.
    QVERIFY(!page->saveEnabled());
    page->setTitle(QStringLiteral("Renamed"));
    QVERIFY(page->saveEnabled());
    page->saveButton()->click();
    QCOMPARE(m_saved.size(), 1);
    QCOMPARE(m_saved[0].first, QStringLiteral("Renamed"));
    QCOMPARE(m_saved[0].second, QStringLiteral("const main = (c) => c;"));
    page->setTitle(QStringLiteral("Script"));
    // Saving did not move the starting point: after "Renamed" was saved, going back to the opening
    // title "Script" still counts as unchanged.
    QVERIFY(!page->saveEnabled());
    // Undo returns to the start: disabled again; redo enables.
    QTest::keyClick(page->editorWidget(), Qt::Key_Y);
    QVERIFY(page->canUndo());
    page->undo();
    QVERIFY(!page->saveEnabled());
    QVERIFY(page->canRedo());
}

void TestCodeEditor::findCounter()
{
    CodeEditorPage *page = open(QStringLiteral("ab Ab ab äb ab\nAB"));
    QVERIFY(!page->findOpen());
    page->openFind();
    QVERIFY(page->findOpen());
    page->setFindText(QStringLiteral("ab"));
    // Without regard to case the matches are ab, Ab, ab, ab and AB, which makes 5; äb is a
    // different word. With case only the three lower-case ones before the line break remain.
    QCOMPARE(page->counterText(), QStringLiteral("1/5"));
    page->setCaseSensitive(true);
    QCOMPARE(page->counterText(), QStringLiteral("1/3"));
    page->setCaseSensitive(false);
    page->setFindText(QStringLiteral("[aä]b"));
    // As plain text the brackets are searched literally and are not found. As a pattern the same
    // input also matches äb, which gives 6.
    QCOMPARE(page->counterText(), QStringLiteral("none"));
    page->setRegex(true);
    QCOMPARE(page->counterText(), QStringLiteral("1/6"));
    page->setRegex(false);
    page->setFindText(QStringLiteral("b "));
    // "b " needs a space after the letter. The last word of the first line is followed by a line
    // break and AB by the end of the text, so 4 are left.
    QCOMPARE(page->counterText(), QStringLiteral("1/4"));
    page->findNext();
    QCOMPARE(page->counterText(), QStringLiteral("2/4"));
    page->findPrevious();
    page->findPrevious();
    // From 2/4 the first step back gives 1/4 and the second wraps round to the last match.
    QCOMPARE(page->counterText(), QStringLiteral("4/4"));
    page->setFindText(QStringLiteral("zzz"));
    QCOMPARE(page->counterText(), QStringLiteral("none"));
    page->closeFind();
    QVERIFY(!page->findOpen());

    // Five matches after a multi-byte letter: the second is selected at its bytes.
    CodeEditorPage *other = open(QStringLiteral("é x x x x x"));
    // é takes two bytes in UTF-8, so the second x is character 4 but byte 5. Mixing the two counts
    // would select the wrong place.
    other->setFindText(QStringLiteral("x"));
    other->findNext();
    QCOMPARE(other->counterText(), QStringLiteral("2/5"));
}

void TestCodeEditor::contextMenu_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<QStringList>("items");
    // Equal ends mean an empty selection, which leaves nothing to copy or cut. "Select all" is
    // also missing once everything is selected.
    QTest::newRow("nothing selected") << 1 << 1 << QStringList { QStringLiteral("Paste") };
    QTest::newRow("middle letter") << 1 << 2
                                   << QStringList { QStringLiteral("Copy"), QStringLiteral("Paste"), QStringLiteral("Cut"),
                                                    QStringLiteral("Select all") };
    QTest::newRow("everything") << 0 << 3 << QStringList { QStringLiteral("Copy"), QStringLiteral("Paste"), QStringLiteral("Cut") };
}

void TestCodeEditor::contextMenu()
{
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(QStringList, items);
    CodeEditorPage *page = open(QStringLiteral("abc"));
    page->selectRange(from, to);
    QCOMPARE(page->contextMenuItems(), items);
    // The menu is placed in screen coordinates, hence the mapping from a point inside the editor.
    QVERIFY(page->showContextMenu(page->editorWidget()->mapToGlobal(QPoint(20, 20))));
}

void TestCodeEditor::importsKeepTheTextOnFailure()
{
    QByteArray fetched;
    int fetches = 0;
    test::TestAppServices seam;
    // The coroutine uses variables of the test by reference, so they are declared before the seam
    // and outlive it. Each call counts itself and returns what fetched holds at that moment.
    seam->fetchBytes = [&](QUrl) -> QCoro::Task<QByteArray> {
        ++fetches;
        co_return fetched;
    };
    seam.apply();
    CodeEditorPage *page = open(QStringLiteral("start"));
    // Selects a part of the text, so that the later check for "nothing selected" proves that the
    // import cleared it.
    page->selectRange(2, 4);

    // Malformed UTF-8 from a file: unchanged.
    QTemporaryDir dir;
    QFile bad(dir.filePath(QStringLiteral("bad.js")));
    QVERIFY(bad.open(QIODevice::WriteOnly));
    // The bytes FF and FE do not occur in valid UTF-8, so a strict decoder has to refuse the whole
    // file instead of putting in replacement characters.
    bad.write("const a = '\xff\xfe';");
    bad.close();
    QVERIFY(!test::wait(page->importFromFile(bad.fileName())));
    QCOMPARE(page->text(), QStringLiteral("start"));
    QVERIFY(!test::wait(page->importFromFile(dir.filePath(QStringLiteral("missing.js")))));

    // Good UTF-8: replaced, caret at the start, nothing selected.
    QFile good(dir.filePath(QStringLiteral("good.js")));
    QVERIFY(good.open(QIODevice::WriteOnly));
    good.write("// größe\nconst main = (c) => c;");
    good.close();
    QVERIFY(test::wait(page->importFromFile(good.fileName())));
    QCOMPARE(page->text(), QStringLiteral("// größe\nconst main = (c) => c;"));
    // A menu with "Paste" alone is the sign that no selection is left.
    QCOMPARE(page->contextMenuItems(), QStringList { QStringLiteral("Paste") });

    // From an address: over 2 MB or malformed is refused, a refused address is not fetched.
    fetched = QByteArray(codeImportLimitBytes + 1, 'a');
    QVERIFY(!test::wait(page->importFromUrl(QStringLiteral("https://example.test/s.js"))));
    // C3 opens a two-byte letter whose second byte is missing, so the text is cut off in the
    // middle of a character.
    fetched = "ok\xc3";
    QVERIFY(!test::wait(page->importFromUrl(QStringLiteral("https://example.test/s.js"))));
    QCOMPARE(page->text(), QStringLiteral("// größe\nconst main = (c) => c;"));
    QVERIFY(!test::wait(page->importFromUrl(QStringLiteral("file:///etc/passwd"))));
    // Still 2, from the two refused downloads above: the file address was turned down before the
    // fetch function was called.
    QCOMPARE(fetches, 2);
    fetched = QByteArray(codeImportLimitBytes, 'b');
    QVERIFY(test::wait(page->importFromUrl(QStringLiteral("https://example.test/s.js"))));
    // The letter b is one byte, so the number of characters equals the number of bytes.
    QCOMPARE(page->text().size(), codeImportLimitBytes);
}

void TestCodeEditor::importUrlValidator_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("error");
    QTest::newRow("empty") << QString() << QStringLiteral("Value cannot be empty");
    QTest::newRow("no scheme") << QStringLiteral("example.com/a.js") << QStringLiteral("Value must be a url");
    QTest::newRow("file") << QStringLiteral("file:///a.js") << QStringLiteral("Value must be a url");
    QTest::newRow("https") << QStringLiteral("https://example.com/a.js") << QString();
    // An empty expected text means that the address is accepted. The check is wider than http and
    // https, but a file address fails it even though it has a scheme.
    QTest::newRow("ftp") << QStringLiteral("ftp://example.com/a.js") << QString();
}

void TestCodeEditor::importUrlValidator()
{
    QFETCH(QString, text);
    QFETCH(QString, error);
    QCOMPARE(CodeEditorPage::validateImportUrl(text).value_or(QString()), error);
}

void TestCodeEditor::closeAsksTheOpener()
{
    bool answer = false;
    int asked = 0;
    // Reads answer at the time of the call, so the same page can first be refused and then be let
    // go.
    CodeEditorPage *page = open(QStringLiteral("x"), [&](QWidget *, QString, QString) -> QCoro::Task<bool> {
        ++asked;
        co_return answer;
    });
    // The guarded pointer turns null when the page is deleted, which makes the closing visible
    // without touching a dead object.
    QPointer<CodeEditorPage> alive(page);
    QVERIFY(!test::wait(page->onBack()));
    QVERIFY(alive);
    answer = true;
    QVERIFY(test::wait(page->onBack()));
    // The page is deleted some time after onBack() returns, so the check waits for it.
    QTRY_VERIFY(!alive);
    QCOMPARE(asked, 2);
}

QTEST_MAIN(TestCodeEditor)
// The code area comes from its module (QScintilla), loaded when the first
// editor opens; without the module the page still edits in a plain area,
// with the same byte positions behind find and selection.
void TestCodeEditor::codeArea_data()
{
    QTest::addColumn<bool>("moduleInstalled");
    QTest::newRow("module") << true;
    QTest::newRow("module missing") << false;
}

void TestCodeEditor::codeArea()
{
    QFETCH(bool, moduleInstalled);
    // An empty list leaves no directory to search, so the module cannot be found. This must come
    // before open(), because the page looks for the module while it opens.
    if (!moduleInstalled)
        LateModule::setSearchDirsForTesting(QStringList {});
    // Runs on an early return too: a failed compare leaves the function at once, and the next test
    // needs the normal directories back.
    auto restore = qScopeGuard([] { LateModule::setSearchDirsForTesting(std::nullopt); });
    CodeEditorPage *page = open(QStringLiteral("é x x"));
    // Compares the class by its name, so the test does not need the headers of QScintilla.
    QCOMPARE(page->editorWidget()->inherits("QsciScintilla"), moduleInstalled);
    QCOMPARE(page->editorWidget()->objectName(), QStringLiteral("codeArea"));
    QVERIFY(!page->saveEnabled());
    QVERIFY(!page->canUndo());
    page->openFind();
    page->setFindText(QStringLiteral("x"));
    QCOMPARE(page->counterText(), QStringLiteral("1/2"));
    page->findNext();
    QCOMPARE(page->counterText(), QStringLiteral("2/2"));
    // One character is selected, though é is two bytes long. Typing z replaces it whole, and a
    // single undo brings it back.
    page->selectRange(0, 1);
    QCOMPARE(page->contextMenuItems(),
             (QStringList { QStringLiteral("Copy"), QStringLiteral("Paste"), QStringLiteral("Cut"), QStringLiteral("Select all") }));
    page->editorWidget()->setFocus();
    QTest::keyClick(page->editorWidget(), Qt::Key_Z);
    QCOMPARE(page->text(), QStringLiteral("z x x"));
    QVERIFY(page->saveEnabled());
    page->undo();
    QCOMPARE(page->text(), QStringLiteral("é x x"));
    QVERIFY(!page->saveEnabled());
    page->replaceText(QStringLiteral("y"));
    QCOMPARE(page->text(), QStringLiteral("y"));
}

#include "tst_code_editor.moc"
