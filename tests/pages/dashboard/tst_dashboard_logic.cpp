// The dashboard area's rules without widgets, mostly as tables: the run-time
// clock, the layout thresholds, what the subscription card shows by days left,
// log masking, log filtering and export text, the speed row, the update check
// and its badge, the notices and the connect tap.

#include "base/Debouncer.h"
#include "controller/GlobalState.h"
#include "controller/UpdateCheckController.h"
#include "l10n/AppLocalizations.h"
#include "pages/dashboard/DashboardModel.h"
#include "pages/dashboard/DashboardNotices.h"
#include "pages/dashboard/LogMask.h"
#include "pages/dashboard/LogsPage.h"
#include "pages/dashboard/SpeedRow.h"
#include "pages/dashboard/SubscriptionCardModel.h"
#include "panel/AccountProviders.h"
#include "panel/UpdateCheck.h"
#include "state/Links.h"
#include "state/Providers.h"
#include "panel/RemoteAppConfig.h"
#include "support/TestAppServices.h"
#include "support/WaitTask.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace tv;
using namespace tv::pages;

// These let table columns hold optionals, so a row can say "no expiry" or "dialog dismissed"
// without reserving a special number for it.
Q_DECLARE_METATYPE(std::optional<qint64>)
Q_DECLARE_METATYPE(std::optional<bool>)

namespace {

// JSON written with single quotes (tests keep double quotes out of their literals).
Json jsonOf(const char *text)
{
    // Each single quote becomes a double quote, so {'show':1} is parsed as {"show":1}. A text
    // value in such a literal therefore cannot contain an apostrophe.
    return parseJson(QByteArray(text).replace('\'', '"'));
}

// A nullopt message stands for a refusal without a text of its own, for which connectTap shows the
// noPlan text.
panel::PlanValidity validityOf(bool valid, std::optional<QString> message)
{
    panel::PlanValidity v;
    v.valid = valid;
    v.message = std::move(message);
    return v;
}

// Upload comes first here, while the speed row tables and speedRowTexts put download first;
// swapping the two would still compile.
core::Traffic trafficOf(qint64 up, qint64 down)
{
    core::Traffic t;
    t.up = up;
    t.down = down;
    return t;
}


// The parameters are taken by value because a coroutine keeps them in its frame, where they
// outlive the caller's temporaries. seen is only a pointer and must outlive the call. The record
// is joined as version|label|body, which is not the parameter order.
QCoro::Task<std::optional<bool>> answerDialog(std::optional<bool> answer, QStringList *seen, QString body, QString label,
                                              QString version)
{
    seen->append(version + u'|' + label + u'|' + body);
    co_return answer;
}

// The time is plain text and is kept as given, so the export test can compare whole lines without
// any date formatting in between.
core::Log logOf(LogLevel level, const QString &payload, const QString &time = u"2024-01-31 09:05:03"_s)
{
    core::Log l;
    l.logLevel = level;
    l.payload = payload;
    l.dateTime = time;
    return l;
}

// The remote configuration with the given notice flag.
QCoro::Task<panel::RemoteAppConfig> flagOf(qint64 flag, int *calls)
{
    // A QCoro task starts running when it is called, so the counter tells how often the service
    // was asked, whether or not anyone waited for the answer.
    ++*calls;
    panel::RemoteAppConfig config;
    config.notice = flag;
    co_return config;
}

// The list is passed by value so that the coroutine frame owns it; only the counter has to be kept
// alive by the test.
QCoro::Task<QList<Json>> noticesOf(QList<Json> notices, int *calls)
{
    ++*calls;
    co_return notices;
}

} // namespace

// Time in these tests comes from a VirtualClock that moves only on advance(), so delays are
// checked to the millisecond without real waiting. Each test gets its own clock, provider
// container, global state and service seam, while messages is shared and emptied in init.
class TestDashboardLogic : public QObject
{
    Q_OBJECT

    std::unique_ptr<VirtualClock> clock;
    std::unique_ptr<state::ProviderContainer> container;
    std::unique_ptr<controller::GlobalState> global;
    state::RecordingUserMessages messages;

    // Held in an optional so that the seam can be destroyed and rebuilt for each test, which drops
    // the service functions a previous test had put in.
    std::optional<test::TestAppServices> seam;

    // Fills in the fixture's objects and then publishes them with apply(). The tests that change a
    // service afterwards call apply() again, since the change is made on the seam's own copy of
    // the settings.
    void resetServices()
    {
        seam.emplace();
        seam->services().container = container.get();
        seam->services().global = global.get();
        seam->services().clock = clock.get();
        seam->apply();
    }

private Q_SLOTS:
    void initTestCase() { l10n::AppLocalizations::load(l10n::Locale { u"en"_s, std::nullopt, std::nullopt }); }

    void init()
    {
        // Noon on a fixed day makes the expected dates constant. It also leaves room on both
        // sides: ten hours later is 22:00 and ten hours earlier is 02:00, both still on
        // 2025-03-01, as the subscription card rows need.
        clock = std::make_unique<VirtualClock>(QDateTime(QDate(2025, 3, 1), QTime(12, 0)));
        container = std::make_unique<state::ProviderContainer>();
        global = std::make_unique<controller::GlobalState>(clock.get());
        messages.clear();
        messages.answers.clear();
        global->setUserMessages(&messages);
        resetServices();
        // This state is one shared instance for the process. Without the reset, notices and the
        // popup flag from an earlier row would count in the next one.
        DashboardNoticeState::instance().reset();
    }

    void cleanup()
    {
        // The seam goes first because its services point to global and container. The clock is
        // left in place, as global was built on a pointer to it; init replaces it once global is
        // gone.
        seam.reset();
        global.reset();
        container.reset();
    }

    // ---- clock and layout ------------------------------------------------------

    void runTimeClock_data()
    {
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << qint64(0) << u"00:00:00"_s;
        // 3599999 ms is 59 minutes and 59.999 seconds. The expected 00:59:59 shows that the rest
        // of a second is cut off, not rounded up to the hour.
        QTest::newRow("just under an hour") << qint64(3599999) << u"00:59:59"_s;
        QTest::newRow("one hour") << qint64(3600000) << u"01:00:00"_s;
        // 7 hours, 4 minutes and 5 seconds add up to 25445000 ms, and each part is padded to two
        // digits.
        QTest::newRow("single digits padded") << qint64(7 * 3600000 + 4 * 60000 + 5000) << u"07:04:05"_s;
        // This is 99:59:59.999, the largest value shown as it is. One millisecond more makes 100
        // hours, which no longer fits two digits and is held at 99:59:59.
        QTest::newRow("last second before the cap") << qint64(359999999) << u"99:59:59"_s;
        QTest::newRow("100 hours capped") << qint64(360000000) << u"99:59:59"_s;
        // The product is 18000000000, beyond 32 bits, so the first factor has to be a qint64
        // before the multiplication.
        QTest::newRow("far beyond the cap") << qint64(3600000) * 5000 << u"99:59:59"_s;
    }
    void runTimeClock()
    {
        QFETCH(qint64, ms);
        QFETCH(QString, text);
        QCOMPARE(runTimeText(ms), text);
    }

