// The gift-card panel and the invite page against panel-sim: the redeem
// endpoints by the configuration's exchange flag, the invite codes with their
// create throttle, copy and QR image, the commission records, withdrawals and
// transfers; offscreen screenshots.

#include "base/Clock.h"
#include "l10n/AppLocalizations.h"
#include "pages/shop/GiftCardPanel.h"
#include "pages/shop/InvitePage.h"
#include "pages/shop/InviteQrDialog.h"
#include "pages/shop/InviteWidgets.h"
#include "pages/shop/PurchaseEnv.h"
#include "pages/shop/TransferDialog.h"
#include "pages/shop/WithdrawDialog.h"
#include "panel/PanelApiClient.h"
#include "panel/PanelSimProcess.h"
#include "panel/RemoteAppConfig.h"
#include "state/UserMessages.h"
#include "support/TestAppServices.h"
#include "support/WaitTask.h"
#include "widgets/Buttons.h"
#include "widgets/Navigator.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QStackedWidget>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

using namespace tv;
using namespace tv::panel;
using namespace tv::panel::test;
using namespace tv::pages::shop;

namespace {

// Drives the real widgets with a real API client against a simulator process, and judges the
// outcome by the requests the simulator recorded, the snack texts in messages and the state of the
// widgets. init reseeds the simulator, logs in and plugs client and messages into seam; cleanup
// unplugs them again. A test first sets its faults, seed changes, configuration and clock, then
// builds the page, because loading already depends on them. Actions return tasks: one that opens a
// dialog is kept in a variable, and the dialog must be closed before the task is awaited.
const QString email = QStringLiteral("invite@tarnvale.test");
const QString password = QStringLiteral("secret123");

// The path is relative to the test binary, so the working directory does not matter. mkpath
// creates missing parents and accepts a directory that already exists.
QString screenshotDir()
{
    const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/../screenshots/shop");
    QDir().mkpath(dir);
    return dir;
}

// The checks in here return from this helper alone when they fail: the test is recorded as failed,
// but the calling slot goes on. Without a dialog there may be no route to wait for, and the loop
// is then skipped.
void shoot(QWidget &w, const QString &name)
{
    // Past the entrance of a dialog.
    for (const widgets::Route *route : w.findChildren<widgets::Route *>())
        QTRY_VERIFY(route->progress() >= 1.0);
    // Gives pending timers and repaints a moment to run before the widget is grabbed.
    QTest::qWait(50);
    QCoreApplication::processEvents();
    QVERIFY(w.grab().save(screenshotDir() + QLatin1Char('/') + name + QStringLiteral(".png")));
}

// Caches a remote configuration with just these two fields set, or removes it when exchange is
// nullopt. The widgets must be built after this call; cleanup removes the configuration, so it
// does not reach the next row.
void setExchange(std::optional<qint64> exchange, const QString &inviteLink = {})
{
    if (!exchange) {
        setCachedRemoteConfig(std::nullopt);
        return;
    }
    RemoteAppConfig config;
    config.exchange = *exchange;
    config.InviteLink = inviteLink;
    setCachedRemoteConfig(config);
}

QStringList snackTexts(const state::RecordingUserMessages &messages)
{
    QStringList out;
    for (const auto &s : messages.snacks)
        out << s.text;
    return out;
}

QString labelText(const QWidget &w, const QString &name)
{
    const auto *label = w.findChild<QLabel *>(name);
    return label ? label->text() : QStringLiteral("<none>");
}

// Gives null when no button of that name exists. Callers dereference the result at once, so the
// page or dialog holding the button must be built by then.
widgets::KitButton *button(const QWidget &w, const QString &name)
{
    return w.findChild<widgets::KitButton *>(name);
}

// Builds n unused-looking entries in the simulator's seed format, numbered from 1: codes(9) gives
// C1 to C9 with rising timestamps. It starts from an explicit array, so n = 0 gives an empty list
// and not a null.
Json codes(int n)
{
    Json list = Json::array();
    for (int i = 1; i <= n; ++i)
        list.push_back(Json { { "id", i },
                              { "user_id", 1 },
                              { "code", "C" + std::to_string(i) },
                              { "status", 0 },
                              { "pv", 0 },
                              { "created_at", 1700000000 + i },
                              { "updated_at", 1700000000 + i } });
    return list;
}

} // namespace

class TestInvitePages : public QObject
{
    Q_OBJECT

    std::unique_ptr<PanelSimProcess> sim;
    // Parsed from the same file the simulator starts with. init restores from it and seedUser
    // copies from it, so tests must not change it.
    Json seed;
    // Made anew by init for each row, so that a login or a changed timeout does not carry over.
    std::unique_ptr<PanelApiClient> client;
    // Outlives the single test, unlike client, and is therefore emptied in init.
    state::RecordingUserMessages messages;
    // The services the pages get. Fields are set through ->, and apply() has to follow each such
    // change, before the page under test is built.
    tv::test::TestAppServices seam;

    QString api() const { return sim->base() + QStringLiteral("/api/v1"); }

