// The web view shown by its child process (tarnvale-webhost), through the
// program's stand-in widget, against pages of a small loopback server of this
// test: loads and script values come back, the navigation policy is asked
// in the program and its refusal holds in the child, the program never waits
// for a stopped child, and the child (with the engine's helpers) ends with
// the widget, when its input closes, or reports a crash.

#include "support/DesktopSession.h"
#include "webhost/WebHostProtocol.h"
#include "webview/WebViewModule.h"

#include <QApplication>
#include <QCborMap>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <atomic>
#include <chrono>
#include <csignal>
#include <memory>
#include <thread>

using namespace tv;
using namespace tv::webview;

namespace {

// Serves "/<name>" as a page titled <name>, "/wide" with a wide body.
class PageServer
{
public:
    PageServer()
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                    const QByteArray request = socket->readAll();
                    const QByteArray path = request.split(' ').value(1);
                    const QByteArray name = path.mid(1).split('?').value(0);
                    const QByteArray style = name == "green" ? " style=\"background:#00c000\"" : "";
                    const QByteArray body = "<html><head><title>" + name + "</title></head><body" + style + "><p id=\"p\">" + name
                        + "</p><a id=\"two\" href=\"/two\">two</a>"
                        + "<input id=\"in\" style=\"position:fixed;left:100px;top:100px;width:200px\"></body></html>";
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nConnection: close\r\n"
                                  "Content-Length: "
                                  + QByteArray::number(body.size()) + "\r\n\r\n" + body);
                    socket->disconnectFromHost();
                });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    QUrl url(const QString &path) const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path));
    }

private:
    QTcpServer m_server;
};

QList<qint64> descendants(qint64 pid)
{
    QList<qint64> out;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile f(tasks.filePath(task) + QStringLiteral("/children"));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &child : f.readAll().split(' ')) {
            if (!child.trimmed().isEmpty()) {
                const qint64 c = child.trimmed().toLongLong();
                out << c << descendants(c);
            }
        }
    }
    return out;
}

bool alive(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return false;
    // "pid (name) S ...": a zombie has ended.
    const QByteArray stat = f.readAll();
    return stat.mid(stat.lastIndexOf(')') + 2, 1) != "Z";
}

// The child processes running tarnvale-webhost.
QList<qint64> hostChildren()
{
    QList<qint64> out;
    for (qint64 pid : descendants(QCoreApplication::applicationPid())) {
        if (QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid)).endsWith(QLatin1String("/tarnvale-webhost")))
            out << pid;
    }
    return out;
}

QVariant evaluate(WebView *view, const QString &script, bool *answered = nullptr)
{
    QVariant result;
    bool done = false;
    view->runJavaScript(script, [&](const QVariant &value) {
        result = value;
        done = true;
    });
    QElapsedTimer t;
    t.start();
    while (!done && t.elapsed() < 15000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    if (answered)
        *answered = done;
    return result;
}

struct Events
{
    QList<QUrl> started, finished, refused;
    QList<std::pair<QUrl, bool>> asked;
    int renderEnded = 0;
};

std::unique_ptr<QWidget> makeView(WebView **out, Events &events)
{
    auto holder = std::make_unique<QWidget>();
    QString error;
    WebView *view = createWebView(holder.get(), &error);
    *out = view;
    if (!view) {
        qWarning("no view: %s", qPrintable(error));
        return holder;
    }
    view->widget()->resize(400, 300);
    holder->resize(400, 300);
    holder->show();
    view->loadStarted = [&events](const QUrl &url) { events.started << url; };
    view->loadFinished = [&events](const QUrl &url) { events.finished << url; };
    view->navigationRefused = [&events](const QUrl &url) { events.refused << url; };
    view->renderProcessEnded = [&events] { ++events.renderEnded; };
    return holder;
}

} // namespace

class TestHostedWebView : public QObject
{
    Q_OBJECT

