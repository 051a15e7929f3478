// The payment web view's memory (a timed tool; prints its figures): resident
// memory of the program before the view is opened, the peak while it shows a
// payment page (the program and the engine's helper processes), and 5 s
// after it was closed. The page comes from a small HTTP server of this tool on
// loopback. The work was done: the page loaded in the engine, and its helper
// processes are counted while it is open.
// Goal: back within 15 MB of before, 5 s after closing.

#include "pages/shop/PaymentWebViewPage.h"
#include "webview/WebViewModule.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <cstdio>
#include <malloc.h>
#include <unistd.h>

using namespace tv;

namespace {

// Resident kilobytes of a process (VmRSS), 0 when it is gone.
qint64 rssKb(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

// The process's children (and theirs).
QList<qint64> descendants(qint64 pid)
{
    QList<qint64> out;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile f(tasks.filePath(task) + QStringLiteral("/children"));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &child : f.readAll().split(' ')) {
            if (child.trimmed().isEmpty())
                continue;
            const qint64 c = child.trimmed().toLongLong();
            out << c << descendants(c);
        }
    }
    return out;
}

qint64 totalKb(qint64 pid, int *helpers = nullptr)
{
    const QList<qint64> children = descendants(pid);
    if (helpers)
        *helpers = int(children.size());
    qint64 sum = rssKb(pid);
    for (qint64 c : children)
        sum += rssKb(c);
    return sum;
}

void spin(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    if (::geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);

    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&server, &QTcpServer::newConnection, [&server] {
        while (QTcpSocket *socket = server.nextPendingConnection()) {
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                socket->readAll();
                const QByteArray body
                    = "<html><body style=\"margin:0\"><div style=\"width:1600px;font:18px sans-serif\">"
                      "<h1>Payment</h1><p>Order T1</p><a id=\"paid\" href=\"/done\">Paid</a></div></body></html>";
                socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nConnection: close\r\nContent-Length: "
                              + QByteArray::number(body.size()) + "\r\n\r\n" + body);
                socket->disconnectFromHost();
            });
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
    const QString url = QStringLiteral("http://127.0.0.1:%1/pay/T1").arg(server.serverPort());

    const qint64 self = QCoreApplication::applicationPid();
    spin(300);
    const qint64 beforeKb = totalKb(self);

    qint64 peakKb = 0;
    int helpers = 0;
    bool loaded = false;
    {
        auto *page = new pages::shop::PaymentWebViewPage(url);
        bool settled = false;
        QObject::connect(page, &pages::shop::PaymentWebViewPage::loadSettled, [&settled] { settled = true; });
        page->resize(520, 720);
        page->show();
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 20000 && !settled) {
            spin(100);
            int h = 0;
            peakKb = std::max(peakKb, totalKb(self, &h));
            helpers = std::max(helpers, h);
        }
        loaded = settled && page->view();
        for (int i = 0; i < 10; ++i) {
            spin(100);
            int h = 0;
            peakKb = std::max(peakKb, totalKb(self, &h));
            helpers = std::max(helpers, h);
        }
        delete page;
    }
    spin(5000);
    int helpersAfter = 0;
    const qint64 afterKb = totalKb(self, &helpersAfter);
    malloc_trim(0);
    const qint64 trimmedKb = totalKb(self);
    std::printf("after malloc_trim: %.1f MB; self only %.1f MB\n", trimmedKb / 1024.0, rssKb(self) / 1024.0);
    const double deltaMb = double(afterKb - beforeKb) / 1024.0;
    const bool done = loaded && helpers > 0;
    std::printf("payment web view: resident before %.1f MB, peak while open %.1f MB (%d helper processes), "
                "5 s after closing %.1f MB (%+.1f MB, goal within 15 MB; %d helper processes left); work done: %s\n",
                beforeKb / 1024.0, peakKb / 1024.0, helpers, afterKb / 1024.0, deltaMb, helpersAfter, done ? "yes" : "no");
    return done ? 0 : 1;
}
