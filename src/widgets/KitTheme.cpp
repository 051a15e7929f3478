/*
 * Holds the colours, text scale and layout state the kit's widgets draw from, and tells open views
 * when one of them changes. The setters for these store the value before they emit, and the
 * styling helpers run a step at once and connect it to the matching signal, so a view starts right
 * and then follows. The scheme of a seed colour comes from a cache, else from the schemes a worker
 * thread made ahead, else it is computed on the spot. A generation counter ties the worker's
 * results to the factory they were made with. Fonts and icons are built on request from the type
 * scale and an icon font that is looked up once.
 */
#include "widgets/KitTheme.h"

#include "widgets/ColorScheme.h"
#include "widgets/SchemePrefetch.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>
#include <QPixmap>
#include <QThreadPool>
#include <QWidget>
#include <cmath>

using namespace Qt::StringLiterals;

namespace tv::widgets {

namespace {

QColor hex(const char *text)
{
    return QColor(QLatin1StringView(text));
}

} // namespace

// Sets each role, because a default-constructed QColor is invalid: a role added to KitPalette
// needs a value here, in fixedDark and in fromScheme.
KitPalette KitPalette::fixedLight()
{
    KitPalette p;
    p.dark = false;
    p.primary = hex("#6750A4");
    p.onPrimary = hex("#FFFFFF");
    p.primaryContainer = hex("#EADDFF");
    p.onPrimaryContainer = hex("#21005D");
    p.secondary = hex("#625B71");
    p.onSecondary = hex("#FFFFFF");
    p.secondaryContainer = hex("#E8DEF8");
    p.onSecondaryContainer = hex("#1D192B");
    p.tertiary = hex("#7D5260");
    p.onTertiary = hex("#FFFFFF");
    p.tertiaryContainer = hex("#FFD8E4");
    p.onTertiaryContainer = hex("#31111D");
    p.error = hex("#B3261E");
    p.onError = hex("#FFFFFF");
    p.errorContainer = hex("#F9DEDC");
    p.onErrorContainer = hex("#410E0B");
    p.surface = hex("#FEF7FF");
    p.onSurface = hex("#1D1B20");
    p.onSurfaceVariant = hex("#49454F");
    p.surfaceContainerLowest = hex("#FFFFFF");
    p.surfaceContainerLow = hex("#F7F2FA");
    p.surfaceContainer = hex("#F3EDF7");
    p.surfaceContainerHigh = hex("#ECE6F0");
    p.surfaceContainerHighest = hex("#E6E0E9");
    p.outline = hex("#79747E");
    p.outlineVariant = hex("#CAC4D0");
    p.inverseSurface = hex("#322F35");
    p.onInverseSurface = hex("#F5EFF7");
    p.inversePrimary = hex("#D0BCFF");
    p.shadow = hex("#000000");
    return p;
}

// The counterpart of fixedLight: the inversePrimary of each palette is the primary of the other,
// and the surface containers get lighter from lowest to highest here, where they get darker in the
// light one.
KitPalette KitPalette::fixedDark()
{
    KitPalette p;
    p.dark = true;
    p.primary = hex("#D0BCFF");
    p.onPrimary = hex("#381E72");
    p.primaryContainer = hex("#4F378B");
    p.onPrimaryContainer = hex("#EADDFF");
    p.secondary = hex("#CCC2DC");
    p.onSecondary = hex("#332D41");
    p.secondaryContainer = hex("#4A4458");
    p.onSecondaryContainer = hex("#E8DEF8");
    p.tertiary = hex("#EFB8C8");
    p.onTertiary = hex("#492532");
    p.tertiaryContainer = hex("#633B48");
    p.onTertiaryContainer = hex("#FFD8E4");
    p.error = hex("#F2B8B5");
    p.onError = hex("#601410");
    p.errorContainer = hex("#8C1D18");
    p.onErrorContainer = hex("#F9DEDC");
    p.surface = hex("#141218");
    p.onSurface = hex("#E6E0E9");
    p.onSurfaceVariant = hex("#CAC4D0");
    p.surfaceContainerLowest = hex("#0F0D13");
    p.surfaceContainerLow = hex("#1D1B20");
    p.surfaceContainer = hex("#211F26");
    p.surfaceContainerHigh = hex("#2B2930");
    p.surfaceContainerHighest = hex("#36343B");
    p.outline = hex("#938F99");
    p.outlineVariant = hex("#49454F");
    p.inverseSurface = hex("#E6E0E9");
    p.onInverseSurface = hex("#322F35");
    p.inversePrimary = hex("#6750A4");
    p.shadow = hex("#000000");
    return p;
}

// `dark` is only recorded, not checked against the scheme, so the caller must pass the brightness
// the scheme was generated for; setDark later relies on this flag.
KitPalette KitPalette::fromScheme(const ColorScheme &scheme, bool dark)
{
    KitPalette p;
    p.dark = dark;
    const auto role = [&](ColorRole r) { return scheme.color(r); };
    p.primary = role(ColorRole::primary);
    p.onPrimary = role(ColorRole::onPrimary);
    p.primaryContainer = role(ColorRole::primaryContainer);
    p.onPrimaryContainer = role(ColorRole::onPrimaryContainer);
    p.secondary = role(ColorRole::secondary);
    p.onSecondary = role(ColorRole::onSecondary);
    p.secondaryContainer = role(ColorRole::secondaryContainer);
    p.onSecondaryContainer = role(ColorRole::onSecondaryContainer);
    p.tertiary = role(ColorRole::tertiary);
    p.onTertiary = role(ColorRole::onTertiary);
    p.tertiaryContainer = role(ColorRole::tertiaryContainer);
    p.onTertiaryContainer = role(ColorRole::onTertiaryContainer);
    p.error = role(ColorRole::error);
    p.onError = role(ColorRole::onError);
    p.errorContainer = role(ColorRole::errorContainer);
    p.onErrorContainer = role(ColorRole::onErrorContainer);
    p.surface = role(ColorRole::surface);
    p.onSurface = role(ColorRole::onSurface);
    p.onSurfaceVariant = role(ColorRole::onSurfaceVariant);
    p.surfaceContainerLowest = role(ColorRole::surfaceContainerLowest);
    p.surfaceContainerLow = role(ColorRole::surfaceContainerLow);
    p.surfaceContainer = role(ColorRole::surfaceContainer);
    p.surfaceContainerHigh = role(ColorRole::surfaceContainerHigh);
    p.surfaceContainerHighest = role(ColorRole::surfaceContainerHighest);
    p.outline = role(ColorRole::outline);
    p.outlineVariant = role(ColorRole::outlineVariant);
    p.inverseSurface = role(ColorRole::inverseSurface);
    p.onInverseSurface = role(ColorRole::onInverseSurface);
    p.inversePrimary = role(ColorRole::inversePrimary);
    p.shadow = role(ColorRole::shadow);
    return p;
}

QColor withAlpha(const QColor &color, int alpha)
{
    QColor c = color;
    c.setAlpha(alpha);
    return c;
}

void useSurfaceTextColors(QWidget *surface)
{
    // Starts from the widget's present palette on each run, so roles set elsewhere are kept.
    const auto apply = [surface] {
        const KitPalette &kit = KitTheme::instance().palette();
        QPalette pal = surface->palette();
        for (const QPalette::ColorRole role : { QPalette::WindowText, QPalette::Text, QPalette::ButtonText })
            pal.setColor(role, kit.onSurface);
        pal.setColor(QPalette::PlaceholderText, kit.onSurfaceVariant);
        surface->setPalette(pal);
    };
    apply();
    // With `surface` as the context object the connection ends when the widget is destroyed, so
    // the captured pointer is not used after that.
    QObject::connect(&KitTheme::instance(), &KitTheme::changed, surface, apply);
}

void restyle(QObject *owner, std::function<void()> step)
{
    // The first run has to come before the move below, which would leave `step` empty.
    step();
    QObject::connect(&KitTheme::instance(), &KitTheme::changed, owner, std::move(step));
}

// Takes a pointer to the palette member rather than a colour, so each run reads the role from
// whichever palette is current by then.
void useKitColor(QWidget *widget, QPalette::ColorRole role, QColor KitPalette::*kitRole, int alpha)
{
    restyle(widget, [widget, role, kitRole, alpha] {
        QPalette pal = widget->palette();
        pal.setColor(role, withAlpha(KitTheme::instance().palette().*kitRole, alpha));
        widget->setPalette(pal);
    });
}

// Follows textScaleChanged rather than changed, so a mere colour change doesn't set the font
// again. Each run builds a fresh font and applies `adjust` to it, so adjustments don't pile up
// over several scale changes.
void useTextStyle(QWidget *widget, TextStyle style, std::function<void(QFont &)> adjust)
{
    const auto apply = [widget, style, adjust = std::move(adjust)] {
        QFont f = KitTheme::instance().font(style);
        // Calling an empty std::function would throw, and `adjust` is empty by default.
        if (adjust)
            adjust(f);
        widget->setFont(f);
    };
    apply();
    QObject::connect(&KitTheme::instance(), &KitTheme::textScaleChanged, widget, apply);
}

TextStyleSpec textStyleSpec(TextStyle style)
{
    switch (style) {
    case TextStyle::headlineSmall:
        return { 24, 32, QFont::Normal };
    case TextStyle::titleLarge:
        return { 22, 28, QFont::Normal };
    case TextStyle::titleMedium:
        return { 16, 24, QFont::Medium };
    case TextStyle::titleSmall:
        return { 14, 20, QFont::Medium };
    case TextStyle::bodyLarge:
        return { 16, 24, QFont::Normal };
    case TextStyle::bodyMedium:
        return { 14, 20, QFont::Normal };
    case TextStyle::bodySmall:
        return { 12, 16, QFont::Normal };
    case TextStyle::labelLarge:
        return { 14, 20, QFont::Medium };
    case TextStyle::labelMedium:
        return { 12, 16, QFont::Medium };
    case TextStyle::labelSmall:
        return { 11, 16, QFont::Medium };
    }
    // Reached only by a value outside the enumeration; it gets the bodyMedium figures.
    return { 14, 20, QFont::Normal };
}

KitTheme::KitTheme()
    : m_palette(KitPalette::fixedLight())
{
}

KitTheme &KitTheme::instance()
{
    static KitTheme theme;
    return theme;
}

// Emits even when the palette equals the old one, so every call makes all connected views restyle.
void KitTheme::setPalette(const KitPalette &palette)
{
    m_palette = palette;
    Q_EMIT changed();
}

// Compares the brightness flag alone: a palette made from a scheme stays if its brightness already
// fits, and is otherwise replaced as a whole by the fixed one.
void KitTheme::setDark(bool dark)
{
    if (m_palette.dark == dark)
        return;
    setPalette(dark ? KitPalette::fixedDark() : KitPalette::fixedLight());
}

void KitTheme::setTextScale(double scale)
{
    if (scale == m_textScale)
        return;
    m_textScale = scale;
    // Fonts set through useTextStyle are updated first, so steps that run on changed() already
    // find them at the new scale.
    Q_EMIT textScaleChanged();
    Q_EMIT changed();
}

void KitTheme::setMobileView(bool mobile)
{
    if (mobile == m_mobileView)
        return;
    m_mobileView = mobile;
    Q_EMIT mobileViewChanged(mobile);
}

void KitTheme::setOverlayTopOffset(double offset)
{
    if (offset == m_overlayTopOffset)
        return;
    m_overlayTopOffset = offset;
    Q_EMIT overlayTopOffsetChanged();
}

// Passes on repeated reports of the same state too. A sink set later isn't told of earlier
// reports; backBlocked() still has the last one.
void KitTheme::reportBackBlock(bool blocked)
{
    m_backBlocked = blocked;
    if (m_backBlockSink)
        m_backBlockSink(blocked);
}

namespace {

// Packs the 32-bit ARGB value above one brightness bit. Opaque #1976D2 is 0xFF1976D2, which gives
// 0x1FE32EDA4 for light and 0x1FE32EDA5 for dark. The widening to 64 bits comes before the shift,
// or the top alpha bit would be lost.
quint64 schemeKey(const QColor &seed, bool dark)
{
    return (quint64(seed.rgba()) << 1) | (dark ? 1 : 0);
}

// Runs on the GUI thread from schemeFor and on a pool thread from prefetchSchemes. It therefore
// gets the factory as an argument instead of reading shared state, and a factory must bear being
// called off the GUI thread.
KitPalette computeScheme(const KitTheme::SchemeFactory &factory, const QColor &seed, bool dark)
{
    if (factory)
        return factory(seed, dark);
    // The colour-scheme engine, with the theme settings' default variant.
    return KitPalette::fromScheme(
        generateColorScheme(seed.rgba(), dark ? state::Brightness::dark : state::Brightness::light, config::ThemeProps {}.schemeVariant),
        dark);
}

// Schemes computed ahead on a worker (SchemePrefetch.h), for the factory of
// generation `schemeGeneration`; GUI thread only.
struct Prefetched
{
    KitTheme::SchemeFactory factory;
    quint64 generation = 0; // counts setSchemeFactory calls
    // An entry stays until schemeFor takes it or the factory is set again.
    QHash<quint64, KitPalette> schemes;
};

Prefetched &prefetched()
{
    static Prefetched p;
    return p;
}

} // namespace

// Both stores are emptied because their palettes came from the previous factory, and the new
// generation makes results still being computed count as outdated. An empty factory brings back
// the engine. No signal is emitted here.
void KitTheme::setSchemeFactory(SchemeFactory factory)
{
    Prefetched &p = prefetched();
    p.factory = factory;
    ++p.generation;
    p.schemes.clear();
    m_schemeFactory = std::move(factory);
    m_schemeCache.clear();
}

KitPalette KitTheme::schemeFor(const QColor &seed, bool dark) const
{
    const quint64 key = schemeKey(seed, dark);
    if (const auto it = m_schemeCache.constFind(key); it != m_schemeCache.constEnd())
        return *it;
    const auto ahead = prefetched().schemes.find(key);
    const KitPalette palette = ahead != prefetched().schemes.end() ? *ahead : computeScheme(m_schemeFactory, seed, dark);
    // The palette was copied above, so the entry can go; from now on the member cache answers for
    // this key.
    if (ahead != prefetched().schemes.end())
        prefetched().schemes.erase(ahead);
    m_schemeCache.insert(key, palette);
    return palette;
}

QColor systemSchemeSeed()
{
    return QColor(0xFF1976D2u);
}

// Looks only at the schemes made ahead, so it turns false again once schemeFor has taken the
// scheme over.
bool hasPrefetchedScheme(const QColor &seed, bool dark)
{
    return prefetched().schemes.contains(schemeKey(seed, dark));
}

// `done` runs later from the event loop of KitTheme's thread, even when there is nothing to
// compute, so callers can count on it not running before this returns. Nothing binds it to the
// caller's lifetime.
void prefetchSchemes(const QList<QColor> &seeds, bool dark, std::function<void()> done)
{
    QList<QColor> missing;
    for (const QColor &seed : seeds) {
        // Skips seeds already held and repeats in the list: for A, A, B with B held, only A is
        // computed.
        if (!hasPrefetchedScheme(seed, dark) && !missing.contains(seed))
            missing.append(seed);
    }
    // Fetched before the worker starts, so the singleton is not first created on a pool thread and
    // its queued calls arrive on the GUI thread.
    KitTheme *kit = &KitTheme::instance();
    if (missing.isEmpty()) {
        if (done)
            QMetaObject::invokeMethod(kit, std::move(done), Qt::QueuedConnection);
        return;
    }
    const Prefetched &p = prefetched();
    // The worker gets copies of the factory and generation and doesn't touch the shared store.
    QThreadPool::globalInstance()->start(
        [kit, factory = p.factory, generation = p.generation, missing, dark, done = std::move(done)] {
            QList<std::pair<quint64, KitPalette>> computed;
            computed.reserve(missing.size());
            for (const QColor &seed : missing)
                computed.append({ schemeKey(seed, dark), computeScheme(factory, seed, dark) });
            // The results are stored back on the GUI thread, which is why the store needs no lock.
            QMetaObject::invokeMethod(
                kit,
                [computed = std::move(computed), generation, done] {
                    Prefetched &p = prefetched();
                    // If the work began at generation 3 and setSchemeFactory has since made it 4,
                    // the palettes are dropped. `done` is still called, so it doesn't prove that
                    // the schemes are there.
                    if (generation == p.generation) {
                        for (const auto &[key, palette] : computed)
                            p.schemes.insert(key, palette);
                    }
                    if (done)
                        done();
                },
                Qt::QueuedConnection);
        });
}

QFont KitTheme::fontAt(TextStyle style, double scale)
{
    const TextStyleSpec spec = textStyleSpec(style);
    QFont f;
    // Rounds to whole pixels and keeps at least 1, as Qt rejects sizes of zero or less: 11 px at
    // scale 1.15 is 12.65 and becomes 13.
    f.setPixelSize(std::max(1, int(std::lround(spec.sizePx * scale))));
    f.setWeight(QFont::Weight(spec.weight));
    return f;
}

QFont KitTheme::font(TextStyle style) const
{
    return fontAt(style, m_textScale);
}

namespace {

// The lookup runs once and its result, even an empty one, is kept for the life of the process. The
// first call needs an existing QGuiApplication, as the font database does.
QString iconFamily()
{
    static const QString family = [] {
        // The TrueType file first: the desktop may also list the family's
        // WOFF2 file, which costs about 8 ms to unpack at the first icon.
        const int id = QFontDatabase::addApplicationFont(
            u"/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf"_s);
        if (id >= 0) {
            const QStringList families = QFontDatabase::applicationFontFamilies(id);
            if (!families.isEmpty())
                return families.first();
        }
        // Without the file, a family of this name known to the system will do; an empty string
        // means no icon font, which hasIconFont reports.
        const QString name = u"Material Icons"_s;
        return QFontDatabase::families().contains(name) ? name : QString();
    }();
    return family;
}

} // namespace

bool KitTheme::hasIconFont()
{
    return !iconFamily().isEmpty();
}

QFont KitTheme::iconFont(int pixelSize)
{
    QFont f(iconFamily());
    f.setPixelSize(std::max(1, pixelSize));
    // Keeps Qt from taking a glyph this font lacks from some other font.
    f.setStyleStrategy(QFont::NoFontMerging);
    return f;
}

QString KitTheme::iconText(char32_t codePoint)
{
    return QString::fromUcs4(&codePoint, 1);
}

// The colour is painted into the pixmaps, so an icon that should follow the theme must be made
// again after a change.
QIcon KitTheme::icon(char32_t codePoint, const QColor &color, int pixelSize)
{
    QIcon result;
    for (const qreal dpr : { 1.0, 2.0 }) {
        QPixmap pm(int(pixelSize * dpr), int(pixelSize * dpr));
        // Set before painting so that the painter works in logical units: at size 24 the second
        // pixmap has 48 pixels a side, yet the same font size and rectangle fill it.
        pm.setDevicePixelRatio(dpr);
        // A new pixmap's content is undefined until it is filled.
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::TextAntialiasing);
        p.setFont(iconFont(pixelSize));
        p.setPen(color);
        p.drawText(QRectF(0, 0, pixelSize, pixelSize), Qt::AlignCenter, iconText(codePoint));
        // Painting has to end before the pixmap is handed to the icon.
        p.end();
        result.addPixmap(pm);
    }
    return result;
}

} // namespace tv::widgets