    // The page on a navigator (dialogs show there), codes loaded.
    struct Shown
    {
        // Holds the page and is also where tests look for dialogs, which are not children of the
        // page. The two pointers below are plain and are not deleted by this struct.
        std::unique_ptr<widgets::Navigator> nav;
        InvitePage *page = nullptr;
        InvitePageState *state = nullptr;
    };
    // Returns once the codes have loaded, so labels and cards can be read at once. The load counts
    // as one request to invite/fetch, which is why tests that expect a reload look for a count of
    // 2.
    Shown showPage(bool load = true)
    {
        Shown out;
        out.nav = std::make_unique<widgets::Navigator>();
        out.nav->resize(480, 900);
        out.page = new InvitePage(nullptr, false);
        out.nav->setContent(out.page);
        // isVisible() is true just for widgets whose parents are shown as well, so the visibility
        // checks in the tests rest on this call.
        out.nav->show();
        out.state = out.page->state();
        if (load)
            tv::test::wait(out.state->loadInviteCodes());
        return out;
    }

    // Overwrites top-level fields of the first seeded user, then follows the order of init: seed,
    // log in, clear the recorded requests. Faults are left standing, so a test may set one before
    // calling this.
    void seedUser(const Json &changes)
    {
        // A copy: the changes must not reach seed, from which the next init restores the users.
        Json users = seed.at("users");
        for (auto it = changes.begin(); it != changes.end(); ++it)
            users[0][it.key()] = it.value();
        sim->seed(Json { { "users", users } });
        tv::test::wait(client->login(email, password));
        sim->clearRequests();
    }

    // Reads one field of a form-encoded body, as the withdraw and transfer requests send it.
    // FullyDecoded turns percent escapes back into characters; a field that was not sent reads as
    // an empty string.
    static QString sentField(const Json &request, const char *key)
    {
        const QUrlQuery query(QString::fromStdString(request.at("body").get<std::string>()));
        return query.queryItemValue(QString::fromLatin1(key), QUrl::FullyDecoded);
    }

