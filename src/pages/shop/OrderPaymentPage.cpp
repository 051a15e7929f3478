/*
 * Shows one order's figures and payment methods and carries the order through checkout. Coroutines
 * talk to the panel, change a small set of state members (loading, paying, cancelling, order
 * detail, methods, choice) and then call redraw(), which derives the widgets from them. A checkout
 * answer leads to the success path, a QR dialog or a payment address, and the dialog calls back
 * into the page to check, cancel or finish the order. A request can outlast the page, so code that
 * touches the page after a wait first tests a shared flag cleared by the destructor, or a
 * QPointer.
 */
#include "pages/shop/OrderPaymentPage.h"

#include "base/AppLogger.h"
#include "base/Clock.h"
#include "controller/AppServices.h"
#include "l10n/AppLocalizations.h"
#include "l10n/Texts.h"
#include "pages/shop/PaymentDialogs.h"
#include "pages/shop/PaymentWebViewPage.h"
#include "pages/shop/PurchaseEnv.h"
#include "pages/shop/PurchaseWidgets.h"
#include "pages/shop/ShopColors.h"
#include "panel/PanelApiClient.h"
#include "state/Links.h"
#include "state/UserMessages.h"
#include "widgets/LayoutUtils.h"
#include "widgets/LoadBody.h"
#include "widgets/NetworkImageView.h"
#include "widgets/Retranslate.h"
#include "widgets/Scaffold.h"
#include "widgets/SmallViews.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tv::pages::shop {

using widgets::KitTheme;
using widgets::TextStyle;

// One payment method: icon, name, fee text; the chosen one has a border and a check.
class MethodCard : public PurchaseBox
{
public:
    MethodCard(const panel::PaymentMethod &method, std::function<void()> onTap)
        : PurchaseBox(QColor())
        , m_onTap(std::move(onTap))
    {
        setObjectName(QStringLiteral("paymentMethod"));
        setProperty("methodId", method.id);
        const auto &palette = KitTheme::instance().palette();
        setCursor(Qt::PointingHandCursor);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(14, 10, 14, 10);
        row->setSpacing(12);
        auto *icon = new QLabel(KitTheme::iconText(0xE870 /* payment */));
        icon->setFont(KitTheme::iconFont(28));
        icon->setFixedSize(32, 32);
        icon->setAlignment(Qt::AlignCenter);
        setLabelColor(icon, palette.primary);
        if (method.icon && !method.icon->isEmpty()) {
            // The image may arrive after the card has been replaced by a rebuild, so the callback
            // holds the label weakly. The glyph set above stays in place when the method has no
            // icon address or the image is null.
            QPointer<QLabel> target(icon);
            widgets::NetworkImageLoader::instance().load(*method.icon, QSize(32, 32), icon, [target](const QImage &image) {
                if (target && !image.isNull())
                    target->setPixmap(QPixmap::fromImage(image).scaled(32, 32, Qt::KeepAspectRatio, Qt::SmoothTransformation));
            });
        }
        row->addWidget(icon);
        auto *column = new QVBoxLayout;
        column->setSpacing(2);
        column->addWidget(styledLabel(method.name, TextStyle::titleSmall, {}, true));
        // The fee line is made only when the method carries a fixed or a percentage fee; otherwise
        // the name stands alone in the column.
        if (method.handlingFeeFixed || method.handlingFeePercent) {
            QLabel *fee = styledLabel(handlingFeeText(method), TextStyle::bodySmall, palette.onSurfaceVariant);
            fee->setObjectName(QStringLiteral("feeText"));
            column->addWidget(fee);
        }
        row->addLayout(column, 1);
        m_check = new QLabel(KitTheme::iconText(0xE86C /* check_circle */));
        m_check->setFont(KitTheme::iconFont(24));
        setLabelColor(m_check, palette.primary);
        row->addWidget(m_check);
        // Must come after m_check is made, because it shows or hides that label. It also sets the
        // fill that was left invalid in the base constructor.
        setChosen(false);
    }

