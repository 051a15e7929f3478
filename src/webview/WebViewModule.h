#pragma once

// The in-app web view: the module libtarnvale-webview.so, which alone links
// Qt WebEngine. Pages create a view through createWebView(), which runs it in
// a child process of its own (tarnvale-webhost, src/webhost) and gives the
// page a stand-in widget (module libtarnvale-webhostview.so, src/webhostview)
// that forwards every member below to the child and embeds the child's
// window (X11). The program itself never maps the web engine, and closing the
// view ends the child with all the engine's memory and helper processes. Both
// modules are loaded on first use (tv::LateModule), so a run that never opens
// a payment page or a chat starts nothing and maps none of it.
//
// The view shows web pages only: every navigation whose URL has a scheme
// other than http or https is refused inside the module, before the page's
// own policy (acceptNavigation) is asked, and reported through
// navigationRefused. Requests of a page for device permissions (camera,
// microphone, location and the like) are denied. Each view has a private,
// off-the-record profile: nothing a payment page stores outlives the view.
//
// GUI thread only. The view is a QWidget owned by its parent; deleting the
// widget ends the view (and its child process). A child that crashes or is
// killed is reported through renderProcessEnded, like a crashed render
// process.

#include "base/LateModule.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QVariantList>
#include <functional>

QT_BEGIN_NAMESPACE
class QWidget;
QT_END_NAMESPACE

