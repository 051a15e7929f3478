/*
 * Builds the scrolling list of settings rows and keeps it in step with the language, the
 * navigation items and the developer mode flag. The page owns two boxes in one column; each has
 * its own rebuild method, which swaps in an empty box, reads the provider container afresh and
 * fills the box with headers and rows. A row carries a function that creates its target page when
 * the row is opened. The column has to hold both boxes before a rebuild runs, since the rebuilds
 * find the layout through the parent of the old box.
 */
#include "pages/settings/ToolsPage.h"

#include "l10n/MessageLookup.h"
#include "l10n/Texts.h"
#include "pages/settings/LanguageSetting.h"
#include "pages/settings/ToolsPages.h"
#include "pages/settings/ToolsServices.h"
#include "state/DerivedProviders.h"
#include "state/Providers.h"
#include "widgets/ListItems.h"
#include "widgets/Retranslate.h"
#include "widgets/Scaffold.h"

#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace tv::pages::settings {

namespace {

namespace glyph {
constexpr char32_t theme = 0xE40A; // palette
constexpr char32_t basicConfig = 0xE429; // tune
constexpr char32_t advancedConfig = 0xE8B9; // settings_applications
constexpr char32_t application = 0xE5C3; // apps
constexpr char32_t developer = 0xE86F; // code
constexpr char32_t about = 0xE88E; // info
} // namespace glyph

// The scroll position of the tools list, kept while the process runs (the
// page-storage key "tools").
int &storedScroll()
{
    // Shared by every ToolsPage in the process, so a page built later starts from where an earlier
    // one was left.
    static int position = 0;
    return position;
}

widgets::ListItem *openRow(char32_t icon, const QString &title, const std::optional<QString> &subtitle,
                           std::function<QWidget *()> page, double width, bool barrier)
{
    // The row holds the page's builder, not a page, so the target is created from whatever the
    // builder reads at that time. The barrier flag ends up as the blur option.
    widgets::OpenDelegate open;
    open.pageView = std::move(page);
    open.width = width;
    open.blur = barrier;
    widgets::ListItemOptions o;
    o.leadingIcon = icon;
    o.title = title;
    o.subtitle = subtitle;
    o.delegate = open;
    auto *row = new widgets::ListItem(o);
    row->setObjectName(QStringLiteral("toolsRow"));
    return row;
}

// A page of another folder: its builder when the shell gave one, else a page
// showing the row's title.
std::function<QWidget *()> linkedPage(state::PageBuilder ToolsLinks::*which, QString (l10n::AppLocalizations::*title)() const)
{
    // The link is looked up inside the returned function, so a builder that is put into
    // toolsLinks() after the row was built still takes effect. The title is likewise passed on as
    // a function, which lets the title-only page read it again after a language change.
    return [which, title] {
        const state::PageBuilder builder = toolsLinks().*which;
        if (builder.create)
            return builder.create(nullptr);
        return titleOnlySettingsPage([title] { return (texts().*title)(); });
    };
}

void fill(QWidget *box, const QList<QWidget *> &widgets)
{
    // The list order becomes the order from top to bottom, and the box becomes the parent of the
    // widgets. An empty list leaves a layout without margins or content, so the box takes no
    // height.
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    for (QWidget *w : widgets)
        column->addWidget(w);
}

QWidget *replaceBox(QVBoxLayout *layout, QWidget *old)
{
    auto *box = new QWidget;
    if (old) {
        // replaceWidget hands back the layout item of the old widget, which the caller owns;
        // deleting the item leaves the widget itself alive.
        delete layout->replaceWidget(old, box);
        old->hide();
        // Deletion waits for the event loop, because a rebuild may be set off by a row inside the
        // old box that is still handling its event. Hiding it first takes it off the page at once.
        old->deleteLater();
    }
    return box;
}

} // namespace

ToolsPage::ToolsPage(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("toolsPage"));
    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 20);
    column->setSpacing(0);
    m_more = new QWidget;
    m_groups = new QWidget;
    column->addWidget(m_more);
    column->addWidget(m_groups);
    // The stretch takes up spare height, so a short list stays at the top.
    column->addStretch(1);
    settingsFrame(
        this, [] { return texts().tools(); }, body, &m_scroll);

    state::ProviderContainer &c = settingsContainer();
    widgets::retranslate(this, [this] {
        rebuildMore();
        rebuildGroups();
    });
    c.listen(
        state::moreToolsSelectorStateProvider, this,
        [this](const std::optional<state::MoreToolsSelectorState> &, const state::MoreToolsSelectorState &) { rebuildMore(); });
    // Only the developerMode flag is selected, as it is the one application setting that
    // rebuildGroups reads.
    c.listen(state::select(state::appSettingProvider, [](const config::AppSettingProps &s) { return s.developerMode; }), this,
             [this](const std::optional<bool> &, const bool &) { rebuildGroups(); });

    QScrollBar *bar = m_scroll->verticalScrollBar();
    connect(bar, &QScrollBar::rangeChanged, this, [bar](int, int max) {
        // The list gets its height after construction, so the saved position has to wait for a
        // range that can hold it. With 200 saved and a maximum of 0, setting the value would clamp
        // it to 0, and the handler below would store that 0 over the 200.
        if (storedScroll() <= max)
            bar->setValue(storedScroll());
    });
    connect(bar, &QScrollBar::valueChanged, this, [](int value) { storedScroll() = value; });
}

