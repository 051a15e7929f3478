/*
 * Lets the user choose the interface language from a settings row or from a button with a menu,
 * both of which read and write the locale in state::appSettingProvider. A choice only goes through
 * storeLocale; the row and the button then redraw because they listen to that field and to
 * language changes. "Follow the system" is stored as no value, while the dialog stands for it with
 * an empty string and the menu with "system", so each converts its marker before storing.
 */
#include "pages/settings/LanguageSetting.h"

#include "l10n/MessageLookup.h"
#include "l10n/Texts.h"
#include "pages/settings/ToolsPages.h"
#include "pages/settings/ToolsServices.h"
#include "state/Providers.h"
#include "widgets/ListItems.h"
#include "widgets/Retranslate.h"

#include <QVBoxLayout>

namespace tv::pages::settings {

namespace {
constexpr char32_t languageGlyph = 0xE894; // language

std::optional<QString> storedLocale()
{
    return settingsContainer().read(state::appSettingProvider).locale;
}
} // namespace

QString localeText(const l10n::Locale &locale)
{
    return locale.toString();
}

QString languageName(const std::optional<QString> &stored)
{
    if (!stored)
        return texts().defaultText();
    return l10n::lookupMessage(*stored, *stored);
}

void storeLocale(const std::optional<QString> &locale)
{
    settingsContainer().update(state::appSettingProvider, [&locale](config::AppSettingProps s) {
        s.locale = locale;
        return s;
    });
}

QVariantList languageOptions()
{
    QVariantList options { QString() };
    for (const l10n::Locale &locale : l10n::supportedLocales())
        options.append(localeText(locale));
    return options;
}

// Parses the stored text and compares it in its localeText form, so that it equals an entry of
// languageOptions exactly. Text that yields no locale marks the "Default" entry. A locale that is
// valid but not supported gives "-", which equals no option, so "Default" is not marked by
// mistake.
QString markedLanguageOption(const std::optional<QString> &stored)
{
    const std::optional<l10n::Locale> locale = l10n::localeFromString(stored);
    if (!locale)
        return QString();
    const QString text = localeText(*locale);
    for (const l10n::Locale &supported : l10n::supportedLocales()) {
        if (localeText(supported) == text)
            return text;
    }
    return QStringLiteral("-"); // no entry marked
}

// ---- LanguageItem

LanguageItem::LanguageItem(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("languageItem"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The stored locale's change reloads the messages, which is a language
    // change: one rebuild covers both.
    widgets::retranslate(this, [this] { rebuild(); });
    // The mark and the subtitle depend on the stored text itself, not only on the loaded messages,
    // so the row listens to that text too.
    settingsContainer().listen(
        state::select(state::appSettingProvider, [](const config::AppSettingProps &s) { return s.locale; }), this,
        [this](const std::optional<std::optional<QString>> &, const std::optional<QString> &) { rebuild(); });
}

// Makes a new row each time and puts it in the old one's place. replaceWidget hands back the old
// layout item, which the caller must delete, but leaves the old widget alone. That widget is
// hidden at once and deleted later, because a rebuild can start inside its own onChanged, through
// storeLocale.
void LanguageItem::rebuild()
{
    const std::optional<QString> stored = storedLocale();
    widgets::OptionsDelegate options;
    options.title = texts().language();
    options.titleBuilder = [] { return texts().language(); };
    options.options = languageOptions();
    options.value = markedLanguageOption(stored);
    // The empty option is handled here because languageName gives the default text only for
    // nullopt; an empty string would be looked up as a message key.
    options.textBuilder = [](const QVariant &option) {
        const QString text = option.toString();
        return text.isEmpty() ? texts().defaultText() : languageName(text);
    };
    // A dismissed dialog gives none: the language stays as it is.
    options.onChanged = [](const std::optional<QVariant> &choice) {
        if (!choice)
            return;
        // The empty marker becomes nullopt, so it never reaches the settings.
        const QString text = choice->toString();
        storeLocale(text.isEmpty() ? std::nullopt : std::optional<QString>(text));
    };
    widgets::ListItemOptions o;
    o.leadingIcon = languageGlyph;
    o.title = texts().language();
    o.subtitle = languageName(stored);
    o.delegate = options;
    auto *row = new widgets::ListItem(o);
    row->setObjectName(QStringLiteral("languageRow"));
    if (m_row) {
        delete layout()->replaceWidget(m_row, row);
        m_row->hide();
        m_row->deleteLater();
    } else {
        layout()->addWidget(row);
    }
    m_row = row;
}

// ---- LoginLanguageButton

LoginLanguageButton::LoginLanguageButton(QWidget *parent)
    : FrostedMenuButton(languageGlyph, parent)
{
    setObjectName(QStringLiteral("loginLanguageButton"));
    widgets::retranslate(this, [this] { refresh(); });
    settingsContainer().listen(
        state::select(state::appSettingProvider, [](const config::AppSettingProps &s) { return s.locale; }), this,
        [this](const std::optional<std::optional<QString>> &, const std::optional<QString> &) { refresh(); });
    connect(this, &QAbstractButton::clicked, this, [this] { openMenu(); });
}

// With no readable locale the button shows its icon alone, without the word "Default". The text
// changes the button's size, so the layout is told as well as the painting.
void LoginLanguageButton::refresh()
{
    const std::optional<l10n::Locale> locale = l10n::localeFromString(storedLocale());
    setText(locale ? languageName(localeText(*locale)) : QString());
    setToolTip(texts().language());
    updateGeometry();
    update();
}

LoginMenuRoute *LoginLanguageButton::openMenu()
{
    const std::optional<l10n::Locale> locale = l10n::localeFromString(storedLocale());
    const QString current = locale ? localeText(*locale) : QString();
    auto *panel = new QWidget;
    panel->setObjectName(QStringLiteral("languageMenu"));
    auto *column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 8, 0, 8);
    column->setSpacing(0);
    // (menu value, label): "system" first, then the supported locales.
    QList<std::pair<QString, QString>> entries { { QStringLiteral("system"), texts().defaultText() } };
    for (const l10n::Locale &supported : l10n::supportedLocales())
        entries.append({ localeText(supported), languageName(localeText(supported)) });
    for (const auto &[value, label] : entries) {
        // "system" is marked only when no locale could be read. A stored locale that is not
        // supported marks no entry, because `current` then equals none of the values.
        const bool marked = value == QStringLiteral("system") ? !locale : value == current;
        auto *row = new LoginMenuRow(marked ? char32_t(0xE5CA) : char32_t(0), label, marked);
        row->setObjectName(QStringLiteral("languageEntry_") + value);
        // The handler runs after `entries` is gone, so it needs its own copy of the value.
        const QString chosen = value;
        connect(row, &QAbstractButton::clicked, row, [row, chosen] {
            widgets::Route::closeFrom(row);
            storeLocale(chosen == QStringLiteral("system") ? std::nullopt : std::optional<QString>(chosen));
        });
        column->addWidget(row);
    }
    return openLoginMenu(this, panel);
}

QWidget *buildLoginLanguageMenu(QWidget *parent)
{
    return new LoginLanguageButton(parent);
}

} // namespace tv::pages::settings
