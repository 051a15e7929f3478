/*
 * Builds the two-button question, the QR code view and the dialog that settles a payment.
 * PaymentConfirmDialog has two forms, with a QR code or with an explanatory text, and both of its
 * buttons first ask the given callback for the order's status. The answer decides whether the
 * dialog stays open, closes and reports the payment, or goes on to the cancel question. Closing
 * can destroy the dialog, so callbacks needed afterwards are copied out first, and the coroutines
 * test m_closed and a QPointer after waiting. The status numbers are those the orders page uses: 0
 * is unpaid, 1 and 3 count as paid here, and 2 is cancelled.
 */
#include "pages/shop/PaymentDialogs.h"

#include "base/AppLogger.h"
#include "controller/AppServices.h"
#include "l10n/AppLocalizations.h"
#include "l10n/Texts.h"
#include "pages/shop/PurchaseWidgets.h"
#include "panel/PanelError.h"
#include "state/UserMessages.h"
#include "widgets/AppDialog.h"
#include "widgets/Buttons.h"
#include "widgets/KitTheme.h"
#include "widgets/LoadBody.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>
#include <qrcodegen/qrcodegen.hpp>

namespace tv::pages::shop {

using widgets::KitButton;
using widgets::KitTheme;
using widgets::TextStyle;
using widgets::withAlpha;

namespace {

// Fixed rather than taken from the theme's palette, so it is the same in light and dark themes.
const QColor orange = QColor(0xFF, 0x98, 0x00);

// Builds the title row without a parent; the layout it is added to takes it over. A long title
// wraps within the width the icon leaves.
QWidget *header(char32_t glyph, const QString &title, const QColor &color)
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto *icon = new QLabel(KitTheme::iconText(glyph));
    icon->setFont(KitTheme::iconFont(24));
    setLabelColor(icon, color);
    layout->addWidget(icon);
    QLabel *text = styledLabel(title, TextStyle::titleLarge, color, true);
    text->setObjectName(QStringLiteral("dialogTitle"));
    text->setWordWrap(true);
    layout->addWidget(text, 1);
    return row;
}

// Builds a tinted box with an icon and a wrapping text. labelOut hands back the inner label for a
// caller that changes the text later, as the status box of PaymentConfirmDialog does.
PurchaseBox *infoBox(char32_t glyph, const QString &text, const QColor &tint, QLabel **labelOut = nullptr)
{
    auto *box = new PurchaseBox(withAlpha(tint, 28), 8);
    auto *layout = new QHBoxLayout(box);
    layout->setContentsMargins(12, 10, 12, 10);
    auto *icon = new QLabel(KitTheme::iconText(glyph));
    icon->setFont(KitTheme::iconFont(20));
    setLabelColor(icon, tint);
    layout->addWidget(icon, 0, Qt::AlignTop);
    QLabel *label = styledLabel(text, TextStyle::bodyMedium);
    label->setWordWrap(true);
    layout->addWidget(label, 1);
    if (labelOut)
        *labelOut = label;
    return box;
}

} // namespace

// ---- PaymentChoiceDialog ----------------------------------------------------------

PaymentChoiceDialog::PaymentChoiceDialog(const ChoiceQuestion &question, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("PaymentChoiceDialog"));
    const auto &palette = KitTheme::instance().palette();
    // One accent colours both the header and the box, so a question without the warning flag
    // differs in colour but keeps the same icons.
    const QColor accent = question.warning ? orange : palette.primary;
    // A plain widget paints no background by default; filling it with the Window colour gives the
    // dialog its own surface.
    setAutoFillBackground(true);
    QPalette p = this->palette();
    p.setColor(QPalette::Window, palette.surfaceContainerHigh);
    setPalette(p);
    // As wide as allowed, narrower in a narrow window (the route places it).
    setMaximumWidth(question.maxWidth);
    setMaximumHeight(question.maxHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 20);
    layout->setSpacing(16);
    layout->addWidget(header(0xE002 /* warning */, question.title, accent));
    layout->addWidget(infoBox(widgets::icons::info, question.text, accent));

    auto *back = new KitButton(KitButton::Kind::outlined, question.returnLabel);
    back->setObjectName(QStringLiteral("choiceReturn"));
    auto *confirm = new KitButton(KitButton::Kind::filled, question.confirmLabel);
    confirm->setObjectName(QStringLiteral("choiceConfirm"));
    if (question.warning)
        confirm->setColors(orange, Qt::white);
    layout->addWidget(new widgets::ButtonRow({ back, confirm }, 12));
    // The route's result tells the buttons apart: false for going back, true for confirming.
    connect(back, &QAbstractButton::clicked, this, [this] { widgets::Route::closeFrom(this, QVariant(false)); });
    connect(confirm, &QAbstractButton::clicked, this, [this] { widgets::Route::closeFrom(this, QVariant(true)); });
}

