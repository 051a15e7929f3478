/*
 * Shows one of four views in a stack: loading, error, empty or content. The first show event calls
 * load(), which runs the owner's m_load; the views then change when one of the show methods is
 * called, and each of these drops the old error view first. The error view is built on demand and
 * its Retry button leads back to load(), while the other views live as long as the stack holds
 * them. The spinner and the view builders can also be used on their own.
 */
#include "widgets/LoadBody.h"

#include "l10n/AppLocalizations.h"
#include "widgets/Buttons.h"
#include "widgets/KitTheme.h"
#include "widgets/Retranslate.h"
#include "widgets/SmallViews.h"

#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

namespace tv::widgets {

namespace {

constexpr char32_t errorGlyph = 0xE000; // error_outline
constexpr char32_t refreshGlyph = 0xE5D5; // refresh

// A centred label in a role of the scheme (at `alpha`), of a type-scale style
// or, for a glyph, the icon font at `iconSize`; both follow theme changes.
QLabel *label(const QString &text, QColor KitPalette::*role, int alpha, std::optional<TextStyle> style, int iconSize = 0)
{
    auto *l = new QLabel(text);
    if (style)
        useTextStyle(l, *style);
    else
        l->setFont(KitTheme::iconFont(iconSize));
    useKitColor(l, QPalette::WindowText, role, alpha);
    l->setAlignment(Qt::AlignCenter);
    return l;
}

} // namespace

// ---- Spinner

Spinner::Spinner(int size, const QColor &color, qreal stroke, QWidget *parent)
    : QWidget(parent)
    , m_size(size)
    , m_color(color)
    , m_stroke(stroke > 0 ? stroke : std::max(2.0, size / 10.0))
    , m_timer(new QTimer(this))
{
    // Without a positive stroke the width is a tenth of the size but at least 2: 3.6 for a size of
    // 36, 2 for a size of 12.
    setObjectName(QStringLiteral("spinner"));
    setFixedSize(size, size);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_timer->setInterval(33);
    connect(m_timer, &QTimer::timeout, this, [this] {
        // Steps of 12° make a full turn in 30 ticks of 33 ms, about one second.
        m_angle = (m_angle + 12) % 360;
        update();
    });
}

bool Spinner::isTurning() const
{
    return m_timer->isActive();
}

void Spinner::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // An invalid colour stands for the theme's primary, looked up on each paint so that a theme
    // change shows.
    const QColor color = m_color.isValid() ? m_color : KitTheme::instance().palette().primary;
    p.setPen(QPen(color, m_stroke, Qt::SolidLine, Qt::RoundCap));
    // A whole stroke of inset keeps the line's outer half and its round caps inside the widget.
    const qreal inset = m_stroke;
    // Qt counts arc angles in sixteenths of a degree, counter-clockwise when positive; the negated
    // start makes the 270° arc turn clockwise.
    p.drawArc(QRectF(rect()).adjusted(inset, inset, -inset, -inset), -m_angle * 16, 270 * 16);
}

void Spinner::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The timer runs just while the spinner is shown. The stack hides the views that are not
    // current, so leaving the loading view stops it without further code.
    m_timer->start();
}

void Spinner::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_timer->stop();
}

// ---- the views of a body

QWidget *makeEmptyView(char32_t glyph, const QString &title, const QString &description)
{
    // A glyph of 0 means no image.
    QWidget *image = glyph ? label(KitTheme::iconText(glyph), &KitPalette::onSurfaceVariant, 120, std::nullopt, 64) : nullptr;
    auto *view = new EmptyState(title, image);
    view->setObjectName(QStringLiteral("emptyView"));
    view->setDescription(description);
    return view;
}

