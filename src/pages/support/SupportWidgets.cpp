#include "pages/support/SupportWidgets.h"

#include "l10n/AppLocalizations.h"
#include "widgets/Buttons.h"
#include "widgets/KitTheme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollArea>
#include <QPainter>
#include <QPainterPath>
#include <QStackedLayout>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace tv::pages::support {

using namespace widgets;

QScrollArea *makeScroll(QWidget *content)
{
    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    scroll->setWidget(content);
    return scroll;
}

void showBodyState(QStackedWidget *body, QWidget *&errorView, const QString &state, QWidget *loading, QWidget *empty,
                   QWidget *content, const QString &errorTitle, const QString &errorText, std::function<void()> retry)
{
    if (errorView) {
        body->removeWidget(errorView);
        errorView->deleteLater();
        errorView = nullptr;
    }
    if (state == QLatin1String("loading")) {
        body->setCurrentWidget(loading);
    } else if (state == QLatin1String("error")) {
        errorView = makeErrorView(errorTitle, errorText, std::move(retry));
        body->addWidget(errorView);
        body->setCurrentWidget(errorView);
    } else if (state == QLatin1String("empty") && empty) {
        body->setCurrentWidget(empty);
    } else {
        body->setCurrentWidget(content);
    }
}

void Tappable::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onTap)
        onTap();
}

Spinner::Spinner(int size, QWidget *parent)
    : QWidget(parent)
    , m_size(size)
    , m_timer(new QTimer(this))
{
    setFixedSize(size, size);
    m_timer->setInterval(33);
    connect(m_timer, &QTimer::timeout, this, [this] {
        m_angle = (m_angle + 12) % 360;
        update();
    });
}

void Spinner::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double w = std::max(2.0, m_size / 10.0);
    p.setPen(QPen(KitTheme::instance().palette().primary, w, Qt::SolidLine, Qt::RoundCap));
    const QRectF r = QRectF(rect()).adjusted(w, w, -w, -w);
    p.drawArc(r, -m_angle * 16, 270 * 16);
}

void Spinner::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_timer->start();
}

void Spinner::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_timer->stop();
}

BusyIconButton::BusyIconButton(char32_t glyph, const QString &tooltip, std::function<void()> action, QWidget *parent)
    : QWidget(parent)
    , m_button(new KitButton(glyph))
    , m_spinner(new Spinner(20))
{
    m_button->setToolTip(tooltip);
    connect(m_button, &QAbstractButton::clicked, this, [action] {
        if (action)
            action();
    });
    auto *spinnerBox = new QWidget;
    auto *spinnerRow = new QHBoxLayout(spinnerBox);
    spinnerRow->setContentsMargins(0, 0, 0, 0);
    spinnerRow->addWidget(m_spinner, 0, Qt::AlignCenter);
    m_stack = new QStackedLayout(this);
    m_stack->setContentsMargins(0, 0, 0, 0);
    m_stack->addWidget(m_button);
    m_stack->addWidget(spinnerBox);
    setFixedSize(m_button->sizeHint());
}

void BusyIconButton::setBusy(bool busy)
{
    m_busy = busy;
    m_button->setEnabled(!busy);
    m_stack->setCurrentIndex(busy ? 1 : 0);
}

RoundedBox::RoundedBox(QColor fill, double radius, QColor border, QWidget *parent)
    : QWidget(parent)
    , m_fill(fill)
    , m_border(border)
    , m_radius(radius)
{
}

void RoundedBox::setFill(const QColor &fill)
{
    m_fill = fill;
    update();
}

void RoundedBox::setBorder(const QColor &border)
{
    m_border = border;
    update();
}

void RoundedBox::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), m_radius, m_radius);
    p.fillPath(path, m_fill);
    if (m_border.isValid()) {
        p.setPen(QPen(m_border, 1));
        p.drawPath(path);
    }
}

ElidingLabel::ElidingLabel(const QString &text, const QFont &font, const QColor &color, QWidget *parent)
    : QWidget(parent)
    , m_text(text)
    , m_color(color)
{
    setFont(font);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

QSize ElidingLabel::sizeHint() const
{
    const QFontMetrics m(font());
    return { m.horizontalAdvance(m_text), m.height() };
}

QSize ElidingLabel::minimumSizeHint() const
{
    return { 0, QFontMetrics(font()).height() };
}

void ElidingLabel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setPen(m_color);
    const QString shown = QFontMetrics(font()).elidedText(m_text, Qt::ElideRight, width());
    p.drawText(rect(), Qt::AlignVCenter | Qt::AlignLeft, shown);
}

