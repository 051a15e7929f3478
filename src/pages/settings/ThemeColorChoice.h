#pragma once

// A round colour swatch to choose a colour with (the login page's colour
// dialog): the given colour, or the theme's primary colour for none; selected,
// it gets a 3-pixel ring, a check mark and a larger shadow in its own colour.
// The change animates over 150 ms; a tap runs the action.

#include <QAbstractButton>
#include <functional>
#include <optional>

class QVariantAnimation;

namespace tv::pages::settings {

class ColorChoiceButton : public QAbstractButton
{
    Q_OBJECT
public:
    ColorChoiceButton(std::optional<qint64> color, bool selected, std::function<void()> action, QWidget *parent = nullptr);
    std::optional<qint64> color() const { return m_color; }
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    // The swatch colour as drawn.
    QColor swatchColor() const;
    QSize sizeHint() const override { return { 48, 48 }; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return width; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::optional<qint64> m_color;
    bool m_selected;
    double m_progress; // 0 unselected .. 1 selected
    QVariantAnimation *m_animation;
};

} // namespace tv::pages::settings
