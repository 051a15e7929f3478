/*
 * Holds the shell's page builders and turns them into the navigation entries. The first call of
 * shellPages() fills the slots with title-only builders and then lets registerAreaPages()
 * overwrite them, so a slot it leaves alone still opens something. buildNavigationItems() copies
 * the builders from that shared set into the entries and uses two flags to decide where logs and
 * more appear. navigationItemsOverride() ties this to the state layer by passing
 * buildNavigationItems() and hasMoreContent() to the provider's computation.
 */
#include "app/Navigation.h"

#include "l10n/MessageLookup.h"
#include "panel/RemoteAppConfig.h"
#include "state/DerivedProviders.h"
#include "widgets/KitTheme.h"

#include <QLabel>
#include <QVBoxLayout>

namespace tv::app {

using state::NavigationItem;
using state::PageBuilder;

namespace {

// The label is a template argument, not a parameter, so that each instance is a plain function
// taking just a parent, the form a builder slot holds.
template<PageLabel label> QWidget *titleOnlyNavigationPage(QWidget *parent)
{
    NavigationItem item;
    item.label = label;
    // navigationTitle() reads the description for the profile label alone, so the other labels
    // leave it unset.
    if (label == PageLabel::profile)
        item.description = QStringLiteral("profileDesc");
    return createTitleOnlyPage(navigationTitle(item), parent);
}

QWidget *titleOnlyLogin(QWidget *parent)
{
    return createTitleOnlyPage(l10n::lookupMessage(QStringLiteral("Login"), QStringLiteral("login")), parent);
}
QWidget *titleOnlyRegister(QWidget *parent)
{
    return createTitleOnlyPage(l10n::lookupMessage(QStringLiteral("Register"), QStringLiteral("register")), parent);
}
QWidget *titleOnlyResetPassword(QWidget *parent)
{
    return createTitleOnlyPage(l10n::lookupMessage(QStringLiteral("Reset password"), QStringLiteral("resetPassword")), parent);
}
QWidget *titleOnlyChangePassword(QWidget *parent)
{
    return createTitleOnlyPage(l10n::lookupMessage(QStringLiteral("Change password"), QStringLiteral("changePassword")), parent);
}

ShellPages titleOnlyPages()
{
    ShellPages p;
    p.dashboard = { &titleOnlyNavigationPage<PageLabel::dashboard> };
    p.resources = { &titleOnlyNavigationPage<PageLabel::resources> };
    p.logs = { &titleOnlyNavigationPage<PageLabel::logs> };
    p.plans = { &titleOnlyNavigationPage<PageLabel::plans> };
    p.more = { &titleOnlyNavigationPage<PageLabel::more> };
    p.account = { &titleOnlyNavigationPage<PageLabel::profile> };
    p.login = { &titleOnlyLogin };
    p.register_ = { &titleOnlyRegister };
    p.resetPassword = { &titleOnlyResetPassword };
    p.changePassword = { &titleOnlyChangePassword };
    return p;
}

} // namespace

ShellPages &shellPages()
{
    // The lambda runs once, on first use. The order matters: defaults first, area pages second,
    // otherwise the defaults would replace the real pages. registerAreaPages() must work on the
    // reference it is given, because calling shellPages() from there would re-enter this
    // initialisation.
    static ShellPages pages = [] {
        ShellPages p = titleOnlyPages();
        registerAreaPages(p);
        return p;
    }();
    return pages;
}

QWidget *createTitleOnlyPage(const QString &title, QWidget *parent)
{
    auto *page = new QWidget(parent);
    page->setObjectName(QStringLiteral("titleOnlyPage"));
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(16, 0, 16, 0);
    auto *label = new QLabel(title, page);
    label->setObjectName(QStringLiteral("pageTitle"));
    label->setFixedHeight(56);
    widgets::useTextStyle(label, widgets::TextStyle::titleLarge);
    layout->addWidget(label);
    // The stretch takes the remaining height and keeps the 56 pixel title at the top.
    layout->addStretch(1);
    return page;
}

QList<NavigationItem> buildNavigationItems(bool openLogs, bool hasMoreContent)
{
    using Mode = NavigationItemMode;
    const ShellPages &pages = shellPages();
    auto item
        = [](int icon, PageLabel label, std::optional<QString> description, PageBuilder builder, bool keep, QList<Mode> modes) {
              NavigationItem i;
              i.icon = icon;
              i.label = label;
              i.description = std::move(description);
              i.builder = builder;
              i.keep = keep;
              i.modes = std::move(modes);
              return i;
          };
    // An entry that is switched off keeps its place with an empty mode list. With openLogs false,
    // logs is still the third of six entries but belongs to no mode, so positions in the list do
    // not shift.
    return {
        item(0xF079C, PageLabel::dashboard, std::nullopt, pages.dashboard, false, { Mode::mobile, Mode::desktop }),
        item(0xE609, PageLabel::resources, QStringLiteral("resourcesDesc"), pages.resources, true, { Mode::more }),
        item(0xE115, PageLabel::logs, QStringLiteral("logsDesc"), pages.logs, true,
             openLogs ? QList<Mode> { Mode::desktop, Mode::more } : QList<Mode> {}),
        item(0xE60A, PageLabel::plans, QStringLiteral("plansDesc"), pages.plans, true, { Mode::desktop, Mode::mobile }),
        item(0xE248, PageLabel::more, QStringLiteral("moreDesc"), pages.more, true,
             hasMoreContent ? QList<Mode> { Mode::desktop, Mode::mobile } : QList<Mode> {}),
        item(0xE491, PageLabel::profile, QStringLiteral("profileDesc"), pages.account, true, { Mode::desktop, Mode::mobile }),
    };
}

QString navigationTitle(const NavigationItem &item)
{
    // The label's enum name doubles as the message key, so renaming an enumerator also changes the
    // key that is looked up. Profile takes its key from the description, or "profileDesc" when
    // that is unset.
    const QString key
        = item.label == PageLabel::profile ? item.description.value_or(QStringLiteral("profileDesc")) : enumName(item.label);
    return l10n::lookupMessage(key, key);
}

bool hasMoreContent()
{
    const std::optional<panel::RemoteAppConfig> config = panel::cachedRemoteConfig();
    if (!config)
        return false;
    if (!config->More.isEmpty())
        return true;
    // One entry with an image is enough. Empty More text and two carousel entries, the second with
    // an image, give true; an empty carousel gives false.
    for (const panel::CarouselItem &entry : config->Carousel) {
        if (!entry.Carouselimages.isEmpty())
            return true;
    }
    return false;
}

state::Override navigationItemsOverride()
{
    return state::overrideWith(state::navigationItemsStateProvider, [](state::Ref &ref) {
        return state::computeNavigationItemsState(
            ref, [](bool openLogs, bool more) { return buildNavigationItems(openLogs, more); }, [] { return hasMoreContent(); });
    });
}

} // namespace tv::app
