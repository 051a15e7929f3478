#pragma once

// Small views shared by many pages: the chip, the empty state with its
// recoloured illustrations, text that shows a tooltip when it is cut, the
// fade-through and scale switchers, the desktop scroll bar, and the compact
// toolbar button styles.

#include "widgets/KitTheme.h"
#include "widgets/Painters.h"

#include <QAbstractButton>
#include <QPointer>
#include <QPixmap>
#include <QScrollBar>
#include <QWidget>
#include <functional>
#include <optional>

class QAbstractScrollArea;
class QLabel;
class QSvgRenderer;
class QVariantAnimation;

namespace tv::widgets {

class KitButton;
class ElidedLabel;

enum class ChipType { action, delete_ };

class CommonChip : public QAbstractButton
{
    Q_OBJECT
public:
    CommonChip(const QString &label, ChipType type, std::function<void()> onPressed, char32_t avatar = 0,
               QWidget *parent = nullptr);
    ChipType type() const { return m_type; }
    QSize sizeHint() const override;
    // The delete mark's rectangle (delete chips).
    QRect deleteRect() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    ChipType m_type;
    char32_t m_avatar;
    std::function<void()> m_onPressed;
};

// The five empty-state illustrations.
enum class EmptyIllustration { logs, proxies, data, scripts, rules };

// The asset path and star of an illustration.
QString emptyAssetPath(EmptyIllustration which);
StarShape emptyStar(EmptyIllustration which);
QColor emptyStarColor(EmptyIllustration which, const KitPalette &palette);

// Replaces the placeholder colours of an illustration by the theme's
// (upper-case placeholders only).
QString recolorEmptySvg(QString svg, const KitPalette &palette);

// An illustration asset drawn at 200 × 200, recoloured to the theme; the
// error glyph when the asset cannot be read. Loaded texts are cached by path.
class EmptyImage : public QWidget
{
    Q_OBJECT
public:
    explicit EmptyImage(const QString &assetPath, QWidget *parent = nullptr);
    bool failed() const { return m_failed; }
    QSize sizeHint() const override { return { 200, 200 }; }
    // Reads an asset text (cached); none when it cannot be read.
    static std::optional<QString> loadAsset(const QString &path);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void reload();

    QString m_path;
    QPointer<QSvgRenderer> m_renderer;
    bool m_failed = false;
    std::optional<StarShape> m_star;
    QColor m_starColor;
    friend QWidget *emptyIllustration(EmptyIllustration which);
};

// An illustration: its image on a star filled with a theme colour.
QWidget *emptyIllustration(EmptyIllustration which);

// What a view shows while it has nothing: the image (none: left out), a gap
// of 16, the label ("emptyTitle") and an optional description under it, a
// little above the middle. The one empty view of the kit (the load body's
// too, see makeEmptyView).
class EmptyState : public QWidget
{
    Q_OBJECT
public:
    EmptyState(const QString &label, QWidget *image, QWidget *parent = nullptr);
    QString label() const;
    void setLabel(const QString &label);
    // The smaller text under the label; empty: none.
    void setDescription(const QString &description);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *m_column;
    QLabel *m_label;
    QLabel *m_description;
};

// One line of text cut with an ellipsis that shows its whole text as a
// tooltip when it does not fit.
class TooltipText : public QWidget
{
    Q_OBJECT
public:
    TooltipText(const QString &text, TextStyle style, QWidget *parent = nullptr);
    void setText(const QString &text);
    QString text() const { return m_text; }
    void setColor(const QColor &color);
    QColor color() const { return m_color; }
    // Whether the text is wider than `available` (then the tooltip shows).
    bool needsTooltip(double available) const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QString m_text;
    TextStyle m_style;
    QColor m_color;
};

// Swaps its child with a fade-through (the old one fades out, then the new
// one fades in) over 300 ms; the same child again does not animate.
class FadeThroughBox : public QWidget
{
    Q_OBJECT
public:
    explicit FadeThroughBox(QWidget *child = nullptr, Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter,
                            QWidget *parent = nullptr);
    void setChild(QWidget *child);
    QWidget *child() const { return m_child; }
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void place(QWidget *w);
    QPointer<QWidget> m_child;
    Qt::Alignment m_alignment;
};

// Swaps its child with a scale and fade (ScaleFadeSwitcher: also a spin, for
// icons; RowScaleSwitcher: for a row, aligned centre-left) over 300 ms; the
// outgoing child stays until its reverse transition ends, the newest on top.
// Widgets cannot be scaled or turned, so while a transition runs the children
// are drawn from snapshots; the incoming child is shown itself once it is in.
class ScaleSwitcher : public QWidget
{
    Q_OBJECT
public:
    enum class Kind { scaleFade, rowScale };
    static constexpr int durationMs = 300;

