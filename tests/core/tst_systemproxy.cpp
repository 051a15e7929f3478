// The macOS system proxy and DNS (networksetup, route) run against the tool
// recorders: the argument lists they send, the parsing of the tools' output,
// and the failures they report.

#include "RecorderFixture.h"
#include "core/SystemDns.h"
#include "core/SystemDnsMac.h"
#include "core/SystemProxyMac.h"
#include "support/WaitTask.h"

#include <QTest>
#include <algorithm>

using namespace tv::core;
using coretest::RecorderFixture;
using namespace Qt::StringLiterals;

namespace {

// A QCoro task can only be moved, so it is handed on with std::move.
template<typename T> T await(QCoro::Task<T> task)
{
    return tv::test::wait(std::move(task));
}

// Holds the cases the parser must tell apart: the explaining header, names containing blanks and
// slashes, and a disabled service marked with an asterisk. Two services remain, Wi-Fi and USB
// 10/100 LAN.
const QByteArray serviceList = "An asterisk (*) denotes that a network service is disabled.\n"
                               "Wi-Fi\n"
                               "*Bluetooth PAN\n"
                               "USB 10/100 LAN\n";

const QByteArray routeOutput = "   route to: default\n"
                               "destination: default\n"
                               "       mask: default\n"
                               "    gateway: 192.168.1.1\n"
                               "  interface: en1\n"
                               "      flags: <UP,GATEWAY,DONE,STATIC,PRCLONING>\n";

// en10 is listed ahead of en1, so a search for "en1" by prefix would end at the wrong service. The
// disabled service has an asterisk where the others have a number.
const QByteArray serviceOrder = "An asterisk (*) denotes that a network service is disabled.\n"
                                "(1) USB 10/100/1000 LAN\n"
                                "(Hardware Port: USB 10/100/1000 LAN, Device: en10)\n"
                                "\n"
                                "(2) Wi-Fi\n"
                                "(Hardware Port: Wi-Fi, Device: en1)\n"
                                "\n"
                                "(*) Bluetooth PAN\n"
                                "(Hardware Port: Bluetooth PAN, Device: en5)\n";

// Brings the expected and the recorded commands into one common order, so that a comparison checks
// which commands ran and not their sequence.
QList<QStringList> sorted(QList<QStringList> lists)
{
    std::sort(lists.begin(), lists.end(), [](const QStringList &a, const QStringList &b) { return a.join(u'|') < b.join(u'|'); });
    return lists;
}

// Seven commands: a state and an address for each of the web, secure web and SOCKS proxies, plus
// the bypass list. The list is one single argument with commas, not one argument per domain.
QList<QStringList> setCommandsFor(const QString &service, const QString &port, const QString &bypass)
{
    return sorted({
        { u"-setwebproxystate"_s, service, u"on"_s },
        { u"-setwebproxy"_s, service, u"127.0.0.1"_s, port },
        { u"-setsecurewebproxystate"_s, service, u"on"_s },
        { u"-setsecurewebproxy"_s, service, u"127.0.0.1"_s, port },
        { u"-setsocksfirewallproxystate"_s, service, u"on"_s },
        { u"-setsocksfirewallproxy"_s, service, u"127.0.0.1"_s, port },
        { u"-setproxybypassdomains"_s, service, bypass },
    });
}

// Five commands. Clearing also switches off the automatic proxy configuration, which setting does
// not touch, and empties the bypass list by passing an empty argument.
QList<QStringList> clearCommandsFor(const QString &service)
{
    return sorted({
        { u"-setautoproxystate"_s, service, u"off"_s },
        { u"-setwebproxystate"_s, service, u"off"_s },
        { u"-setsecurewebproxystate"_s, service, u"off"_s },
        { u"-setsocksfirewallproxystate"_s, service, u"off"_s },
        { u"-setproxybypassdomains"_s, service, QString() },
    });
}

} // namespace

// Tests that run tools create a RecorderFixture first and hand its paths to the object under test,
// so the commands go to the recorders. The parser tests need no tools and work on text alone.
class TestSystemProxy : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void networkServices_data();
    void networkServices();
    void setAndClearEveryEnabledService();
    void failures_data();
    void failures();

    void routeInterface_data();
    void routeInterface();
    void serviceForDevice_data();
    void serviceForDevice();
    void dnsServers_data();
    void dnsServers();
    void setDnsOnEmptyListAndTwice();
    void setDnsKeepsTheUsersServers();
    void setDnsFailures_data();
    void setDnsFailures();
    void linuxDnsIsNotSupported();
};

