// tarnvale-webhost: shows one web view of the web-view module for the program
// that started it, driven by the frames of webhost/WebHostProtocol.h. The
// module is loaded from the child's own folder only (both are installed side
// by side), never from a path of the environment.
//
// The child ends when asked to (quit), when its standard input ends (the
// program is gone) or when its answers can no longer be written. Ending, it
// deletes the view and returns from main, so the web engine takes its helper
// processes down with it.

#include "webhost/WebHostProtocol.h"
#include "webview/WebViewModule.h"

#include <QApplication>
#include <QCborArray>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLibrary>
#include <QMouseEvent>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fcntl.h>
#include <map>
#include <poll.h>
#include <unistd.h>
#include <xcb/xcb.h>

namespace {

using namespace tv::webview;
namespace h = tv::webview::host;

QLatin1String key(const char *k)
{
    return QLatin1String(k);
}

QCborValue cbor(const QVariant &value)
{
    return QCborValue::fromVariant(value);
}

bool windowExists(WId id);

class Host : public QObject
{
    Q_OBJECT
public:
    Host(int in, int out, WebView *view)
        : m_in(in)
        , m_out(out)
        , m_view(view)
        , m_window(view->widget())
    {
        m_notifier = new QSocketNotifier(m_in, QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, [this] {
            readAvailable();
            drain();
        });
        wireView();
        qApp->installEventFilter(this);
    }

protected:
    // Embedded, the program's window holds the keyboard focus: a press in
    // the view asks the program to give it to the child's window.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Nothing but the program closes the view: a close from outside (a
        // tool, a window manager that got hold of the window) ends the child,
        // which the program reports as an ended view.
        if (event->type() == QEvent::Close && watched == m_window && !m_ending) {
            event->ignore();
            std::fputs("tarnvale-webhost: the view's window was closed\n", stderr);
            end();
            return true;
        }
        // The engine's view makes the toolkit create the view's native window
        // anew (for its GL surface) once the first page shows; the new window
        // is a child of the root again. It is put back into the program's
        // window here, before it is mapped.
        if (event->type() == QEvent::WinIdChange && watched == m_window && m_parent)
            keepEmbedded();
        if (event->type() == QEvent::MouseButtonPress && watched->isWidgetType() && m_embedded && !m_ending
            && !(m_window && m_window->isActiveWindow()))
            send(h::message(h::ops::focus));
        return QObject::eventFilter(watched, event);
    }

private:
    void wireView()
    {
        m_view->urlChanged = [this](const QUrl &url) { sendUrl(h::ops::urlChanged, url); };
        // Every web navigation is the program's to decide.
        m_view->acceptNavigation = [this](const QUrl &url, bool mainFrame) { return askNavigation(url, mainFrame); };
        m_view->navigationRefused = [this](const QUrl &url) { sendUrl(h::ops::refused, url); };
        m_view->loadStarted = [this](const QUrl &url) { sendUrl(h::ops::loadStarted, url); };
        m_view->loadFinished = [this](const QUrl &url) { sendUrl(h::ops::loadFinished, url); };
        m_view->loadFailed = [this](const QUrl &url, const QString &type, const QString &description) {
            QCborMap m = h::message(h::ops::loadFailed);
            m.insert(key(h::keys::url), url.toString(QUrl::FullyEncoded));
            m.insert(key(h::keys::type), type);
            m.insert(key(h::keys::description), description);
            send(m);
        };
        m_view->renderProcessEnded = [this] { send(h::message(h::ops::renderEnded)); };
        m_view->consoleMessage = [this](int level, const QString &text) {
            QCborMap m = h::message(h::ops::console);
            m.insert(key(h::keys::level), level);
            m.insert(key(h::keys::text), text);
            send(m);
        };
    }

    void sendUrl(const char *op, const QUrl &url)
    {
        QCborMap m = h::message(op);
        m.insert(key(h::keys::url), url.toString(QUrl::FullyEncoded));
        send(m);
    }

