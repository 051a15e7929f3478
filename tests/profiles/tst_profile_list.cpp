// The profile list, its labels, the subscription figures, the download
// headers and the script store (no core, no network).

#include "base/AppPaths.h"
#include "core/HttpClient.h"
#include "profiles/AppDatabase.h"
#include "profiles/ProfileFiles.h"
#include "profiles/ProfileList.h"
#include "profiles/ProfilePaths.h"
#include "profiles/ProfileSources.h"
#include "profiles/ProfileUpdate.h"
#include "profiles/ProfilesDao.h"
#include "profiles/ScriptStore.h"
#include "profiles/ScriptsDao.h"
#include "state/Providers.h"
#include "support/WaitTask.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace tv;
using namespace tv::profiles;
using config::Profile;
using config::Script;
using config::SubscriptionInfo;

// Lets std::optional<QString> travel through QVariant, as QTest::addColumn and QFETCH require.
// With it a row can tell an absent header (nullopt) from one whose text is empty.
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// Waits with the event loop running, so work queued to this thread goes on while the job finishes.
// A job still unfinished after ten seconds throws instead of blocking in result(). An exception
// held by the future is thrown again here.
template<typename T> T awaitFuture(QFuture<T> future)
{
    if (!QTest::qWaitFor([&] { return future.isFinished(); }, 10000))
        throw std::runtime_error("database job did not finish");
    // Delivers what the finished job has already posted to this thread, before the caller looks at
    // any state.
    QCoreApplication::processEvents();
    // QFuture<void> has no usable result(), but waitForFinished() still passes on a stored
    // exception.
    if constexpr (std::is_void_v<T>)
        future.waitForFinished();
    else
        return future.result();
}

Profile profile(qint64 id, const QString &label)
{
    Profile p;
    p.id = id;
    p.label = label;
    p.autoUpdateDuration = std::chrono::hours(24);
    return p;
}

// Ids start at 100, so the entries differ from the ids 1 and 123 that the label rows use. A taken
// label thus belongs to some other profile, not to the one being named.
QList<Profile> profilesLabelled(const QStringList &labels)
{
    QList<Profile> list;
    for (qsizetype i = 0; i < labels.size(); ++i)
        list.append(profile(100 + i, labels.at(i)));
    return list;
}

SubscriptionInfo figures(qint64 up, qint64 down, qint64 total, qint64 expire)
{
    SubscriptionInfo s;
    s.upload = up;
    s.download = down;
    s.total = total;
    s.expire = expire;
    return s;
}

core::HttpReply replyWith(const core::HeaderList &headers)
{
    core::HttpReply r;
    r.status = 200;
    r.headers = headers;
    return r;
}

} // namespace

// Qt Test runs the private slots in declaration order, and a slot with a _data partner once per
// row of its table. Most slots check plain functions against such rows or fixed input; the
// database tests each open their own AppDatabase in a fresh temporary folder and compare the state
// in memory with the rows read back. Shared between slots are m_dir and the AppPaths overrides,
// which initTestCase sets for the whole process, so a test that changes an override has to put it
// back.
class TestProfileList : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void uniqueLabel_data();
    void uniqueLabel();
    void putKeepsPlaceAndLabels();
    void notifierWritesRows();
    void updateProfileOnlyTouchesTheSubscription();
    void coreFigures_data();
    void coreFigures();
    void storedFiguresKeepTheirKeys();
    void userInfo_data();
    void userInfo();
    void dispositionName_data();
    void dispositionName();
    void dispositionBadEscapeFails();
    void repeatedHeaderFails_data();
    void repeatedHeaderFails();
    void scramble();
    void scratchFolderIsPrivate();
    void scriptStore();
    void scriptFiles();
    void providersFollowTheTables();

private:
    // Holds the overridden support and cache folders; it goes away with the test object, so the
    // paths stay valid for every slot.
    QTemporaryDir m_dir;
};