    void setChosen(bool chosen)
    {
        setProperty("chosen", chosen);
        const auto &palette = KitTheme::instance().palette();
        setFill(chosen ? widgets::withAlpha(palette.primaryContainer, 120) : palette.surfaceContainerLow);
        setBorder(chosen ? std::optional<QColor>(palette.primary) : std::optional<QColor>(palette.outlineVariant),
                  chosen ? 2 : 1);
        m_check->setVisible(chosen);
    }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // A release outside the card does not count, so the user can press, drag away and let go
        // without choosing.
        if (rect().contains(event->position().toPoint()) && m_onTap)
            m_onTap();
    }

private:
    std::function<void()> m_onTap;
    QLabel *m_check;
};

namespace {

// One row of the order information: the label on the left, the value on the right.
struct InfoRowSpec
{
    QString label;
    QString value;
    QColor color;
    bool bold = false;
    bool struck = false;
};

} // namespace

// Builds the widgets once and starts no request itself. m_loading begins as true, so the redraw()
// at the end shows the loading state; the requests are started by retry(), which is handed to the
// load body as its loader. The amounts passed in are what the page knows until the order detail
// arrives, and the gross amount stays in use for the original price after that.
OrderPaymentPage::OrderPaymentPage(QString tradeNo, std::optional<QString> couponCode, qint64 grossAmount, qint64 totalAmount,
                                   QWidget *parent)
    : QWidget(parent)
    , m_tradeNo(std::move(tradeNo))
    , m_couponCode(std::move(couponCode))
    , m_gross(grossAmount)
    , m_total(totalAmount)
{
    setObjectName(QStringLiteral("OrderPaymentPage"));
    const auto &palette = KitTheme::instance().palette();

    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    widgets::AppScrollbar::attach(scroll);
    auto *inner = new QWidget;
    auto *column = new QVBoxLayout(inner);
    column->setContentsMargins(16, 12, 16, 16);
    column->setSpacing(14);

    auto *infoCard = new PurchaseBox(palette.surfaceContainerLow, 12, palette.outlineVariant);
    infoCard->setObjectName(QStringLiteral("orderInfo"));
    auto *infoLayout = new QVBoxLayout(infoCard);
    infoLayout->setContentsMargins(16, 12, 16, 12);
    infoLayout->setSpacing(8);
    infoLayout->addWidget(styledLabel(texts().orderInfo(), TextStyle::titleMedium, {}, true));
    m_info = new QVBoxLayout;
    m_info->setSpacing(6);
    infoLayout->addLayout(m_info);
    column->addWidget(infoCard);

    column->addWidget(styledLabel(texts().selectPaymentMethod(), TextStyle::titleSmall, {}, true));
    m_noMethods = new PurchaseBox(palette.surfaceContainerLow, 12, palette.outlineVariant);
    m_noMethods->setObjectName(QStringLiteral("noPaymentMethod"));
    auto *noMethodsRow = new QHBoxLayout(m_noMethods);
    noMethodsRow->setContentsMargins(14, 12, 14, 12);
    auto *noMethodsIcon = new QLabel(KitTheme::iconText(widgets::icons::info));
    noMethodsIcon->setFont(KitTheme::iconFont(22));
    setLabelColor(noMethodsIcon, palette.onSurfaceVariant);
    noMethodsRow->addWidget(noMethodsIcon);
    noMethodsRow->addWidget(styledLabel(texts().noPaymentMethod(), TextStyle::bodyMedium, palette.onSurfaceVariant), 1);
    column->addWidget(m_noMethods);
    // The method cards are made when the methods arrive; a choice only marks one.
    m_methodsLayout = new QVBoxLayout;
    m_methodsLayout->setSpacing(8);
    column->addLayout(m_methodsLayout);

    m_payButton = new BusyButton(widgets::KitButton::Kind::filled, texts().immediatelyPay());
    m_payButton->setObjectName(QStringLiteral("payNow"));
    m_payButton->setMinimumHeight(44);
    connect(m_payButton, &QAbstractButton::clicked, this, [this] { detach(pay()); });
    column->addWidget(m_payButton);

    auto *instructions = new PurchaseBox(widgets::withAlpha(palette.secondaryContainer, 120), 12);
    auto *instructionsLayout = new QVBoxLayout(instructions);
    instructionsLayout->setContentsMargins(16, 12, 16, 12);
    instructionsLayout->setSpacing(4);
    instructionsLayout->addWidget(styledLabel(texts().paymentInstructions(), TextStyle::titleSmall, {}, true));
    for (const QString &line :
         { texts().paymentInstructions1(), texts().paymentInstructions2(), texts().paymentInstructions3() }) {
        QLabel *label = styledLabel(line, TextStyle::bodySmall, palette.onSurfaceVariant);
        label->setWordWrap(true);
        instructionsLayout->addWidget(label);
    }
    column->addWidget(instructions);
    column->addStretch();
    scroll->setWidget(inner);

    // The leave guard exists only while the content is shown.
    QPointer<OrderPaymentPage> self(this);
    auto *guard = new widgets::LeaveGuard(scroll, [self](QWidget *, widgets::LeaveGuard::Answer answer) {
        if (!self)
            return;
        // The answer may come much later, after a question and a network call. The pointer and the
        // answer are passed as parameters rather than captured, because parameters are kept in the
        // coroutine's frame while the captures would end with this temporary lambda.
        detach([](QPointer<OrderPaymentPage> page, widgets::LeaveGuard::Answer answer) -> QCoro::Task<> {
            const bool leave = co_await page->canLeave();
            if (page)
                answer(leave);
        }(self, std::move(answer)));
    });
    m_body = new widgets::LoadBody(guard);
    m_body->setLoader([this] { retry(); });
    m_refresh = new RefreshAction([this] { detach(refresh()); });
    auto *scaffold = new widgets::CommonScaffold(texts().orderPayment(), m_body, { m_refresh });
    widgets::retranslateLater(scaffold, [scaffold] { scaffold->setTitle(texts().orderPayment()); });
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scaffold);

    // Both hooks get their real behaviour here and can be replaced afterwards. The callback is
    // moved into the route's result handler, which ignores the result, so closing the payment page
    // runs it whatever the outcome was.
    paymentWebViewRoute = [this](const QString &url, std::function<void()> closed) -> widgets::Route * {
        return widgets::openAdaptivePage(new PaymentWebViewPage(url), this,
                                         [closed = std::move(closed)](const widgets::RouteResult &) {
                                             if (closed)
                                                 closed();
                                         });
    };
    showDialog = [this](PaymentConfirmDialog *dialog) { shop::showPaymentConfirmDialog(this, dialog); };
    redraw();
}

