// The plans, purchase, orders and payment pages against panel-sim: loading,
// categories and columns, Buy and its failure, the purchase view's options,
// coupon, reset re-check and refresh throttle, the orders page with its
// confirmed cancel and unpaid count, the payment page's checkout dispatch,
// confirmation dialog and leave guard; offscreen screenshots.

#include "base/Clock.h"
#include "config/Preferences.h"
#include "config/SecretStore.h"
#include "l10n/AppLocalizations.h"
#include "l10n/Texts.h"
#include "pages/shop/OrderPaymentPage.h"
#include "pages/shop/OrdersPage.h"
#include "pages/shop/PaymentDialogs.h"
#include "pages/shop/PlanCard.h"
#include "widgets/ElidedLabel.h"
#include "pages/shop/PlanDetailPage.h"
#include "pages/shop/PlansPage.h"
#include "pages/shop/PurchaseEnv.h"
#include "pages/shop/PurchaseWidgets.h"
#include "panel/AccountProviders.h"
#include "panel/PanelApiClient.h"
#include "panel/PanelSimProcess.h"
#include "state/Links.h"
#include "state/Provider.h"
#include "state/Providers.h"
#include "state/UserMessages.h"
#include "widgets/LoadBody.h"
#include "support/TestAppServices.h"
#include "widgets/Navigator.h"

#include <QAbstractButton>
#include <QApplication>
#include <QHBoxLayout>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QFontMetricsF>
#include <QTest>
#include <QTextBrowser>

using namespace Qt::StringLiterals;
using namespace tv;
using namespace tv::panel;
using namespace tv::panel::test;
using namespace tv::pages::shop;

namespace {

// init() logs in with this pair before each test, and reseed() then writes the token it got into
// the first user of the seed file, so the pair and that user have to be the same account.
const QString email = QStringLiteral("buyer@tarnvale.test");
const QString password = QStringLiteral("secret123");

// TV_SHOT_DIR wins when it is set; unset and empty are treated alike and give a folder beside the
// binary's own. mkpath() makes the missing parents and succeeds on an existing folder, so each
// screenshot can call this anew.
QString shotDir()
{
    QString dir = qEnvironmentVariable("TV_SHOT_DIR");
    if (dir.isEmpty())
        dir = QCoreApplication::applicationDirPath() + QStringLiteral("/../screenshots/shop");
    QDir().mkpath(dir);
    return dir;
}

// Five rounds of event handling with 20 ms between them, about 100 ms, let layouts, posted updates
// and repaints settle before the grab. The QVERIFY returns from this helper alone: a failed save
// marks the test as failed, but the caller runs on to its next line.
void shoot(QWidget &w, const QString &name)
{
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
        QTest::qWait(20);
    }
    QVERIFY(w.grab().save(shotDir() + QLatin1Char('/') + name + QStringLiteral(".png")));
}

// The loaded language is process-wide, so it outlasts the test that chose it. init() loads English
// again for that reason, and the expected English texts depend on it.
void loadLocale(const QString &name)
{
    l10n::AppLocalizations::load(l10n::Locale { name, std::nullopt, std::nullopt });
}

// Texts in the order they were shown. Callers that take last() need at least one recorded snack,
// because last() on an empty list is not allowed.
QStringList snackTexts(const state::RecordingUserMessages &m)
{
    QStringList out;
    for (const auto &s : m.snacks)
        out << s.text;
    return out;
}

} // namespace

// One panel-sim process serves the whole run, while preferences, client and container are made
// anew for each test. The pages reach them through the seam, and the recorders (messages,
// launcher, asked, dashboards) stand in for what a user would see or answer. Raw pointers link
// these parts, so the order in init() and cleanup() matters.
class TestPurchasePages : public QObject
{
    Q_OBJECT

    std::unique_ptr<PanelSimProcess> sim;
    // Holds the preferences file of the running test. The folder is deleted with this object, so
    // the next init() starts from an empty one.
    std::unique_ptr<QTemporaryDir> dir;
    std::shared_ptr<config::MemorySecretStore> secrets;
    // The client keeps a raw pointer to this, so it has to outlive the client. cleanup() drops the
    // client first, and prefs is replaced in the next init(), when no client is left.
    std::unique_ptr<config::Preferences> prefs;
    std::unique_ptr<PanelApiClient> client;
    std::unique_ptr<state::ProviderContainer> container;
    state::RecordingUserMessages messages;
    // Fields are set through the arrow operator and followed by apply(); a test that changes one
    // midway, as paymentUrlDispatch() does, has to call apply() again.
    tv::test::TestAppServices seam;
    state::RecordingUrlLauncher launcher;
    // Scripted replies to the pages' questions, taken from the front, one for each question. true
    // confirms, false is the "Return" choice, and nullopt is a dismissed question; an empty list
    // also answers nullopt, so an unexpected question is never confirmed by accident.
    QList<std::optional<bool>> answers;
    // Each question is recorded before its answer is looked up, so a test can count questions and
    // read their wording even when it queued no answer.
    QList<ChoiceQuestion> asked;
    int dashboards = 0;

    QString api() const { return sim->base() + QStringLiteral("/api/v1"); }

