// The account's subscription profile following the panel: the address
// rewrite onto the working API host, the start-up duplicate clean-up, the home
// page's check with its fallback chain, and the node card's update — against
// panel-sim, with the flows' pauses in virtual time.

#include "AccountFixture.h"
#include "controller/NodeCardSubscription.h"
#include "controller/SubscriptionSync.h"
#include "panel/PanelTexts.h"
#include "state/Notifiers.h"

using namespace tv;
using namespace tv::controller;
using namespace tv::test;
using config::Profile;

namespace {

// The date 4102444800 is 1 January 2100 UTC, so the plan counts as running. There is no
// subscribe_url key here, and the rows using this reply expect the download to go to
// {sim}/sub/tok-a.
const char *planSub = R"({"plan":{"id":1,"name":"Gold"},"expired_at":4102444800})";
// The {dead} and {simuser} marks are not valid addresses by themselves. sync() and nodeCard()
// expand them with longUrl() on the JSON text before parsing it; tests that parse a reply directly
// use planSub, which has no marks.
const char *deadSub = R"({"plan":{"id":1,"name":"Gold"},"expired_at":4102444800,"subscribe_url":"{dead}/sub/tok-a"})";
const char *userInfoSub = R"({"plan":{"id":1,"name":"Gold"},"expired_at":4102444800,"subscribe_url":"{simuser}/sub/tok-a"})";
// The expiry lies in the future on purpose: the refusal has to come from plan id 0, not from the
// date. expiredSub is the reverse, a real plan whose date is in September 2020.
const char *noPlanSub = R"({"plan":{"id":0,"name":"None"},"expired_at":4102444800})";
const char *expiredSub = R"({"plan":{"id":1,"name":"Gold"},"expired_at":1600000000})";
// An address that is present but empty, unlike planSub where the key is absent. The first means
// there is nothing to download, while the second still leads to a download.
const char *noAddressSub = R"({"plan":{"id":1,"name":"Gold"},"expired_at":4102444800,"subscribe_url":""})";

// Faults are JSON arrays, and applyFaults() hands their elements over one by one. This one hits
// tok-a alone, so a stored {sim}/sub/tok-b still downloads and can prove the last step of the
// fallback chain.
const char *subFault = R"([{"path":"/sub/tok-a","status":500,"body":"down"}])";
const char *panelFault
    = R"([{"path":"/api/v1/user/getSubscribe","status":500,"content_type":"application/json","body":"{\"message\":\"panel down\"}"}])";

// Splits at the first colon, so the colons inside the address survive: "stale:{dead}/sub/tok-a"
// gives colon 5, kind "stale" and the address from index 6. "nourl" has no colon and must return
// before the split.
Profile storedProfile(const QString &spec, AccountFixture &fx)
{
    // "fresh:<url>" updated 20 h ago, "stale:<url>" 25 h ago, "url:<url>" never, "nourl".
    Profile p = newSubscriptionProfile(QString());
    p.label = QStringLiteral("Account");
    if (spec == QLatin1String("nourl"))
        return p;
    const qsizetype colon = spec.indexOf(u':');
    const QString kind = spec.left(colon);
    p.url = fx.longUrl(spec.mid(colon + 1));
    // 20 h and 25 h lie on either side of one day, the age from which an unforced check downloads
    // again. With "url:" neither branch matches and the date stays unset. The times come from the
    // fixture's clock, not the system's.
    if (kind == QLatin1String("fresh"))
        p.lastUpdateDate = fx.clock.now().addSecs(-20 * 3600);
    else if (kind == QLatin1String("stale"))
        p.lastUpdateDate = fx.clock.now().addSecs(-25 * 3600);
    return p;
}

// Puts the user's own profile first, and the first entry becomes the current one. With other set,
// profile 5 is therefore current rather than the subscription. An empty list leaves the current id
// untouched.
void seedProfiles(AccountFixture &fx, const QString &stored, bool other)
{
    QList<Profile> list;
    if (other)
        list << urlProfile(5, QStringLiteral("https://example.invalid/mine.yaml"));
    if (stored != QLatin1String("none"))
        list << storedProfile(stored, fx);
    fx.container.set(state::profilesProvider, list);
    if (!list.isEmpty())
        fx.container.set(state::currentProfileIdProvider, std::optional<qint64>(list.first().id));
}

void applyFaults(AccountFixture &fx, const QByteArray &faults)
{
    if (faults.isEmpty())
        return;
    for (const Json &f : parseJson(faults))
        fx.sim.fault(f);
}

// Folds the validity into one string so that a table column can hold it. The message is looked at
// when the plan is invalid, and a missing one shows up as "<no message>" instead of passing for an
// empty text.
QString validityText(const panel::PlanValidity &v)
{
    return v.valid ? QStringLiteral("valid") : v.message.value_or(QStringLiteral("<no message>"));
}

} // namespace

