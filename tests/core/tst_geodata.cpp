// The geo data rows: file age and size texts, the address edits, the
// placeholders the core starts from, and "Sync" through the core stand-in.

#include "CoreSimFixture.h"
#include "base/Format.h"
#include "core/CoreController.h"
#include "core/GeoData.h"
#include "l10n/AppLocalizations.h"
#include "state/Providers.h"

#include <QSignalSpy>
#include <QTest>

using namespace tv;
using namespace tv::core;
using namespace Qt::StringLiterals;
using coretest::await;

class TestGeoData : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void resources();
    void fileAge_data();
    void fileAge();
    void fileInfo();
    void editUrl_data();
    void editUrl();
    void urlDialogButtons();
    void placeholdersAndSync();
    void syncFailureText();
};

// Qt Test runs this slot before all others. The expected age texts are English, so the language
// has to be loaded first.
void TestGeoData::initTestCase()
{
    l10n::AppLocalizations::load(l10n::Locale { u"en"_s, std::nullopt, std::nullopt });
}

void TestGeoData::resources()
{
    // The order of the rows matters beyond this test: other slots take row 0 as GEOIP and row 1 as
    // GEOSITE.
    const QList<GeoResource> &rows = geoResources();
    QCOMPARE(rows.size(), 4);
    const QStringList labels { u"GEOIP"_s, u"GEOSITE"_s, u"MMDB"_s, u"ASN"_s };
    const QStringList files { u"GEOIP.dat"_s, u"GEOSITE.dat"_s, u"GEOIP.metadb"_s, u"ASN.mmdb"_s };
    const QStringList urlEnds { u"geoip.dat"_s, u"geosite.dat"_s, u"geoip.metadb"_s, u"GeoLite2-ASN.mmdb"_s };
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(rows[i].label, labels[i]);
        QCOMPARE(rows[i].fileName, files[i]);
        // A default-constructed GeoXUrl supplies the addresses, so this checks the built-in ones.
        const std::optional<QString> url = geoUrlOf(config::GeoXUrl(), rows[i].key);
        QVERIFY(url.has_value());
        // The slash in front makes the whole last path segment count. Address and local file may
        // differ in name: the ASN row stores GeoLite2-ASN.mmdb as ASN.mmdb.
        QVERIFY2(url->endsWith(u'/' + urlEnds[i]), qPrintable(*url));
    }
    // The files the rows show are the files the core starts from.
    QCOMPARE(QSet<QString>(files.begin(), files.end()),
             QSet<QString>(CoreController::geoDataFileNames().begin(), CoreController::geoDataFileNames().end()));
    // An unknown key gives no address rather than an empty one.
    QCOMPARE(geoUrlOf(config::GeoXUrl(), u"nope"_s), std::nullopt);
}

// The rows sit on both sides of each limit. A year is 365 days and a month 30, and the remainder
// is dropped: 364 / 30 gives 12 months, 59 / 30 gives 1. The texts use the plural form for 1 as
// well.
void TestGeoData::fileAge_data()
{
    QTest::addColumn<qint64>("secondsAgo");
    QTest::addColumn<QString>("text");
    const qint64 day = 24 * 3600;
    QTest::newRow("400 days") << 400 * day << u"1 years ago"_s;
    QTest::newRow("365 days") << 365 * day << u"1 years ago"_s;
    QTest::newRow("364 days") << 364 * day << u"12 months ago"_s;
    QTest::newRow("59 days") << 59 * day << u"1 months ago"_s;
    QTest::newRow("30 days") << 30 * day << u"1 months ago"_s;
    QTest::newRow("29 days") << 29 * day << u"29 days ago"_s;
    QTest::newRow("one day") << day << u"1 days ago"_s;
    // Whole hours only: 90 minutes are one hour, not two.
    QTest::newRow("90 minutes") << qint64(90 * 60) << u"1 hours ago"_s;
    QTest::newRow("59 minutes") << qint64(59 * 60) << u"59 minutes ago"_s;
    QTest::newRow("30 seconds") << qint64(30) << u"Just now"_s;
    // A negative age puts the file time three days after now, as with a wrong clock; it must not
    // show as a negative number.
    QTest::newRow("future") << qint64(-3 * day) << u"Just now"_s;
}

