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
    // Sets the HTML unless it is the one shown already (no layout then).
    void showHtml(const QString &html, const QString &styleSheet);
    int conversions() const { return m_sets; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    void fitHeight();
    QString m_html;
    QString m_style;
    int m_sets = 0;
};

} // namespace tv::pages::support