    // For the gift-card requests, whose body is JSON and not a form.
    Json bodyOf(const Json &request) { return parseJson(QByteArray::fromStdString(request.at("body").get<std::string>())); }

private Q_SLOTS:
    // Runs once, so one simulator process serves the whole class. English is loaded because the
    // expected texts are the English ones. If a check fails in here, Qt Test runs none of the test
    // slots.
    void initTestCase()
    {
        l10n::AppLocalizations::load(l10n::Locale { QStringLiteral("en"), std::nullopt, std::nullopt });
        sim = std::make_unique<PanelSimProcess>(QStringLiteral(TV_TEST_DATA_DIR "/invite-seed.json"));
        QVERIFY(sim->started());
        QFile file(QStringLiteral(TV_TEST_DATA_DIR "/invite-seed.json"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        seed = parseJson(file.readAll());
    }

    // Runs before each test and before each row of a table. Faults go first so that none can hit
    // the login, and the base URL is set before the client applies it.
    void init()
    {
        sim->clearFaults();
        // Puts back these three collections, undoing redeemed cards, created codes and moved
        // balances of the previous row.
        sim->seed(Json {
            { "users", seed.at("users") }, { "gift_cards", seed.at("gift_cards") }, { "comm_config", seed.at("comm_config") } });
        setApiBaseUrl(api());
        client = std::make_unique<PanelApiClient>();
        // Shortens the pause between retries to keep the tests quick. Retries themselves stay on,
        // which gives the counts of exactly one request their meaning.
        client->retryPauseUnit = std::chrono::milliseconds(20);
        client->applyBaseUrl();
        tv::test::wait(client->login(email, password));
        // Drops the login from the record, so the tests count from zero.
        sim->clearRequests();
        messages.clear();
        seam.reset();
        seam->panel = client.get();
        seam->messages = &messages;
        seam.apply();
    }

    // Runs after a failed test too. The emptied services are applied before the client is
    // destroyed, so they do not keep a pointer to a deleted object. The base URL and the cached
    // configuration are global and have to be cleared by hand.
    void cleanup()
    {
        seam.reset();
        seam.apply();
        client.reset();
        setApiBaseUrl(std::nullopt);
        setCachedRemoteConfig(std::nullopt);
    }

    // ---- gift card ------------------------------------------------------------------

    void giftCardEndpoints_data()
    {
        // An optional, because a missing configuration and exchange 0 are separate cases, though
        // both hide the panel.
        QTest::addColumn<std::optional<qint64>>("exchange");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<QString>("path"); // empty: nothing is sent
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("snack");
        const QString ok = QStringLiteral("Redeem gift card successfully");
        const QString legacy = QStringLiteral("/api/v1/user/redeemgiftcard");
        const QString current = QStringLiteral("/api/v1/user/gift-card/redeem");
        QTest::newRow("no configuration") << std::optional<qint64>() << "GIFT-100" << false << ""
                                          << ""
                                          << "";
        QTest::newRow("exchange 0") << std::optional<qint64>(0) << "GIFT-100" << false << ""
                                    << ""
                                    << "";
        // The blanks around the code must be gone in the request: the body is exactly
        // {"giftcard":"GIFT-100"}.
        QTest::newRow("exchange 1") << std::optional<qint64>(1) << "  GIFT-100 " << true << legacy << "giftcard" << ok;
        QTest::newRow("exchange 2") << std::optional<qint64>(2) << "GIFT-100" << true << current << "code" << ok;
        // A value other than 1 and 2 still shows the panel and goes to the older path, so 2 alone
        // among these rows selects the newer one.
        QTest::newRow("exchange 5") << std::optional<qint64>(5) << "GIFT-200" << true << legacy << "giftcard" << ok;
        QTest::newRow("blank code") << std::optional<qint64>(2) << "   " << true << ""
                                    << "" << QStringLiteral("Please input the gift card code");
    }

    // Builds the panel through its factory, so the exchange flag decides both whether it shows and
    // which path and key it sends. Rows with shown false end early and do not look at the last
    // three columns.
    void giftCardEndpoints()
    {
        QFETCH(std::optional<qint64>, exchange);
        QFETCH(QString, typed);
        QFETCH(bool, shown);
        QFETCH(QString, path);
        QFETCH(QString, key);
        QFETCH(QString, snack);
        setExchange(exchange);
        int redeemed = 0;
        // The callback holds a reference to redeemed, which is declared first and therefore
        // outlives the panel.
        std::unique_ptr<QWidget> panel(buildGiftCardPanel(nullptr, [&redeemed] { ++redeemed; }));
        panel->resize(400, 200);
        panel->show();
        auto *page = qobject_cast<GiftCardPage *>(panel.get());
        QVERIFY(page);
        QCOMPARE(panel->findChild<QWidget *>(QStringLiteral("giftCardHeader")) != nullptr, shown);
        if (!shown) {
            // The panel was resized to 200 above, so a height of 0 shows that a hidden panel gives
            // up its space and does not merely stay blank.
            QCOMPARE(panel->height(), 0);
            QCOMPARE(sim->requests().size(), size_t(0));
            return;
        }
        auto *content = panel->findChild<QWidget *>(QStringLiteral("giftCardContent"));
        // The panel starts collapsed: its header shows while the content waits for setExpanded.
        QVERIFY(!content->isVisible());
        page->setExpanded(true);
        QVERIFY(content->isVisible());
        page->codeField()->setText(typed);
        tv::test::wait(page->state()->redeem());
        QCOMPARE(snackTexts(messages), snack.isEmpty() ? QStringList() : QStringList { snack });
        // The blank code is refused before sending: the typed text stays and the callback is not
        // called.
        if (path.isEmpty()) {
            QCOMPARE(sim->requests().size(), size_t(0));
            QCOMPARE(page->codeField()->text(), typed);
            QCOMPARE(redeemed, 0);
            return;
        }
        const Json sent = sim->requests();
        QCOMPARE(sent.size(), size_t(1));
        QCOMPARE(QString::fromStdString(sent[0].at("path").get<std::string>()), path);
        // Compares the whole body, so an additional key would fail as well.
        QVERIFY(bodyOf(sent[0]) == (Json { { key.toStdString(), typed.trimmed().toStdString() } }));
        QCOMPARE(page->codeField()->text(), QString());
        QCOMPARE(redeemed, 1);
        QVERIFY(!page->state()->busy);
    }

    void giftCardRefusedKeepsTheCode_data()
    {
        QTest::addColumn<qint64>("exchange");
        QTest::addColumn<QString>("snack");
        // The legacy endpoint refuses with status 400: the panel's message as it is.
        QTest::newRow("legacy") << qint64(1) << QStringLiteral("兑换码无效");
        // The newer path puts its own prefix before the panel's message, while the older one
        // passes it on alone.
        QTest::newRow("current") << qint64(2) << QStringLiteral("Failed to redeem gift card: 兑换码无效");
    }

    // After a refusal the user can correct the code: the text stays, busy is off again and the
    // callback has not run. The count of one shows that a refusal is not retried.
    void giftCardRefusedKeepsTheCode()
    {
        QFETCH(qint64, exchange);
        QFETCH(QString, snack);
        setExchange(exchange);
        int redeemed = 0;
        // Built directly with true instead of through the factory, so here the exchange value
        // matters for the endpoint.
        GiftCardPage page(true, [&redeemed] { ++redeemed; });
        page.setExpanded(true);
        page.codeField()->setText(QStringLiteral("NOPE"));
        tv::test::wait(page.state()->redeem());
        QCOMPARE(snackTexts(messages), QStringList { snack });
        QCOMPARE(page.codeField()->text(), QStringLiteral("NOPE"));
        QCOMPARE(redeemed, 0);
        QVERIFY(!page.state()->busy);
        QCOMPARE(sim->requests().size(), size_t(1));
    }

    void giftCardBusyWhileRedeeming()
    {
        setExchange(2);
        // Holds the reply back for 300 ms, long enough to observe the busy state between sending
        // and answer.
        sim->fault(Json { { "path", "/api/v1/user/gift-card/redeem" }, { "delay_ms", 300 } });
        GiftCardPage page(true, [] {});
        page.resize(400, 200);
        page.show();
        page.setExpanded(true);
        page.codeField()->setText(QStringLiteral("GIFT-100"));
        auto *redeem = page.findChild<GlyphBusyButton *>(QStringLiteral("giftCardRedeem"));
        QVERIFY(redeem);
        // Kept and not awaited, as waiting here would end the busy state before it can be checked.
        auto task = page.state()->redeem();
        QTRY_VERIFY(page.state()->busy);
        QVERIFY(redeem->isBusy());
        QVERIFY(!redeem->button()->isEnabled());
        shoot(page, QStringLiteral("gift-card-busy"));
        // A second press while one runs sends nothing more.
        tv::test::wait(page.state()->redeem());
        // The first request is awaited after the second call has returned. Its end must free the
        // button, and the count below then proves that the two calls sent one request.
        tv::test::wait(std::move(task));
        QVERIFY(!redeem->isBusy());
        QVERIFY(redeem->button()->isEnabled());
        QCOMPARE(sim->countOf(QStringLiteral("/api/v1/user/gift-card/redeem")), 1);
        shoot(page, QStringLiteral("gift-card-open"));
    }

    // ---- invite page: codes, statistics, QR -------------------------------------------

    void invitePageShowsCodesStatisticsAndRecords()
    {
        Shown s = showPage();
        const InvitePage &page = *s.page;
        QCOMPARE(labelText(page, QStringLiteral("inviteCount")), QStringLiteral("2"));
        QCOMPARE(labelText(page, QStringLiteral("commissionRate")), QStringLiteral("20%"));
        QCOMPARE(labelText(page, QStringLiteral("totalCommission")), QStringLiteral("¥22.80"));
        QCOMPARE(labelText(page, QStringLiteral("pendingCommission")), QStringLiteral("¥20.00"));
        QCOMPARE(labelText(page, QStringLiteral("balance")), QStringLiteral("¥12.34"));
        // 2000 cents, the figure the transfer rows calculate with.
        QCOMPARE(labelText(page, QStringLiteral("commissionBalance")), QStringLiteral("¥20.00"));
        QCOMPARE(labelText(page, QStringLiteral("codesHeader")), QStringLiteral("Invite Code List (2)"));
        QCOMPARE(page.findChildren<QWidget *>(QStringLiteral("codeCard")).size(), 2);
        // The records have not loaded: the refresh action waits for their tab.
        QVERIFY(!button(page, QStringLiteral("refresh"))->isEnabled());
        // The records are loaded on demand: opening the page must not ask for them.
        QCOMPARE(sim->countOf(QStringLiteral("/api/v1/user/invite/details")), 0);
        shoot(*s.nav, QStringLiteral("invite-codes-tab"));

        // Switching to the records tab starts their first load.
        s.page->tabBar()->setCurrentIndex(1);
        QTRY_VERIFY(!s.state->recordsLoading);
        QCOMPARE(page.findChildren<QWidget *>(QStringLiteral("recordCard")).size(), 2);
        QCOMPARE(labelText(page, QStringLiteral("recordsHeader")), QStringLiteral("Commission Records (2)"));
        QVERIFY(button(page, QStringLiteral("refresh"))->isEnabled());
        shoot(*s.nav, QStringLiteral("invite-records-tab"));
        // Back and forth does not load them again; the refresh action does.
        s.page->tabBar()->setCurrentIndex(0);
        s.page->tabBar()->setCurrentIndex(1);
        QCOMPARE(sim->countOf(QStringLiteral("/api/v1/user/invite/details")), 1);
        // Refresh reads the codes as well as the records, so invite/fetch also rises to 2,
        // counting the load in showPage.
        button(page, QStringLiteral("refresh"))->click();
        QTRY_VERIFY(s.state->refreshEnabled());
        QCOMPARE(sim->countOf(QStringLiteral("/api/v1/user/invite/details")), 2);
        QCOMPARE(sim->countOf(QStringLiteral("/api/v1/user/invite/fetch")), 2);
    }

    void emptyRecordsAndShortStatistics()
    {
        // A "stat" shorter than the card reads shows the missing figures as 0.
        sim->fault(Json { { "path", "/api/v1/user/invite/fetch" },
                          { "status", 200 },
                          { "content_type", "application/json" },
                          { "body", R"({"data":{"codes":[],"stat":[3]}})" } });
        // The fault above replaces the reply for codes and statistics, whereas the empty records
        // come from the simulator's own data.
        seedUser(Json { { "commission_records", Json::array() } });
        Shown s = showPage();
        QCOMPARE(labelText(*s.page, QStringLiteral("inviteCount")), QStringLiteral("3"));
        QCOMPARE(labelText(*s.page, QStringLiteral("commissionRate")), QStringLiteral("0%"));
        QCOMPARE(labelText(*s.page, QStringLiteral("totalCommission")), QStringLiteral("¥0.00"));
        QCOMPARE(labelText(*s.page, QStringLiteral("pendingCommission")), QStringLiteral("¥0.00"));
        QVERIFY(s.page->findChild<QLabel *>(QStringLiteral("noInviteCode"))->isVisible());
        s.page->tabBar()->setCurrentIndex(1);
        QTRY_VERIFY(!s.state->recordsLoading);
        QVERIFY(s.page->findChild<QLabel *>(QStringLiteral("noCommissionRecords"))->isVisible());
    }

    // The two rows sit on either side of the limit: with 9 codes another may be created, with 10
    // not.
    void createButtonUnderTenCodes_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("offered");
        QTest::newRow("9 codes") << 9 << true;
        QTest::newRow("10 codes") << 10 << false;
    }

    void createButtonUnderTenCodes()
    {
        QFETCH(int, count);
        QFETCH(bool, offered);
        seedUser(Json { { "invite_codes", codes(count) } });
        Shown s = showPage();
        QCOMPARE(s.page->findChildren<QWidget *>(QStringLiteral("codeCard")).size(), count);
        QCOMPARE(button(*s.page, QStringLiteral("createInviteCode"))->isVisible(), offered);
        if (!offered)
            return;
        // The tenth code takes the button away.
        tv::test::wait(s.state->createInviteCode());
        // Ten cards without a further call from the test: creating a code also brings the list up
        // to date.
        QCOMPARE(s.page->findChildren<QWidget *>(QStringLiteral("codeCard")).size(), 10);
        QVERIFY(!button(*s.page, QStringLiteral("createInviteCode"))->isVisible());
    }

    // Walks through four attempts on one page: accepted, too early, timed out, and accepted again
    // after the pause. Page and simulator keep their state between the steps, so their order
    // matters.
    void createIsThrottledAndSentOnce()
    {
        // The throttle is measured on this clock, which moves just by advance(). It is declared
        // before its scope guard and the page, so it is destroyed after both.
        VirtualClock clock;
        ScopedDefaultClock scoped(clock);
        Shown s = showPage();
        const QString save = QStringLiteral("/api/v1/user/invite/save");
        tv::test::wait(s.state->createInviteCode());
        QCOMPARE(sim->countOf(save), 1);
        QCOMPARE(snackTexts(messages), QStringList { QStringLiteral("Invitation code created successfully") });
        // The two seeded codes and the new one.
        QCOMPARE(s.state->codeCount(), 3);
        // One millisecond short of the 3 s limit: the attempt is refused with a message and sends
        // nothing.
        clock.advance(2999);
        tv::test::wait(s.state->createInviteCode());
        QCOMPARE(sim->countOf(save), 1);
        QCOMPARE(snackTexts(messages).last(), QStringLiteral("Do not create invitation codes frequently"));
        // A reply that does not come in time is not asked again: the code may exist already.
        clock.advance(1);
        const auto receive = client->http().timeouts.receive;
        // Shorter than the reply's delay of 900 ms below, so the client gives up first.
        client->http().timeouts.receive = std::chrono::milliseconds(300);
        sim->fault(Json { { "path", save.toStdString() }, { "delay_ms", 900 }, { "times", 1 } });
        tv::test::wait(s.state->createInviteCode());
        // Real time, not the virtual clock: the wait goes past the delayed reply and leaves room
        // for a retry, which would raise the count above 2.
        QTest::qWait(1000);
        // Put back before the next attempt, which has to succeed with the normal limit.
        client->http().timeouts.receive = receive;
        QCOMPARE(sim->countOf(save), 2);
        QVERIFY(s.state->codesError);
        // The prefix appears twice, as the expected text shows. What follows it is the transport's
        // own wording, so the start alone is compared.
        QVERIFY(snackTexts(messages).last().startsWith(
            QStringLiteral("Failed to create invite code: Failed to create invite code: ")));
        // On failure the body switches to its second view.
        QCOMPARE(s.page->findChild<QStackedWidget *>(QStringLiteral("inviteBody"))->currentIndex(), 1);
        // After 3 s a new attempt is allowed, although the last one failed; Retry reloads.
        sim->clearFaults();
        clock.advance(3000);
        tv::test::wait(s.state->createInviteCode());
        QCOMPARE(sim->countOf(save), 3);
        // Success clears the error flag that the timed-out attempt had set.
        QVERIFY(!s.state->codesError);
    }

    void copyUsesTheConfiguredLink_data()
    {
        QTest::addColumn<std::optional<QString>>("prefix");
        QTest::addColumn<QString>("copied");
        QTest::addColumn<QString>("snack");
        const QString ok = QStringLiteral("Invitation code copied to clipboard");
        // An empty copied column stands for a clipboard that is left alone.
        QTest::newRow("no configuration") << std::optional<QString>() << QString()
                                          << QStringLiteral(
                                                 "Failed to copy invitation code: Cannot get config, please try again later");
        // The optional holds an empty string: a configuration exists but has no prefix. Copying
        // then gives the bare code, although a base URL is set.
        QTest::newRow("no prefix: the bare code") << std::optional<QString>(QString()) << QStringLiteral("TV2024") << ok;
        QTest::newRow("prefix") << std::optional<QString>(QStringLiteral("https://go.test/?c="))
                                << QStringLiteral("https://go.test/?c=TV2024") << ok;
    }

    void copyUsesTheConfiguredLink()
    {
        QFETCH(std::optional<QString>, prefix);
        QFETCH(QString, copied);
        QFETCH(QString, snack);
        // Without a prefix nothing is cached, since cleanup removed the configuration of the row
        // before.
        if (prefix)
            setExchange(0, *prefix);
        Shown s = showPage();
        // A known text, so that an untouched clipboard can be told from an overwritten one.
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        s.state->copyInviteCode(QStringLiteral("TV2024"));
        QCOMPARE(QGuiApplication::clipboard()->text(), copied.isEmpty() ? QStringLiteral("before") : copied);
        QCOMPARE(snackTexts(messages), QStringList { snack });
    }

    void qrImageSavedThroughTheSeam_data()
    {
        QTest::addColumn<bool>("choose");
        QTest::newRow("saved") << true;
        QTest::newRow("save dialog cancelled") << false;
    }

    // Replaces the save dialog with a function that records the suggested name and returns a path
    // or nullopt, so that no system dialog opens. Both outcomes must close the QR dialog; they
    // differ in the snack and the file.
    void qrImageSavedThroughTheSeam()
    {
        QFETCH(bool, choose);
        QTemporaryDir dir;
        QString suggested;
        // The folder qr does not exist yet, so saving has to create it.
        const QString target = dir.filePath(QStringLiteral("qr/out.png"));
        // The function refers to locals of this test. cleanup takes it out of the services before
        // the next test starts.
        seam->saveFile = [&](const QString &name, const QString &) -> std::optional<QString> {
            suggested = name;
            if (!choose)
                return std::nullopt;
            return target;
        };
        seam.apply();
        Shown s = showPage();
        // The slash, the backslash and the pair of dots each become one underscore: a_b__c.
        const QString code = QStringLiteral("a/b\\..c");
        s.state->showQrDialog(code);
        QTRY_VERIFY(s.nav->findChild<InviteQrContent *>());
        auto *content = s.nav->findChild<InviteQrContent *>();
        QVERIFY(content->generated());
        if (choose)
            shoot(*s.nav, QStringLiteral("invite-qr-dialog"));
        button(*s.nav, QStringLiteral("qrSave"))->click();
        QTRY_VERIFY(!s.nav->findChild<InviteQrContent *>());
        QCOMPARE(suggested, QStringLiteral("invite_code_a_b__c.png"));
        if (!choose) {
            // Cancelling the save dialog is no failure: nothing is said.
            QCOMPARE(snackTexts(messages), QStringList());
            QVERIFY(!QFile::exists(target));
            return;
        }
        QCOMPARE(snackTexts(messages), QStringList { QStringLiteral("Save成功") });
        QImage saved(target, "PNG");
        // Reads the file back from disk: full size, with a light corner where the margin lies.
        QCOMPARE(saved.size(), QSize(200, 200));
        QCOMPARE(saved.pixelColor(0, 0), QColor(Qt::white));
    }

    // Here the QR dialog itself is cancelled, one step earlier than in the test above: the save
    // function must not even be asked.
    void qrDialogCancelSavesNothing()
    {
        int asked = 0;
        seam->saveFile = [&](const QString &, const QString &) -> std::optional<QString> {
            ++asked;
            return std::nullopt;
        };
        seam.apply();
        Shown s = showPage();
        s.state->showQrDialog(QStringLiteral("TV2024"));
        QTRY_VERIFY(s.nav->findChild<InviteQrContent *>());
        button(*s.nav, QStringLiteral("qrCancel"))->click();
        QTRY_VERIFY(!s.nav->findChild<InviteQrContent *>());
        QCOMPARE(asked, 0);
        QCOMPARE(snackTexts(messages), QStringList());
    }

    // ---- commission: withdraw and transfer --------------------------------------------

    void buttonsNeedACommissionBalance()
    {
        seedUser(Json { { "commission_balance", 0 } });
        Shown s = showPage();
        QVERIFY(!s.page->findChild<GlyphBusyButton *>(QStringLiteral("transfer"))->button()->isEnabled());
        QVERIFY(!s.page->findChild<GlyphBusyButton *>(QStringLiteral("withdraw"))->button()->isEnabled());
    }

    // The limit is measured on the virtual clock, which stands still while the dialog is open. The
    // refused press and the allowed one therefore lie 1999 and 2000 ms after the first.
    void withdrawOpensOnceEveryTwoSeconds()
    {
        VirtualClock clock;
        ScopedDefaultClock scoped(clock);
        Shown s = showPage();
        // The task ends when the dialog closes. Awaiting it here would block the test, as nothing
        // would press Cancel.
        auto pressed = s.state->onWithdrawPressed();
        QTRY_VERIFY(s.nav->findChild<WithdrawDialog *>());
        auto *dialog = s.nav->findChild<WithdrawDialog *>();
        // The button on the page stays busy for as long as the dialog is open.
        QVERIFY(s.page->findChild<GlyphBusyButton *>(QStringLiteral("withdraw"))->isBusy());
        QCOMPARE(dialog->methodField()->count(), 2);
        QCOMPARE(dialog->selectedMethod(), QStringLiteral("Alipay"));
        // An account of blanks is refused under the field and sends nothing.
        dialog->accountField()->setText(QStringLiteral("   "));
        // The account is checked within the click, so the error can be read on the next line
        // without polling.
        dialog->confirmButton()->click();
        QCOMPARE(dialog->accountError().value_or(QString()), QStringLiteral("Please input the collection account"));
        QCOMPARE(sim->countOf(QStringLiteral("/api/v1/user/ticket/withdraw")), 0);
        shoot(*s.nav, QStringLiteral("invite-withdraw-dialog"));
        dialog->cancelButton()->click();
        tv::test::wait(std::move(pressed));
        QTRY_VERIFY(!s.nav->findChild<WithdrawDialog *>());
        QVERIFY(!s.page->findChild<GlyphBusyButton *>(QStringLiteral("withdraw"))->isBusy());
        clock.advance(1999);
        tv::test::wait(s.state->onWithdrawPressed());
        QCOMPARE(messages.snacks.size(), qsizetype(1));
        QCOMPARE(messages.snacks[0].text, QStringLiteral("Operation too frequent, please try again later"));
        QCOMPARE(messages.snacks[0].durationMs, 1000);
        // Still the request of the first press: the refused one stops before asking for the
        // configuration.
        QCOMPARE(sim->countOf(QStringLiteral("/api/v1/user/comm/config")), 1);
        clock.advance(1);
        auto again = s.state->onWithdrawPressed();
        QTRY_VERIFY(s.nav->findChild<WithdrawDialog *>());
        s.nav->findChild<WithdrawDialog *>()->cancelButton()->click();
        tv::test::wait(std::move(again));
    }

    void withdrawConfigWithoutMethods_data()
    {
        QTest::addColumn<QString>("config");
        QTest::addColumn<QString>("snack");
        QTest::newRow("empty list") << R"({"data":{"withdraw_methods":[]}})"
                                    << "Disable withdraw";
        // A missing key is a faulty reply and not a disabled withdrawal, so it gives the parser's
        // message instead of the text of the row above.
        QTest::newRow("no key") << R"({"data":{"withdraw_close":0}})"
                                << "Failed to get withdraw config:withdraw_methods: expected array, got null";
    }

    void withdrawConfigWithoutMethods()
    {
        QFETCH(QString, config);
        QFETCH(QString, snack);
        sim->fault(Json { { "path", "/api/v1/user/comm/config" },
                          { "status", 200 },
                          { "content_type", "application/json" },
                          { "body", config.toStdString() } });
        Shown s = showPage();
        // Can be awaited directly: no dialog opens in these rows, so the task ends by itself.
        tv::test::wait(s.state->onWithdrawPressed());
        QVERIFY(!s.nav->findChild<WithdrawDialog *>());
        QCOMPARE(snackTexts(messages), QStringList { snack });
    }

    void withdrawErrorMapping_data()
    {
        // A null value means that no fault is set and the simulator answers by itself. The path is
        // not part of the table; the test adds it.
        QTest::addColumn<Json>("fault");
        QTest::addColumn<QString>("snack");
        QTest::addColumn<bool>("closed");
        const QString failed = QStringLiteral("The withdrawal application failed");
        auto reply = [](int status, const char *body) {
            return Json { { "status", status }, { "content_type", "application/json" }, { "body", body } };
        };
        QTest::newRow("accepted") << Json()
                                  << QStringLiteral("The withdrawal application has been submitted, please wait for review")
                                  << true;
        // The word TRUE as a string counts as success, while 0 and "yes" below are refusals
        // despite status 200.
        QTest::newRow("data TRUE") << reply(200, R"({"data":"TRUE"})")
                                   << QStringLiteral("The withdrawal application has been submitted, please wait for review")
                                   << true;
        QTest::newRow("data 0") << reply(200, R"({"data":0})") << failed << false;
        QTest::newRow("data yes") << reply(200, R"({"data":"yes"})") << failed << false;
        // Without data the reply is an error even with status 200, and its message becomes part of
        // the snack.
        QTest::newRow("message, no data") << reply(200, R"({"message":"M"})")
                                          << failed + QStringLiteral(":Failed to submit withdraw application: M") << false;
        QTest::newRow("status 422 with message")
            << reply(422, R"({"message":"bad account"})")
            << failed + QStringLiteral(":Failed to submit withdraw application: bad account") << false;
        // Neither data nor message: a fixed text takes the place of the panel's words.
        QTest::newRow("abnormal") << reply(200, R"({"other":1})")
                                  << failed
                + QStringLiteral(":Failed to submit withdraw application: Failed to submit withdraw "
                                 "application, server returned abnormal data")
                                  << false;
        QTest::newRow("connection dropped") << Json { { "drop", true } }
                                            << failed + QStringLiteral(":Failed to get API request, please check balance info!")
                                            << false;
    }

    // Submits the same form for each row and lets the reply decide. Success closes the dialog and
    // reloads the page; failure leaves the dialog open for another try.
    void withdrawErrorMapping()
    {
        QFETCH(Json, fault);
        QFETCH(QString, snack);
        QFETCH(bool, closed);
        const QString path = QStringLiteral("/api/v1/user/ticket/withdraw");
        if (!fault.is_null()) {
            fault["path"] = path.toStdString();
            sim->fault(fault);
        }
        Shown s = showPage();
        auto pressed = s.state->onWithdrawPressed();
        QTRY_VERIFY(s.nav->findChild<WithdrawDialog *>());
        auto *dialog = s.nav->findChild<WithdrawDialog *>();
        // The second method, USDT, so the request shows the choice made and not the default,
        // Alipay.
        dialog->methodField()->setCurrentIndex(1);
        dialog->accountField()->setText(QStringLiteral("  wallet-1 "));
        dialog->confirmButton()->click();
        QTRY_COMPARE(messages.snacks.size(), qsizetype(1));
        QCOMPARE(snackTexts(messages), QStringList { snack });
        const Json sent = sim->requestsTo(path);
        // Sent once: a withdrawal is never repeated by a retry.
        QCOMPARE(sent.size(), size_t(1));
        QCOMPARE(sentField(sent[0], "withdraw_account"), QStringLiteral("wallet-1"));
        QCOMPARE(sentField(sent[0], "withdraw_method"), QStringLiteral("USDT"));
        if (closed) {
            QTRY_VERIFY(!s.nav->findChild<WithdrawDialog *>());
            // The second fetch, after the one in showPage, brings the new balance.
            QTRY_COMPARE(sim->countOf(QStringLiteral("/api/v1/user/invite/fetch")), 2);
        } else {
            QVERIFY(s.nav->findChild<WithdrawDialog *>());
            QVERIFY(!dialog->submitting());
            QVERIFY(dialog->confirmButton()->isEnabled());
            // On failure the dialog does not close by itself, and the task awaited below needs it
            // closed.
            dialog->cancelButton()->click();
        }
        tv::test::wait(std::move(pressed));
    }

    // The commission balance is 2000 cents. Amounts are typed in whole units and sent in cents,
    // and the checks apply to the rounded cents.
    void transferAmounts_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<qint64>("cents"); // -1: nothing is sent
        QTest::addColumn<QString>("snack");
        const QString amount = QStringLiteral("Please input the amount");
        const QString more = QStringLiteral("Amount to transfer cannot be greater than the current commission balance");
        const QString ok = QStringLiteral("Transfer success");
        QTest::newRow("abc") << "abc" << qint64(-1) << amount;
        QTest::newRow("0") << "0" << qint64(-1) << amount;
        QTest::newRow("-1") << "-1" << qint64(-1) << amount;
        // 0.4 cents rounds to 0 and is refused like a plain 0.
        QTest::newRow("0.004 rounds to nothing") << "0.004" << qint64(-1) << amount;
        // Exactly the balance is allowed, and the blanks around the number are ignored.
        QTest::newRow("whole balance") << " 20 " << qint64(2000) << ok;
        // 2001 cents, one more than the balance.
        QTest::newRow("above balance") << "20.01" << qint64(-1) << more;
        // 12.5 cents: a half rounds up to 13.
        QTest::newRow("0.125 rounds up") << "0.125" << qint64(13) << ok;
        QTest::newRow("0.005 is a cent") << "0.005" << qint64(1) << ok;
        QTest::newRow("12.5") << "12.5" << qint64(1250) << ok;
    }

