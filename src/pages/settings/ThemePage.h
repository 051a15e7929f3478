#pragma once

// The theme page: theme mode (Auto, Light, Dark), the colour the scheme is
// seeded with (the system colour, then the user's list, with add, delete,
// reset and the scheme variant), pure black, and text scaling. Everything
// lives in ThemeProps (themeSettingProvider); the page replaces the whole
// record and the shell re-themes the application from it.
//
// The page's only own state is the colour marked for deletion; a back or
// close request while one is marked only clears the mark.

#include "base/Clock.h"
#include "config/AppSettings.h"
#include "widgets/Buttons.h"

#include <QPointer>
#include <QWidget>
#include <optional>

class QLabel;
class QSlider;
class QVBoxLayout;

namespace tv::widgets {
class ColorSchemeBox;
class CommonCard;
class ListItem;
} // namespace tv::widgets

namespace tv::pages::settings {

// ---- the rules of the colour section

// The settings are the defaults as far as colours go: the default seed, the
// seven default colours in order and the content variant.
bool isDefaultColorSettings(const config::ThemeProps &theme);

// Columns and box side for the width inside the section's insets.
struct ColorGrid
{
    int columns = 3;
    double side = 0;
};
ColorGrid colorGridFor(double width);

// After deleting `marked` (its first occurrence): the seed falls back to the
// default colour while it is still listed, else to the system colour (none).
config::ThemeProps withColorDeleted(const config::ThemeProps &theme, qint64 marked);
// `color` appended; none when it is listed already.
std::optional<config::ThemeProps> withColorAdded(const config::ThemeProps &theme, qint64 color);
// Seed, list and variant back to their defaults; mode, pure black and text scale kept.
config::ThemeProps withColorsReset(const config::ThemeProps &theme);

// The percentage shown for a scale: 1.05 gives "105%".
QString textScalePercent(double scale);
// The message of a scheme variant ("Content" for content).
QString schemeVariantName(config::SchemeVariant variant);

// ---- the page

class ThemeModeSection;
class ThemeColorSection;
class TextScaleSection;

class ThemePage : public QWidget
{
    Q_OBJECT
public:
    explicit ThemePage(QWidget *parent = nullptr);
    ThemeModeSection *modeSection() const { return m_mode; }
    ThemeColorSection *colorSection() const { return m_color; }
    TextScaleSection *textScaleSection() const { return m_textScale; }
    widgets::ListItem *pureBlackRow() const { return m_pureBlack; }

private:
    void buildPureBlack();

    ThemeModeSection *m_mode;
    ThemeColorSection *m_color;
    QWidget *m_pureBlackSlot;
    widgets::ListItem *m_pureBlack = nullptr;
    TextScaleSection *m_textScale;
};

class ThemeModeSection : public QWidget
{
    Q_OBJECT
public:
    explicit ThemeModeSection(QWidget *parent = nullptr);
    // The three cards: Auto, Light, Dark.
    QList<widgets::CommonCard *> cards() const { return m_cards; }

private:
    // Built for the language; a change of mode only marks another card.
    void rebuild();
    void markCurrent();
    QWidget *m_content = nullptr;
    QList<widgets::CommonCard *> m_cards;
};

class ThemeColorSection : public QWidget
{
    Q_OBJECT
public:
    explicit ThemeColorSection(QWidget *parent = nullptr);

    // The entries: none (the system colour), then the user's colours.
    QList<std::optional<qint64>> entries() const;
    QList<widgets::ColorSchemeBox *> boxes() const { return m_boxes; }
    std::optional<qint64> marked() const { return m_marked; }
    ColorGrid grid() const { return m_grid; }
    // The header's buttons as shown: the variant (or "Cancel") and reset.
    widgets::KitButton *variantButton() const { return m_variantButton; }
    widgets::KitButton *resetButton() const { return m_resetButton; }
    widgets::KitButton *addButton() const { return m_addButton; }
    widgets::KitButton *deleteButton() const { return m_deleteButton; }

    // What a press and a long press on the box of entry `index` do.
    void pressEntry(int index);
    void longPressEntry(int index);
    // The header's actions and the delete button.
    void chooseVariant();
    void confirmReset();
    void confirmDelete();
    void addColor();
    // A back or close request: true when it only cleared the mark.
    bool takeBack();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void rebuild();
    void placeBoxes();
    void setMarked(std::optional<qint64> marked);

    std::optional<qint64> m_marked;
    QVBoxLayout *m_column;
    QWidget *m_header = nullptr;
    QWidget *m_gridBox;
    QList<widgets::ColorSchemeBox *> m_boxes;
    QPointer<widgets::KitButton> m_variantButton;
    QPointer<widgets::KitButton> m_resetButton;
    QPointer<widgets::KitButton> m_addButton;
    QPointer<widgets::KitButton> m_deleteButton;
    QWidget *m_addSquare = nullptr;
    ColorGrid m_grid;
    // Long press: the box pressed, its timer, and whether it fired.
};

class TextScaleSection : public QWidget
{
    Q_OBJECT
public:
    // Slider positions: 0 .. 600 for 0.8 .. 1.4.
    static constexpr int sliderSteps = 600;
    // At most one live rescale per 60 Hz frame while dragging.
    static constexpr qint64 liveIntervalMs = 17;

    explicit TextScaleSection(Clock *clock = nullptr, QWidget *parent = nullptr);
    QSlider *slider() const { return m_slider; }
    QLabel *percentLabel() const { return m_percent; }
    widgets::ListItem *enableRow() const { return m_enableRow; }
    // How often the live scale was applied during drags, and how often the
    // setting was stored.
    int liveApplications() const { return m_liveApplications; }
    int stores() const { return m_stores; }

private:
    void rebuild();
    void dragTo(int position);
    void applyLive(double scale);
    void release();

    Clock *m_clock;
    QWidget *m_rowSlot;
    widgets::ListItem *m_enableRow = nullptr;
    QSlider *m_slider;
    QLabel *m_percent;
    QWidget *m_sliderBox;
    std::optional<double> m_dragScale;
    qint64 m_lastLiveMs = -1000;
    Clock::TimerId m_trailing = 0;
    int m_liveApplications = 0;
    int m_stores = 0;
};

} // namespace tv::pages::settings