// ---- QrCodeView ------------------------------------------------------------------

QrCodeView::QrCodeView(const QString &content, int side, QWidget *parent)
    : QWidget(parent)
    , m_side(side)
{
    setObjectName(QStringLiteral("qrCode"));
    setFixedSize(side, side);
    // encodeText throws when the text is too long for the largest code at this error correction
    // level. The exception is kept inside the constructor, so the view still exists and paints a
    // failure notice instead.
    try {
        const QByteArray utf8 = content.toUtf8();
        const qrcodegen::QrCode code = qrcodegen::QrCode::encodeText(utf8.constData(), qrcodegen::QrCode::Ecc::MEDIUM);
        m_size = code.getSize();
        m_modules.reserve(m_size * m_size);
        // Stores the modules row by row, as module() reads them. In a code 21 modules wide there
        // are 441 entries, and x = 3, y = 2 is entry 2 * 21 + 3 = 45.
        for (int y = 0; y < m_size; ++y) {
            for (int x = 0; x < m_size; ++x)
                m_modules.append(code.getModule(x, y));
        }
    } catch (const std::exception &e) {
        // A size of 0 marks the view as having no code, which isValidCode and paintEvent both go
        // by.
        m_size = 0;
        AppLogger::instance().log(QStringLiteral("QR code not generated: ") + QString::fromUtf8(e.what()), LogLevel::warning);
    }
}

void QrCodeView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const auto &palette = KitTheme::instance().palette();
    const bool dark = KitTheme::instance().isDark();
    if (m_size <= 0) {
        painter.setPen(palette.error);
        painter.setFont(KitTheme::iconFont(40));
        // Trimming the rectangle moves the centred icon up, and the text below is moved down the
        // same way. In a view 220 high, the icon centres at 90 and the text at 60 + 160 / 2 = 140.
        painter.drawText(rect().adjusted(0, 0, 0, -40), Qt::AlignCenter, KitTheme::iconText(widgets::icons::error));
        painter.setFont(KitTheme::instance().font(TextStyle::bodyMedium));
        painter.drawText(rect().adjusted(8, 60, -8, 0), Qt::AlignCenter | Qt::TextWordWrap, texts().qrCodeGenerationFailed());
        return;
    }
    const QColor light = dark ? palette.surface : QColor(Qt::white);
    const QColor ink = dark ? palette.onSurface : QColor(Qt::black);
    painter.fillRect(rect(), light);
    // A quiet zone of two modules around the code.
    const int cells = m_size + 4;
    // For 21 modules in a 220 pixel view there are 25 cells of 8.8 pixels. The code takes 184.8
    // pixels and starts at (220 - 184.8) / 2 = 17.6, exactly two cells in.
    const double unit = double(std::min(width(), height())) / cells;
    const double origin = (std::min(width(), height()) - unit * m_size) / 2.0;
    for (int y = 0; y < m_size; ++y) {
        for (int x = 0; x < m_size; ++x) {
            // Light modules are already covered by the background fill. Dark squares are drawn
            // half a pixel larger than a cell, because cell edges fall on fractions of a pixel and
            // could otherwise leave thin light lines between neighbours.
            if (module(x, y))
                painter.fillRect(QRectF(origin + x * unit, origin + y * unit, unit + 0.5, unit + 0.5), ink);
        }
    }
}

// ---- PaymentConfirmDialog -----------------------------------------------------------