// Runs before the other slots, so the first path they ask for already lies below m_dir. The
// scratch folder test compares against these exact locations.
void TestProfileList::initTestCase()
{
    // A failed check in initTestCase makes Qt Test skip all the test functions.
    QVERIFY(m_dir.isValid());
    AppPaths::instance().setOverride(AppPaths::Dir::support, m_dir.filePath(QStringLiteral("home")));
    AppPaths::instance().setOverride(AppPaths::Dir::cache, m_dir.filePath(QStringLiteral("cache")));
}

// A label that is free stays as it is. Otherwise a number in closing brackets is counted up, or
// "(1)" is added, until the result is free: with "Home" and "Home(1)" taken, "Home" goes to
// "Home(1)" and then to "Home(2)".
void TestProfileList::uniqueLabel_data()
{
    QTest::addColumn<QStringList>("taken");
    QTest::addColumn<QString>("label");
    QTest::addColumn<qint64>("id");
    QTest::addColumn<QString>("expected");

    QTest::newRow("free") << QStringList { QStringLiteral("Work") } << QStringLiteral("Home") << qint64(1)
                          << QStringLiteral("Home");
    QTest::newRow("taken") << QStringList { QStringLiteral("Home") } << QStringLiteral("Home") << qint64(1)
                           << QStringLiteral("Home(1)");
    QTest::newRow("taken twice") << QStringList { QStringLiteral("Home"), QStringLiteral("Home(1)") } << QStringLiteral("Home")
                                 << qint64(1) << QStringLiteral("Home(2)");
    // The suffix is counted as a whole number, so 9 becomes 10 and the label grows by a digit.
    QTest::newRow("nine to ten") << QStringList { QStringLiteral("Home(9)") } << QStringLiteral("Home(9)") << qint64(1)
                                 << QStringLiteral("Home(10)");
    QTest::newRow("99 to 100") << QStringList { QStringLiteral("Home(99)") } << QStringLiteral("Home(99)") << qint64(1)
                               << QStringLiteral("Home(100)");
    // The blank before the bracket belongs to the name and survives the count.
    QTest::newRow("blank before number") << QStringList { QStringLiteral("Home (1)") } << QStringLiteral("Home (1)") << qint64(1)
                                         << QStringLiteral("Home (2)");
    // A label of blanks is tested by its id instead. "123" is free here, so the label comes back
    // just as given, blanks included.
    QTest::newRow("blank label, id free") << QStringList { QStringLiteral("Home") } << QStringLiteral("  ") << qint64(123)
                                          << QStringLiteral("  ");
    // Once the id text itself is taken, the result is built from it: "123" becomes "123(1)".
    QTest::newRow("blank label, id taken") << QStringList { QStringLiteral("123") } << QString() << qint64(123)
                                           << QStringLiteral("123(1)");
    // Both the comparison and the new label use the trimmed text, so the outer blanks are gone
    // from "Home(1)".
    QTest::newRow("trimmed before the test")
        << QStringList { QStringLiteral("Home") } << QStringLiteral(" Home ") << qint64(1) << QStringLiteral("Home(1)");
    QTest::newRow("case counts") << QStringList { QStringLiteral("home") } << QStringLiteral("Home") << qint64(1)
                                 << QStringLiteral("Home");
    // This number does not fit in a qint64. The expected label keeps the digits and gains a 0 at
    // the end, so it still differs from the taken one.
    QTest::newRow("huge number") << QStringList { QStringLiteral("A(99999999999999999999)") }
                                 << QStringLiteral("A(99999999999999999999)") << qint64(1)
                                 << QStringLiteral("A(999999999999999999990)");
}

void TestProfileList::uniqueLabel()
{
    QFETCH(QStringList, taken);
    QFETCH(QString, label);
    QFETCH(qint64, id);
    QFETCH(QString, expected);
    QCOMPARE(uniqueProfileLabel(profilesLabelled(taken), label, id), expected);
}

