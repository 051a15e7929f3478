// The support pages against the panel stand-in, their throttles, guards and
// polls in virtual time: the notice center (handed notices, show filter,
// throttle anchored at the start of the last load, expanded card with a
// failing image), the ticket list (marks, badges, 15 s refresh and the
// application's state, create with its guard, a refused creation keeping the
// form), the ticket detail (three attempts, bubbles added per new message, a
// refused reply keeping its text, polling ends with a closed ticket and skips
// while hidden) and the knowledge base. Screenshots in English and Japanese.

#include "../../panel/PanelSimProcess.h"
#include "base/Clock.h"
#include "config/Preferences.h"
#include "config/SecretStore.h"
#include "l10n/AppLocalizations.h"
#include "pages/support/AutoHeightDocument.h"
#include "pages/support/KnowledgePages.h"
#include "pages/support/NoticeCenterPage.h"
#include "pages/support/SupportServices.h"
#include "pages/support/TicketDetailPage.h"
#include "pages/support/TicketListPage.h"
#include "pages/support/TicketPages.h"
#include "panel/PanelApiClient.h"
#include "panel/TicketOperations.h"
#include "state/Providers.h"
#include "support/MessageSink.h"
#include "support/TestAppServices.h"
#include "widgets/Buttons.h"
#include "widgets/KitTheme.h"
#include "widgets/MessageManager.h"
#include "widgets/Navigator.h"
#include "widgets/NetworkImageView.h"
#include "widgets/WidgetMessages.h"

#include <QCoreApplication>
#include <QPointer>
#include <QAbstractButton>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using namespace tv;
using namespace tv::pages::support;
using namespace tv::panel;
using namespace tv::panel::test;
using namespace tv::widgets;
using namespace Qt::StringLiterals;

namespace {

// The path starts at the executable's folder, so screenshots land in the same place whatever the
// working directory is. mkpath() creates absent parents and also succeeds on a folder that exists,
// so it can run again for each shot.
QString shotDir()
{
    const QString dir = QCoreApplication::applicationDirPath() + u"/../screenshots/support"_s;
    QDir().mkpath(dir);
    return dir;
}

// Runs the event loop for `ms` of real time, so that network answers, paints and posted events get
// through. The virtual clock stands still meanwhile, so whatever is timed by it does not come due
// here.
void settle(int ms = 30)
{
    QTest::qWait(ms);
}

// `show` is taken as Json rather than as a bool because the tests pass both 1 and true for a
// notice that is to be shown.
Json notice(const char *title, const char *content, Json show)
{
    return Json { { "title", title }, { "content", content }, { "show", show }, { "created_at", 1709596800 } };
}

} // namespace

// Two kinds of time run side by side in these tests. Throttles, polls and snack bars follow
// `clock`, which moves only when a test advances it, while the network to the sim takes real time
// and is awaited with QTRY_ macros, run() or settle(). One sim process serves the whole class;
// init() gives each test and each data row a fresh client, clock and container and seeds the sim
// again, and cleanup() takes the page down before the services it was given.
class TestSupportPages : public QObject
{
    Q_OBJECT

    std::unique_ptr<PanelSimProcess> sim;
    std::unique_ptr<PanelApiClient> client;
    std::shared_ptr<config::MemorySecretStore> secrets;
    std::unique_ptr<config::Preferences> prefs;
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<VirtualClock> clock;
    // A QPointer, because the widget can be deleted before cleanup(), as knowledge() does between
    // its two pages. It then turns null, and deleting it again has no effect.
    QPointer<MessageManager> host;
    std::unique_ptr<WidgetUserMessages> messages;
    QPointer<Navigator> navigator;
    // The language the settings override in init() hands out. It is read through `this` at each
    // look, so loadLanguage() can change it after the container is built.
    std::optional<QString> locale;
    std::unique_ptr<state::ProviderContainer> container;
    tv::test::TestAppServices seam;

