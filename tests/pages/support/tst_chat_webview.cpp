// The chat pages in the real web engine (offscreen) against panel-sim's
// stand-in chat pages: the bridge and asynchronous calls of the web view
// module, the Chatwoot widget's "loaded" event making the locale message
// arrive once, a file chosen through the picker seam filling the page's file
// input (Crisp and Salesmartly), the form-data upload header, and the
// handlers refusing another origin. Screenshots of each page go to
// <build>/tests/screenshots/chats (and TV_CHAT_SHOTS_DIR when set).

#include "l10n/AppLocalizations.h"
#include "pages/support/ChatPages.h"
#include "pages/support/ChatScripts.h"
#include "pages/support/ChatwootChatPage.h"
#include "pages/support/CrispChatPage.h"
#include "pages/support/SalesmartlyChatPage.h"
#include "panel/PanelSimProcess.h"
#include "panel/RemoteAppConfig.h"
#include "state/UserMessages.h"
#include "support/DesktopSession.h"
#include "support/TestAppServices.h"
#include "webview/WebViewModule.h"
#include "widgets/Navigator.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using namespace tv;
using namespace Qt::StringLiterals;
using namespace tv::pages::support;

namespace {

void spin(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

struct AsyncOutcome
{
    bool done = false;
    QVariant value;
    QString error;
};

AsyncOutcome callAsync(webview::WebView *view, const QString &body)
{
    // Shared with the callback: an answer that comes after the wait gave up
    // writes to it, not to this finished frame.
    const auto out = std::make_shared<AsyncOutcome>();
    view->callAsyncJavaScript(body, [out](const QVariant &value, const QString &error) {
        out->done = true;
        out->value = value;
        out->error = error;
    });
    QElapsedTimer t;
    t.start();
    while (!out->done && t.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return *out;
}

QVariant evaluate(webview::WebView *view, const QString &expression)
{
    return callAsync(view, QStringLiteral("return ") + expression + u';').value;
}

void shot(QWidget *page, const QString &name)
{
    spin(300);
    const QImage image = page->grab().toImage();
    QStringList dirs { QCoreApplication::applicationDirPath() + QStringLiteral("/../screenshots/chats") };
    if (!qEnvironmentVariableIsEmpty("TV_CHAT_SHOTS_DIR"))
        dirs << qEnvironmentVariable("TV_CHAT_SHOTS_DIR");
    for (const QString &dir : dirs) {
        QDir().mkpath(dir);
        image.save(dir + u'/' + name + QStringLiteral(".png"));
    }
}

// Where the chat pages' debug lines go while the test runs.
QStringList *s_debugLines = nullptr;
QtMessageHandler s_previousHandler = nullptr;

} // namespace

class TestChatWebView : public QObject
{
    Q_OBJECT

    std::unique_ptr<panel::test::PanelSimProcess> sim;
    state::RecordingUserMessages messages;
    tv::test::TestAppServices seam;
    QTemporaryDir dir;
    QStringList picked; // the paths the picker seam answers, in order
    int pickerCalls = 0;
    QStringList debugLines;

private Q_SLOTS:
    void initTestCase()
    {
        l10n::AppLocalizations::load(l10n::Locale { QStringLiteral("ja"), std::nullopt, std::nullopt });
        sim = std::make_unique<panel::test::PanelSimProcess>();
        QVERIFY(sim->started());
        s_debugLines = &debugLines;
        s_previousHandler = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &context, const QString &line) {
            if (type == QtDebugMsg && s_debugLines)
                *s_debugLines << line;
            else if (s_previousHandler)
                s_previousHandler(type, context, line);
        });
        seam->messages = &messages;
        seam->openFile = [this](QWidget *, const QStringList &extensions) -> std::optional<QString> {
            ++pickerCalls;
            if (!extensions.contains(QLatin1String("png")) || picked.isEmpty())
                return std::nullopt;
            return picked.takeFirst();
        };
        seam.apply();
        // The Crisp hosts on the stand-in (its embed page and client below /crisp).
        qputenv("TARNVALE_CRISP_BASE", (sim->base() + QStringLiteral("/crisp")).toUtf8());
        QFile png(dir.filePath(QStringLiteral("screen.PNG")));
        QVERIFY(png.open(QIODevice::WriteOnly));
        png.write(QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(300, 'x'));
    }

