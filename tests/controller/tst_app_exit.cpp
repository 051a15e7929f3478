// Leaving in virtual time: the exit's order and watchdog, an exit that ends
// with its controller, the desktop put back before a slow save, and the
// window's back or close.

#include "ControllerFixture.h"

#include "config/Preferences.h"

#include <QTemporaryDir>

using namespace tv;
using namespace tv::controller;
using namespace tv::core;
using namespace tv::state;
using namespace Qt::StringLiterals;
using tv::test::ControllerFixture;

namespace {

// A keyring that answers nothing until released.
class StuckSecretStore : public config::SecretStore
{
public:
    QCoro::Task<std::optional<QString>> read(QString) override
    {
        co_await hold();
        co_return std::nullopt;
    }
    QCoro::Task<bool> write(QString, QString) override
    {
        co_await hold();
        co_return true;
    }
    QCoro::Task<bool> remove(QString) override
    {
        co_await hold();
        co_return true;
    }
    bool stuck() const { return m_waiting > 0; }
    void release() { m_release.complete(true); }

private:
    QCoro::Task<> hold()
    {
        ++m_waiting;
        co_await m_release.wait();
        --m_waiting;
    }
    core::Completer<bool> m_release;
    int m_waiting = 0;
};

} // namespace

class TestAppExit : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The exit runs once, flushes a pending settings save, clears the system
    // proxy and DNS, removes the tray, and ends the process after 3 s even
    // when the core never stops.
    void exitWatchdogWithHungCore()
    {
        ControllerFixture f;
        f.link.destroyHangs = true;
        int saves = 0;
        f.debouncer.call(FunctionTag::savePreferences, [&] { ++saves; });
        QCoro::Task<> exit1 = f.controller->leaving().exitApp();
        QCoro::Task<> exit2 = f.controller->leaving().exitApp();
        QCoreApplication::processEvents();
        QVERIFY(!f.debouncer.isPending(FunctionTag::savePreferences));
        QCOMPARE(f.systemProxy.calls.size(), 1);
        QCOMPARE(f.systemProxy.calls[0].method, u"clear"_s);
        QCOMPARE(f.systemDns.calls, QList<bool> { true });
        QCOMPARE(f.tray.destroyed, 1);
        QCOMPARE(f.link.destroyCalls, 1);
        f.clock.advance(2999);
        QVERIFY(f.exits.isEmpty());
        f.clock.advance(1);
        QCOMPARE(f.exits, QList<int> { 0 });
        QVERIFY(f.window.calls.contains(u"close"_s));
        f.clock.advance(5000);
        QCOMPARE(f.exits.size(), 1);
        QCOMPARE(saves, 0); // a flushed save runs the controller's own save, not the burst's action
    }

    // An exit waiting for a core that never stops ends when the controller
    // and its core go (touching neither), so no coroutine is left suspended.
    void exitEndsWithItsController()
    {
        std::optional<QCoro::Task<>> exit;
        {
            ControllerFixture f;
            f.link.destroyHangs = true;
            exit.emplace(f.controller->leaving().exitApp());
            QCoreApplication::processEvents();
            QCOMPARE(f.link.destroyCalls, 1);
            QVERIFY(!exit->isReady());
        }
        QVERIFY(exit->isReady());
    }

    // A pending save that waits on a stuck keyring: the desktop's proxy and
    // DNS are put back at once anyway, and the watchdog still ends the process.
    void exitClearsTheDesktopBeforeASlowSave()
    {
        QTemporaryDir dir;
        auto secrets = std::make_shared<StuckSecretStore>();
        const QString file = dir.filePath(u"preferences.json"_s);
        config::Preferences prefs([file] { return config::Preferences::openFile(file); }, secrets);
        ControllerFixture f({}, &prefs);
        f.debouncer.call(FunctionTag::savePreferences, [] {});
        QCoro::Task<> exit = f.controller->leaving().exitApp();
        QCoreApplication::processEvents();
        QVERIFY(secrets->stuck());
        QCOMPARE(f.systemProxy.calls.size(), 1);
        QCOMPARE(f.systemProxy.calls[0].method, u"clear"_s);
        QCOMPARE(f.systemDns.calls, QList<bool> { true });
        QVERIFY(f.exits.isEmpty());
        f.clock.advance(3000);
        QCOMPARE(f.exits, QList<int> { 0 });
        // The keyring answers late; the exit ends its own road once.
        secrets->release();
        for (int i = 0; i < 1000 && !exit.isReady(); ++i) {
            QCoreApplication::processEvents();
            f.clock.advance(10);
        }
        QVERIFY(exit.isReady());
    }

    // Closing: hidden with minimizeOnExit, the exit road without it, nothing
    // while back requests are blocked.
    void backOrClose_data()
    {
        QTest::addColumn<bool>("block");
        QTest::addColumn<bool>("minimize");
        QTest::addColumn<QString>("windowCall");
        QTest::addColumn<int>("exits");
        QTest::newRow("blocked") << true << false << QString() << 0;
        QTest::newRow("minimize") << false << true << u"hide"_s << 0;
        QTest::newRow("exit") << false << false << u"close"_s << 1;
    }
    void backOrClose()
    {
        QFETCH(bool, block);
        QFETCH(bool, minimize);
        QFETCH(QString, windowCall);
        QFETCH(int, exits);
        ControllerFixture f;
        f.c().set(backBlockProvider, block);
        f.c().update(appSettingProvider, [&](config::AppSettingProps s) {
            s.minimizeOnExit = minimize;
            return s;
        });
        f.drive(f.controller->leaving().handleBackOrClose());
        QCOMPARE(f.window.calls.value(0), windowCall);
        QCOMPARE(f.exits.size(), exits);
    }
};

QTEST_GUILESS_MAIN(TestAppExit)
#include "tst_app_exit.moc"