void TestGeoData::fileAge()
{
    QFETCH(qint64, secondsAgo);
    QFETCH(QString, text);
    // A fixed UTC time keeps the result independent of the machine's clock and time zone.
    const QDateTime now = QDateTime::fromString(u"2024-06-01T12:00:00Z"_s, Qt::ISODate);
    QCOMPARE(formatFileAge(now.addSecs(-secondsAgo), now), text);
}

void TestGeoData::fileInfo()
{
    QTemporaryDir dir;
    QFile file(dir.filePath(u"GEOIP.dat"_s));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(1536, 'x'));
    // Closing flushes the buffered bytes, so the size read from disk is the full 1536.
    file.close();

    const std::optional<FileInfo> info = getGeoFileInfo(u"GEOIP.dat"_s, dir.path());
    QVERIFY(info.has_value());
    QCOMPARE(info->size, 1536);
    // Taken from the file's own time, so the age is exactly 10 seconds however slowly the test
    // runs.
    const QDateTime now = info->lastModified.addSecs(10);
    // The size part is built with formatTrafficShow, so the row has to use the same size format,
    // whatever that looks like.
    QCOMPARE(formatGeoFileInfo(*info, now), formatTrafficShow(1536).text() + u"  ·  Just now"_s);
    // A missing file shows no line at all.
    QCOMPARE(getGeoFileInfo(u"ASN.mmdb"_s, dir.path()), std::nullopt);
}

void TestGeoData::editUrl_data()
{
    // An optional, because a dismissed dialog (no value) must be told apart from a submitted text.
    QTest::addColumn<std::optional<QString>>("text");
    QTest::addColumn<GeoUrlEdit>("outcome");
    const QString current = geoUrlOf(config::GeoXUrl(), u"geosite"_s).value();
    QTest::newRow("dismissed") << std::optional<QString>() << GeoUrlEdit::unchanged;
    QTest::newRow("same address") << std::optional<QString>(current) << GeoUrlEdit::unchanged;
    QTest::newRow("bare host") << std::optional<QString>(u"mirror.example/geosite.dat"_s) << GeoUrlEdit::invalid;
    // The scheme is matched by case, so capitals are refused even though URL schemes are
    // case-insensitive by standard.
    QTest::newRow("scheme in capitals") << std::optional<QString>(u"HTTPS://mirror.example/geosite.dat"_s) << GeoUrlEdit::invalid;
    QTest::newRow("scheme alone") << std::optional<QString>(u"https://"_s) << GeoUrlEdit::invalid;
    QTest::newRow("https") << std::optional<QString>(u"https://mirror.example/geosite.dat"_s) << GeoUrlEdit::updated;
    // Accepted schemes are not limited to http and https.
    QTest::newRow("ftp") << std::optional<QString>(u"ftp://mirror.example/geosite.dat"_s) << GeoUrlEdit::updated;
}

void TestGeoData::editUrl()
{
    QFETCH(std::optional<QString>, text);
    QFETCH(GeoUrlEdit, outcome);

    state::ProviderContainer container;
    config::ClashConfig patch;
    // A setting that has nothing to do with the addresses, which must come through the edit as it
    // was.
    patch.mixedPort = 7999;
    container.set(state::patchClashConfigProvider, patch);
    const GeoResource geosite = geoResources().at(1);
    // For the "same address" row this has to equal the address editUrl_data took from a default
    // GeoXUrl.
    const QString current = geoUrlOf(patch.geoXUrl, geosite.key).value();

    QCOMPARE(editGeoUrl(container, geosite, current, text), outcome);
    const config::ClashConfig after = container.read(state::patchClashConfigProvider);
    config::ClashConfig expected = patch;
    if (outcome == GeoUrlEdit::updated)
        expected.geoXUrl.geosite = *text;
    // Only the row's address changes; nothing else of the patch.
    QCOMPARE(after, expected);
}

