// The landing proxy page and its form: the port and address validators, the
// cards' texts, the core restarts of enabling, disabling, deleting and
// editing (the active entry's edit restarts too), the stored document with
// its passwords in the keyring (moved there as an older document is loaded),
// ids for entries stored without one. Pictures in English and Chinese.

#include "ProfilesTestSupport.h"

#include "config/Preferences.h"
#include "config/SecretStore.h"
#include "core/LandingProxy.h"
#include "pages/profiles/LandingProxyPage.h"
#include "pages/profiles/ProfilesPages.h"
#include "support/TestAppServices.h"
#include "pages/profiles/ProfilesWidgets.h"
#include "support/WaitTask.h"
#include "widgets/Buttons.h"
#include "widgets/KitTheme.h"
#include "widgets/Navigator.h"
#include "widgets/Sheets.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

using namespace tv;
using namespace tv::pages::profiles;
using core::LandingProxy;
using core::LandingProxyStore;

namespace {

// Drives the landing proxy page, its form and LandingProxyStore against a real preferences file
// and secret store, with the core restart replaced by a counter. init() builds the stores, the
// services and the window, and cleanup() takes the window and the services down again. Tests that
// need entries write them to the preferences before a page is opened, because the page reads its
// store while it loads. They then act through the page or the form and compare three places: the
// page's own store, the JSON document and the secret store. The restart counter is part of the
// same fixture, so its expected values add up within one test.
LandingProxy entry(const QString &id, const QString &label, const QString &ip, int port = 1080, const QString &user = {},
                   const QString &password = {})
{
    LandingProxy p;
    p.id = id;
    p.label = label;
    p.ip = ip;
    p.port = port;
    p.username = user;
    p.password = password;
    return p;
}

} // namespace

// QtTest calls the private slots by name: initTestCase() once, then init() and cleanup() around
// each test function, and around each row where a test has a _data slot. State kept in the members
// is therefore only good for one test or row, apart from the directory and the run number.
class TestLandingProxyPage : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    // Paired with portValidator() by its name alone; renaming one of the two without the other
    // leaves the test without its rows.
    void portValidator_data();
    void portValidator();
    void addressValidator();
    void cardTexts();
    void formStartAndSave();
    void restarts();
    void keyringRoundTrip();
    void olderDocumentMovesAtLoad();
    void entriesWithoutIdKeepTheirIds();
    void screenshots();
    void framedAsShown_data();
    void framedAsShown();

private:
    LandingProxyPage *openPage();
    // Given to the services as their restartCore. A QCoro task starts running when it is called
    // and nothing here suspends, so the count has already risen when the caller gets the task
    // back.
    QCoro::Task<QString> countRestart()
    {
        ++m_restarts;
        co_return QString();
    }

    // Declared before the preferences, so it is destroyed after them: members go in reverse order,
    // and the directory is removed only when nothing holds a file in it.
    QTemporaryDir m_dir;
    // Numbers the preferences files, so that no test reads the document an earlier one stored.
    int m_run = 0;
    // Shared with the Preferences object, which receives the same pointer in init().
    std::shared_ptr<config::SecretStore> m_secrets;
    std::unique_ptr<config::Preferences> m_prefs;
    std::unique_ptr<test::TestWindow> m_window;
    // An optional, so that the services can be set up and taken down for each test while the
    // fixture object lives on.
    std::optional<test::TestAppServices> m_seam;
    int m_restarts = 0;
};

void TestLandingProxyPage::initTestCase()
{
    test::loadLanguage(QStringLiteral("en"));
}