// putProfileInList hands back the new list together with the entry as stored. The loop has to take
// over that list each time, or every put would start from an empty one and no label would clash.
void TestProfileList::putKeepsPlaceAndLabels()
{
    QList<Profile> list;
    for (qint64 id : { 1, 2, 3 }) {
        auto [next, stored] = putProfileInList(list, profile(id, QStringLiteral("Home")));
        list = next;
    }
    QCOMPARE(list.size(), 3);
    QCOMPARE(list[0].label, QStringLiteral("Home"));
    QCOMPARE(list[1].label, QStringLiteral("Home(1)"));
    QCOMPARE(list[2].label, QStringLiteral("Home(2)"));

    // Put again under its own label: the label stays and the place is kept.
    Profile again = list[1];
    again.url = QStringLiteral("https://x.test/");
    // Id 2 is already listed, so the entry is replaced at index 1. Its own label must not count as
    // taken, or "Home(1)" would move past "Home(2)" to "Home(3)".
    auto [next, stored] = putProfileInList(list, again);
    QCOMPARE(stored.label, QStringLiteral("Home(1)"));
    QCOMPARE(next.size(), 3);
    QCOMPARE(next[1].url, QStringLiteral("https://x.test/"));
    QCOMPARE(next[0].id, 1);
    QCOMPARE(next[2].id, 3);
}

// Checks each change twice: in the notifier's list right after the call, and in the table through
// getAll(). The second check counts on getAll() seeing the writes requested before it.
void TestProfileList::notifierWritesRows()
{
    QTemporaryDir dir;
    AppDatabase db(dir.path());
    state::ProviderContainer container;
    ProfilesNotifier notifier(container, db.profilesDao());

    Profile a = profile(7, QStringLiteral("A"));
    // An order that does not match the position, to show that setProfiles numbers the entries
    // anew: 5 becomes 0 and the second profile gets 1.
    a.order = 5;
    notifier.setProfiles({ a, profile(3, QStringLiteral("B")) });
    QCOMPARE(notifier.profiles()[0].order, std::optional<int>(0));
    QCOMPARE(notifier.profiles()[1].order, std::optional<int>(1));
    QList<Profile> rows = awaitFuture(db.profilesDao().getAll());
    QCOMPARE(rows.size(), 2);
    // Id 7 comes before id 3, so the rows follow the list order and not the id.
    QCOMPARE(rows[0].id, 7);

    // A new id with a taken label: the changed label "A(1)" must reach both the list and the row.
    notifier.setProfile(profile(9, QStringLiteral("A")));
    QCOMPARE(notifier.profiles().last().label, QStringLiteral("A(1)"));
    rows = awaitFuture(db.profilesDao().getAll());
    QCOMPARE(rows.size(), 3);
    QCOMPARE(rows.last().label, QStringLiteral("A(1)"));

    notifier.deleteProfile(7);
    QCOMPARE(notifier.profiles().size(), 2);
    QCOMPARE(awaitFuture(db.profilesDao().getAll()).size(), 2);
    // An unknown id changes nothing.
    notifier.deleteProfile(12345);
    QCOMPARE(notifier.profiles().size(), 2);
}

// updateProfile applies the given function to the profile with subscriptionProfileId. The counter
// shows whether the function ran at all, which the resulting list alone could not tell.
void TestProfileList::updateProfileOnlyTouchesTheSubscription()
{
    QTemporaryDir dir;
    AppDatabase db(dir.path());
    state::ProviderContainer container;
    ProfilesNotifier notifier(container, db.profilesDao());
    int calls = 0;
    auto toScript = [&calls](const Profile &p) {
        ++calls;
        Profile next = p;
        next.overwriteType = OverwriteType::script;
        next.scriptId = 42;
        return next;
    };
    notifier.setProfile(profile(1, QStringLiteral("Local")));
    // The list holds only a local profile, so the function is not called and nothing changes.
    notifier.updateProfile(toScript);
    QCOMPARE(calls, 0);
    QCOMPARE(notifier.profiles()[0].overwriteType, OverwriteType::standard);

    // The subscription profile keeps its place and takes the label as it is.
    notifier.setProfile(profile(state::subscriptionProfileId, QStringLiteral("Sub")));
    notifier.setProfile(profile(2, QStringLiteral("Other")));
    notifier.updateProfile(toScript);
    QCOMPARE(calls, 1);
    QCOMPARE(notifier.profiles()[1].id, state::subscriptionProfileId);
    QCOMPARE(notifier.profiles()[1].scriptId, std::optional<qint64>(42));
    const QList<Profile> rows = awaitFuture(db.profilesDao().getAll());
    // Looks the row up by its id, so the check does not depend on the order of the rows; the end
    // test comes first because row is dereferenced after it.
    const auto row = std::find_if(rows.cbegin(), rows.cend(), state::isSubscriptionProfile);
    QVERIFY(row != rows.cend());
    QCOMPARE(row->overwriteType, OverwriteType::script);
}

