// The late module loader: one mapping shared by threads that race for the
// first resolution, and failures that are values logged once.

#include "base/AppLogger.h"
#include "base/LateModule.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <latch>
#include <memory>
#include <vector>

using namespace tv;
using namespace Qt::StringLiterals;

namespace {

using ProbeValue = int *(*)();

const char *const probe = "tarnvale-probe";

} // namespace

class TestLateModule : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { m_startDir = QDir::currentPath(); }
    void cleanup();
    // Has to run before the other cases: Qt Test calls slots in declaration order, and only the
    // first resolution in the process can race.
    void firstResolutionRacesFromThreads();
    void failures_data();
    void failures();

private:
    QString m_startDir;
};

// Runs after each data row, also after a failed one. The search folders, the log writer and the
// current directory belong to the whole process, and the writer set by failures() refers to a
// local list that is gone by now.
void TestLateModule::cleanup()
{
    LateModule::setSearchDirsForTesting(std::nullopt);
    AppLogger::instance().setWriter({});
    QDir::setCurrent(m_startDir);
}

void TestLateModule::firstResolutionRacesFromThreads()
{
    LateModule::setSearchDirsForTesting(QStringList { QStringLiteral(TV_PROBE_DIR) });
    constexpr int threadCount = 8;
    std::latch start(threadCount);
    // Sized up front so that each thread writes its own element and needs no lock.
    std::vector<QFunctionPointer> found(threadCount);
    std::vector<std::unique_ptr<QThread>> threads;
    for (int i = 0; i < threadCount; ++i) {
        // The index is captured by value because the loop moves on while the thread runs. The
        // latch holds the threads until the eighth arrives, so all must be started before the
        // first wait.
        threads.emplace_back(QThread::create([&, i] {
            start.arrive_and_wait();
            found[std::size_t(i)] = LateModule::resolve(probe, "tarnvale_probe_value");
        }));
        threads.back()->start();
    }
    for (auto &thread : threads)
        QVERIFY(thread->wait(10000));
    QVERIFY(found[0]);
    for (QFunctionPointer f : found)
        QVERIFY(f == found[0]);
    // The loader returns a generic function pointer, which must be cast back to the real type
    // before the call. The probe returns the address of its number, so comparing addresses below
    // would reveal a second mapping with its own copy.
    const auto value = reinterpret_cast<ProbeValue>(found[0]);
    QCOMPARE(*value(), 42);
    // A later resolution on this thread reuses the same mapping.
    QCOMPARE(LateModule::resolveAs<ProbeValue>(probe, "tarnvale_probe_value")(), value());
}

void TestLateModule::failures_data()
{
    QTest::addColumn<QString>("dir"); // "<probe>": the probe's folder; "<empty>": an empty one
    QTest::addColumn<QByteArray>("module");
    QTest::addColumn<QByteArray>("symbol");
    QTest::addColumn<QString>("error");

    QTest::newRow("no module file") << u"<empty>"_s << QByteArray(probe) << QByteArray("tarnvale_probe_value")
                                    << u"libtarnvale-probe.so not found in "_s;
    QTest::newRow("no entry point") << u"<probe>"_s << QByteArray(probe) << QByteArray("tarnvale_probe_missing")
                                    << u"no entry point tarnvale_probe_missing in "_s;
    // A folder relative to the current directory is never searched, even
    // where it names the probe's folder.
    QTest::newRow("relative folder") << u"<relative>"_s << QByteArray(probe) << QByteArray("tarnvale_probe_value")
                                     << u"libtarnvale-probe.so not found in "_s;
}

void TestLateModule::failures()
{
    QFETCH(QString, dir);
    QFETCH(QByteArray, module);
    QFETCH(QByteArray, symbol);
    QFETCH(QString, error);

    QTemporaryDir empty;
    QVERIFY(empty.isValid());
    const QString probeDir = QStringLiteral(TV_PROBE_DIR);
    // The current folder becomes the probe folder's parent and the search entry its bare name, so
    // a loader that accepted relative folders would find the module here.
    if (dir == u"<relative>"_s)
        QVERIFY(QDir::setCurrent(QFileInfo(probeDir).path()));
    const QString searched = dir == u"<empty>"_s ? empty.path() : dir == u"<probe>"_s ? probeDir : QFileInfo(probeDir).fileName();
    LateModule::setSearchDirsForTesting(QStringList { searched });
    QStringList logged;
    AppLogger::instance().setWriter([&](const QString &line) { logged.append(line); });

    // Six failing calls, with and without the out-parameter, may leave one log line. The error is
    // matched by its start, since the folder searched follows it.
    for (int attempt = 0; attempt < 3; ++attempt) {
        QString why;
        QVERIFY(!LateModule::resolve(module.constData(), symbol.constData(), &why));
        QVERIFY2(why.startsWith(error), qPrintable(why));
        // The error without an out-parameter is still only a null.
        QVERIFY(!LateModule::resolve(module.constData(), symbol.constData()));
    }
    QCOMPARE(logged.size(), 1);
    QVERIFY2(logged.first().contains(error), qPrintable(logged.first()));
}

QTEST_GUILESS_MAIN(TestLateModule)
#include "tst_latemodule.moc"