    // How a child is drawn at transition value t (0: gone, 1: in place).
    struct Frame
    {
        double scale = 1;
        double opacity = 1;
        double turns = 0; // full turns about the centre
    };
    static Frame frameAt(Kind kind, double t);
    // The curved t of the incoming (entering) or outgoing child at animation value v.
    static double curved(Kind kind, bool entering, double v);

    ScaleSwitcher(Kind kind, QWidget *child, Qt::Alignment alignment, QWidget *parent = nullptr);
    // The same child again does not animate.
    void setChild(QWidget *child);
    QWidget *child() const { return m_child; }
    bool isAnimating() const { return !m_layers.isEmpty(); }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    struct Layer
    {
        QPointer<QWidget> widget;
        QPixmap shot;
        bool entering = true;
        double value = 0;
        QPointer<QVariantAnimation> animation;
    };
    QRect placeFor(const QWidget *w) const;
    void finishLayer(QVariantAnimation *animation);

    Kind m_kind;
    Qt::Alignment m_alignment;
    QPointer<QWidget> m_child;
    QList<Layer> m_layers;
};

class ScaleFadeSwitcher : public ScaleSwitcher
{
    Q_OBJECT
public:
    explicit ScaleFadeSwitcher(QWidget *child = nullptr, Qt::Alignment alignment = Qt::AlignCenter, QWidget *parent = nullptr)
        : ScaleSwitcher(Kind::scaleFade, child, alignment, parent)
    {
    }
};

class RowScaleSwitcher : public ScaleSwitcher
{
    Q_OBJECT
public:
    explicit RowScaleSwitcher(QWidget *child = nullptr, QWidget *parent = nullptr)
        : ScaleSwitcher(Kind::rowScale, child, Qt::AlignLeft | Qt::AlignVCenter, parent)
    {
    }
};

// The desktop layout's scroll bar: 6 thick with fully rounded ends, draggable,
// shown only while the content can scroll. Set on a scroll area with
// AppScrollbar::attach (the area's own bar is replaced).
class AppScrollbar : public QScrollBar
{
    Q_OBJECT
public:
    static constexpr int thickness = 6;
    static constexpr int radius = 6;

    explicit AppScrollbar(Qt::Orientation orientation, QWidget *parent = nullptr);
    static AppScrollbar *attach(QAbstractScrollArea *area, Qt::Orientation orientation = Qt::Vertical);

    // The thumb's rectangle in a bar of `length` for the range and page step.
    static QRect thumbRect(Qt::Orientation orientation, int length, int minimum, int maximum, int pageStep, int value);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QRect thumb() const;
    std::optional<int> m_dragOffset;
};

struct EmojiSpan
{
    QString text;
    bool emoji = false;
    friend bool operator==(const EmojiSpan &, const EmojiSpan &) = default;
};

// Splits a text into runs of plain text and single emoji sequences (keycaps,
// flags, modifier and ZWJ sequences count as one).
QList<EmojiSpan> emojiSpans(const QString &text);

// Text whose emoji are drawn with the colour emoji font.
class EmojiText : public QWidget
{
    Q_OBJECT
public:
    EmojiText(const QString &text, TextStyle style, int maxLines = 0, QWidget *parent = nullptr);
    QString html() const;

private:
    QLabel *m_label;
    QString m_text;
};

// The compact toolbar button styles.
void applyCompactFilledButton(KitButton *button);
void applyCompactIconButton(KitButton *button);

} // namespace tv::widgets