// The core writes its keys with a capital letter. Missing and null figures count as 0, reals lose
// their fraction, and a figure of another type or a value that is no object raises DecodeError.
void TestProfileList::coreFigures_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("fails");
    QTest::addColumn<SubscriptionInfo>("expected");
    QTest::newRow("truncated") << QByteArray(R"({"Upload": 1.9, "Total": 100})") << false << figures(1, 0, 100, 0);
    QTest::newRow("all") << QByteArray(R"({"Upload": 1, "Download": 2, "Total": 3, "Expire": 4})") << false
                         << figures(1, 2, 3, 4);
    QTest::newRow("null figure") << QByteArray(R"({"Upload": null})") << false << figures(0, 0, 0, 0);
    // Cut towards zero: -2.7 gives -2, where rounding down would give -3.
    QTest::newRow("negative real") << QByteArray(R"({"Download": -2.7})") << false << figures(0, -2, 0, 0);
    // In the failing rows the expected figures are just filler for the column; the test returns
    // before comparing them.
    QTest::newRow("text figure") << QByteArray(R"({"Upload": "1"})") << true << SubscriptionInfo();
    QTest::newRow("not an object") << QByteArray("[1]") << true << SubscriptionInfo();
}

void TestProfileList::coreFigures()
{
    QFETCH(QByteArray, json);
    QFETCH(bool, fails);
    QFETCH(SubscriptionInfo, expected);
    const Json j = parseJson(json);
    if (fails) {
        QVERIFY_THROWS_EXCEPTION(DecodeError, subscriptionInfoFromCoreJson(&j));
        return;
    }
    QCOMPARE(subscriptionInfoFromCoreJson(&j), std::optional<SubscriptionInfo>(expected));
    // No JSON at all gives nullopt, which differs from an object without figures, where all four
    // are 0.
    QCOMPARE(subscriptionInfoFromCoreJson(nullptr), std::nullopt);
}

// The stored form has lower-case keys, unlike the core's. The comparison is on exact bytes, so the
// order of the keys counts too.
void TestProfileList::storedFiguresKeepTheirKeys()
{
    QCOMPARE(dumpJson(figures(1, 2, 3, 4).toJson()), QByteArray(R"({"upload":1,"download":2,"total":3,"expire":4})"));
}

// The header is a list of key=value parts split at semicolons. A part that cannot be read leaves
// its figure at 0 and does not disturb the others.
void TestProfileList::userInfo_data()
{
    QTest::addColumn<std::optional<QString>>("value");
    QTest::addColumn<SubscriptionInfo>("expected");
    QTest::newRow("all four") << std::optional<QString>(QStringLiteral("upload=100; download=200; total=1000; expire=5000"))
                              << figures(100, 200, 1000, 5000);
    QTest::newRow("word") << std::optional<QString>(QStringLiteral("upload=1;download=x")) << figures(1, 0, 0, 0);
    // Only the text between the first and second equals sign is read, so "1=2" gives 1.
    QTest::newRow("second equals") << std::optional<QString>(QStringLiteral("upload=1=2")) << figures(1, 0, 0, 0);
    QTest::newRow("none") << std::optional<QString>() << figures(0, 0, 0, 0);
    // Unlike the core's JSON, a real number is not cut to 1 here; it counts as unreadable and
    // leaves 0.
    QTest::newRow("real number") << std::optional<QString>(QStringLiteral("total=1.5; expire=7")) << figures(0, 0, 0, 7);
    // Keys are compared with their case, so "Upload=5" is passed over and 6 is the result.
    QTest::newRow("capital key") << std::optional<QString>(QStringLiteral("Upload=5; upload=6")) << figures(6, 0, 0, 0);
    QTest::newRow("later wins") << std::optional<QString>(QStringLiteral("total=1; total=2;")) << figures(0, 0, 2, 0);
    QTest::newRow("signs") << std::optional<QString>(QStringLiteral("upload=+3; download=-4")) << figures(3, -4, 0, 0);
    // A value beyond 64 bits becomes 0 and is not capped at the largest number.
    QTest::newRow("too large") << std::optional<QString>(QStringLiteral("total=99999999999999999999")) << figures(0, 0, 0, 0);
}