PaymentConfirmDialog::PaymentConfirmDialog(QString tradeNo, bool showQr, std::optional<QString> qrContent,
                                           std::function<void()> onPaid, CancelOrder onCancel, CheckStatus onCheckStatus,
                                           QWidget *parent)
    : QWidget(parent)
    , m_tradeNo(std::move(tradeNo))
    , m_showQr(showQr)
    , m_onPaid(std::move(onPaid))
    , m_onCancel(std::move(onCancel))
    , m_onCheck(std::move(onCheckStatus))
{
    setObjectName(QStringLiteral("PaymentConfirmDialog"));
    const auto &palette = KitTheme::instance().palette();
    setAutoFillBackground(true);
    QPalette p = this->palette();
    p.setColor(QPalette::Window, palette.surfaceContainerHigh);
    setPalette(p);
    setMaximumWidth(showQr ? 360 : 400);
    setMaximumHeight(showQr ? 600 : 500);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 20);
    layout->setSpacing(16);
    layout->addWidget(header(showQr ? 0xE8CC /* shopping_cart */ : 0xE870 /* credit_card */,
                             showQr ? texts().scanCodeToPay() : texts().paymentConfirmTitle(), palette.primary));

    // Without content the QR form shows the explanatory text instead, though it keeps its title
    // and its hint. m_qr then stays null, so callers of qrView() must allow for that.
    if (showQr && qrContent) {
        m_qr = new QrCodeView(*qrContent, 220);
        layout->addWidget(m_qr, 0, Qt::AlignHCenter);
    } else {
        layout->addWidget(infoBox(widgets::icons::info, texts().paymentConfirmDescription(), palette.primary));
    }

    // Made once and hidden; setChecking shows it while a status request is running.
    m_checkingRow = new QWidget;
    auto *checkingLayout = new QHBoxLayout(m_checkingRow);
    checkingLayout->setContentsMargins(0, 0, 0, 0);
    checkingLayout->addStretch();
    checkingLayout->addWidget(new widgets::Spinner(18, {}, 2));
    checkingLayout->addWidget(styledLabel(texts().checkpaymentstatus(), TextStyle::bodyMedium, palette.onSurfaceVariant));
    checkingLayout->addStretch();
    m_checkingRow->hide();
    layout->addWidget(m_checkingRow);
    // Only one of the two boxes is made: the hint in the QR form, the status box in the other. The
    // pointer to the missing one stays null, which is why setChecking tests both.
    if (showQr) {
        m_hint = infoBox(0xE412 /* photo_camera */, texts().scancodetopay(), palette.tertiary);
        m_hint->setObjectName(QStringLiteral("qrHint"));
        layout->addWidget(m_hint);
    } else {
        m_statusBox = infoBox(widgets::icons::info, QString(), orange, &m_statusLabel);
        m_statusBox->setObjectName(QStringLiteral("statusBox"));
        m_statusBox->hide();
        layout->addWidget(m_statusBox);
    }

    m_thinkAgain = new KitButton(KitButton::Kind::outlined, texts().thinkAgain());
    m_thinkAgain->setObjectName(QStringLiteral("thinkAgain"));
    m_paid = new KitButton(KitButton::Kind::filled, texts().iHavePaid());
    m_paid->setObjectName(QStringLiteral("iHavePaid"));
    layout->addWidget(new widgets::ButtonRow({ m_thinkAgain, m_paid }, 12));
    connect(m_thinkAgain, &QAbstractButton::clicked, this, [this] { detach(confirmCancel()); });
    connect(m_paid, &QAbstractButton::clicked, this, [this] { detach(checkPaid()); });
}

// A coroutine waiting for a status or an answer holds its own reference to this flag, and sees on
// resuming that the dialog is gone.
PaymentConfirmDialog::~PaymentConfirmDialog()
{
    *m_closed = true;
}

// Switches the whole dialog between waiting and ready. Both buttons are disabled together, so a
// status check and a cancellation cannot be started side by side from them.
void PaymentConfirmDialog::setChecking(bool checking)
{
    m_checking = checking;
    m_thinkAgain->setEnabled(!checking);
    m_paid->setEnabled(!checking);
    m_checkingRow->setVisible(checking);
    if (m_hint)
        m_hint->setVisible(!checking);
    // The status box comes back only if an earlier check left a text, so an empty box is not
    // shown.
    if (m_statusBox)
        m_statusBox->setVisible(!checking && m_statusText.has_value());
    // The rows shown have changed, so the dialog is fitted to its new content.
    adjustSize();
}

// The flag is set before the route closes, so a coroutine that resumes while the widget still
// exists also stops.
void PaymentConfirmDialog::closeDialog()
{
    *m_closed = true;
    widgets::Route::closeFrom(this);
}

