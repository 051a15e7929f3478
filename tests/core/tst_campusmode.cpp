// Campus network mode's switch-on and switch-off tasks over the state
// providers, with the remote configuration, the profile's names, the
// resolution and the core restart as recording fakes.

#include "core/CampusHosts.h"
#include "core/CampusMode.h"
#include "l10n/AppLocalizations.h"
#include "state/Providers.h"
#include "support/WaitTask.h"

#include <QTest>
#include <stdexcept>

using namespace tv;
using namespace tv::core;
using namespace Qt::StringLiterals;
using Hosts = OrderedMap<QString, QString>;

namespace {

// Blocks the calling test until the task has ended and hands on its result. An exception thrown
// inside the task comes out of this call, which failureOf depends on.
template<typename T> T await(QCoro::Task<T> task)
{
    return tv::test::wait(std::move(task));
}

// The first five fields set what the fakes answer, the last three record what they were asked. The
// fake coroutines hold only a pointer to this struct, so it must outlive every task started with
// it.
struct Fakes
{
    QStringList campusHosts;
    bool remoteFails = false;
    QStringList names;
    Hosts resolved;
    bool restartFails = false;

    QList<qint64> profilesRead;
    QList<QStringList> resolutions;
    int restarts = 0;
};

QCoro::Task<QStringList> remote(Fakes *f)
{
    // Thrown inside a coroutine, the error is kept in the task and reaches the caller at its
    // co_await, not at the call itself.
    if (f->remoteFails)
        throw std::runtime_error("no API host answered");
    // A copy: QCoro moves from a co_returned lvalue that is not a local.
    const QStringList lines = f->campusHosts;
    co_return lines;
}

// Records the id of the profile it was handed, so a test can tell whether the current profile was
// picked and whether any was read at all.
QCoro::Task<QStringList> names(Fakes *f, config::Profile profile)
{
    f->profilesRead.append(profile.id);
    const QStringList list = f->names;
    co_return list;
}

QCoro::Task<Hosts> resolve(Fakes *f, QStringList list)
{
    // Recorded before answering, so a test can check that the names arrive complete and in order.
    f->resolutions.append(list);
    const Hosts hosts = f->resolved;
    co_return hosts;
}

QCoro::Task<void> restart(Fakes *f)
{
    // Counted before the throw, so a failed restart still counts as an attempt.
    ++f->restarts;
    if (f->restartFails)
        throw std::runtime_error("the core did not start");
    // Makes this function a coroutine; without it there would be nothing to turn the throw into a
    // failed task.
    co_return;
}

// The services keep a pointer to the container and references to the fakes. Both must live until
// the task has ended, which the tests ensure by awaiting it while both are still locals.
CampusModeServices services(state::ProviderContainer &container, Fakes &f)
{
    CampusModeServices s;
    s.container = &container;
    s.remoteCampusHosts = [&f] { return remote(&f); };
    s.profileServerDomains = [&f](config::Profile p) { return names(&f, std::move(p)); };
    s.resolveDomains = [&f](QStringList l) { return resolve(&f, std::move(l)); };
    s.restartCore = [&f] { return restart(&f); };
    return s;
}

config::Profile profile(qint64 id)
{
    config::Profile p;
    p.id = id;
    p.label = u"Profile %1"_s.arg(id);
    return p;
}

// A container with a profile list, the current id and a patch; the mode off.
struct Setup
{
    state::ProviderContainer container;

    // Starts from the opposite of what switching on writes: DNS on, the hosts table unused, the
    // override off. A setting the task forgot to write therefore shows up in the checks.
    explicit Setup(std::optional<qint64> current = 2, Hosts hosts = {})
    {
        container.set(state::profilesProvider, QList<config::Profile> { profile(1), profile(2) });
        container.set(state::currentProfileIdProvider, current);
        config::ClashConfig patch;
        // A setting unrelated to the mode; it shows whether the task edits the patch or replaces
        // it with a new one.
        patch.mixedPort = 7990;
        patch.dns.enable = true;
        patch.dns.useHosts = false;
        patch.hosts = std::move(hosts);
        container.set(state::patchClashConfigProvider, patch);
        container.set(state::overrideDnsProvider, false);
    }

    config::ClashConfig patch() { return container.read(state::patchClashConfigProvider); }
    bool overrideDns() { return container.read(state::overrideDnsProvider); }
    // Decodes the pairs the mode stored. The hosts table must hold exactly one entry, under
    // campusHostsKey(); otherwise a marker pair comes back that matches no expected list, so a
    // leftover plain entry fails the comparison with a readable text.
    Hosts pinned()
    {
        const config::ClashConfig p = patch();
        if (p.hosts.size() != 1 || !p.hosts.contains(campusHostsKey()))
            return Hosts { { u"<not one scrambled entry>"_s, QString() } };
        return unscrambleCampusHosts(p.hosts.value(campusHostsKey()));
    }
};

// Turns the outcome of a task into text that can be compared: the message of the exception, or a
// marker when the task ended normally. The marker keeps an unexpected success from passing as a
// failure with an empty message.
QString failureOf(QCoro::Task<void> task)
{
    try {
        await(std::move(task));
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    }
    return u"<no failure>"_s;
}

} // namespace

