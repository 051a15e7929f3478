#pragma once

// Small views shared by many pages: the chip, the empty state with its
// recoloured illustrations, text that shows a tooltip when it is cut, a
// fade-through switcher, and the compact toolbar button styles.

#include "widgets/KitTheme.h"
#include "widgets/Painters.h"

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>
#include <functional>

class QSvgRenderer;
class QLabel;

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

// The image, a gap of 16 and the label, a little above the middle.
class EmptyState : public QWidget
{
    Q_OBJECT
public:
    EmptyState(const QString &label, QWidget *image, QWidget *parent = nullptr);
    QString label() const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *m_column;
    QLabel *m_label;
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