    // Types an amount and checks both ends: the cents in the request and the balance shown
    // afterwards. For 12.5 the request says 1250 and the page must come to show the money text of
    // 750 cents.
    void transferAmounts()
    {
        QFETCH(QString, typed);
        QFETCH(qint64, cents);
        QFETCH(QString, snack);
        Shown s = showPage();
        auto pressed = s.state->onTransferPressed();
        QTRY_VERIFY(s.nav->findChild<TransferDialog *>());
        auto *dialog = s.nav->findChild<TransferDialog *>();
        QCOMPARE(labelText(*dialog, QStringLiteral("transferCurrency")), QStringLiteral("¥"));
        dialog->amountField()->setText(typed);
        // One row is enough for the picture.
        if (cents == 2000)
            shoot(*s.nav, QStringLiteral("invite-transfer-dialog"));
        dialog->confirmButton()->click();
        QTRY_COMPARE(messages.snacks.size(), qsizetype(1));
        QCOMPARE(snackTexts(messages), QStringList { snack });
        const Json sent = sim->requestsTo(QStringLiteral("/api/v1/user/transfer"));
        // A refused amount keeps the dialog open, so the test has to close it for the task to end.
        if (cents < 0) {
            QCOMPARE(sent.size(), size_t(0));
            QVERIFY(s.nav->findChild<TransferDialog *>());
            dialog->cancelButton()->click();
        } else {
            QCOMPARE(sent.size(), size_t(1));
            QCOMPARE(sentField(sent[0], "transfer_amount"), QString::number(cents));
            QTRY_VERIFY(!s.nav->findChild<TransferDialog *>());
            // The balances are read again.
            QTRY_COMPARE(labelText(*s.page, QStringLiteral("commissionBalance")), panel::formatMoney(2000 - cents));
        }
        tv::test::wait(std::move(pressed));
    }