// The order matters: the services hold raw pointers to the preferences and the secret store, so
// both are built first, and the services are applied before the window that will show pages using
// them.
void TestLandingProxyPage::init()
{
    ++m_run;
    // The name is the same for all tests, unlike the preferences file. The tests that look up a
    // password do so under ids of their own: one made by the form, and "7".
    m_secrets = std::make_shared<config::KeychainSecretStore>(QStringLiteral("TarnvaleTest"));
    const QString path = m_dir.filePath(QStringLiteral("prefs-%1.json").arg(m_run));
    // The path is captured by value, so the callback stays usable after this function has
    // returned.
    m_prefs = std::make_unique<config::Preferences>([path] { return config::Preferences::openFile(path); }, m_secrets);
    m_restarts = 0;
    m_seam.emplace();
    m_seam->services().preferences = m_prefs.get();
    m_seam->services().secrets = m_secrets.get();
    m_seam->services().restartCore = [this] { return countRestart(); };
    m_seam->apply();
    m_window = std::make_unique<test::TestWindow>();
}

// The window goes first because its pages may still use the services while they are destroyed. The
// preferences and secrets stay until the next init() replaces them, by which time no services
// point at them.
void TestLandingProxyPage::cleanup()
{
    m_window.reset();
    m_seam.reset();
}

// Opens a side sheet page and returns once its store is loaded, so callers can read store() and
// cards() at once.
LandingProxyPage *TestLandingProxyPage::openPage()
{
    auto *page = new LandingProxyPage(widgets::SheetType::sideSheet);
    widgets::openAdaptivePage(page, &m_window->navigator);
    // On failure QTRY_VERIFY runs a plain "return;", which does not compile in a function that
    // returns a value; the lambda gives it a void one. A timeout thus marks the test as failed but
    // still returns the page.
    [&] { QTRY_VERIFY(!page->isLoading()); }();
    return page;
}

void TestLandingProxyPage::portValidator_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("error"); // empty: valid
    // The parsed number; 0 stands for no result, as portValidator() turns an empty optional into
    // 0.
    QTest::addColumn<int>("port");
    QTest::newRow("0") << u"0"_qs << landingTexts::portInvalid << 0;
    // One above the highest port, 65535, which has a valid row below; together with the row for 0
    // this fixes the range at 1 to 65535.
    QTest::newRow("65536") << u"65536"_qs << landingTexts::portInvalid << 0;
    QTest::newRow("12a") << u"12a"_qs << landingTexts::portInvalid << 0;
    QTest::newRow("65535") << u"65535"_qs << QString() << 65535;
    // A hexadecimal prefix is accepted: 0x50 is 5 * 16 = 80. A leading plus sign and blanks around
    // the number are accepted as well.
    QTest::newRow("0x50") << u"0x50"_qs << QString() << 80;
    QTest::newRow("+80") << u"+80"_qs << QString() << 80;
    QTest::newRow("padded") << u" 1080 "_qs << QString() << 1080;
    QTest::newRow("-1") << u"-1"_qs << landingTexts::portInvalid << 0;
    // Blanks alone count as nothing entered and get the "required" text, not the "invalid" one.
    QTest::newRow("blank") << u"  "_qs << landingTexts::portRequired << 0;
}

void TestLandingProxyPage::portValidator()
{
    QFETCH(QString, text);
    QFETCH(QString, error);
    QFETCH(int, port);
    // The validator returns no value for a valid port; value_or turns that into the empty text of
    // the error column. Both functions run on the same text, so they cannot disagree about what is
    // valid.
    QCOMPARE(validateLandingPort(text).value_or(QString()), error);
    QCOMPARE(parseLandingPort(text).value_or(0), port);
}

void TestLandingProxyPage::addressValidator()
{
    // Blanks alone count as a missing address. The expected value is spelled as an optional
    // because QCOMPARE wants the same type on both sides.
    QCOMPARE(validateLandingAddress(u" "_qs), std::optional<QString>(landingTexts::addressRequired));
    QCOMPARE(validateLandingAddress(u"proxy.example.com"_qs), std::nullopt);
}