    PageServer server;

private Q_SLOTS:
    void loadsAndAnswersScripts()
    {
        Events events;
        WebView *view = nullptr;
        auto holder = makeView(&view, events);
        QVERIFY(view);
        QVERIFY2(hostChildren().size() == 1, "one child per view");
        const QUrl one = server.url(QStringLiteral("/one"));
        view->load(one);
        QCOMPARE(view->url(), one);
        QTRY_COMPARE_WITH_TIMEOUT(events.finished.size(), 1, 30000);
        QCOMPARE(events.finished.first(), one);

        QCOMPARE(evaluate(view, QStringLiteral("document.title")).toString(), QStringLiteral("one"));
        const QVariantMap value = evaluate(view, QStringLiteral("({n: 2.5, list: [1, 'x', null], yes: true})")).toMap();
        QCOMPARE(value.value(QStringLiteral("n")).toDouble(), 2.5);
        QCOMPARE(value.value(QStringLiteral("list")).toList().value(1).toString(), QStringLiteral("x"));
        QCOMPARE(value.value(QStringLiteral("yes")).toBool(), true);
        // The child has the size of the program's widget.
        QTRY_COMPARE_WITH_TIMEOUT(evaluate(view, QStringLiteral("window.innerWidth")).toInt(), 400, 5000);
        view->widget()->resize(640, 300);
        QTRY_COMPARE_WITH_TIMEOUT(evaluate(view, QStringLiteral("window.innerWidth")).toInt(), 640, 5000);
        view->setZoomFactor(2.0);
        QCOMPARE(view->zoomFactor(), 2.0);
        QTRY_COMPARE_WITH_TIMEOUT(evaluate(view, QStringLiteral("window.innerWidth")).toInt(), 320, 5000);

        // Navigation inside the page: the child's URL comes back.
        evaluate(view, QStringLiteral("document.getElementById('two').click(); true"));
        QTRY_COMPARE_WITH_TIMEOUT(events.finished.size(), 2, 15000);
        QCOMPARE(view->url(), server.url(QStringLiteral("/two")));
        QCOMPARE(events.renderEnded, 0);
    }

    void navigationPolicy()
    {
        Events events;
        WebView *view = nullptr;
        auto holder = makeView(&view, events);
        QVERIFY(view);
        view->acceptNavigation = [&events](const QUrl &url, bool mainFrame) {
            events.asked << std::pair { url, mainFrame };
            return !url.path().startsWith(QLatin1String("/blocked"));
        };
        view->load(server.url(QStringLiteral("/one")));
        QTRY_COMPARE_WITH_TIMEOUT(events.finished.size(), 1, 30000);
        QVERIFY(events.asked.contains(std::pair { server.url(QStringLiteral("/one")), true }));

        // Refused by the program: the child stays on its page.
        const QUrl blocked = server.url(QStringLiteral("/blocked"));
        evaluate(view, QStringLiteral("location.href = '/blocked'; true"));
        QTRY_VERIFY_WITH_TIMEOUT(events.refused.contains(blocked), 10000);
        QVERIFY(events.asked.contains(std::pair { blocked, true }));
        QTest::qWait(300);
        QCOMPARE(evaluate(view, QStringLiteral("document.title")).toString(), QStringLiteral("one"));
        QCOMPARE(events.finished.size(), 1);

        // A frame's navigation is asked as such.
        const QUrl frame = server.url(QStringLiteral("/framed"));
        evaluate(
            view,
            QStringLiteral("var f = document.createElement('iframe'); f.src = '/framed'; document.body.appendChild(f); true"));
        QTRY_VERIFY_WITH_TIMEOUT(events.asked.contains(std::pair { frame, false }), 10000);

        // A link of another scheme, clicked by the user (input given to the
        // program's widget): refused in the child without asking.
        const int askedBefore = int(events.asked.size());
        evaluate(view,
                 QStringLiteral("var a = document.createElement('a'); a.href = 'alipays://platformapi/startapp?x=1';"
                                "a.style.cssText = 'position:fixed;left:0;top:0;width:100%;height:100%;display:block;z-index:99';"
                                "document.body.appendChild(a); true"));
        QTest::mouseClick(view->widget(), Qt::LeftButton, {}, QPoint(40, 40));
        QTRY_VERIFY_WITH_TIMEOUT(events.refused.contains(QUrl(QStringLiteral("alipays://platformapi/startapp?x=1"))), 10000);
        QCOMPARE(int(events.asked.size()), askedBefore);
        // ... and asked of the view directly: refused at once, nothing sent.
        view->load(QUrl(QStringLiteral("file:///etc/hostname")));
        QCOMPARE(events.refused.last(), QUrl(QStringLiteral("file:///etc/hostname")));
        QCOMPARE(evaluate(view, QStringLiteral("document.title")).toString(), QStringLiteral("one"));
    }