void TestGeoData::urlDialogButtons()
{
    const QString def = u"https://example.invalid/geoip.dat"_s;
    // Reset is offered only when there is a default and the current address differs from it.
    QVERIFY(!geoUrlResetOffered(def, def));
    QVERIFY(geoUrlResetOffered(def, u"https://mirror.example/geoip.dat"_s));
    QVERIFY(!geoUrlResetOffered(std::nullopt, u"anything"_s));
    // An empty field submits nothing, the same value as a dismissed dialog.
    QCOMPARE(geoUrlSubmitted(QString()), std::nullopt);
    QCOMPARE(geoUrlSubmitted(u"x"_s), std::optional<QString>(u"x"_s));
}

void TestGeoData::placeholdersAndSync()
{
    coretest::SimEnv env { { "TV_CORE_SIM_LATE", "updateGeoData" }, { "TV_CORE_SIM_LATE_MS", "200" } };
    coretest::CoreSimFixture f;
    // startCore returns an error text; an empty one means that the core is up.
    QCOMPARE(await(f.client->startCore()), QString());
    CoreController controller(*f.client);

    // The core starts from the bundled placeholders.
    QVERIFY(await(controller.init(14)));
    for (const QString &name : CoreController::geoDataFileNames()) {
        QFile file(QDir(f.home).filePath(name));
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(name));
        QVERIFY(file.readAll().startsWith(QByteArray("Tarnvale placeholder for " + name.toUtf8())));
    }

    GeoResourceSync row(geoResources().at(0), controller);
    // Attached before the sync starts, since the first busyChanged comes during the call to sync
    // itself.
    QSignalSpy busy(&row, &GeoResourceSync::busyChanged);
    // A QCoro task starts at once and runs to its first suspension, so busy is already true when
    // the call returns. The task is kept and awaited later.
    QCoro::Task<void> first = row.sync();
    QVERIFY(row.busy());
    // A second sync of the row cannot start while the first runs.
    await(row.sync());
    await(std::move(first));
    QVERIFY(!row.busy());
    // One change to busy and one back: the second sync returned without a signal of its own.
    QCOMPARE(busy.size(), 2);
    QCOMPARE(busy.at(0).at(0).toBool(), true);
    QCOMPARE(busy.at(1).at(0).toBool(), false);

    QFile synced(QDir(f.home).filePath(u"GEOIP.dat"_s));
    QVERIFY(synced.open(QIODevice::ReadOnly));
    QCOMPARE(synced.readAll(), QByteArray("core-sim geo data GEOIP\n"));
}

void TestGeoData::syncFailureText()
{
    coretest::SimEnv env { { "TV_CORE_SIM_GEO_ERROR", "can't download GEOSITE.dat: 404 Not Found" } };
    coretest::CoreSimFixture f;
    QCOMPARE(await(f.client->startCore()), QString());
    CoreController controller(*f.client);
    QVERIFY(await(controller.init(14)));

    // Row 1 is GEOSITE, the file that the error text set above names.
    GeoResourceSync row(geoResources().at(1), controller);
    // Stays empty if sync does not throw, so the comparison below also catches a failure that was
    // swallowed.
    QString failure;
    try {
        await(row.sync());
    } catch (const std::exception &e) {
        // The message travels as the exception's what() and is read as UTF-8.
        failure = QString::fromUtf8(e.what());
    }
    // The core's text, unchanged; the row is free again.
    QCOMPARE(failure, u"can't download GEOSITE.dat: 404 Not Found"_s);
    // Busy must be cleared on the error path too, or the row could not be synced again.
    QVERIFY(!row.busy());
    // The file stays what it was.
    QFile file(QDir(f.home).filePath(u"GEOSITE.dat"_s));
    QVERIFY(file.open(QIODevice::ReadOnly));
    // A failed download leaves the placeholder from init in place, neither emptied nor half
    // written.
    QVERIFY(file.readAll().startsWith("Tarnvale placeholder"));
}

QTEST_GUILESS_MAIN(TestGeoData)
#include "tst_geodata.moc"