    void layoutThresholds_data()
    {
        QTest::addColumn<double>("width");
        QTest::addColumn<bool>("wide");
        QTest::addColumn<bool>("compact");
        QTest::addColumn<double>("diameter");
        QTest::addColumn<double>("icon");
        // Both limits are strict: wide means more than 800 and compact means less than 400, so 800
        // and 400 themselves get neither flag. The half steps show that widths are compared as
        // fractions, without rounding to whole pixels first.
        QTest::newRow("800 is narrow") << 800.0 << false << false << 160.0 << 64.0;
        QTest::newRow("800.5 is wide") << 800.5 << true << false << 180.0 << 72.0;
        QTest::newRow("400 is not compact") << 400.0 << false << false << 160.0 << 64.0;
        QTest::newRow("399.5 is compact") << 399.5 << false << true << 160.0 << 64.0;
        // A page that has not been laid out counts as compact and gets the small button.
        QTest::newRow("no width yet") << 0.0 << false << true << 160.0 << 64.0;
    }
    void layoutThresholds()
    {
        QFETCH(double, width);
        QFETCH(bool, wide);
        QFETCH(bool, compact);
        QFETCH(double, diameter);
        QFETCH(double, icon);
        QCOMPARE(isWideContent(width), wide);
        QCOMPARE(isCompactContent(width), compact);
        // The button sizes follow the wide flag alone, so compact and ordinary narrow widths share
        // 160 and 64. The icon is 0.4 of the diameter in both cases: 64 of 160 and 72 of 180.
        QCOMPARE(connectButtonDiameter(isWideContent(width)), diameter);
        QCOMPARE(connectButtonIconSize(isWideContent(width)), icon);
    }

    void featureSheetHoldsTheMacCards()
    {
        // The order matters as well as the content, since the first and last cards are checked by
        // position.
        const QList<DashboardWidget> cards = featureSheetWidgets();
        QVERIFY(!cards.contains(DashboardWidget::outboundMode));
        QVERIFY(!cards.contains(DashboardWidget::trafficUsage));
        QVERIFY(!cards.contains(DashboardWidget::vpnButton)); // not offered on macOS
        QCOMPARE(cards.first(), DashboardWidget::tunButton);
        QVERIFY(cards.contains(DashboardWidget::campusNetwork));
        QCOMPARE(cards.last(), DashboardWidget::landingProxyButton);
    }

    // ---- the connect tap ---------------------------------------------------------

    void connectTapChecksPlanAndTurnsProxyOnOnce()
    {
        // Built on the virtual clock, so a delayed start can fire only inside clock->advance().
        Debouncer debouncer(clock.get());
        QList<bool> calls;
        int toggles = 0;
        controller::AppServices &s = seam->services();
        s.updateStatus = [&calls](bool start) -> QCoro::Task<void> {
            calls.append(start);
            co_return;
        };
        s.toggleSystemProxy = [this, &toggles] {
            ++toggles;
            container->update(state::networkSettingProvider, [](config::NetworkProps p) {
                p.systemProxy = !p.systemProxy;
                return p;
            });
        };
        seam->apply();
        // Sets the starting point explicitly, so the test does not depend on the default of
        // systemProxy.
        container->update(state::networkSettingProvider, [](config::NetworkProps p) {
            p.systemProxy = false;
            return p;
        });

        // No valid plan: its message (or noPlan) as a toast, nothing else.
        container->set(panel::planValidityProvider, validityOf(false, u"expired!"_s));
        // The first refusal has its own message and the second has none, so the list below must
        // hold "expired!" followed by the noPlan text.
        connectTap(debouncer);
        container->set(panel::planValidityProvider, validityOf(false, std::nullopt));
        connectTap(debouncer);
        // Well past the debouncer's 300 ms, so a start wrongly queued by a refused tap would have
        // shown up in calls by now.
        clock->advance(1000);
        QCOMPARE(messages.messages, QStringList({ u"expired!"_s, l10n::AppLocalizations::current().noPlan() }));
        QCOMPARE(toggles, 0);
        QVERIFY(calls.isEmpty());

        // Valid: two quick taps start once and switch the proxy on once.
        container->set(panel::planValidityProvider, validityOf(true, std::nullopt));
        // The proxy is switched at once, while the start is delayed. The tap at 0 ms asks for a
        // start at 300, and the one at 100 ms moves it to 400. After advancing to 399 nothing has
        // run; one more millisecond gives a single start.
        connectTap(debouncer);
        clock->advance(100);
        connectTap(debouncer);
        QCOMPARE(toggles, 1);
        QVERIFY(calls.isEmpty());
        clock->advance(299);
        QVERIFY(calls.isEmpty());
        clock->advance(1);
        QCOMPARE(calls, QList<bool>({ true }));
        QVERIFY(container->read(state::networkSettingProvider).systemProxy);

        // Running: a tap stops, through the same debouncer.
        container->set(state::runTimeProvider, std::optional<qint64>(5000));
        connectTap(debouncer);
        connectTap(debouncer);
        clock->advance(300);
        QCOMPARE(calls, QList<bool>({ true, false }));
        QCOMPARE(toggles, 1);
    }

    // ---- core restart -------------------------------------------------------------

    void coreRestartAsksByStatus_data()
    {
        QTest::addColumn<CoreStatus>("status");
        QTest::addColumn<QString>("question");
        QTest::addColumn<std::optional<bool>>("answer");
        QTest::addColumn<int>("restarts");
        const auto &t = l10n::AppLocalizations::current();
        // An empty question means that no dialog may appear. The prepared answer is true on
        // purpose: if the code did ask, it would get a yes and the restart count would no longer
        // be 0.
        QTest::newRow("connecting asks nothing") << CoreStatus::connecting << QString() << std::optional<bool>(true) << 0;
        QTest::newRow("connected, confirmed") << CoreStatus::connected << t.forceRestartCoreTip() << std::optional<bool>(true) << 1;
        QTest::newRow("connected, cancelled") << CoreStatus::connected << t.forceRestartCoreTip() << std::optional<bool>(false) << 0;
        QTest::newRow("disconnected, confirmed") << CoreStatus::disconnected << t.restartCoreTip() << std::optional<bool>(true) << 1;
        // Closing the dialog without choosing gives nullopt, which must count as a refusal just
        // like false.
        QTest::newRow("disconnected, dismissed") << CoreStatus::disconnected << t.restartCoreTip() << std::optional<bool>() << 0;
    }
    void coreRestartAsksByStatus()
    {
        QFETCH(CoreStatus, status);
        QFETCH(QString, question);
        QFETCH(std::optional<bool>, answer);
        QFETCH(int, restarts);
        int restarted = 0;
        // Counts restarts instead of touching a core, so a row can tell a confirmed restart from
        // one that only asked.
        seam->services().restartCore = [&restarted]() -> QCoro::Task<QString> {
            ++restarted;
            co_return QString();
        };
        seam->apply();
        container->set(state::coreStatusProvider, status);
        // Queues one answer for the dialog. It has to be in place before runCoreRestart begins,
        // because that call may ask straight away.
        messages.answers = { answer };
        test::wait(runCoreRestart());
        if (question.isEmpty()) {
            QVERIFY(messages.dialogs.isEmpty());
        } else {
            QCOMPARE(messages.dialogs.size(), 1);
            QCOMPARE(messages.dialogs.first().message, question);
        }
        QCOMPARE(restarted, restarts);
    }

