// The program's side of a web view shown by a child process (tarnvale-webhost,
// webhost/WebHostProtocol.h): a plain widget that forwards every member of
// WebView to the child and calls the view's callbacks with what the child
// reports. Nothing here waits for the child: requests are written and their
// answers come through the event loop; the child's questions (a navigation to
// accept, a script handler's call) are answered from it.
//
// On X11 this widget holds a native window of its own (a window container)
// and the child makes its view's window a child of it before that window is
// ever mapped, so the page is drawn inside the program's window and the
// window manager never sees a window of the child (it would frame it as a
// top-level window of its own). The child's window takes the size and the
// focus from this widget. Elsewhere (offscreen) the child's window is not
// shown here, and this widget forwards its size and the input it gets.
//
// Deleting the widget asks the child to quit, closes its input and kills it
// after quitGraceMs; the QProcess outlives the widget until then.

#include "webhost/WebHostProtocol.h"
#include "webview/WebViewModule.h"

#include <QCborArray>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QProcess>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <map>
#include <memory>

namespace tv::webview {

namespace {

namespace h = tv::webview::host;

QLatin1String key(const char *k)
{
    return QLatin1String(k);
}

class HostedWebView final : public QWidget, public WebView
{
public:
    HostedWebView(QWidget *parent, const QString &program)
        : QWidget(parent)
    {
        setFocusPolicy(Qt::StrongFocus);
        m_embed = QGuiApplication::platformName() == QLatin1String("xcb");
        m_process = new QProcess(this);
        m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        connect(m_process, &QProcess::readyReadStandardOutput, this, [this] { readFrames(); });
        connect(m_process, &QProcess::finished, this, [this] { childEnded(); });
        connect(m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
            if (error == QProcess::FailedToStart)
                childEnded();
        });
        QCborMap hello = h::message(h::ops::hello);
        if (m_embed) {
            m_holder = new QWindow;
            m_container = QWidget::createWindowContainer(m_holder, this);
            m_container->setFocusPolicy(Qt::StrongFocus);
            m_container->setGeometry(rect());
            setFocusProxy(m_container);
            hello.insert(key(h::keys::parent), qint64(m_holder->winId()));
        }
        m_process->start(program, QStringList());
        hello.insert(key(h::keys::embed), m_embed);
        hello.insert(key(h::keys::width), qMax(width(), 1));
        hello.insert(key(h::keys::height), qMax(height(), 1));
        send(hello);
    }

    ~HostedWebView() override
    {
        m_js.clear();
        m_asyncJs.clear();
        m_handlers.clear();
        QObject::disconnect(m_process, nullptr, this, nullptr);
        // The holder (and the child's window in it) stays, unmapped and out
        // of this widget, until the child has ended: the X server would
        // destroy the child's window with it under the child's feet.
        QPointer<QWidget> container = m_container;
        if (container) {
            container->hide();
            container->setParent(nullptr);
        }
        QProcess *process = m_process;
        process->setParent(QCoreApplication::instance());
        if (container)
            QObject::connect(process, &QObject::destroyed, container, &QObject::deleteLater);
        if (process->state() == QProcess::NotRunning) {
            process->deleteLater();
            return;
        }
        send(h::message(h::ops::quit));
        process->closeWriteChannel();
        QObject::connect(process, &QProcess::readyReadStandardOutput, process, [process] { process->readAllStandardOutput(); });
        QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
        QTimer::singleShot(h::quitGraceMs, process, [process] { process->kill(); });
    }

    QWidget *widget() override { return this; }

    void load(const QUrl &url) override
    {
        if (!isWebNavigation(url) || url.isEmpty()) {
            if (navigationRefused)
                navigationRefused(url);
            return;
        }
        m_url = url;
        sendText(h::ops::load, h::keys::url, url.toString(QUrl::FullyEncoded));
    }

    QUrl url() const override { return m_url; }

    void runJavaScript(const QString &script, std::function<void(const QVariant &)> done) override
    {
        const qint64 id = m_nextId++;
        if (done)
            m_js[id] = std::move(done);
        QCborMap m = h::message(h::ops::js);
        m.insert(key(h::keys::id), id);
        m.insert(key(h::keys::script), script);
        send(m);
        if (m_ended)
            finishPending();
    }

    void setZoomFactor(double factor) override
    {
        m_zoom = factor;
        QCborMap m = h::message(h::ops::zoom);
        m.insert(key(h::keys::factor), factor);
        send(m);
    }
    double zoomFactor() const override { return m_zoom; }

    void setUserAgent(const QString &userAgent) override { sendText(h::ops::userAgent, h::keys::text, userAgent); }
    void addUserScript(const QString &source) override { sendText(h::ops::userScript, h::keys::text, source); }

    void callAsyncJavaScript(const QString &body, std::function<void(const QVariant &, const QString &)> done) override
    {
        const qint64 id = m_nextId++;
        if (done)
            m_asyncJs[id] = std::move(done);
        QCborMap m = h::message(h::ops::asyncJs);
        m.insert(key(h::keys::id), id);
        m.insert(key(h::keys::script), body);
        send(m);
        if (m_ended)
            finishPending();
    }