    void transferFailuresKeepTheDialog_data()
    {
        QTest::addColumn<Json>("fault");
        QTest::addColumn<QString>("snack");
        // A plain false carries no reason, so the snack has no detail.
        QTest::newRow("refused") << Json {
            { "status", 200 }, { "content_type", "application/json" }, { "body", R"({"data":false})" }
        } << QStringLiteral("Transfer failed");
        QTest::newRow("message") << Json {
            { "status", 400 }, { "content_type", "application/json" }, { "body", R"({"message":"余额不足"})" }
        } << QStringLiteral("Transfer failed: Failed to transfer commission: 余额不足");
        // The text after the last colon depends on the transport, so the row gives the beginning
        // alone.
        QTest::newRow("connection dropped") << Json { { "drop", true } }
                                            << QStringLiteral("Transfer failed: Failed to transfer commission: ");
    }

    void transferFailuresKeepTheDialog()
    {
        QFETCH(Json, fault);
        QFETCH(QString, snack);
        fault["path"] = "/api/v1/user/transfer";
        sim->fault(fault);
        Shown s = showPage();
        auto pressed = s.state->onTransferPressed();
        QTRY_VERIFY(s.nav->findChild<TransferDialog *>());
        auto *dialog = s.nav->findChild<TransferDialog *>();
        // 500 cents, within the balance, so the amount passes the dialog's checks and the fault
        // decides.
        dialog->amountField()->setText(QStringLiteral("5"));
        dialog->confirmButton()->click();
        QTRY_COMPARE(messages.snacks.size(), qsizetype(1));
        // Cuts the snack to the length of the expected text, because the end is not fixed for a
        // dropped connection.
        QCOMPARE(snackTexts(messages).first().left(snack.size()), snack);
        // Never sent twice by a retry.
        QCOMPARE(sim->countOf(QStringLiteral("/api/v1/user/transfer")), 1);
        QVERIFY(s.nav->findChild<TransferDialog *>());
        // The dialog is ready for another attempt, with the submission marked as over.
        QVERIFY(!dialog->submitting());
        dialog->cancelButton()->click();
        tv::test::wait(std::move(pressed));
    }
};

QTEST_MAIN(TestInvitePages)
#include "tst_invite_pages.moc"
