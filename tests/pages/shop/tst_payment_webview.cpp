// The payment web view against panel-sim's payment page, in the real web
// engine (offscreen, in the view's child process): the page wider than the
// view is zoomed to fit 200 ms after the load and again after a resize; its
// "paid" link loads the done page; a link to another scheme is refused; a failed load of the payment URL
// shows the error and Retry, and so does the view's process ending.

#include "l10n/AppLocalizations.h"
#include "pages/shop/PaymentWebViewPage.h"
#include "pages/shop/PurchaseEnv.h"
#include "panel/PanelSimProcess.h"
#include "state/UserMessages.h"
#include "support/DesktopSession.h"
#include "support/TestAppServices.h"
#include "webview/WebViewModule.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QScreen>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>
#include <csignal>

using namespace tv;
using namespace tv::pages::shop;

namespace {

// Runs `script` in the view and waits for its value.
QVariant evaluate(webview::WebView *view, const QString &script)
{
    QVariant result;
    bool done = false;
    view->runJavaScript(script, [&](const QVariant &value) {
        result = value;
        done = true;
    });
    QElapsedTimer t;
    t.start();
    while (!done && t.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return result;
}

double zoomOf(webview::WebView *view)
{
    const QString zoom = evaluate(view, QStringLiteral("document.body.style.zoom")).toString();
    return zoom.isEmpty() ? 1.0 : zoom.toDouble();
}

// The web view's child processes of this test.
QList<qint64> webHosts()
{
    QList<qint64> out;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(QCoreApplication::applicationPid()));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile f(tasks.filePath(task) + QStringLiteral("/children"));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &child : f.readAll().split(' ')) {
            const qint64 pid = child.trimmed().toLongLong();
            if (pid > 0
                && QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid)).endsWith(QLatin1String("/tarnvale-webhost")))
                out << pid;
        }
    }
    return out;
}

quint16 closedPort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    const quint16 port = server.serverPort();
    server.close();
    return port;
}

} // namespace

class TestPaymentWebView : public QObject
{
    Q_OBJECT

    std::unique_ptr<panel::test::PanelSimProcess> sim;
    state::RecordingUserMessages messages;
    tv::test::TestAppServices seam;

private Q_SLOTS:
    void initTestCase()
    {
        l10n::AppLocalizations::load(l10n::Locale { QStringLiteral("en"), std::nullopt, std::nullopt });
        sim = std::make_unique<panel::test::PanelSimProcess>(QStringLiteral(TV_TEST_DATA_DIR "/shop-pages-seed.json"));
        QVERIFY(sim->started());
        seam->messages = &messages;
        seam.apply();
    }

    void fitsAndPays()
    {
        const QString url = sim->base() + QStringLiteral("/pay/T100");
        PaymentWebViewPage page(url);
        QSignalSpy settled(&page, &PaymentWebViewPage::loadSettled);
        page.resize(520, 720);
        page.show();
        QVERIFY(page.isLoading());
        QVERIFY2(settled.wait(30000), "the payment page did not load");
        QVERIFY(!page.isLoading());
        QVERIFY(!page.errorText());
        webview::WebView *view = page.view();
        QVERIFY(view);
        // The fitting step runs 200 ms after the load.
        QTRY_VERIFY_WITH_TIMEOUT(zoomOf(view) < 0.5, 5000);
        const double viewWidth = evaluate(view, QStringLiteral("window.innerWidth")).toDouble();
        const double pageWidth = 1648; // 1600 and the padding
        QVERIFY2(qAbs(zoomOf(view) - viewWidth / pageWidth) < 0.02,
                 qPrintable(QStringLiteral("zoom %1, view %2").arg(zoomOf(view)).arg(viewWidth)));
        QCOMPARE(evaluate(view, QStringLiteral("document.querySelector('meta[name=viewport]').content")).toString(),
                 QStringLiteral("width=device-width, initial-scale=1.0"));

        // Wider view, wider fit (100 ms after the resize).
        const double before = zoomOf(view);
        page.resize(900, 720);
        QTRY_VERIFY_WITH_TIMEOUT(zoomOf(view) > before + 0.1, 5000);

        // The order is paid by the page; its "paid" link loads the done page.
        QCOMPARE(sim->state().at("users").at(0).at("orders").at(0).at("status").get<int>(), 3);
        evaluate(view, QStringLiteral("document.getElementById('paid').click(); true"));
        QVERIFY(settled.wait(15000));
        QTRY_COMPARE_WITH_TIMEOUT(evaluate(view, QStringLiteral("document.title")).toString(), QStringLiteral("Paid"), 5000);

        // A link of another scheme, clicked by the user, is refused in the view
        // (not handed to the desktop); the page stays.
        messages.clear();
        evaluate(view,
                 QStringLiteral("var a = document.createElement('a'); a.href = 'alipays://platformapi/startapp?x=1';"
                                "a.style.cssText = 'position:fixed;left:0;top:0;width:100%;height:100%;display:block;z-index:99';"
                                "document.body.appendChild(a); true"));
        QWidget *input = view->widget()->focusProxy() ? view->widget()->focusProxy() : view->widget();
        QTest::mouseClick(input, Qt::LeftButton, {}, QPoint(40, 40));
        QTRY_VERIFY_WITH_TIMEOUT(!messages.snacks.isEmpty(), 5000);
        QCOMPARE(messages.snacks.last().text, QStringLiteral("无法打开支付应用"));
        QCOMPARE(evaluate(view, QStringLiteral("document.title")).toString(), QStringLiteral("Paid"));
        // Asked to load one directly, the view refuses it too.
        messages.clear();
        view->load(QUrl(QStringLiteral("file:///etc/hostname")));
        QCOMPARE(messages.snacks.size(), 1);
        QCOMPARE(evaluate(view, QStringLiteral("document.title")).toString(), QStringLiteral("Paid"));
    }

