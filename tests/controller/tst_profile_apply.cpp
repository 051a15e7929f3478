// Applying the current profile over a scripted core: the loading flag, the
// answers of setupConfig, unforced applications after a success or a failure,
// and serialised applications.

#include "ControllerFixture.h"

#include "core/ConfigScramble.h"
#include "core/CoreConfig.h"

#include <QFile>

using namespace tv;
using namespace tv::controller;
using namespace tv::core;
using namespace tv::state;
using namespace Qt::StringLiterals;
using tv::test::ControllerFixture;
using tv::test::LogCapture;

class TestProfileApply : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The loading flag stays on for at least 1 s; a long application turns
    // it off at its end; a silent one never turns it on.
    void loadingFlag_data()
    {
        QTest::addColumn<bool>("silent");
        QTest::addColumn<int>("setupMs");
        QTest::addColumn<int>("offAtMs");
        QTest::newRow("quick") << false << 200 << 1000;
        QTest::newRow("slow") << false << 3000 << 3000;
        QTest::newRow("silent") << true << 200 << -1;
    }
    void loadingFlag()
    {
        QFETCH(bool, silent);
        QFETCH(int, setupMs);
        QFETCH(int, offAtMs);
        ControllerFixture f;
        f.link.held = { ActionMethod::setupConfig };
        ApplyOptions options;
        options.force = true;
        options.silent = silent;
        const qint64 t0 = f.clock.elapsedMs();
        QCoro::Task<> apply = f.controller->applies().applyProfile(options);
        QTRY_VERIFY(f.link.count(ActionMethod::setupConfig) == 1); // the file is written on a worker
        f.clock.advance(setupMs - (f.clock.elapsedMs() - t0));
        f.link.hold.complete(true);
        f.drive(std::move(apply), 1);
        QList<qint64> offAt;
        bool on = f.c().read(loadingProvider(LoadingTag::proxies));
        if (silent) {
            QVERIFY(!on);
            return;
        }
        while (on && f.clock.elapsedMs() - t0 < 5000) {
            f.clock.advance(1);
            on = f.c().read(loadingProvider(LoadingTag::proxies));
        }
        QVERIFY(!on);
        QVERIFY2(qAbs(f.clock.elapsedMs() - t0 - offAtMs) <= 2, qPrintable(QString::number(f.clock.elapsedMs() - t0)));
    }

    // The answer of setupConfig: success stores the inputs and asks for an
    // IP check; a configuration-file error is only logged; any other answer
    // is a toast. Only a success counts as applied.
    void setupAnswer_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("applied");
        QTest::addColumn<QString>("toast");
        QTest::addColumn<QString>("warning");
        QTest::newRow("accepted") << QString() << true << QString() << QString();
        QTest::newRow("missing file") << u"stat /home/u/.config/x/config.yaml: no such file or directory"_s << false << QString()
                                      << u"配置文件相关错误（已静默处理）: stat"_s;
        QTest::newRow("yaml error any case") << u"YAML: Unmarshal errors"_s << false << QString() << u"YAML: Unmarshal"_s;
        QTest::newRow("other") << u"proxy group Main: missing proxies"_s << false << u"proxy group Main: missing proxies"_s
                               << QString();
    }
    void setupAnswer()
    {
        QFETCH(QString, answer);
        QFETCH(bool, applied);
        QFETCH(QString, toast);
        QFETCH(QString, warning);
        ControllerFixture f;
        LogCapture logs;
        f.link.respond = [&](ActionMethod m, const Json &) -> std::optional<Json> {
            if (m == ActionMethod::setupConfig)
                return Json(answer.toStdString());
            return std::nullopt;
        };
        f.c().set(currentProfileIdProvider, std::optional<qint64>());
        const int checks = f.c().read(checkIpNumProvider);
        f.drive(f.controller->applies().applyProfile(ApplyOptions::forced()));
        QCOMPARE(f.global.lastSetupState.has_value(), applied);
        QCOMPARE(f.controller->applies().lastApplyFailed(), !applied);
        QCOMPARE(f.c().read(checkIpNumProvider), checks + (applied ? 1 : 0));
        QCOMPARE(f.messages.messages.value(0), toast);
        if (!warning.isEmpty())
            QVERIFY2(logs.has(warning) && logs.lines.last().startsWith(u"W "_s), qPrintable(logs.lines.join(u'\n')));
        // The file the core reads is the scrambled YAML.
        QFile file(getCoreConfigPath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(unscrambleConfigText(file.readAll().toStdString()).has_value());
    }

    // Nothing applied yet: an unforced application does nothing; after an
    // accepted one it runs only when the inputs changed; after a failed one
    // the next unforced one runs again.
    void unforcedApplications()
    {
        ControllerFixture f;
        f.c().set(currentProfileIdProvider, std::optional<qint64>(7));
        f.drive(f.controller->applies().applyProfile());
        QCOMPARE(f.link.count(ActionMethod::setupConfig), 0);

        QString answer = u"boom"_s;
        f.link.respond = [&](ActionMethod m, const Json &) -> std::optional<Json> {
            if (m == ActionMethod::setupConfig)
                return Json(answer.toStdString());
            if (m == ActionMethod::getConfig)
                return Json(std::string(R"({"code":0,"data":{}})"));
            return std::nullopt;
        };
        config::Profile p;
        p.id = 7;
        p.url = QString();
        f.c().set(profilesProvider, QList<config::Profile> { p });
        f.drive(f.controller->applies().applyProfile(ApplyOptions::forced()));
        const int afterFailure = f.link.count(ActionMethod::setupConfig);
        QVERIFY(f.controller->applies().lastApplyFailed());
        answer.clear();
        f.drive(f.controller->applies().applyProfile());
        QCOMPARE(f.link.count(ActionMethod::setupConfig), afterFailure + 1);
        QVERIFY(!f.controller->applies().lastApplyFailed());
        f.drive(f.controller->applies().applyProfile());
        QCOMPARE(f.link.count(ActionMethod::setupConfig), afterFailure + 1);
        f.c().set(overrideDnsProvider, !f.c().read(overrideDnsProvider));
        f.drive(f.controller->applies().applyProfile());
        QCOMPARE(f.link.count(ActionMethod::setupConfig), afterFailure + 2);
    }

    // Applications never overlap: requests made while one runs are joined
    // into one next run, and every joined callback still runs.
    void applicationsAreSerialised()
    {
        ControllerFixture f;
        f.link.held = { ActionMethod::setupConfig };
        int sentCallbacks = 0;
        auto counting = [&] {
            ApplyOptions o = ApplyOptions::forced();
            o.silent = true;
            o.onSetupSent = [&] { ++sentCallbacks; };
            return o;
        };
        QCoro::Task<> first = f.controller->applies().applyProfile(counting());
        QTRY_COMPARE(f.link.count(ActionMethod::setupConfig), 1);
        QCoro::Task<> second = f.controller->applies().applyProfile(counting());
        QCoro::Task<> third = f.controller->applies().applyProfile(counting());
        f.settle();
        QCOMPARE(f.link.count(ActionMethod::setupConfig), 1);
        f.link.held.clear();
        f.link.hold.complete(true);
        f.drive(std::move(first));
        f.drive(std::move(second));
        f.drive(std::move(third));
        QCOMPARE(f.link.count(ActionMethod::setupConfig), 2);
        QCOMPARE(f.link.maxInFlight, 1);
        QCOMPARE(sentCallbacks, 3);
    }
};

QTEST_GUILESS_MAIN(TestProfileApply)
#include "tst_profile_apply.moc"