class TestCampusMode : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void campusHostsLines_data();
    void campusHostsLines();
    void pairsFromTheRemoteConfiguration();
    void pairsFromTheProfile();
    void failuresChangeNothing_data();
    void failuresChangeNothing();
    void mergesWithTheHostsTable();
    void failuresAfterTheChange();
    void disable();
};

void TestCampusMode::initTestCase()
{
    // Qt Test runs this once before the other tests. The failure texts expected further down are
    // the English ones, so the locale has to be loaded first.
    l10n::AppLocalizations::load(l10n::Locale { u"en"_s, std::nullopt, std::nullopt });
}

void TestCampusMode::campusHostsLines_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<Hosts>("hosts");
    QTest::newRow("address, blank, name") << QStringList { u"1.2.3.4 a.example"_s } << Hosts { { u"a.example"_s, u"1.2.3.4"_s } };
    // None of the four lines is trimmed or repaired; each one that does not fit the form is
    // dropped whole.
    QTest::newRow("leading blank, two blanks, three parts, empty")
        << QStringList { u" 1.2.3.4 a.example"_s, u"1.2.3.4  a.example"_s, u"1.2.3.4 a.example x"_s, u"  "_s } << Hosts {};
    QTest::newRow("later address wins, first place kept")
        << QStringList { u"1.1.1.1 a.example"_s, u"2.2.2.2 b.example"_s, u"3.3.3.3 a.example"_s }
        << Hosts { { u"a.example"_s, u"3.3.3.3"_s }, { u"b.example"_s, u"2.2.2.2"_s } };
}

void TestCampusMode::campusHostsLines()
{
    QFETCH(QStringList, lines);
    QFETCH(Hosts, hosts);
    QCOMPARE(campusHostsFromLines(lines).entries(), hosts.entries());
}

void TestCampusMode::pairsFromTheRemoteConfiguration()
{
    Setup s;
    Fakes f;
    // The middle line has three parts and is dropped, without spoiling the pairs on either side of
    // it.
    f.campusHosts = { u"10.0.0.1 a.example"_s, u"bad line here"_s, u"10.0.0.2 b.example"_s };
    await(enableCampusModeTask(services(s.container, f)));

    // The extra parentheses keep the commas inside the braces from being read as separate macro
    // arguments.
    QCOMPARE(s.pinned().entries(), (Hosts { { u"a.example"_s, u"10.0.0.1"_s }, { u"b.example"_s, u"10.0.0.2"_s } }.entries()));
    QCOMPARE(s.patch().dns.enable, false);
    QCOMPARE(s.patch().dns.useHosts, true);
    QCOMPARE(s.patch().mixedPort, 7990);
    QVERIFY(s.overrideDns());
    QVERIFY(isCampusModeOn(s.patch(), s.overrideDns()));
    QCOMPARE(f.restarts, 1);
    // With pairs from the service, the profile is not read and nothing is
    // resolved.
    QVERIFY(f.profilesRead.isEmpty());
    QVERIFY(f.resolutions.isEmpty());
}

void TestCampusMode::pairsFromTheProfile()
{
    Setup s(2);
    Fakes f;
    // The list is not empty, but its leading blank makes the line yield no pair. What counts is
    // the pairs read, not the lines received, so the task goes on to the profile.
    f.campusHosts = { u" 1.2.3.4 skipped.example"_s };
    f.names = { u"n1.example"_s, u"n2.example"_s };
    // Only one of the two names gets an address; a partial result is enough to switch the mode on.
    f.resolved = Hosts { { u"n1.example"_s, u"5.5.5.5"_s } };
    await(enableCampusModeTask(services(s.container, f)));

    QCOMPARE(f.profilesRead, QList<qint64> { 2 });
    QCOMPARE(f.resolutions.size(), 1);
    QCOMPARE(f.resolutions.at(0), f.names);
    QCOMPARE(s.pinned().entries(), f.resolved.entries());
    QCOMPARE(f.restarts, 1);
}

void TestCampusMode::failuresChangeNothing_data()
{
    QTest::addColumn<std::optional<qint64>>("current");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<bool>("remoteFails");
    QTest::addColumn<QString>("failure");
    QTest::newRow("no current profile") << std::optional<qint64>() << QStringList { u"a.example"_s } << false
                                        << u"No found subscription"_s;
    // The list holds ids 1 and 2, so 9 points at nothing and ends like having no current profile.
    QTest::newRow("current id of no profile")
        << std::optional<qint64>(9) << QStringList { u"a.example"_s } << false << u"No found subscription"_s;
    QTest::newRow("no server names") << std::optional<qint64>(1) << QStringList {} << false
                                     << u"Failed to extract valid domain from configuration file"_s;
    // The names are there, but the fake's resolved map is left empty, so the task gets as far as
    // the resolution and fails after it.
    QTest::newRow("nothing resolved") << std::optional<qint64>(1) << QStringList { u"a.example"_s } << false
                                      << u"Domain IP resolution failed, please check network connection"_s;
    // An error from the remote configuration ends the task with its own message, although the
    // profile has a name that could have been tried. Only an answer without pairs leads on to the
    // profile.
    QTest::newRow("discovery fails") << std::optional<qint64>(1) << QStringList { u"a.example"_s } << true
                                     << u"no API host answered"_s;
}

