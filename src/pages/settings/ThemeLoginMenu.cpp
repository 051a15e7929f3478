/*
 * Builds the login page's shortcut to the theme settings, working on the same stored setting as
 * the theme page. A click on the button opens a menu filled from the setting as it is at that
 * moment; a tapped row closes the menu and hands its text to choose(), which either stores a
 * change or opens a dialog. The two dialogs store their result themselves. Nothing is kept here
 * between openings: the button's dot follows the stored theme mode through a listener, and the
 * menu is built anew each time.
 */
#include "pages/settings/ThemeLoginMenu.h"

#include "l10n/Texts.h"
#include "pages/settings/ThemeColorChoice.h"
#include "pages/settings/ThemePage.h"
#include "pages/settings/ToolsPages.h"
#include "pages/settings/ToolsServices.h"
#include "state/Providers.h"
#include "widgets/AppDialog.h"
#include "widgets/Buttons.h"
#include "widgets/KitTheme.h"
#include "widgets/ListItems.h"
#include "widgets/Retranslate.h"

#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace tv::pages::settings {

using config::ThemeMode;
using config::ThemeProps;
using widgets::KitTheme;

namespace {

constexpr char32_t themeGlyph = 0xE40A; // palette

ThemeProps theme()
{
    return settingsContainer().read(state::themeSettingProvider);
}

// Edits a copy of the current setting and hands it back, so the fields that `change` leaves alone
// keep their values.
void storeTheme(const std::function<void(ThemeProps &)> &change)
{
    settingsContainer().update(state::themeSettingProvider, [&change](ThemeProps t) {
        change(t);
        return t;
    });
}

QWidget *menuDivider()
{
    auto *divider = new widgets::Divider(0);
    divider->setFixedHeight(1);
    return divider;
}

QLabel *glyphLabel(char32_t glyph, const QColor &color, int size)
{
    auto *label = new QLabel(KitTheme::iconText(glyph));
    label->setFont(KitTheme::iconFont(size));
    label->setStyleSheet(QStringLiteral("color: %1;").arg(color.name(QColor::HexArgb)));
    // Lets the pointer through to the row beneath, so that a tap on the mark counts as a tap on
    // the row.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

} // namespace

std::optional<QColor> themeModeDot(ThemeMode mode)
{
    switch (mode) {
    case ThemeMode::light:
        return QColor::fromRgba(0xFFFFC107);
    case ThemeMode::dark:
        return QColor::fromRgba(0xFF3F51B5);
    case ThemeMode::system:
        break;
    }
    return std::nullopt;
}

// ---- LoginThemeButton

LoginThemeButton::LoginThemeButton(QWidget *parent)
    : FrostedMenuButton(themeGlyph, parent)
{
    setObjectName(QStringLiteral("loginThemeButton"));
    widgets::retranslate(this, [this] { refresh(); });
    // Watches the mode alone, the one part of the setting that the dot shows.
    settingsContainer().listen(state::select(state::themeSettingProvider, [](const ThemeProps &t) { return t.themeMode; }), this,
                               [this](const std::optional<ThemeMode> &, const ThemeMode &) { refresh(); });
    connect(this, &QAbstractButton::clicked, this, [this] { openMenu(); });
}

void LoginThemeButton::refresh()
{
    setDot(themeModeDot(theme().themeMode));
    setToolTip(texts().themeMode());
}

LoginMenuRoute *LoginThemeButton::openMenu()
{
    // One snapshot serves the whole menu. No row has to follow later changes, because a tap on one
    // closes the menu.
    const ThemeProps t = theme();
    const widgets::KitPalette &pal = KitTheme::instance().palette();
    auto *panel = new QWidget;
    panel->setObjectName(QStringLiteral("themeMenu"));
    auto *column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 8, 0, 8);
    column->setSpacing(0);
    // The rows live in the menu and not in this button, so their handlers check that the button
    // still exists before they call it.
    QPointer<LoginThemeButton> self(this);
    auto addRow = [&column, self](const QString &value, LoginMenuRow *row) {
        row->setObjectName(QStringLiteral("themeEntry_") + value);
        QObject::connect(row, &QAbstractButton::clicked, row, [row, self, value] {
            // Closing comes before choose(), as two of the choices open a dialog of their own.
            widgets::Route::closeFrom(row);
            if (self)
                self->choose(value);
        });
        column->addWidget(row);
    };
    const struct
    {
        ThemeMode mode;
        QString label;
        char32_t icon;
    } modes[] = { { ThemeMode::system, texts().auto_(), 0xE1AC },
                  { ThemeMode::light, texts().light(), 0xE518 },
                  { ThemeMode::dark, texts().dark(), 0xE51C } };
    for (const auto &m : modes) {
        const bool marked = m.mode == t.themeMode;
        // The row's value is the enumerator's name, which choose() turns back into the mode. The
        // current mode alone gets a check mark.
        addRow(enumName(m.mode),
               new LoginMenuRow(m.icon, m.label, marked, marked ? glyphLabel(0xE5CA, pal.primary, 18) : nullptr));
    }
    column->addWidget(menuDivider());
    auto *sw = new widgets::KitSwitch(t.pureBlack);
    sw->setObjectName(QStringLiteral("pureBlackSwitch"));
    auto *pureBlackRow = new LoginMenuRow(0xE3AB, texts().pureBlackMode(), false, sw);
    // Moving the switch is the same choice as the row.
    QObject::connect(sw, &QAbstractButton::clicked, pureBlackRow, [pureBlackRow] { pureBlackRow->click(); });
    addRow(QStringLiteral("pureBlack"), pureBlackRow);
    column->addWidget(menuDivider());
    // A preview only: without a colour of its own it shows the theme's primary colour, and having
    // no action and no pointer events it leaves the tap to the row.
    auto *swatch = new ColorChoiceButton(std::nullopt, false, {});
    swatch->setFixedSize(32, 32);
    swatch->setAttribute(Qt::WA_TransparentForMouseEvents);
    addRow(QStringLiteral("color"), new LoginMenuRow(themeGlyph, texts().themeColor(), false, swatch));
    column->addWidget(menuDivider());
    auto *variant = new QLabel(schemeVariantName(t.schemeVariant));
    variant->setStyleSheet(QStringLiteral("color: %1;").arg(pal.primary.name()));
    variant->setAttribute(Qt::WA_TransparentForMouseEvents);
    addRow(QStringLiteral("schemeVariant"), new LoginMenuRow(0xE3B7, texts().colorSchemes(), false, variant));
    return openLoginMenu(this, panel);
}