    // ---- subscription card ----------------------------------------------------------

    void subscriptionCardByDaysLeft_data()
    {
        QTest::addColumn<bool>("hasSubscription");
        QTest::addColumn<qint64>("planId");
        // Seconds relative to the fixed noon of init; an empty optional means the plan has no
        // expiry date at all.
        QTest::addColumn<std::optional<qint64>>("expiryOffsetSeconds");
        QTest::addColumn<qint64>("used");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<QString>("label"); // "" : no button
        QTest::addColumn<int>("daysLeft");
        QTest::addColumn<QString>("expiryText");
        QTest::addColumn<int>("chipRole");
        QTest::addColumn<int>("actionRole");
        QTest::addColumn<bool>("resetOffer");
        const qint64 day = 86400;
        // 1024 * 1024 * 1024 bytes. As a qint64 it also makes products such as 1000 * gb 64-bit.
        const qint64 gb = 1073741824;
        const auto &t = l10n::AppLocalizations::current();
        const int primary = int(CardColorRole::primary), error = int(CardColorRole::error);
        const int pc = int(CardColorRole::primaryContainer), ec = int(CardColorRole::errorContainer);
        // A total of 0 must not lead to a division by zero; the test function expects a progress
        // of exactly 0 for it. Thirty days after 1 March is 31 March.
        QTest::newRow("total 0") << true << qint64(3) << std::optional<qint64>(30 * day) << qint64(0) << qint64(0)
                                 << t.renewPlan() << 30 << u"2025-03-31"_s << primary << pc << false;
        // Exactly 80 % already offers the reset package, so that limit is inclusive. The next row,
        // 799 of 1000 or 79.9 %, falls back to the renewal label with everything else unchanged.
        QTest::newRow("80 % used, 10 days ahead") << true << qint64(3) << std::optional<qint64>(10 * day) << 80 * gb << 100 * gb
                                                 << t.buyResetPackage() << 10 << u"2025-03-11"_s << primary << pc << true;
        QTest::newRow("79.9 % used") << true << qint64(3) << std::optional<qint64>(10 * day) << 799 * gb << 1000 * gb
                                     << t.renewPlan() << 10 << u"2025-03-11"_s << primary << pc << false;
        // The extra 60 seconds keep the expiry clearly beyond two full days. Usage is over 80 %,
        // so the reset offer is on, but the button shows the countdown: a near expiry comes before
        // the reset package in the choice of label.
        QTest::newRow("85 % used, 2 days left") << true << qint64(3) << std::optional<qint64>(2 * day + 60) << 85 * gb
                                                << 100 * gb << u"Remaining 2 days,renew now"_s << 2 << u"2025-03-03"_s << error
                                                << ec << true;
        // The expiry falls at 22:00 on the same day, so no days are left, yet the date is still
        // shown because the moment has not passed.
        QTest::newRow("expiry in 10 hours") << true << qint64(3) << std::optional<qint64>(10 * 3600) << gb << 100 * gb
                                            << t.todayExpired() << 0 << u"2025-03-01"_s << error << ec << false;
        // Expired at 02:00 the same day: the count stays 0, not -1, and the label is still the one
        // for today, but the text already says expired. With 90 % used there is still no reset
        // offer, as the plan is over.
        QTest::newRow("expiry 10 hours ago") << true << qint64(3) << std::optional<qint64>(-10 * 3600) << 90 * gb << 100 * gb
                                             << t.todayExpired() << 0 << t.expired() << error << ec << false;
        // Three days and a minute ago counts as -3, not -4. The chip is back to the primary colour
        // here while the button keeps the error colours, so the two roles are chosen separately.
        QTest::newRow("expired 3 days ago") << true << qint64(3) << std::optional<qint64>(-3 * day - 60) << gb << 100 * gb
                                            << t.alreadyExpired() << -3 << t.expired() << primary << ec << false;
        // Plan id 0 means no plan was bought, so the button offers a purchase although an expiry
        // date is present and lies ahead.
        QTest::newRow("plan id 0") << true << qint64(0) << std::optional<qint64>(10 * day) << gb << 100 * gb << t.buyPlan()
                                   << 10 << u"2025-03-11"_s << primary << pc << false;
        QTest::newRow("no subscription") << false << qint64(0) << std::optional<qint64>() << qint64(0) << qint64(0)
                                         << t.buyPlan() << 0 << t.noExpired() << error << pc << false;
        // Without an expiry there is nothing to renew, so no button is shown, and even 95 % usage
        // brings no reset offer.
        QTest::newRow("plan without expiry") << true << qint64(3) << std::optional<qint64>() << 95 * gb << 100 * gb
                                             << QString() << 0 << t.noExpired() << error << pc << false;
    }
    void subscriptionCardByDaysLeft()
    {
        QFETCH(bool, hasSubscription);
        QFETCH(qint64, planId);
        QFETCH(std::optional<qint64>, expiryOffsetSeconds);
        QFETCH(qint64, used);
        QFETCH(qint64, total);
        QFETCH(QString, label);
        QFETCH(int, daysLeft);
        QFETCH(QString, expiryText);
        QFETCH(int, chipRole);
        QFETCH(int, actionRole);
        QFETCH(bool, resetOffer);
        const QDateTime now = clock->now();
        std::optional<panel::SubscribeInfo> info;
        if (hasSubscription) {
            panel::SubscribeInfo s;
            s.plan.id = planId;
            s.plan.name = u"Gold"_s;
            // The two parts add up to exactly the used amount even when it does not divide by 4:
            // for 10 it would be 2 and 8. Both are filled, so a card that counted only one
            // direction would fail.
            s.u = used / 4;
            s.d = used - used / 4;
            s.transferEnable = total;
            // Left unset for plans without an expiry, which is a different case from an expiry
            // that has passed.
            if (expiryOffsetSeconds)
                s.expiredAt = now.toSecsSinceEpoch() + *expiryOffsetSeconds;
            s.resetDay = 12;
            info = s;
        }
        const SubscriptionFacts f = subscriptionFacts(info, now);
        // A missing label and an empty one compare equal here, which is how the table writes "no
        // button".
        QCOMPARE(f.actionLabel.value_or(QString()), label);
        QCOMPARE(f.daysLeft, qint64(daysLeft));
        QCOMPARE(f.expiryText, expiryText);
        QCOMPARE(int(f.expiryChipColor), chipRole);
        QCOMPARE(int(f.actionColors), actionRole);
        QCOMPARE(f.shouldOfferResetPackage, resetOffer);
        if (!hasSubscription)
            QCOMPARE(f.planName, l10n::AppLocalizations::current().noSubscription());
        // This also covers the row without a subscription, whose total is 0 as well.
        if (total == 0) {
            QCOMPARE(f.progress, 0.0);
            QCOMPARE(formatGigabytes(f.total), u"0.00 GB"_s);
        }
        // The reset line only with an expiry not soon and not passed.
        QCOMPARE(f.resetLine.has_value(), expiryOffsetSeconds && !f.expiringSoon && f.daysLeft >= 0 && hasSubscription);
    }

