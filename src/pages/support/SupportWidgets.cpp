/*
 * Builds the page frame and the small painted widgets the support pages share.
 * buildListPageFrame() nests the card list in a scroll area, a load body and a titled scaffold,
 * and hands back the pointers a page needs to fill and drive them. The page then reduces its flags
 * to a state name with bodyStateText() and passes that to showBodyState(), which picks the view.
 */
#include "pages/support/SupportWidgets.h"

#include "l10n/AppLocalizations.h"
#include "l10n/Texts.h"
#include "widgets/Buttons.h"
#include "widgets/KitTheme.h"
#include "widgets/LoadBody.h"
#include "widgets/Sheets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

namespace tv::pages::support {

using namespace widgets;

QScrollArea *makeScroll(QWidget *content)
{
    auto *scroll = new QScrollArea;
    // The content follows the viewport's width, and with the horizontal bar off anything wider
    // than that cannot be scrolled to.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    scroll->setWidget(content);
    return scroll;
}

// Installs a layout on `page`, which must not have one yet. The returned pointers are usable only
// as long as the page's widgets exist.
ListPageFrame buildListPageFrame(QWidget *page, widgets::SheetType type, const QString &title, QWidget *empty,
                                 std::function<void()> load, std::function<void()> refresh)
{
    ListPageFrame f;
    f.list = new QWidget;
    f.column = new QVBoxLayout(f.list);
    f.column->setSpacing(12);
    // The stretch takes the spare height below the cards, so cards must be inserted before it;
    // appending them would put them underneath.
    f.column->addStretch(1);
    f.scroll = makeScroll(f.list);
    f.body = new LoadBody(f.scroll, empty);
    f.body->setLoader(std::move(load));
    f.refresh = new BusyIconButton(glyph::refresh, texts().refresh(), std::move(refresh));
    auto *frame = new AdaptiveSheetScaffold(type, f.body, title, { f.refresh });
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(frame);
    return f;
}

// The order of the tests is the priority: loading and failed together give "loading", failed and
// empty together give "error".
QString bodyStateText(bool loading, bool failed, bool empty, const QString &content)
{
    if (loading)
        return QStringLiteral("loading");
    if (failed)
        return QStringLiteral("error");
    return empty ? QStringLiteral("empty") : content;
}

// Any name other than the three tested shows the content, so a page may choose its own, such as
// "list".
void showBodyState(widgets::LoadBody *body, const QString &state, const QString &errorText, const QString &errorTitle)
{
    if (state == QLatin1String("loading"))
        body->showLoading();
    else if (state == QLatin1String("error"))
        body->showError(errorText, errorTitle);
    else if (state == QLatin1String("empty"))
        body->showEmpty();
    else
        body->showContent();
}

void Tappable::mouseReleaseEvent(QMouseEvent *event)
{
    // Qt sends the release to the widget that was pressed even after the pointer has left it, so
    // the position test lets the user cancel by dragging away.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onTap)
        onTap();
}

BusyIconButton::BusyIconButton(char32_t glyph, const QString &tooltip, std::function<void()> action, QWidget *parent)
    : QWidget(parent)
    , m_button(new KitButton(glyph))
    , m_spinner(new widgets::Spinner(20))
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
    // Fixed to the button's size, so that swapping in the spinner does not shift its neighbours.
    setFixedSize(m_button->sizeHint());
}

void BusyIconButton::setBusy(bool busy)
{
    m_busy = busy;
    m_button->setEnabled(!busy);
    // The indexes follow the order in which the constructor filled the stack: 0 is the button, 1
    // the spinner's box.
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
    // The half-pixel inset keeps the whole 1 px border inside the widget; on the bare edge its
    // outer half would be cut off.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), m_radius, m_radius);
    p.fillPath(path, m_fill);
    // A default-constructed QColor is invalid and stands for no border.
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
    // Ignoring the width hint lets a layout squeeze the label, so a long text is elided instead of
    // pushing its neighbours out.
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
    // Cut anew at each paint for the current width; m_text keeps the full text, which text()
    // returns.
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
    // A glyph of 0 means a chip without an icon.
    if (glyph) {
        auto *icon = makeLabel(KitTheme::iconText(glyph), ink, KitTheme::iconFont(14));
        row->addWidget(icon);
    }
    auto *label = makeLabel(text, ink, KitTheme::instance().font(TextStyle::labelMedium));
    label->setObjectName(QStringLiteral("chipText"));
    row->addWidget(label);
    // Keeps the chip from being stretched wider than its content.
    chip->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    return chip;
}

} // namespace tv::pages::support