    // Puts `page` into a navigator, and that into a message host with the given size, then shows
    // it. The page comes back with its own type, so that a test can call its methods directly.
    template<typename P> P *show(P *page, int width = 420, int height = 720)
    {
        auto *nav = new Navigator;
        nav->setContent(page);
        // The host runs on the virtual clock too, so a test gets rid of a snack bar by advancing
        // the clock instead of waiting.
        host = new MessageManager(nav, clock.get());
        host->resize(width, height);
        // The pages' messages are shown through the real host.
        messages = std::make_unique<WidgetUserMessages>(host);
        // The message route and the navigator are in place before the host is shown, so they are
        // ready for whatever the page does once it is visible or while settle() runs the event
        // loop.
        testing::routeUserMessages(messages.get());
        navigator = nav;
        Navigator::setAppNavigator(nav);
        host->show();
        settle();
        return page;
    }

    // A failing QVERIFY in here returns from this helper only. The test is marked as failed, but
    // its remaining lines still run.
    void shot(const QString &name)
    {
        settle(60);
        QVERIFY(host->grab().save(shotDir() + u'/' + name + u".png"_s));
    }

    // Moves virtual time in small steps while the network answers in real
    // time, until `done` (a retry's pause starts only once its failure arrived).
    bool stepUntil(const std::function<bool()> &done, qint64 stepMs = 100, int steps = 200)
    {
        // `done` is asked before each step, so a condition that already holds moves no time. With
        // the defaults this gives up after 200 steps of 100 ms, which is 20 s of virtual time and
        // at least 1 s of real time.
        for (int i = 0; i < steps && !done(); ++i) {
            clock->advance(stepMs);
            QTest::qWait(5);
        }
        // Asked once more, since the last step may be the one that met the condition.
        return done();
    }

    // Gives nullopt without a host or a shown snack bar, so a comparison fails with a readable
    // message instead of reading through a null pointer.
    std::optional<QString> snackText() const
    {
        return host && host->shownSnack() ? std::optional<QString>(host->shownSnack()->text) : std::nullopt;
    }

    // Sets the loaded texts and the stored setting together. With only one of them changed, the
    // labels and the language read from the settings could disagree.
    void loadLanguage(const QString &code)
    {
        l10n::AppLocalizations::load(l10n::Locale { code, std::nullopt, std::nullopt });
        locale = code;
    }

private Q_SLOTS:
    // The sim is started once for all tests, so its data, faults and request log outlive a single
    // test. That is why init() clears and seeds them again.
    void initTestCase()
    {
        loadLanguage(u"en"_s);
        sim = std::make_unique<PanelSimProcess>(QStringLiteral(TV_TEST_DATA_DIR "/../../panel/support-seed.json"));
        // When this fails, Qt Test runs none of the test functions, so they need not check the sim
        // themselves.
        QVERIFY(sim->started());
    }

    // The order matters: faults go first, the login comes before the new seed, and the request log
    // is cleared after both. The services are handed out last, once the client, clock and
    // container exist.
    void init()
    {
        loadLanguage(u"en"_s);
        // A fault that an earlier test did not use up could otherwise hit the login below.
        sim->clearFaults();
        dir = std::make_unique<QTemporaryDir>();
        secrets = std::make_shared<config::MemorySecretStore>();
        const QString file = dir->filePath(u"preferences.json"_s);
        // `file` is captured by value because it is a local of init(), while the function is
        // handed to an object that lives on.
        prefs = std::make_unique<config::Preferences>([file] { return config::Preferences::openFile(file); }, secrets);
        client = std::make_unique<PanelApiClient>();
        client->setPreferences(prefs.get());
        client->retryPauseUnit = std::chrono::milliseconds(20);
        // The address holds the port the sim reported at run time. It is set outside the client,
        // so it has to come before applyBaseUrl(), and cleanup() takes it back.
        setApiBaseUrl(sim->base() + u"/api/v1"_s);
        client->applyBaseUrl();
        run(client->login(u"helpme@tarnvale.test"_s, u"secret123"_s));
        QFile seedFile(QStringLiteral(TV_TEST_DATA_DIR "/../../panel/support-seed.json"));
        QVERIFY(seedFile.open(QIODevice::ReadOnly));
        Json seed = parseJson(seedFile.readAll());
        // The seed below brings the users of the file again. The token just issued is written into
        // the first of them, so that the client's login still holds afterwards.
        seed["users"][0]["token"] = toStd(client->getToken().value_or(QString()));
        // Takes back refusals such as `save` or `reply` set to false, which a test that stopped
        // early may have left in the sim.
        seed["ticket_answers"] = Json::object();
        sim->seed(seed);
        // Cleared after the login and the seeding, so that the counts in a test start at 0 and
        // hold only what its page requested.
        sim->clearRequests();
        clock = std::make_unique<VirtualClock>(QDateTime::currentDateTime());
        // The stored language is read anew at each look (nothing watches it).
        container = std::make_unique<state::ProviderContainer>(
            QList<state::Override> { state::overrideWith(state::appSettingProvider, [this](state::Ref &) {
                config::AppSettingProps props;
                props.locale = locale;
                return props;
            }) });
        // The seam holds raw pointers to objects owned by this class. They are filled in first and
        // handed over by apply(), before a test builds its page.
        seam.reset();
        seam->panel = client.get();
        seam->clock = clock.get();
        seam->container = container.get();
        seam.apply();
        // The counters are a single instance shared by all tests. Without the reset, a badge left
        // by one test could satisfy the checks of the next.
        state::BadgeCounters::instance().reset();
    }