// Asks for the order's status and acts on it. Paid and cancelled orders close the dialog; with
// other results it stays open and the user can ask again.
QCoro::Task<> PaymentConfirmDialog::checkPaid()
{
    // The disabled buttons do not cover a direct call to this public method, so the state is
    // tested here as well.
    if (m_checking || gone())
        co_return;
    // Two guards are needed: the pointer tells that the widget was destroyed, the flag that
    // closing has begun while it may still exist.
    QPointer<PaymentConfirmDialog> self(this);
    const std::shared_ptr<bool> closed = m_closed;
    setChecking(true);
    qint64 status = -1;
    try {
        status = co_await m_onCheck(m_tradeNo);
    } catch (...) {
        const QString error = panel::failureText(std::current_exception());
        if (!self || *closed)
            co_return;
        // Ends the waiting state before reporting the error, so the buttons work again for another
        // try.
        setChecking(false);
        controller::userMessages().showSnack(error, 4000,
                                             state::SnackTone::plain, this);
        co_return;
    }
    if (!self || *closed)
        co_return;
    setChecking(false);
    switch (status) {
    case 0:
        // The QR form has no status box, so the message goes to a snack there.
        if (m_showQr) {
            controller::userMessages().showSnack(texts().orderPaidWaiting(), 4000, state::SnackTone::plain, this);
        } else {
            m_statusText = texts().orderPaidWaiting();
            m_statusLabel->setText(*m_statusText);
            // setChecking(false) ran before the text was set and left the box hidden the first
            // time, so it is shown here explicitly.
            m_statusBox->show();
            adjustSize();
        }
        break;
    case 1:
    case 3: {
        // Copied to a local because closing may destroy the dialog and its members before the
        // handler is called.
        std::function<void()> paid = m_onPaid;
        closeDialog();
        if (paid)
            paid();
        break;
    }
    case 2:
        // Outlives the dialog, which closes now.
        controller::userMessages().showSnack(texts().orderCanceled(), 4000, state::SnackTone::plain,
                                             widgets::Navigator::of(this));
        // A cancelled order closes the dialog without calling the paid handler or the cancel
        // callback.
        closeDialog();
        break;
    case 4:
        controller::userMessages().showSnack(texts().orderDeduction(), 4000, state::SnackTone::plain, this);
        break;
    default:
        controller::userMessages().showSnack(texts().orderStatusUpdated(), 4000, state::SnackTone::plain, this);
        break;
    }
}

// Checks the status before offering to cancel, so an order that has been paid in the meantime is
// reported as paid and not cancelled.
QCoro::Task<> PaymentConfirmDialog::confirmCancel()
{
    if (m_checking || gone())
        co_return;
    QPointer<PaymentConfirmDialog> self(this);
    const std::shared_ptr<bool> closed = m_closed;
    setChecking(true);
    qint64 status = -1;
    try {
        status = co_await m_onCheck(m_tradeNo);
    } catch (...) {
        // Unlike in checkPaid, a failed request is not shown. The status counts as unknown, and
        // the user still gets the cancel question.
        status = -1;
    }
    if (!self || *closed)
        co_return;
    setChecking(false);
    if (status == 1 || status == 3) {
        std::function<void()> paid = m_onPaid;
        closeDialog();
        if (paid)
            paid();
        co_return;
    }
    ChoiceQuestion question { texts().cancelOrderConfirm(), texts().cancelOrderDesc(), texts().confirmReturn(),
                              texts().continueCancel() };
    const std::optional<bool> answer = co_await askChoice(this, question);
    // The question is a second wait, so the guards are tested again. Both a refusal and no answer
    // leave the dialog open.
    if (!self || *closed || answer != true)
        co_return;
    // The local copy stays in the coroutine's frame until the awaited cancellation ends, so
    // whatever the callback has captured outlives the dialog. No member may be used after
    // closeDialog.
    CancelOrder cancel = m_onCancel;
    closeDialog();
    if (cancel)
        co_await cancel();
}

void showPaymentConfirmDialog(const QWidget *context, PaymentConfirmDialog *dialog)
{
    widgets::AppDialogOptions options;
    options.context = context;
    // A stray tap beside the dialog would otherwise drop it without the status check that both
    // buttons begin with.
    options.barrierDismissible = false;
    widgets::showAppDialog(dialog, options);
}

} // namespace tv::pages::shop