    // An answer that comes after the child's time-out counts as a refusal
    // (the late answer is dropped), and the next navigation is asked again.
    void lateNavigationAnswerRefuses()
    {
        Events events;
        WebView *view = nullptr;
        auto holder = makeView(&view, events);
        QVERIFY(view);
        view->acceptNavigation = [](const QUrl &url, bool) {
            if (url.path() == QLatin1String("/slow"))
                QThread::msleep(host::navAnswerTimeoutMs + 700);
            return true;
        };
        view->load(server.url(QStringLiteral("/one")));
        QTRY_COMPARE_WITH_TIMEOUT(events.finished.size(), 1, 30000);
        evaluate(view, QStringLiteral("location.href = '/slow'; true"));
        QTRY_VERIFY_WITH_TIMEOUT(events.refused.contains(server.url(QStringLiteral("/slow"))), 15000);
        QCOMPARE(evaluate(view, QStringLiteral("document.title")).toString(), QStringLiteral("one"));
        evaluate(view, QStringLiteral("location.href = '/two'; true"));
        QTRY_VERIFY_WITH_TIMEOUT(events.finished.contains(server.url(QStringLiteral("/two"))), 15000);
    }

    // Every member returns at once while the child cannot answer; the
    // answers come once it runs again.
    void neverWaitsForTheChild()
    {
        Events events;
        WebView *view = nullptr;
        auto holder = makeView(&view, events);
        QVERIFY(view);
        view->load(server.url(QStringLiteral("/one")));
        QTRY_COMPARE_WITH_TIMEOUT(events.finished.size(), 1, 30000);
        const QList<qint64> children = hostChildren();
        QCOMPARE(children.size(), 1);
        ::kill(pid_t(children.first()), SIGSTOP);
        // A member that waited on the stopped child would never return: a
        // watchdog wakes the child after a minute, and the test fails.
        std::atomic<bool> returned = false;
        std::atomic<bool> woken = false;
        std::thread watchdog([&returned, &woken, pid = pid_t(children.first())] {
            for (int i = 0; i < 600 && !returned; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (!returned) {
                woken = true;
                ::kill(pid, SIGCONT);
            }
        });
        QVariant late;
        bool answered = false;
        view->runJavaScript(QStringLiteral("document.title"), [&](const QVariant &v) {
            late = v;
            answered = true;
        });
        // Large enough to fill the pipe: still no wait.
        view->addUserScript(QString(300000, u'x'));
        view->setZoomFactor(1.5);
        view->setUserAgent(QStringLiteral("Agent"));
        view->widget()->resize(500, 300);
        view->reload();
        view->load(server.url(QStringLiteral("/two")));
        QCoreApplication::processEvents();
        returned = true;
        watchdog.join();
        QVERIFY(!woken);
        QTest::qWait(200);
        QVERIFY(!answered);
        ::kill(pid_t(children.first()), SIGCONT);
        QTRY_VERIFY_WITH_TIMEOUT(answered, 10000);
        QCOMPARE(late.toString(), QStringLiteral("one"));
        QTRY_VERIFY_WITH_TIMEOUT(events.finished.contains(server.url(QStringLiteral("/two"))), 15000);
        QCOMPARE(events.renderEnded, 0);
    }

    void childEndsWithTheWidget()
    {
        Events events;
        WebView *view = nullptr;
        auto holder = makeView(&view, events);
        QVERIFY(view);
        view->load(server.url(QStringLiteral("/one")));
        QTRY_COMPARE_WITH_TIMEOUT(events.finished.size(), 1, 30000);
        const QList<qint64> children = hostChildren();
        QCOMPARE(children.size(), 1);
        // The child and the engine's helper processes under it.
        QList<qint64> all = children;
        all += descendants(children.first());
        QVERIFY2(all.size() > 1, "the engine runs helper processes");
        holder.reset();
        QCOMPARE(events.renderEnded, 0);
        QTRY_VERIFY_WITH_TIMEOUT(std::none_of(all.begin(), all.end(), alive), host::quitGraceMs + 3000);
        QCOMPARE(events.renderEnded, 0);
    }

    // The program gone (its end of the pipe closed): the child ends by itself.
    void childEndsWhenItsInputCloses()
    {
        QString error;
        const QString program = LateModule::programPath(hostProgramName, &error);
        QVERIFY2(!program.isEmpty(), qPrintable(error));
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(program, QStringList());
        QVERIFY(child.waitForStarted(5000));
        QCborMap hello = host::message(host::ops::hello);
        hello.insert(QLatin1String(host::keys::width), 200);
        hello.insert(QLatin1String(host::keys::height), 200);
        child.write(host::frame(hello));
        child.closeWriteChannel();
        QVERIFY(child.waitForFinished(15000));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
    }

    // Asked to embed into a window that is not there, the child ends instead
    // of showing its window on its own (the window manager would frame it).
    void childNeverStandsAlone()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("embedding needs X11");
        QString error;
        const QString program = LateModule::programPath(hostProgramName, &error);
        QVERIFY2(!program.isEmpty(), qPrintable(error));
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(program, QStringList());
        QVERIFY(child.waitForStarted(5000));
        QCborMap hello = host::message(host::ops::hello);
        hello.insert(QLatin1String(host::keys::embed), true);
        hello.insert(QLatin1String(host::keys::parent), qint64(0x3fffff1));
        hello.insert(QLatin1String(host::keys::width), 200);
        hello.insert(QLatin1String(host::keys::height), 200);
        child.write(host::frame(hello));
        QVERIFY(child.waitForFinished(15000));
        const QList<test::XWindow> tree = test::xWindowTree();
        QVERIFY(std::none_of(tree.begin(), tree.end(),
                             [](const test::XWindow &w) { return w.instance == QLatin1String(hostProgramName); }));
    }