    // Goes from the users to what they use: first the global navigator and message route, then the
    // message object and the widgets, then the services. The host must go while the client, clock
    // and container still exist, since its pages work with them.
    void cleanup()
    {
        Navigator::setAppNavigator(nullptr);
        testing::routeUserMessages(nullptr);
        messages.reset();
        delete host;
        seam.reset();
        // Applied empty before the container and the client are destroyed, so that their pointers
        // are withdrawn while the objects are still alive.
        seam.apply();
        container.reset();
        client.reset();
        setApiBaseUrl(std::nullopt);
    }

    // Follows the throttle through four moments: notices handed over without a request, a first
    // load, a refused one after 1.5 s and an accepted one after 2 s.
    void noticeCenterShowsHandedNoticesAndThrottles()
    {
        auto *page = show(new NoticeCenterPage(widgets::SheetType::page,
                                               { notice("One", "a", 1), notice("Two", "b", true), notice("Three", "", 1) }));
        QCOMPARE(page->bodyState(), u"list"_s);
        QCOMPARE(page->cards().size(), 3);
        QVERIFY(!page->isExpanded(0));
        QVERIFY(!page->cards()[2]->hasDetailsRow()); // empty content: no "Click to view details"
        // 1709596800 is 2024-03-05 at 00:00 UTC, which is still 2024-03-04 west of Greenwich. The
        // expected text is therefore made with the same local conversion instead of being written
        // out.
        QCOMPARE(page->cards()[0]->dateText(), QDateTime::fromSecsSinceEpoch(1709596800).toString(u"yyyy-MM-dd"_s));
        // Notices passed to the constructor spare the page its own first load; without them it
        // fetches by itself, as the next test shows.
        QCOMPARE(sim->countOf(u"/api/v1/user/notice/fetch"_s), 0);
        // The first refresh loads at once; the stand-in's notices hold one hidden.
        run(page->loadNotices());
        QCOMPARE(sim->countOf(u"/api/v1/user/notice/fetch"_s), 1);
        QCOMPARE(page->cards().size(), 2);
        // 1.5 s after the start of that load: refused with a snack bar.
        clock->advance(1500);
        run(page->loadNotices());
        QCOMPARE(sim->countOf(u"/api/v1/user/notice/fetch"_s), 1);
        QCOMPARE(snackText(), std::optional<QString>(u"Do not refresh frequently"_s));
        // 2 s after it: loads again.
        clock->advance(500);
        // The clock is now exactly 2000 ms past the first load, so the limit itself is already
        // allowed. The refused try at 1500 ms did not move the anchor; if it had, only 500 ms
        // would have passed and this load would be refused too.
        run(page->loadNotices());
        QCOMPARE(sim->countOf(u"/api/v1/user/notice/fetch"_s), 2);
    }

