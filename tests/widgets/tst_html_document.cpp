// The document view of panel content (HtmlDocumentView) with hostile input:
// links of any scheme, resources that name local files, nesting that costs
// the layout exponential time, images that redirect, never end, never answer
// or fail by the hundred; and the image loader's disk cache and client.

#include "core/HttpClient.h"
#include "widgets/HangChild.h"
#include "state/Links.h"
#include "widgets/HtmlView.h"
#include "widgets/KitTheme.h"
#include "widgets/NetworkImageView.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <memory>

using namespace Qt::StringLiterals;
using namespace tv;
using namespace tv::widgets;

namespace {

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

// /ok.png and /wide.png (2000 x 50) are pictures; /redirect.png moves to
// /ok.png, /to-file.png to a local file; /big.png announces 64 MB and streams
// as fast as it is read; /slow.png never answers; anything else is 404.
class ImageServer : public QTcpServer
{
public:
    ImageServer()
    {
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = nextPendingConnection()) {
                auto buffer = std::make_shared<QByteArray>();
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                    *buffer += socket->readAll();
                    if (!buffer->contains("\r\n\r\n"))
                        return;
                    const QByteArray path = buffer->split(' ').value(1);
                    buffer->clear();
                    answer(socket, path);
                });
            }
        });
        listen(QHostAddress::LocalHost);
    }

    QString url(const QString &path) const { return u"http://127.0.0.1:%1%2"_s.arg(serverPort()).arg(path); }
    int requests(const QByteArray &path) const { return m_requests.value(path); }
    qint64 bigBytesSent() const { return m_bigSent; }

private:
    void answer(QTcpSocket *socket, const QByteArray &path)
    {
        ++m_requests[path];
        auto send = [socket](const QByteArray &head, const QByteArray &body) {
            socket->write(head + "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
            socket->disconnectFromHost();
        };
        if (path == "/ok.png")
            send("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\n", pngOf(QSize(40, 30), Qt::red));
        else if (path == "/wide.png")
            send("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\n", pngOf(QSize(2000, 50), Qt::blue));
        else if (path == "/redirect.png")
            send("HTTP/1.1 302 Found\r\nLocation: /ok.png\r\n", {});
        else if (path == "/to-file.png")
            send("HTTP/1.1 302 Found\r\nLocation: file:///etc/hostname\r\n", {});
        else if (path == "/slow.png")
            return;
        else if (path == "/big.png")
            stream(socket, 64 * 1024 * 1024);
        else
            send("HTTP/1.1 404 Not Found\r\nContent-Type: text/plain\r\n", "missing");
    }

    void stream(QTcpSocket *socket, qint64 size)
    {
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: " + QByteArray::number(size) + "\r\n\r\n");
        const QByteArray chunk(256 * 1024, 'x');
        QPointer<QTcpSocket> guard(socket);
        auto pump = [this, guard, size, chunk] {
            while (guard && m_bigSent < size && guard->bytesToWrite() < 1024 * 1024) {
                guard->write(chunk);
                m_bigSent += chunk.size();
            }
        };
        connect(socket, &QTcpSocket::bytesWritten, socket, pump);
        pump();
    }

    QHash<QByteArray, int> m_requests;
    qint64 m_bigSent = 0;
};

QString repeat(const QString &unit, int times)
{
    QString out;
    for (int i = 0; i < times; ++i)
        out += unit;
    return out;
}

// The 600-byte notice that froze the dashboard: a list, three tables and
// images that fail at once.
QString failedImagesDocument(int images)
{
    return u"<ul>x"_s + repeat(u"<table><tr><td>"_s, 3) + u"cell"_s + repeat(u"<img src=\"file:///x\" alt=\"a\">"_s, images);
}

// Lays out `html` in a view as the notice dialog does; the view once shown.
std::unique_ptr<HtmlDocumentView> laidOut(const QString &html)
{
    auto view = std::make_unique<HtmlDocumentView>();
    view->resize(720, 600);
    view->show();
    QSignalSpy shownSpy(view.get(), &HtmlDocumentView::documentShown);
    view->setDocumentHtml(html, noticeHtmlStyles(KitTheme::instance().palette()));
    shownSpy.wait(60000);
    view->document()->size();
    return view;
}

// The longest run of the text without white space or a zero-width space.
int longestRun(const QString &text)
{
    int longest = 0, run = 0;
    for (const QChar c : text) {
        run = (c.isSpace() || c == QChar(0x200B)) ? 0 : run + 1;
        longest = std::max(longest, run);
    }
    return longest;
}

