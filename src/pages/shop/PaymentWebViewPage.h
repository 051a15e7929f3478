#pragma once

// The in-app payment page ("Order payment"): the payment URL in the web view
// module, loaded when the page is first shown. Wide payment pages are zoomed
// to the view's width 200 ms after each load and again 100 ms after each
// resize; a failed load of the payment URL itself shows the error with
// Retry (failures of images and frames do not); navigations to schemes other
// than http and https are refused. Without the module, or when the view's
// process ends on its own, the page shows its failure text with Retry.

#include <QPointer>
#include <QWidget>
#include <optional>

class QLabel;
class QStackedLayout;

namespace tv::webview {
class WebView;
}

namespace tv::widgets {
class Spinner;
}

namespace tv::pages::shop {

// The page script run after each load: sets the viewport meta and fits the
// body's zoom to the window's width, now + 200 ms and 100 ms after a resize.
QString paymentFitScript();

class PaymentWebViewPage : public QWidget
{
    Q_OBJECT
public:
    explicit PaymentWebViewPage(QString url, QWidget *parent = nullptr);
    ~PaymentWebViewPage() override;

    QString url() const { return m_url; }
    bool isLoading() const { return m_loading; }
    std::optional<QString> errorText() const { return m_errorText; }
    webview::WebView *view() const { return m_view; }
    void retry();

Q_SIGNALS:
    // After each completed load, once the fitting script has run.
    void loadSettled();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void createView();
    void redraw();

    QString m_url;
    bool m_loading = true;
    std::optional<QString> m_errorText;
    bool m_started = false;
    webview::WebView *m_view = nullptr;
    QWidget *m_viewHolder;
    QStackedLayout *m_stack;
    QWidget *m_errorBox;
    QLabel *m_errorLabel;
    widgets::Spinner *m_spinner;
    QWidget *m_overlay;
};

} // namespace tv::pages::shop