    void noticeCenterFailureAndEmpty()
    {
        // The HTTP status is 200 and only the body tells of a failure, so the error has to come
        // from `message` and not from the status. With `times` at 1 the next fetch is answered
        // normally.
        sim->fault(Json { { "path", "/api/v1/user/notice/fetch" },
                          { "status", 200 },
                          { "content_type", "application/json" },
                          { "body", R"({"message": "panel down", "data": null})" },
                          { "times", 1 } });
        auto *page = show(new NoticeCenterPage(widgets::SheetType::sideSheet));
        QTRY_COMPARE(page->bodyState(), u"error"_s);
        QCOMPARE(*page->errorText(), u"Failed to get notice info: panel down"_s);
        sim->seed(Json { { "notices", Json::array() } });
        // Steps over the 2 s throttle, so that the reload below is not refused.
        clock->advance(2000);
        run(page->loadNotices());
        // A successful load without notices ends the error state and gives a state of its own,
        // rather than a list with no cards.
        QCOMPARE(page->bodyState(), u"empty"_s);
    }

    void noticeCardExpandedWithFailingImage_data()
    {
        QTest::addColumn<QString>("language");
        QTest::newRow("en") << u"en"_s;
        QTest::newRow("ja") << u"ja"_s;
    }
    void noticeCardExpandedWithFailingImage()
    {
        QFETCH(QString, language);
        loadLanguage(language);
        // The first notice has an HTML body whose image address leads to the sim, and a banner
        // with a scheme that is not fetched. The second is Markdown and leaves out `img_url` and
        // `created_at`, so the page has to cope without them.
        sim->seed(Json { { "notices",
                           Json::array({
                               Json { { "title", language == u"ja"_s ? "メンテナンスのお知らせ" : "Scheduled maintenance" },
                                      { "content",
                                        "<p>Nodes in <b>Tokyo</b> restart at 02:00.</p><p><img src=\"" + toStd(sim->base())
                                            + "/img/missing.png\" alt=\"map\"></p>" },
                                      { "img_url", "gopher://example.test/banner.png" },
                                      { "show", 1 },
                                      { "created_at", 1709596800 } },
                               Json { { "title", "New plans" }, { "content", "## Yearly\n\n- **20 %** off" }, { "show", true } },
                           }) } });
        auto *page = show(new NoticeCenterPage(widgets::SheetType::page), 420, 760);
        QTRY_COMPARE(page->bodyState(), u"list"_s);
        NoticeCard *card = page->cards()[0];
        // A source that is no web address fails at once.
        QTRY_COMPARE(card->image()->status(), NetworkImageView::Status::failed);
        // The first card is opened by a real click on its header and the second through the
        // method, so both ways are covered. Both end up open for the screenshot.
        QTest::mouseClick(card->header(), Qt::LeftButton);
        QVERIFY(page->isExpanded(0));
        QVERIFY(card->document());
        // The caption takes the place of the image and ends with its alt text, `map`. The same
        // caption is expected in both language rows.
        QTRY_VERIFY(card->document()->shownHtml().contains(u"图片加载失败: map"_s));
        page->toggleExpanded(1);
        QTRY_VERIFY(page->cards()[1]->document()->shownHtml().contains(u"<h2"_s)); // prepared on a worker
        shot(u"notice-center-"_s + language);
    }

