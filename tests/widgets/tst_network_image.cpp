// NetworkImageView and its loader against panel-sim: the placeholder while a
// slow picture comes, the disk cache (a second view asks nobody), a stale file
// fetched again but still shown when the fetch fails, failures that end on the
// placeholder, and where each box fit puts a picture.

#include "core/HttpClient.h"
#include "panel/PanelSimProcess.h"
#include "widgets/NetworkImageView.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

// Image views are built against a simulated panel and checked by their status, their pixels, the
// cache file and the number of requests the panel saw. One simulator process serves the whole
// class, while init() gives each test an empty cache directory and a new loader, installed before
// a view is made. A test seeds documents, may plant a fault on a path, builds a view and then
// waits, because the answer arrives through the event loop. The fit cases need no view: they call
// fittedRect directly.
Q_DECLARE_METATYPE(tv::widgets::ImageFit)

using namespace tv;
using namespace tv::widgets;
using tv::panel::test::PanelSimProcess;

namespace {

// Encodes one flat colour in memory. PNG is lossless, so tests can compare a decoded pixel with
// the exact colour put in.
QByteArray pngOf(QSize size, QColor colour)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// JSON cannot carry raw bytes, so the picture travels as base64 text.
Json pictureDocument(const QByteArray &png)
{
    return Json { { "bytes_base64", png.toBase64().toStdString() }, { "content_type", "image/png" } };
}

QString screenshotDir()
{
    const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/../screenshots/images");
    QDir().mkpath(dir);
    return dir;
}

} // namespace

class TestNetworkImage : public QObject
{
    Q_OBJECT

    std::unique_ptr<PanelSimProcess> sim;
    // Declared before the loader, so on destruction the loader goes first and the directory it
    // works in after it.
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<NetworkImageLoader> loader;

    QString url(const QString &path) const { return sim->base() + path; }

    void serve(const Json &documents) { sim->seed(Json { { "documents", documents } }); }

private Q_SLOTS:
    void initTestCase()
    {
        // A failure here makes QTest skip the test functions, instead of letting each one run into
        // its own timeout.
        sim = std::make_unique<PanelSimProcess>();
        QVERIFY(sim->started());
        setImageFetch(core::bytesFetchOver(nullptr)); // as the application sets it
    }

    void init()
    {
        // Some faults are planted without a "times" limit and the tests compare absolute request
        // counts, so both must start from nothing.
        sim->clearFaults();
        sim->clearRequests();
        dir = std::make_unique<QTemporaryDir>();
        loader = std::make_unique<NetworkImageLoader>(dir->filePath(QStringLiteral("images")));
        NetworkImageLoader::setInstanceForTest(loader.get());
        serve(Json { { "/img/wide.png", pictureDocument(pngOf(QSize(400, 100), Qt::blue)) } });
    }

    void cleanup()
    {
        // The instance is a raw pointer to the loader owned here, so it is taken out before the
        // loader is destroyed.
        NetworkImageLoader::setInstanceForTest(nullptr);
        loader.reset();
    }

