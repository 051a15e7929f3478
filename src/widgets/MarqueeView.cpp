#include "widgets/MarqueeView.h"

#include "widgets/AnimatedViews.h"

#include <QEvent>
#include <QPainter>
#include <QTimer>
#include <cmath>

namespace tv::widgets {

MarqueeView::MarqueeView(QWidget *parent)
    : QWidget(parent)
    , m_ticker(new QTimer(this))
{
    m_ticker->setTimerType(Qt::PreciseTimer);
    m_ticker->setInterval(frameMs);
    connect(m_ticker, &QTimer::timeout, this, &MarqueeView::tick);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

void MarqueeView::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    relayout();
    m_startMicros = elapsedMicros();
    m_offset = 0;
    m_shownOffset = -1;
    if (m_text.isEmpty() || m_textWidth <= 0)
        stopTicking();
    else if (isVisible())
        startTicking();
    update();
}

void MarqueeView::setTextColor(const QColor &color)
{
    if (color == m_color)
        return;
    m_color = color;
    relayout();
    update();
}

bool MarqueeView::isTicking() const
{
    return m_ticker->isActive();
}

void MarqueeView::setElapsedSource(std::function<qint64()> source)
{
    m_elapsedSource = std::move(source);
    m_startMicros = elapsedMicros();
}

qint64 MarqueeView::elapsedMicros() const
{
    if (m_elapsedSource)
        return m_elapsedSource();
    return m_started.isValid() ? m_started.nsecsElapsed() / 1000 : 0;
}

void MarqueeView::relayout()
{
    if (m_text.isEmpty()) {
        m_picture = QPixmap();
        m_textWidth = 0;
        return;
    }
    ++m_layouts;
    const QFontMetricsF metrics(font());
    m_textWidth = std::ceil(metrics.horizontalAdvance(m_text));
    const double dpr = devicePixelRatioF();
    const int h = int(std::ceil(metrics.height()));
    QPixmap picture(QSize(int(std::ceil(m_textWidth * dpr)), int(std::ceil(h * dpr))));
    picture.setDevicePixelRatio(dpr);
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.setFont(font());
    p.setPen(m_color.isValid() ? m_color : palette().color(QPalette::WindowText));
    p.drawText(QPointF(0, metrics.ascent()), m_text);
    p.end();
    m_picture = picture;
}

void MarqueeView::startTicking()
{
    if (m_textWidth <= 0)
        return;
    if (!m_started.isValid())
        m_started.start();
    if (!m_ticker->isActive())
        m_ticker->start();
}

void MarqueeView::stopTicking()
{
    m_ticker->stop();
}

void MarqueeView::tick()
{
    if (m_textWidth <= 0)
        return;
    m_offset = marqueeOffset(elapsedMicros() - m_startMicros, m_textWidth);
    // At 40 px/s most frames move one pixel; a frame that moved none draws nothing.
    const int shown = int(std::floor(m_offset * devicePixelRatioF()));
    if (shown == m_shownOffset)
        return;
    m_shownOffset = shown;
    update();
}

QSize MarqueeView::sizeHint() const
{
    return { 100, int(std::ceil(QFontMetricsF(font()).height())) };
}

QSize MarqueeView::minimumSizeHint() const
{
    return { 0, sizeHint().height() };
}

void MarqueeView::paintEvent(QPaintEvent *)
{
    if (m_picture.isNull())
        return;
    QPainter p(this);
    p.setClipRect(rect());
    const double y = std::round((height() - m_picture.height() / m_picture.devicePixelRatio()) / 2);
    const double step = m_textWidth + gap;
    const double dpr = devicePixelRatioF();
    const double x0 = -std::floor(m_offset * dpr) / dpr;
    for (double x = x0; x < width(); x += step)
        p.drawPixmap(QPointF(x, y), m_picture);
}

void MarqueeView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_text.isEmpty())
        startTicking();
}

void MarqueeView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    stopTicking();
}

void MarqueeView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::PaletteChange) {
        if (event->type() == QEvent::FontChange || !m_color.isValid())
            relayout();
        updateGeometry();
        update();
    }
}

} // namespace tv::widgets