    void ticketListMarksBadgesAndRefresh()
    {
        auto *page = show(new TicketListPage(widgets::SheetType::page));
        QTRY_COMPARE(page->bodyState(), u"list"_s);
        QCOMPARE(page->tickets().size(), 2);
        // Ticket 5 in the seed is the one waiting for a reply, and the rest of this test follows
        // its mark.
        QVERIFY(page->waitingReplyIds().contains(5));
        QVERIFY(state::BadgeCounters::instance().openTicket);
        // Two tickets are listed but the badge counts 1, so it is not simply the length of the
        // list.
        QCOMPARE(state::BadgeCounters::instance().openTicketCount, 1);
        QVERIFY(page->autoRefreshRunning());
        // Later checks compare with this number, so they do not depend on how many fetches the
        // first showing took.
        const int before = sim->countOf(u"/api/v1/user/ticket/fetch"_s);
        clock->advance(15000);
        QTRY_COMPARE(sim->countOf(u"/api/v1/user/ticket/fetch"_s), before + 1);
        // Paused: no timer; active again with tickets shown: it runs again.
        page->applicationStateChanged(Qt::ApplicationInactive);
        QVERIFY(!page->autoRefreshRunning());
        // 30 s would hold two refreshes if the timer were still running.
        clock->advance(30000);
        // A request that must not happen cannot be waited for, so the event loop gets some time in
        // which a wrong one would reach the sim before the count is compared.
        settle();
        QCOMPARE(sim->countOf(u"/api/v1/user/ticket/fetch"_s), before + 1);
        page->applicationStateChanged(Qt::ApplicationActive);
        QVERIFY(page->autoRefreshRunning());
        shot(u"ticket-list-en"_s);
        // Opening the ticket removes its mark, on the same cards.
        const QList<QWidget *> cards = page->findChildren<QWidget *>(u"ticketCard"_s);
        QCOMPARE(cards.size(), 2);
        // QPointers turn null when their widget is destroyed, which shows whether the same cards
        // survive the opening or were replaced by new ones.
        QList<QPointer<QWidget>> kept(cards.cbegin(), cards.cend());
        // Finds the dot through the card's `ticketId` property and not by position. Returns null
        // when no card has the id or the card has no dot, so the first use below checks for null.
        auto dotOf = [&](qint64 id) -> QWidget * {
            for (QWidget *card : cards) {
                if (card->property("ticketId").toLongLong() == id)
                    return card->findChild<QWidget *>(u"ticketWaitingDot"_s);
            }
            return nullptr;
        };
        // isVisibleTo(page) asks about the dot within the list page, so the answer does not change
        // when the opened ticket covers the list.
        QVERIFY(dotOf(5) && dotOf(5)->isVisibleTo(page));
        page->openTicket(page->tickets()[0]);
        QVERIFY(!page->waitingReplyIds().contains(5));
        // Runs pending deleteLater() calls now. Without this, cards already marked for deletion
        // would still be alive and the check of `kept` would pass wrongly.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        for (const QPointer<QWidget> &card : kept)
            QVERIFY(card);
        QVERIFY(!dotOf(5)->isVisibleTo(page));
    }

    void ticketCreateGuardAndRefusal()
    {
        auto *page = show(new TicketListPage(widgets::SheetType::page));
        QTRY_COMPARE(page->bodyState(), u"list"_s);
        int asked = 0;
        // Takes the place of the create dialog: it answers at once with a filled form and counts
        // how often the page asked for one.
        page->askForm = [&asked](TicketForm) -> QCoro::Task<std::optional<TicketForm>> {
            ++asked;
            co_return TicketForm { u"Billing"_s, 1, u"Charged twice"_s };
        };
        // Makes the sim answer `save` with false, so the creation is refused although the request
        // itself gets through.
        sim->seed(Json { { "ticket_answers", Json { { "save", false } } } });
        run(page->createTicket());
        QCOMPARE(asked, 1);
        QCOMPARE(snackText(), std::optional<QString>(u"Failed to create ticket"_s));
        QCOMPARE(page->keptForm().content, u"Charged twice"_s); // the user's text stays
        // Within 2 s of the last one: dropped without a word.
        clock->advance(1000);
        run(page->createTicket());
        QCOMPARE(asked, 1);
        clock->advance(1000);
        sim->seed(Json { { "ticket_answers", Json::object() } });
        // This is 2 s after the first creation, so the guard lets it pass. The dropped try one
        // second earlier did not restart the interval, or only 1 s would count here.
        run(page->createTicket());
        QCOMPARE(asked, 2);
        QCOMPARE(page->tickets().size(), 3);
        // The kept text goes only when the ticket was created; after the refusal above it was
        // still there.
        QVERIFY(page->keptForm().content.isEmpty());
        QVERIFY(!page->creating());
    }