    void reload() override { send(h::message(h::ops::reload)); }

    void addScriptHandler(const QString &name, Handler handler) override
    {
        m_handlers[name] = std::move(handler);
        sendText(h::ops::addHandler, h::keys::name, name);
    }

    void removeScriptHandler(const QString &name) override
    {
        m_handlers.erase(name);
        sendText(h::ops::removeHandler, h::keys::name, name);
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        if (m_container)
            m_container->setGeometry(rect());
        sendSize();
    }

    // Without an embedded window the input this widget gets goes to the child.
    void mousePressEvent(QMouseEvent *event) override { forwardMouse("press", event); }
    void mouseReleaseEvent(QMouseEvent *event) override { forwardMouse("release", event); }
    void mouseDoubleClickEvent(QMouseEvent *event) override { forwardMouse("double", event); }
    void mouseMoveEvent(QMouseEvent *event) override { forwardMouse("move", event); }
    void keyPressEvent(QKeyEvent *event) override { forwardKey("press", event); }
    void keyReleaseEvent(QKeyEvent *event) override { forwardKey("release", event); }

private:
    void send(const QCborMap &message)
    {
        if (m_ended)
            return;
        m_process->write(h::frame(message));
    }

    // The child's window follows this widget's size (embedded, it fills the
    // holder, which the container places).
    void sendSize()
    {
        QCborMap m = h::message(h::ops::size);
        m.insert(key(h::keys::width), width());
        m.insert(key(h::keys::height), height());
        send(m);
    }

    void sendText(const char *op, const char *k, const QString &text)
    {
        QCborMap m = h::message(op);
        m.insert(key(k), text);
        send(m);
    }

    void forwardMouse(const char *type, QMouseEvent *event)
    {
        if (m_container)
            return;
        const QPoint p = event->position().toPoint();
        QCborMap m = h::message(h::ops::mouse);
        m.insert(key(h::keys::type), QLatin1String(type));
        m.insert(key(h::keys::x), p.x());
        m.insert(key(h::keys::y), p.y());
        m.insert(key(h::keys::button), qint64(event->button()));
        m.insert(key(h::keys::buttons), qint64(event->buttons().toInt()));
        m.insert(key(h::keys::modifiers), qint64(event->modifiers().toInt()));
        send(m);
        event->accept();
    }

    void forwardKey(const char *type, QKeyEvent *event)
    {
        if (m_container)
            return;
        QCborMap m = h::message(h::ops::key);
        m.insert(key(h::keys::type), QLatin1String(type));
        m.insert(key(h::keys::key), event->key());
        m.insert(key(h::keys::modifiers), qint64(event->modifiers().toInt()));
        m.insert(key(h::keys::text), event->text());
        send(m);
        event->accept();
    }

    void readFrames()
    {
        m_buffer += m_process->readAllStandardOutput();
        QPointer<QWidget> self(this);
        while (self) {
            bool broken = false;
            std::optional<QCborMap> m = h::takeFrame(m_buffer, &broken);
            if (broken) {
                qWarning("web view: the child process sent an unreadable frame; ending it");
                m_buffer.clear();
                m_process->kill();
                return;
            }
            if (!m)
                return;
            handle(*m);
        }
    }

    // Handles one frame of the child; `this` may be gone afterwards (a
    // callback may delete the view).
    void handle(const QCborMap &m)
    {
        const QString op = h::opOf(m);
        const QUrl url(m.value(key(h::keys::url)).toString(), QUrl::StrictMode);
        // Ids are whole numbers the program or the child gave; a message
        // whose id is anything else is dropped.
        const std::optional<qint64> readId = h::integerOf(m, h::keys::id);
        const bool needsId = op == QLatin1String(h::ops::window) || op == QLatin1String(h::ops::navAsk)
            || op == QLatin1String(h::ops::call) || op == QLatin1String(h::ops::jsResult)
            || op == QLatin1String(h::ops::asyncJsResult);
        if (needsId && !readId) {
            qWarning("web view: the child sent %s without a usable id; dropped", qPrintable(op));
            return;
        }
        const qint64 id = readId.value_or(0);
        if (op == QLatin1String(h::ops::window)) {
            // X11 window ids are 29-bit numbers.
            if (id <= std::numeric_limits<quint32>::max())
                embed(WId(id));
        } else if (op == QLatin1String(h::ops::focus)) {
            if (m_container && m_foreign) {
                m_container->setFocus(Qt::MouseFocusReason);
                m_foreign->requestActivate();
            }
        } else if (op == QLatin1String(h::ops::navAsk)) {
            const bool mainFrame = m.value(key(h::keys::mainFrame)).toBool();
            QPointer<QWidget> self(this);
            const bool allowed = !acceptNavigation || acceptNavigation(url, mainFrame);
            if (!self)
                return;
            QCborMap answer = h::message(h::ops::navAnswer);
            answer.insert(key(h::keys::id), id);
            answer.insert(key(h::keys::allowed), allowed);
            send(answer);
        } else if (op == QLatin1String(h::ops::refused)) {
            if (navigationRefused)
                navigationRefused(url);
        } else if (op == QLatin1String(h::ops::urlChanged)) {
            m_url = url;
            if (urlChanged)
                urlChanged(url);
        } else if (op == QLatin1String(h::ops::loadStarted)) {
            if (loadStarted)
                loadStarted(url);
        } else if (op == QLatin1String(h::ops::loadFinished)) {
            if (loadFinished)
                loadFinished(url);
        } else if (op == QLatin1String(h::ops::loadFailed)) {
            if (loadFailed)
                loadFailed(url, m.value(key(h::keys::type)).toString(), m.value(key(h::keys::description)).toString());
        } else if (op == QLatin1String(h::ops::renderEnded)) {
            if (renderProcessEnded)
                renderProcessEnded();
        } else if (op == QLatin1String(h::ops::console)) {
            if (consoleMessage)
                consoleMessage(int(h::integerOf(m, h::keys::level, 0, 2).value_or(0)), m.value(key(h::keys::text)).toString());
        } else if (op == QLatin1String(h::ops::call)) {
            answerCall(id, m);
        } else if (op == QLatin1String(h::ops::jsResult)) {
            const auto it = m_js.find(id);
            if (it == m_js.end())
                return;
            const auto done = std::move(it->second);
            m_js.erase(it);
            done(m.value(key(h::keys::value)).toVariant());
        } else if (op == QLatin1String(h::ops::asyncJsResult)) {
            const auto it = m_asyncJs.find(id);
            if (it == m_asyncJs.end())
                return;
            const auto done = std::move(it->second);
            m_asyncJs.erase(it);
            done(m.value(key(h::keys::value)).toVariant(), m.value(key(h::keys::error)).toString());
        }
    }