void TestProfileList::userInfo()
{
    QFETCH(std::optional<QString>, value);
    QFETCH(SubscriptionInfo, expected);
    QCOMPARE(parseSubscriptionUserInfo(value), expected);
}

// filename* is preferred to filename, and its escapes are decoded as UTF-8. In the first row six
// escaped bytes make two characters, three bytes each. A header without a name gives nullopt.
void TestProfileList::dispositionName_data()
{
    QTest::addColumn<std::optional<QString>>("value");
    QTest::addColumn<std::optional<QString>>("expected");
    QTest::newRow("extended first") << std::optional<QString>(
        QStringLiteral("attachment; filename*=UTF-8''%E6%B5%8B%E8%AF%95.yaml; filename=fallback.yaml"))
                                    << std::optional<QString>(QStringLiteral("测试.yaml"));
    QTest::newRow("quoted with blank") << std::optional<QString>(QStringLiteral("attachment; filename=\"my profile.yaml\""))
                                       << std::optional<QString>(QStringLiteral("my profile.yaml"));
    // The parameter name is matched without regard to case.
    QTest::newRow("plain token") << std::optional<QString>(QStringLiteral("attachment; FileName=a.yaml"))
                                 << std::optional<QString>(QStringLiteral("a.yaml"));
    QTest::newRow("inline alone") << std::optional<QString>(QStringLiteral("inline")) << std::optional<QString>();
    QTest::newRow("none") << std::optional<QString>() << std::optional<QString>();
    // Only percent escapes are decoded; form decoding would turn the plus into a blank.
    QTest::newRow("plus stays") << std::optional<QString>(QStringLiteral("attachment; filename*=UTF-8''a+b.yaml"))
                                << std::optional<QString>(QStringLiteral("a+b.yaml"));
    // Without the two apostrophes that set off charset and language, filename* is passed over and
    // the plain filename is used.
    QTest::newRow("no apostrophes: plain name")
        << std::optional<QString>(QStringLiteral("attachment; filename*=x.yaml; filename=y.yaml"))
        << std::optional<QString>(QStringLiteral("y.yaml"));
    // Characters outside the BMP, written as they are or as escapes.
    QTest::newRow("emoji as it is") << std::optional<QString>(QStringLiteral("attachment; filename*=UTF-8''\U0001F680 x.yaml"))
                                    << std::optional<QString>(QStringLiteral("\U0001F680 x.yaml"));
    // Four escaped bytes form one character, which takes two UTF-16 units in a QString.
    QTest::newRow("emoji escaped") << std::optional<QString>(QStringLiteral("attachment; filename*=UTF-8''%F0%9F%9A%80.yaml"))
                                   << std::optional<QString>(QStringLiteral("\U0001F680.yaml"));
    // The label stays one line of printable text.
    QTest::newRow("escaped NUL and line feed")
        << std::optional<QString>(QStringLiteral("attachment; filename*=UTF-8''a%00b%0Ac%0D%09.yaml"))
        << std::optional<QString>(QStringLiteral("abc.yaml"));
    // The escapes stand for U+2028, U+2029, U+0085 and U+007F. They vanish after decoding, so a
    // filter on the raw header would miss them.
    QTest::newRow("escaped separators and C1")
        << std::optional<QString>(QStringLiteral("attachment; filename*=UTF-8''a%E2%80%A8b%E2%80%A9c%C2%85d%7F.yaml"))
        << std::optional<QString>(QStringLiteral("abcd.yaml"));
    // Just the control characters go. The escape character is dropped, but the printable "[31m"
    // after it stays.
    QTest::newRow("controls in a quoted name")
        << std::optional<QString>(QStringLiteral("attachment; filename=\"x\x01y\x1b[31m.yaml\""))
        << std::optional<QString>(QStringLiteral("xy[31m.yaml"));
    // A name that loses all its characters is an empty string, not nullopt: the header did carry a
    // name.
    QTest::newRow("only controls") << std::optional<QString>(QStringLiteral("attachment; filename*=UTF-8''%0A%0D"))
                                   << std::optional<QString>(QString());
}