void ToolsPage::rebuildMore()
{
    // The cast relies on the constructor having put the box into a QVBoxLayout; each replacement
    // box takes the same place, so this holds for later rebuilds too.
    auto *layout = static_cast<QVBoxLayout *>(m_more->parentWidget()->layout());
    QWidget *box = replaceBox(layout, m_more);
    m_more = box;
    box->setObjectName(QStringLiteral("moreGroup"));
    const QList<state::NavigationItem> items = settingsContainer().read(state::moreToolsSelectorStateProvider).navigationItems;
    QList<QWidget *> widgets;
    // Without items even the header is left out, and the whole group disappears.
    if (!items.isEmpty()) {
        widgets.append(new widgets::ListHeader(texts().more()));
        for (const state::NavigationItem &item : items) {
            const QString key = enumName(item.label);
            std::optional<QString> subtitle;
            if (item.description)
                subtitle = l10n::lookupMessage(*item.description, *item.description);
            // Captured by value, since the item list is local and gone by the time the row is
            // opened. An item without a builder opens an empty widget.
            const state::PageBuilder builder = item.builder;
            widgets.append(openRow(
                char32_t(item.icon), l10n::lookupMessage(key, key), subtitle,
                [builder] { return builder.create ? builder.create(nullptr) : new QWidget; }, 400, false));
            // A divider separates neighbours, so the last item gets none below it.
            if (!(item == items.last()))
                widgets.append(new widgets::Divider);
        }
    }
    fill(box, widgets);
}

void ToolsPage::rebuildGroups()
{
    auto *layout = static_cast<QVBoxLayout *>(m_groups->parentWidget()->layout());
    QWidget *box = replaceBox(layout, m_groups);
    m_groups = box;
    box->setObjectName(QStringLiteral("settingsGroups"));
    // Read on each rebuild rather than kept in a member. While it is true the last group has two
    // rows, otherwise just the about row.
    const bool developerMode = settingsContainer().read(state::appSettingProvider).developerMode;

    QList<QWidget *> settingsRows;
    settingsRows.append(new LanguageItem);
    settingsRows.append(openRow(
        glyph::theme, texts().theme(), texts().themeDesc(), [] { return buildThemePage(nullptr); }, 350, true));
    settingsRows.append(openRow(glyph::basicConfig, texts().basicConfig(), texts().basicConfigDesc(),
                                linkedPage(&ToolsLinks::basicConfig, &l10n::AppLocalizations::basicConfig), 400, true));
    settingsRows.append(openRow(glyph::advancedConfig, texts().advancedConfig(), texts().advancedConfigDesc(),
                                linkedPage(&ToolsLinks::advancedConfig, &l10n::AppLocalizations::advancedConfig), 400, true));
    settingsRows.append(openRow(
        glyph::application, texts().application(), texts().applicationDesc(),
        [] { return buildApplicationSettingsPage(nullptr); }, 400, true));

    QList<QWidget *> otherRows;
    if (developerMode)
        otherRows.append(openRow(
            glyph::developer, texts().developerMode(), std::nullopt, [] { return buildDeveloperPage(nullptr); }, 400, true));
    otherRows.append(openRow(
        glyph::about, texts().about(), std::nullopt, [] { return buildAboutPage(nullptr); }, 350, true));

    QList<QWidget *> widgets = widgets::generateSection(settingsRows, texts().settings());
    widgets += widgets::generateSection(otherRows, texts().other());
    fill(box, widgets);
}

QStringList ToolsPage::entries() const
{
    QStringList out;
    // Only the two current boxes are searched, so rows of a replaced box that still awaits
    // deletion are not listed.
    for (QWidget *box : { m_more, m_groups }) {
        for (QWidget *w : box->findChildren<QWidget *>()) {
            if (auto *header = qobject_cast<widgets::ListHeader *>(w)) {
                out.append(QStringLiteral("#") + header->title());
            } else if (auto *item = qobject_cast<widgets::ListItem *>(w)) {
                QString line = item->titleLabel()->text();
                if (auto *subtitle = item->findChild<QLabel *>(QStringLiteral("subtitle")))
                    line += QStringLiteral(" | ") + subtitle->text();
                out.append(line);
            }
        }
    }
    return out;
}

widgets::ListItem *ToolsPage::row(const QString &title) const
{
    // This search covers the whole page, including replaced boxes that are hidden but not yet
    // deleted, so a row that is not hidden wins. isVisibleTo(this) ignores whether the page itself
    // is on screen, which makes the test work before the first show. The second pass accepts a
    // hidden row.
    for (auto *item : findChildren<widgets::ListItem *>()) {
        if (item->titleLabel()->text() == title && item->isVisibleTo(this))
            return item;
    }
    for (auto *item : findChildren<widgets::ListItem *>()) {
        if (item->titleLabel()->text() == title)
            return item;
    }
    return nullptr;
}

QWidget *buildToolsPage(QWidget *parent)
{
    return new ToolsPage(parent);
}

} // namespace tv::pages::settings
