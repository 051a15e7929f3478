#pragma once

// Text wrapped to the widget's width with at most `maxLines` lines, the last
// one cut with an ellipsis. Reports whether it was cut.

#include "widgets/KitTheme.h"

#include <QWidget>

namespace tv::widgets {

class ElidedLabel : public QWidget
{
    Q_OBJECT
public:
    ElidedLabel(const QString &text, TextStyle style, int maxLines, QWidget *parent = nullptr);

    void setText(const QString &text);
    QString text() const { return m_text; }
    void setColor(const QColor &color);
    void setMaxLines(int lines);
    void setBold(bool bold);
    int maxLines() const { return m_maxLines; }
    void setAlignment(Qt::Alignment alignment)
    {
        m_alignment = alignment;
        update();
    }
    QFont textFont() const;
    // The shown lines at the given width (the last one elided when cut).
    QStringList linesAt(int width) const;
    bool isCutAt(int width) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
    TextStyle m_style;
    int m_maxLines;
    bool m_bold = false;
    QColor m_color;
    Qt::Alignment m_alignment = Qt::AlignLeft | Qt::AlignVCenter;
};

} // namespace tv::widgets