void TestProfileList::dispositionName()
{
    QFETCH(std::optional<QString>, value);
    QFETCH(std::optional<QString>, expected);
    QCOMPARE(parseContentDispositionFileName(value), expected);
}

// The three cases are a character cut off after two of its three bytes, an escape that is not
// hexadecimal, and a byte that never occurs in UTF-8. Each throws instead of giving a damaged
// name.
void TestProfileList::dispositionBadEscapeFails()
{
    for (const char *bad : { "attachment; filename*=UTF-8''%E6%B5", "attachment; filename*=UTF-8''%ZZ.yaml",
                             "attachment; filename*=UTF-8''%FF.yaml" }) {
        QVERIFY_THROWS_EXCEPTION(ProfileError, parseContentDispositionFileName(QString::fromLatin1(bad)));
    }
}

// HTTP lets repeated headers be merged into one value with commas, so a repeat can arrive as two
// entries or as one joined text. Both must fail.
void TestProfileList::repeatedHeaderFails_data()
{
    QTest::addColumn<core::HeaderList>("headers");
    QTest::addColumn<bool>("fails");
    QTest::newRow("once") << core::HeaderList { { "subscription-userinfo", "upload=1; total=2" } } << false;
    QTest::newRow("twice") << core::HeaderList { { "subscription-userinfo", "upload=1" },
                                                 { "subscription-userinfo", "upload=2" } }
                           << true;
    QTest::newRow("joined by the network layer")
        << core::HeaderList { { "subscription-userinfo", "upload=1, upload=2" } } << true;
    // A comma inside quotes is part of the name, so it does not count as a join.
    QTest::newRow("comma in a quoted name") << core::HeaderList { { "content-disposition",
                                                                    "attachment; filename=\"a, b.yaml\"" } }
                                            << false;
    QTest::newRow("disposition joined") << core::HeaderList { { "content-disposition",
                                                                "attachment; filename=a.yaml, attachment; filename=b.yaml" } }
                                        << true;
}

void TestProfileList::repeatedHeaderFails()
{
    QFETCH(core::HeaderList, headers);
    QFETCH(bool, fails);
    const core::HttpReply reply = replyWith(headers);
    // Each row lists at least one header, so first() is valid, and rows with two use the same name
    // for both.
    const QByteArray name = headers.first().first;
    if (fails)
        QVERIFY_THROWS_EXCEPTION(core::HttpError, singleHeaderValue(reply, name));
    else
        QVERIFY(singleHeaderValue(reply, name).has_value());
    QCOMPARE(singleHeaderValue(reply, "absent"), std::nullopt);
}

