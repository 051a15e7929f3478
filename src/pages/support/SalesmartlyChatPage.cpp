/*
 * Runs the Salesmartly chat in a web view and adds the script its file inputs depend on. A load
 * goes from beginLoading() to createView(), which prepares the view and then navigates;
 * onLoadStop() checks whether the interceptor is installed and injects it if not. Loading can be
 * completed by the page's onLoad message as well as by these script steps, while script errors go
 * to loadFailed(). Callbacks that change the load state first compare their view with the current
 * one, so late results from a replaced view are dropped.
 */
#include "pages/support/SalesmartlyChatPage.h"

#include "base/AppLogger.h"
#include "l10n/MessageLookup.h"
#include "l10n/Texts.h"
#include "pages/support/ChatScripts.h"
#include "webview/WebViewModule.h"

namespace tv::pages::support {

SalesmartlyChatPage::SalesmartlyChatPage(QString address, QWidget *parent)
    : ChatPageBase(QStringLiteral("SalesmartlyChatPage"), parent)
    , m_url(salesmartlyPageUrl(address))
{
    // Derived from the finished page URL and not from the raw address, so m_url must be set first.
    m_origin = originOf(QUrl(m_url));
}

SalesmartlyChatPage::~SalesmartlyChatPage()
{
    // There may be no view yet, but the retry timer is cancelled in either case.
    cancelRetryTimer();
    if (webview::WebView *v = view()) {
        v->removeScriptHandler(QStringLiteral("onLoad"));
        v->removeScriptHandler(QStringLiteral("selectFile"));
    }
}

void SalesmartlyChatPage::start()
{
    beginLoading();
}

void SalesmartlyChatPage::beginLoading()
{
    m_loadState = LoadState::loading;
    m_errorText.reset();
    createView();
}

void SalesmartlyChatPage::reload()
{
    beginLoading();
}

void SalesmartlyChatPage::createView()
{
    webview::WebView *view = beginViewLoad();
    if (!view)
        return;
    QPointer<SalesmartlyChatPage> self(this);
    // The user agent, script and handlers are set before load(), so they are in place when the
    // page begins to run.
    view->setUserAgent(QString::fromLatin1(salesmartlyUserAgent));
    view->addUserScript(salesmartlyUploadPatch());
    view->removeScriptHandler(QStringLiteral("onLoad"));
    view->removeScriptHandler(QStringLiteral("selectFile"));
    view->addScriptHandler(QStringLiteral("onLoad"),
                           [self, view](const QString &, const QVariantList &, webview::WebView::HandlerReply reply) {
                               if (self && self->view() == view)
                                   self->markLoaded();
                               // Replies even when the page is gone or the view was replaced, so
                               // the calling script is not left waiting.
                               reply(QVariant());
                           });
    addSelectFileHandler(QStringLiteral("Salesmartly 文件选择错误: "));
    view->loadStarted = [self, view](const QUrl &) {
        if (self && self->view() == view)
            self->markLoading();
    };
    view->consoleMessage = [self](int, const QString &message) {
        if (self)
            self->debug(QStringLiteral("Salesmartly Console: ") + message);
    };
    view->load(QUrl(m_url));
}

void SalesmartlyChatPage::onLoadStop()
{
    webview::WebView *view = this->view();
    if (!view)
        return;
    QPointer<SalesmartlyChatPage> self(this);
    auto failed = [self, view](const QString &error) {
        if (!self || self->view() != view)
            return;
        self->debug(QStringLiteral("Salesmartly JS 注入失败: ") + error);
        // Without the interceptor the page's file inputs do not work: a
        // failed load, with its retries.
        self->loadFailed(QStringLiteral("加载失败: ") + error);
    };
    // Asking first avoids injecting the interceptor a second time into a page that already has it.
    view->callAsyncJavaScript(salesmartlyInstalledCheck(), [self, view, failed](const QVariant &value, const QString &error) {
        if (!self || self->view() != view)
            return;
        if (!error.isEmpty()) {
            failed(error);
            return;
        }
        if (value.toBool()) {
            self->m_loadState = LoadState::loaded;
            self->redrawLoad();
            return;
        }
        self->view()->callAsyncJavaScript(salesmartlyInterceptorScript(),
                                          [self, view, failed](const QVariant &, const QString &error) {
                                              // Checked again because the view may have been
                                              // replaced while the injection was running.
                                              if (!self || self->view() != view)
                                                  return;
                                              if (!error.isEmpty()) {
                                                  failed(error);
                                                  return;
                                              }
                                              self->markLoaded();
                                          });
    });
}

} // namespace tv::pages::support