class TestSubscriptionSync : public QObject
{
    Q_OBJECT

    std::unique_ptr<AccountFixture> fx;

private Q_SLOTS:
    // Qt Test calls init() and cleanup() around each data row, so every row starts with a new
    // fixture and no row sees another's profiles, calls or logs. A failed QVERIFY here keeps the
    // row's test body from running.
    void init()
    {
        fx = std::make_unique<AccountFixture>();
        QVERIFY(fx->started());
    }
    void cleanup() { fx.reset(); }

    void replaceHost_data();
    void replaceHost();
    void cleanDuplicates_data();
    void cleanDuplicates();
    void sync_data();
    void sync();
    void syncPauses();
    void checkRunsOnceAndForcedWaits();
    void disposedPageStops();
    void offlineSettleEndsWithThePage_data();
    void offlineSettleEndsWithThePage();
    void loginSignalForcesACheck();
    void nodeCard_data();
    void nodeCard();
    void nodeCardGoneDuringTheWait();
};

void TestSubscriptionSync::replaceHost_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<std::optional<QString>>("base");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("log"); // the expected log line's text, "" for none

    // The type is spelled out because a row's << records the static type of its value, which must
    // match the column's. For the same reason the rows below wrap their bases in
    // std::optional<QString>, while plain literals are taken as QString.
    const std::optional<QString> newBase = QStringLiteral("https://new.example/api/v1");
    QTest::newRow("host swapped, path and query kept") << "https://old.example/api/v1/client/subscribe?token=abc" << newBase
                                                       << "https://new.example/api/v1/client/subscribe?token=abc"
                                                       << "订阅URL已替换: old.example -> new.example";
    // Scheme, host and port come from the base, path and query from the address. The base's own
    // path /api/v1 is not carried over: the result is /s, not /api/v1/s.
    QTest::newRow("the base's port and scheme")
        << "https://old.example:8443/s?token=1" << std::optional<QString>(QStringLiteral("http://new.example:8080/api/v1"))
        << "http://new.example:8080/s?token=1"
        << "订阅URL已替换: old.example -> new.example";
    // The base has neither a port nor user info, so 8443 and user:pw must not leak into the new
    // address. Swapping the host alone would keep both.
    QTest::newRow("the address's port and user dropped")
        << "https://user:pw@old.example:8443/s" << newBase << "https://new.example/s"
        << "订阅URL已替换: old.example -> new.example";
    QTest::newRow("fragment kept") << "https://old.example/s?x=1#top" << newBase << "https://new.example/s?x=1#top"
                                   << "订阅URL已替换: old.example -> new.example";
    // Decoding %2B on the way would leave a bare plus, which servers commonly read as a space in a
    // query, and the token would no longer match.
    QTest::newRow("escaped plus of a token kept")
        << "https://old.example/s?token=a%2Bb%20c" << newBase << "https://new.example/s?token=a%2Bb%20c"
        << "订阅URL已替换: old.example -> new.example";
    QTest::newRow("scheme of the address when the base has none")
        << "https://old.example/s" << std::optional<QString>(QStringLiteral("//new.example/api/v1")) << "https://new.example/s"
        << "订阅URL已替换: old.example -> new.example";
    // An empty log text means that no line at all may be logged, not that any line will do.
    QTest::newRow("already on the base: same text, no log")
        << "https://new.example/s?token=1" << newBase << "https://new.example/s?token=1"
        << "";
    QTest::newRow("empty address") << "" << newBase << ""
                                   << "";
    // This row has no base value at all, while the next has one that is an empty string. Both must
    // return the address as it came.
    QTest::newRow("no base") << "https://old.example/s" << std::optional<QString>() << "https://old.example/s"
                             << "";
    QTest::newRow("empty base") << "https://old.example/s" << std::optional<QString>(QString()) << "https://old.example/s"
                                << "";
    // This base parses without error but has an empty host, so a check for valid syntax is not
    // enough to accept it.
    QTest::newRow("base without host") << "https://old.example/s" << std::optional<QString>(QStringLiteral("file:///tmp/x"))
                                       << "https://old.example/s"
                                       << "";
    // The space in the host makes the address invalid. The caller gets the same text back, and the
    // expected log is a prefix, leaving the rest of the line unchecked.
    QTest::newRow("unparsable address") << "http://exa mple.com/s" << newBase << "http://exa mple.com/s"
                                        << "URL解析失败: ";
}