void TestSystemProxy::networkServices_data()
{
    QTest::addColumn<QString>("output");
    QTest::addColumn<QStringList>("services");
    QTest::newRow("header and a disabled service left out")
        << QString::fromUtf8(serviceList) << QStringList { u"Wi-Fi"_s, u"USB 10/100 LAN"_s };
    // A line of blanks only counts as empty, too.
    QTest::newRow("empty lines left out") << u"Wi-Fi\n\n  \nEthernet\n"_s << QStringList { u"Wi-Fi"_s, u"Ethernet"_s };
    QTest::newRow("nothing") << QString() << QStringList {};
}

void TestSystemProxy::networkServices()
{
    QFETCH(QString, output);
    QFETCH(QStringList, services);
    QCOMPARE(parseNetworkServices(output), services);
}

void TestSystemProxy::setAndClearEveryEnabledService()
{
    RecorderFixture rec;
    rec.set("TV_REC_NETWORKSETUP_LISTALLNETWORKSERVICES_OUT", serviceList);
    NetworkSetupProxy proxy(RecorderFixture::paths());

    QVERIFY(await(proxy.set(7892, { u"localhost"_s, u"*.local"_s, u"192.168.0.0/16"_s })));
    QCOMPARE(proxy.failureReason(), QString());
    QList<QStringList> runs = rec.argsOf(u"networksetup"_s);
    // One listing, then seven commands for each of the two enabled services. The disabled
    // Bluetooth PAN gets none.
    QCOMPARE(runs.size(), 1 + 7 + 7);
    QCOMPARE(runs.at(0), QStringList { u"-listallnetworkservices"_s });
    // Services one after the other; the commands of one service in any order.
    const QString bypass = u"localhost,*.local,192.168.0.0/16"_s;
    // Entry 0 is the listing, so Wi-Fi has entries 1 to 7 and the USB service 8 to 14.
    QCOMPARE(sorted(runs.mid(1, 7)), setCommandsFor(u"Wi-Fi"_s, u"7892"_s, bypass));
    QCOMPARE(sorted(runs.mid(8, 7)), setCommandsFor(u"USB 10/100 LAN"_s, u"7892"_s, bypass));

    // Without this the counts below would include the 15 runs made by set.
    rec.clearLog();
    QVERIFY(await(proxy.clear()));
    runs = rec.argsOf(u"networksetup"_s);
    // Clearing asks for the services again instead of reusing the earlier list, hence the leading
    // 1. The slices then start at 1 and 6.
    QCOMPARE(runs.size(), 1 + 5 + 5);
    QCOMPARE(sorted(runs.mid(1, 5)), clearCommandsFor(u"Wi-Fi"_s));
    QCOMPARE(sorted(runs.mid(6, 5)), clearCommandsFor(u"USB 10/100 LAN"_s));
}

void TestSystemProxy::failures_data()
{
    QTest::addColumn<bool>("missingTool");
    QTest::addColumn<QByteArray>("failingKey");
    // Counts the runs made by set alone, including the listing.
    QTest::addColumn<int>("runsLogged");
    QTest::addColumn<QString>("reasonPart");
    // A tool that does not start leaves nothing in the recorder's log, so the count is 0.
    QTest::newRow("tool missing") << true << QByteArray() << 0 << u"could not be started"_s;
    QTest::newRow("service list fails") << false << QByteArray("TV_REC_NETWORKSETUP_LISTALLNETWORKSERVICES_EXIT") << 1
                                        << u"exited with 1"_s;
    // The first service's commands all ran; the second service is not touched.
    QTest::newRow("one command fails") << false << QByteArray("TV_REC_NETWORKSETUP_SETSECUREWEBPROXY_EXIT") << 1 + 7
                                       << u"-setsecurewebproxy Wi-Fi 127.0.0.1 7892"_s;
}

void TestSystemProxy::failures()
{
    QFETCH(bool, missingTool);
    QFETCH(QByteArray, failingKey);
    QFETCH(int, runsLogged);
    QFETCH(QString, reasonPart);

    RecorderFixture rec;
    rec.set("TV_REC_NETWORKSETUP_LISTALLNETWORKSERVICES_OUT", serviceList);
    if (!failingKey.isEmpty()) {
        rec.set(failingKey.constData(), "1");
        rec.set("TV_REC_NETWORKSETUP_ERR", "** Error: The parameters were not valid.\n");
    }
    // A changed copy of the paths: the recorder for networksetup is left out only in the row that
    // needs a missing tool.
    SystemToolPaths paths = RecorderFixture::paths();
    if (missingTool)
        paths.networksetup = u"/nonexistent/networksetup"_s;
    NetworkSetupProxy proxy(paths);

    QVERIFY(!await(proxy.set(7892, { u"localhost"_s })));
    QVERIFY2(proxy.failureReason().contains(reasonPart), qPrintable(proxy.failureReason()));
    // Has to be read before the clear() below, which adds runs of its own.
    QCOMPARE(rec.argsOf(u"networksetup"_s).size(), runsLogged);
    // Clearing succeeds only in the last row. It sends -setsecurewebproxystate but never
    // -setsecurewebproxy, so that failing command does not concern it, while a missing tool or a
    // failing listing stops it as well.
    QCOMPARE(await(proxy.clear()), failingKey.contains("SETSECUREWEBPROXY"));
}

