// The web view of the module: a QWebEngineView over a page of its own that
// applies the navigation rule and denies device permissions.

#include "webview/WebViewModule.h"

#include <QPointer>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>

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

        QObject::connect(m_page, &QWebEnginePage::featurePermissionRequested, m_page,
                         [page = m_page](const QUrl &origin, QWebEnginePage::Feature feature) {
                             page->setFeaturePermission(origin, feature, QWebEnginePage::PermissionDeniedByUser);
                         });
        QObject::connect(m_page, &QWebEnginePage::loadingChanged, m_page, [this](const QWebEngineLoadingInfo &info) {
            if (info.status() == QWebEngineLoadingInfo::LoadSucceededStatus) {
                if (WebView::loadFinished)
                    WebView::loadFinished(info.url());
            } else if (info.status() == QWebEngineLoadingInfo::LoadFailedStatus) {
                if (loadFailed)
                    loadFailed(info.url(), errorTypeText(info.errorDomain()), info.errorString());
            }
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

    bool offer(const QUrl &url, bool mainFrame)
    {
        const bool allowed = isWebNavigation(url) && (!acceptNavigation || url.isEmpty() || acceptNavigation(url, mainFrame));
        if (!allowed && navigationRefused)
            navigationRefused(url);
        return allowed;
    }

private:
    QWebEngineProfile *m_profile = nullptr;
    EnginePage *m_page = nullptr;
};

EnginePage::EnginePage(QWebEngineProfile *profile, EngineView *view)
    : QWebEnginePage(profile, nullptr)
    , m_view(view)
{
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