QLabel *makeLabel(const QString &text, const QColor &color, const QFont &font, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setFont(font);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, color);
    label->setPalette(pal);
    return label;
}

QWidget *makeChip(const QString &text, const QColor &fill, const QColor &ink, char32_t glyph, QWidget *parent)
{
    auto *chip = new RoundedBox(fill, 8, QColor(), parent);
    auto *row = new QHBoxLayout(chip);
    row->setContentsMargins(8, 3, 8, 3);
    row->setSpacing(4);
    if (glyph) {
        auto *icon = makeLabel(KitTheme::iconText(glyph), ink, KitTheme::iconFont(14));
        row->addWidget(icon);
    }
    auto *label = makeLabel(text, ink, KitTheme::instance().font(TextStyle::labelMedium));
    label->setObjectName(QStringLiteral("chipText"));
    row->addWidget(label);
    chip->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    return chip;
}

QWidget *makeErrorView(const QString &title, const QString &text, std::function<void()> retry, QWidget *parent)
{
    const KitPalette &pal = KitTheme::instance().palette();
    auto *view = new QWidget(parent);
    view->setObjectName(QStringLiteral("errorView"));
    auto *column = new QVBoxLayout(view);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(12);
    column->addStretch(1);
    auto *icon = makeLabel(KitTheme::iconText(glyph::error), pal.error, KitTheme::iconFont(48));
    icon->setAlignment(Qt::AlignCenter);
    column->addWidget(icon);
    if (!title.isEmpty()) {
        auto *t = makeLabel(title, pal.onSurface, KitTheme::instance().font(TextStyle::titleMedium));
        t->setAlignment(Qt::AlignCenter);
        column->addWidget(t);
    }
    auto *message = makeLabel(text, pal.error, KitTheme::instance().font(TextStyle::bodyMedium));
    message->setObjectName(QStringLiteral("errorText"));
    message->setAlignment(Qt::AlignCenter);
    message->setWordWrap(true);
    message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(message);
    auto *button = new KitButton(KitButton::Kind::filled, l10n::AppLocalizations::current().retry());
    button->setObjectName(QStringLiteral("retryButton"));
    button->setGlyph(glyph::refresh);
    QObject::connect(button, &QAbstractButton::clicked, view, [retry] {
        if (retry)
            retry();
    });
    column->addWidget(button, 0, Qt::AlignCenter);
    column->addStretch(1);
    return view;
}

QWidget *makeEmptyView(char32_t glyph, const QString &title, const QString &description, QWidget *parent)
{
    const KitPalette &pal = KitTheme::instance().palette();
    auto *view = new QWidget(parent);
    view->setObjectName(QStringLiteral("emptyView"));
    auto *column = new QVBoxLayout(view);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(8);
    column->addStretch(1);
    auto *icon = makeLabel(KitTheme::iconText(glyph), withAlpha(pal.onSurfaceVariant, 120), KitTheme::iconFont(64));
    icon->setAlignment(Qt::AlignCenter);
    column->addWidget(icon);
    auto *t = makeLabel(title, withAlpha(pal.onSurface, 170), KitTheme::instance().font(TextStyle::titleMedium));
    t->setObjectName(QStringLiteral("emptyTitle"));
    t->setAlignment(Qt::AlignCenter);
    column->addWidget(t);
    if (!description.isEmpty()) {
        auto *d = makeLabel(description, withAlpha(pal.onSurfaceVariant, 150), KitTheme::instance().font(TextStyle::bodyMedium));
        d->setAlignment(Qt::AlignCenter);
        d->setWordWrap(true);
        column->addWidget(d);
    }
    column->addStretch(1);
    return view;
}

QWidget *makeLoadingView(QWidget *parent)
{
    auto *view = new QWidget(parent);
    view->setObjectName(QStringLiteral("loadingView"));
    auto *column = new QVBoxLayout(view);
    column->addStretch(1);
    column->addWidget(new Spinner(36), 0, Qt::AlignCenter);
    column->addStretch(1);
    return view;
}

} // namespace tv::pages::support
