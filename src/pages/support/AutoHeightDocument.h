#pragma once

// The kit's HTML document view inside a scrolling page: as tall as its
// document at the current width (no scroll bars of its own), so the page
// scrolls it with everything else.

#include "widgets/HtmlView.h"

namespace tv::pages::support {

class AutoHeightDocument : public widgets::HtmlDocumentView
{
    Q_OBJECT
public:
    explicit AutoHeightDocument(QWidget *parent = nullptr);
    // Sets the panel content (converted and sanitized on the kit's worker)
    // unless it is the one shown already (no work and no layout then).
    void showContent(const QString &content, widgets::PanelContentKind kind, const QString &styleSheet);
    int conversions() const { return m_sets; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    void fitHeight();
    QString m_content;
    widgets::PanelContentKind m_kind = widgets::PanelContentKind::notice;
    QString m_style;
    int m_sets = 0;
};

} // namespace tv::pages::support
