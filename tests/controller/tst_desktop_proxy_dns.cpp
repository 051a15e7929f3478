// The desktop's proxy and DNS following the proxy's state, and their changes
// made one at a time.

#include "ControllerFixture.h"

#include "controller/RootManagers.h"
#include "controller/SerialChanges.h"

using namespace tv;
using namespace tv::controller;
using namespace tv::core;
using namespace tv::state;
using namespace Qt::StringLiterals;
using tv::test::ControllerFixture;
using tv::test::setPort;

class TestDesktopProxyDns : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The system DNS follows (TUN really on, automatic DNS) only on change.
    void systemDnsMatrix_data()
    {
        QTest::addColumn<bool>("prevTun");
        QTest::addColumn<bool>("prevAuto");
        QTest::addColumn<bool>("tun");
        QTest::addColumn<bool>("autoDns");
        QTest::addColumn<QList<bool>>("calls"); // restore flags
        QTest::newRow("both on") << false << true << true << true << QList<bool> { false };
        QTest::newRow("tun off") << true << true << false << true << QList<bool> { true };
        QTest::newRow("auto off") << true << true << true << false << QList<bool> { true };
        QTest::newRow("unchanged on") << true << true << true << true << QList<bool> {};
        QTest::newRow("unchanged off") << false << false << false << false << QList<bool> {};
        QTest::newRow("tun without auto") << false << false << true << false << QList<bool> { true };
    }
    void systemDnsMatrix()
    {
        QFETCH(bool, prevTun);
        QFETCH(bool, prevAuto);
        QFETCH(bool, tun);
        QFETCH(bool, autoDns);
        QFETCH(QList<bool>, calls);
        ControllerFixture f;
        f.controller->desktop().followSystemDns(VM2<bool, bool>(prevTun, prevAuto), VM2<bool, bool>(tun, autoDns));
        QCOMPARE(f.systemDns.calls, calls);
    }

    // The proxy manager clears a stale system proxy at once, sets it when the
    // proxy starts with the setting on, sets it again for a new port and
    // clears it when the setting goes off.
    void systemProxyFollowsState()
    {
        ControllerFixture f;
        f.c().update(networkSettingProvider, [](config::NetworkProps n) {
            n.systemProxy = true;
            return n;
        });
        setPort(f.c(), 7892);
        ProxyManager manager(f.c(), *f.controller);
        QCOMPARE(f.systemProxy.calls.size(), 1);
        QCOMPARE(f.systemProxy.calls[0].method, u"clear"_s);
        f.c().set(runTimeProvider, std::optional<qint64>(0));
        QCOMPARE(f.systemProxy.calls.last().method, u"set"_s);
        QCOMPARE(f.systemProxy.calls.last().port, 7892);
        setPort(f.c(), 7893);
        QCOMPARE(f.systemProxy.calls.last().method, u"set"_s);
        QCOMPARE(f.systemProxy.calls.last().port, 7893);
        f.controller->desktop().toggleSystemProxy();
        QCOMPARE(f.systemProxy.calls.last().method, u"clear"_s);
        QCOMPARE(f.systemProxy.calls.size(), 4);
    }

    // Desktop proxy changes run one at a time: a clear asked for while a set
    // runs waits for it, and of the requests waiting only the newest is made.
    void systemChangesRunOneAtATime()
    {
        SerialChanges changes;
        QStringList events;
        core::Completer<bool> setDone;
        const auto slowSet = [&]() -> QCoro::Task<bool> {
            events << u"set start"_s;
            co_await setDone.wait();
            events << u"set end"_s;
            co_return true;
        };
        const auto quick = [&](QString name) {
            return [&events, name]() -> QCoro::Task<bool> {
                events << name;
                co_return name != u"fails"_s;
            };
        };
        QCoro::Task<bool> first = changes.request(slowSet);
        QCoro::Task<bool> dropped = changes.request(quick(u"fails"_s));
        QCoro::Task<bool> last = changes.request(quick(u"clear"_s));
        QCOMPARE(events, QStringList { u"set start"_s });
        QVERIFY(changes.isRunning());
        setDone.complete(true);
        QTRY_VERIFY(last.isReady());
        QCOMPARE(events, (QStringList { u"set start"_s, u"set end"_s, u"clear"_s }));
        QVERIFY(first.isReady() && dropped.isReady());
        QVERIFY(tv::test::wait(std::move(first)));
        QVERIFY(tv::test::wait(std::move(dropped))); // answered by the newer request made in its place
        QVERIFY(tv::test::wait(std::move(last)));
        QVERIFY(!changes.isRunning());
    }
};

QTEST_GUILESS_MAIN(TestDesktopProxyDns)
#include "tst_desktop_proxy_dns.moc"