    void send(const QCborMap &message)
    {
        if (m_broken)
            return;
        const QByteArray bytes = h::frame(message);
        qsizetype written = 0;
        while (written < bytes.size()) {
            const ssize_t n = ::write(m_out, bytes.constData() + written, size_t(bytes.size() - written));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                end();
                return;
            }
            written += n;
        }
    }

    // Reads what standard input holds into the buffer and splits it into
    // frames; false once the input has ended.
    bool readAvailable()
    {
        char chunk[65536];
        for (;;) {
            const ssize_t n = ::read(m_in, chunk, sizeof chunk);
            if (n > 0) {
                m_buffer.append(chunk, n);
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                break;
            // End of input: the program is gone or done with the view.
            m_notifier->setEnabled(false);
            m_inputEnded = true;
            break;
        }
        for (;;) {
            bool broken = false;
            std::optional<QCborMap> m = h::takeFrame(m_buffer, &broken);
            if (broken) {
                std::fputs("tarnvale-webhost: unreadable frame\n", stderr);
                m_inputEnded = true;
                break;
            }
            if (!m)
                break;
            m_pending.push_back(std::move(*m));
        }
        return !m_inputEnded;
    }

    // Handles the frames read so far, unless a navigation is waiting for its
    // answer (they are handled once it returns).
    void drain()
    {
        if (m_waiting)
            return;
        while (!m_pending.empty() && !m_ending) {
            const QCborMap m = std::move(m_pending.front());
            m_pending.pop_front();
            handle(m);
        }
        if (m_inputEnded)
            end();
    }

    bool askNavigation(const QUrl &url, bool mainFrame)
    {
        if (m_ending || m_inputEnded)
            return false;
        const qint64 id = m_nextId++;
        QCborMap ask = h::message(h::ops::navAsk);
        ask.insert(key(h::keys::id), id);
        ask.insert(key(h::keys::url), url.toString(QUrl::FullyEncoded));
        ask.insert(key(h::keys::mainFrame), mainFrame);
        send(ask);
        m_waiting = true;
        std::optional<bool> answer;
        QElapsedTimer clock;
        clock.start();
        while (!answer && !m_broken) {
            // The answer may already be among the frames read.
            for (auto it = m_pending.begin(); it != m_pending.end(); ++it) {
                if (h::opOf(*it) == QLatin1String(h::ops::navAnswer)) {
                    const bool mine = it->value(key(h::keys::id)).toInteger() == id;
                    const bool allowed = it->value(key(h::keys::allowed)).toBool();
                    m_pending.erase(it);
                    if (mine)
                        answer = allowed;
                    break;
                }
            }
            if (answer || m_inputEnded)
                break;
            const qint64 left = h::navAnswerTimeoutMs - clock.elapsed();
            if (left <= 0)
                break;
            pollfd p { m_in, POLLIN, 0 };
            const int ready = ::poll(&p, 1, int(left));
            if (ready < 0 && errno != EINTR)
                break;
            if (ready > 0)
                readAvailable();
        }
        m_waiting = false;
        // What came meanwhile is handled from the event loop, not inside the
        // engine's navigation step.
        QTimer::singleShot(0, this, [this] { drain(); });
        if (!answer)
            std::fprintf(stderr, "tarnvale-webhost: no answer for a navigation, refused\n");
        return answer.value_or(false);
    }

    void handle(const QCborMap &m)
    {
        using namespace h::ops;
        const QString op = h::opOf(m);
        const auto text = [&m](const char *k) { return m.value(key(k)).toString(); };
        const auto integer = [&m](const char *k) { return m.value(key(k)).toInteger(); };
        if (op == QLatin1String(hello)) {
            m_window->resize(int(integer(h::keys::width)), int(integer(h::keys::height)));
            m_embedded = m.value(key(h::keys::embed)).toBool();
            if (m_embedded) {
                if (!embedInto(WId(integer(h::keys::parent)))) {
                    std::fputs("tarnvale-webhost: the program's window to embed into is not there\n", stderr);
                    end();
                    return;
                }
                QCborMap w = h::message(window);
                w.insert(key(h::keys::id), qint64(m_window->winId()));
                send(w);
            } else {
                m_window->show();
            }
        } else if (op == QLatin1String(load)) {
            m_view->load(QUrl(text(h::keys::url), QUrl::StrictMode));
        } else if (op == QLatin1String(reload)) {
            m_view->reload();
        } else if (op == QLatin1String(js)) {
            const qint64 id = integer(h::keys::id);
            m_view->runJavaScript(text(h::keys::script), [this, id](const QVariant &value) {
                QCborMap r = h::message(jsResult);
                r.insert(key(h::keys::id), id);
                r.insert(key(h::keys::value), cbor(value));
                send(r);
            });
        } else if (op == QLatin1String(asyncJs)) {
            const qint64 id = integer(h::keys::id);
            m_view->callAsyncJavaScript(text(h::keys::script), [this, id](const QVariant &value, const QString &error) {
                QCborMap r = h::message(asyncJsResult);
                r.insert(key(h::keys::id), id);
                r.insert(key(h::keys::value), cbor(value));
                r.insert(key(h::keys::error), error);
                send(r);
            });
        } else if (op == QLatin1String(zoom)) {
            m_view->setZoomFactor(m.value(key(h::keys::factor)).toDouble(1.0));
        } else if (op == QLatin1String(userAgent)) {
            m_view->setUserAgent(text(h::keys::text));
        } else if (op == QLatin1String(userScript)) {
            m_view->addUserScript(text(h::keys::text));
        } else if (op == QLatin1String(addHandler)) {
            const QString name = text(h::keys::name);
            m_view->addScriptHandler(name,
                                     [this, name](const QString &origin, const QVariantList &args, WebView::HandlerReply reply) {
                                         const qint64 id = m_nextId++;
                                         m_replies[id] = std::move(reply);
                                         QCborMap c = h::message(call);
                                         c.insert(key(h::keys::id), id);
                                         c.insert(key(h::keys::name), name);
                                         c.insert(key(h::keys::origin), origin);
                                         c.insert(key(h::keys::args), QCborArray::fromVariantList(args));
                                         send(c);
                                     });
        } else if (op == QLatin1String(removeHandler)) {
            m_view->removeScriptHandler(text(h::keys::name));
        } else if (op == QLatin1String(handlerReply)) {
            const auto it = m_replies.find(integer(h::keys::id));
            if (it != m_replies.end()) {
                WebView::HandlerReply reply = std::move(it->second);
                m_replies.erase(it);
                if (reply)
                    reply(m.value(key(h::keys::answer)).toVariant());
            }
        } else if (op == QLatin1String(size)) {
            const QSize size(int(integer(h::keys::width)), int(integer(h::keys::height)));
            // Embedded: the place within the program's window comes along.
            if (m.contains(key(h::keys::x)))
                m_window->setGeometry(QRect(QPoint(int(integer(h::keys::x)), int(integer(h::keys::y))), size));
            else
                m_window->resize(size);
        } else if (op == QLatin1String(mouse)) {
            deliverMouse(m);
        } else if (op == QLatin1String(h::ops::key)) {
            deliverKey(m);
        } else if (op == QLatin1String(quit)) {
            end();
        } else if (op != QLatin1String(navAnswer)) { // a late answer is dropped
            std::fprintf(stderr, "tarnvale-webhost: unknown operation %s\n", qPrintable(op));
        }
    }

    // Makes the view's window a child of the program's window `parentId`
    // before it is ever mapped, then shows it there. A window mapped as a
    // child of the root first would be taken by the window manager and framed
    // as a window of its own, outside the program.
    bool embedInto(WId parentId)
    {
        if (!parentId)
            return false;
        // A window that is not there (or gone): the view would stay a
        // top-level window of its own.
        if (!windowExists(parentId))
            return false;
        QWindow *parent = QWindow::fromWinId(parentId);
        if (!parent || !parent->handle()) {
            delete parent;
            return false;
        }
        m_parent = parent;
        m_window->setAttribute(Qt::WA_NativeWindow);
        m_window->winId();
        QWindow *own = m_window->windowHandle();
        if (!own)
            return false;
        own->setParent(parent);
        m_window->move(0, 0);
        m_window->show();
        return true;
    }

    void keepEmbedded()
    {
        QWindow *own = m_window->windowHandle();
        if (own && own->parent() != m_parent) {
            own->setParent(m_parent);
            m_window->move(0, 0);
        }
    }

    // The widget of the engine that takes input (the view's focus proxy).
    QWidget *inputTarget() const
    {
        QWidget *target = m_window->focusProxy();
        return target ? target : m_window.data();
    }

    void deliverMouse(const QCborMap &m)
    {
        static const std::map<QString, QEvent::Type> types {
            { QStringLiteral("press"), QEvent::MouseButtonPress },
            { QStringLiteral("release"), QEvent::MouseButtonRelease },
            { QStringLiteral("double"), QEvent::MouseButtonDblClick },
            { QStringLiteral("move"), QEvent::MouseMove },
        };
        const auto type = types.find(m.value(key(h::keys::type)).toString());
        if (type == types.end())
            return;
        QWidget *target = inputTarget();
        const QPoint inWindow(int(m.value(key(h::keys::x)).toInteger()), int(m.value(key(h::keys::y)).toInteger()));
        const QPointF local = target->mapFrom(m_window, inWindow);
        QMouseEvent event(type->second, local, m_window->mapToGlobal(QPointF(inWindow)),
                          Qt::MouseButton(m.value(key(h::keys::button)).toInteger()),
                          Qt::MouseButtons(int(m.value(key(h::keys::buttons)).toInteger())),
                          Qt::KeyboardModifiers(int(m.value(key(h::keys::modifiers)).toInteger())));
        QCoreApplication::sendEvent(target, &event);
    }

    void deliverKey(const QCborMap &m)
    {
        const QString type = m.value(key(h::keys::type)).toString();
        QKeyEvent event(
            type == QLatin1String("release") ? QEvent::KeyRelease : QEvent::KeyPress, int(m.value(key(h::keys::key)).toInteger()),
            Qt::KeyboardModifiers(int(m.value(key(h::keys::modifiers)).toInteger())), m.value(key(h::keys::text)).toString());
        QCoreApplication::sendEvent(inputTarget(), &event);
    }

    // Ends the view and then the process.
    void end()
    {
        if (m_ending) {
            m_broken = true;
            return;
        }
        m_ending = true;
        m_broken = true;
        m_notifier->setEnabled(false);
        m_replies.clear();
        // Perhaps inside one of the view's own callbacks: deleted from the
        // event loop (or by main, once the loop has ended).
        if (m_window)
            m_window->deleteLater();
        m_view = nullptr;
        QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
    }

    int m_in;
    int m_out;
    WebView *m_view;
    QPointer<QWidget> m_window;
    // The program's window the view is embedded into (a foreign window).
    QPointer<QWindow> m_parent;
    QSocketNotifier *m_notifier = nullptr;
    QByteArray m_buffer;
    std::deque<QCborMap> m_pending;
    std::map<qint64, WebView::HandlerReply> m_replies;
    qint64 m_nextId = 1;
    bool m_embedded = false;
    bool m_waiting = false;
    bool m_inputEnded = false;
    bool m_ending = false;
    bool m_broken = false;
};