    // The child's ids are read as whole numbers in range: a message whose id
    // is a double (even 1.0), NaN, huge or text is dropped; an integer id
    // answers the call. A stand-in child writes the frames.
    void oddIdsAreDropped()
    {
        QString error;
        const auto create = LateModule::resolveAs<TvHostedWebViewCreate>(hostViewModuleName, hostViewCreateSymbol, &error);
        QVERIFY2(create, qPrintable(error));
        const auto result = [](const QCborValue &id, const QString &value) {
            QCborMap m = host::message(host::ops::jsResult);
            m.insert(QLatin1String(host::keys::id), id);
            m.insert(QLatin1String(host::keys::value), value);
            return host::frame(m);
        };
        QByteArray frames;
        for (const QCborValue &odd : { QCborValue(1.0), QCborValue(qQNaN()), QCborValue(1e300), QCborValue(-qInf()),
                                       QCborValue(QStringLiteral("1")), QCborValue(QCborValue::Null) })
            frames += result(odd, QStringLiteral("odd"));
        frames += result(QCborValue(qint64(1)), QStringLiteral("right"));
        QTemporaryDir dir;
        QFile framesFile(dir.filePath(QStringLiteral("frames")));
        QVERIFY(framesFile.open(QIODevice::WriteOnly));
        framesFile.write(frames);
        framesFile.close();
        QFile script(dir.filePath(QStringLiteral("child.sh")));
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\ncat '" + framesFile.fileName().toLocal8Bit() + "'\nexec cat >/dev/null\n");
        script.close();
        script.setPermissions(script.permissions() | QFileDevice::ExeOwner);

        QWidget holder;
        WebView *view = create(&holder, script.fileName());
        QVERIFY(view);
        QStringList values;
        view->runJavaScript(QStringLiteral("1"), [&values](const QVariant &value) { values << value.toString(); });
        QTRY_COMPARE_WITH_TIMEOUT(values, QStringList { QStringLiteral("right") }, 10000);
    }