// The coroutines hold their own copies of this shared pointer, so they still see the false after
// the members are gone.
OrderPaymentPage::~OrderPaymentPage()
{
    *m_alive = false;
}

qint64 OrderPaymentPage::amountToPay() const
{
    // The total from the order detail takes over from the one given at opening as soon as it is
    // there. The namespace has to be written out, since the plain name would find this method and
    // hide the free function.
    return shop::amountToPay(m_detail ? m_detail->totalAmount : m_total, m_selected);
}

// Brings the widgets in line with the state. Loading wins over an error, and an error over the
// content, so an error text set while m_loading is true appears only once the flag is cleared. In
// the first two cases the rows, cards and pay button keep their former state.
void OrderPaymentPage::redraw()
{
    m_refresh->setBusy(m_refreshing);
    if (m_loading) {
        m_body->showLoading();
        return;
    }
    if (m_errorText) {
        m_body->showError(*m_errorText);
        return;
    }
    updateInfo();
    updateMethods();
    const bool hasMethods = !m_methods.isEmpty();
    // The amount is worked out anew with the chosen method, which is why selectMethod() has to
    // redraw.
    m_payButton->setLabel(hasMethods ? texts().immediatelyPay() + QLatin1Char(' ') + panel::formatMoney(amountToPay())
                                     : texts().noPaymentMethod());
    m_payButton->setBusy(m_paying);
    // m_loading needs no test here, because the function has already returned when it is set.
    // pay() tests the conditions again for itself.
    m_payButton->setEnabled(hasMethods && m_selected && !m_paying && !m_cancellingOnLeave && isPayable());
    m_body->showContent();
}