void TestSubscriptionSync::replaceHost()
{
    QFETCH(QString, address);
    QFETCH(std::optional<QString>, base);
    QFETCH(QString, expected);
    QFETCH(QString, log);
    // Drops whatever was logged before the call, so the counts below belong to
    // replaceSubscriptionHost() alone.
    fx->logs.clear();
    QCOMPARE(replaceSubscriptionHost(address, base), expected);
    // Needs its own branch, because startsWith() with an empty text would accept any line.
    if (log.isEmpty()) {
        QCOMPARE(fx->logs, QStringList());
    } else {
        QCOMPARE(fx->logs.size(), 1);
        QVERIFY2(fx->logs.first().startsWith(QStringLiteral("[APP] ") + log), qPrintable(fx->logs.first()));
    }
}

void TestSubscriptionSync::cleanDuplicates_data()
{
    QTest::addColumn<QString>("subscription"); // the url of profile 999999; "<none>": no such profile
    QTest::addColumn<QStringList>("others"); // urls of profiles 1, 2, ...
    QTest::addColumn<QList<qint64>>("deleted");

    const QString sub = QStringLiteral("https://panel.example/api/v1/client/subscribe?token=abc");
    // Path and query decide what a duplicate is: scheme, host and port may all differ, as in the
    // second address, and the profile still goes.
    QTest::newRow("same address on another host")
        << sub
        << QStringList { QStringLiteral("https://old.example/api/v1/client/subscribe?token=abc"),
                         QStringLiteral("http://10.0.0.1:81/api/v1/client/subscribe?token=abc") }
        << QList<qint64> { 1, 2 };
    QTest::newRow("the same address") << sub << QStringList { sub } << QList<qint64> { 1 };
    // Three near misses that must stay: another path that merely contains "subscribe", the same
    // host and path with another token, and a profile without an address.
    QTest::newRow("the user's own subscribe links stay")
        << sub
        << QStringList { QStringLiteral("https://other.example/subscribe/mine.yaml"),
                         QStringLiteral("https://panel.example/api/v1/client/subscribe?token=xyz"), QString() }
        << QList<qint64> {};
    // Without an address on the subscription profile there is nothing to compare with, so even a
    // link that looks like the panel's must stay.
    QTest::newRow("subscription profile without address")
        << QString() << QStringList { QStringLiteral("https://old.example/api/v1/client/subscribe?token=abc") }
        << QList<qint64> {};
    QTest::newRow("no subscription profile")
        << QStringLiteral("<none>") << QStringList { QStringLiteral("https://old.example/api/v1/client/subscribe?token=abc") }
        << QList<qint64> {};
}

void TestSubscriptionSync::cleanDuplicates()
{
    QFETCH(QString, subscription);
    QFETCH(QStringList, others);
    QFETCH(QList<qint64>, deleted);
    QList<Profile> list;
    // Ids count from 1 in list order, which is what the deleted column refers to: the address at
    // index 0 belongs to profile 1.
    for (qsizetype i = 0; i < others.size(); ++i)
        list << urlProfile(i + 1, others.at(i));
    if (subscription != QLatin1String("<none>"))
        list << urlProfile(state::subscriptionProfileId, subscription);
    fx->container.set(state::profilesProvider, list);

    cleanDuplicateSubscriptions(fx->services);
    // Lets queued events run before the calls are read, so that work finished through the event
    // loop is seen too, including a delete that a row does not expect.
    QCoreApplication::processEvents();

    QStringList expectedCalls;
    for (qint64 id : deleted)
        expectedCalls << QStringLiteral("delete %1").arg(id);
    QCOMPARE(fx->calls, expectedCalls);
    QCOMPARE(fx->logsContaining(QStringLiteral("清理重复的订阅配置: id=")).size(), deleted.size());
    // The logs are not cleared in this test, so the clean-up's line has to be the very first one.
    // The address must appear masked, since its query carries the account's token.
    if (!deleted.isEmpty())
        QVERIFY(fx->logs.first().contains(QStringLiteral("清理重复的订阅配置: id=1, url=****")));
}

