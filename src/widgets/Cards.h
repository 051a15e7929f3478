#pragma once

// The one card of the application and the views built on it: CommonCard (a
// rounded, pressable surface whose colours tell selection and hover), its
// header InfoHeader, TextCard, CheckboxCard, ColorSchemeBox, RoundCheckbox and
// SelectedBadge. None keeps state of its own: the parent says whether a card
// is selected and what pressing it does.

#include "widgets/KitTheme.h"

#include <QAbstractButton>
#include <QMargins>
#include <QPointer>
#include <functional>
#include <optional>

class QVBoxLayout;
class QHBoxLayout;

namespace tv::widgets {

class TooltipText;

enum class CommonCardType { plain, filled };

struct Info
{
    QString label;
    char32_t icon = 0;
};

struct CardColors
{
    QColor fill;
    QColor foreground;
    std::optional<QColor> border; // none: no border
};

// The colours of a card; `active` is hovered, focused or pressed.
CardColors cardColors(const KitPalette &palette, CommonCardType type, bool selected, bool active);

class CommonCard : public QAbstractButton
{
    Q_OBJECT
public:
    CommonCard(CommonCardType type, double radius, QWidget *child, QWidget *parent = nullptr);

    CommonCardType type() const { return m_type; }
    double radius() const { return m_radius; }
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    // The press action; none makes the card ignore presses.
    void setOnPressed(std::function<void()> onPressed);
    bool isPressable() const { return bool(m_onPressed); }
    // Laid over the whole card while it is selected.
    void setSelectView(QWidget *view);
    QWidget *selectView() const { return m_selectView; }
    bool selectViewShown() const;
    void setInfo(const std::optional<Info> &info);
    QWidget *child() const { return m_child; }
    // The palette the card draws from (a seeded scheme in ColorSchemeBox).
    void setPaletteOverride(const std::optional<KitPalette> &palette);
    CardColors currentColors() const;
    bool isActive() const { return m_hovered || isDown() || hasFocus(); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void applyForeground();

    CommonCardType m_type;
    double m_radius;
    bool m_selected = false;
    bool m_hovered = false;
    std::function<void()> m_onPressed;
    QWidget *m_child;
    QPointer<QWidget> m_selectView;
    QPointer<QWidget> m_header;
    QVBoxLayout *m_layout;
    std::optional<KitPalette> m_paletteOverride;
};

class InfoHeader : public QWidget
{
    Q_OBJECT
public:
    InfoHeader(const Info &info, QList<QWidget *> actions = {}, std::optional<QMargins> padding = std::nullopt,
               QWidget *parent = nullptr);
    TooltipText *label() const { return m_label; }
    // The padding used: the given one or the card padding, 8 (scaled, never
    // grown) less above and below when there are actions.
    static QMarginsF effectivePadding(bool hasActions, std::optional<QMargins> padding);
    // The height of the actions box.
    static double actionsHeight();

private:
    TooltipText *m_label;
};

class TextCard : public CommonCard
{
    Q_OBJECT
public:
    TextCard(const QString &label, bool selected, std::function<void()> onPressed, QWidget *parent = nullptr);
};

class RoundCheckbox : public QAbstractButton
{
    Q_OBJECT
public:
    RoundCheckbox(bool value, std::function<void(bool)> onChanged, QWidget *parent = nullptr);
    void setValue(bool value);
    bool value() const { return isChecked(); }
    QSize sizeHint() const override { return { 24, 24 }; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void nextCheckState() override;

private:
    std::function<void(bool)> m_onChanged;
};

class CheckboxCard : public QWidget
{
    Q_OBJECT
public:
    CheckboxCard(bool value, QWidget *title, std::function<void()> onSelected, std::function<void()> onPressed,
                 QWidget *parent = nullptr);
    CommonCard *card() const { return m_card; }
    RoundCheckbox *checkbox() const { return m_checkbox; }

private:
    CommonCard *m_card;
    RoundCheckbox *m_checkbox;
};

class SelectedBadge : public QWidget
{
    Q_OBJECT
public:
    explicit SelectedBadge(QWidget *parent = nullptr);
    QSize sizeHint() const override { return { 24, 24 }; }
    void setColor(const QColor &color);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_color;
};

class ColorSchemeBox : public QWidget
{
    Q_OBJECT
public:
    // `seed` none: the scheme that follows the system's accent colour.
    ColorSchemeBox(std::optional<QColor> seed, bool selected, std::function<void()> onPressed, QWidget *parent = nullptr);
    CommonCard *card() const { return m_card; }
    bool showsCornerIcon() const { return !m_seed; }
    const KitPalette &scheme() const { return m_scheme; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return width; }
    QSize sizeHint() const override { return { 104, 104 }; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    std::optional<QColor> m_seed;
    KitPalette m_scheme;
    CommonCard *m_card;
};

} // namespace tv::widgets