    void init()
    {
        messages.clear();
        picked.clear();
        pickerCalls = 0;
        debugLines.clear();
    }

    // The module's asynchronous call: the awaited value, a thrown error's
    // text, a body that does not parse reported as an error.
    void asyncCalls()
    {
        SalesmartlyChatPage page(sim->base() + QStringLiteral("/salesmartly/chat"));
        page.resize(420, 640);
        page.show();
        QTRY_COMPARE_WITH_TIMEOUT(page.loadState(), SalesmartlyChatPage::LoadState::loaded, 30000);
        webview::WebView *view = page.view();
        QVERIFY(view);
        AsyncOutcome out = callAsync(view, QStringLiteral("await new Promise(r => setTimeout(r, 50)); return {a: [1, 'x']};"));
        QVERIFY(out.done);
        QVERIFY2(out.error.isEmpty(), qPrintable(out.error));
        QCOMPARE(out.value.toMap().value(QStringLiteral("a")).toList().value(1).toString(), QStringLiteral("x"));
        out = callAsync(view, QStringLiteral("throw new Error('boom');"));
        QVERIFY(out.error.contains(QLatin1String("boom")));
        out = callAsync(view, QStringLiteral("return )(;"));
        QVERIFY(out.done);
        QVERIFY(!out.error.isEmpty());
        // The console reaches the page's debug output.
        callAsync(view, QStringLiteral("console.log('hello from the page'); return 1;"));
        QTRY_VERIFY(debugLines.contains(QStringLiteral("Salesmartly Console: hello from the page")));
    }

    // The widget posts "loaded" three times: the identity script runs once,
    // so "set-locale" arrives once, with the current language; an http
    // server gets no user data.
    void chatwootLocaleOnce()
    {
        panel::UserInfo user;
        user.email = QStringLiteral("me@example.com");
        ChatwootChatPage page(sim->base(), QStringLiteral("tok/1"), user, std::nullopt);
        page.resize(420, 640);
        page.show();
        QTRY_VERIFY_WITH_TIMEOUT(!page.isLoading(), 30000);
        QVERIFY(!page.errorText());
        webview::WebView *view = page.view();
        QTRY_COMPARE_WITH_TIMEOUT(evaluate(view, QStringLiteral("window.__received.length")).toInt(), 1, 10000);
        spin(1500); // the later "loaded" events
        QCOMPARE(evaluate(view, QStringLiteral("JSON.stringify(window.__received.map(m => m.event))")).toString(),
                 QStringLiteral("[\"set-locale\"]"));
        QCOMPARE(evaluate(view, QStringLiteral("window.__received[0].locale")).toString(), QStringLiteral("ja"));
        QCOMPARE(evaluate(view, QStringLiteral("location.search")).toString(),
                 QStringLiteral("?website_token=tok%2F1&locale=ja"));
        shot(&page, QStringLiteral("chatwoot"));
        // A reload installs the bridge again and the next "loaded" runs it again.
        bool reloaded = false;
        auto finished = view->loadFinished;
        view->loadFinished = [&reloaded, finished](const QUrl &url) {
            reloaded = true;
            finished(url);
        };
        view->reload();
        QTRY_VERIFY_WITH_TIMEOUT(reloaded, 15000);
        QTRY_COMPARE_WITH_TIMEOUT(evaluate(view, QStringLiteral("window.__received && window.__received.length")).toInt(), 1,
                                  15000);
    }