void TestSubscriptionSync::sync_data()
{
    QTest::addColumn<bool>("force");
    QTest::addColumn<bool>("offline");
    QTest::addColumn<bool>("loggedIn");
    QTest::addColumn<QByteArray>("subscribe");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("other"); // a profile of the user's own with an address
    QTest::addColumn<QByteArray>("faults");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<QString>("validity");
    QTest::addColumn<QString>("storedUrl"); // "<none>": no subscription profile after

    const QString noPlan = panel::texts::noPlan();
    const QString expired = panel::texts::planExpired();
    const QString simA = QStringLiteral("{sim}/sub/tok-a");
    // The full course of a successful update with a stored profile: the old configuration is
    // applied at once, then the new one is downloaded, stored and applied, and the delay test is
    // scheduled last.
    const QStringList updated { QStringLiteral("apply"), QStringLiteral("download {sim}/sub/tok-a"),
                                QStringLiteral("put {sim}/sub/tok-a"), QStringLiteral("apply"), QStringLiteral("schedule") };

    // The stored profile is 25 h old, yet offline it is applied without a download, and no delay
    // test is scheduled.
    QTest::newRow("offline, stored profile applied")
        << false << true << true << QByteArray(planSub) << QStringLiteral("stale:") + simA << false << QByteArray()
        << texts({ "apply" }) << "valid" << simA;
    QTest::newRow("offline, nothing stored") << false << true << true << QByteArray(planSub) << "none" << false << QByteArray()
                                             << QStringList() << "离线模式：无本地配置"
                                             << "<none>";
    QTest::newRow("not logged in") << false << false << false << QByteArray(planSub) << QStringLiteral("stale:") + simA << false
                                   << QByteArray() << QStringList() << "Please login first" << simA;
    // 999999 is the id of the subscription profile. It is deleted without being applied first, so
    // the plan check has to come before the stored configuration is used.
    QTest::newRow("no plan removes the subscription profile")
        << false << false << true << QByteArray(noPlanSub) << QStringLiteral("stale:") + simA << false << QByteArray()
        << texts({ "delete 999999" }) << noPlan << "<none>";
    QTest::newRow("expired plan, nothing with an address") << false << false << true << QByteArray(expiredSub) << "none" << false
                                                           << QByteArray() << QStringList() << expired << "<none>";
    QTest::newRow("no plan, subscription profile without address kept")
        << false << false << true << QByteArray(noPlanSub) << "nourl" << false << QByteArray() << QStringList() << noPlan << "";
    // With an empty address from the panel the user's own profile is applied, and the plan still
    // counts as valid.
    QTest::newRow("no panel address applies what is there") << false << false << true << QByteArray(noAddressSub) << "none"
                                                            << true << QByteArray() << texts({ "apply", "schedule" }) << "valid"
                                                            << "<none>";
    QTest::newRow("fresh profile, unforced: no download")
        << false << false << true << QByteArray(planSub) << QStringLiteral("fresh:") + simA << false << QByteArray()
        << texts({ "apply", "schedule" }) << "valid" << simA;
    QTest::newRow("fresh profile, forced: downloaded")
        << true << false << true << QByteArray(planSub) << QStringLiteral("fresh:") + simA << false << QByteArray() << updated
        << "valid" << simA;
    QTest::newRow("a day old, unforced: downloaded")
        << false << false << true << QByteArray(planSub) << QStringLiteral("stale:") + simA << false << QByteArray() << updated
        << "valid" << simA;
    // The download falls back from the panel's address to the same path on the working host. The
    // address that worked is stored, so {dead} is replaced in the profile as well.
    QTest::newRow("panel host gone: the working host's address is stored")
        << false << false << true << QByteArray(deadSub) << "stale:{dead}/sub/tok-a" << false << QByteArray()
        << texts({ "apply", "download {dead}/sub/tok-a", "download {sim}/sub/tok-a", "put {sim}/sub/tok-a", "apply", "schedule" })
        << "valid" << simA;
    // The address that was downloaded and the one stored differ here: {simuser} answers at once,
    // but the profile gets the form rewritten onto the working host.
    QTest::newRow("first download works: the replaced address is stored")
        << false << false << true << QByteArray(userInfoSub) << QStringLiteral("stale:") + simA << false << QByteArray()
        << texts({ "apply", "download {simuser}/sub/tok-a", "put {sim}/sub/tok-a", "apply", "schedule" }) << "valid" << simA;
    // Shows the whole order: the panel's address, then the same one on the working host, then the
    // address already stored. The fault covers tok-a, so the third try succeeds and tok-b stays in
    // the profile.
    QTest::newRow("stored address as the last resort")
        << false << false << true << QByteArray(deadSub) << "stale:{sim}/sub/tok-b" << false << QByteArray(subFault)
        << texts({ "apply", "download {dead}/sub/tok-a", "download {sim}/sub/tok-a", "download {sim}/sub/tok-b",
                   "put {sim}/sub/tok-b", "apply", "schedule" })
        << "valid"
        << "{sim}/sub/tok-b";
    // The stored address equals the rewritten one, so it is not tried a second time: two
    // downloads, not three. No second apply follows, but the delay test still runs on the
    // configuration applied at the start.
    QTest::newRow("every address fails: the existing configuration stays")
        << false << false << true << QByteArray(deadSub) << QStringLiteral("stale:") + simA << false << QByteArray(subFault)
        << texts({ "apply", "download {dead}/sub/tok-a", "download {sim}/sub/tok-a", "schedule" }) << "valid" << simA;
    // With nothing stored there is no early apply, and the profile is added rather than put.
    QTest::newRow("first use loads the subscription")
        << false << false << true << QByteArray(planSub) << "none" << false << QByteArray()
        << texts({ "download {sim}/sub/tok-a", "add {sim}/sub/tok-a", "apply", "schedule" }) << "valid" << simA;
    QTest::newRow("first use, panel host gone")
        << false << false << true << QByteArray(deadSub) << "none" << false << QByteArray()
        << texts({ "download {dead}/sub/tok-a", "download {sim}/sub/tok-a", "add {sim}/sub/tok-a", "apply", "schedule" })
        << "valid" << simA;
    // After a failed first load the user's own profile is applied, but no delay test is scheduled.
    // The plan itself was confirmed, so the validity remains "valid".
    QTest::newRow("first use fails: the user's profile is applied")
        << false << false << true << QByteArray(deadSub) << "none" << true << QByteArray(subFault)
        << texts({ "download {dead}/sub/tok-a", "download {sim}/sub/tok-a", "apply" }) << "valid"
        << "<none>";
    QTest::newRow("first use fails, nothing to apply")
        << false << false << true << QByteArray(deadSub) << "none" << false << QByteArray(subFault)
        << texts({ "download {dead}/sub/tok-a", "download {sim}/sub/tok-a" }) << "valid"
        << "<none>";
    // The request fails before a plan is known, so not even the stored profile is applied, and it
    // keeps its address.
    QTest::newRow("panel request fails: check error, nothing changed")
        << false << false << true << QByteArray(planSub) << QStringLiteral("stale:") + simA << false << QByteArray(panelFault)
        << QStringList() << "Check error" << simA;
}

