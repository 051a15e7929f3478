// The customer-service chat's memory (a timed tool; prints its figures):
// resident memory of the program and all its child processes before a chat
// is opened, the peak while the Chatwoot chat page shows its widget, and 5 s
// after the page was closed. Child processes count too, so the figure stays
// honest when the web view runs in a process of its own. The widget comes
// from a small HTTP server of this tool on loopback; the work was done when
// the page left its loading state (the bridge installed after the load) and
// helper processes ran while it was open.
// Goal: back within 15 MB of before, 5 s after closing.

#include "../ProcessMemory.h"
#include "l10n/AppLocalizations.h"
#include "pages/support/ChatPages.h"
#include "pages/support/ChatwootChatPage.h"
#include "webview/WebViewModule.h"
#include "../BenchGoals.h"
#include "../ProcessMemory.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QTcpServer>
#include <QTcpSocket>
#include <cstdio>
#include <unistd.h>

using namespace tv;
using namespace tv::bench;

namespace {

const char widget[] = "<html><head><title>Chat</title></head><body><h3>Support</h3><div id=\"log\"></div><script>"
                      "window.addEventListener('load', function () { setTimeout(function () {"
                      " window.ReactNativeWebView.postMessage('chatwoot-widget:{\"event\":\"loaded\"}'); }, 300); });"
                      "</script></body></html>";

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    if (::geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    l10n::AppLocalizations::load(l10n::Locale { QStringLiteral("en"), std::nullopt, std::nullopt });
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));

    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&server, &QTcpServer::newConnection, [&server] {
        while (QTcpSocket *socket = server.nextPendingConnection()) {
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                socket->readAll();
                const QByteArray body(widget);
                socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nConnection: close\r\n"
                              "Content-Length: "
                              + QByteArray::number(body.size()) + "\r\n\r\n" + body);
                socket->disconnectFromHost();
            });
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
    const QString serverUrl = QStringLiteral("http://127.0.0.1:%1").arg(server.serverPort());

    const qint64 self = QCoreApplication::applicationPid();
    spin(300);
    int childrenBefore = 0;
    const qint64 beforeKb = totalKb(self, &childrenBefore);

    qint64 peakKb = 0;
    int helpers = 0;
    bool loaded = false;
    {
        auto *page = new pages::support::ChatwootChatPage(serverUrl, QStringLiteral("bench"), std::nullopt, std::nullopt);
        page->resize(450, 720);
        page->show();
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 30000 && page->isLoading()) {
            spin(100);
            int h = 0;
            peakKb = std::max(peakKb, totalKb(self, &h));
            helpers = std::max(helpers, h);
        }
        loaded = !page->isLoading() && !page->errorText() && page->view();
        for (int i = 0; i < 10; ++i) {
            spin(100);
            int h = 0;
            peakKb = std::max(peakKb, totalKb(self, &h));
            helpers = std::max(helpers, h);
        }
        delete page; // closing the sheet deletes its page
    }
    spin(5000);
    int childrenAfter = 0;
    const qint64 afterKb = totalKb(self, &childrenAfter);
    const double deltaMb = double(afterKb - beforeKb) / 1024.0;
    const bool done = loaded && helpers > childrenBefore;
    std::printf("chat web view: resident (program + child processes) before %.1f MB, peak while open %.1f MB "
                "(%d child processes), 5 s after closing %.1f MB (%+.1f MB, goal within 15 MB: %s; %d child processes "
                "left); work done: %s\n",
                beforeKb / 1024.0, peakKb / 1024.0, helpers, afterKb / 1024.0, deltaMb, deltaMb <= 15.0 ? "met" : "NOT met",
                childrenAfter, done ? "yes" : "no");
    tv::bench::atMost("chat web view: resident 5 s after closing, above before", deltaMb, 15, "MB");
    return tv::bench::exitStatus(done);
}