    // The create dialog itself: empty fields keep it open with their
    // messages; filled, it closes and the ticket is created.
    void ticketCreateDialog()
    {
        auto *page = show(new TicketListPage(widgets::SheetType::page), 420, 720);
        QTRY_COMPARE(page->bodyState(), u"list"_s);
        QTest::mouseClick(page->createButton(), Qt::LeftButton);
        QWidget *dialog = nullptr;
        // The assignment is part of the condition, so the search is repeated until the dialog
        // exists and `dialog` is then set. The extra parentheses mark the assignment as intended.
        QTRY_VERIFY((dialog = host->findChild<QWidget *>(u"createTicketDialog"_s)));
        settle(400); // the dialog's entrance
        auto *confirm = dialog->findChild<QAbstractButton *>(u"createTicketConfirm"_s);
        QTest::mouseClick(confirm, Qt::LeftButton);
        settle();
        // Searched for again from the host instead of using `dialog`, which might point to a
        // deleted widget had the click closed it. The lines below use `dialog` only after this
        // check.
        QVERIFY(host->findChild<QWidget *>(u"createTicketDialog"_s));
        QVERIFY(dialog->findChildren<QLabel *>().size() > 0);
        bool titleMessage = false;
        // The text alone is not enough: a message label may exist while hidden, so it has to be
        // visible as well.
        for (QLabel *label : dialog->findChildren<QLabel *>())
            titleMessage = titleMessage || (label->isVisible() && label->text() == u"Please input the ticket title"_s);
        QVERIFY(titleMessage);
        // The spaces around the title are there to be trimmed; the request checked below carries
        // `subject=Refund`.
        dialog->findChild<QLineEdit *>(u"ticketTitleField"_s)->setText(u"  Refund  "_s);
        dialog->findChild<QPlainTextEdit *>(u"ticketContentField"_s)->setPlainText(u"Please refund order T1"_s);
        shot(u"ticket-create-en"_s);
        QTest::mouseClick(confirm, Qt::LeftButton);
        QTRY_COMPARE(page->tickets().size(), 3);
        // Entry 0 is the first save the sim served. Had the confirmation with empty fields sent
        // one, that would stand here and the comparison would fail.
        const Json save = sim->requestsTo(u"/api/v1/user/ticket/save"_s).at(0);
        // The whole body is compared, so the order of the fields, the untouched level 0 and the
        // encoding of spaces as `+` all count.
        QCOMPARE(save.at("body").get<std::string>(), std::string("subject=Refund&level=0&message=Please+refund+order+T1"));
        QTRY_COMPARE(snackText(), std::optional<QString>(u"Ticket created successfully"_s));
    }

    void ticketDetailConversation_data()
    {
        QTest::addColumn<QString>("language");
        QTest::newRow("en") << u"en"_s;
        QTest::newRow("ja") << u"ja"_s;
    }
    void ticketDetailConversation()
    {
        QFETCH(QString, language);
        loadLanguage(language);
        auto *page = show(new TicketDetailPage(5, widgets::SheetType::page), 460, 720);
        QTRY_COMPARE(page->bodyState(), u"conversation"_s);
        QCOMPARE(page->bubbleCount(), 2);
        QVERIFY(page->replyBarShown());
        QVERIFY(page->closeActionShown());
        // A poll without news builds no bubble.
        const int built = page->bubblesBuilt();
        const int fetches = sim->countOf(u"/api/v1/user/ticket/fetch"_s);
        clock->advance(5000);
        QTRY_COMPARE(sim->countOf(u"/api/v1/user/ticket/fetch"_s), fetches + 1);
        // The sim counts the request before the page has its answer, so the page needs a moment to
        // process it before the bubbles are compared.
        settle();
        QCOMPARE(page->bubblesBuilt(), built);
        // A refused reply keeps its text and says so.
        sim->seed(Json { { "ticket_answers", Json { { "reply", false } } } });
        page->replyField()->setText(u"Still slow tonight"_s);
        run(page->sendReply());
        QCOMPARE(page->replyField()->text(), u"Still slow tonight"_s);
        // Only the beginning is compared, since a reason may follow the translated words.
        QVERIFY(snackText() && snackText()->startsWith(l10n::AppLocalizations::current().replyFailed()));
        // Taken: cleared, one bubble more, built alone.
        sim->seed(Json { { "ticket_answers", Json::object() } });
        clock->advance(2000);
        run(page->sendReply());
        QVERIFY(page->replyField()->text().isEmpty());
        QCOMPARE(page->bubbleCount(), 3);
        // One more than before the reply, so the two older bubbles were kept and not built again.
        QCOMPARE(page->bubblesBuilt(), built + 1);
        clock->advance(4000); // the snack bar has gone
        settle(400);
        shot(u"ticket-detail-"_s + language);
    }

