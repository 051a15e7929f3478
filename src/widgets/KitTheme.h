#pragma once

// The kit's one place for theme values: the colour roles of the current
// scheme, the text styles, the user's text scale, the window's layout facts
// that views read (mobile view, overlay offset) and the Material Icons font.
//
// Every widget of the kit asks KitTheme for colours and fonts and repaints on
// changed(); none keeps its own copy. The application shell feeds it from the
// providers (theme settings, isMobileViewProvider, overlayTopOffsetProvider)
// and sets the palette made from the application's colour scheme
// (KitPalette::fromScheme); until then the fixed baseline palette serves.
// Seeded views (SeedColorTheme, colour-scheme boxes) take their schemes from
// the engine, or from a factory the shell sets. GUI thread only.

#include <QColor>
#include <QFont>
#include <QHash>
#include <QIcon>
#include <QObject>
#include <QPalette>
#include <functional>

class QWidget;

namespace tv::widgets {

struct ColorScheme;

// The colour roles of a scheme that the kit reads.
struct KitPalette
{
    bool dark = false;
    QColor primary, onPrimary, primaryContainer, onPrimaryContainer;
    QColor secondary, onSecondary, secondaryContainer, onSecondaryContainer;
    QColor tertiary, onTertiary, tertiaryContainer, onTertiaryContainer;
    QColor error, onError, errorContainer, onErrorContainer;
    QColor surface, onSurface, onSurfaceVariant;
    QColor surfaceContainerLowest, surfaceContainerLow, surfaceContainer, surfaceContainerHigh, surfaceContainerHighest;
    QColor outline, outlineVariant, inverseSurface, onInverseSurface, inversePrimary, shadow;

    // The Material baseline palettes (seed #6750A4), used until the shell sets the scheme.
    static KitPalette fixedLight();
    static KitPalette fixedDark();
    // The roles of a scheme from the colour-scheme engine.
    static KitPalette fromScheme(const ColorScheme &scheme, bool dark);
};

// `color` with its alpha channel set to `alpha` of 255.
QColor withAlpha(const QColor &color, int alpha);

// Texts inside `surface` (a view that paints the kit's surface colour itself)
// take the on-surface role, now and after every theme change, whatever the
// application palette says.
void useSurfaceTextColors(QWidget *surface);

// How open views follow a theme change (the kit's palette, the application
// palette set with it, or the text scale): `step` runs now and again after
// every change (KitTheme::changed) for as long as `owner` lives, as
// retranslate does for the language. A view kept alive never writes a colour
// of the scheme or a scaled size once: it writes it in such a step, or paints
// it from KitTheme at paint time.
void restyle(QObject *owner, std::function<void()> step);

// The `role` of `widget`'s palette from a role of the kit's palette (with
// `alpha` of 255), now and after every theme change.
void useKitColor(QWidget *widget, QPalette::ColorRole role, QColor KitPalette::*kitRole, int alpha = 255);

// The Material 3 type scale.
enum class TextStyle {
    headlineSmall,
    titleLarge,
    titleMedium,
    titleSmall,
    bodyLarge,
    bodyMedium,
    bodySmall,
    labelLarge,
    labelMedium,
    labelSmall
};

struct TextStyleSpec
{
    double sizePx;
    double lineHeightPx;
    int weight; // QFont::Weight value
};
TextStyleSpec textStyleSpec(TextStyle style);

// `widget`'s font: the type-scale style at the current text scale, changed by
// `adjust` (a weight, say), now and after every change of the text scale.
void useTextStyle(QWidget *widget, TextStyle style, std::function<void(QFont &)> adjust = {});

class KitTheme : public QObject
{
    Q_OBJECT
public:
    using SchemeFactory = std::function<KitPalette(const QColor &seed, bool dark)>;

    static KitTheme &instance();

    const KitPalette &palette() const { return m_palette; }
    void setPalette(const KitPalette &palette);
    bool isDark() const { return m_palette.dark; }
    // Switches to the fixed (or seeded) palette of the other brightness.
    void setDark(bool dark);

