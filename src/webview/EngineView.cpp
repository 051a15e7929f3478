// The web view of the module: a QWebEngineView over a page of its own that
// applies the navigation rule and denies device permissions, with the
// script bridge (EngineBridge over QWebChannel) that script handlers and
// asynchronous script calls go through.

#include "webview/EngineBridge.h"
#include "webview/EngineScripts.h"
#include "webview/WebViewModule.h"

#include <QHash>
#include <QPointer>
#include <QSet>
#include <QUuid>
#include <QWebChannel>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <utility>

namespace tv::webview {

namespace {

QString errorTypeText(QWebEngineLoadingInfo::ErrorDomain domain)
{
    switch (domain) {
    case QWebEngineLoadingInfo::NoErrorDomain:
        return QStringLiteral("NoError");
    case QWebEngineLoadingInfo::InternalErrorDomain:
        return QStringLiteral("InternalError");
    case QWebEngineLoadingInfo::ConnectionErrorDomain:
        return QStringLiteral("ConnectionError");
    case QWebEngineLoadingInfo::CertificateErrorDomain:
        return QStringLiteral("CertificateError");
    case QWebEngineLoadingInfo::HttpErrorDomain:
        return QStringLiteral("HttpError");
    case QWebEngineLoadingInfo::FtpErrorDomain:
        return QStringLiteral("FtpError");
    case QWebEngineLoadingInfo::DnsErrorDomain:
        return QStringLiteral("DnsError");
    case QWebEngineLoadingInfo::HttpStatusCodeDomain:
        return QStringLiteral("HttpStatusCode");
    }
    return QStringLiteral("UnknownError");
}

// "scheme://host[:port]" as a page's location.origin gives it; "" for a URL
// without a host (about:blank, data:).
QString originOf(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    const QString host = url.host().toLower();
    if (host.isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return QString();
    QString origin = scheme + QStringLiteral("://") + (host.contains(QLatin1Char(':')) ? u'[' + host + u']' : host);
    const int port = url.port();
    const int defaultPort = scheme == QLatin1String("https") ? 443 : 80;
    if (port != -1 && port != defaultPort)
        origin += u':' + QString::number(port);
    return origin;
}

class EngineView;

class EnginePage final : public QWebEnginePage
{
public:
    EnginePage(QWebEngineProfile *profile, EngineView *view);

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override;
    // Pop-ups (target="_blank", window.open) open in the same view, so a
    // payment step that opens a window is not lost.
    QWebEnginePage *createWindow(WebWindowType) override { return this; }
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString &message, int lineNumber,
                                  const QString &sourceID) override;

private:
    EngineView *m_view;
};

class EngineView final : public QWebEngineView, public WebView
{
public:
    explicit EngineView(QWidget *parent)
        : QWebEngineView(parent)
    {
        // Off the record (no storage name): cookies and caches stay in memory
        // and go with the view.
        m_profile = new QWebEngineProfile();
        m_page = new EnginePage(m_profile, this);
        // The profile may go only after its page.
        QObject::connect(m_page, &QObject::destroyed, m_profile, &QObject::deleteLater);
        m_page->settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, true);
        m_page->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
        m_page->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
        setPage(m_page);

        // The bridge: qwebchannel.js and the shim at document creation in the
        // main frame only, the channel in the main world.
        m_bridge = new EngineBridge(m_page);
        m_channel = new QWebChannel(m_page);
        m_channel->registerObject(QStringLiteral("tarnvaleBridge"), m_bridge);
        m_page->setWebChannel(m_channel);
        QWebEngineScript shim;
        shim.setName(QStringLiteral("tarnvale-bridge"));
        shim.setSourceCode(bridgeUserScript());
        shim.setInjectionPoint(QWebEngineScript::DocumentCreation);
        shim.setWorldId(QWebEngineScript::MainWorld);
        shim.setRunsOnSubFrames(false);
        m_page->scripts().insert(shim);
        m_bridge->onCall
            = [this](const QString &name, const QVariantList &args, const QString &claimedOrigin,
                     std::function<void(const QVariant &)> reply) { dispatchCall(name, args, claimedOrigin, std::move(reply)); };
        m_bridge->onSettle = [this](const QString &key, bool ok, const QVariant &value) { settleCall(key, ok, value); };
        m_bridge->onDocument = [this](const QString &document) { documentCreated(document); };