void TestLandingProxyPage::cardTexts()
{
    // Without a label the title falls back to address and port; the next line shows that a label
    // replaces both.
    QCOMPARE(landingTitle(entry(u"1"_qs, QString(), u"10.0.0.1"_qs)), u"10.0.0.1:1080"_qs);
    QCOMPARE(landingTitle(entry(u"1"_qs, u"US"_qs, u"10.0.0.1"_qs)), u"US"_qs);
    LandingProxy http = entry(u"1"_qs, u"US"_qs, u"h.example"_qs, 8080, u"me"_qs);
    http.protocol = u"http"_qs;
    // The subtitle is the protocol in capitals, then address and port. The last part,
    // "authentication needed", appears because a user name is set; this entry has no password.
    QCOMPARE(landingSubtitle(http), u"HTTP · h.example:8080 · 需认证"_qs);
    // entry() leaves the protocol alone, so this also checks that a new LandingProxy is a SOCKS5
    // one.
    QCOMPARE(landingSubtitle(entry(u"1"_qs, u"US"_qs, u"h"_qs)), u"SOCKS5 · h:1080"_qs);
}

void TestLandingProxyPage::formStartAndSave()
{
    // A new entry: port 1080 and SOCKS5; a blank address and a bad port stay.
    auto *form = new LandingProxyEditDialog(widgets::SheetType::sideSheet, std::nullopt);
    widgets::RouteResult closed;
    bool done = false;
    widgets::openAdaptivePage(form, &m_window->navigator, [&](const widgets::RouteResult &r) {
        closed = r;
        done = true;
    });
    QCOMPARE(form->portField()->text(), u"1080"_qs);
    QCOMPARE(form->protocolField()->currentData().toString(), u"socks5"_qs);
    QCOMPARE(form->passwordField()->echoMode(), QLineEdit::Password);
    // Typed key by key rather than set, as setText() does not raise textEdited. The error has to
    // be there before any save.
    QTest::keyClicks(form->portField(), u"x"_qs); // validates as the user types
    QCOMPARE(form->portError(), landingTexts::portInvalid);
    // A refused save returns no entry and leaves the form open, with the errors shown at the
    // fields.
    QCOMPARE(form->save(), std::nullopt);
    QCOMPARE(form->addressError(), landingTexts::addressRequired);
    QVERIFY(!done);
    form->addressField()->setText(u"  1.2.3.4 "_qs);
    // Hexadecimal again: 4 * 256 + 3 * 16 + 8 = 1080, which is what the saved entry must hold, as
    // a number and not as the typed text.
    form->portField()->setText(u"0x438"_qs);
    form->protocolField()->setCurrentIndex(1);
    form->passwordField()->setText(u" secret "_qs);
    const std::optional<LandingProxy> saved = form->save();
    QVERIFY(saved);
    QTRY_VERIFY(done);
    // The entry reaches the opener as the route's result, packed in a variant. It may only be
    // unpacked after the callback has run, hence the wait for done above.
    const std::optional<LandingProxy> result = landingFromVariant(*closed);
    QCOMPARE(result->ip, u"1.2.3.4"_qs);
    QCOMPARE(result->port, 1080);
    QCOMPARE(result->protocol, u"http"_qs);
    // The blanks around the password are gone, like those around the address.
    QCOMPARE(result->password, u"secret"_qs);
    // The form was opened without an entry, so it had to make the id itself; the keyring name of
    // the password is built from it.
    QVERIFY(!result->id.isEmpty());
}