void registerHangCases()
{
    auto &cases = test::HangChild::cases();
    cases.insert(u"failed images"_s, [] {
        auto view = laidOut(failedImagesDocument(20));
        return u"%1 tables"_s.arg(view->shownHtml().count(u"<table"_s));
    });
    auto textCase = [](const QString &html) {
        return [html] {
            auto view = laidOut(html);
            const QString text = view->toPlainText();
            return u"%1 %2"_s.arg(text.size() - text.count(QChar(0x200B))).arg(longestRun(text));
        };
    };
    cases.insert(u"long word"_s, textCase(u"<p>"_s + QString(200 * 1024, u'w') + u"</p>"_s));
    cases.insert(u"markup run"_s, textCase(QString(500 * 1024, u'>')));
}

} // namespace

class TestHtmlDocument : public QObject
{
    Q_OBJECT

    std::unique_ptr<ImageServer> m_server;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<NetworkImageLoader> m_loader;
    state::RecordingUrlLauncher m_launcher;

    std::unique_ptr<HtmlDocumentView> shown(const QString &html)
    {
        auto view = std::make_unique<HtmlDocumentView>();
        view->resize(600, 400);
        view->show();
        QSignalSpy shownSpy(view.get(), &HtmlDocumentView::documentShown);
        view->setDocumentHtml(html, noticeHtmlStyles(KitTheme::instance().palette()));
        if (!shownSpy.wait(20000))
            qWarning("document not shown");
        return view;
    }