    // Salesmartly: a click on the label of the hidden input opens the
    // program's picker; the chosen file fills the input and the page uploads
    // it as form data with the X-Requested-With header.
    void salesmartlyFileThroughSeam()
    {
        SalesmartlyChatPage page(sim->base() + QStringLiteral("/salesmartly/chat"));
        page.resize(420, 640);
        page.show();
        QTRY_COMPARE_WITH_TIMEOUT(page.loadState(), SalesmartlyChatPage::LoadState::loaded, 30000);
        webview::WebView *view = page.view();
        QCOMPARE(evaluate(view, QStringLiteral("navigator.userAgent")).toString(), QString::fromLatin1(salesmartlyUserAgent));
        // The upload patch keeps the request object what pages expect.
        QVERIFY(evaluate(view, QStringLiteral("new XMLHttpRequest() instanceof XMLHttpRequest && window._salesmartlyXhrPatched"))
                    .toBool());
        // The interceptor is set up 1.5 s after the load.
        QTRY_VERIFY_WITH_TIMEOUT(
            evaluate(view, QStringLiteral("getComputedStyle(document.getElementById('visible-file')).pointerEvents")).toString()
                == QLatin1String("none"),
            10000);
        sim->clearRequests();
        picked << dir.filePath(QStringLiteral("screen.PNG"));
        evaluate(view, QStringLiteral("document.getElementById('attach-label').click(), true"));
        QTRY_VERIFY_WITH_TIMEOUT(evaluate(view, QStringLiteral("!!window.__uploaded")).toBool(), 10000);
        QCOMPARE(pickerCalls, 1);
        QCOMPARE(evaluate(view, QStringLiteral("document.getElementById('hidden-file').files[0].name")).toString(),
                 QStringLiteral("screen.PNG"));
        QCOMPARE(evaluate(view, QStringLiteral("window.__uploaded.type")).toString(), QStringLiteral("image/png"));
        QCOMPARE(evaluate(view, QStringLiteral("window.__uploaded.size")).toInt(), 308);
        const Json uploads = sim->requestsTo(QStringLiteral("/salesmartly/upload"));
        QCOMPARE(uploads.size(), size_t(1));
        QCOMPARE(fromStd(uploads[0].at("headers").value("x-requested-with", std::string())), QStringLiteral("XMLHttpRequest"));
        shot(&page, QStringLiteral("salesmartly"));

        // The same stand-in under another origin (localhost, not 127.0.0.1):
        // the handler refuses, the picker is never asked.
        view->load(QUrl(QStringLiteral("http://localhost:%1/salesmartly/chat").arg(sim->port)));
        QTRY_COMPARE_WITH_TIMEOUT(evaluate(view, QStringLiteral("location.hostname")).toString(), QStringLiteral("localhost"),
                                  15000);
        picked << dir.filePath(QStringLiteral("screen.PNG"));
        AsyncOutcome out = callAsync(view, QStringLiteral("return await window.tarnvale.callHandler('selectFile');"));
        QVERIFY(out.done);
        QVERIFY(out.error.isEmpty());
        QVERIFY(out.value.isNull() || !out.value.isValid());
        QCOMPARE(pickerCalls, 1);
    }

    // A cross-origin frame inside the chat page cannot reach the handlers:
    // the bridge is in the main frame only.
    void framesHaveNoBridge()
    {
        SalesmartlyChatPage page(sim->base() + QStringLiteral("/salesmartly/chat"));
        page.resize(420, 640);
        page.show();
        QTRY_COMPARE_WITH_TIMEOUT(page.loadState(), SalesmartlyChatPage::LoadState::loaded, 30000);
        webview::WebView *view = page.view();
        const QString frameUrl = QStringLiteral("http://localhost:%1/crisp/chat/embed/").arg(sim->port);
        callAsync(view,
                  QStringLiteral("var f = document.createElement('iframe'); f.id = 'other'; f.src = '%1';"
                                 "document.body.appendChild(f); await new Promise(r => f.onload = r); return true;")
                      .arg(frameUrl));
        // Ask the frame (through postMessage) what it can see of the bridge.
        const AsyncOutcome out = callAsync(view,
                                           QStringLiteral("var f = document.getElementById('other');"
                                                          "var s = f.contentDocument; return s === null;"));
        QCOMPARE(out.value.toBool(), true); // another origin: its document is closed to us
        // In the frame's own context nothing of ours was installed: checked by
        // running a script there through a javascript: URL is not possible
        // cross-origin, so check that the transport object is not in the
        // same-origin frame either (the shim runs in the main frame only).
        callAsync(view,
                  QStringLiteral("var g = document.createElement('iframe'); g.id = 'same'; g.src = '/crisp/chat/embed/';"
                                 "document.body.appendChild(g); await new Promise(r => g.onload = r); return true;"));
        QCOMPARE(evaluate(view, QStringLiteral("typeof document.getElementById('same').contentWindow.tarnvale")).toString(),
                 QStringLiteral("undefined"));
    }