void TestSystemProxy::routeInterface_data()
{
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("device"); // "" for none
    QTest::newRow("default route") << QString::fromUtf8(routeOutput) << u"en1"_s;
    // The first matching line decides, so utun3 wins over en0.
    QTest::newRow("first interface line") << u"interface: utun3\ninterface: en0\n"_s << u"utun3"_s;
    // The value must be exactly one word after exactly one blank; both this row and the next give
    // no device rather than a guess.
    QTest::newRow("more than one word") << u"  interface: en0 extra\n"_s << QString();
    QTest::newRow("two blanks") << u"  interface:  en0\n"_s << QString();
    QTest::newRow("no interface line") << u"route: writing to routing socket: not in table\n"_s << QString();
}

void TestSystemProxy::routeInterface()
{
    QFETCH(QString, output);
    QFETCH(QString, device);
    // No value and an empty string count as equal here, which lets the table write "" for none.
    QCOMPARE(parseRouteInterface(output).value_or(QString()), device);
}

void TestSystemProxy::serviceForDevice_data()
{
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("service"); // "" for none
    QTest::newRow("name with blanks taken whole") << u"en10"_s << u"USB 10/100/1000 LAN"_s;
    QTest::newRow("en1 is not en10") << u"en1"_s << u"Wi-Fi"_s;
    // Its heading reads "(*)" and not "(3)", so the device en5 leads to no service.
    QTest::newRow("disabled service has no number") << u"en5"_s << QString();
    QTest::newRow("unknown device") << u"en7"_s << QString();
    QTest::newRow("no device") << QString() << QString();
}

void TestSystemProxy::serviceForDevice()
{
    QFETCH(QString, device);
    QFETCH(QString, service);
    QCOMPARE(parseServiceForDevice(QString::fromUtf8(serviceOrder), device).value_or(QString()), service);
}

void TestSystemProxy::dnsServers_data()
{
    QTest::addColumn<QString>("output");
    QTest::addColumn<QStringList>("servers");
    // With no servers set the tool prints a sentence, which must give an empty list and not be
    // taken for an address.
    QTest::newRow("none set") << u"There aren't any DNS Servers set on Wi-Fi.\n"_s << QStringList {};
    QTest::newRow("two") << u"8.8.8.8\n1.1.1.1\n"_s << QStringList { u"8.8.8.8"_s, u"1.1.1.1"_s };
}

void TestSystemProxy::dnsServers()
{
    QFETCH(QString, output);
    QFETCH(QStringList, servers);
    QCOMPARE(parseDnsServers(output), servers);
}

namespace {

// Supplies both steps of the lookup: route names the interface en1, and the service order maps en1
// to Wi-Fi. With either one missing no service would be found.
void primaryServiceIsWifi(RecorderFixture &rec)
{
    rec.set("TV_REC_ROUTE_OUT", routeOutput);
    rec.set("TV_REC_NETWORKSETUP_LISTNETWORKSERVICEORDER_OUT", serviceOrder);
}

// Keeps only the commands that change the servers, in the order they ran. The lookups and reads
// that come before them are left out, so the tests do not depend on their number.
QList<QStringList> setDnsRuns(const RecorderFixture &rec)
{
    QList<QStringList> out;
    for (const QStringList &args : rec.argsOf(u"networksetup"_s)) {
        if (args.value(0) == u"-setdnsservers")
            out.append(args);
    }
    return out;
}

} // namespace

