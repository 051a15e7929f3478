/*
 * Draws a text wrapped to the widget's width and cut to a line limit. The height for a width, the
 * cut test and the painting each lay the text out anew through linesAt, so nothing is cached and
 * they agree for equal widths. Line height comes from the text style and the theme's text scale,
 * not from the font's metrics. Changes that can alter the size call updateGeometry as well as
 * update, while a new colour needs only the repaint.
 */
#include "widgets/ElidedLabel.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>
#include <cmath>

namespace tv::widgets {

ElidedLabel::ElidedLabel(const QString &text, TextStyle style, int maxLines, QWidget *parent)
    : QWidget(parent)
    , m_text(text)
    , m_style(style)
    , m_maxLines(maxLines)
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    connect(&KitTheme::instance(), &KitTheme::changed, this, [this] {
        updateGeometry();
        update();
    });
}

void ElidedLabel::setText(const QString &text)
{
    m_text = text;
    updateGeometry();
    update();
}

void ElidedLabel::setColor(const QColor &color)
{
    m_color = color;
    update();
}

void ElidedLabel::setMaxLines(int lines)
{
    m_maxLines = lines;
    updateGeometry();
    update();
}

void ElidedLabel::setBold(bool bold)
{
    m_bold = bold;
    updateGeometry();
    update();
}

QFont ElidedLabel::textFont() const
{
    QFont font = KitTheme::instance().font(m_style);
    if (m_bold)
        font.setBold(true);
    return font;
}

QStringList ElidedLabel::linesAt(int width) const
{
    QStringList lines;
    if (m_text.isEmpty() || width <= 0)
        return lines;
    const QFont font = textFont();
    const QFontMetricsF fm(font);
    QString text = m_text;
    // QTextLayout breaks at the line separator, not at a plain newline. One character replaces
    // one, so offsets into the text stay valid.
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        // With a limit of 3 this holds once two lines are stored: the third takes the whole
        // remaining text as one line and is elided if too wide. A limit of zero or less wraps to
        // the end.
        if (m_maxLines > 0 && lines.size() == m_maxLines - 1) {
            const QString rest = text.mid(line.textStart());
            QString shown = fm.elidedText(QString(rest).replace(QChar::LineSeparator, QLatin1Char(' ')), Qt::ElideRight, width);
            lines.append(shown);
            break;
        }
        lines.append(text.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    return lines;
}

bool ElidedLabel::isCutAt(int width) const
{
    const QStringList lines = linesAt(width);
    // Fewer lines than the limit means nothing was cut; the test also keeps last() off an empty
    // list.
    if (m_maxLines <= 0 || lines.size() < m_maxLines)
        return false;
    return lines.last().endsWith(QChar(0x2026));
}

int ElidedLabel::heightForWidth(int width) const
{
    const double lineHeight = textStyleSpec(m_style).lineHeightPx * KitTheme::instance().textScale();
    // An empty text still takes one line's height.
    return int(std::ceil(std::max<qsizetype>(1, linesAt(width).size()) * lineHeight));
}

QSize ElidedLabel::sizeHint() const
{
    const QFontMetricsF fm(textFont());
    const int w = int(std::ceil(fm.horizontalAdvance(m_text))) + 1;
    return { std::min(w, 600), heightForWidth(std::min(w, 600)) };
}

QSize ElidedLabel::minimumSizeHint() const
{
    return { 0, heightForWidth(100000) };
}

void ElidedLabel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setFont(textFont());
    p.setPen(m_color.isValid() ? m_color : KitTheme::instance().palette().onSurface);
    const double lineHeight = textStyleSpec(m_style).lineHeightPx * KitTheme::instance().textScale();
    const QStringList lines = linesAt(width());
    // Two lines of 20 in a height of 100 start at 30.
    double y = (m_alignment & Qt::AlignVCenter) ? (height() - lines.size() * lineHeight) / 2 : 0;
    for (const QString &line : lines) {
        p.drawText(QRectF(0, y, width(), lineHeight), int(m_alignment & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter, line);
        y += lineHeight;
    }
}

} // namespace tv::widgets