void TestSubscriptionSync::sync()
{
    QFETCH(bool, force);
    QFETCH(bool, offline);
    QFETCH(bool, loggedIn);
    QFETCH(QByteArray, subscribe);
    QFETCH(QString, stored);
    QFETCH(bool, other);
    QFETCH(QByteArray, faults);
    QFETCH(QStringList, calls);
    QFETCH(QString, validity);
    QFETCH(QString, storedUrl);

    // The marks are expanded in the text before parsing, so the simulated panel hands out real
    // addresses. The results go back through shortUrl() to be comparable with the table.
    fx->seedUsers(parseJson(fx->longUrl(QString::fromUtf8(subscribe)).toUtf8()));
    if (loggedIn)
        fx->logIn();
    fx->offline = offline;
    seedProfiles(*fx, stored, other);
    applyFaults(*fx, faults);
    // Forgets the requests made during set-up, so the check for zero requests further down counts
    // those of the sync alone.
    fx->sim.clearRequests();

    HomePageState home(fx->services);
    int redraws = 0;
    home.onCheckingChanged = [&redraws] { ++redraws; };
    home.scheduleHomeTask = [this] { fx->calls << QStringLiteral("schedule"); };
    runVirtual(home.syncSubscription(force), fx->clock);

    QCOMPARE(fx->calls, calls);
    QCOMPARE(validityText(fx->container.read(panel::planValidityProvider)), validity);
    const std::optional<Profile> after = fx->profileOf(state::subscriptionProfileId);
    QCOMPARE(after ? fx->shortUrl(after->url) : QStringLiteral("<none>"), storedUrl);
    QVERIFY(!home.checking());
    // One redraw when checking starts and one when it ends. This holds for the rows that stop
    // early too, so every way out has to switch the checking state off again.
    QCOMPARE(redraws, 2);
    if (offline || !loggedIn)
        QCOMPARE(int(fx->sim.requests().size()), 0);
    // Seeding already made the subscription profile current in this row, so this verifies that
    // applying it offline leaves the choice alone.
    if (offline && !calls.isEmpty())
        QCOMPARE(fx->container.read(state::currentProfileIdProvider), std::optional<qint64>(state::subscriptionProfileId));
    // Reading after is fine in this branch: each row with one of these two calls expects a stored
    // address, and the comparison above would have ended the test if the profile were missing.
    if (calls.contains(QStringLiteral("put {sim}/sub/tok-a")) || calls.contains(QStringLiteral("add {sim}/sub/tok-a"))) {
        // The new download is the one stored, with the figures of its headers.
        QVERIFY(after->lastUpdateDate);
        QVERIFY(after->subscriptionInfo);
        QCOMPARE(after->subscriptionInfo->expire, 4102444800);
    }
}

void TestSubscriptionSync::syncPauses()
{
    fx->seedUsers(parseJson(QByteArray(planSub)));
    fx->logIn();
    seedProfiles(*fx, QStringLiteral("stale:{sim}/sub/tok-a"), false);
    HomePageState home(fx->services);
    // Starts at -1 so that a task never scheduled cannot be mistaken for one scheduled at time 0.
    qint64 scheduledAt = -1;
    home.scheduleHomeTask = [&] { scheduledAt = fx->clock.elapsedMs(); };
    runVirtual(home.syncSubscription(false), fx->clock);
    // The stored configuration at once, the downloaded one 100 ms after the
    // put, the delay test 300 ms after that.
    QCOMPARE(fx->times, (QList<qint64> { 0, 100 }));
    QCOMPARE(scheduledAt, 400);
    QCOMPARE(fx->logsContaining(QStringLiteral("订阅配置更新成功")).size(), 1);
    // The count of one also pins the masking: a line with the address in clear would not match.
    QCOMPARE(fx->logsContaining(QStringLiteral("尝试使用原始订阅URL更新配置: ****")).size(), 1);
}