void TestSystemProxy::setDnsOnEmptyListAndTwice()
{
    RecorderFixture rec;
    primaryServiceIsWifi(rec);
    rec.set("TV_REC_NETWORKSETUP_GETDNSSERVERS_OUT", "There aren't any DNS Servers set on Wi-Fi.\n");
    NetworkSetupDns dns(RecorderFixture::paths());

    QCOMPARE(await(dns.primaryService()), std::optional<QString>(u"Wi-Fi"_s));
    QCOMPARE(rec.argsOf(u"route"_s).value(0), (QStringList { u"-n"_s, u"get"_s, u"default"_s }));

    // setDns(false) adds the server, setDns(true) puts the remembered list back. The list was
    // empty, so the new server is the only address sent.
    QVERIFY(await(dns.setDns(false)));
    QCOMPARE(setDnsRuns(rec), (QList<QStringList> { { u"-setdnsservers"_s, u"Wi-Fi"_s, u"223.5.5.5"_s } }));

    // The second setting finds the server in place: no command, and the list
    // it read is not the one to put back.
    rec.set("TV_REC_NETWORKSETUP_GETDNSSERVERS_OUT", "223.5.5.5\n");
    rec.clearLog();
    QVERIFY(await(dns.setDns(false)));
    QCOMPARE(setDnsRuns(rec).size(), 0);

    QVERIFY(await(dns.setDns(true)));
    QCOMPARE(setDnsRuns(rec), (QList<QStringList> { { u"-setdnsservers"_s, u"Wi-Fi"_s, u"Empty"_s } }));

    // Nothing left to put back.
    rec.clearLog();
    QVERIFY(await(dns.setDns(true)));
    // runs() covers all tools, so with nothing remembered not even the primary service is looked
    // up, and the call still succeeds.
    QCOMPARE(rec.runs().size(), 0);
}

void TestSystemProxy::setDnsKeepsTheUsersServers()
{
    RecorderFixture rec;
    primaryServiceIsWifi(rec);
    rec.set("TV_REC_NETWORKSETUP_GETDNSSERVERS_OUT", "8.8.8.8\n1.1.1.1\n");
    NetworkSetupDns dns(RecorderFixture::paths());

    QVERIFY(await(dns.setDns(false)));
    // The recorder only replays fixed output, so the test itself has to supply the list as it
    // looks after the first setting.
    rec.set("TV_REC_NETWORKSETUP_GETDNSSERVERS_OUT", "8.8.8.8\n1.1.1.1\n223.5.5.5\n");
    QVERIFY(await(dns.setDns(false)));
    QVERIFY(await(dns.setDns(true)));
    QCOMPARE(setDnsRuns(rec),
             (QList<QStringList> {
                 { u"-setdnsservers"_s, u"Wi-Fi"_s, u"8.8.8.8"_s, u"1.1.1.1"_s, u"223.5.5.5"_s },
                 { u"-setdnsservers"_s, u"Wi-Fi"_s, u"8.8.8.8"_s, u"1.1.1.1"_s },
             }));
}

void TestSystemProxy::setDnsFailures_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("value");
    // How many -setdnsservers commands were sent: none when a step before it fails, one when that
    // command itself fails.
    QTest::addColumn<int>("setRuns");
    QTest::newRow("route fails") << QByteArray("TV_REC_ROUTE_EXIT") << QByteArray("1") << 0;
    // The parser accepts only a single word, so no interface and therefore no service is found.
    QTest::newRow("interface line of three words") << QByteArray("TV_REC_ROUTE_OUT") << QByteArray("interface: en1 x\n") << 0;
    QTest::newRow("reading the servers fails") << QByteArray("TV_REC_NETWORKSETUP_GETDNSSERVERS_EXIT") << QByteArray("1") << 0;
    QTest::newRow("setting the servers fails") << QByteArray("TV_REC_NETWORKSETUP_SETDNSSERVERS_EXIT") << QByteArray("1") << 1;
}

void TestSystemProxy::setDnsFailures()
{
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, value);
    QFETCH(int, setRuns);
    RecorderFixture rec;
    primaryServiceIsWifi(rec);
    rec.set("TV_REC_NETWORKSETUP_GETDNSSERVERS_OUT", "8.8.8.8\n");
    // Set after the defaults, because the second row replaces the route output that
    // primaryServiceIsWifi has just supplied.
    rec.set(key.constData(), value);
    NetworkSetupDns dns(RecorderFixture::paths());
    QVERIFY(!await(dns.setDns(false)));
    QVERIFY(!dns.failureReason().isEmpty());
    QCOMPARE(setDnsRuns(rec).size(), setRuns);
}

// Both directions report failure with one fixed reason. NetworkSetupDns differs here: its
// setDns(true) succeeds when there is nothing to put back.
void TestSystemProxy::linuxDnsIsNotSupported()
{
    UnsupportedSystemDns dns;
    QVERIFY(!await(dns.setDns(false)));
    QCOMPARE(dns.failureReason(), UnsupportedSystemDns::reason());
    QVERIFY(!await(dns.setDns(true)));
}

QTEST_GUILESS_MAIN(TestSystemProxy)
#include "tst_systemproxy.moc"