QWidget *makeErrorView(const QString &title, const QString &text, std::function<void()> retry)
{
    auto *view = new QWidget;
    view->setObjectName(QStringLiteral("errorView"));
    auto *column = new QVBoxLayout(view);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(12);
    column->addStretch(1);
    column->addWidget(label(KitTheme::iconText(errorGlyph), &KitPalette::error, 255, std::nullopt, 48));
    if (!title.isEmpty())
        column->addWidget(label(title, &KitPalette::onSurface, 255, TextStyle::titleMedium));
    auto *message = label(text, &KitPalette::error, 255, TextStyle::bodyMedium);
    message->setObjectName(QStringLiteral("errorText"));
    message->setWordWrap(true);
    message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(message);
    auto *button = new KitButton(KitButton::Kind::filled, l10n::AppLocalizations::current().retry());
    bindText(button, [] { return l10n::AppLocalizations::current().retry(); });
    button->setObjectName(QStringLiteral("retryButton"));
    button->setGlyph(refreshGlyph);
    // With the view as context, the connection ends when the view is deleted. An empty retry
    // leaves the button without effect.
    QObject::connect(button, &QAbstractButton::clicked, view, [retry = std::move(retry)] {
        if (retry)
            retry();
    });
    column->addWidget(button, 0, Qt::AlignCenter);
    column->addStretch(1);
    return view;
}

// ---- LoadBody

LoadBody::LoadBody(QWidget *content, QWidget *empty, QWidget *parent)
    : QWidget(parent)
    , m_stack(new QStackedLayout(this))
    , m_loading(new QWidget)
    , m_content(content)
    , m_empty(empty)
{
    setObjectName(QStringLiteral("loadBody"));
    m_loading->setObjectName(QStringLiteral("loadingView"));
    auto *column = new QVBoxLayout(m_loading);
    column->addStretch(1);
    column->addWidget(new Spinner(36), 0, Qt::AlignCenter);
    column->addStretch(1);
    m_stack->addWidget(m_loading);
    if (m_empty)
        m_stack->addWidget(m_empty);
    m_stack->addWidget(m_content);
    m_stack->setCurrentWidget(m_loading);
}

void LoadBody::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Loading waits for the first show, so the owner can set m_load after construction. Later
    // shows do not load again.
    if (!m_loaded)
        load();
}

void LoadBody::load()
{
    // Set before m_load runs, so that a show event during the load does not start another. It
    // stays set after an error; Retry calls load() directly. The view is not switched here.
    m_loaded = true;
    if (m_load)
        m_load();
}

void LoadBody::dropError()
{
    if (!m_error)
        return;
    // Out at once, deleted later: its Retry button may be what runs this.
    m_stack->removeWidget(m_error);
    m_error->hide();
    m_error->setParent(nullptr);
    m_error->deleteLater();
    // Null marks that there is no error view, so a repeated call returns at the top.
    m_error = nullptr;
}

void LoadBody::showLoading()
{
    dropError();
    m_state = State::loading;
    m_stack->setCurrentWidget(m_loading);
}

void LoadBody::showError(const QString &text, const QString &title)
{
    // The error view is made afresh: the one shown before goes.
    dropError();
    // The pointer turns null when the body is deleted, so a Retry callback that outlives it does
    // nothing.
    QPointer<LoadBody> self(this);
    m_error = makeErrorView(title, text, [self] {
        if (self)
            self->load();
    });
    m_errorText = text;
    m_state = State::error;
    m_stack->addWidget(m_error);
    // Adding a page to a filled stack does not make it current, so it has to be selected.
    m_stack->setCurrentWidget(m_error);
}

void LoadBody::showEmpty()
{
    // Without an empty view the content takes its place, and the state becomes content, not empty.
    if (!m_empty)
        return showContent();
    dropError();
    m_state = State::empty;
    m_stack->setCurrentWidget(m_empty);
}

void LoadBody::showContent()
{
    dropError();
    m_state = State::content;
    m_stack->setCurrentWidget(m_content);
}

QString LoadBody::errorText() const
{
    // The text stays stored after the error view is gone, so the state decides whether it still
    // applies.
    return m_state == State::error ? m_errorText : QString();
}

} // namespace tv::widgets
