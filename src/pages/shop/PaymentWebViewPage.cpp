/*
 * Loads a payment URL in an embedded web view and switches between three stacked layers: the view,
 * an error box with a retry button, and a spinner overlay. The first show creates the view, whose
 * callbacks then write m_loading and m_errorText; redraw() turns those two fields into what is
 * visible. Code that changes either field must call redraw() afterwards, or the screen keeps the
 * old state. retry() clears the error and goes through createView() again with the same URL.
 */
#include "pages/shop/PaymentWebViewPage.h"

#include "base/AppLogger.h"
#include "controller/AppServices.h"
#include "l10n/AppLocalizations.h"
#include "l10n/Texts.h"
#include "pages/shop/PurchaseEnv.h"
#include "pages/shop/PurchaseWidgets.h"
#include "state/UserMessages.h"
#include "webview/WebViewModule.h"
#include "widgets/LoadBody.h"
#include "widgets/Retranslate.h"
#include "widgets/Scaffold.h"

#include <QStackedLayout>
#include <QVBoxLayout>

namespace tv::pages::shop {

using widgets::KitTheme;
using widgets::TextStyle;

namespace {

} // namespace

// The zoom goes back to 1 before measuring, or the width read would be that of a page already
// shrunk. A page 1200 wide in a window 600 wide gets zoom 600 / 1200 = 0.5; one that fits stays at
// 1. The flag on window keeps a second run in the same document from adding another resize
// listener.
QString paymentFitScript()
{
    return QStringLiteral(R"JS((function () {
  var meta = document.querySelector('meta[name="viewport"]');
  if (!meta) {
    meta = document.createElement('meta');
    meta.name = 'viewport';
    (document.head || document.documentElement).appendChild(meta);
  }
  meta.content = 'width=device-width, initial-scale=1.0';
  var fit = function () {
    if (!document.body) return;
    document.body.style.zoom = '1';
    var pageWidth = document.documentElement.scrollWidth || document.body.scrollWidth;
    var viewWidth = window.innerWidth;
    if (pageWidth > viewWidth && viewWidth > 0) {
      document.body.style.zoom = String(viewWidth / pageWidth);
    }
  };
  setTimeout(fit, 200);
  if (!window.__tvFitInstalled) {
    window.__tvFitInstalled = true;
    var pending = null;
    window.addEventListener('resize', function () {
      if (pending) clearTimeout(pending);
      pending = setTimeout(fit, 100);
    });
  }
  return true;
})())JS");
}

PaymentWebViewPage::PaymentWebViewPage(QString url, QWidget *parent)
    : QWidget(parent)
    , m_url(std::move(url))
{
    setObjectName(QStringLiteral("PaymentWebViewPage"));
    const auto &palette = KitTheme::instance().palette();
    auto *area = new QWidget;
    m_stack = new QStackedLayout(area);
    // StackAll lets the spinner lie over the loading view; with one visible layer at a time the
    // overlay would hide the page below.
    m_stack->setStackingMode(QStackedLayout::StackAll);

    m_viewHolder = new QWidget;
    auto *holderLayout = new QVBoxLayout(m_viewHolder);
    holderLayout->setContentsMargins(0, 0, 0, 0);

    m_errorBox = new QWidget;
    m_errorBox->setAutoFillBackground(true);
    auto *errorLayout = new QVBoxLayout(m_errorBox);
    errorLayout->addStretch();
    auto *icon = new QLabel(KitTheme::iconText(widgets::icons::error));
    icon->setFont(KitTheme::iconFont(48));
    setLabelColor(icon, palette.error);
    errorLayout->addWidget(icon, 0, Qt::AlignCenter);
    m_errorLabel = styledLabel(QString(), TextStyle::bodyLarge, palette.error);
    m_errorLabel->setObjectName(QStringLiteral("webError"));
    m_errorLabel->setWordWrap(true);
    m_errorLabel->setAlignment(Qt::AlignCenter);
    errorLayout->addWidget(m_errorLabel);
    auto *retryButton = new widgets::KitButton(widgets::KitButton::Kind::filled, texts().retry());
    retryButton->setObjectName(QStringLiteral("retry"));
    connect(retryButton, &QAbstractButton::clicked, this, [this] { retry(); });
    errorLayout->addWidget(retryButton, 0, Qt::AlignCenter);
    errorLayout->addStretch();

    m_overlay = new QWidget;
    m_overlay->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *overlayLayout = new QVBoxLayout(m_overlay);
    m_spinner = new widgets::Spinner(36, {}, 4);
    overlayLayout->addWidget(m_spinner, 0, Qt::AlignCenter);

    m_stack->addWidget(m_viewHolder);
    m_stack->addWidget(m_errorBox);
    m_stack->addWidget(m_overlay);

    auto *scaffold = new widgets::CommonScaffold(texts().orderPayment(), area);
    widgets::retranslateLater(scaffold, [scaffold] { scaffold->setTitle(texts().orderPayment()); });
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scaffold);
    redraw();
}