// Each byte is combined by XOR with the key byte at its offset modulo 27. Doing this twice gives
// the content back, so one function serves both directions.
void TestProfileList::scramble()
{
    QCOMPARE(profileFileKey().size(), 27);
    // Thirty bytes run past the 27-byte key, so offsets 27 to 29 use key bytes 0 to 2 again.
    QByteArray content(30, '\0');
    for (int i = 0; i < 30; ++i)
        content[i] = char('a' + i % 26);
    const QByteArray key = profileFileKey();
    const QByteArray stored = scrambleProfileData(content);
    QCOMPARE(stored.size(), 30);
    for (int i = 0; i < 30; ++i)
        QCOMPARE(stored.at(i), char(content.at(i) ^ key.at(i % 27)));
    QCOMPARE(scrambleProfileData(stored), content);
    QCOMPARE(scrambleProfileData(QByteArray()), QByteArray());

    // Long contents (the block loop) agree with the byte rule at every offset.
    QByteArray big(100003, '\0');
    for (int i = 0; i < big.size(); ++i)
        big[i] = char(i * 7);
    const QByteArray bigStored = scrambleProfileData(big);
    // The offsets lie around places where the key starts over: 26 and 27, then 1727 and 1728,
    // which is 64 × 27. The last one, 100002, is the final byte and uses key byte 21.
    for (int i : { 0, 26, 27, 1727, 1728, 99999, 100002 })
        QCOMPARE(bigStored.at(i), char(big.at(i) ^ key.at(i % 27)));
    QCOMPARE(scrambleProfileData(bigStored), big);
}

void TestProfileList::scratchFolderIsPrivate()
{
    const QString dir = getScratchDirPath();
    QCOMPARE(dir, m_dir.filePath(QStringLiteral("cache/scratch")));
    // Masks out the owner's rights; none of the six group and other bits may be set.
    QCOMPARE(
        QFile::permissions(dir)
            & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther | QFile::ExeGroup | QFile::ExeOther),
        QFile::Permissions());
    // Two calls in a row must give different names, so two temporary files do not overwrite each
    // other.
    QVERIFY(getTempFilePath() != getTempFilePath());
    QVERIFY(getTempFilePath().startsWith(dir + QStringLiteral("/temp")));

    // A link put in the folder's place is refused, not followed.
    QTemporaryDir other;
    const QString cache = m_dir.filePath(QStringLiteral("linked-cache"));
    QDir().mkpath(cache);
    // The link leads to a real folder, so following it would work; the exception has to come from
    // the link itself.
    QVERIFY(QFile::link(other.path(), cache + QStringLiteral("/scratch")));
    AppPaths::instance().setOverride(AppPaths::Dir::cache, cache);
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, getScratchDirPath());
    // The override holds for the whole process, so the tests that run later need the usual cache
    // folder back.
    AppPaths::instance().setOverride(AppPaths::Dir::cache, m_dir.filePath(QStringLiteral("cache")));
}

// The container is made without databaseOverrides, so the notifier begins while the provider is
// still loading. The list in memory and the table are then compared after saves and deletions.
void TestProfileList::scriptStore()
{
    QTemporaryDir dir;
    AppDatabase db(dir.path());
    state::ProviderContainer container;
    // Keeps the released provider alive for the test.
    QObject context;
    container.listen(state::scriptsProvider, &context, [](const auto &, const auto &) {});
    ScriptsNotifier notifier(container, db.scriptsDao());

    // While loading: nothing is taken and a save starts from an empty list.
    QVERIFY(!notifier.isLabelTaken(QStringLiteral("A")));
    const Script a = createScript(QStringLiteral("A"));
    const Script b = createScript(QStringLiteral("B"));
    // Ids must differ and grow even for scripts made right after each other, since setScript
    // replaces an entry with the same id.
    QVERIFY(b.id > a.id);
    notifier.setScript(a);
    notifier.setScript(b);
    Script renamed = a;
    renamed.label = QStringLiteral("A2");
    // Same id, new label: the entry is replaced at index 0 and the list does not grow.
    notifier.setScript(renamed);
    QCOMPARE(notifier.value().size(), 2);
    QCOMPARE(notifier.value()[0].label, QStringLiteral("A2"));
    QVERIFY(notifier.isLabelTaken(QStringLiteral("A2")));
    // Script labels are compared exactly. Case and a blank at the end count, whereas profile
    // labels are trimmed first.
    QVERIFY(!notifier.isLabelTaken(QStringLiteral("a2")));
    QVERIFY(!notifier.isLabelTaken(QStringLiteral("A2 ")));
    QCOMPARE(awaitFuture(db.scriptsDao().getAll()).size(), 2);

    notifier.deleteScript(99);
    QCOMPARE(notifier.value().size(), 2);
    notifier.deleteScript(a.id);
    QCOMPARE(notifier.value().size(), 1);
    const QList<Script> rows = awaitFuture(db.scriptsDao().getAll());
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows[0].id, b.id);
}