void TestSubscriptionSync::checkRunsOnceAndForcedWaits()
{
    fx->seedUsers(parseJson(QByteArray(planSub)));
    fx->logIn();
    seedProfiles(*fx, QStringLiteral("stale:{sim}/sub/tok-a"), false);
    fx->sim.clearRequests();
    HomePageState home(fx->services);
    home.scheduleHomeTask = [this] { fx->calls << QStringLiteral("schedule"); };

    // A QCoro task starts running at the call, so the first check is already under way on the next
    // line. The handle is kept while the forced check waits.
    auto first = home.checkSubscription(); // runs on; the forced one waits for it
    QVERIFY(home.syncRunning());
    runVirtual(home.checkSubscription(true), fx->clock);
    QVERIFY(!home.syncRunning());
    const QStringList one = texts({ "apply", "download {sim}/sub/tok-a", "put {sim}/sub/tok-a", "apply", "schedule" });
    // Two complete sequences in a row, with no call of one mixed into the other. The first run has
    // just refreshed the profile, so the second download shows that force ignores its age.
    QCOMPARE(fx->calls, one + one);
    QCOMPARE(fx->sim.countOf(QStringLiteral("/api/v1/user/getSubscribe")), 2);

    // Unforced again: it ran once already this page life.
    fx->calls.clear();
    runVirtual(home.checkSubscription(), fx->clock);
    QCOMPARE(fx->calls, QStringList());
}

void TestSubscriptionSync::disposedPageStops()
{
    fx->seedUsers(parseJson(QByteArray(planSub)));
    fx->logIn();
    seedProfiles(*fx, QStringLiteral("stale:{sim}/sub/tok-a"), false);
    HomePageState home(fx->services);
    home.scheduleHomeTask = [this] { fx->calls << QStringLiteral("schedule"); };
    // Disposes the page in the middle of the sync, during the first apply. The sync has to look at
    // the flag after that step, or the download would follow.
    fx->onApply = [&home] { home.disposed = true; };
    runVirtual(home.checkSubscription(), fx->clock);
    QCOMPARE(fx->calls, texts({ "apply" }));
    // Still the seeded date of 25 h ago, so no new download reached the profile.
    QCOMPARE(fx->profileOf(state::subscriptionProfileId)->lastUpdateDate, fx->clock.now().addSecs(-25 * 3600));
}

// Offline, the stored profile is applied after a short settle time; a page
// disposed or destroyed during it applies nothing and changes nothing.
void TestSubscriptionSync::offlineSettleEndsWithThePage_data()
{
    QTest::addColumn<bool>("destroyed");
    QTest::newRow("disposed") << false;
    QTest::newRow("destroyed") << true;
}

void TestSubscriptionSync::offlineSettleEndsWithThePage()
{
    QFETCH(bool, destroyed);
    fx->offline = true;
    seedProfiles(*fx, QStringLiteral("stale:{sim}/sub/tok-a"), false);
    // Held by pointer so that one row can destroy the page while its coroutine is suspended. The
    // task handle is a separate local and outlives it.
    auto home = std::make_unique<HomePageState>(fx->services);
    const QString validityBefore = validityText(fx->container.read(panel::planValidityProvider));
    QCoro::Task<> sync = home->syncSubscription(false);
    QCoreApplication::processEvents();
    QVERIFY(!sync.isReady()); // in the settle time
    if (destroyed)
        home.reset();
    else
        home->disposed = true;
    // Long enough for the settle time to run out. The task must be finished afterwards in both
    // rows: the coroutine has to wake up, notice that the page is gone without touching it, and
    // return.
    passVirtual(fx->clock, 500);
    QVERIFY(sync.isReady());
    QCOMPARE(fx->calls, QStringList());
    // An offline sync that runs to its end reports "valid" after applying, so the page's end must
    // also suppress this write.
    QCOMPARE(validityText(fx->container.read(panel::planValidityProvider)), validityBefore);
}