    // What the chats use: user agent, user scripts at document creation, the
    // handler bridge with its origin and a later answer, asynchronous calls
    // (value and error), console messages, load start and reload.
    void scriptsAndHandlers()
    {
        Events events;
        WebView *view = nullptr;
        auto holder = makeView(&view, events);
        QVERIFY(view);
        QList<std::pair<int, QString>> console;
        view->consoleMessage = [&console](int level, const QString &text) { console << std::pair { level, text }; };
        QStringList origins;
        view->setUserAgent(QStringLiteral("TarnvaleTest/1"));
        view->addUserScript(QStringLiteral("window.__early = document.readyState + ':' + typeof window.tarnvale;"));
        QWidget *context = holder.get();
        view->addScriptHandler(
            QStringLiteral("echo"),
            [&origins, context](const QString &origin, const QVariantList &args, WebView::HandlerReply reply) {
                origins << origin;
                QTimer::singleShot(50, context, [reply, args] { reply(QVariantMap { { QStringLiteral("got"), args } }); });
            });
        const QUrl one = server.url(QStringLiteral("/one"));
        view->load(one);
        QTRY_COMPARE_WITH_TIMEOUT(events.finished.size(), 1, 30000);

        const auto callAsync = [view](const QString &body, QString *error) {
            QVariant value;
            bool done = false;
            view->callAsyncJavaScript(body, [&](const QVariant &v, const QString &e) {
                value = v;
                *error = e;
                done = true;
            });
            QElapsedTimer t;
            t.start();
            while (!done && t.elapsed() < 15000)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            if (!done)
                *error = QStringLiteral("no answer");
            return value;
        };
        QString error;
        callAsync(QStringLiteral("return 1;"), &error);
        if (error == QLatin1String("not supported"))
            QSKIP("the web-view module has no asynchronous calls yet");
        QVERIFY(events.started.contains(one));
        QCOMPARE(evaluate(view, QStringLiteral("navigator.userAgent")).toString(), QStringLiteral("TarnvaleTest/1"));
        QCOMPARE(evaluate(view, QStringLiteral("window.__early")).toString(), QStringLiteral("loading:object"));
        const QVariantList got = callAsync(QStringLiteral("const r = await window.tarnvale.callHandler('echo', 1, 'two');"
                                                          "console.warn('answered'); return r.got;"),
                                           &error)
                                     .toList();
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(got.size(), 2);
        QCOMPARE(got.value(0).toDouble(), 1.0);
        QCOMPARE(got.value(1).toString(), QStringLiteral("two"));
        QCOMPARE(origins, QStringList { QStringLiteral("http://127.0.0.1:%1").arg(one.port()) });
        QTRY_VERIFY_WITH_TIMEOUT(console.contains(std::pair { 1, QStringLiteral("answered") }), 5000);

        callAsync(QStringLiteral("throw new Error('boom');"), &error);
        QVERIFY2(error.contains(QStringLiteral("boom")), qPrintable(error));

        // A removed handler is not called; the page gets no answer from it
        // (null, as for a name never added).
        view->removeScriptHandler(QStringLiteral("echo"));
        QCOMPARE(callAsync(QStringLiteral("const r = await Promise.race([window.tarnvale.callHandler('echo', 1),"
                                          "new Promise(r => setTimeout(() => r('none'), 1000))]);"
                                          "return r === null || r === 'none' ? 'no answer' : JSON.stringify(r);"),
                           &error)
                     .toString(),
                 QStringLiteral("no answer"));
        QCOMPARE(origins.size(), 1);

        view->reload();
        QTRY_COMPARE_WITH_TIMEOUT(events.finished.size(), 2, 15000);
        QCOMPARE(events.finished.last(), one);
    }

