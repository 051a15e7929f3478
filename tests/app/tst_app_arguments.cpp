// The program's "--config-source": the remote configuration is read from the
// given address instead of the built-in one (and its hosts are probed there);
// an address that is not http or https stops the program before it starts.

#include "AppProcess.h"
#include "panel/PanelSimProcess.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>

using tv::Json;
using tv::panel::test::PanelSimProcess;

using tv::test::privateEnvironment;

namespace {

const QString program = QStringLiteral(TV_BIN_DIR "/tarnvale");

} // namespace

// Starts the built program as a separate process with a private home, then judges it by exit code,
// error output and the requests the simulator counted.
class TestAppArguments : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void refusedSources_data()
    {
        QTest::addColumn<QString>("source");
        QTest::newRow("file") << QStringLiteral("file:///etc/passwd");
        QTest::newRow("ftp") << QStringLiteral("ftp://127.0.0.1/cfg.json");
        // The scheme is accepted here, so this row shows that an http address without a host is
        // refused too.
        QTest::newRow("no host") << QStringLiteral("http://");
        QTest::newRow("not an address") << QStringLiteral("cfg.json");
    }

    void refusedSources()
    {
        QFETCH(QString, source);
        QTemporaryDir home;
        QProcess app;
        app.setProcessEnvironment(privateEnvironment(home));
        app.start(program, { QStringLiteral("--config-source"), source });
        QVERIFY(app.waitForFinished(20000));
        // Checked before the exit code, which means nothing after a crash.
        QCOMPARE(app.exitStatus(), QProcess::NormalExit);
        QCOMPARE(app.exitCode(), 2);
        QVERIFY(app.readAllStandardError().contains("--config-source"));
        // Nothing of the program was set up.
        QVERIFY(!QDir(home.filePath(QStringLiteral(".local/share"))).exists());
    }

    void configurationComesFromTheGivenSource()
    {
        // The first source answers 404 and the second holds the configuration, so reaching a probe
        // shows that one failing source does not end the start.
        PanelSimProcess sim;
        QVERIFY(sim.started());
        const Json config { { "Authentication", "" },
                            { "host_source", "" },
                            { "Customer", "" },
                            { "crisp", "" },
                            { "InviteLink", "" },
                            { "UpdateUrl", "" },
                            { "hosts", Json::array({ "{{base}}" }) },
                            { "Carousel", Json::array() } };
        sim.seed(Json { { "documents",
                          Json { { "/first.json", Json { { "status", 404 }, { "text", "gone" } } },
                                 { "/second.json", Json { { "json", config } } } } } });
        QTemporaryDir home;
        QProcess app;
        app.setProcessEnvironment(privateEnvironment(home));
        // Has to be stored before the start, in the same home the environment points to, or the
        // program would begin with its default settings.
        tv::test::storeSettingsWithoutUpdateCheck(home);
        app.start(program,
                  { QStringLiteral("--config-source"), sim.base() + QStringLiteral("/first.json"),
                    QStringLiteral("--config-source"), sim.base() + QStringLiteral("/second.json") });
        QVERIFY(app.waitForStarted());
        // Both sources are read; the working one's host is probed on the stand-in.
        QTRY_VERIFY_WITH_TIMEOUT(sim.countOf(QStringLiteral("/api/v1/guest/comm/config")) >= 1, 60000);
        // Exactly one request: the source that answered 404 is not asked again on the way to the
        // probe.
        QCOMPARE(sim.countOf(QStringLiteral("/first.json")), 1);
        QCOMPARE(sim.countOf(QStringLiteral("/second.json")), 1);
        // The request to terminate must lead to an orderly end with code 0, not to a death by the
        // signal.
        app.terminate();
        QVERIFY(app.waitForFinished(15000));
        QCOMPARE(app.exitCode(), 0);
    }
};

QTEST_MAIN(TestAppArguments)
#include "tst_app_arguments.moc"