// Takes the texts that openMenu() gave its rows; a text that matches no branch does nothing.
void LoginThemeButton::choose(const QString &value)
{
    if (value == QStringLiteral("system") || value == QStringLiteral("light") || value == QStringLiteral("dark")) {
        const ThemeMode mode = enumFromStoredText<ThemeMode>(value);
        storeTheme([mode](ThemeProps &t) { t.themeMode = mode; });
    } else if (value == QStringLiteral("pureBlack")) {
        // Flips the value stored now, not the one the switch showed when the menu was opened.
        storeTheme([](ThemeProps &t) { t.pureBlack = !t.pureBlack; });
    } else if (value == QStringLiteral("color")) {
        showLoginThemeColorDialog(this);
    } else if (value == QStringLiteral("schemeVariant")) {
        chooseSchemeVariant(this);
    }
}

// ---- the colour dialog

LoginThemeColorDialog::LoginThemeColorDialog(bool wide, QWidget *parent)
    : QWidget(parent)
    , m_columns(wide ? 8 : 4)
{
    setObjectName(QStringLiteral("loginThemeColors"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    auto *desc = new QLabel(texts().themeDesc());
    widgets::useTextStyle(desc, widgets::TextStyle::bodySmall);
    desc->setStyleSheet(QStringLiteral("color: %1;").arg(KitTheme::instance().palette().onSurfaceVariant.name()));
    desc->setWordWrap(true);
    column->addWidget(desc);
    auto *grid = new QGridLayout;
    grid->setSpacing(12);
    const ThemeProps t = theme();
    // The system colour comes first as an empty entry, so two user colours make three swatches.
    QList<std::optional<qint64>> entries { std::nullopt };
    for (qint64 color : t.primaryColors)
        entries.append(color);
    for (int i = 0; i < entries.size(); ++i) {
        const std::optional<qint64> entry = entries[i];
        // Compares optionals: with no primary colour stored, the empty first entry is the selected
        // one. The entry is captured by value because the handler runs long after the loop.
        auto *swatch = new ColorChoiceButton(entry, entry == t.primaryColor, [this, entry] {
            storeTheme([entry](ThemeProps &props) { props.primaryColor = entry; });
            widgets::Route::closeFrom(this, QVariant(true));
        });
        swatch->setMinimumSize(36, 36);
        m_swatches.append(swatch);
        // Fills row by row: swatch 9 lands in row 1, column 1 with eight columns, and in row 2,
        // column 1 with four.
        grid->addWidget(swatch, i / m_columns, i % m_columns);
    }
    column->addLayout(grid);
    column->addStretch(1);
    if (wide)
        setFixedSize(440, 200);
    else
        setFixedHeight(280);
}

// Without a context the narrow layout is used. The limit itself is narrow too: a window of 768
// gets four columns, one of 769 gets eight.
void showLoginThemeColorDialog(const QWidget *context)
{
    const QWidget *window = context ? context->window() : nullptr;
    const bool wide = window && window->width() > 768;
    auto *content = new LoginThemeColorDialog(wide);
    auto *cancel = new widgets::KitButton(widgets::KitButton::Kind::text, texts().cancel());
    auto *dialog = new widgets::CommonDialog(texts().themeColor(), content, { cancel });
    // Closes without a value and stores nothing; the swatches in the content store and close by
    // themselves.
    QObject::connect(cancel, &QAbstractButton::clicked, dialog, [dialog] { widgets::Route::closeFrom(dialog); });
    widgets::AppDialogOptions o;
    o.context = context;
    widgets::showAppDialog(dialog, o);
}

// The variants travel through the dialog as ints inside QVariant, so the label function and the
// result handler both cast them back. The variant stored at the time of opening is passed as the
// current choice.
void chooseSchemeVariant(const QWidget *context)
{
    QVariantList options;
    for (config::SchemeVariant v : enumValues<config::SchemeVariant>())
        options.append(QVariant::fromValue(int(v)));
    auto *dialog
        = new widgets::OptionsDialog(texts().colorSchemes(), options, QVariant::fromValue(int(theme().schemeVariant)),
                                     [](const QVariant &v) { return schemeVariantName(config::SchemeVariant(v.toInt())); });
    dialog->followLanguage([] { return texts().colorSchemes(); });
    widgets::AppDialogOptions o;
    o.context = context;
    QPointer<const QWidget> page(context);
    widgets::showAppDialog(dialog, o, [page](const widgets::RouteResult &result) {
        // Stored only while the page that asked is still shown.
        if (!result || !page)
            return;
        const auto variant = config::SchemeVariant(result->toInt());
        storeTheme([variant](ThemeProps &t) { t.schemeVariant = variant; });
    });
}

QWidget *buildThemeModeMenu(QWidget *parent)
{
    return new LoginThemeButton(parent);
}

} // namespace tv::pages::settings