// Follows one running count of restarts through the whole life of two entries: 1 and 2 for
// enabling A and B, still 2 after editing A, 3 after editing B, still 3 after deleting A, 4 after
// deleting B.
void TestLandingProxyPage::restarts()
{
    const LandingProxyStore stored = LandingProxyStore::create(
        std::nullopt, { entry(u"a"_qs, u"A"_qs, u"1.1.1.1"_qs), entry(u"b"_qs, QString(), u"2.2.2.2"_qs) });
    // Saved before the page is opened, as the page takes its entries from the store when it loads.
    QVERIFY(test::wait(LandingProxyStore::save(stored, *m_prefs, *m_secrets)));
    LandingProxyPage *page = openPage();
    QCOMPARE(page->cards().size(), 2);

    // Enable A, then B: B is the only active one; each restarts once.
    test::wait(page->toggleActive(page->store().items[0]));
    QCOMPARE(m_restarts, 1);
    test::wait(page->toggleActive(page->store().items[1]));
    QCOMPARE(m_restarts, 2);
    QCOMPARE(page->store().activeId, std::optional<QString>(u"b"_qs));
    QCOMPARE(page->cards()[1]->property("active").toBool(), true);
    QCOMPARE(page->cards()[0]->property("active").toBool(), false);

    // Editing a not active entry saves without a restart; the active one restarts.
    auto editAndSave = [&](const LandingProxy &e, const QString &label) {
        page->editItem(e);
        QTRY_VERIFY(m_window->top<LandingProxyEditDialog>());
        LandingProxyEditDialog *form = m_window->top<LandingProxyEditDialog>();
        QCOMPARE(form->addressField()->text(), e.ip);
        form->labelField()->setText(label);
        form->save();
        test::settle(10);
    };
    editAndSave(page->store().items[0], u"A2"_qs);
    QTRY_COMPARE(page->store().items[0].label, u"A2"_qs);
    // The new label is already visible here, so the save went through and the count is compared
    // after it.
    QCOMPARE(m_restarts, 2);
    editAndSave(page->store().items[1], u"B2"_qs);
    QTRY_COMPARE(m_restarts, 3);

    // Deleting asks first, naming the entry; "取消" keeps it.
    page->deleteItem(page->store().items[0]);
    QTRY_VERIFY(m_window->top<MessageDialog>());
    QVERIFY(m_window->top<MessageDialog>()->text().contains(u"确定要删除 \"A2\" 吗？"_qs));
    // findChildren lists the buttons in the order they were added to the dialog: index 0 is
    // cancel, index 1 confirms. Swapping the buttons in the dialog would turn these clicks round.
    m_window->top<MessageDialog>()->findChildren<widgets::KitButton *>()[0]->click();
    test::settle(10);
    QCOMPARE(page->store().items.size(), 2);
    // Deleting the other entry: no restart; deleting the active one: a restart.
    page->deleteItem(page->store().items[0]);
    QTRY_VERIFY(m_window->top<MessageDialog>());
    m_window->top<MessageDialog>()->findChildren<widgets::KitButton *>()[1]->click();
    QTRY_COMPARE(page->store().items.size(), 1);
    QCOMPARE(m_restarts, 3);
    // After the first deletion B has moved up to index 0, and B is the active entry.
    page->deleteItem(page->store().items[0]);
    QTRY_VERIFY(m_window->top<MessageDialog>());
    m_window->top<MessageDialog>()->findChildren<widgets::KitButton *>()[1]->click();
    QTRY_COMPARE(m_restarts, 4);
    QVERIFY(page->store().items.isEmpty());
    // Deleting the active entry also clears the active id, so the store never names an entry that
    // is gone.
    QCOMPARE(page->store().activeId, std::nullopt);
    QVERIFY(page->emptyState()->isVisible());
}