// Collects the rows as plain data first and then fits the widgets to them: views that are missing
// are made, existing ones get new texts, and spare ones are hidden. Going from six rows to four
// hides views 4 and 5, which are used again when the list grows.
void OrderPaymentPage::updateInfo()
{
    const auto &palette = KitTheme::instance().palette();
    QList<InfoRowSpec> rows;
    auto addRow = [&](const QString &label, const QString &value, const QColor &color, bool bold, bool struck = false) {
        rows.append({ label, value, color, bold, struck });
    };
    addRow(texts().tradeNo(), m_tradeNo, {}, true);
    if (m_couponCode)
        addRow(texts().couponCode(), *m_couponCode, {}, true);
    // Compares the two amounts given at opening, not the detail's total. With 1000 and 1000 the
    // price is bold and plain; with 1000 and 800 it is muted and struck out.
    const bool plain = m_gross == m_total;
    addRow(texts().originalPrice(), panel::formatMoney(m_gross), plain ? QColor() : palette.onSurfaceVariant, plain, !plain);
    if (m_detail) {
        const QColor deduction = shopColor(panel::ShopColor::green);
        // An absent amount and a zero one are treated alike: no row. The amounts are positive
        // here, so the sign is put in front by hand, minus for the deductions and plus for the
        // handling fee further down.
        if (m_detail->surplusAmount && *m_detail->surplusAmount > 0)
            addRow(texts().oldPlanDeduction() + QLatin1Char(':'), QLatin1Char('-') + panel::formatMoney(*m_detail->surplusAmount),
                   deduction, false);
        if (m_detail->discountAmount && *m_detail->discountAmount > 0)
            addRow(texts().couponDeduction(), QLatin1Char('-') + panel::formatMoney(*m_detail->discountAmount), deduction, false);
        if (m_detail->balanceAmount && *m_detail->balanceAmount > 0)
            addRow(texts().balanceDeduction(), QLatin1Char('-') + panel::formatMoney(*m_detail->balanceAmount), deduction, false);
        if (m_detail->handlingAmount && *m_detail->handlingAmount > 0)
            addRow(texts().handlingAmount(), QLatin1Char('+') + panel::formatMoney(*m_detail->handlingAmount), palette.error, false);
    }
    if (showsAmountToPay(m_gross, m_total, m_detail))
        addRow(texts().amountToPay() + QLatin1Char(':'), panel::formatMoney(amountToPay()), palette.primary, true);
    if (m_detail)
        addRow(texts().status(), panel::orderStatusLabel(m_detail->status),
               shopColor(panel::orderDetailStatusColor(m_detail->status)), false);

    m_infoRows.clear();
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const InfoRowSpec &spec = rows[i];
        m_infoRows.append({ spec.label, spec.value });
        // Rows are walked in order and one view is added at a time, so an index equal to the
        // number of views is exactly the case where one is missing.
        if (i == m_infoRowViews.size()) {
            InfoRowView view;
            view.row = new QWidget;
            view.row->setObjectName(QStringLiteral("orderInfoRow"));
            auto *line = new QHBoxLayout(view.row);
            line->setContentsMargins(0, 0, 0, 0);
            view.label = styledLabel(QString(), TextStyle::bodyMedium, palette.onSurfaceVariant);
            line->addWidget(view.label);
            line->addStretch();
            view.value = styledLabel(QString(), TextStyle::bodyMedium);
            view.value->setTextInteractionFlags(Qt::TextSelectableByMouse);
            line->addWidget(view.value);
            m_info->addWidget(view.row);
            m_infoRowViews.append(view);
        }
        const InfoRowView &view = m_infoRowViews[i];
        view.label->setText(spec.label);
        view.value->setText(spec.value);
        setLabelColor(view.value, spec.color);
        // A view may have served another kind of row before, so the font is taken afresh from the
        // theme; otherwise an earlier bold or strike-out would stay. The show() below undoes an
        // earlier hide for the same reason.
        QFont font = KitTheme::instance().font(TextStyle::bodyMedium);
        font.setBold(spec.bold);
        font.setStrikeOut(spec.struck);
        view.value->setFont(font);
        view.row->show();
    }
    for (qsizetype i = rows.size(); i < m_infoRowViews.size(); ++i)
        m_infoRowViews[i].row->hide();
}

// Makes one card per method in the order of m_methods, which updateMethods() relies on to pair
// card i with method i. Each tap handler holds its own copy of the method, so it does not depend
// on the list later. New cards start unmarked and need a redraw() to show the current choice.
void OrderPaymentPage::rebuildMethodCards()
{
    widgets::clearLayout(m_methodsLayout);
    m_methodCards.clear();
    for (const panel::PaymentMethod &method : std::as_const(m_methods)) {
        auto *card = new MethodCard(method, [this, method] { selectMethod(method); });
        m_methodsLayout->addWidget(card);
        m_methodCards.append(card);
    }
}

