// The payment web view's memory (a timed tool; prints its figures): resident
// memory of the program and all its child processes before the view is
// opened, the peak while it shows a payment page (the program, the view's
// child process and the engine's helper processes under it), and 5 s after it
// was closed — counting every process seen while the view was open, even one
// that has left the program's tree. The page comes from a small HTTP server
// of this tool on loopback. The work was done: the page loaded in the engine,
// helper processes ran while it was open, and the program itself never mapped
// the web engine.
// Goal: back within 15 MB of before, 5 s after closing.

#include "../BenchGoals.h"
#include "../ProcessMemory.h"
#include "pages/shop/PaymentWebViewPage.h"
#include "webview/WebViewModule.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <cstdio>
#include <set>
#include <unistd.h>

using namespace tv;
using namespace tv::bench;

namespace {

// Whether the process maps a library of the web engine.
bool mapsWebEngine(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/maps").arg(pid));
    return f.open(QIODevice::ReadOnly) && f.readAll().contains("libQt6WebEngine");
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
    std::set<qint64> seen;
    {
        auto *page = new pages::shop::PaymentWebViewPage(url);
        bool settled = false;
        QObject::connect(page, &pages::shop::PaymentWebViewPage::loadSettled, [&settled] { settled = true; });
        page->resize(520, 720);
        page->show();
        QElapsedTimer t;
        t.start();
        const auto sample = [&] {
            int h = 0;
            peakKb = std::max(peakKb, totalKb(self, &h, &seen));
            helpers = std::max(helpers, h);
        };
        while (t.elapsed() < 30000 && !settled) {
            spin(100);
            sample();
        }
        loaded = settled && page->view();
        for (int i = 0; i < 10; ++i) {
            spin(100);
            sample();
        }
        delete page;
    }
    // The user's wait for the memory starts when the view is closed.
    const int afterMs = bench::sized(5000, 1000);
    spin(afterMs);
    int helpersLeft = 0;
    qint64 afterKb = totalKb(self, &helpersLeft, &seen);
    // A process of the view that left the program's tree still counts.
    int strays = 0;
    for (qint64 pid : seen) {
        if (descendants(self).contains(pid))
            continue;
        if (const qint64 kb = rssKb(pid)) {
            afterKb += kb;
            ++strays;
        }
    }
    const bool engineInProgram = mapsWebEngine(self);
    const double deltaMb = double(afterKb - beforeKb) / 1024.0;
    const bool done = loaded && helpers > 0 && !engineInProgram;
    std::printf("payment web view (program and its child processes): resident before %.1f MB, peak while open %.1f MB "
                "(%d child processes; no goal), %.1f s after closing %.1f MB (%+.1f MB, goal: within 15 MB of before, %s; "
                "%d processes of the view left)\n",
                beforeKb / 1024.0, peakKb / 1024.0, helpers, afterMs / 1000.0, afterKb / 1024.0, deltaMb,
                deltaMb <= 15.0 ? "met" : "NOT met", helpersLeft + strays);
    std::printf("web engine mapped in the program: %s (goal: no); the page loaded: %s; work done: %s\n",
                engineInProgram ? "yes" : "no", loaded ? "yes" : "no", done ? "yes" : "no");
    tv::bench::atMost("payment web view: resident after closing, above before", deltaMb, 15, "MB");
    return tv::bench::exitStatus(done);
}
