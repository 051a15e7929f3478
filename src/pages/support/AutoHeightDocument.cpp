/*
 * Shows an HTML document at its full height, so that the surrounding page does the scrolling. New
 * content, a changed document size and a resize all lead to fitHeight, which lays the text out at
 * the current width and fixes the widget's height to match.
 */
#include "pages/support/AutoHeightDocument.h"

#include <QAbstractTextDocumentLayout>
#include <QScrollBar>
#include <QWheelEvent>
#include <cmath>

namespace tv::pages::support {

AutoHeightDocument::AutoHeightDocument(QWidget *parent)
    : widgets::HtmlDocumentView(parent)
{
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    document()->setDocumentMargin(0);
    connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this, [this] { fitHeight(); });
}

void AutoHeightDocument::showContent(const QString &content, widgets::PanelContentKind kind, const QString &styleSheet)
{
    // m_style starts out null, so the first call always sets the content. A null style sheet never
    // matches as already shown.
    if (!m_style.isNull() && content == m_content && kind == m_kind && styleSheet == m_style)
        return;
    m_content = content;
    m_kind = kind;
    m_style = styleSheet;
    ++m_sets;
    setDocumentContent(content, kind, styleSheet);
    fitHeight();
}

void AutoHeightDocument::resizeEvent(QResizeEvent *event)
{
    widgets::HtmlDocumentView::resizeEvent(event);
    fitHeight();
}

void AutoHeightDocument::wheelEvent(QWheelEvent *event)
{
    // The page around scrolls.
    event->ignore();
}

// A document 120.3 high with a frame of 1 and no margins gives 121 + 2 = 123. Setting the height
// causes another resize event; the comparison ends that round.
void AutoHeightDocument::fitHeight()
{
    document()->setTextWidth(viewport()->width());
    const int h
        = int(std::ceil(document()->size().height())) + frameWidth() * 2 + viewportMargins().top() + viewportMargins().bottom();
    if (h != height())
        setFixedHeight(std::max(h, 1));
}

} // namespace tv::pages::support