void OrderPaymentPage::updateMethods()
{
    m_noMethods->setVisible(m_methods.isEmpty());
    // Compared by id because m_selected is a copy taken when the user chose. It therefore still
    // matches its method after the list has been loaded again and the cards rebuilt.
    for (qsizetype i = 0; i < m_methodCards.size() && i < m_methods.size(); ++i)
        m_methodCards[i]->setChosen(m_selected && m_selected->id == m_methods[i].id);
}

void OrderPaymentPage::selectMethod(const panel::PaymentMethod &method)
{
    m_selected = method;
    redraw();
    // The choice is shown at once; the detail is asked for again only when there is none yet, for
    // example because its first request failed.
    if (!m_detail)
        detach(loadOrderDetail());
}

// Starts both requests side by side without waiting for either. The loading state is ended by
// loadPaymentMethods(), not by loadOrderDetail(), so the content can appear while the detail is
// still on its way; its rows are added by the redraw() that follows its arrival.
void OrderPaymentPage::retry()
{
    m_loading = true;
    m_errorText.reset();
    redraw();
    detach(loadOrderDetail());
    detach(loadPaymentMethods());
}

QCoro::Task<> OrderPaymentPage::loadAll()
{
    // A QCoro task starts running when it is called, so both requests are under way before the
    // first wait and the whole takes about as long as the slower one. Awaiting each call directly
    // would run them one after the other.
    QCoro::Task<> detail = loadOrderDetail();
    QCoro::Task<> methods = loadPaymentMethods();
    co_await detail;
    co_await methods;
}

QCoro::Task<> OrderPaymentPage::loadOrderDetail()
{
    // The copy lives in the coroutine's frame. Reading m_alive after the wait would itself touch a
    // page that may be gone.
    const std::shared_ptr<bool> alive = m_alive;
    try {
        const panel::OrderDetail detail = co_await shopClient().fetchOrderDetail(m_tradeNo);
        if (!*alive)
            co_return;
        m_detail = detail;
        redraw();
    } catch (...) {
        const QString error = panel::failureText(std::current_exception());
        if (!*alive)
            co_return;
        // While the methods are still loading this text is stored but not yet visible; it shows
        // once loadPaymentMethods() has cleared m_loading and redrawn.
        m_errorText = texts().failedGetOrderInfo() + error;
        redraw();
    }
}

QCoro::Task<> OrderPaymentPage::loadPaymentMethods()
{
    const std::shared_ptr<bool> alive = m_alive;
    try {
        const QList<panel::PaymentMethod> methods = co_await shopClient().fetchPaymentMethods();
        if (!*alive)
            co_return;
        if (methods.isEmpty()) {
            m_loading = false;
            redraw();
            controller::userMessages().showSnack(texts().noPaymentMethod(), 2000, state::SnackTone::plain, this);
        } else {
            m_methods = methods;
            m_loading = false;
            // The cards must exist before redraw(), because updateMethods() only marks cards and
            // never makes them.
            rebuildMethodCards();
            redraw();
        }
    } catch (...) {
        const QString error = panel::failureText(std::current_exception());
        if (!*alive)
            co_return;
        m_errorText = texts().failedGetPaymentMethod() + error;
        m_loading = false;
        redraw();
    }
}

// Paying and loading are switched together, so the content gives way to the loading state during
// the checkout. Whoever calls this with true must call it with false on each way out where the
// page still lives, or the page stays on loading.
void OrderPaymentPage::markPaying(bool paying)
{
    m_paying = paying;
    m_loading = paying;
    redraw();
}

QCoro::Task<bool> OrderPaymentPage::confirmPlanChange()
{
    // A missing detail, a missing surplus and a surplus of 0 all lead to the second text; a
    // surplus of 1 is enough for the first.
    const bool surplus = m_detail && m_detail->surplusAmount && *m_detail->surplusAmount >= 1;
    ChoiceQuestion question { texts().changePlanConfirmTitle(),
                              surplus ? texts().changePlanConfirm() : texts().changePlanConfirmDesc(), texts().cancel(),
                              texts().confirmChangePlan() };
    const std::optional<bool> answer = co_await askChoice(this, question);
    // An empty answer compares unequal to true, so a question that ends without a choice counts as
    // no.
    co_return answer == true;
}