void TestCampusMode::failuresChangeNothing()
{
    QFETCH(std::optional<qint64>, current);
    QFETCH(QStringList, names);
    QFETCH(bool, remoteFails);
    QFETCH(QString, failure);

    // Begins with a plain hosts entry, so the comparison of the whole patch would also notice a
    // table emptied or rewritten before the failure.
    Setup s(current, Hosts { { u"a"_s, u"1.1.1.1"_s } });
    const config::ClashConfig before = s.patch();
    Fakes f;
    f.names = names;
    f.remoteFails = remoteFails;
    QCOMPARE(failureOf(enableCampusModeTask(services(s.container, f))), failure);
    QCOMPARE(s.patch(), before);
    QVERIFY(!s.overrideDns());
    QCOMPARE(f.restarts, 0);
}

void TestCampusMode::mergesWithTheHostsTable()
{
    // Plain entries are folded into the scrambled value, in their order.
    {
        Setup s(1, Hosts { { u"a"_s, u"1.1.1.1"_s } });
        Fakes f;
        f.campusHosts = { u"2.2.2.2 b"_s };
        await(enableCampusModeTask(services(s.container, f)));
        QCOMPARE(s.pinned().entries(), (Hosts { { u"a"_s, u"1.1.1.1"_s }, { u"b"_s, u"2.2.2.2"_s } }.entries()));
    }
    // Beside a scrambled value, plain entries are dropped; a second switch-on
    // merges (the new address wins).
    {
        const QString earlier = scrambleCampusHosts(Hosts { { u"x"_s, u"9.9.9.9"_s }, { u"b"_s, u"8.8.8.8"_s } });
        Setup s(1, Hosts { { campusHostsKey(), earlier }, { u"c"_s, u"3.3.3.3"_s } });
        Fakes f;
        f.campusHosts = { u"2.2.2.2 b"_s };
        await(enableCampusModeTask(services(s.container, f)));
        QCOMPARE(s.pinned().entries(), (Hosts { { u"x"_s, u"9.9.9.9"_s }, { u"b"_s, u"2.2.2.2"_s } }.entries()));
    }
    // An unreadable value counts as no pairs.
    {
        Setup s(1, Hosts { { campusHostsKey(), u"not base64 at all!"_s } });
        Fakes f;
        f.campusHosts = { u"2.2.2.2 b"_s };
        await(enableCampusModeTask(services(s.container, f)));
        QCOMPARE(s.pinned().entries(), (Hosts { { u"b"_s, u"2.2.2.2"_s } }.entries()));
    }
}

void TestCampusMode::failuresAfterTheChange()
{
    // A failed restart comes after the settings changed: they stay changed.
    Setup s;
    Fakes f;
    f.campusHosts = { u"2.2.2.2 b"_s };
    f.restartFails = true;
    QCOMPARE(failureOf(enableCampusModeTask(services(s.container, f))), u"the core did not start"_s);
    // Unlike the failures before the change, this one leaves the mode on, so a caller must not
    // take an error from the task to mean that nothing happened.
    QVERIFY(isCampusModeOn(s.patch(), s.overrideDns()));
}

void TestCampusMode::disable()
{
    Setup s(1, Hosts { { u"plain"_s, u"7.7.7.7"_s } });
    Fakes f;
    f.campusHosts = { u"2.2.2.2 b"_s };
    await(enableCampusModeTask(services(s.container, f)));
    // Runs on the container the first task has already changed, so it sees the scrambled entry,
    // with the plain one folded in, and not the original table.
    await(disableCampusModeTask(services(s.container, f)));
    QCOMPARE(s.patch().dns.enable, true);
    QCOMPARE(s.patch().dns.useHosts, false);
    // The whole table goes, the entries from before the mode too.
    QVERIFY(s.patch().hosts.isEmpty());
    QVERIFY(!s.overrideDns());
    // One restart for switching on and one for switching off.
    QCOMPARE(f.restarts, 2);

    // Switching off with the mode off does the same again.
    await(disableCampusModeTask(services(s.container, f)));
    QCOMPARE(s.patch().dns.enable, true);
    QVERIFY(!isCampusModeOn(s.patch(), s.overrideDns()));
    // The restart is not skipped when the settings already have their final values.
    QCOMPARE(f.restarts, 3);
}

QTEST_GUILESS_MAIN(TestCampusMode)
#include "tst_campusmode.moc"
