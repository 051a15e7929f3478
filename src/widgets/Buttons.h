#pragma once

// The kit's buttons, drawn from the theme's colour roles: text, filled,
// tonal and outlined buttons with a label (and optional icon glyph), and icon
// buttons showing one Material Icons glyph.

#include <QAbstractButton>

class QStyle;

namespace tv::widgets {

// The application's style with the check box's box drawn in the scheme's
// roles, read at paint time: the toolkit's own box is a shade of the window
// colour, which in the dark scheme is as dark as the surface behind it. For
// the toolkit's check boxes (QCheckBox, checkable menu entries); one style
// for the program, ended with the application.
QStyle *checkBoxStyle();

class KitButton : public QAbstractButton
{
    Q_OBJECT
public:
    enum class Kind { text, filled, tonal, outlined, icon };

    KitButton(Kind kind, const QString &text, QWidget *parent = nullptr);
    // An icon button.
    KitButton(char32_t glyph, QWidget *parent = nullptr);

    Kind kind() const { return m_kind; }
    void setGlyph(char32_t glyph);
    char32_t glyph() const { return m_glyph; }
    void setGlyphSize(int px);
    // Compact density: less padding (the compact toolbar styles).
    void setCompact(bool compact);
    // A glyph mirrored horizontally (right-to-left back arrows).
    void setMirrored(bool mirrored);
    // Replaces the role colours (SeedColorTheme and the like).
    void setColors(const QColor &background, const QColor &foreground);
    void setGlyphColor(const QColor &color);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    Kind m_kind;
    char32_t m_glyph = 0;
    int m_glyphSize = 24;
    bool m_compact = false;
    bool m_mirrored = false;
    bool m_hovered = false;
    QColor m_background, m_foreground, m_glyphColor;
};

// Buttons of equal width side by side when each one's text fits in its share
// of the width, else one above the other at the full width (in the order
// given), so that no text is cut however narrow the window or long the
// language's words.
class ButtonRow : public QWidget
{
    Q_OBJECT
public:
    explicit ButtonRow(const QList<QWidget *> &buttons, int spacing = 12, QWidget *parent = nullptr);

    // Whether the buttons stand in one row at `width`.
    bool fitsInRow(int width) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    bool event(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void place();
    QList<QWidget *> shown() const;

    QList<QWidget *> m_buttons;
    int m_spacing;
};

} // namespace tv::widgets