bool OrderPaymentPage::isPayable() const
{
    // Until the detail has arrived the order is the one that was opened as
    // unpaid; after it, only an order that still waits for payment is paid
    // (one cancelled elsewhere would only fail at the checkout).
    return !m_detail || m_detail->status == 0;
}

QCoro::Task<> OrderPaymentPage::pay()
{
    // The method is public and can be called without the button, so the conditions that disable
    // the button are tested here as well. These cases end silently; only a missing choice gets a
    // message.
    if (m_paying || m_loading || m_cancellingOnLeave || !isPayable())
        co_return;
    if (!m_selected) {
        controller::userMessages().showSnack(texts().selectPaymentMethod(), 4000, state::SnackTone::plain, this);
        co_return;
    }
    const std::shared_ptr<bool> alive = m_alive;
    if (m_detail && m_detail->type == 3) {
        const bool confirmed = co_await confirmPlanChange();
        if (!*alive || !confirmed)
            co_return;
        // The question may have stood open for a while. A cancellation may have begun or a detail
        // with another status may have arrived in that time, so the conditions are tested a second
        // time before any payment starts.
        if (m_paying || m_loading || m_cancellingOnLeave || !isPayable())
            co_return;
    }
    // Read after the question, so a choice changed in the meantime is the one that is paid with.
    // m_selected is replaced but never emptied, so it still holds a value here.
    const qint64 methodId = m_selected->id;
    markPaying(true);
    try {
        const Json reply = co_await shopClient().checkoutOrder(m_tradeNo, methodId);
        if (!*alive)
            co_return;
        // Paying has to end before the outcome is handled: the dialogs opened below call
        // checkOrderStatus(), which answers -1 without asking the panel while m_paying is set.
        markPaying(false);
        const CheckoutOutcome outcome = checkoutOutcome(reply);
        switch (outcome.action) {
        case CheckoutAction::paid:
            onPaymentSuccess();
            break;
        case CheckoutAction::qrCode:
            showQrPayment(outcome.data);
            break;
        case CheckoutAction::paymentUrl:
            co_await openPaymentUrl(outcome.data);
            break;
        }
    } catch (...) {
        // Reached when the request fails and also when reading or handling the reply throws. In
        // the latter case paying has already ended, and ending it again only redraws.
        const QString error = panel::failureText(std::current_exception());
        if (!*alive)
            co_return;
        markPaying(false);
        controller::userMessages().showSnack(texts().paymentFailed() + QStringLiteral(": ") + error, 4000,
                                             state::SnackTone::plain, this);
    }
}

// Tries the in-app page first and the desktop browser second. In the app the confirmation dialog
// waits until the payment page is closed; with the browser it opens right after the launch, since
// launch() only tells whether the page was opened.
QCoro::Task<> OrderPaymentPage::openPaymentUrl(QString url)
{
    // Prepared from the address as received, because the refusal just below and the failure at the
    // end both show it.
    const QString failed = texts().openPaymentPageFailed() + QLatin1Char(' ') + url;
    // Only web pages are opened, in the view and in the browser alike: a
    // panel that answers another scheme (a file, a program's link) gets
    // the failure text.
    const std::optional<QString> checked = paymentUrl(url);
    if (!checked) {
        AppLogger::instance().log(QStringLiteral("payment URL refused: not a web page"), LogLevel::warning);
        controller::userMessages().showSnack(failed, 4000, state::SnackTone::plain, this);
        co_return;
    }
    QPointer<OrderPaymentPage> self(this);
    if (webViewAvailable() && paymentWebViewRoute) {
        widgets::Route *route = paymentWebViewRoute(*checked, [self] {
            if (self)
                self->showPaymentConfirmDialog();
        });
        // A null route means the in-app page could not be shown, and control falls through to the
        // browser.
        if (route)
            co_return;
    }
    state::UrlLauncher *launcher = state::urlLauncher();
    const QUrl parsed(*checked);
    try {
        // Evaluated from left to right, so launch() is reached only for a web link that the
        // launcher says it can open. A false at any point, like an exception, ends in the failure
        // message.
        if (launcher && state::isWebLink(parsed) && launcher->canLaunch(parsed) && launcher->launch(parsed, true)) {
            if (self)
                showPaymentConfirmDialog();
            co_return;
        }
    } catch (...) {
        AppLogger::instance().log(QStringLiteral("payment page not opened: ") + panel::failureText(std::current_exception()),
                                  LogLevel::warning);
    }
    if (self)
        controller::userMessages().showSnack(failed, 4000, state::SnackTone::plain, this);
}