        QObject::connect(m_page, &QWebEnginePage::featurePermissionRequested, m_page,
                         [page = m_page](const QUrl &origin, QWebEnginePage::Feature feature) {
                             page->setFeaturePermission(origin, feature, QWebEnginePage::PermissionDeniedByUser);
                         });
        QObject::connect(m_page, &QWebEnginePage::loadingChanged, m_page, [this](const QWebEngineLoadingInfo &info) {
            if (info.status() == QWebEngineLoadingInfo::LoadStartedStatus) {
                // Calls into the document being replaced will never settle.
                failPendingCalls(QStringLiteral("the page was replaced before the script ended"));
                if (WebView::loadStarted)
                    WebView::loadStarted(info.url());
            } else if (info.status() == QWebEngineLoadingInfo::LoadSucceededStatus) {
                if (WebView::loadFinished)
                    WebView::loadFinished(info.url());
            } else if (info.status() == QWebEngineLoadingInfo::LoadFailedStatus) {
                if (loadFailed)
                    loadFailed(info.url(), errorTypeText(info.errorDomain()), info.errorString());
            }
        });
        QObject::connect(m_page, &QWebEnginePage::urlChanged, m_page, [this](const QUrl &url) {
            if (WebView::urlChanged)
                WebView::urlChanged(url);
        });
        QObject::connect(m_page, &QWebEnginePage::renderProcessTerminated, m_page,
                         [this](QWebEnginePage::RenderProcessTerminationStatus status, int) {
                             if (status != QWebEnginePage::NormalTerminationStatus && renderProcessEnded)
                                 renderProcessEnded();
                         });
    }

    ~EngineView() override
    {
        // The page goes before the view's own teardown, so that the view never
        // reaches a page whose profile is gone.
        WebView::loadFinished = nullptr;
        loadFailed = nullptr;
        navigationRefused = nullptr;
        renderProcessEnded = nullptr;
        WebView::loadStarted = nullptr;
        consoleMessage = nullptr;
        m_handlers.clear();
        m_pendingCalls.clear();
        m_bridge->onCall = nullptr;
        m_bridge->onSettle = nullptr;
        m_bridge->onDocument = nullptr;
        delete m_page;
    }

    QWidget *widget() override { return this; }
    void load(const QUrl &url) override
    {
        if (!isWebNavigation(url) || url.isEmpty()) {
            if (navigationRefused)
                navigationRefused(url);
            return;
        }
        QWebEngineView::load(url);
    }
    QUrl url() const override { return QWebEngineView::url(); }
    void runJavaScript(const QString &script, std::function<void(const QVariant &)> done) override
    {
        QPointer<QWebEngineView> self(this);
        m_page->runJavaScript(script, [self, done = std::move(done)](const QVariant &value) {
            if (self && done)
                done(value);
        });
    }
    void setZoomFactor(double factor) override { QWebEngineView::setZoomFactor(factor); }
    double zoomFactor() const override { return QWebEngineView::zoomFactor(); }

    void setUserAgent(const QString &userAgent) override { m_profile->setHttpUserAgent(userAgent); }

    void addUserScript(const QString &source) override
    {
        QWebEngineScript script;
        script.setName(QStringLiteral("tarnvale-user-%1").arg(++m_scriptCount));
        script.setSourceCode(source);
        script.setInjectionPoint(QWebEngineScript::DocumentCreation);
        script.setWorldId(QWebEngineScript::MainWorld);
        script.setRunsOnSubFrames(false);
        m_page->scripts().insert(script);
    }

    void callAsyncJavaScript(const QString &body, std::function<void(const QVariant &value, const QString &error)> done) override
    {
        const QString key = QUuid::createUuid().toString(QUuid::Id128);
        m_pendingCalls.insert(key, PendingCall { std::move(done), QString() });
        QPointer<QWebEngineView> self(this);
        m_page->runJavaScript(asyncCallScript(body, key), [self, this, key](const QVariant &started) {
            if (!self)
                return;
            const QString document = started.toString();
            if (started.typeId() != QMetaType::QString || document.isEmpty()) {
                // The script did not run: it does not parse, or the document
                // has no bridge (a page that is not http/https).
                settleCall(key, false, QStringLiteral("the script could not run"));
                return;
            }
            if (m_deadDocuments.contains(document)) {
                settleCall(key, false, QStringLiteral("the page was replaced before the script ended"));
                return;
            }
            const auto it = m_pendingCalls.find(key);
            if (it != m_pendingCalls.end())
                it->document = document;
        });
    }