namespace tv::webview {

inline constexpr char moduleName[] = "tarnvale-webview";
inline constexpr char createSymbol[] = "tarnvale_webview_create";
// The child program that shows a view, and the module of the program's side.
inline constexpr char hostProgramName[] = "tarnvale-webhost";
inline constexpr char hostViewModuleName[] = "tarnvale-webhostview";
inline constexpr char hostViewCreateSymbol[] = "tarnvale_webhostview_create";

// A URL the web view may show: http or https (an empty URL, a navigation
// without an address, counts as allowed).
inline bool isWebNavigation(const QUrl &url)
{
    if (url.isEmpty())
        return true;
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

class WebView
{
public:
    virtual ~WebView() = default;

    // The view's widget (this object itself); deleting it ends the view.
    virtual QWidget *widget() = 0;
    virtual void load(const QUrl &url) = 0;
    virtual QUrl url() const = 0;
    // Runs `script` in the main frame of the shown page; `done` gets its value
    // (an invalid QVariant for none) unless the view is gone by then.
    virtual void runJavaScript(const QString &script, std::function<void(const QVariant &)> done = {}) = 0;
    virtual void setZoomFactor(double factor) = 0;
    virtual double zoomFactor() const = 0;

    // --- For pages that talk to the shown page (the customer-service chats).
    // Set before the first load(); each has a do-nothing default here so a
    // view that does not offer it still builds.

    // The user agent the view presents (empty: the engine's own).
    virtual void setUserAgent(const QString &userAgent) { Q_UNUSED(userAgent) }
    // A script run in every new document of the main frame, before the
    // page's own scripts.
    virtual void addUserScript(const QString &source) { Q_UNUSED(source) }
    // Runs `body` as the body of an asynchronous JavaScript function in the
    // main frame; `done` gets the awaited value, or an error text (non-empty
    // when the script threw or could not run). Not called once the view is gone.
    virtual void callAsyncJavaScript(const QString &body,
                                     std::function<void(const QVariant &value, const QString &error)> done = {})
    {
        Q_UNUSED(body)
        if (done)
            done(QVariant(), QStringLiteral("not supported"));
    }
    virtual void reload() {}

    // Script handlers: the page calls
    //     window.tarnvale.callHandler(name, ...args)   -> Promise of the answer
    // (the object exists from the start of every document of the main frame).
    // The handler gets the calling document's origin ("https://host[:port]")
    // and answers through `reply`, at once or later. A call for a name with
    // no handler (never added, or removed meanwhile) is answered with null;
    // a view that goes leaves its pending promises unresolved.
    using HandlerReply = std::function<void(const QVariant &answer)>;
    using Handler = std::function<void(const QString &origin, const QVariantList &args, HandlerReply reply)>;
    virtual void addScriptHandler(const QString &name, Handler handler) { Q_UNUSED(name) Q_UNUSED(handler) }
    virtual void removeScriptHandler(const QString &name) { Q_UNUSED(name) }

    // Asked for every web navigation (user, page script, redirect); false
    // refuses it. None: every web navigation is allowed.
    std::function<bool(const QUrl &url, bool mainFrame)> acceptNavigation;
    // A navigation that was refused (another scheme, or acceptNavigation said no).
    std::function<void(const QUrl &url)> navigationRefused;
    // The main frame finished loading a page.
    std::function<void(const QUrl &url)> loadFinished;
    // The main frame failed to load `url`: the error's kind ("ConnectionError",
    // "HttpError", ...) and the engine's description.
    std::function<void(const QUrl &url, const QString &errorType, const QString &description)> loadFailed;
    // The render process ended on its own (crash, killed).
    std::function<void()> renderProcessEnded;
    // The main frame began to load a page.
    std::function<void(const QUrl &url)> loadStarted;
    // A console message of the page: level 0 info, 1 warning, 2 error.
    std::function<void(int level, const QString &message)> consoleMessage;
    // The main frame's address changed (url() answers it from then on).
    std::function<void(const QUrl &url)> urlChanged;
};

} // namespace tv::webview

extern "C" {
// Creates a view inside `parent` (the engine's own, in this process).
using TvWebViewCreate = tv::webview::WebView *(*)(QWidget *parent);
// Creates a view inside `parent` shown by a new child process running
// `hostProgram`.
using TvHostedWebViewCreate = tv::webview::WebView *(*)(QWidget *parent, const QString &hostProgram);
}

namespace tv::webview {

// Whether this program's windows can hold the child's view: on X11 the
// child's window is embedded into the program's; offscreen (tests) its input
// and size are forwarded. Elsewhere (Wayland without XWayland) the child's
// window would stand apart from the program and its page would stay blank:
// there is no view, and the page shows its failure text.
inline bool webViewPlatformSupported(QString *error = nullptr)
{
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("xcb") || platform == QLatin1String("offscreen") || platform == QLatin1String("minimal"))
        return true;
    if (error)
        *error = QStringLiteral("the web view cannot be embedded on the platform ") + platform;
    return false;
}

// A new view inside `parent`, shown by a child process of its own (started
// here; it ends when the widget is deleted). None (with *error set) when the
// child program or the program's module is not installed, or the platform
// cannot embed it.
inline WebView *createWebView(QWidget *parent, QString *error = nullptr)
{
    if (!webViewPlatformSupported(error))
        return nullptr;
    const QString program = LateModule::programPath(hostProgramName, error);
    if (program.isEmpty())
        return nullptr;
    const auto create = LateModule::resolveAs<TvHostedWebViewCreate>(hostViewModuleName, hostViewCreateSymbol, error);
    return create ? create(parent, program) : nullptr;
}

// Whether createWebView can show a page: the child program, the web-view
// module beside it and the program's module are installed. Starts nothing
// and maps no web engine.
inline bool webViewAvailable(QString *error = nullptr)
{
    if (!webViewPlatformSupported(error))
        return false;
    const QString program = LateModule::programPath(hostProgramName, error);
    if (program.isEmpty())
        return false;
    const QString engine
        = QFileInfo(program).absolutePath() + QStringLiteral("/lib") + QLatin1String(moduleName) + QStringLiteral(".so");
    if (!QFileInfo(engine).isFile()) {
        if (error)
            *error = engine + QStringLiteral(" not found");
        return false;
    }
    return LateModule::resolve(hostViewModuleName, hostViewCreateSymbol, error) != nullptr;
}

// Tests only: a view of the web engine inside this process (the module
// loaded into it), as the child process shows it.
inline WebView *createEngineWebView(QWidget *parent, QString *error = nullptr)
{
    const auto create = LateModule::resolveAs<TvWebViewCreate>(moduleName, createSymbol, error);
    return create ? create(parent) : nullptr;
}

} // namespace tv::webview