void TestLandingProxyPage::keyringRoundTrip()
{
    // Added through the page: the document holds no password, the keyring does,
    // and a new page shows it again.
    LandingProxyPage *page = openPage();
    QVERIFY(page->emptyState()->isVisible());
    page->addItem();
    QTRY_VERIFY(m_window->top<LandingProxyEditDialog>());
    LandingProxyEditDialog *form = m_window->top<LandingProxyEditDialog>();
    form->addressField()->setText(u"proxy.example.com"_qs);
    form->usernameField()->setText(u"me"_qs);
    // The blank and the "ö" inside the password check that it comes back from the keyring
    // character for character.
    form->passwordField()->setText(u"p@ss wörd"_qs);
    form->save();
    QTRY_COMPARE(page->store().items.size(), 1);
    // An added entry is not active, so the core has nothing to pick up and is not restarted.
    QCOMPARE(m_restarts, 0);
    const QString id = page->store().items[0].id;
    // The page lists the entry before the document is necessarily written, so this polls until the
    // stored text holds the new id.
    QTRY_VERIFY(test::wait(m_prefs->getString(config::prefs::landingProxy())).value_or(QString()).contains(id));
    const QString document = *test::wait(m_prefs->getString(config::prefs::landingProxy()));
    // Searches for the plain ASCII part, which would be found even if the JSON writer escaped the
    // "ö".
    QVERIFY(!document.contains(u"p@ss"_qs));
    QCOMPARE(test::wait(m_secrets->read(core::landingPasswordName(id))), std::optional<QString>(u"p@ss wörd"_qs));
    LandingProxyPage *again = openPage();
    // The document has no password, so a second page can only have got this one from the keyring.
    QCOMPARE(again->store().items[0].password, u"p@ss wörd"_qs);
}

void TestLandingProxyPage::olderDocumentMovesAtLoad()
{
    // Written as raw JSON past LandingProxyStore::save(), which would have moved the password out
    // already. Label, port and protocol are left out, so loading has to cope with missing fields
    // too.
    QVERIFY(test::wait(m_prefs->setString(config::prefs::landingProxy(),
                                          QString::fromUtf8(R"({"activeId":"7","items":[{"id":"7","ip":"h","password":"old"}]})"))));
    const LandingProxyStore loaded = test::wait(LandingProxyStore::load(*m_prefs, *m_secrets));
    // The caller still gets the password in the loaded entry, although the document no longer
    // holds it afterwards.
    QCOMPARE(loaded.items[0].password, u"old"_qs);
    // Moved as it is loaded, without a save by the page.
    QVERIFY(!test::wait(m_prefs->getString(config::prefs::landingProxy()))->contains(u"old"_qs));
    QCOMPARE(test::wait(m_secrets->read(core::landingPasswordName(u"7"_qs))), std::optional<QString>(u"old"_qs));
}

void TestLandingProxyPage::entriesWithoutIdKeepTheirIds()
{
    QVERIFY(test::wait(m_prefs->setString(config::prefs::landingProxy(),
                                          QString::fromUtf8(R"({"items":[{"ip":"a"},{"ip":"b"}]})"))));
    const LandingProxyStore first = test::wait(LandingProxyStore::load(*m_prefs, *m_secrets));
    QCOMPARE(first.items.size(), 2);
    // Two entries without an id must not end up with the same one, or enabling and deleting could
    // not tell them apart.
    QVERIFY(first.items[0].id != first.items[1].id);
    // The ids were written back: a second reader (the configuration
    // generation) sees the same ones, so activating one is kept.
    const LandingProxyStore second = test::wait(LandingProxyStore::load(*m_prefs, *m_secrets));
    // If each load made new ids, an active id stored by one reader would match no entry in the
    // next.
    QCOMPARE(second.items[0].id, first.items[0].id);
    QCOMPARE(second.items[1].id, first.items[1].id);
}

void TestLandingProxyPage::screenshots()
{
    LandingProxyStore stored = LandingProxyStore::create(
        u"us"_qs, { entry(u"us"_qs, u"美国落地"_qs, u"1.2.3.4"_qs, 1080, u"me"_qs), entry(u"jp"_qs, QString(), u"10.0.0.1"_qs, 8080) });
    // Set afterwards because entry() has no parameter for the protocol; the pictures then show one
    // card of each kind.
    stored.items[1].protocol = u"http"_qs;
    QVERIFY(test::wait(LandingProxyStore::save(stored, *m_prefs, *m_secrets)));
    for (const QString &lang : { u"en"_qs, u"zh"_qs }) {
        test::loadLanguage(lang, lang == u"zh"_qs ? std::optional<QString>(u"CN"_qs) : std::nullopt);
        auto *page = new LandingProxyPage(widgets::SheetType::sideSheet);
        widgets::PageOrSideSheetOptions options;
        options.width = 400;
        // The page already exists, so the builder ignores the sheet type it is offered and returns
        // the side sheet built above.
        widgets::showPageOrSideSheet(&m_window->navigator, [page](widgets::SheetType) { return page; }, options);
        QTRY_VERIFY(!page->isLoading());
        QTest::qWait(400);
        test::saveShot(&m_window->navigator, u"landing-proxy-"_qs + lang);
        page->editItem(page->store().items[0]);
        QTest::qWait(400);
        test::saveShot(&m_window->navigator, u"landing-proxy-form-"_qs + lang);
        // Closes the form and then the page below it, giving each route time to go, so that the
        // next language starts with an empty navigator.
        while (m_window->navigator.topRoute()) {
            m_window->navigator.topRoute()->close();
            test::settle();
        }
    }
    // Tests that run after this one expect the English texts, and initTestCase() does not run
    // again.
    test::loadLanguage(u"en"_qs);
}