    // On X11 the child's window is embedded in the program's widget and takes
    // its size; what the page draws shows inside the program's window, and
    // the window manager never gets a window of the child (it would frame it
    // as a top-level window of its own). Run on the desktop of the label
    // `desktop` (TV_SHOT_DIR: where to save the picture); other platforms
    // skip it.
    void embedsOnX11()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("embedding needs X11");
        Events events;
        WebView *view = nullptr;
        auto holder = makeView(&view, events);
        QVERIFY(view);
        auto *layout = new QVBoxLayout(holder.get());
        layout->setContentsMargins(20, 20, 20, 20);
        layout->addWidget(view->widget());
        holder->resize(500, 360);
        view->load(server.url(QStringLiteral("/green")));
        QTRY_COMPARE_WITH_TIMEOUT(events.finished.size(), 1, 30000);
        QVERIFY2(view->widget()->focusProxy(), "the child's window is embedded");
        QTRY_COMPARE_WITH_TIMEOUT(evaluate(view, QStringLiteral("window.innerWidth")).toInt(), 460, 5000);
        holder->resize(600, 360);
        QTRY_COMPARE_WITH_TIMEOUT(evaluate(view, QStringLiteral("window.innerWidth")).toInt(), 560, 5000);
        // Read from the program's own window.
        QImage shot;
        QTRY_VERIFY_WITH_TIMEOUT((shot = holder->screen()->grabWindow(holder->winId()).toImage()).pixelColor(300, 300)
                                     == QColor(0, 0xc0, 0),
                                 10000);
        int inside = 0;
        const QList<test::XWindow> outside
            = test::xWindowsOutside(QLatin1String(hostProgramName), quint64(holder->winId()), &inside);
        QVERIFY2(outside.isEmpty(), qPrintable(QStringLiteral("a window of the child outside the program's: %1")
                                                   .arg(outside.isEmpty() ? 0 : outside.first().id, 0, 16)));
        QCOMPARE(inside, 1);
        if (const QByteArray dir = qgetenv("TV_SHOT_DIR"); !dir.isEmpty())
            shot.save(QString::fromLocal8Bit(dir) + QStringLiteral("/hosted_webview_x11.png"));
        // The program's margin is not the page's.
        QVERIFY(shot.pixelColor(5, 5) != QColor(0, 0xc0, 0));

        // The user clicks into the page's field and types (real X input).
        const QString xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
        if (xdotool.isEmpty())
            QSKIP("typing needs xdotool");
        const QPoint field = holder->geometry().topLeft() + QPoint(20 + 150, 20 + 110);
        QVERIFY(QProcess::execute(xdotool,
                                  { QStringLiteral("mousemove"), QString::number(field.x()), QString::number(field.y()),
                                    QStringLiteral("click"), QStringLiteral("1") })
                == 0);
        QTest::qWait(500);
        QVERIFY(QProcess::execute(xdotool, { QStringLiteral("type"), QStringLiteral("abc") }) == 0);
        QTRY_COMPARE_WITH_TIMEOUT(evaluate(view, QStringLiteral("document.getElementById('in').value")).toString(),
                                  QStringLiteral("abc"), 5000);
    }

    void crashIsReported()
    {
        Events events;
        WebView *view = nullptr;
        auto holder = makeView(&view, events);
        QVERIFY(view);
        view->load(server.url(QStringLiteral("/one")));
        QTRY_COMPARE_WITH_TIMEOUT(events.finished.size(), 1, 30000);
        const QList<qint64> children = hostChildren();
        QCOMPARE(children.size(), 1);
        ::kill(pid_t(children.first()), SIGSTOP);
        bool answered = false;
        QVariant value = QStringLiteral("unset");
        view->runJavaScript(QStringLiteral("1"), [&](const QVariant &v) {
            answered = true;
            value = v;
        });
        ::kill(pid_t(children.first()), SIGKILL);
        QTRY_COMPARE_WITH_TIMEOUT(events.renderEnded, 1, 10000);
        // The call the child never answered gets no value; later calls too.
        QVERIFY(answered);
        QVERIFY(!value.isValid());
        bool later = false;
        QVERIFY(!evaluate(view, QStringLiteral("2"), &later).isValid());
        QVERIFY(later);
        QTest::qWait(100);
        QCOMPARE(events.renderEnded, 1);
    }
};

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    TestHostedWebView test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_hosted_webview.moc"