    void waitSettled(HtmlDocumentView &view, int ms = 10000)
    {
        if (view.pendingImages() == 0)
            return;
        QSignalSpy settled(&view, &HtmlDocumentView::imagesSettled);
        QVERIFY(settled.wait(ms));
        QCOMPARE(view.pendingImages(), 0);
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_server = std::make_unique<ImageServer>();
        QVERIFY(m_server->isListening());
    }

    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        m_loader = std::make_unique<NetworkImageLoader>(m_dir->filePath(u"images"_s));
        NetworkImageLoader::setInstanceForTest(m_loader.get());
        setImageFetch(core::bytesFetchOver(nullptr));
        m_launcher = state::RecordingUrlLauncher();
        state::setUrlLauncher(&m_launcher);
    }

    void cleanup()
    {
        state::setUrlLauncher(nullptr);
        NetworkImageLoader::setInstanceForTest(nullptr);
        m_loader.reset();
    }

    // One launcher for the program: web links only; a link within the
    // document scrolls there.
    void linksGoToTheProgramsLauncher_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("opened");
        QTest::newRow("https") << u"https://example.com/a"_s << true;
        QTest::newRow("http") << u"http://example.com/a"_s << true;
        QTest::newRow("file") << u"file:///etc/passwd"_s << false;
        QTest::newRow("smb") << u"smb://host/share"_s << false;
        QTest::newRow("custom handler") << u"tg://resolve?domain=x"_s << false;
        QTest::newRow("script") << u"javascript:alert(1)"_s << false;
        QTest::newRow("in the document") << u"#fn1"_s << false;
    }
    void linksGoToTheProgramsLauncher()
    {
        QFETCH(QString, link);
        QFETCH(bool, opened);
        auto view = shown(u"<p>text</p>"_s);
        Q_EMIT view->anchorClicked(QUrl(link));
        QCOMPARE(m_launcher.opened.size(), opened ? 1 : 0);
        if (opened) {
            QCOMPARE(m_launcher.opened.first(), QUrl(link));
            QCOMPARE(m_launcher.openedExternal.first(), true);
        }
    }

    // A style sheet, a background or a picture naming a local file is never
    // read: the file's colour and size never reach the layout.
    void noLocalResourceIsRead_data()
    {
        QTest::addColumn<QString>("html");
        QTest::newRow("style sheet link") << u"<link rel=\"stylesheet\" href=\"%CSS%\"><p>text</p>"_s;
        QTest::newRow("style sheet file url") << u"<link rel=\"stylesheet\" href=\"file://%CSS%\"><p>text</p>"_s;
        QTest::newRow("picture path") << u"<p>text</p><img src=\"%PNG%\">"_s;
        QTest::newRow("picture file url") << u"<p>text</p><img src=\"file://%PNG%\">"_s;
        QTest::newRow("background") << u"<p style=\"background-image: url(%PNG%)\">text</p>"_s;
        QTest::newRow("table background") << u"<table background=\"%PNG%\"><tr><td>text</td></tr></table>"_s;
    }
    void noLocalResourceIsRead()
    {
        QFETCH(QString, html);
        QFile css(m_dir->filePath(u"style.css"_s));
        QVERIFY(css.open(QIODevice::WriteOnly));
        css.write("p { color: #123456; font-size: 90px; }");
        css.close();
        QFile png(m_dir->filePath(u"big.png"_s));
        QVERIFY(png.open(QIODevice::WriteOnly));
        png.write(pngOf(QSize(300, 900), Qt::green));
        png.close();
        html.replace(u"%CSS%"_s, css.fileName()).replace(u"%PNG%"_s, png.fileName());
        auto view = shown(html);
        waitSettled(*view);
        QVERIFY2(view->document()->size().height() < 400, qPrintable(QString::number(view->document()->size().height())));
        const QTextBlock block = view->document()->findBlock(0);
        QVERIFY(block.charFormat().foreground().color() != QColor(u"#123456"_s));
    }

    // 18 nested tables took the layout seconds (each level doubles it).
    // The nesting shown is the bound, whatever the machine's speed.
    void nestedTablesAreBounded()
    {
        auto view = shown(repeat(u"<table><tr><td>x"_s, 18));
        view->document()->size();
        QVERIFY(view->shownHtml().count(u"<table"_s) <= 3);
        QVERIFY(view->toPlainText().contains(u'x'));
    }

    // Each failed image put a failure box in that was itself a table, past
    // the sanitizer's bound: in a list and three tables each one doubled the
    // layout (18 of them took minutes). What the view puts in is inline, so
    // the tables stay three; laid out in a child under a watchdog.
    void failedImagesStayWithinTheBounds()
    {
        auto view = shown(failedImagesDocument(8));
        QCOMPARE(view->shownHtml().count(u"<table"_s), 3);
        // Within the depth limit a failure shows inline; at it, the alt text.
        auto shallow = shown(u"<ul>x<table><tr><td>cell"_s + repeat(u"<img src=\"file:///x\" alt=\"a\">"_s, 8));
        QCOMPARE(shallow->shownHtml().count(u"<table"_s), 1);
        QCOMPARE(shallow->shownHtml().count(u"图片加载失败: a"_s), 8);
        const test::HangChild::Result child = test::HangChild::run(u"failed images"_s);
        QVERIFY2(child.finished, "the layout did not end");
        QCOMPARE(child.exitCode, 0);
        QCOMPARE(child.report, u"3 tables"_s);
    }

    // Long text: one 200 KB word and 500 KB of ">" took the line breaker
    // seconds (it costs the square of an unbroken run). The text is capped
    // and long runs get a place to break.
    void longTextIsBounded_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("one long word") << u"long word"_s;
        QTest::newRow("run of markup characters") << u"markup run"_s;
    }
    void longTextIsBounded()
    {
        QFETCH(QString, name);
        const test::HangChild::Result child = test::HangChild::run(name);
        QVERIFY2(child.finished, "the layout did not end");
        QCOMPARE(child.exitCode, 0);
        const QStringList figures = child.report.split(u' ');
        QCOMPARE(figures.size(), 2);
        // Characters shown, and the longest run without a place to break.
        QVERIFY2(figures[0].toInt() <= 100000 + 8, qPrintable(child.report));
        QVERIFY2(figures[1].toInt() <= 200, qPrintable(child.report));
    }

    // The sanitizer runs on a worker: the view shows its loading arc at
    // once, and a document set later wins over one still being prepared.
    void preparedOnAWorker()
    {
        auto view = std::make_unique<HtmlDocumentView>();
        view->resize(600, 400);
        view->show();
        QSignalSpy shownSpy(view.get(), &HtmlDocumentView::documentShown);
        view->setDocumentHtml(u"<p>first</p>"_s, noticeHtmlStyles(KitTheme::instance().palette()));
        QVERIFY(view->isLoading());
        QVERIFY(view->shownHtml().isEmpty());
        view->setDocumentContent(u"# second\n\n- item"_s, PanelContentKind::notice, noticeHtmlStyles(KitTheme::instance().palette()));
        QVERIFY(shownSpy.wait(20000));
        QTest::qWait(50);
        QCOMPARE(shownSpy.size(), 1);
        QVERIFY(!view->isLoading());
        QVERIFY(!view->toPlainText().contains(u"first"_s));
        QVERIFY(view->shownHtml().contains(u"<li>item</li>"_s));
        QCOMPARE(view->renders(), 1);
    }

    // Images that fail or end in every way settle, and the document is built
    // twice in all: at first and once when the last image settled.
    void imagesSettleAndRenderOnce()
    {
        QString html = u"<p>start</p><img src=\"%1\" alt=\"ok\"><img src=\"%2\" alt=\"moved\">"_s.arg(
            m_server->url(u"/ok.png"_s), m_server->url(u"/redirect.png"_s));
        for (int i = 0; i < 40; ++i)
            html += u"<img src=\"%1\" alt=\"gone %2\">"_s.arg(m_server->url(u"/missing/%1.png"_s.arg(i))).arg(i);
        html += u"<img src=\"%1\" alt=\"to file\"><img src=\"ftp://example.com/a.png\" alt=\"ftp\">"
                u"<img src=\"/dev/zero\" alt=\"local\"><img src=\"relative.png\" alt=\"relative\">"_s.arg(
                    m_server->url(u"/to-file.png"_s));
        auto view = shown(html);
        // Only the web addresses wait.
        QCOMPARE(view->pendingImages(), 43);
        QVERIFY(view->shownHtml().contains(u"图片加载失败: local"_s));
        QVERIFY(view->shownHtml().contains(u"图片加载失败: ftp"_s));
        waitSettled(*view);
        QCOMPARE(view->renders(), 2);
        const QString out = view->shownHtml();
        QVERIFY(!out.contains(u"图片加载失败: ok"_s));
        QVERIFY(!out.contains(u"图片加载失败: moved"_s));
        QVERIFY(out.contains(u"图片加载失败: gone 39"_s));
        QVERIFY(out.contains(u"图片加载失败: to file"_s));
        QCOMPARE(m_server->requests("/ok.png"), 2); // itself and the redirect's target
        QVERIFY(view->toPlainText().contains(u"图片加载失败: relative"_s));
    }

    // An answer past 16 MB is not read on: the server stops well short of
    // its 64 MB.
    void oversizedImageStopsAtTheLimit()
    {
        auto view = shown(u"<img src=\"%1\" alt=\"big\">"_s.arg(m_server->url(u"/big.png"_s)));
        waitSettled(*view, 20000);
        QVERIFY(view->shownHtml().contains(u"图片加载失败: big"_s));
        QTest::qWait(200);
        QVERIFY2(m_server->bigBytesSent() < 24 * 1024 * 1024, qPrintable(QString::number(m_server->bigBytesSent())));
    }

    void silentServerTimesOut()
    {
        // The server never answers: only the fetch's own time-out settles it.
        m_loader->setFetchTimeoutMs(400);
        auto view = shown(u"<img src=\"%1\" alt=\"slow\">"_s.arg(m_server->url(u"/slow.png"_s)));
        waitSettled(*view, 60000);
        QVERIFY(view->shownHtml().contains(u"图片加载失败: slow"_s));
    }

    // Decoded on a worker no wider than the view needs (never above the
    // loader's side limit).
    void wideImageDecodedToTheView()
    {
        auto view = shown(u"<img src=\"%1\">"_s.arg(m_server->url(u"/wide.png"_s)));
        waitSettled(*view);
        const QString out = view->shownHtml();
        const qsizetype at = out.indexOf(u"width=\""_s);
        QVERIFY(at > 0);
        const int width = out.mid(at + 7, out.indexOf(u'"', at + 7) - at - 7).toInt();
        QVERIFY2(width > 100 && width <= 600, qPrintable(QString::number(width)));
    }

    // The disk cache stays under its total, the oldest files going first.
    void diskCacheKeepsItsTotal()
    {
        const QString dir = m_dir->filePath(u"images"_s);
        QVERIFY(QDir().mkpath(dir));
        QStringList old;
        for (int i = 0; i < 4; ++i) {
            QFile f(dir + u"/old%1"_s.arg(i));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(1000, 'x'));
            QVERIFY(f.setFileTime(QDateTime::currentDateTime().addDays(-1 - (4 - i)), QFileDevice::FileModificationTime));
            old.append(f.fileName());
        }
        m_loader->setCacheLimitBytes(3000);
        auto view = shown(u"<img src=\"%1\">"_s.arg(m_server->url(u"/ok.png"_s)));
        waitSettled(*view);
        const QString fresh = m_loader->cacheFileOf(m_server->url(u"/ok.png"_s));
        QTRY_VERIFY(QFile::exists(fresh));
        QTRY_VERIFY(!QFile::exists(old[0]));
        QVERIFY(!QFile::exists(old[1]));
        QVERIFY(QFile::exists(old[3]));
        qint64 total = 0;
        for (const QFileInfo &f : QDir(dir).entryInfoList(QDir::Files))
            total += f.size();
        QVERIFY(total <= 3000);
    }

    // A fetch without a client of the application's has its own, which
    // belongs to the application object (and so ends before it); without a
    // fetch no picture is fetched.
    void ownClientBelongsToTheApplication()
    {
        setImageFetch({});
        auto none = shown(u"<img src=\"%1\" alt=\"none\">"_s.arg(m_server->url(u"/never.png"_s)));
        waitSettled(*none);
        QVERIFY(none->shownHtml().contains(u"图片加载失败: none"_s));
        QCOMPARE(m_server->requests("/never.png"), 0);
        setImageFetch(core::bytesFetchOver(nullptr));
        auto view = shown(u"<img src=\"%1\">"_s.arg(m_server->url(u"/redirect.png"_s)));
        waitSettled(*view);
        QVERIFY(!qApp->findChildren<core::HttpClient *>().isEmpty());
    }
};

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    registerHangCases();
    if (const int child = test::HangChild::runIfAsked(); child >= 0)
        return child;
    TestHtmlDocument test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_html_document.moc"