    // Puts the panel back to the seed file's state between tests that cancel orders, buy or
    // replace the plans. It needs a logged-in client, which is why init() checks the token first.
    void reseed()
    {
        QFile file(QStringLiteral(TV_TEST_DATA_DIR "/shop-pages-seed.json"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        Json seed = parseJson(file.readAll());
        // The file cannot know the token the login has just handed out. Without this line the
        // seeded user would carry another one, and the client's next requests would not match the
        // account.
        seed["users"][0]["token"] = toStd(client->getToken().value_or(QString()));
        sim->seed(seed);
        // Makes a QR checkout count as paid at once; payByQr() relies on it when the dialog's
        // check has to find the order paid.
        sim->seed(Json { { "qr_pays_at_checkout", true } });
        // Comes last so that the login is not in the log: the tests compare countOf() with exact
        // numbers, often 0, counted from here.
        sim->clearRequests();
    }

    // The panel refuses a new order while one waits for payment.
    void clearOrders()
    {
        // Reads the file afresh and sends just the users key, so plans and coupons are not part of
        // this seed. The token has to be written in again, because the user entry is built from
        // the file and not from the panel's present state.
        QFile file(QStringLiteral(TV_TEST_DATA_DIR "/shop-pages-seed.json"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        Json seed = parseJson(file.readAll());
        seed["users"][0]["token"] = toStd(client->getToken().value_or(QString()));
        seed["users"][0]["orders"] = Json::array();
        sim->seed(Json { { "users", seed["users"] } });
    }

    // With transferEnable at 100 and d at 0, u is the used share in percent: subscription(1, 85)
    // is 85 of 100, above the 80 % from which the reset package is offered.
    SubscribeInfo subscription(qint64 planId, qint64 usedPercent)
    {
        SubscribeInfo s;
        s.plan.id = planId;
        s.transferEnable = 100;
        s.u = usedPercent;
        s.d = 0;
        s.expiredAt = 4102444800;
        return s;
    }

private Q_SLOTS:
    // Runs once, before the first test; if the simulator does not start, the QVERIFY here keeps
    // the tests from running at all. The launcher is registered by address and lives as long as
    // the test object, so init() merely empties it.
    void initTestCase()
    {
        loadLocale(QStringLiteral("en"));
        state::resetCurrencySymbol();
        sim = std::make_unique<PanelSimProcess>(QStringLiteral(TV_TEST_DATA_DIR "/shop-pages-seed.json"));
        QVERIFY(sim->started());
        state::setUrlLauncher(&launcher);
    }

    // Runs before each test and before each row of a data-driven one. The steps build on each
    // other: faults off, client and base URL, login, seed with the login's token, then the seam
    // that points at the finished objects.
    void init()
    {
        loadLocale(QStringLiteral("en"));
        // A rule with times 10 may have uses left when its test ends, and ordersPage() leaves one
        // behind. Clearing comes before the login so that no old rule can hit this test's
        // requests.
        sim->clearFaults();
        dir = std::make_unique<QTemporaryDir>();
        secrets = std::make_shared<config::MemorySecretStore>();
        const QString file = dir->filePath(QStringLiteral("preferences.json"));
        prefs = std::make_unique<config::Preferences>([file] { return config::Preferences::openFile(file); }, secrets);
        client = std::make_unique<PanelApiClient>();
        client->setPreferences(prefs.get());
        // Shortens the unit of the pauses between retries to 20 ms, so that tests whose requests
        // keep failing get through the client's retries quickly.
        client->retryPauseUnit = std::chrono::milliseconds(20);
        // The address has to be set before applyBaseUrl(), and both before the login, or the
        // client would not be talking to the simulator.
        setApiBaseUrl(api());
        client->applyBaseUrl();
        run(client->login(email, password));
        QVERIFY(client->getToken());
        reseed();
        container = std::make_unique<state::ProviderContainer>();
        messages.clear();
        answers.clear();
        asked.clear();
        dashboards = 0;
        launcher.opened.clear();
        launcher.canOpen = nullptr;
        seam.reset();
        seam->panel = client.get();
        seam->container = container.get();
        seam->messages = &messages;
        // Replaces the question dialog and answers without suspending, so a page's coroutine goes
        // straight on and no test has to click a dialog away.
        seam->ask = [this](const QWidget *, ChoiceQuestion q) -> QCoro::Task<std::optional<bool>> {
            asked.append(q);
            co_return answers.isEmpty() ? std::nullopt : answers.takeFirst();
        };
        // Off by default, so that payment URLs go to the recording launcher; paymentUrlDispatch()
        // switches it on where it wants the in-app page.
        seam->webViewAvailable = [] { return false; };
        // Counts the jumps to the dashboard and ignores the other labels; payByQr() expects
        // exactly one after a payment.
        seam->toPage = [this](PageLabel label) {
            if (label == PageLabel::dashboard)
                ++dashboards;
        };
        seam.apply();
        // The counters are a singleton and would carry one test's unpaid count into the next.
        state::BadgeCounters::instance().reset();
    }

    // QtTest calls this after a failed test too. The seam is emptied and applied first, so that
    // nothing shared still points at the container and client when these are destroyed.
    void cleanup()
    {
        seam.reset();
        seam.apply();
        container.reset();
        client.reset();
        setApiBaseUrl(std::nullopt);
    }

    // ---- plans page --------------------------------------------------------------

    // Loads, sorts into categories, one column at 600 and two at 601.
    void plansPage()
    {
        PlansPage page;
        page.resize(900, 700);
        page.show();
        // Loading is asynchronous: QTRY_VERIFY runs the event loop until the condition holds or
        // its timeout ends. A plain QVERIFY here would test the page before its answer could
        // arrive.
        QTRY_VERIFY(!page.isLoading());
        QCOMPARE(page.plans().size(), 3);
        QCOMPARE(page.shownCards().size(), 3);
        QCOMPARE(page.shownColumns(), 2);
        // JSON content is a feature list (the second feature's support 1 is not true); HTML stays HTML.
        PlanCard *gold = page.shownCards().at(0);
        QCOMPARE(gold->findChildren<QLabel *>(QStringLiteral("featureSupported")).size(), 1);
        QCOMPARE(gold->findChildren<QLabel *>(QStringLiteral("featureMissing")).size(), 1);
        QCOMPARE(gold->findChild<QLabel *>(QStringLiteral("planPrice"))->text(), QStringLiteral("¥10.00"));
        QVERIFY(page.shownCards().at(1)->htmlView());
        QVERIFY(page.shownCards().at(1)->htmlView()->toPlainText().contains(QStringLiteral("payment")));

        // The categories split the three plans: 0 shows 3, 2 shows 2 and 1 shows 1. Selecting from
        // code has to move the tab bar as well, hence the check of tabs() beside the page's own
        // value.
        page.selectCategory(2);
        QCOMPARE(page.selectedCategory(), 2);
        QCOMPARE(page.tabs()->selected(), 2);
        QCOMPARE(page.shownCards().size(), 2); // "Once" and "Reset pack"
        page.selectCategory(1);
        QCOMPARE(page.shownCards().size(), 1);
        page.selectCategory(0);
        shoot(page, QStringLiteral("plans-wide-en"));

        // 600 still belongs to the narrow layout and 601 is the first wide width, so both sides of
        // the limit are tried. The columns may follow a little after the resize, which is why they
        // are awaited and not read at once.
        page.resize(600, 700);
        QTRY_COMPARE(page.shownColumns(), 1);
        QVERIFY(page.isNarrow());
        page.resize(601, 700);
        QTRY_COMPARE(page.shownColumns(), 2);
        page.resize(420, 760);
        QTRY_COMPARE(page.shownColumns(), 1);
        shoot(page, QStringLiteral("plans-narrow-en"));
    }

    // The page stays alive while others are shown: a language change renames
    // it and makes its cards again in the new language, and the Russian cards
    // keep to their columns in a 680-wide window beside the 96-wide rail.
    void plansFollowTheLanguage()
    {
        // The page gets 680 - 96 = 584 px here, less than the 600 that gives one column when the
        // page is itself the window, and two columns are still expected. This is the tight case in
        // which longer Russian texts could push the cards out of view.
        QWidget window;
        auto *row = new QHBoxLayout(&window);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        auto *rail = new QWidget;
        rail->setFixedWidth(96);
        row->addWidget(rail);
        auto *page = new PlansPage;
        row->addWidget(page, 1);
        window.resize(680, 700);
        window.show();
        QTRY_VERIFY(!page->isLoading());
        QCOMPARE(page->shownColumns(), 2);
        auto *title = page->findChild<QLabel *>(QStringLiteral("title"));
        QVERIFY(title);
        QCOMPARE(title->text(), texts().plans());
        // Kept to prove below that the Russian text differs. If both languages had the same word,
        // the button comparison would pass even for cards that were not made again.
        const QString englishBuy = texts().buy();

        loadLocale(QStringLiteral("ru"));
        QCoreApplication::processEvents();
        // processEvents() does not reliably run deleteLater() deletions, so they are sent by hand.
        // Until then the old title bar could still be a child and findChild() might return its
        // label. The title has to be looked up again, as the earlier pointer may be dangling.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // the old title bar
        title = page->findChild<QLabel *>(QStringLiteral("title"));
        QCOMPARE(title->text(), texts().plans());
        QVERIFY(texts().buy() != englishBuy);
        QTRY_COMPARE(page->shownCards().size(), 3);
        for (PlanCard *card : page->shownCards())
            QCOMPARE(card->findChild<QAbstractButton *>(QStringLiteral("buy"))->text(), texts().buy());
        QTRY_VERIFY(page->shownCards().first()->width() > 0);
        QCoreApplication::processEvents();
        shoot(window, QStringLiteral("plans-680-ru"));
        // Climbs from the card to the grid widget, then to the viewport, then to the scroll area.
        // Another container between card and grid would break this chain; the cast then gives null
        // and the QVERIFY below reports it.
        auto *scroll = qobject_cast<QScrollArea *>(page->shownCards().first()->parentWidget()->parentWidget()->parentWidget());
        QVERIFY(scroll);
        const int room = scroll->viewport()->width();
        // A grid wider than the viewport would have its right edge cut off or need sideways
        // scrolling.
        QVERIFY2(scroll->widget()->width() <= room,
                 qPrintable(QStringLiteral("the grid is %1 wide in %2").arg(scroll->widget()->width()).arg(room)));
        for (PlanCard *card : page->shownCards()) {
            // The card's rectangle in viewport coordinates. QRect::right() is left + width - 1, so
            // a card at 0 that is 300 wide ends at 299 and fits a room of 300; hence the strict
            // comparison. The second condition catches a card squeezed below the width its content
            // needs.
            const QRect inView(card->mapTo(scroll->viewport(), QPoint()), card->size());
            QVERIFY2(inView.right() < room && card->minimumSizeHint().width() <= card->width(),
                     qPrintable(QStringLiteral("a card %1..%2 (needs %3) in %4")
                                    .arg(inView.left())
                                    .arg(inView.right())
                                    .arg(card->minimumSizeHint().width())
                                    .arg(room)));
        }
        loadLocale(QStringLiteral("en"));
    }

    // Takes the wide and the narrow picture at the same sizes as the English test. Beyond loading
    // and the column count nothing is asserted; the pictures are there to be looked at.
    void plansScreenshotsChinese()
    {
        loadLocale(QStringLiteral("zh_CN"));
        PlansPage page;
        page.resize(900, 700);
        page.show();
        QTRY_VERIFY(!page.isLoading());
        shoot(page, QStringLiteral("plans-wide-zh"));
        page.resize(420, 760);
        QTRY_COMPARE(page.shownColumns(), 1);
        shoot(page, QStringLiteral("plans-narrow-zh"));
    }

    // A name longer than its band ends with an ellipsis, inside the band,
    // with the whole name as the tooltip.
    void longPlanNamesEndWithAnEllipsis()
    {
        const std::string name = "Stand-in monthly plan with a name far longer than any band";
        // Two plans in one grid: id 9 has the long name, id 10 is the counter-example whose name
        // has to stay whole.
        sim->seed(Json { { "plans", Json::array({ Json { { "id", 9 }, { "name", name }, { "month_price", 100 } },
                                                  Json { { "id", 10 }, { "name", "Short" }, { "month_price", 100 } } }) } });
        PlansPage page;
        page.resize(680, 580);
        page.show();
        QTRY_VERIFY(!page.isLoading());
        QCOMPARE(page.shownColumns(), 2);
        QCoreApplication::processEvents();
        for (PlanCard *card : page.shownCards()) {
            auto *label = card->findChild<widgets::ElidedLabel *>(QStringLiteral("planName"));
            QVERIFY(label);
            QCOMPARE(label->toolTip(), card->plan().name);
            // Asks the label how it breaks its text at its present width, which is why events are
            // processed before the loop: without a finished layout the width would not be the one
            // on screen.
            const QStringList lines = label->linesAt(label->width());
            QCOMPARE(lines.size(), 1);
            const bool longName = card->plan().id == 9;
            // Compares in both directions: the long name must end with the ellipsis character and
            // the short one must not. A check of the long name alone would miss a label that
            // shortens everything.
            QCOMPARE(lines.first().endsWith(QChar(0x2026)), longName);
            // The text advance is fractional while the widget width is a whole number, so one
            // pixel of rounding is allowed.
            QVERIFY(QFontMetricsF(label->textFont()).horizontalAdvance(lines.first()) <= label->width() + 1);
            QVERIFY(label->mapTo(card, QPoint(label->width(), 0)).x() <= card->width());
        }
    }

    // A category with no plans shows its own empty view; a failed load its text and Retry.
    void plansErrorAndRetry()
    {
        // Ten uses are more than one load with its retries is expected to take; with a single use
        // a retry could succeed and the error view would not appear.
        sim->fault(Json { { "path", "/api/v1/user/plan/fetch" }, { "status", 500 }, { "times", 10 } });
        PlansPage page;
        page.resize(900, 700);
        page.show();
        QTRY_VERIFY(!page.isLoading());
        QVERIFY(page.errorText());
        QVERIFY2(page.errorText()->startsWith(QStringLiteral("Failed to get plan detail: ")), qPrintable(*page.errorText()));
        QCOMPARE(page.body()->state(), widgets::LoadBody::State::error);
        // The uses that are left have to go before Retry is clicked, or the second load would fail
        // as well. The new seed has one monthly plan, which leaves category 2 empty for the last
        // check.
        sim->clearFaults();
        sim->seed(
            Json { { "plans", Json::array({ Json { { "id", 9 }, { "name", "Monthly only" }, { "month_price", 100 } } }) } });
        page.body()->findChild<QAbstractButton *>(QStringLiteral("retryButton"))->click();
        // Read straight after the click with no event loop in between: the page has to switch to
        // loading within the click itself, not when the answer comes.
        QCOMPARE(page.body()->state(), widgets::LoadBody::State::loading);
        QTRY_VERIFY(!page.isLoading());
        QCOMPARE(page.body()->state(), widgets::LoadBody::State::content);
        page.selectCategory(2);
        QVERIFY(page.shownCards().isEmpty());
        QVERIFY(page.findChild<QLabel *>(QStringLiteral("categoryEmpty")));
    }

    // Buy fetches the detail once while its button spins; a failure shows the red snack.
    void buyOpensDetail()
    {
        // showPlanDetail is replaced by a recorder, so no detail page opens and the test sees
        // exactly what would have been handed to it.
        PlansPage page;
        QList<PlanInfo> shown;
        page.showPlanDetail = [&](const PlanInfo &info) { shown.append(info); };
        page.resize(900, 700);
        page.show();
        QTRY_VERIFY(!page.isLoading());
        // Loading the page used the same path as the detail request, so the log is emptied to
        // count Buy's request alone. The 300 ms delay holds that request open long enough to see
        // the busy button and try a second click.
        sim->clearRequests();
        sim->fault(Json { { "path", "/api/v1/user/plan/fetch" }, { "delay_ms", 300 }, { "times", 1 } });
        PlanCard *card = page.shownCards().at(0);
        card->buyButton()->click();
        QVERIFY(page.isOpening(1));
        QVERIFY(card->buyButton()->isBusy());
        card->buyButton()->click(); // disabled: nothing more
        QTRY_COMPARE(shown.size(), 1);
        QCOMPARE(shown[0].name, QStringLiteral("Gold"));
        QVERIFY(!page.isOpening(1));
        QCOMPARE(sim->countOf(QStringLiteral("/api/v1/user/plan/fetch")), 1);

        // No seeded plan has the id 99, so the lookup fails. The size of shown stays at 1, which
        // proves that a failure opens nothing.
        run(page.openPlanDetail(99));
        QCOMPARE(shown.size(), 1);
        // The red snack: the text, a colon without a space, the reason without "Exception: ".
        const QString failure = snackTexts(messages).last();
        // "Failed to get plan info:" is 24 characters long, so a size above 24 means that a reason
        // follows the colon.
        QVERIFY2(failure.startsWith(QStringLiteral("Failed to get plan info:"))
                     && !failure.contains(QStringLiteral("Exception: ")) && failure.size() > 24,
                 qPrintable(failure));
        QCOMPARE(messages.snacks.last().durationMs, 4000);
    }

    // ---- purchase view -------------------------------------------------------------

    // A click on another period moves the marks on the same option cards; a
    // coupon (other prices on the cards) builds them anew.
    void choosingAPeriodKeepsTheCards()
    {
        // 85 of 100 used makes the reset package available, which gives three cards: month, year
        // and reset.
        container->set(subscribeInfoProvider, std::optional<SubscribeInfo>(subscription(1, 85)));
        PlanDetailPage page(PlanInfo::fromJson(parseJson(QByteArrayLiteral(
                                "{\"id\":1,\"name\":\"Gold\",\"transfer_enable\":100,\"month_price\":1000,"
                                "\"year_price\":10000,\"reset_price\":500,\"renew\":1}"))),
                            true);
        page.resize(700, 900);
        page.show();
        PlanPurchaseView *view = page.view();
        const QList<QWidget *> cards = page.findChildren<QWidget *>(QStringLiteral("periodOption"));
        QCOMPARE(cards.size(), 3);
        // A QPointer turns null when its widget is deleted. Raw pointers could not show this,
        // since a new card may be allocated at the address of an old one.
        QList<QPointer<QWidget>> kept;
        for (QWidget *card : cards)
            kept.append(card);
        // Reads the marks from the card widgets and not from the view's selection, so it tests
        // what the user sees. The cards are looked up on each call because the coupon step
        // replaces them.
        auto chosenTypes = [&] {
            QStringList out;
            for (QWidget *card : page.findChildren<QWidget *>(QStringLiteral("periodOption"))) {
                if (card->property("chosen").toBool())
                    out << card->property("optionType").toString();
            }
            return out;
        };
        QCOMPARE(chosenTypes(), QStringList { QStringLiteral("reset_price") });

        view->selectOption(view->periodOptions().at(1));
        QCOMPARE(chosenTypes(), QStringList { view->periodOptions().at(1).type });
        view->selectOption(view->periodOptions().first());
        // Cards dropped with deleteLater() would still be alive without this, and the check below
        // would pass even if the view had rebuilt them.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        for (const QPointer<QWidget> &card : kept)
            QVERIFY(card);
        QCOMPARE(page.findChildren<QWidget *>(QStringLiteral("periodOption")), cards);
        QCOMPARE(chosenTypes(), QStringList { view->periodOptions().first().type });

        view->couponField()->setText(QStringLiteral("SAVE20"));
        run(view->checkCoupon());
        QVERIFY(view->coupon());
        // The same flush now works the other way round: the old cards have to be gone. The choice
        // has to survive the rebuild, so the first period is still the marked one.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!kept.first());
        QCOMPARE(page.findChildren<QWidget *>(QStringLiteral("periodOption")).size(), 3);
        QCOMPARE(chosenTypes(), QStringList { view->periodOptions().first().type });
    }

    // 85 % used: the reset package is offered and chosen first; a type-2 coupon of 20
    // lowers 10.00 to 8.00 and Buy now hands 1000 and 800 to the payment page.
    void purchaseWithCoupon()
    {
        // At 85 % the reset package is offered and preselected. The test therefore picks the
        // monthly option itself before it enters the valid coupon, so that the discount applies to
        // 10.00 and not to the reset price of 5.00.
        container->set(subscribeInfoProvider, std::optional<SubscribeInfo>(subscription(1, 85)));
        PlanDetailPage page(PlanInfo::fromJson(parseJson(QByteArrayLiteral(
                                "{\"id\":1,\"name\":\"Gold\",\"transfer_enable\":100,\"device_limit\":3,\"month_price\":1000,"
                                "\"year_price\":10000,\"reset_price\":500,\"renew\":1}"))),
                            true);
        page.resize(700, 900);
        page.show();
        PlanPurchaseView *view = page.view();
        QCOMPARE(view->optionColumns(), 3);
        QCOMPARE(view->periodOptions().size(), 3);
        QCOMPARE(view->selectedOption()->type, QStringLiteral("reset_price"));
        QCOMPARE(page.findChild<QLabel *>(QStringLiteral("planLimits"))->text(), QStringLiteral("Traffic:100GB  |  Device:3"));
        QVERIFY(page.findChild<QWidget *>(QStringLiteral("optionNotice")));

        // Blanks alone count as no code: the view answers by itself and the log shows no request.
        // An unknown code such as NOPE gives a different text and leaves no coupon set.
        view->couponField()->setText(QStringLiteral("   "));
        run(view->checkCoupon());
        QCOMPARE(*view->couponError(), QStringLiteral("Please input the coupon code"));
        QCOMPARE(sim->countOf(QStringLiteral("/api/v1/user/coupon/check")), 0);

        view->couponField()->setText(QStringLiteral("NOPE"));
        run(view->checkCoupon());
        QCOMPARE(*view->couponError(), QStringLiteral("Failed to check coupon"));
        QVERIFY(!view->coupon());

        view->selectOption(view->periodOptions().first());
        // The blanks around the code are dropped; further down, both the code handed to the
        // payment page and the request body hold plain SAVE20. The accepted coupon also has to
        // clear the error left by NOPE.
        view->couponField()->setText(QStringLiteral(" SAVE20 "));
        run(view->checkCoupon());
        QVERIFY(view->coupon());
        QVERIFY(!view->couponError());
        // The rows are period, price, discount, reduced price and amount. Prices are in
        // hundredths: 1000 less 20 % is 800, shown as ¥8.00, and 8折 means 80 % of the price.
        const QList<QPair<QString, QString>> rows = view->totalRows();
        QCOMPARE(rows.size(), 5);
        QCOMPARE(rows[0].second, QStringLiteral("Monthly"));
        QCOMPARE(rows[1].second, QStringLiteral("¥10.00"));
        QCOMPARE(rows[2].second, QStringLiteral("8折"));
        QCOMPARE(rows[3], qMakePair(QStringLiteral("Sale back:"), QStringLiteral("¥8.00")));
        QCOMPARE(rows[4], qMakePair(QStringLiteral("Amount to pay:"), QStringLiteral("¥8.00")));
        shoot(page, QStringLiteral("plan-detail-en"));

        QString tradeNo;
        std::optional<QString> code;
        qint64 gross = 0, total = 0;
        view->openOrderPage = [&](const QString &t, const std::optional<QString> &c, qint64 g, qint64 a) {
            tradeNo = t, code = c, gross = g, total = a;
        };
        // The seeded account has unpaid orders, which ordersPage() needs, so without this step the
        // panel would turn the purchase down and no trade number would arrive.
        clearOrders();
        run(view->buyNow());
        // On failure the recorded snacks are printed, since the panel's reason reaches the test
        // through them.
        QVERIFY2(!tradeNo.isEmpty(), qPrintable(snackTexts(messages).join(u'|')));
        QCOMPARE(code, std::optional<QString>(QStringLiteral("SAVE20")));
        QCOMPARE(gross, 1000);
        QCOMPARE(total, 800);
        QVERIFY(!view->isBuying());
        const Json sent = sim->requestsTo(QStringLiteral("/api/v1/user/order/save")).at(0);
        QVERIFY(fromStd(sent.at("body").get<std::string>()).contains(QStringLiteral("coupon_code=SAVE20")));
    }

    // The same plan and usage at a width of 560, with the second constructor argument false, gives
    // two option columns, where purchaseWithCoupon() gets three at 700.
    void purchaseScreenshotChinese()
    {
        loadLocale(QStringLiteral("zh_CN"));
        container->set(subscribeInfoProvider, std::optional<SubscribeInfo>(subscription(1, 85)));
        PlanDetailPage page(PlanInfo::fromJson(parseJson(QByteArrayLiteral(
                                "{\"id\":1,\"name\":\"Gold\",\"transfer_enable\":100,\"device_limit\":3,\"month_price\":1000,"
                                "\"year_price\":10000,\"reset_price\":500,\"renew\":1}"))),
                            false);
        page.resize(560, 900);
        page.show();
        QCOMPARE(page.view()->optionColumns(), 2);
        shoot(page, QStringLiteral("plan-detail-zh"));
    }

    // The reset package chosen while eligible is checked again at Buy: after the
    // subscription dropped below 80 % nothing is bought.
    void resetRecheckedAtBuy()
    {
        container->set(subscribeInfoProvider, std::optional<SubscribeInfo>(subscription(1, 90)));
        PlanDetailPage page(PlanInfo::fromJson(parseJson(QByteArrayLiteral(
                                "{\"id\":1,\"name\":\"Gold\",\"month_price\":1000,\"reset_price\":500,\"renew\":1}"))),
                            true);
        page.resize(700, 900);
        page.show();
        PlanPurchaseView *view = page.view();
        QCOMPARE(view->selectedOption()->type, QStringLiteral("reset_price"));
        // Changes the provider under an open view: 40 is below 80, so the choice made at 90 no
        // longer holds. The view must notice this by the time of Buy, without the user choosing
        // again.
        container->set(subscribeInfoProvider, std::optional<SubscribeInfo>(subscription(1, 40)));
        int opened = 0;
        view->openOrderPage = [&](const QString &, const std::optional<QString> &, qint64, qint64) { ++opened; };
        run(view->buyNow());
        QCOMPARE(opened, 0);
        QCOMPARE(sim->countOf(QStringLiteral("/api/v1/user/order/save")), 0);
        QCOMPARE(snackTexts(messages).last(), QStringLiteral("Buy Reset Package: Not available"));
        // After the refusal the selection has moved to the monthly period, so a second Buy would
        // not try the reset package again.
        QCOMPARE(view->selectedOption()->type, QStringLiteral("month_price"));
        // Not loaded at all: the reset option shows as loading and is not bought either.
        container->set(subscribeInfoProvider, std::optional<SubscribeInfo>());
        // The reset package is the last option. With no subscription loaded its eligibility is
        // unknown, so it stays visible and selectable but Buy must not go through.
        view->selectOption(view->periodOptions().last());
        QVERIFY(view->selectedOption()->isLoading);
        run(view->buyNow());
        QCOMPARE(opened, 0);
    }

    // A refresh 0.2 s after a successful one waits (1 s left), 1.0 s after it too
    // (0 s), 1.6 s after it runs.
    void refreshThrottle()
    {
        // The virtual clock has to be the default before the view is made and refreshed. From then
        // on time moves by advance() alone, so the distances are exact and the test does not
        // sleep.
        VirtualClock clock;
        ScopedDefaultClock scoped(clock);
        container->set(subscribeInfoProvider, std::optional<SubscribeInfo>(subscription(1, 10)));
        PlanPurchaseView view(
            PlanInfo::fromJson(parseJson(QByteArrayLiteral("{\"id\":1,\"name\":\"Gold\",\"month_price\":1000}"))), false);
        view.resize(600, 800);
        run(view.refresh());
        QCOMPARE(snackTexts(messages).last(), QStringLiteral("Refresh successful"));
        QCOMPARE(sim->countOf(QStringLiteral("/api/v1/user/getSubscribe")), 1);
        // The steps add up from the first success: 200, then 200 + 800 = 1000, then 1600 ms. The
        // last refresh comes 600 ms after a refused one and still runs, while 1000 ms after a
        // success was too early; so a refused attempt does not restart the wait.
        clock.advance(200);
        run(view.refresh());
        QCOMPARE(snackTexts(messages).last(), QStringLiteral("Please wait 1 seconds before refreshing"));
        clock.advance(800);
        run(view.refresh());
        // At 1000 ms the refresh is still refused although less than a whole second is left, so
        // the text reads 0 seconds. This is expected: 0 here does not mean that refreshing is
        // allowed.
        QCOMPARE(snackTexts(messages).last(), QStringLiteral("Please wait 0 seconds before refreshing"));
        QCOMPARE(messages.snacks.last().durationMs, 1000);
        clock.advance(600);
        run(view.refresh());
        QCOMPARE(snackTexts(messages).last(), QStringLiteral("Refresh successful"));
        QCOMPARE(sim->countOf(QStringLiteral("/api/v1/user/getSubscribe")), 2);
    }

    // Opening a second purchase view closes the page of the first.
    void oneViewAtATime()
    {
        widgets::Navigator navigator;
        navigator.resize(800, 700);
        navigator.setContent(new QWidget);
        navigator.show();
        const PlanInfo info
            = PlanInfo::fromJson(parseJson(QByteArrayLiteral("{\"id\":2,\"name\":\"Once\",\"onetime_price\":3000}")));
        widgets::Route *first = widgets::openAdaptivePage(new PlanDetailPage(info, false), navigator.content());
        // The first route may already be deleted or still be closing when the check runs. The
        // QPointer covers both cases, where a raw pointer could dangle.
        QPointer<widgets::Route> firstRoute(first);
        widgets::openAdaptivePage(new PlanDetailPage(info, false), navigator.content());
        QTRY_VERIFY(!firstRoute || firstRoute->isClosing());
        QTRY_COMPARE(navigator.routes().size(), 1);
        // The first view goes away after the second has registered, and its end must not clear the
        // second as the current one.
        QVERIFY(PlanPurchaseView::current());
    }

    // ---- failure texts ---------------------------------------------------------------

    // What the user reads when a panel operation fails, per operation and kind
    // of failure, as the pages and operations word it: each context in its
    // place (the page's, then the operation's), the server's own message where
    // the operation reads it, and never the client's internal name of the
    // failure's kind ("badResponse: …").
    void failureTexts_data()
    {
        QTest::addColumn<QString>("op");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("fault");
        QTest::addColumn<QString>("text");
        // None of the three rules has a times key, because they have to hold through the client's
        // retries. init() clears them before the next row. The path is missing too and is added in
        // failureTexts(), so that one rule serves several operations.
        const QByteArray empty500 = R"({"status": 500, "body": ""})";
        // The body is itself JSON, carried as a string inside the rule. dump() does the escaping
        // of the inner quotes, which would be easy to get wrong by hand.
        const QByteArray message500 = QByteArray::fromStdString(
            Json { { "status", 500 }, { "content_type", "application/json" }, { "body", R"({"message": "Busy"})" } }.dump());
        const QByteArray dropped = R"({"drop": true})";
        const QString plans = u"/api/v1/user/plan/fetch"_s, orders = u"/api/v1/user/order/fetch"_s,
                      cancel = u"/api/v1/user/order/cancel"_s;
        QTest::newRow("plans, status 500") << "plans" << plans << empty500 << "Failed to get plan detail: The server answered with status 500";
        // Plans report the status and ignore the server's message, so this row expects the same
        // text as the one before it. Orders and cancel do read the message and end with "Busy".
        QTest::newRow("plans, the server's message") << "plans" << plans << message500 << "Failed to get plan detail: The server answered with status 500";
        QTest::newRow("plans, no network") << "plans" << plans << dropped << "Failed to get plan detail: Request failed, retried 3 times";
        QTest::newRow("orders, status 500") << "orders" << orders << empty500 << "Failed to get order info: Failed to get order data: Network request failed";
        QTest::newRow("orders, the server's message") << "orders" << orders << message500 << "Failed to get order info: Busy";
        QTest::newRow("orders, no network") << "orders" << orders << dropped << "Failed to get order info: Failed to get order data: Network request failed";
        // With an empty body the reason falls back to a fixed phrase, while a dropped connection
        // ends with "Unknown error"; the page's and the operation's contexts before it are the
        // same in both.
        QTest::newRow("cancel, status 500") << "cancel" << cancel << empty500 << "Order cancel failed, please try again later: Failed to cancel order: Failed to cancel order";
        QTest::newRow("cancel, the server's message") << "cancel" << cancel << message500 << "Order cancel failed, please try again later: Failed to cancel order: Busy";
        QTest::newRow("cancel, no network") << "cancel" << cancel << dropped << "Order cancel failed, please try again later: Failed to cancel order: Unknown error";
    }

    void failureTexts()
    {
        QFETCH(QString, op);
        QFETCH(QString, path);
        QFETCH(QByteArray, fault);
        QFETCH(QString, text);
        Json rule = parseJson(fault);
        rule["path"] = toStd(path);
        if (op == u"plans"_s) {
            // Set before the page exists, so that its first load already meets the fault. The
            // orders rows likewise set theirs before show().
            sim->fault(rule);
            PlansPage page;
            page.show();
            QTRY_VERIFY(!page.isLoading());
            QVERIFY(page.errorText());
            QCOMPARE(*page.errorText(), text);
            return;
        }
        // The cancel rows load the list undisturbed, as they need an order to cancel; their fault
        // is set afterwards. The queued true confirms the question, without which no cancel
        // request would be sent.
        OrdersPage page;
        page.resize(500, 800);
        if (op == u"orders"_s)
            sim->fault(rule);
        page.show();
        QTRY_VERIFY(!page.isLoading());
        if (op == u"orders"_s) {
            QVERIFY(page.errorText());
            QCOMPARE(*page.errorText(), text);
            return;
        }
        sim->fault(rule);
        answers = { true };
        run(page.cancelOrder(page.orders().at(0)));
        QVERIFY(!snackTexts(messages).isEmpty());
        QCOMPARE(snackTexts(messages).last(), text);
    }

    // ---- orders page ---------------------------------------------------------------

    void ordersPage()
    {
        OrdersPage page;
        QList<std::tuple<QString, qint64, qint64>> paid;
        // Records the payment call and returns null, so no route is opened and the list has no
        // page whose closing it could wait for.
        page.openPayment = [&](const QString &t, qint64 g, qint64 a) -> widgets::Route * {
            paid.append({ t, g, a });
            return nullptr;
        };
        page.resize(500, 800);
        page.show();
        QTRY_VERIFY(!page.isLoading());
        QCOMPARE(page.orders().size(), 3);
        // Two of the three seeded orders are unpaid and one is paid: two Pay buttons, one paid
        // time and a badge of 2 have to agree.
        QCOMPARE(state::BadgeCounters::instance().unpaidOrderCount, 2);
        QCOMPARE(page.findChildren<QAbstractButton *>(QStringLiteral("payOrder")).size(), 2);
        QCOMPARE(page.findChildren<QLabel *>(QStringLiteral("paidTime")).size(), 1);
        shoot(page, QStringLiteral("orders-en"));

        // Pay hands the total plus the discount as the gross amount.
        page.payOrder(page.orders().at(0));
        QCOMPARE(paid.size(), 1);
        // Worked through for the first order: a total of 1000 and a discount of 200 give 1200 as
        // gross, while the amount to pay stays 1000.
        QCOMPARE(std::get<1>(paid[0]), 1200);
        QCOMPARE(std::get<2>(paid[0]), 1000);

        // Cancel asks first; "Return" sends nothing.
        answers = { false };
        run(page.cancelOrder(page.orders().at(0)));
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked[0].title, QStringLiteral("Confirm to cancel order?"));
        QCOMPARE(sim->countOf(QStringLiteral("/api/v1/user/order/cancel")), 0);
        answers = { true };
        run(page.cancelOrder(page.orders().at(0)));
        QCOMPARE(sim->countOf(QStringLiteral("/api/v1/user/order/cancel")), 1);
        QVERIFY(snackTexts(messages).contains(QStringLiteral("Order canceled successfully")));
        QTRY_VERIFY(!page.isLoading());
        // Status 2 is a cancelled order. The badge falls from 2 to 1 along with it, because the
        // list is read again after the cancellation.
        QCOMPARE(page.orders().at(0).status, 2);
        QCOMPARE(state::BadgeCounters::instance().unpaidOrderCount, 1);

        // A silent refresh that fails keeps the list, the count and shows nothing.
        sim->fault(Json { { "path", "/api/v1/user/order/fetch" }, { "status", 500 }, { "times", 10 } });
        // The snack count is taken before the failing refresh and compared after it, since
        // messages from the steps above are already in the list.
        const int snacks = messages.snacks.size();
        run(page.refresh());
        QCOMPARE(page.orders().size(), 3);
        QVERIFY(!page.errorText());
        QCOMPARE(state::BadgeCounters::instance().unpaidOrderCount, 1);
        QCOMPARE(messages.snacks.size(), snacks);
    }

    // An order cancelled on the payment page that the list opened: once that
    // page has closed the list shows the order cancelled, without Cancel and
    // Pay, and the unpaid count follows. A page closed without a change
    // reloads too (the order may have been paid elsewhere meanwhile).
    void ordersReloadWhenThePaymentPageCloses()
    {
        // The payment page closes itself some time after a cancellation. With the virtual clock
        // the test decides when that time has passed.
        VirtualClock clock;
        ScopedDefaultClock scoped(clock);
        widgets::Navigator navigator;
        navigator.resize(600, 800);
        auto *page = new OrdersPage;
        navigator.setContent(page);
        navigator.show();
        QTRY_VERIFY(!page->isLoading());
        QCOMPARE(page->findChildren<QAbstractButton *>(QStringLiteral("payOrder")).size(), 2);
        QCOMPARE(state::BadgeCounters::instance().unpaidOrderCount, 2);

        // openPayment is not replaced here, so the real payment page opens as a route in the
        // navigator that holds the list.
        page->payOrder(page->orders().at(0));
        QCOMPARE(navigator.routes().size(), 1);
        auto *payment = navigator.routes().first()->findChild<OrderPaymentPage *>();
        QVERIFY(payment);
        QCOMPARE(payment->tradeNo(), QStringLiteral("T100"));
        // No answer is queued, yet the cancellation goes through: cancelOrder() on the payment
        // page does not ask. The question belongs to canLeave().
        QVERIFY(run(payment->cancelOrder()));
        QCOMPARE(sim->countOf(QStringLiteral("/api/v1/user/order/cancel")), 1);
        // Counted before the page closes, so that + 1 and + 2 below stand for exactly one reload
        // per closed page.
        const int fetches = sim->countOf(QStringLiteral("/api/v1/user/order/fetch"));
        clock.advance(300); // the page closes itself after the cancellation
        QTRY_VERIFY(navigator.routes().isEmpty());
        QTRY_COMPARE(sim->countOf(QStringLiteral("/api/v1/user/order/fetch")), fetches + 1);
        QTRY_COMPARE(page->orders().at(0).status, 2);
        QCOMPARE(state::BadgeCounters::instance().unpaidOrderCount, 1);
        QTRY_COMPARE(page->findChildren<QAbstractButton *>(QStringLiteral("payOrder")).size(), 1);
        QVERIFY(!page->isLoading());

        // Opened and left without a change: read again all the same.
        page->payOrder(page->orders().at(2));
        QCOMPARE(navigator.routes().size(), 1);
        // close() goes past the leave guard: with no answer queued, canLeave() would have kept the
        // page open.
        navigator.routes().first()->close();
        QTRY_COMPARE(sim->countOf(QStringLiteral("/api/v1/user/order/fetch")), fetches + 2);
    }

    void ordersNotLoggedIn()
    {
        // The token is removed after init() has logged in, so just this test runs without an
        // account. The badge is then -1 and not 0, which would claim that there are no unpaid
        // orders.
        run(client->clearToken());
        OrdersPage page;
        page.resize(500, 800);
        page.show();
        QTRY_VERIFY(!page.isLoading());
        QCOMPARE(*page.errorText(), QStringLiteral("Failed to get order info: Failed to get order data: Not logged in, unable to get order data"));
        QCOMPARE(state::BadgeCounters::instance().unpaidOrderCount, -1);
    }

    // ---- order payment page -----------------------------------------------------------

    // Methods with their fees; Pay now needs a method; QR checkout opens the QR
    // dialog, whose "I have paid" finds the order paid and goes to the dashboard.
    void payByQr()
    {
        // The success message comes a moment after the jump to the dashboard, so the clock is
        // moved by 600 ms before the snack is read.
        VirtualClock clock;
        ScopedDefaultClock scoped(clock);
        OrderPaymentPage page(QStringLiteral("T100"), std::nullopt, 1200, 1000);
        QList<PaymentConfirmDialog *> dialogs;
        // Takes the dialog over instead of showing it, which lets the test drive it directly; in
        // return the test deletes it at the end.
        page.showDialog = [&](PaymentConfirmDialog *d) { dialogs.append(d); };
        page.resize(560, 900);
        page.show();
        QTRY_VERIFY(!page.isLoading());
        QTRY_VERIFY(page.orderDetail());
        QCOMPARE(page.paymentMethods().size(), 2);
        QCOMPARE(page.payButton()->label(), QStringLiteral("Pay now ¥10.00"));
        QVERIFY(!page.payButton()->isEnabled());
        const QList<QLabel *> fees = page.findChildren<QLabel *>(QStringLiteral("feeText"));
        // Two methods but one fee text: the QR method has no fee, so its card shows none and its
        // amount stays at 10.00.
        QCOMPARE(fees.size(), 1);
        QCOMPARE(fees[0]->text(), QStringLiteral("Handling amount:2% + ¥1.00"));
        const QList<QPair<QString, QString>> rows = page.infoRows();
        QCOMPARE(rows[0], qMakePair(QStringLiteral("Trade number"), QStringLiteral("T100")));
        QCOMPARE(rows[1], qMakePair(QStringLiteral("Original price"), QStringLiteral("¥12.00")));

        // Called directly, past the disabled button, to show that pay() checks for a method itself
        // and sends no checkout.
        run(page.pay());
        QCOMPARE(snackTexts(messages).last(), QStringLiteral("Select payment method"));
        QCOMPARE(sim->countOf(QStringLiteral("/api/v1/user/order/checkout")), 0);

        page.selectMethod(page.paymentMethods().at(1));
        // The fee is a fixed 1.00, which is 100, plus 2 % of 1000, which is 20; together with the
        // order that makes 1120, shown as ¥11.20.
        QCOMPARE(page.amountToPay(), 1000 + 100 + 20);
        QCOMPARE(page.payButton()->label(), QStringLiteral("Pay now ¥11.20"));
        shoot(page, QStringLiteral("order-payment-en"));

        page.selectMethod(page.paymentMethods().at(0));
        run(page.pay());
        QCOMPARE(dialogs.size(), 1);
        PaymentConfirmDialog *dialog = dialogs[0];
        QVERIFY(dialog->isShowingQr());
        QVERIFY(dialog->qrView() && dialog->qrView()->isValidCode());
        dialog->resize(360, 560);
        dialog->show();
        shoot(*dialog, QStringLiteral("qr-dialog-en"));
        // The checkout has already marked the order as paid, through the flag set in reseed(), so
        // the first check succeeds and leads to the dashboard.
        run(dialog->checkPaid());
        QCOMPARE(dashboards, 1);
        clock.advance(600);
        QCOMPARE(snackTexts(messages).last(), QStringLiteral("Buy successful, please wait for the subscription to be updated"));
        delete dialog;
    }

    // Choosing a method only marks its card: the method cards and the order
    // information rows stay the same widgets (the page updates instead of
    // building them again), and the marks follow the choice.
    void choosingAMethodKeepsTheWidgets()
    {
        OrderPaymentPage page(QStringLiteral("T100"), std::nullopt, 1200, 1000);
        page.resize(560, 900);
        page.show();
        QTRY_VERIFY(!page.isLoading());
        QTRY_VERIFY(page.orderDetail());
        const QList<QWidget *> cards = page.findChildren<QWidget *>(QStringLiteral("paymentMethod"));
        QCOMPARE(cards.size(), 2);
        // Holds the two method cards and the labels of the order information; an entry that turns
        // null later means that the page rebuilt that part.
        QList<QPointer<QObject>> kept;
        for (QWidget *card : cards)
            kept.append(card);
        for (QLabel *label : page.findChild<QWidget *>(QStringLiteral("orderInfo"))->findChildren<QLabel *>())
            kept.append(label);
        const QList<QPair<QString, QString>> rows = page.infoRows();

        page.selectMethod(page.paymentMethods().at(1));
        QVERIFY(!cards[0]->property("chosen").toBool());
        QVERIFY(cards[1]->property("chosen").toBool());
        // Goes back to the method without a fee, so that the rows and the button label have to
        // equal the ones from before the first choice.
        page.selectMethod(page.paymentMethods().at(0));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        for (const QPointer<QObject> &object : kept)
            QVERIFY(object);
        QCOMPARE(page.findChildren<QWidget *>(QStringLiteral("paymentMethod")), cards);
        QVERIFY(cards[0]->property("chosen").toBool());
        QVERIFY(!cards[1]->property("chosen").toBool());
        QCOMPARE(page.infoRows(), rows);
        QCOMPARE(page.payButton()->label(), QStringLiteral("Pay now ¥10.00"));
    }

    void paymentScreenshotsChinese()
    {
        loadLocale(QStringLiteral("zh_CN"));
        OrderPaymentPage page(QStringLiteral("T100"), QStringLiteral("SAVE20"), 1250, 1000);
        page.resize(560, 900);
        page.show();
        QTRY_VERIFY(!page.isLoading());
        QTRY_VERIFY(page.orderDetail());
        page.selectMethod(page.paymentMethods().at(1));
        shoot(page, QStringLiteral("order-payment-zh"));
        // Made directly, without a checkout. The empty paid callback is not needed here, as the
        // status function answers 0, an order still to be paid, and the dialog is merely drawn.
        PaymentConfirmDialog dialog(
            QStringLiteral("T100"), true, sim->base() + QStringLiteral("/pay/T100"), {},
            []() -> QCoro::Task<bool> { co_return false; }, [](QString) -> QCoro::Task<qint64> { co_return 0; });
        dialog.resize(360, 560);
        dialog.show();
        shoot(dialog, QStringLiteral("qr-dialog-zh"));
    }

    // The dialog's answers to each status.
    void confirmDialog_data()
    {
        // An empty snack means that none is checked, and an empty status text means that the
        // dialog shows none. Statuses 1 and 3 both count as paid and call the paid callback once.
        QTest::addColumn<bool>("qr");
        QTest::addColumn<qint64>("status");
        QTest::addColumn<QString>("snack");
        QTest::addColumn<QString>("statusText");
        QTest::addColumn<int>("paidCalls");
        // The same status 0 is reported in two ways: the QR dialog uses a snack, the plain one
        // writes into its own status line.
        QTest::newRow("QR, to be paid") << true << qint64(0) << "Order to be paid"
                                        << "" << 0;
        QTest::newRow("plain, to be paid") << false << qint64(0) << ""
                                           << "Order to be paid" << 0;
        QTest::newRow("completed") << false << qint64(3) << ""
                                   << "" << 1;
        QTest::newRow("opening") << true << qint64(1) << ""
                                 << "" << 1;
        QTest::newRow("cancelled") << false << qint64(2) << "Order canceled"
                                   << "" << 0;
        QTest::newRow("deduction") << false << qint64(4) << "Order deduction"
                                   << "" << 0;
        // -1 lies outside the statuses 0 to 4 above and gets the general text instead of being
        // taken for paid or cancelled.
        QTest::newRow("paying (-1)") << true << qint64(-1) << "Order status updated"
                                     << "" << 0;
    }
    void confirmDialog()
    {
        QFETCH(bool, qr);
        QFETCH(qint64, status);
        QFETCH(QString, snack);
        QFETCH(QString, statusText);
        QFETCH(int, paidCalls);
        int paid = 0;
        auto *dialog = new PaymentConfirmDialog(
            QStringLiteral("T1"), qr, qr ? std::optional<QString>(QStringLiteral("content")) : std::nullopt, [&] { ++paid; },
            []() -> QCoro::Task<bool> { co_return true; }, [status](QString) -> QCoro::Task<qint64> { co_return status; });
        // The dialog may delete itself once it has its answer, hence the heap object and the
        // guard. Its state is read only while it still exists, and deleting a null pointer at the
        // end does nothing.
        QPointer<PaymentConfirmDialog> guard(dialog);
        run(dialog->checkPaid());
        QCOMPARE(paid, paidCalls);
        if (!snack.isEmpty())
            QCOMPARE(snackTexts(messages).last(), snack);
        if (guard) {
            QCOMPARE(dialog->statusText().value_or(QString()), statusText);
            QVERIFY(!dialog->isChecking());
        }
        delete guard.data();
    }

    // "Think again": a paid order closes as paid without asking; otherwise it asks,
    // and only "Continue cancel" cancels.
    void thinkAgain()
    {
        int paid = 0, cancels = 0;
        // Captured by reference, so changing it between the two dialogs changes what the status
        // function answers: 1 is paid for d1, 0 is unpaid for d2.
        qint64 status = 1;
        auto make = [&] {
            return new PaymentConfirmDialog(
                QStringLiteral("T1"), false, std::nullopt, [&] { ++paid; },
                [&]() -> QCoro::Task<bool> {
                    ++cancels;
                    co_return true;
                },
                [&](QString) -> QCoro::Task<qint64> { co_return status; });
        };
        std::unique_ptr<PaymentConfirmDialog> d1(make());
        run(d1->confirmCancel());
        QCOMPARE(paid, 1);
        QVERIFY(asked.isEmpty());
        status = 0;
        std::unique_ptr<PaymentConfirmDialog> d2(make());
        // One reply for each of the three calls: dismissed, "Return", then "Continue cancel". The
        // counter still has to be 0 after the first two.
        answers = { std::nullopt, false, true };
        run(d2->confirmCancel());
        run(d2->confirmCancel());
        QCOMPARE(cancels, 0);
        run(d2->confirmCancel());
        QCOMPARE(asked.size(), 3);
        QCOMPARE(cancels, 1);
    }

    // A URL answer opens the in-app page, else the browser, then the plain dialog;
    // a URL that is not a web page opens nowhere.
    void paymentUrlDispatch()
    {
        // Declared before the page and therefore destroyed after it, so the route handed out below
        // stays valid for as long as the page may use it.
        widgets::Route fakeRoute;
        OrderPaymentPage page(QStringLiteral("T100"), std::nullopt, 1200, 1000);
        QList<PaymentConfirmDialog *> dialogs;
        page.showDialog = [&](PaymentConfirmDialog *d) { dialogs.append(d); };
        QStringList inApp;
        std::function<void()> closePage;
        // A route that is not null tells the page that the in-app view opened. The closed callback
        // is kept, so that the test can play the user closing that view.
        page.paymentWebViewRoute = [&](const QString &url, std::function<void()> closed) -> widgets::Route * {
            inApp << url;
            closePage = std::move(closed);
            return &fakeRoute;
        };
        page.resize(560, 900);
        page.show();
        QTRY_VERIFY(!page.isLoading());
        // The second method answers the checkout with a URL, where the first answers with a QR
        // code.
        page.selectMethod(page.paymentMethods().at(1));
        seam->webViewAvailable = [] { return true; };
        seam.apply();
        run(page.pay());
        QCOMPARE(inApp.size(), 1);
        QVERIFY(inApp[0].startsWith(sim->base() + QStringLiteral("/pay/")));
        QVERIFY(dialogs.isEmpty());
        // The plain dialog must not appear while the web view is open; it follows when the view
        // closes, to ask whether the payment was made.
        closePage();
        QCOMPARE(dialogs.size(), 1);
        QVERIFY(!dialogs[0]->isShowingQr());

        seam->webViewAvailable = [] { return false; };
        seam.apply();
        // With the browser there is no closing to wait for, so the plain dialog comes at once and
        // the count goes to 2.
        run(page.openPaymentUrl(QStringLiteral("https://pay.test/x")));
        QCOMPARE(launcher.opened.size(), 1);
        QCOMPARE(launcher.openedExternal.last(), true);
        QCOMPARE(dialogs.size(), 2);

        // The counts of launcher, in-app view and dialogs all stay as they were: the scheme is
        // checked before either way of opening, and the user gets a message instead.
        run(page.openPaymentUrl(QStringLiteral("file:///etc/passwd")));
        QCOMPARE(launcher.opened.size(), 1);
        QCOMPARE(inApp.size(), 1);
        QCOMPARE(dialogs.size(), 2);
        QCOMPARE(snackTexts(messages).last(), QStringLiteral("Failed to open payment page: file:///etc/passwd"));

        // The address is a proper web page, but the system cannot open it. The dialog must stay
        // away then, as no payment could have begun.
        launcher.canOpen = [](const QUrl &) { return false; };
        run(page.openPaymentUrl(QStringLiteral("https://pay.test/y")));
        QCOMPARE(dialogs.size(), 2);
        QCOMPARE(snackTexts(messages).last(), QStringLiteral("Failed to open payment page: https://pay.test/y"));

        // The text checked is the text the page loads: blanks around the URL go.
        seam->webViewAvailable = [] { return true; };
        seam.apply();
        run(page.openPaymentUrl(QStringLiteral(" \thttps://pay.test/z\n")));
        QCOMPARE(inApp.size(), 2);
        QCOMPARE(inApp.last(), QStringLiteral("https://pay.test/z"));
        // The replaced showDialog took the dialogs over, so they are deleted here.
        qDeleteAll(dialogs);
    }

    // A plan change asks first; dismissing it sends no checkout.
    void planChangeAsks()
    {
        OrderPaymentPage page(QStringLiteral("T102"), std::nullopt, 10000, 10000);
        page.resize(560, 900);
        page.show();
        QTRY_VERIFY(!page.isLoading());
        QTRY_VERIFY(page.orderDetail());
        page.selectMethod(page.paymentMethods().at(0));
        // A valid method is chosen, so the dismissed question is what stops the payment.
        // isPaying() has to be false again afterwards, or the button would stay blocked for
        // another try.
        answers = { std::nullopt };
        run(page.pay());
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked[0].text, l10n::AppLocalizations::current().changePlanConfirmDesc());
        QCOMPARE(sim->countOf(QStringLiteral("/api/v1/user/order/checkout")), 0);
        QVERIFY(!page.isPaying());
    }

    // Leaving an unpaid order asks; "Return" keeps it; "Continue cancel" cancels and
    // leaves; a paid order leaves at once; while loading nothing leaves.
    void leaveGuard()
    {
        OrderPaymentPage page(QStringLiteral("T100"), std::nullopt, 1200, 1000);
        page.resize(560, 900);
        page.show();
        QTRY_VERIFY(!page.isLoading());
        QTRY_VERIFY(page.orderDetail());
        answers = { false };
        QCOMPARE(run(page.canLeave()), false);
        answers = { std::nullopt };
        QCOMPARE(run(page.canLeave()), false);
        QCOMPARE(sim->countOf(QStringLiteral("/api/v1/user/order/cancel")), 0);
        answers = { true };
        QCOMPARE(run(page.canLeave()), true);
        QCOMPARE(sim->countOf(QStringLiteral("/api/v1/user/order/cancel")), 1);
        QCOMPARE(snackTexts(messages).last(), QStringLiteral("Order canceled"));

        OrderPaymentPage paidPage(QStringLiteral("T101"), std::nullopt, 3000, 3000);
        // The page has not been shown or loaded yet, so the order's status is unknown and leaving
        // is refused. Once it is loaded as paid, the same call returns true without a new
        // question.
        QCOMPARE(run(paidPage.canLeave()), false); // still loading
        paidPage.show();
        QTRY_VERIFY(!paidPage.isLoading());
        QTRY_VERIFY(paidPage.orderDetail());
        // Questions from the unpaid order are already in the list, so the test compares with this
        // count and not with 0.
        const int questions = asked.size();
        QCOMPARE(run(paidPage.canLeave()), true);
        QCOMPARE(asked.size(), questions);
    }

    // While the cancel on leaving runs, Pay now is disabled and a second leave stays.
    void payDisabledWhileCancellingOnLeave()
    {
        OrderPaymentPage page(QStringLiteral("T100"), std::nullopt, 1200, 1000);
        page.resize(560, 900);
        page.show();
        QTRY_VERIFY(!page.isLoading());
        QTRY_VERIFY(page.orderDetail());
        page.selectMethod(page.paymentMethods().at(0));
        QVERIFY(page.payButton()->isEnabled());
        // The 400 ms delay keeps the cancel request open, so the checks in between meet the page
        // in the middle of cancelling.
        sim->fault(Json { { "path", "/api/v1/user/order/cancel" }, { "delay_ms", 400 }, { "times", 1 } });
        answers = { true };
        bool left = false, done = false;
        // A named variable, since a coroutine lambda reads its captures through the lambda object:
        // that object has to live until the coroutine has finished, which the wait for done
        // ensures.
        auto leave = [&]() -> QCoro::Task<> {
            left = co_await page.canLeave();
            done = true;
        };
        QCoro::Task<> running = leave();
        QTRY_VERIFY(page.isCancellingOnLeave());
        QVERIFY(!page.payButton()->isEnabled());
        // The answer list is empty by now, and the second call returns false while the first is
        // still running; only the first one may let the page go.
        QCOMPARE(run(page.canLeave()), false);
        run(page.pay());
        QCOMPARE(sim->countOf(QStringLiteral("/api/v1/user/order/checkout")), 0);
        QTRY_VERIFY(done);
        QVERIFY(left);
    }

    // Only an order that waits for payment is paid: one cancelled elsewhere
    // (another window, the panel's site) shows Canceled after the page's
    // refresh, and Pay now is off and sends nothing; a paid one alike.
    void payOnlyAnUnpaidOrder_data()
    {
        QTest::addColumn<QString>("tradeNo");
        QTest::addColumn<bool>("cancelElsewhere");
        QTest::addColumn<QString>("status");
        QTest::newRow("cancelled elsewhere") << QStringLiteral("T100") << true << QStringLiteral("Canceled");
        QTest::newRow("already paid") << QStringLiteral("T101") << false << QStringLiteral("Completed");
    }

    void payOnlyAnUnpaidOrder()
    {
        QFETCH(QString, tradeNo);
        QFETCH(bool, cancelElsewhere);
        QFETCH(QString, status);
        OrderPaymentPage page(tradeNo, std::nullopt, 1000, 1000);
        page.resize(560, 900);
        page.show();
        QTRY_VERIFY(!page.isLoading());
        QTRY_VERIFY(page.orderDetail());
        // A method is chosen first, so that the disabled button and the missing checkout can come
        // from the order's status alone and not from a missing method.
        page.selectMethod(page.paymentMethods().at(0));
        if (cancelElsewhere) {
            QVERIFY(page.payButton()->isEnabled());
            // Cancels through the client, behind the page's back. The page goes on showing the
            // order as unpaid until refresh() reads it again.
            QVERIFY(run(client->cancelOrder(tradeNo)));
            run(page.refresh());
        }
        QCOMPARE(page.infoRows().last(), qMakePair(QStringLiteral("Status"), status));
        QVERIFY(!page.payButton()->isEnabled());
        // pay() is called past the disabled button, so the status check has to be in the method as
        // well.
        run(page.pay());
        QCOMPARE(sim->countOf(QStringLiteral("/api/v1/user/order/checkout")), 0);
    }
};

// The test class with its Q_OBJECT is defined in this source file, so the moc output has to be
// included after it, or its meta-object would be undefined at link time.
QTEST_MAIN(TestPurchasePages)
#include "tst_purchase_pages.moc"