// Reading tells a missing file (nullopt) from an empty one (an empty string), and the steps below
// go through both.
void TestProfileList::scriptFiles()
{
    QVERIFY(defaultScriptText().startsWith(QStringLiteral("const main = (config) => {\n")));
    // Removes the whole folder, so the first read finds no file and the save starts from nothing.
    QDir(getScriptsDirPath()).removeRecursively();
    const Script s = createScript(QStringLiteral("S"));
    QCOMPARE(test::wait(readScriptContent(s)), std::nullopt);
    const Script saved = test::wait(saveScriptContent(s, QStringLiteral("// 脚本\n")));
    // Equal times are allowed, because creating and saving can fall within the same clock tick.
    QVERIFY(saved.lastUpdateTime >= s.lastUpdateTime);
    QCOMPARE(test::wait(readScriptContent(saved)), std::optional<QString>(QStringLiteral("// 脚本\n")));
    QVERIFY(QFile::exists(getScriptPath(QString::number(s.id))));
    // Saving empty text keeps an empty file and does not delete it.
    test::wait(saveScriptContent(s, QString()));
    QCOMPARE(test::wait(readScriptContent(s)), std::optional<QString>(QString()));
    test::wait(deleteScriptFile(s.id));
    test::wait(deleteScriptFile(s.id)); // a missing file is no error
    QCOMPARE(test::wait(readScriptContent(s)), std::nullopt);
}

// Uses databaseOverrides, so the providers take their values from the tables. The notifiers then
// change the same state, and both sides must end up agreeing.
void TestProfileList::providersFollowTheTables()
{
    QTemporaryDir dir;
    AppDatabase db(dir.path());
    // Waits for the row to be written before anything listens, so the first delivery can already
    // contain it.
    awaitFuture(db.profilesDao().upsert(profile(4, QStringLiteral("Stored"))));
    state::ProviderContainer container(databaseOverrides(db));
    QObject context;
    container.listen(state::profilesProvider, &context, [](const auto &, const auto &) {});
    container.listen(state::scriptsProvider, &context, [](const auto &, const auto &) {});
    // The table delivers later through the event loop, so QTRY_COMPARE keeps processing events and
    // trying again.
    QTRY_COMPARE(container.read(state::profilesProvider).size(), 1);
    QCOMPARE(container.read(state::profilesProvider)[0].label, QStringLiteral("Stored"));
    QTRY_VERIFY(container.read(state::scriptsProvider).hasValue());

    // A change of the list stands until the table delivers again.
    ProfilesNotifier profiles(container, db.profilesDao());
    profiles.setProfile(profile(5, QStringLiteral("New")));
    // Read at once, without waiting: the change shows before the table has reported it.
    QCOMPARE(container.read(state::profilesProvider).size(), 2);
    ScriptsNotifier scripts(container, db.scriptsDao());
    scripts.setScript(createScript(QStringLiteral("S")));
    QTRY_COMPARE(awaitFuture(db.profilesDao().getAll()).size(), 2);
    // While there is no value, an empty list stands in, so the check tries again and does not read
    // a missing value.
    QTRY_COMPARE(container.read(state::scriptsProvider).valueOrNone().value_or(QList<Script> {}).size(), 1);
    // After the waits above the list still has two entries, so no delivery has dropped or doubled
    // the new profile.
    QCOMPARE(container.read(state::profilesProvider).size(), 2);
}

// Sets up a QCoreApplication without a GUI; its event loop is what the waits above run on.
QTEST_GUILESS_MAIN(TestProfileList)
#include "tst_profile_list.moc"