    void ticketDetailRetriesAndStopsPolling()
    {
        // The first two fetches fail and the third one gets through, which is just within the
        // three attempts.
        sim->fault(Json { { "path", "/api/v1/user/ticket/fetch" },
                          { "status", 500 },
                          { "content_type", "application/json" },
                          { "body", R"({"message": "busy"})" },
                          { "times", 2 } });
        auto *page = show(new TicketDetailPage(5, widgets::SheetType::page));
        QTRY_COMPARE(sim->countOf(u"/api/v1/user/ticket/fetch"_s), 1);
        // The pause before the next attempt runs on the virtual clock, but starts only when the
        // failure has arrived in real time. One large advance could come too early, so time moves
        // in small steps.
        QVERIFY(stepUntil([&] { return sim->countOf(u"/api/v1/user/ticket/fetch"_s) == 2; }));
        QCOMPARE(page->bodyState(), u"loading"_s); // no error before the third attempt
        QVERIFY(stepUntil([&] { return page->bodyState() == u"conversation"_s; }));
        QCOMPARE(sim->countOf(u"/api/v1/user/ticket/fetch"_s), 3);
        // Hidden: the timer's ticks fetch nothing.
        host->hide();
        // Taken after hiding, so that a fetch made while the page was still visible is not counted
        // against it.
        const int fetches = sim->countOf(u"/api/v1/user/ticket/fetch"_s);
        // 15 s cover three polls of 5 s, so a page that went on fetching while hidden would be
        // noticed.
        clock->advance(15000);
        settle(100);
        QCOMPARE(sim->countOf(u"/api/v1/user/ticket/fetch"_s), fetches);
        host->show();
        // Closed elsewhere: the next poll shows it closed and polls no more.
        run(panel::closeTicket(*client, 5));
        // The ticket was closed through the client and not through the page, so this poll is the
        // page's only way to learn of it.
        clock->advance(5000);
        QTRY_VERIFY(page->ticket() && page->ticket()->status == 1);
        QVERIFY(!page->replyBarShown());
        QVERIFY(!page->closeActionShown());
        QVERIFY(!page->polling());
        const int after = sim->countOf(u"/api/v1/user/ticket/fetch"_s);
        // Four more poll intervals; with polling ended, the count has to stay where it is.
        clock->advance(20000);
        settle(100);
        QCOMPARE(sim->countOf(u"/api/v1/user/ticket/fetch"_s), after);
    }

    void ticketDetailThirdFailureShowsError()
    {
        // One failure more than in the test before, so all three attempts are used up.
        sim->fault(Json { { "path", "/api/v1/user/ticket/fetch" },
                          { "status", 500 },
                          { "content_type", "application/json" },
                          { "body", R"({"message": "busy"})" },
                          { "times", 3 } });
        auto *page = show(new TicketDetailPage(5, widgets::SheetType::page));
        QTRY_COMPARE(sim->countOf(u"/api/v1/user/ticket/fetch"_s), 1);
        QVERIFY(stepUntil([&] { return page->bodyState() == u"error"_s; }));
        // The text shown is the `message` from the body of the 500 answer, not one made from the
        // status.
        QCOMPARE(*page->errorText(), u"busy"_s);
        // Exactly 3, so no fourth attempt follows the error.
        QCOMPARE(sim->countOf(u"/api/v1/user/ticket/fetch"_s), 3);
    }