// Whether the X server has the window `id` (asked on the toolkit's own
// connection; the error of a missing one is taken here, not logged).
bool windowExists(WId id)
{
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection())
        return false;
    xcb_connection_t *connection = x11->connection();
    xcb_generic_error_t *error = nullptr;
    xcb_get_window_attributes_reply_t *reply = xcb_get_window_attributes_reply(
        connection, xcb_get_window_attributes(connection, xcb_window_t(id)), &error);
    const bool exists = reply && !error;
    std::free(reply);
    std::free(error);
    return exists;
}

// The exchange keeps its own descriptors; standard input becomes /dev/null
// and standard output goes to standard error, so that nothing the engine or a
// library prints can break a frame. Neither passes to the engine's helpers.
bool takeExchangeDescriptors(int *in, int *out)
{
    *in = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3);
    *out = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (*in < 0 || *out < 0)
        return false;
    const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (null < 0 || ::dup2(null, STDIN_FILENO) < 0 || ::dup2(STDERR_FILENO, STDOUT_FILENO) < 0)
        return false;
    ::close(null);
    return ::fcntl(*in, F_SETFL, ::fcntl(*in, F_GETFL) | O_NONBLOCK) == 0;
}

} // namespace

int main(int argc, char **argv)
{
    std::signal(SIGPIPE, SIG_IGN);
    int in = -1;
    int out = -1;
    if (!takeExchangeDescriptors(&in, &out)) {
        std::perror("tarnvale-webhost: standard input and output");
        return 2;
    }
    // The web engine shares GL contexts with the application's; set before the application.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);

    QLibrary module(QCoreApplication::applicationDirPath() + u'/' + QLatin1String(h::engineModuleFile));
    const auto create = module.load() ? reinterpret_cast<TvWebViewCreate>(module.resolve(createSymbol)) : nullptr;
    if (!create) {
        std::fprintf(stderr, "tarnvale-webhost: %s\n", qPrintable(module.errorString()));
        return 3;
    }
    WebView *view = create(nullptr);
    QPointer<QWidget> window(view->widget());
    Host host(in, out, view);
    const int status = app.exec();
    delete window;
    return status;
}

#include "WebHost.moc"