    void reload() override { QWebEngineView::reload(); }

    void addScriptHandler(const QString &name, Handler handler) override { m_handlers.insert(name, std::move(handler)); }
    void removeScriptHandler(const QString &name) override { m_handlers.remove(name); }

    void console(QWebEnginePage::JavaScriptConsoleMessageLevel level, const QString &message)
    {
        if (consoleMessage)
            consoleMessage(int(level), message);
    }

    bool offer(const QUrl &url, bool mainFrame)
    {
        const bool allowed = isWebNavigation(url) && (!acceptNavigation || url.isEmpty() || acceptNavigation(url, mainFrame));
        if (!allowed && navigationRefused)
            navigationRefused(url);
        return allowed;
    }

private:
    // A call of window.tarnvale.callHandler. The origin handed on is the one
    // of the document the main frame shows; a call that claims another (a
    // document that is being replaced, or a frame that forged the call) is
    // refused, and so is a call from a page without an http/https origin.
    void dispatchCall(const QString &name, const QVariantList &args, const QString &claimedOrigin,
                      std::function<void(const QVariant &)> reply)
    {
        const QString origin = originOf(m_page->url());
        if (origin.isEmpty() || origin != claimedOrigin) {
            qWarning("web view: script handler call refused (%s from %s, shown %s)", qPrintable(name), qPrintable(claimedOrigin),
                     qPrintable(origin));
            reply(QVariant());
            return;
        }
        const auto it = m_handlers.constFind(name);
        if (it == m_handlers.cend() || !it.value()) {
            reply(QVariant());
            return;
        }
        // A copy: the handler may remove itself.
        const Handler handler = it.value();
        handler(origin, args, std::move(reply));
    }

    // A new document of the main frame announced itself: calls still
    // running in an earlier one will never end.
    void documentCreated(const QString &document)
    {
        if (!m_currentDocument.isEmpty() && m_currentDocument != document)
            m_deadDocuments.insert(m_currentDocument);
        m_currentDocument = document;
        QStringList stale;
        for (auto it = m_pendingCalls.cbegin(); it != m_pendingCalls.cend(); ++it) {
            if (!it->document.isEmpty() && it->document != document)
                stale << it.key();
        }
        for (const QString &key : stale)
            settleCall(key, false, QStringLiteral("the page was replaced before the script ended"));
    }

    void settleCall(const QString &key, bool ok, const QVariant &value)
    {
        const auto done = m_pendingCalls.take(key).done;
        if (!done)
            return;
        if (ok)
            done(value, QString());
        else
            done(QVariant(), value.toString().isEmpty() ? QStringLiteral("the script failed") : value.toString());
    }

    void failPendingCalls(const QString &error)
    {
        const auto pending = std::exchange(m_pendingCalls, {});
        for (const PendingCall &call : pending) {
            if (call.done)
                call.done(QVariant(), error);
        }
    }

    QWebEngineProfile *m_profile = nullptr;
    EnginePage *m_page = nullptr;
    EngineBridge *m_bridge = nullptr;
    QWebChannel *m_channel = nullptr;
    QHash<QString, Handler> m_handlers;
    struct PendingCall
    {
        std::function<void(const QVariant &, const QString &)> done;
        QString document; // the document it runs in, once known
    };
    QHash<QString, PendingCall> m_pendingCalls;
    QString m_currentDocument;
    QSet<QString> m_deadDocuments;
    int m_scriptCount = 0;
};

EnginePage::EnginePage(QWebEngineProfile *profile, EngineView *view)
    : QWebEnginePage(profile, nullptr)
    , m_view(view)
{
}

void EnginePage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString &message, int, const QString &)
{
    m_view->console(level, message);
}

bool EnginePage::acceptNavigationRequest(const QUrl &url, NavigationType, bool isMainFrame)
{
    return m_view->offer(url, isMainFrame);
}

} // namespace

} // namespace tv::webview

extern "C" Q_DECL_EXPORT tv::webview::WebView *tarnvale_webview_create(QWidget *parent)
{
    return new tv::webview::EngineView(parent);
}