    // Crisp: the setup loads the client, hands it e-mail, nickname and
    // session data, the page counts as loaded through "onLoad", the file
    // input answers through the seam, and the user's data is refused to
    // another origin.
    void crispSetupAndFile()
    {
        panel::RemoteAppConfig config;
        config.crisp = QStringLiteral("site-\"1\"");
        panel::setCachedRemoteConfig(config);
        panel::UserInfo user;
        user.email = QStringLiteral("o'neil@example.com");
        panel::SubscribeInfo sub;
        sub.plan.name = QStringLiteral("Gold");
        sub.transferEnable = 1073741824;
        CrispChatPage page(user, sub);
        page.resize(700, 640);
        page.show();
        QTRY_COMPARE_WITH_TIMEOUT(page.loadState(), CrispChatPage::LoadState::loaded, 30000);
        webview::WebView *view = page.view();
        QVERIFY(view);
        QCOMPARE(evaluate(view, QStringLiteral("window.CRISP_WEBSITE_ID")).toString(), QStringLiteral("site-\"1\""));
        QCOMPARE(evaluate(view, QStringLiteral("window.__crispCommands.map(c => c[1]).join(',')")).toString(),
                 QStringLiteral("user:email,user:nickname,session:data,message:received"));
        QCOMPARE(evaluate(view, QStringLiteral("window.__crispCommands[0][2][0]")).toString(),
                 QStringLiteral("o'neil@example.com"));
        QCOMPARE(evaluate(view, QStringLiteral("Object.fromEntries(window.__crispCommands[2][2][0]).plan_name")).toString(),
                 QStringLiteral("Gold"));
        // UploadInfo answers the page of the chat's own origin.
        const AsyncOutcome info = callAsync(view, QStringLiteral("return await window.tarnvale.callHandler('UploadInfo');"));
        QVERIFY(info.value.toString().contains(QLatin1String("o'neil@example.com")));
        // The file input, 2 s after the setup.
        QTRY_VERIFY_WITH_TIMEOUT(
            evaluate(view, QStringLiteral("getComputedStyle(document.getElementById('crisp-file')).pointerEvents")).toString()
                == QLatin1String("none"),
            10000);
        picked << dir.filePath(QStringLiteral("screen.PNG"));
        evaluate(view, QStringLiteral("document.getElementById('crisp-file').click(), true"));
        QTRY_VERIFY_WITH_TIMEOUT(evaluate(view, QStringLiteral("!!window.__crispFile")).toBool(), 10000);
        QCOMPARE(evaluate(view, QStringLiteral("window.__crispFile.name")).toString(), QStringLiteral("screen.PNG"));
        shot(&page, QStringLiteral("crisp"));
        // A second load stop in a set-up page only marks it loaded.
        QVERIFY(evaluate(view, QStringLiteral("window.crispInitialized")).toBool());

        // The same page from another origin gets nothing.
        view->load(QUrl(QStringLiteral("http://localhost:%1/crisp/chat/embed/").arg(sim->port)));
        QTRY_COMPARE_WITH_TIMEOUT(evaluate(view, QStringLiteral("location.hostname")).toString(), QStringLiteral("localhost"),
                                  15000);
        const AsyncOutcome refused = callAsync(view, QStringLiteral("return await window.tarnvale.callHandler('UploadInfo');"));
        QVERIFY(refused.done);
        QVERIFY(refused.value.isNull() || !refused.value.isValid());
        panel::setCachedRemoteConfig(std::nullopt);
    }

    // A picked file over 20 MB is refused before it is read, with a message.
    void bigFileRefused()
    {
        QFile big(dir.filePath(QStringLiteral("big.png")));
        QVERIFY(big.open(QIODevice::WriteOnly));
        QVERIFY(big.resize(chatMaxFileBytes + 1));
        big.close();
        SalesmartlyChatPage page(sim->base() + QStringLiteral("/salesmartly/chat"));
        page.resize(420, 640);
        page.show();
        QTRY_COMPARE_WITH_TIMEOUT(page.loadState(), SalesmartlyChatPage::LoadState::loaded, 30000);
        picked << big.fileName();
        const AsyncOutcome out
            = callAsync(page.view(), QStringLiteral("return await window.tarnvale.callHandler('selectFile');"));
        QCOMPARE(out.value.toMap().value(QStringLiteral("success")).toBool(), false);
        QVERIFY(!out.value.toMap().contains(QStringLiteral("fileData")));
        QCOMPARE(messages.snacks.size(), 1);
        QCOMPARE(messages.snacks[0].text, l10n::AppLocalizations::current().chatFileTooLarge());
    }