// Connects a dialog to this page through three callbacks: paid, cancel and check. They hold the
// page weakly, because the dialog may still call when the page is gone; cancel then answers false
// and check answers -1, the same values the page itself gives for a failure.
PaymentConfirmDialog *OrderPaymentPage::makeDialog(bool showQr, std::optional<QString> content)
{
    QPointer<OrderPaymentPage> self(this);
    return new PaymentConfirmDialog(
        m_tradeNo, showQr, std::move(content),
        [self] {
            if (self)
                self->onDialogPaid();
        },
        [self]() -> QCoro::Task<bool> {
            if (!self)
                co_return false;
            co_return co_await self->cancelOrder();
        },
        [self](QString tradeNo) -> QCoro::Task<qint64> {
            if (!self)
                co_return -1;
            co_return co_await self->checkOrderStatus(tradeNo);
        });
}

void OrderPaymentPage::showQrPayment(const QString &content)
{
    // The dialog is created only when there is a hook to receive it, so none is left without an
    // owner.
    if (showDialog)
        showDialog(makeDialog(true, content));
}

void OrderPaymentPage::showPaymentConfirmDialog()
{
    if (showDialog)
        showDialog(makeDialog(false, std::nullopt));
}

// Used when the checkout itself reports the order as paid. The message gets 1000 ms on this page
// before the routes are popped; the user may have left by then, so the timer tests the pointer
// first.
void OrderPaymentPage::onPaymentSuccess()
{
    controller::userMessages().showSnack(texts().paymentSuccess(), 4000, state::SnackTone::plain, this);
    refreshAccountAndShowDashboard();
    QPointer<OrderPaymentPage> self(this);
    shopClock().startTimer(1000, [self] {
        if (!self)
            return;
        popToFirstRoute(self);
        showBuySuccessLater();
    });
}

// The same ending for a payment confirmed in the dialog, but without message or delay. Popping the
// routes can end this page, so nothing after it uses a member.
void OrderPaymentPage::onDialogPaid()
{
    refreshAccountAndShowDashboard();
    popToFirstRoute(this);
    showBuySuccessLater();
}

// Gives the panel's status for the order, or -1 when there is none to give: a checkout is running,
// the request failed, or the page went away. A caller has to treat -1 as unknown rather than as a
// status.
QCoro::Task<qint64> OrderPaymentPage::checkOrderStatus(QString tradeNo)
{
    if (m_paying)
        co_return -1;
    const std::shared_ptr<bool> alive = m_alive;
    m_loading = true;
    redraw();
    try {
        const qint64 status = co_await shopClient().checkOrder(tradeNo);
        if (!*alive)
            co_return -1;
        m_loading = false;
        redraw();
        co_return status;
    } catch (...) {
        const QString error = panel::failureText(std::current_exception());
        // The result is -1 with or without the page, so the flag guards only the redraw and the
        // message.
        if (*alive) {
            m_loading = false;
            redraw();
            controller::userMessages().showSnack(texts().checkOrderStatusFailed() + QStringLiteral(": ") + error, 4000,
                                                 state::SnackTone::plain, this);
        }
        co_return -1;
    }
}