// The pages the dashboard's shortcut cards and the settings rows build are
// framed the way they are shown: pushed as a full page with a back button in
// the narrow window, a side sheet with its close button in a wide one.
void TestLandingProxyPage::framedAsShown_data()
{
    QTest::addColumn<int>("which");
    QTest::addColumn<bool>("narrow");
    for (int which = 0; which < 3; ++which) {
        const char *name = which == 0 ? "landing proxy" : which == 1 ? "added rules" : "overwrite scripts";
        QTest::addRow("%s, narrow", name) << which << true;
        QTest::addRow("%s, wide", name) << which << false;
    }
}

void TestLandingProxyPage::framedAsShown()
{
    QFETCH(int, which);
    QFETCH(bool, narrow);
    widgets::KitTheme::instance().setMobileView(narrow);
    QWidget *(*build)(QWidget *) = which == 0 ? &pages::profiles::buildLandingProxyPage
        : which == 1                          ? &pages::profiles::buildAddedRulesPage
                                              : &pages::profiles::buildOverwriteScriptsPage;
    // As the dashboard's shortcut card opens it.
    widgets::PageOrSideSheetOptions options;
    options.width = 400;
    options.blur = true;
    widgets::Route *route = widgets::showPageOrSideSheet(
        m_window->navigator.content(), [build](widgets::SheetType) { return build(nullptr); }, options);
    // The view mode belongs to a theme object shared by the whole process. It is put back before
    // the first check, because a failing QVERIFY returns at once and would leave the narrow mode
    // on for later rows.
    widgets::KitTheme::instance().setMobileView(false);
    QVERIFY(route);
    // This check and the next pin the route to exactly one of the two kinds, so a page shown in
    // the wrong frame fails in both widths.
    QCOMPARE(qobject_cast<widgets::PageRoute *>(route) != nullptr, narrow);
    QCOMPARE(qobject_cast<widgets::SideSheetRoute *>(route) != nullptr, !narrow);
    auto *frame = route->findChild<widgets::AdaptiveSheetScaffold *>();
    QVERIFY(frame);
    QCOMPARE(frame->type(), narrow ? widgets::SheetType::page : widgets::SheetType::sideSheet);
    auto *back = route->findChild<widgets::KitButton *>(u"back"_qs);
    auto *close = route->findChild<widgets::KitButton *>(u"close"_qs);
    if (narrow) {
        QVERIFY(back);
        QVERIFY(!close);
    } else {
        QVERIFY(back || close); // a side sheet: close, or back before its own actions
    }
    // The pointer turns null when the route is destroyed, which may happen some time after
    // requestPop() returns; the last check waits for that.
    QPointer<widgets::Route> gone(route);
    route->requestPop();
    QTRY_VERIFY(!gone);
}

// Supplies main() for this test program. The moc output is included below it because a class with
// Q_OBJECT that is declared in a .cpp file needs its generated code in the same file.
QTEST_MAIN(TestLandingProxyPage)
#include "tst_landing_proxy_page.moc"