    void slowPictureKeepsTheGuiTurning()
    {
        sim->fault(Json { { "path", "/img/wide.png" }, { "delay_ms", 400 }, { "times", 1 } });
        int ticks = 0;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, this, [&] { ++ticks; });
        ticker.start(20);
        NetworkImageView view(url(QStringLiteral("/img/wide.png")), 200, 100, ImageFit::cover);
        QCOMPARE(view.status(), NetworkImageView::Status::loading);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QVERIFY(view.grab().save(screenshotDir() + QStringLiteral("/loading.png")));
        QTRY_COMPARE_WITH_TIMEOUT(view.status(), NetworkImageView::Status::loaded, 5000);
        // A delay of 400 ms holds about 20 ticks of 20 ms. Asking for 10 leaves room for a busy
        // machine but still fails if the load blocks the GUI thread.
        QVERIFY2(ticks >= 10, qPrintable(QString::number(ticks)));
        // Decoded no larger than needed to cover the box (200 x 100 at scale 1).
        QCOMPARE(view.image().size(), QSize(400, 100));
        QCOMPARE(view.image().pixelColor(10, 10), QColor(Qt::blue));
        QVERIFY(view.grab().save(screenshotDir() + QStringLiteral("/loaded.png")));
        QVERIFY(QFileInfo::exists(loader->cacheFileOf(url(QStringLiteral("/img/wide.png")))));
    }

    void secondViewReadsTheDiskCache()
    {
        const QString address = url(QStringLiteral("/img/wide.png"));
        {
            NetworkImageView first(address, 100, 50);
            QTRY_COMPARE(first.status(), NetworkImageView::Status::loaded);
        }
        // The panel no longer has it; the cached file serves.
        serve(Json { { "/img/wide.png", Json { { "text", "gone" }, { "status", 404 } } } });
        NetworkImageView second(address, 100, 50);
        QTRY_COMPARE(second.status(), NetworkImageView::Status::loaded);
        // The one request is the first view's; the second was answered from the file.
        QCOMPARE(sim->countOf(QStringLiteral("/img/wide.png")), 1);
        // Covering 100 x 50 needs the scale max(100/400, 50/100) = 0.5, which gives 200 x 50.
        QCOMPARE(second.image().size(), QSize(200, 50));
    }

    void staleFileIsFetchedAgainButStillShown()
    {
        const QString address = url(QStringLiteral("/img/wide.png"));
        {
            NetworkImageView first(address, 100, 50);
            QTRY_COMPARE(first.status(), NetworkImageView::Status::loaded);
        }
        QFile file(loader->cacheFileOf(address));
        // setFileTime needs an open file, and ReadWrite keeps the content where WriteOnly alone
        // would truncate it.
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(QDateTime::currentDateTime().addDays(-8), QFileDevice::FileModificationTime));
        file.close();
        sim->fault(Json { { "path", "/img/wide.png" }, { "status", 500 }, { "body", "down" } });
        NetworkImageView second(address, 100, 50);
        QTRY_COMPARE(second.status(), NetworkImageView::Status::loaded);
        // The old picture may be shown before the renewal has reached the panel, so the second
        // request is waited for.
        QTRY_COMPARE(sim->countOf(QStringLiteral("/img/wide.png")), 2);
        // The failed renewal left the old file in place.
        QVERIFY(QFileInfo::exists(file.fileName()));
    }

    // The last column is the number of fetches expected: one where the panel is asked, even if the
    // connection drops, and none for an address that is not fetched over the web.
    void failuresEndOnThePlaceholder_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("drop");
        QTest::addColumn<int>("requests");
        QTest::newRow("404") << QStringLiteral("/img/missing.png") << false << 1;
        QTest::newRow("not a picture") << QStringLiteral("/img/text.png") << false << 1;
        QTest::newRow("dropped connection") << QStringLiteral("/img/wide.png") << true << 1;
        QTest::newRow("not a web address") << QStringLiteral("file:///etc/hostname") << false << 0;
        QTest::newRow("empty") << QString() << false << 0;
    }

    void failuresEndOnThePlaceholder()
    {
        QFETCH(QString, path);
        QFETCH(bool, drop);
        QFETCH(int, requests);
        serve(Json { { "/img/text.png", Json { { "text", "<html>not a picture</html>" } } } });
        if (drop)
            sim->fault(Json { { "path", path.toStdString() }, { "drop", true } });
        // Only paths with a leading slash belong to the simulator; the file address and the empty
        // string go to the view unchanged.
        const QString address = path.startsWith(u'/') ? url(path) : path;
        NetworkImageView view(address, 120, 80, ImageFit::contain);
        // An empty address has its own status, set at once, so nothing is waited for.
        if (path.isEmpty()) {
            QCOMPARE(view.status(), NetworkImageView::Status::empty);
        } else {
            QTRY_COMPARE(view.status(), NetworkImageView::Status::failed);
        }
        QCOMPARE(loader->networkFetches(), requests);
        QVERIFY(view.image().isNull());
        // Nothing that failed is kept.
        QVERIFY(!QFileInfo::exists(loader->cacheFileOf(address)) || address.isEmpty());
        if (QByteArray(QTest::currentDataTag()) == "404") {
            view.show();
            QVERIFY(view.grab().save(screenshotDir() + QStringLiteral("/failed.png")));
        }
    }

    void urlChangeIgnoresTheOldAnswer()
    {
        serve(Json { { "/img/wide.png", pictureDocument(pngOf(QSize(40, 20), Qt::blue)) },
                     { "/img/red.png", pictureDocument(pngOf(QSize(40, 20), Qt::red)) } });
        sim->fault(Json { { "path", "/img/wide.png" }, { "delay_ms", 300 } });
        NetworkImageView view(url(QStringLiteral("/img/wide.png")), 40, 20);
        view.setUrl(url(QStringLiteral("/img/red.png")));
        QTRY_COMPARE(view.status(), NetworkImageView::Status::loaded);
        // Proves that the old request was really sent; without it the test could pass with no late
        // answer to ignore.
        QTRY_COMPARE(sim->countOf(QStringLiteral("/img/wide.png")), 1);
        // Longer than the 300 ms delay, so the blue answer has had time to arrive before the
        // colour is read.
        QTest::qWait(400);
        QCOMPARE(view.image().pixelColor(5, 5), QColor(Qt::red));
    }

    void fits_data()
    {
        QTest::addColumn<ImageFit>("fit");
        QTest::addColumn<QSizeF>("image");
        QTest::addColumn<QRectF>("expected");
        const QSizeF wide(400, 100);
        // The box is 200 x 100. Contain scales by min(0.5, 1) = 0.5 to 200 x 50 and centres it:
        // (100 - 50) / 2 = 25 from the top.
        QTest::newRow("contain") << ImageFit::contain << wide << QRectF(0, 25, 200, 50);
        // Scale 1 leaves the width at 400, so centring gives (200 - 400) / 2 = -100 and both sides
        // overhang.
        QTest::newRow("cover") << ImageFit::cover << wide << QRectF(-100, 0, 400, 100);
        QTest::newRow("fill") << ImageFit::fill << wide << QRectF(0, 0, 200, 100);
        QTest::newRow("fitWidth") << ImageFit::fitWidth << wide << QRectF(0, 25, 200, 50);
        QTest::newRow("fitHeight") << ImageFit::fitHeight << wide << QRectF(-100, 0, 400, 100);
        QTest::newRow("none") << ImageFit::none << QSizeF(50, 20) << QRectF(75, 40, 50, 20);
        // A picture smaller than the box keeps its size, as with none; a larger one shrinks as
        // with contain.
        QTest::newRow("scaleDown small") << ImageFit::scaleDown << QSizeF(50, 20) << QRectF(75, 40, 50, 20);
        QTest::newRow("scaleDown large") << ImageFit::scaleDown << wide << QRectF(0, 25, 200, 50);
    }

    void fits()
    {
        QFETCH(ImageFit, fit);
        QFETCH(QSizeF, image);
        QFETCH(QRectF, expected);
        QCOMPARE(fittedRect(image, QRectF(0, 0, 200, 100), fit), expected);
    }
};

QTEST_MAIN(TestNetworkImage)
#include "tst_network_image.moc"