// The cancellation asked for in the dialog. It covers the page with the loading state and, on
// success, closes the page itself; cancelOnLeave() leaves the closing to the guard.
QCoro::Task<bool> OrderPaymentPage::cancelOrder()
{
    const std::shared_ptr<bool> alive = m_alive;
    m_loading = true;
    redraw();
    try {
        const bool cancelled = co_await shopClient().cancelOrder(m_tradeNo);
        if (!*alive)
            co_return false;
        m_loading = false;
        redraw();
        if (cancelled) {
            controller::userMessages().showSnack(texts().orderCanceled(), 4000, state::SnackTone::plain, this);
            QPointer<OrderPaymentPage> self(this);
            // The caller gets its true first and the page closes 300 ms later, with false as the
            // route's result. The user may have closed it by then, hence the weak pointer.
            shopClock().startTimer(300, [self] {
                if (self)
                    widgets::Route::closeFrom(self, QVariant(false));
            });
            co_return true;
        }
        controller::userMessages().showSnack(texts().orderCancelFailed(), 4000, state::SnackTone::plain, this);
        co_return false;
    } catch (...) {
        const QString error = panel::failureText(std::current_exception());
        if (!*alive)
            co_return false;
        m_loading = false;
        redraw();
        controller::userMessages().showSnack(texts().cancelOrderFailed() + QStringLiteral(": ") + error, 4000,
                                             state::SnackTone::plain, this);
        co_return false;
    }
}

QCoro::Task<> OrderPaymentPage::refresh()
{
    if (m_refreshing || m_paying)
        co_return;
    // A value is the number of seconds still to wait, an empty result means go ahead. The mark is
    // set after the loads have finished, so the pause counts from the end of the last refresh, and
    // it is empty before the first one.
    if (const std::optional<qint64> wait = refreshWaitSeconds(m_lastRefreshMs, shopClock().elapsedMs())) {
        controller::userMessages().showSnack(texts().pleaseWaitSeconds(*wait), 1000, state::SnackTone::plain, this);
        co_return;
    }
    const std::shared_ptr<bool> alive = m_alive;
    // m_loading is left alone, so the content stays visible and only the refresh action shows that
    // work is going on. The old error is dropped before the loads, since a successful load does
    // not clear it.
    m_refreshing = true;
    m_errorText.reset();
    redraw();
    co_await loadAll();
    if (!*alive)
        co_return;
    m_refreshing = false;
    m_lastRefreshMs = shopClock().elapsedMs();
    redraw();
    controller::userMessages().showSnack(texts().refreshSuccess(), 1000, state::SnackTone::success, this);
}

// Answers the leave guard. Where a question is needed, only a clear yes goes on, and then the
// answer is the result of the cancellation: if the panel refuses or the request fails, the user
// stays on the page.
QCoro::Task<bool> OrderPaymentPage::canLeave()
{
    switch (leaveDecision(m_loading, m_paying, m_cancellingOnLeave, m_detail)) {
    case LeaveDecision::stay:
        co_return false;
    case LeaveDecision::leave:
        co_return true;
    case LeaveDecision::askCancel:
        break;
    }
    const std::shared_ptr<bool> alive = m_alive;
    ChoiceQuestion question { texts().cancelOrderConfirm(), texts().cancelOrderDesc(), texts().confirmReturn(),
                              texts().continueCancel() };
    const std::optional<bool> answer = co_await askChoice(this, question);
    if (!*alive || answer != true)
        co_return false;
    co_return co_await cancelOnLeave();
}

// Cancels the order as part of leaving. The content stays on screen while m_cancellingOnLeave
// keeps Pay now disabled and pay() from starting. Nothing is closed here: the returned value
// travels through canLeave() to the guard.
QCoro::Task<bool> OrderPaymentPage::cancelOnLeave()
{
    // A second attempt to leave during the request is told to stay, so the order is not cancelled
    // twice.
    if (m_cancellingOnLeave)
        co_return false;
    const std::shared_ptr<bool> alive = m_alive;
    m_cancellingOnLeave = true;
    redraw();
    try {
        const bool cancelled = co_await shopClient().cancelOrder(m_tradeNo);
        if (!*alive)
            co_return false;
        m_cancellingOnLeave = false;
        redraw();
        controller::userMessages().showSnack(cancelled ? texts().orderCanceled() : texts().orderCancelFailed(), 4000,
                                             state::SnackTone::plain, this);
        co_return cancelled;
    } catch (...) {
        const QString error = panel::failureText(std::current_exception());
        if (!*alive)
            co_return false;
        // Cleared on failure as well, otherwise Pay now would stay disabled and later attempts to
        // cancel on leaving would be turned away.
        m_cancellingOnLeave = false;
        redraw();
        controller::userMessages().showSnack(texts().cancelOrderFailed() + QStringLiteral(": ") + error, 4000,
                                             state::SnackTone::plain, this);
        co_return false;
    }
}

} // namespace tv::pages::shop