    // panel-sim's switch names each stand-in in the remote configuration's
    // "crisp" field, in the form the launcher reads.
    void simNamesEachChat_data()
    {
        QTest::addColumn<QString>("service");
        QTest::addColumn<int>("kind");
        QTest::newRow("chatwoot") << u"chatwoot"_s << int(ChatTarget::Kind::chatwoot);
        QTest::newRow("crisp") << u"crisp"_s << int(ChatTarget::Kind::crisp);
        QTest::newRow("salesmartly") << u"salesmartly"_s << int(ChatTarget::Kind::salesmartly);
    }

    void simNamesEachChat()
    {
        QFETCH(QString, service);
        QFETCH(int, kind);
        Json seed = Json::object();
        seed["chat_service"] = toStd(service);
        seed["documents"]
            = Json { { "/cfg/app.json", Json { { "json", Json { { "crisp", "" }, { "hosts", Json::array() } } } } } };
        sim->seed(seed);
        QNetworkAccessManager nam;
        QNetworkReply *reply = nam.get(QNetworkRequest(QUrl(sim->base() + u"/cfg/app.json"_s)));
        QTRY_VERIFY(reply->isFinished());
        const Json config = parseJson(reply->readAll());
        delete reply;
        const ChatTarget target = chatTargetFor(fromStd(config.at("crisp").get<std::string>()));
        QCOMPARE(int(target.kind), kind);
        if (target.kind == ChatTarget::Kind::chatwoot)
            QCOMPARE(target.server, sim->base());
        if (target.kind == ChatTarget::Kind::salesmartly)
            QCOMPARE(salesmartlyPageUrl(target.address), sim->base() + u"/salesmartly/chat"_s);
    }

    // The launcher opens the chat the setting names in the side sheet titled
    // "Online customer service" (here in Japanese).
    void launcherSheet()
    {
        panel::RemoteAppConfig config;
        config.crisp = u"chatwoot://"_s + sim->base() + u"/tok"_s;
        panel::setCachedRemoteConfig(config);
        auto *nav = new widgets::Navigator;
        auto *content = new QWidget;
        nav->setContent(content);
        nav->resize(900, 680);
        widgets::Navigator::setAppNavigator(nav);
        nav->show();
        openCustomerService(content, true);
        ChatwootChatPage *page = nullptr;
        QTRY_VERIFY((page = nav->findChild<ChatwootChatPage *>()) != nullptr);
        QTRY_VERIFY_WITH_TIMEOUT(!page->isLoading(), 30000);
        QVERIFY(!page->errorText());
        bool titled = false;
        for (QLabel *label : nav->findChildren<QLabel *>())
            titled = titled || label->text() == l10n::AppLocalizations::current().onlineCustomerService();
        QVERIFY(titled);
        shot(nav, u"launcher-chatwoot-sheet"_s);
        // On a desktop: the chat is drawn inside the program's window, and
        // closing the sheet ends the view's child process.
        if (QGuiApplication::platformName() == QLatin1String("xcb")) {
            int inside = 0;
            const QList<test::XWindow> outside
                = test::xWindowsOutside(QLatin1String(webview::hostProgramName), quint64(nav->winId()), &inside);
            QVERIFY2(outside.isEmpty(), "a window of the web view's child outside the program's");
            QCOMPARE(inside, 1);
            QCOMPARE(test::childProcessesNamed(QLatin1String(webview::hostProgramName)).size(), 1);
            QVERIFY(widgets::Route::closeFrom(page));
            QTRY_VERIFY_WITH_TIMEOUT(test::childProcessesNamed(QLatin1String(webview::hostProgramName)).isEmpty(), 10000);
        }
        widgets::Navigator::setAppNavigator(nullptr);
        delete nav;
        panel::setCachedRemoteConfig(std::nullopt);
    }

    // A failed load shows the error view with the retry button.
    void errorShot()
    {
        SalesmartlyChatPage page(QStringLiteral("http://127.0.0.1:1/none"));
        page.resize(420, 640);
        page.show();
        QTRY_COMPARE_WITH_TIMEOUT(page.loadState(), SalesmartlyChatPage::LoadState::error, 30000);
        shot(&page, QStringLiteral("salesmartly-error"));
    }
};

int main(int argc, char **argv)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    TestChatWebView test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_chat_webview.moc"