void TestSubscriptionSync::loginSignalForcesACheck()
{
    fx->seedUsers(parseJson(QByteArray(planSub)));
    fx->logIn();
    // A fresh profile is chosen because an unforced check would not download it; the download
    // below can then come from the force alone.
    seedProfiles(*fx, QStringLiteral("fresh:{sim}/sub/tok-a"), false);
    HomePageState home(fx->services);
    home.scheduleHomeTask = [this] { fx->calls << QStringLiteral("schedule"); };
    QObject context;
    home.listenToAccountSignals(&context);
    state::BoolSignalNotifier::toggle(fx->container, state::loginSignalProvider);
    QElapsedTimer t;
    t.start();
    // The signal's listener starts the check itself, so there is no task to wait for. The loop
    // ends at "schedule", the sequence's last call. Virtual time moves in steps of 10 ms while a
    // timer is pending; the 20 s limit is real time and keeps a failure from hanging the test.
    while (!fx->calls.contains(QStringLiteral("schedule")) && t.elapsed() < 20000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (fx->clock.pendingTimers() > 0)
            fx->clock.advance(10);
    }
    // Forced: the fresh profile is downloaded all the same.
    QCOMPARE(fx->calls, (texts({ "apply", "download {sim}/sub/tok-a", "put {sim}/sub/tok-a", "apply", "schedule" })));
    QCOMPARE(fx->logsContaining(QStringLiteral("登录成功，开始强制更新订阅配置")).size(), 1);
    // Two, because the search is by substring: the login line above ends with the same words and
    // is counted along with the sync's own line.
    QCOMPARE(fx->logsContaining(QStringLiteral("强制更新订阅配置")).size(), 2);

    // Gone from view: a flip does nothing.
    fx->calls.clear();
    // The page object still exists and still listens, so the handler itself has to check mounted.
    // This uses the other signal, the account refresh, not the login one.
    home.mounted = false;
    state::BoolSignalNotifier::toggle(fx->container, state::accountRefreshSignalProvider);
    passVirtual(fx->clock, 500);
    QCOMPARE(fx->calls, QStringList());
}

void TestSubscriptionSync::nodeCard_data()
{
    QTest::addColumn<QByteArray>("subscribe");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QByteArray>("faults");
    // The virtual time at which the proxy groups appear. 0 means at once, 1200 makes the card wait
    // for them, and 1000000000, over eleven days, is longer than the card waits.
    QTest::addColumn<qint64>("groupsAtMs");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<QString>("notice"); // a trailing "…" compares the start only
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("storedUrl");

    const QString simA = QStringLiteral("{sim}/sub/tok-a");
    const QString success = QStringLiteral("Node subscription updated successfully");
    // Joins two JSON arrays as text: the closing bracket of the first and the opening bracket of
    // the second are cut, so [A] and [B] become [A,B].
    QByteArray bothFaults = QByteArray(panelFault);
    bothFaults.chop(1);
    bothFaults += QByteArray(",") + QByteArray(subFault).mid(1);

    QTest::newRow("no subscription address") << QByteArray(noAddressSub) << "none" << QByteArray() << qint64(0) << QStringList()
                                             << "No found subscription" << 2 << "<none>";
    // Unlike the home page, which adds the downloaded profile once, the card adds it and then puts
    // it before applying.
    QTest::newRow("first use: created, applied, groups arrive")
        << QByteArray(planSub) << "none" << QByteArray() << qint64(0)
        << texts({ "download {sim}/sub/tok-a", "add {sim}/sub/tok-a", "put {sim}/sub/tok-a", "apply silent" }) << success << 1
        << simA;
    // The new configuration is stored and applied and stays so; it is the missing groups that turn
    // the notice into kind 2, the kind of the failure rows.
    QTest::newRow("groups never arrive") << QByteArray(planSub) << QStringLiteral("url:") + simA << QByteArray()
                                         << qint64(1000000000)
                                         << texts({ "download {sim}/sub/tok-a", "put {sim}/sub/tok-a", "apply silent" })
                                         << "配置已更新，但未能加载代理节点，请重试" << 2 << simA;
    QTest::newRow("panel host gone: the working host")
        << QByteArray(deadSub) << "url:{dead}/sub/tok-a" << QByteArray() << qint64(1200)
        << texts({ "download {dead}/sub/tok-a", "download {sim}/sub/tok-a", "put {sim}/sub/tok-a", "apply silent" }) << success
        << 1 << simA;
    QTest::newRow("stored address as the last resort")
        << QByteArray(deadSub) << "url:{sim}/sub/tok-b" << QByteArray(subFault) << qint64(0)
        << texts({ "download {dead}/sub/tok-a", "download {sim}/sub/tok-a", "download {sim}/sub/tok-b", "put {sim}/sub/tok-b",
                   "apply silent" })
        << success << 1 << "{sim}/sub/tok-b";
    // As on the home page, a stored address equal to the rewritten one is not tried twice. The
    // existing profile is neither changed nor applied.
    QTest::newRow("every address fails") << QByteArray(deadSub) << QStringLiteral("url:") + simA << QByteArray(subFault)
                                         << qint64(0) << texts({ "download {dead}/sub/tok-a", "download {sim}/sub/tok-a" })
                                         << "更新配置失败: Exception: Cannot get config, please try again later" << 2 << simA;
    QTest::newRow("first use, every address fails")
        << QByteArray(deadSub) << "none" << QByteArray(subFault) << qint64(0)
        << texts({ "download {dead}/sub/tok-a", "download {sim}/sub/tok-a" })
        << "导入配置失败: Exception: Cannot get config, please check your network" << 2 << "<none>";
    // When the panel request fails, the stored profile is refreshed from its own address, recorded
    // as "update" instead of "download". Success has its own notice, so the user learns that the
    // panel was not reached.
    QTest::newRow("panel unreachable: the stored address")
        << QByteArray(planSub) << QStringLiteral("url:") + simA << QByteArray(panelFault) << qint64(0)
        << texts({ "update {sim}/sub/tok-a", "put {sim}/sub/tok-a", "apply silent" }) << "使用本地配置更新成功（网络请求失败）"
        << 1 << simA;
    // The words "panel down" are the message field of the faulted reply's JSON body, passed on to
    // the user.
    QTest::newRow("panel unreachable, nothing stored") << QByteArray(planSub) << "none" << QByteArray(panelFault) << qint64(0)
                                                       << QStringList() << "获取订阅信息失败: panel down" << 2 << "<none>";
    QTest::newRow("panel unreachable, stored address fails too")
        << QByteArray(planSub) << QStringLiteral("url:") + simA << bothFaults << qint64(0) << texts({ "update {sim}/sub/tok-a" })
        << "获取订阅信息失败: panel down，本地配置更新也失败: …" << 2 << simA;
}