    // The sim's articles depend on the language, so each row names the category that has to come
    // first.
    void knowledge_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("firstCategory");
        QTest::newRow("en") << u"en"_s << u"Getting started"_s;
        QTest::newRow("ja") << u"ja"_s << u"はじめに"_s;
    }
    void knowledge()
    {
        QFETCH(QString, language);
        QFETCH(QString, firstCategory);
        loadLanguage(language);
        // The builder returns a page around the view, so the view itself is looked up in the host
        // afterwards.
        show(buildKnowledgeCenter(widgets::SheetType::page), 450, 720);
        auto *center = host->findChild<KnowledgeCenterView *>();
        QVERIFY(center);
        QTRY_COMPARE(center->bodyState(), u"list"_s);
        QCOMPARE(center->list()->categories[0].first, firstCategory);
        // The last request is taken, and its whole query has to be the language parameter, for
        // example `language=ja`.
        QVERIFY(sim->requestsTo(u"/api/v1/user/knowledge/fetch"_s).back().at("query").get<std::string>()
                == "language=" + language.toStdString());
        shot(u"knowledge-center-"_s + language);
        const qint64 id = center->list()->categories[0].second[0].id;
        // A copy, because deleting the host below destroys the view and the list it holds, while
        // the article page still needs the title.
        const panel::KnowledgeList list = *center->list();
        delete host;
        show(buildKnowledgeDetail(widgets::SheetType::page, id, list.categories[0].second[0].title), 600, 760);
        auto *article = host->findChild<KnowledgeDetailView *>();
        QVERIFY(article);
        QTRY_COMPARE(article->bodyState(), u"article"_s);
        // A Markdown body: headings and lists, a table for the English one.
        QTRY_VERIFY(article->document()->shownHtml().contains(u"<ol"_s)); // prepared on a worker
        shot(u"knowledge-article-"_s + language);
        // Loaded again with the same body: no conversion, no new layout.
        const int sets = article->document()->conversions();
        run(article->loadDetail());
        QCOMPARE(article->document()->conversions(), sets);
    }

    // `ago` is in seconds: positive values lie in the past, negative ones in the future.
    void relativeTimes_data()
    {
        QTest::addColumn<qint64>("ago");
        QTest::addColumn<QString>("text");
        QTest::newRow("30 minutes") << qint64(1800) << u"30 minutes ago"_s;
        QTest::newRow("5 hours") << qint64(5 * 3600) << u"5 hours ago"_s;
        QTest::newRow("3 days") << qint64(3 * 86400) << u"3 days ago"_s;
        QTest::newRow("under a minute") << qint64(59) << u"0 minutes ago"_s;
        // Rounding goes toward zero: -59 s give 0 minutes and not -1, just as 59 s do in the row
        // above.
        QTest::newRow("in under a minute") << qint64(-59) << u"0 minutes ago"_s;
        // Future times keep the wording for the past with a negative number: -7200 / 3600 gives
        // -2.
        QTest::newRow("in two hours") << qint64(-7200) << u"-2 hours ago"_s;
    }
    void relativeTimes()
    {
        QFETCH(qint64, ago);
        QFETCH(QString, text);
        // A fixed `now` is passed in, so the results do not depend on when the test runs.
        const QDateTime now = QDateTime::fromSecsSinceEpoch(1700000000);
        QCOMPARE(formatRelativeTime(1700000000 - ago, now), text);
        // At exactly 7 days the text changes from a relative time to a date, while the 3 days
        // above are still relative. The expected date is made in local time as well.
        QCOMPARE(formatRelativeTime(1700000000 - 7 * 86400, now),
                 QDateTime::fromSecsSinceEpoch(1700000000 - 7 * 86400).toString(u"yyyy-MM-dd"_s));
        // 0 counts as no time given, not as the first second of 1970.
        QCOMPARE(formatTicketTime(0), u"Unknown time"_s);
    }
};

// The pages are widgets and need a QApplication, which this macro creates when Qt Widgets is in
// use. The .moc below is included because the Q_OBJECT class lives in a .cpp file.
QTEST_MAIN(TestSupportPages)
#include "tst_support_pages.moc"