    void usageColourAndFigures()
    {
        const QDateTime now = clock->now();
        panel::SubscribeInfo s;
        s.plan.id = 1;
        s.transferEnable = 1000;
        s.expiredAt = now.toSecsSinceEpoch() + 40 * 86400;
        // With a total of 1000 each unit is 0.1 %. Both limits are strict: 900 is exactly 90 % and
        // still orange, 901 turns to error; 700 is exactly 70 % and still primary, 701 turns
        // orange.
        for (auto [used, role] : { std::pair { 950, CardColorRole::error }, std::pair { 901, CardColorRole::error },
                                   std::pair { 900, CardColorRole::orange }, std::pair { 701, CardColorRole::orange },
                                   std::pair { 700, CardColorRole::primary } }) {
            s.u = used;
            QCOMPARE(subscriptionFacts(s, now).usageColor, role);
        }
        s.u = 5000; // above the total: the bar stays full
        QCOMPARE(subscriptionFacts(s, now).progress, 1.0);
        // 1610612736 is 1.5 times 1024^3, so gigabytes are counted in powers of 1024 and shown
        // with two decimals.
        QCOMPARE(formatGigabytes(1610612736), u"1.50 GB"_s);
    }

    void emailMasking_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("masked");
        // What stays is the first character of the local part, four stars, the last character of
        // the domain's first label and everything from the first dot on: a, ****, e, .com.
        QTest::newRow("plain") << u"alice@example.com"_s << u"a****e.com"_s;
        // The cut is made at the first dot of the domain, so "mail" shrinks to l and the remaining
        // labels stay readable.
        QTest::newRow("sub-domains") << u"bob@mail.example.co.uk"_s << u"b****l.example.co.uk"_s;
        // With no dot there is no suffix to keep, so the whole domain disappears behind the stars.
        QTest::newRow("no dot in domain") << u"carol@localhost"_s << u"c****"_s;
        QTest::newRow("empty local part") << u"@example.com"_s << u"****e.com"_s;
        QTest::newRow("no @") << u"not-an-address"_s << u"not-an-address"_s;
        // Text without exactly one @ is not treated as an address and comes back unchanged.
        QTest::newRow("two @") << u"a@b@c.com"_s << u"a@b@c.com"_s;
        QTest::newRow("empty") << QString() << QString();
    }
    void emailMasking()
    {
        QFETCH(QString, email);
        QFETCH(QString, masked);
        QCOMPARE(maskEmail(email), masked);
    }

    // ---- log masking ----------------------------------------------------------------

    void logMasking_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("masked");
        // Only the name is replaced; the tag, the verb and the error text around it stay, so the
        // entry can still be understood.
        QTest::newRow("generated name under xyz")
            << u"[DNS] resolve a1b2c3.example.xyz error: timeout"_s << u"[DNS] resolve **** error: timeout"_s;
        // The first label is the same as in the row above. Only the google.com suffix makes the
        // difference, so the suffix check has to win over the look of the label.
        QTest::newRow("same name under a well-known suffix")
            << u"[DNS] resolve a1b2c3.example.google.com"_s << u"[DNS] resolve a1b2c3.example.google.com"_s;
        QTest::newRow("local names stay") << u"[DNS] cache hit a1b2c3.printer.local"_s << u"[DNS] cache hit a1b2c3.printer.local"_s;
        QTest::newRow("plain name under com") << u"[DNS] www.example.com --> 10.0.0.1"_s << u"[DNS] www.example.com --> 10.0.0.1"_s;
        QTest::newRow("hyphen, digits, letters under top")
            << u"[DNS] a1-b2.top --> 192.168.1.10"_s << u"[DNS] **** --> 192.168.1.10"_s;
        QTest::newRow("cache hit pattern") << u"[DNS] cache hit x9y8z7.tk"_s << u"[DNS] cache hit ****"_s;
        // Covers the private ranges 192.168, 10 and 172.16 to 172.31 as well as loopback. These
        // say nothing about the outside and are kept for finding faults.
        QTest::newRow("private addresses stay")
            << u"from 192.168.1.10 10.0.0.1 172.20.1.1 127.0.0.1"_s << u"from 192.168.1.10 10.0.0.1 172.20.1.1 127.0.0.1"_s;
        QTest::newRow("public addresses") << u"172.32.0.1 and 203.0.113.7"_s << u"172.***.***.*1 and 203.***.***.*7"_s;
        QTest::newRow("a version number is masked like an address") << u"core 1.18.10.2 up"_s << u"core 1.***.***.*2 up"_s;
        // Brackets and port stay, and only the first group of the address is kept. The link-local
        // fe80 prefix gets no exception, unlike the private IPv4 ranges.
        QTest::newRow("bracketed IPv6") << u"dial [fe80::1]:443"_s << u"dial [fe80:****:****:****]:443"_s;
        QTest::newRow("IPv6 documentation") << u"[2001:db8::1]"_s << u"[2001:****:****:****]"_s;
        // The colon is what tells an address from an ordinary bracketed word, so tags such as
        // [DNS] and [TCP] stay readable too.
        QTest::newRow("bracket without colon stays") << u"tag [abcd] here"_s << u"tag [abcd] here"_s;
        QTest::newRow("nothing to mask") << u"[TCP] match DIRECT"_s << u"[TCP] match DIRECT"_s;
        // Name and address are masked independently: replacing the name must not keep the address
        // behind the arrow from being found.
        QTest::newRow("overlapping: the masked name's address too")
            << u"[DNS] a1b2c3.example.xyz --> 8.8.4.4"_s << u"[DNS] **** --> 8.***.***.*4"_s;
        QTest::newRow("only the first occurrence in the match")
            << u"[DNS] resolve q1w2e3.abcd.xyz error"_s << u"[DNS] resolve **** error"_s;
    }
    void logMasking()
    {
        QFETCH(QString, text);
        QFETCH(QString, masked);
        QCOMPARE(maskLogText(text), masked);
    }

    void domainScore_data()
    {
        QTest::addColumn<QString>("domain");
        QTest::addColumn<bool>("masked");
        // These rows ask the decision function directly, without the log patterns that find a name
        // in a line. Here the first label mixes letters and digits, the ending is xyz, and the
        // length is 6 + 1 + 7 + 1 + 3 = 18.
        QTest::newRow("18 chars, mixed first label, xyz") << u"a1b2c3.example.xyz"_s << true;
        QTest::newRow("three plain labels under com") << u"www.example.com"_s << false;
        QTest::newRow("five chars with hyphen under top") << u"a1-b2.top"_s << true;
        QTest::newRow("well-known suffix") << u"a1b2c3.googleapis.com"_s << false;
        QTest::newRow("well-known itself") << u"github.com"_s << false;
        QTest::newRow("ends in .local") << u"x1y2z3.home.local"_s << false;
        QTest::newRow("dns entry") << u"abc123.dns"_s << false;
        QTest::newRow("too short") << u"a.b"_s << false;
        QTest::newRow("single label") << u"abc123def"_s << false;
        // 2 + 58 + 4 characters make 64, one too many, and the name is left alone. The next row
        // has 57 letters, makes 63 and is masked, so 63 is the longest name considered.
        QTest::newRow("64 characters") << (u"a1"_s + QString(58, u'b') + u".xyz"_s) << false;
        QTest::newRow("63 characters") << (u"a1"_s + QString(57, u'b') + u".xyz"_s) << true;
        // Digits alone are not enough under net; the masked rows have a label that mixes letters
        // and digits.
        QTest::newRow("numbers only label under net") << u"1234.5678.net"_s << false;
    }
    void domainScore()
    {
        QFETCH(QString, domain);
        QFETCH(bool, masked);
        QCOMPARE(shouldMaskDomain(domain), masked);
    }

    // ---- logs filter and export ---------------------------------------------------------

    void logsFilter_data()
    {
        QTest::addColumn<QStringList>("keywords");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("payloads");
        QTest::newRow("nothing") << QStringList() << QString() << QStringList({ u"a"_s, u"Err in b"_s, u"c"_s, u"d"_s });
        // The query ignores case and looks in the payload or in the level name: "ERR" finds the
        // info entry "Err in b" by its text and c by its level, error.
        QTest::newRow("ERR: payload in any case and every error entry")
            << QStringList() << u"ERR"_s << QStringList({ u"Err in b"_s, u"c"_s });
        QTest::newRow("keyword info") << QStringList({ u"info"_s }) << QString() << QStringList({ u"a"_s, u"Err in b"_s });
        // All keywords must match the same entry. An entry has one level, so asking for info and
        // error together leaves nothing.
        QTest::newRow("info and error: nothing") << QStringList({ u"info"_s, u"error"_s }) << QString() << QStringList();
        // Keyword and query must both hold: c would match "err" through its level but is dropped
        // because it is not an info entry.
        QTest::newRow("keyword and query") << QStringList({ u"info"_s }) << u"err"_s << QStringList({ u"Err in b"_s });
        QTest::newRow("query matches level name") << QStringList() << u"debug"_s << QStringList({ u"d"_s });
    }
    void logsFilter()
    {
        QFETCH(QStringList, keywords);
        QFETCH(QString, query);
        QFETCH(QStringList, payloads);
        // "Err in b" is an info entry on purpose. It separates a match on the text from a match on
        // the level, which one entry with both could not do.
        const QList<core::Log> logs { logOf(LogLevel::info, u"a"_s), logOf(LogLevel::info, u"Err in b"_s),
                                      logOf(LogLevel::error, u"c"_s), logOf(LogLevel::debug, u"d"_s) };
        QStringList got;
        for (const core::Log &l : filterLogs(logs, keywords, query))
            got.append(l.payload);
        QCOMPARE(got, payloads);
    }

    void logsExportTextAndName()
    {
        // The public address stays readable in the expected text: the export writes entries as
        // they are, and maskLogText plays no part in it.
        const QList<core::Log> logs { logOf(LogLevel::error, u"dial 203.0.113.7 failed"_s),
                                      logOf(LogLevel::info, u"ok"_s, u"2024-02-01 00:00:00"_s) };
        QCOMPARE(logsExportText(logs),
                 u"Log(logLevel: LogLevel.error, payload: dial 203.0.113.7 failed, dateTime: 2024-01-31 09:05:03)\n"
                 "Log(logLevel: LogLevel.info, payload: ok, dateTime: 2024-02-01 00:00:00)"_s);
        // Entries are joined by line breaks with none at the end, so an empty list gives an empty
        // text rather than a blank line.
        QCOMPARE(logsExportText({}), QString());
        // The name carries the date only. One minute before midnight must still give that day,
        // which a shift to another time zone could break.
        QCOMPARE(logsExportFileName(QDateTime(QDate(2025, 3, 7), QTime(23, 59))), u"Quellon_2025-03-07.log"_s);
    }

    // The export writes beside the chosen file and renames: a failure keeps
    // the user's file, and the unmasked scratch copy goes on every path.
    void logsExportSavesAside_data()
    {
        QTest::addColumn<QString>("scratchKind"); // "file" or "folder" (cannot be read)
        QTest::addColumn<QString>("targetKind"); // "file", "folder" (cannot be written) or "cancel"
        QTest::addColumn<bool>("saved");
        QTest::newRow("replaces the old file") << u"file"_s << u"file"_s << true;
        QTest::newRow("cancelled") << u"file"_s << u"cancel"_s << false;
        QTest::newRow("scratch cannot be read") << u"folder"_s << u"file"_s << false;
        QTest::newRow("target cannot be written") << u"file"_s << u"folder"_s << false;
    }
    // Runs saveLogsFile against real files in a temporary folder. Each row makes one side fail by
    // putting a folder where a file is expected, then checks the result, the error, the content of
    // the target and the leftovers.
    void logsExportSavesAside()
    {
        QFETCH(QString, scratchKind);
        QFETCH(QString, targetKind);
        QFETCH(bool, saved);
        QTemporaryDir dir;
        const QString scratch = dir.filePath(u"scratch.log"_s);
        const QString target = dir.filePath(u"chosen.log"_s);
        // True only if the file could be opened and took all the bytes, so a broken setup fails
        // here and is not mistaken for a fault in the export.
        const auto writeFile = [](const QString &path, const QByteArray &bytes) {
            QFile f(path);
            return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
        };
        // A folder cannot be opened as a file by anyone, so this failure does not depend on file
        // permissions, which root would ignore.
        if (scratchKind == u"folder"_s)
            QVERIFY(QDir().mkpath(scratch));
        else
            QVERIFY(writeFile(scratch, "new entries"));
        // The inner folder makes the target non-empty, so it can neither be overwritten nor
        // replaced by a rename. Its survival is checked further down.
        if (targetKind == u"folder"_s)
            QVERIFY(QDir().mkpath(target + u"/inside"_s));
        else
            QVERIFY(writeFile(target, "the user's file"));
        // Stands in for the system's file dialog. It refers to local variables and so must be
        // taken out again before they go.
        setSaveFileDialog([&](const QString &, const QString &, const QString &) {
            return targetKind == u"cancel"_s ? std::optional<QString>() : std::optional<QString>(target);
        });
        QString error;
        std::optional<QString> chosen;
        try {
            chosen = saveLogsFile(scratch, u"x.log"_s);
        } catch (const std::exception &e) {
            error = QString::fromUtf8(e.what());
        }
        setSaveFileDialog({});
        const bool cancelled = targetKind == u"cancel"_s;
        // Three outcomes are kept apart: success returns a path, cancelling returns nothing and
        // raises no error, and a failure throws. Only the last one may leave a text in error.
        QCOMPARE(error.isEmpty(), saved || cancelled);
        if (!error.isEmpty())
            QVERIFY2(error.startsWith(l10n::AppLocalizations::current().exportLogs()), qPrintable(error));
        QCOMPARE(chosen.has_value(), saved);
        if (targetKind == u"folder"_s) {
            QVERIFY(QFileInfo(target + u"/inside"_s).isDir());
        } else {
            QFile f(target);
            QVERIFY(f.open(QIODevice::ReadOnly));
            // When cancelled or when the scratch file cannot be read, the old content must still
            // be there in full, neither emptied nor half written.
            QCOMPARE(f.readAll(), saved ? QByteArray("new entries") : QByteArray("the user's file"));
        }
        // The scratch copy has to be gone after success, cancelling and a failed write alike,
        // since it holds the unmasked entries.
        if (scratchKind == u"file"_s)
            QVERIFY(!QFileInfo::exists(scratch));
        // Nothing written aside is left beside the chosen file.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files).filter(u"chosen"_s),
                 targetKind == u"folder"_s ? QStringList() : QStringList { u"chosen.log"_s });
    }

    void logLevelColours()
    {
        QCOMPARE(logLevelColor(LogLevel::debug), std::optional<QColor>(QColor::fromRgba(0xFFBDBDBD)));
        // Info has no colour of its own, which the function reports as an empty optional rather
        // than as some default colour.
        QVERIFY(!logLevelColor(LogLevel::info));
        QCOMPARE(logLevelColor(LogLevel::error), std::optional<QColor>(QColor::fromRgba(0xFFFF5252)));
        QCOMPARE(logLevelColor(LogLevel::silent), std::optional<QColor>(QColor::fromRgba(0xFF616161)));
        // The warning colour is not fixed to a value. It only has to be darker than the reference,
        // measured as HSL lightness.
        const QColor warning = *logLevelColor(LogLevel::warning);
        QVERIFY(warning.toHsl().lightnessF() < QColor::fromRgba(0xFFFFAB40).toHsl().lightnessF());
    }

    // ---- speed row ----------------------------------------------------------------------

    void speedRowFromSamples_data()
    {
        QTest::addColumn<qint64>("down");
        QTest::addColumn<qint64>("up");
        QTest::addColumn<QString>("downText");
        QTest::addColumn<QString>("upText");
        QTest::newRow("1536 and 1024") << qint64(1536) << qint64(1024) << u"1.5KB"_s << u"1KB"_s;
        QTest::newRow("bytes") << qint64(512) << qint64(0) << u"512B"_s << u"0B"_s;
        // 1024^4 * 2048 is 2^51, which needs the qint64 at the start of the product. Terabytes are
        // the largest unit, so the number grows to 2048 instead of moving on to another one.
        QTest::newRow("beyond TB") << qint64(1024) * 1024 * 1024 * 1024 * 2048 << qint64(1048576) << u"2048TB"_s << u"1MB"_s;
    }
    void speedRowFromSamples()
    {
        QFETCH(qint64, down);
        QFETCH(qint64, up);
        QFETCH(QString, downText);
        QFETCH(QString, upText);
        // Holds at most 30 samples. The 40 added below overflow it, so the check on the size
        // proves that old samples fall out, and the texts must come from the newest one and not
        // from a sum or an average.
        FixedList<core::Traffic> samples(30);
        // With no sample yet, both directions read 0B.
        QCOMPARE(speedRowTexts(samples), std::pair(u"0B"_s, u"0B"_s));
        for (int i = 0; i < 40; ++i)
            samples.add(trafficOf(i * 7, i * 11));
        samples.add(trafficOf(up, down));
        QCOMPARE(samples.size(), qsizetype(30));
        QCOMPARE(speedRowTexts(samples), std::pair(downText, upText));
    }

    // ---- update check ----------------------------------------------------------------------

    void versionOrder_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("order"); // 2: not comparable
        // The parts are compared as numbers: 10 is greater than 9, although as text "10" would
        // sort before "9".
        QTest::newRow("numbers not text") << u"1.4.10"_s << u"1.4.9"_s << 1;
        QTest::newRow("minor") << u"1.5"_s << u"1.4.9"_s << 1;
        QTest::newRow("missing patch is 0") << u"1.4"_s << u"1.4.0"_s << 0;
        // A build number after the plus sign counts, and a missing one ranks lower than 7.
        QTest::newRow("build number") << u"1.4.0+7"_s << u"1.4.0"_s << 1;
        // Only three parts are compared, so the trailing 9 makes no difference and the versions
        // are equal.
        QTest::newRow("fourth part ignored") << u"1.4.0.9"_s << u"1.4.0"_s << 0;
        QTest::newRow("older") << u"1.3.99"_s << u"1.4.0"_s << -1;
        // A part that is not a plain number throws. It is not read as 0, which would make a
        // damaged version look merely old.
        QTest::newRow("suffix is an error") << u"1.5.0-beta"_s << u"1.4.0"_s << 2;
        QTest::newRow("empty part is an error") << u"1..0"_s << u"1.4.0"_s << 2;
    }
    void versionOrder()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, order);
        if (order == 2) {
            QVERIFY_THROWS_EXCEPTION(std::invalid_argument, panel::compareVersions(a, b));
            return;
        }
        QCOMPARE(panel::compareVersions(a, b), order);
        // Swapping the arguments must flip the sign; for equal versions 0 stays 0.
        QCOMPARE(panel::compareVersions(b, a), -order);
    }

    void manifestForThisMachine()
    {
        // The platform entry replaces only the fields it has: link and version come from it, while
        // the body, which it lacks, is taken from the top level.
        const Json manifest = jsonOf("{'version':'v1.6.0','body':'notes','download_url':'https://d.example/top',"
                                     "'platforms':{'macos':{'download_url':'https://d.example/arm','version':'1.6.1'}}}");
        const panel::UpdateManifest arm = panel::normalizeUpdateManifest(manifest, u"arm"_s);
        QCOMPARE(arm.downloadUrl, std::optional<QString>(u"https://d.example/arm"_s));
        QCOMPARE(arm.version, u"1.6.1"_s);
        QCOMPARE(arm.body, u"notes"_s);
        // Intel machines fall back to the top-level link.
        QCOMPARE(panel::normalizeUpdateManifest(manifest, u"amd"_s).downloadUrl,
                 std::optional<QString>(u"https://d.example/top"_s));
        // An empty manifest still gives usable values: version 1.0.0, a standard text and no link.
        const panel::UpdateManifest bare = panel::normalizeUpdateManifest(Json::object(), u"amd"_s);
        QCOMPARE(bare.version, u"1.0.0"_s);
        QCOMPARE(bare.body, l10n::AppLocalizations::current().newVersionReleased());
        QVERIFY(!bare.downloadUrl);
        // Blanks around the text and a leading v are both removed, so tags and plain numbers can
        // be compared alike.
        QCOMPARE(panel::plainVersion(u" v1.4.0 "_s), u"1.4.0"_s);
    }

    void updateBadgeAndDialog_data()
    {
        QTest::addColumn<std::optional<bool>>("answer");
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("canOpen");
        QTest::addColumn<int>("opened");
        QTest::addColumn<QString>("snack");
        const auto &t = l10n::AppLocalizations::current();
        QTest::newRow("download opens the link") << std::optional<bool>(true) << u"https://d.example/app.dmg"_s << true << 1
                                                 << QString();
        QTest::newRow("cancel keeps the badge") << std::optional<bool>(false) << u"https://d.example/app.dmg"_s << true << 0
                                                << QString();
        QTest::newRow("dismissed counts as cancel") << std::optional<bool>() << u"https://d.example/app.dmg"_s << true << 0
                                                    << QString();
        // The user agreed, but there is nothing to open. The message names the platform so that it
        // is clear which download is missing.
        QTest::newRow("no link") << std::optional<bool>(true) << QString() << true << 0
                                 << t.updateApiNoDownloadLink(u"macOS (Apple Silicon)"_s);
        // The link passes the checks but the system has nothing to open it with, so it is not
        // launched and the user is told.
        QTest::newRow("cannot open") << std::optional<bool>(true) << u"https://d.example/app.dmg"_s << false << 0
                                     << t.unableToOpenLink();
        // Only https, and only on the manifest's or the remote configuration's host.
        QTest::newRow("http refused") << std::optional<bool>(true) << u"http://d.example/app.dmg"_s << true << 0
                                      << t.unableToOpenLink();
        QTest::newRow("other host refused") << std::optional<bool>(true) << u"https://elsewhere.example/app.dmg"_s << true << 0
                                            << t.unableToOpenLink();
        // Host names are compared without regard to case, so D.Example matches the allowed
        // d.example.
        QTest::newRow("host without case") << std::optional<bool>(true) << u"https://D.Example/app.dmg"_s << true << 1
                                           << QString();
    }
    void updateBadgeAndDialog()
    {
        QFETCH(std::optional<bool>, answer);
        QFETCH(QString, link);
        QFETCH(bool, canOpen);
        QFETCH(int, opened);
        QFETCH(QString, snack);
        state::RecordingUrlLauncher launcher;
        launcher.canOpen = [canOpen](const QUrl &) { return canOpen; };
        // The launcher is a local object known globally by pointer, so the pointer is cleared at
        // the end of the test.
        state::setUrlLauncher(&launcher);
        controller::UpdateCheckController updates;
        updates.setGlobalState(global.get());
        // The ABI text decides the platform label that the dialog receives; arm64 gives macOS
        // (Apple Silicon), and the x86_64 text in the next test gives macOS (Intel).
        updates.setBuildAbi(u"arm64-little_endian-lp64"_s);
        QStringList seen;
        // The lambda is an ordinary function that hands its values to the answerDialog coroutine.
        // The coroutine's frame holds them from then on, so nothing relies on the lambda's
        // captures while the task runs.
        updates.setShowUpdateDialog([&seen, answer](QString body, QString label, QString version) {
            return answerDialog(answer, &seen, body, label, version);
        });
        // Counts the signal itself, because reading updateAvailable() could not show that it was
        // sent twice for the same update.
        int flips = 0;
        connect(&updates, &controller::UpdateCheckController::updateAvailableChanged, this, [&flips] { ++flips; });

        // With nothing pending the badge's tap does nothing.
        test::wait(updates.showPendingUpdate());
        QVERIFY(seen.isEmpty());

        panel::UpdateInfo info;
        info.version = u"v2.0.0"_s;
        info.body = u"Fixes"_s;
        info.downloadUrl = link.isEmpty() ? std::nullopt : std::optional<QString>(link);
        // The only hosts a download may come from. The link's host is checked against this list,
        // which is why elsewhere.example is refused.
        info.linkHosts = QStringList { u"d.example"_s, u"config.example"_s };
        test::wait(updates.handleUpdateInfo(info));
        QVERIFY(updates.updateAvailable());
        QCOMPARE(flips, 1);
        QCOMPARE(seen, QStringList({ u"v2.0.0|macOS (Apple Silicon)|Fixes"_s }));
        // Compared before the badge is used again, since a confirmed answer there may open the
        // link a second time.
        QCOMPARE(int(launcher.opened.size()), opened);
        QCOMPARE(messages.snacks.isEmpty() ? QString() : messages.snacks.first().text, snack);

        // The badge reopens the same update and stays.
        test::wait(updates.showPendingUpdate());
        QCOMPARE(seen.size(), 2);
        QCOMPARE(flips, 1);
        QVERIFY(updates.updateAvailable());
        state::setUrlLauncher(nullptr);
    }

    void noUpdateFoundTellsOnlyAUserCheck()
    {
        controller::UpdateCheckController updates;
        updates.setGlobalState(global.get());
        updates.setBuildAbi(u"x86_64-little_endian-lp64"_s);
        QCOMPARE(updates.platformLabel(), u"macOS (Intel)"_s);
        // The second argument tells whether the user asked for the check. A background check that
        // finds nothing stays silent; the same result after a user's request opens a dialog.
        test::wait(updates.handleUpdateInfo(std::nullopt, false));
        QVERIFY(messages.dialogs.isEmpty());
        test::wait(updates.handleUpdateInfo(std::nullopt, true));
        QCOMPARE(messages.dialogs.size(), 1);
        QCOMPARE(messages.dialogs.first().title, l10n::AppLocalizations::current().checkUpdate());
        QCOMPARE(messages.dialogs.first().message, l10n::AppLocalizations::current().checkUpdateError());
        QVERIFY(!updates.updateAvailable());
    }

    // ---- notices --------------------------------------------------------------------------

    void noticeShowTest()
    {
        QVERIFY(noticeShownStrict(jsonOf("{'show':1}")));
        QVERIFY(noticeShownStrict(jsonOf("{'show':true}")));
        // Only the number 1 and true mean shown. Any other number, false or a missing field means
        // hidden, but the text '1' throws instead of counting as hidden.
        QVERIFY(!noticeShownStrict(jsonOf("{'show':2}")));
        QVERIFY(!noticeShownStrict(jsonOf("{'show':false}")));
        QVERIFY(!noticeShownStrict(jsonOf("{}")));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, noticeShownStrict(jsonOf("{'show':'1'}")));
    }

    void noticesFillTheBarAndPopOnce_data()
    {
        QTest::addColumn<qint64>("flag");
        QTest::addColumn<QByteArray>("notices");
        QTest::addColumn<int>("fetches");
        QTest::addColumn<int>("shown");
        QTest::addColumn<QString>("popupTitle"); // "" : no popup
        QTest::addColumn<bool>("popupFlag");
        // With the flag off the notices are not even requested, although the one prepared here
        // would have popped.
        QTest::newRow("notice flag 0: no fetch") << qint64(0) << QByteArray("[{'show':1,'tags':['OpenClash']}]") << 0 << 0
                                                 << QString() << false;
        QTest::newRow("two tagged: the first pops")
            << qint64(1) << QByteArray("[{'show':1,'title':'A','tags':['OpenClash']},{'show':true,'title':'B','tags':['OpenClash']},{'show':2}]")
            << 1 << 2 << u"A"_s << true;
        // The tag may stand anywhere in the list, and a notice without a title gets the notice
        // centre's name as the dialog title.
        QTest::newRow("tagged without title") << qint64(1) << QByteArray("[{'show':1,'tags':['x','OpenClash']}]") << 1 << 1
                                              << l10n::AppLocalizations::current().noticeCenter() << true;
        QTest::newRow("untagged fill the bar, no popup") << qint64(1) << QByteArray("[{'show':1,'title':'A'}]") << 1 << 1
                                                         << QString() << true;
        // No notice is shown, yet the flag ends up true: it records that the check ran to its end,
        // not that a dialog appeared.
        QTest::newRow("all hidden") << qint64(1) << QByteArray("[{'show':0,'tags':['OpenClash']}]") << 1 << 0 << QString()
                                    << true;
        // One entry with a text for show makes the strict test throw, which discards the whole
        // result: even the valid first notice does not reach the bar, and the flag stays false.
        QTest::newRow("a text show ends the work")
            << qint64(1) << QByteArray("[{'show':1,'title':'A','tags':['OpenClash']},{'show':'yes'}]") << 1 << 0
            << QString() << false;
    }
    void noticesFillTheBarAndPopOnce()
    {
        QFETCH(qint64, flag);
        QFETCH(QByteArray, notices);
        QFETCH(int, fetches);
        QFETCH(int, shown);
        QFETCH(QString, popupTitle);
        QFETCH(bool, popupFlag);
        QList<Json> list;
        for (const Json &n : jsonOf(notices.constData()))
            list.append(n);
        int flagCalls = 0, fetchCalls = 0;
        // The fakes count their calls, so a row can prove that a service was not asked, not just
        // that its answer was ignored.
        seam->services().remoteConfig = [flag, &flagCalls] { return flagOf(flag, &flagCalls); };
        seam->services().fetchNotices = [list, &fetchCalls] { return noticesOf(list, &fetchCalls); };
        seam->apply();
        QWidget page;
        QStringList popups;
        // The task runs up to its first pause and then waits for the virtual clock, so nothing has
        // been requested when this call returns.
        QCoro::Task<> work = checkNoticePopup(&page, [&popups](QString title, QString) { popups.append(title); });
        QCOMPARE(flagCalls, 0); // waits 500 ms first
        // Ends the first pause. The flag and the notices are fetched after it, and waiting for the
        // task lets that work finish.
        clock->advance(500);
        test::wait(std::move(work));
        QCOMPARE(fetchCalls, fetches);
        QCOMPARE(int(DashboardNoticeState::instance().shownNotices().size()), shown);
        // The task is already done at this point, so the dialog is not part of it; it comes from a
        // second delay on the same clock.
        QVERIFY(popups.isEmpty()); // another 500 ms before the dialog
        clock->advance(500);
        QCOMPARE(popups, popupTitle.isEmpty() ? QStringList() : QStringList({ popupTitle }));
        QCOMPARE(DashboardNoticeState::instance().popupShown(), popupFlag);
    }

    void leavingEarlyFetchesNothing()
    {
        int flagCalls = 0, fetchCalls = 0;
        seam->services().remoteConfig = [&flagCalls] { return flagOf(1, &flagCalls); };
        seam->services().fetchNotices = [&fetchCalls] { return noticesOf({}, &fetchCalls); };
        seam->apply();
        // On the heap, so that the page can be destroyed in the middle of the first pause, as when
        // the user leaves the dashboard.
        auto *page = new QWidget;
        QCoro::Task<> work = checkNoticePopup(page, {});
        delete page;
        clock->advance(500);
        test::wait(std::move(work));
        // Not even the remote configuration was asked for: whether the page is still there is
        // checked right after the pause, before any request.
        QCOMPARE(flagCalls, 0);
        QCOMPARE(fetchCalls, 0);
    }

    // The notice check's pause ends with its clock: a dashboard shown just
    // before its clock went leaves no wait behind (nothing would resume it).
    void pauseEndsWithItsClock()
    {
        // Declared outside the block, so the unfinished task outlives the clock it waits on.
        std::optional<QCoro::Task<bool>> cut;
        {
            VirtualClock local;
            QCoro::Task<bool> slept = sleepOn(local, 500);
            local.advance(500);
            // A pause that runs its full 500 ms gives true. The one below stops at 499 ms and
            // gives false, so a caller can tell that the time was cut short.
            QCOMPARE(test::wait(std::move(slept)), true);
            cut.emplace(sleepOn(local, 500));
            local.advance(499);
        }
        // Destroying the clock has to finish the waiting task itself. If that were left to the
        // event loop, the task would not be ready yet on this line.
        QVERIFY(cut->isReady()); // at once, without a turn of the event loop
        QCOMPARE(test::wait(std::move(*cut)), false);
    }
};

// With Qt Widgets in the build this macro creates a QApplication, which the notice tests need
// before they can construct a QWidget.
QTEST_MAIN(TestDashboardLogic)
#include "tst_dashboard_logic.moc"
