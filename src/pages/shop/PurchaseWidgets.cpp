#include "pages/shop/PurchaseWidgets.h"

#include "l10n/AppLocalizations.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

namespace tv::pages::shop {

using widgets::KitTheme;

// ---- PurchaseSpinner -----------------------------------------------------------

PurchaseSpinner::PurchaseSpinner(int size, int stroke, QWidget *parent, const QColor &color)
    : QWidget(parent)
    , m_timer(new QTimer(this))
    , m_size(size)
    , m_stroke(stroke)
    , m_color(color)
{
    setFixedSize(size, size);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_timer->setInterval(16);
    connect(m_timer, &QTimer::timeout, this, [this] {
        m_angle = (m_angle + 8) % 360;
        update();
    });
}

void PurchaseSpinner::showEvent(QShowEvent *event)
{
    m_timer->start();
    QWidget::showEvent(event);
}

void PurchaseSpinner::hideEvent(QHideEvent *event)
{
    m_timer->stop();
    QWidget::hideEvent(event);
}

void PurchaseSpinner::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor color = m_color.isValid() ? m_color : KitTheme::instance().palette().primary;
    painter.setPen(QPen(color, m_stroke, Qt::SolidLine, Qt::RoundCap));
    const qreal inset = m_stroke / 2.0 + 1;
    const QRectF r = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    painter.drawArc(r, -m_angle * 16, 270 * 16);
}

// ---- PurchaseBox ---------------------------------------------------------------

PurchaseBox::PurchaseBox(const QColor &fill, qreal radius, const std::optional<QColor> &border, QWidget *parent)
    : QWidget(parent)
    , m_fill(fill)
    , m_radius(radius)
    , m_border(border)
{
}

void PurchaseBox::setFill(const QColor &fill)
{
    m_fill = fill;
    update();
}

void PurchaseBox::setBorder(const std::optional<QColor> &border, qreal width)
{
    m_border = border;
    m_borderWidth = width;
    update();
}

void PurchaseBox::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal inset = m_border ? m_borderWidth / 2.0 : 0;
    const QRectF r = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    painter.setPen(m_border ? QPen(*m_border, m_borderWidth) : Qt::NoPen);
    painter.setBrush(m_fill);
    painter.drawRoundedRect(r, m_radius, m_radius);
}

// ---- BusyButton ----------------------------------------------------------------

BusyButton::BusyButton(Kind kind, const QString &text, QWidget *parent)
    : KitButton(kind, text, parent)
    , m_spinner(new PurchaseSpinner(20, 2, this))
    , m_label(text)
{
    m_spinner->hide();
}

void BusyButton::setBusy(bool busy)
{
    if (busy == m_busy)
        return;
    m_busy = busy;
    setText(busy ? QString() : m_label);
    setEnabled(!busy);
    m_spinner->setVisible(busy);
    m_spinner->move((width() - m_spinner->width()) / 2, (height() - m_spinner->height()) / 2);
}

void BusyButton::setLabel(const QString &text)
{
    m_label = text;
    if (!m_busy)
        setText(text);
}

void BusyButton::resizeEvent(QResizeEvent *event)
{
    KitButton::resizeEvent(event);
    m_spinner->move((width() - m_spinner->width()) / 2, (height() - m_spinner->height()) / 2);
}

// ---- RefreshAction ---------------------------------------------------------------