void TestSubscriptionSync::nodeCard()
{
    QFETCH(QByteArray, subscribe);
    QFETCH(QString, stored);
    QFETCH(QByteArray, faults);
    QFETCH(qint64, groupsAtMs);
    QFETCH(QStringList, calls);
    QFETCH(QString, notice);
    QFETCH(int, kind);
    QFETCH(QString, storedUrl);

    fx->seedUsers(parseJson(fx->longUrl(QString::fromUtf8(subscribe)).toUtf8()));
    fx->logIn();
    seedProfiles(*fx, stored, false);
    applyFaults(*fx, faults);
    fx->groupsAtMs = groupsAtMs;
    fx->debounceOnPut = true;

    NodeCardState card(fx->services);
    QList<NodeCardNotice> notices;
    runVirtual(card.updateSubscription([&notices](const NodeCardNotice &n) { notices << n; }), fx->clock);
    // Without this extra second a second apply triggered by the put could come too late to be
    // recorded, and the comparison of calls would miss it.
    passVirtual(fx->clock, 1000); // a debounced apply would run here

    QCOMPARE(fx->calls, calls);
    // Must come before last(), which may not be called on an empty list. The card may send several
    // notices, and the final one is what counts.
    QVERIFY(!notices.isEmpty());
    if (notice.endsWith(u'…'))
        QVERIFY2(notices.last().text.startsWith(notice.chopped(1)), qPrintable(notices.last().text));
    else
        QCOMPARE(notices.last().text, notice);
    QCOMPARE(notices.last().kind, kind);
    const std::optional<Profile> after = fx->profileOf(state::subscriptionProfileId);
    QCOMPARE(after ? fx->shortUrl(after->url) : QStringLiteral("<none>"), storedUrl);
    if (calls.contains(QStringLiteral("apply silent"))) {
        // In the first-use row no profile was current beforehand, so the card has to select the
        // new one itself.
        QCOMPARE(fx->container.read(state::currentProfileIdProvider), std::optional<qint64>(state::subscriptionProfileId));
        QCOMPARE(fx->times.size(), 1); // applied once, 150 ms after the put
    }
}

void TestSubscriptionSync::nodeCardGoneDuringTheWait()
{
    fx->seedUsers(parseJson(QByteArray(planSub)));
    fx->logIn();
    // The groups stay away, so the card would normally end with the notice about missing proxy
    // nodes. Unmounting it during the apply must silence that notice.
    fx->groupsAtMs = 1000000000;
    NodeCardState card(fx->services);
    QList<NodeCardNotice> notices;
    fx->onApply = [&card] { card.mounted = false; };
    runVirtual(card.updateSubscription([&notices](const NodeCardNotice &n) { notices << n; }), fx->clock);
    // Stored and applied, but no notice on a card that is gone.
    QCOMPARE(fx->calls.last(), QStringLiteral("apply silent"));
    QVERIFY(notices.isEmpty());
    QVERIFY(fx->profileOf(state::subscriptionProfileId));
}

// Runs the tests with a QCoreApplication and no GUI. The test class is declared in a .cpp file, so
// the code moc generates for its Q_OBJECT has to be included after it.
QTEST_GUILESS_MAIN(TestSubscriptionSync)
#include "tst_subscription_sync.moc"