PaymentWebViewPage::~PaymentWebViewPage() = default;

void PaymentWebViewPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A show event comes again when the page is shown after being hidden; the flag keeps a payment
    // in progress from being reloaded.
    if (!m_started) {
        m_started = true;
        createView();
    }
}

void PaymentWebViewPage::createView()
{
    // On a retry the old view's widget goes first, so the holder does not end up with two.
    if (m_view) {
        delete m_view->widget();
        m_view = nullptr;
    }
    QString error;
    m_view = webview::createWebView(m_viewHolder, &error);
    if (!m_view) {
        m_loading = false;
        m_errorText = texts().openPaymentPageFailed() + QLatin1Char(' ') + m_url;
        AppLogger::instance().log(QStringLiteral("web view not available: ") + error, LogLevel::warning);
        redraw();
        return;
    }
    m_viewHolder->layout()->addWidget(m_view->widget());
    // The callbacks can run after the page is gone, so they hold a guarded pointer and test it
    // before touching the page.
    QPointer<PaymentWebViewPage> self(this);
    // The spinner stays until the fitting script has answered, not just until the load ends.
    // m_errorText is left alone here, so a finish reported after a failure does not bring the page
    // back over the error.
    m_view->loadFinished = [self](const QUrl &) {
        if (!self || !self->m_view)
            return;
        self->m_view->runJavaScript(paymentFitScript(), [self](const QVariant &) {
            if (!self)
                return;
            self->m_loading = false;
            self->redraw();
            Q_EMIT self->loadSettled();
        });
    };
    m_view->loadFailed = [self](const QUrl &url, const QString &type, const QString &description) {
        // Only a failure of the payment URL itself replaces the page.
        if (!self || url.toString() != self->m_url)
            return;
        self->m_loading = false;
        self->m_errorText = type + QStringLiteral(": ") + description;
        self->redraw();
    };
    // The view's process ended on its own: nothing more shows; Retry starts
    // a new one.
    m_view->renderProcessEnded = [self] {
        if (!self)
            return;
        AppLogger::instance().log(QStringLiteral("payment page: the web view's process ended"), LogLevel::warning);
        self->m_loading = false;
        self->m_errorText = texts().openPaymentPageFailed() + QLatin1Char(' ') + self->m_url;
        self->redraw();
    };
    m_view->navigationRefused = [self](const QUrl &url) {
        AppLogger::instance().log(QStringLiteral("payment page navigation refused (scheme ") + url.scheme() + u')',
                                  LogLevel::warning);
        if (self && !url.isEmpty())
            controller::userMessages().showSnack(QStringLiteral("无法打开支付应用"), 4000, state::SnackTone::plain, self);
    };
    m_view->load(QUrl(m_url));
}

void PaymentWebViewPage::retry()
{
    // The error is cleared before createView(), which can fail at once and set a new one; clearing
    // it afterwards would leave an empty page with no Retry.
    m_errorText.reset();
    m_loading = true;
    redraw();
    createView();
}

void PaymentWebViewPage::redraw()
{
    m_errorLabel->setText(m_errorText.value_or(QString()));
    m_errorBox->setVisible(m_errorText.has_value());
    m_viewHolder->setVisible(!m_errorText.has_value());
    m_overlay->setVisible(m_loading);
    // In StackAll mode making a widget current raises it, so the overlay has to be raised after
    // this call or the spinner would lie behind the view.
    m_stack->setCurrentWidget(m_errorText ? m_errorBox : m_viewHolder);
    if (m_loading)
        m_overlay->raise();
}

} // namespace tv::pages::shop