RefreshAction::RefreshAction(std::function<void()> onPressed, QWidget *parent)
    : QWidget(parent)
    , m_button(new widgets::KitButton(0xE5D5 /* refresh */))
    , m_spinner(new PurchaseSpinner(20, 2))
{
    setObjectName(QStringLiteral("refreshAction"));
    m_button->setToolTip(l10n::AppLocalizations::current().refresh());
    m_button->setObjectName(QStringLiteral("refreshButton"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_button, 0, Qt::AlignCenter);
    layout->addWidget(m_spinner, 0, Qt::AlignCenter);
    m_spinner->hide();
    setFixedSize(m_button->sizeHint());
    connect(m_button, &QAbstractButton::clicked, this, [onPressed = std::move(onPressed)] {
        if (onPressed)
            onPressed();
    });
}

void RefreshAction::setBusy(bool busy)
{
    m_busy = busy;
    m_button->setVisible(!busy);
    m_button->setEnabled(!busy);
    m_spinner->setVisible(busy);
}

// ---- labels ----------------------------------------------------------------------

void setLabelColor(QLabel *label, const QColor &color)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color.isValid() ? color : KitTheme::instance().palette().onSurface);
    label->setPalette(palette);
}

QLabel *styledLabel(const QString &text, widgets::TextStyle style, const QColor &color, bool bold, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    QFont font = KitTheme::instance().font(style);
    if (bold)
        font.setBold(true);
    label->setFont(font);
    label->setTextFormat(Qt::PlainText);
    setLabelColor(label, color);
    return label;
}

// ---- PageBody ------------------------------------------------------------------

PageBody::PageBody(QWidget *content, QWidget *parent)
    : QWidget(parent)
    , m_stack(new QStackedLayout(this))
    , m_content(content)
{
    const auto &palette = KitTheme::instance().palette();
    m_loading = new QWidget;
    auto *loadingLayout = new QVBoxLayout(m_loading);
    loadingLayout->addWidget(new PurchaseSpinner(36, 4), 0, Qt::AlignCenter);

    m_error = new QWidget;
    auto *errorLayout = new QVBoxLayout(m_error);
    errorLayout->addStretch();
    m_errorLabel = styledLabel(QString(), widgets::TextStyle::bodyLarge, palette.error);
    m_errorLabel->setObjectName(QStringLiteral("pageError"));
    m_errorLabel->setWordWrap(true);
    m_errorLabel->setAlignment(Qt::AlignCenter);
    errorLayout->addWidget(m_errorLabel);
    m_retry = new widgets::KitButton(widgets::KitButton::Kind::text, l10n::AppLocalizations::current().retry());
    m_retry->setObjectName(QStringLiteral("retry"));
    connect(m_retry, &QAbstractButton::clicked, this, [this] {
        if (m_onRetry)
            m_onRetry();
    });
    errorLayout->addWidget(m_retry, 0, Qt::AlignCenter);
    errorLayout->addStretch();

    m_empty = new QWidget;
    auto *emptyLayout = new QVBoxLayout(m_empty);
    m_emptyLabel = styledLabel(QString(), widgets::TextStyle::bodyLarge, palette.onSurfaceVariant);
    m_emptyLabel->setObjectName(QStringLiteral("pageEmpty"));
    m_emptyLabel->setAlignment(Qt::AlignCenter);
    m_emptyLabel->setWordWrap(true);
    emptyLayout->addWidget(m_emptyLabel);

    m_stack->addWidget(m_loading);
    m_stack->addWidget(m_error);
    m_stack->addWidget(m_empty);
    m_stack->addWidget(m_content);
    m_stack->setCurrentWidget(m_loading);
}

void PageBody::showLoading()
{
    m_state = State::loading;
    m_stack->setCurrentWidget(m_loading);
}

void PageBody::showError(const QString &text, std::function<void()> retry)
{
    m_state = State::error;
    m_errorLabel->setText(text);
    m_onRetry = std::move(retry);
    m_stack->setCurrentWidget(m_error);
}

void PageBody::showEmpty(const QString &text)
{
    m_state = State::empty;
    m_emptyLabel->setText(text);
    m_stack->setCurrentWidget(m_empty);
}

void PageBody::showContent()
{
    m_state = State::content;
    m_stack->setCurrentWidget(m_content);
}

QString PageBody::errorText() const
{
    return m_state == State::error ? m_errorLabel->text() : QString();
}

} // namespace tv::pages::shop