    // The user's text scale as the settings hold it (1.0: none); sizes that
    // follow it clamp where their own rule says so.
    double textScale() const { return m_textScale; }
    void setTextScale(double scale);

    // The window is in its narrow layout.
    bool isMobileView() const { return m_mobileView; }
    void setMobileView(bool mobile);

    // Distance from the top of the window below which toasts are placed.
    double overlayTopOffset() const { return m_overlayTopOffset; }
    void setOverlayTopOffset(double offset);

    // Where BackBlockScope reports its state (the shell writes backBlockProvider).
    void setBackBlockSink(std::function<void(bool)> sink) { m_backBlockSink = std::move(sink); }
    void reportBackBlock(bool blocked);
    bool backBlocked() const { return m_backBlocked; }

    // The scheme of a seed colour (SeedColorTheme, ColorSchemeBox); computed
    // once per seed and brightness until the factory is set again.
    void setSchemeFactory(SchemeFactory factory);
    KitPalette schemeFor(const QColor &seed, bool dark) const;

    // A font of the type scale, scaled by the text scale.
    QFont font(TextStyle style) const;
    // The font of a type-scale style at the given scale (TextMetrics).
    static QFont fontAt(TextStyle style, double scale);

    // The Material Icons font at `pixelSize`, and one glyph as an icon.
    static QFont iconFont(int pixelSize);
    static QString iconText(char32_t codePoint);
    static QIcon icon(char32_t codePoint, const QColor &color, int pixelSize = 24);
    // Whether the icon font was found (from the Debian package fonts-material-design-icons-iconfont).
    static bool hasIconFont();

Q_SIGNALS:
    void changed();
    void textScaleChanged();
    void mobileViewChanged(bool mobile);
    void overlayTopOffsetChanged();

private:
    KitTheme();

    KitPalette m_palette;
    double m_textScale = 1.0;
    bool m_mobileView = false;
    double m_overlayTopOffset = 0;
    bool m_backBlocked = false;
    std::function<void(bool)> m_backBlockSink;
    SchemeFactory m_schemeFactory;
    // Schemes by seed and brightness for the current factory (its variant):
    // a grid of colour boxes asks for the same ones again and again.
    mutable QHash<quint64, KitPalette> m_schemeCache;
};

// Glyphs of the Material Icons font (Debian's fonts-material-design-icons-iconfont),
// by icon name. The design names icons by the code points of another build of
// the same icon set; each constant notes the name it stands for.
namespace icons {
inline constexpr char32_t check = 0xE5CA; // check
inline constexpr char32_t close = 0xE5CD; // close, close_rounded
inline constexpr char32_t arrowBack = 0xE5C4; // arrow_back
inline constexpr char32_t arrowBackIos = 0xE5E0; // arrow_back_ios (sub-menu back)
inline constexpr char32_t search = 0xE8B6; // search
inline constexpr char32_t deleteIcon = 0xE872; // delete
inline constexpr char32_t replay = 0xE042; // replay (reset)
inline constexpr char32_t expandMore = 0xE5CF; // expand_more (turning arrow)
inline constexpr char32_t colorize = 0xE3B8; // colorize (scheme from the system accent)
inline constexpr char32_t notifications = 0xE7F4; // notifications (document dialog header)
inline constexpr char32_t error = 0xE000; // error
inline constexpr char32_t brokenImage = 0xE3AD; // broken_image
inline constexpr char32_t add = 0xE145; // add
inline constexpr char32_t edit = 0xE3C9; // edit
inline constexpr char32_t palette = 0xE40A; // palette
inline constexpr char32_t settings = 0xE8B8; // settings
inline constexpr char32_t info = 0xE88E; // info
inline constexpr char32_t star = 0xE838; // star
inline constexpr char32_t moreVert = 0xE5D4; // more_vert
inline constexpr char32_t chevronRight = 0xE5CC; // chevron_right
} // namespace icons

} // namespace tv::widgets