    void answerCall(qint64 id, const QCborMap &m)
    {
        QPointer<QWidget> self(this);
        auto answered = std::make_shared<bool>(false);
        const auto reply = [self, id, answered](const QVariant &answer) {
            if (!self || *answered)
                return;
            *answered = true;
            QCborMap frame = h::message(h::ops::handlerReply);
            frame.insert(key(h::keys::id), id);
            frame.insert(key(h::keys::answer), QCborValue::fromVariant(answer));
            static_cast<HostedWebView *>(self.data())->send(frame);
        };
        const auto it = m_handlers.find(m.value(key(h::keys::name)).toString());
        // Removed meanwhile: no answer, as the engine gives for a name it
        // does not know.
        if (it == m_handlers.end() || !it->second) {
            reply(QVariant());
            return;
        }
        // A copy: the handler may remove itself.
        const Handler handler = it->second;
        handler(m.value(key(h::keys::origin)).toString(), m.value(key(h::keys::args)).toArray().toVariantList(), reply);
    }

    // The child's window, already inside the holder: known here to give it
    // the keyboard (as a child of the holder, so that the focus is set on it
    // directly rather than asked of the window manager).
    void embed(WId id)
    {
        if (!m_embed || m_foreign || !m_holder || !id)
            return;
        m_foreign = QWindow::fromWinId(id);
        if (m_foreign)
            m_foreign->setParent(m_holder);
        sendSize();
    }

    // The child ended without being asked (crash, killed, did not start).
    void childEnded()
    {
        if (m_ended)
            return;
        m_ended = true;
        qWarning("web view: the child process ended (%s, exit %d)", qPrintable(m_process->errorString()), m_process->exitCode());
        QPointer<QWidget> self(this);
        finishPending();
        if (self && renderProcessEnded)
            renderProcessEnded();
    }

    // Calls that will get no answer from an ended child get none now.
    void finishPending()
    {
        QPointer<QWidget> self(this);
        auto js = std::move(m_js);
        auto asyncJs = std::move(m_asyncJs);
        m_js.clear();
        m_asyncJs.clear();
        for (auto &[id, done] : js) {
            if (!self)
                return;
            done(QVariant());
        }
        for (auto &[id, done] : asyncJs) {
            if (!self)
                return;
            done(QVariant(), QStringLiteral("the web view's process has ended"));
        }
    }

    QProcess *m_process = nullptr;
    QByteArray m_buffer;
    bool m_embed = false;
    bool m_ended = false;
    // Embedded: the native window the child's window lives in, inside the
    // container widget, and the child's window itself (foreign).
    QPointer<QWindow> m_holder;
    QPointer<QWidget> m_container;
    QPointer<QWindow> m_foreign;
    QUrl m_url;
    double m_zoom = 1.0;
    qint64 m_nextId = 1;
    std::map<qint64, std::function<void(const QVariant &)>> m_js;
    std::map<qint64, std::function<void(const QVariant &, const QString &)>> m_asyncJs;
    std::map<QString, Handler> m_handlers;
};

} // namespace

} // namespace tv::webview

extern "C" Q_DECL_EXPORT tv::webview::WebView *tarnvale_webhostview_create(QWidget *parent, const QString &hostProgram)
{
    return new tv::webview::HostedWebView(parent, hostProgram);
}