    // The view's process ends on its own: the failure text with Retry, and
    // Retry shows the page in a new one.
    void endedViewProcessAndRetry()
    {
        const QString url = sim->base() + QStringLiteral("/pay/T100");
        PaymentWebViewPage page(url);
        QSignalSpy settled(&page, &PaymentWebViewPage::loadSettled);
        page.resize(520, 720);
        page.show();
        QVERIFY2(settled.wait(30000), "the payment page did not load");
        const QList<qint64> hosts = webHosts();
        QCOMPARE(hosts.size(), 1);
        ::kill(pid_t(hosts.first()), SIGKILL);
        QTRY_VERIFY_WITH_TIMEOUT(page.errorText().has_value(), 10000);
        QCOMPARE(*page.errorText(), l10n::AppLocalizations::current().openPaymentPageFailed() + u' ' + url);
        QVERIFY(!page.isLoading());
        page.retry();
        QVERIFY(settled.wait(30000));
        QVERIFY(!page.errorText());
        QCOMPARE(evaluate(page.view(), QStringLiteral("document.getElementById('paid') !== null")).toBool(), true);
    }

    // On X11 the payment page shows inside the program's window (the view's
    // child embedded), never in a window of its own that the window manager
    // frames. Run on the desktop of the label `desktop` (TV_SHOT_DIR: where
    // to save the picture); other platforms skip it.
    void embeddedOnX11()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("embedding needs X11");
        const QString url = sim->base() + QStringLiteral("/pay/T100");
        PaymentWebViewPage page(url);
        QSignalSpy settled(&page, &PaymentWebViewPage::loadSettled);
        page.resize(520, 720);
        page.show();
        QVERIFY2(settled.wait(30000), "the payment page did not load");
        QVERIFY2(page.view()->widget()->focusProxy(), "the view's window is embedded");
        QTRY_VERIFY_WITH_TIMEOUT(zoomOf(page.view()) < 0.5, 5000);
        QTest::qWait(500);
        const QRect area(page.view()->widget()->mapTo(&page, QPoint(0, 0)), page.view()->widget()->size());
        // Read from the program's own window.
        const QImage shot = page.screen()->grabWindow(page.winId()).toImage();
        if (const QByteArray dir = qgetenv("TV_SHOT_DIR"); !dir.isEmpty())
            shot.save(QString::fromLocal8Bit(dir) + QStringLiteral("/payment_webview_x11.png"));
        // The page's text (dark on white) shows inside the view's area.
        int dark = 0;
        for (int y = area.top(); y < area.top() + 80; ++y) {
            for (int x = area.left(); x < area.right(); ++x)
                dark += shot.pixelColor(x, y).lightness() < 100 ? 1 : 0;
        }
        QVERIFY2(dark > 50, qPrintable(QString::number(dark)));
        int inside = 0;
        const QList<test::XWindow> outside
            = test::xWindowsOutside(QLatin1String(webview::hostProgramName), quint64(page.winId()), &inside);
        QVERIFY2(outside.isEmpty(), "a window of the web view's child outside the program's");
        QCOMPARE(inside, 1);
    }

    void failedLoadAndRetry()
    {
        const QString url = QStringLiteral("http://127.0.0.1:%1/pay/T1").arg(closedPort());
        PaymentWebViewPage page(url);
        page.resize(520, 720);
        page.show();
        QTRY_VERIFY_WITH_TIMEOUT(page.errorText().has_value(), 20000);
        QVERIFY(!page.isLoading());
        QVERIFY2(page.errorText()->contains(QStringLiteral(": ")), qPrintable(*page.errorText()));
        page.retry();
        QVERIFY(page.isLoading());
        QVERIFY(!page.errorText());
        QTRY_VERIFY_WITH_TIMEOUT(page.errorText().has_value(), 20000);
    }
};

int main(int argc, char **argv)
{
    // Qt WebEngine shares GL contexts with the application's; set before the application.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    TestPaymentWebView test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_payment_webview.moc"
