#include "pages/profiles/ProfilesPages.h"

#include "controller/AppController.h"
#include "controller/AppServices.h"
#include "core/HttpService.h"
#include "pages/profiles/GlobalRulesPage.h"
#include "pages/profiles/LandingProxyPage.h"
#include "pages/profiles/OverwriteScriptsPage.h"
#include "profiles/AppDatabase.h"
#include "profiles/ProfileFiles.h"
#include "widgets/KitTheme.h"
#include "widgets/Sheets.h"


namespace tv::pages::profiles {

namespace {

// The pages of this area open 400 wide with a blurred barrier.
void openSheet(const QWidget *context, QWidget *(*builder)(widgets::SheetType, QWidget *))
{
    widgets::PageOrSideSheetOptions options;
    options.width = 400;
    options.blur = true;
    widgets::showPageOrSideSheet(context, [builder](widgets::SheetType type) { return builder(type, nullptr); }, options);
}

QWidget *addedRulesPage(widgets::SheetType type, QWidget *parent)
{
    return new GlobalRulesPage(type, parent);
}

QWidget *landingProxyPage(widgets::SheetType type, QWidget *parent)
{
    return new LandingProxyPage(type, parent);
}

QWidget *overwriteScriptsPage(widgets::SheetType type, QWidget *parent)
{
    return new OverwriteScriptsPage(type, parent);
}

} // namespace

namespace {

// How a page built now is shown by the kit's openers (showPageOrSideSheet, a
// list row's open action): pushed as a full page in the narrow layout, else
// a side sheet. Its frame follows: a back button on a page.
widgets::SheetType shownAs()
{
    return widgets::KitTheme::instance().isMobileView() ? widgets::SheetType::page : widgets::SheetType::sideSheet;
}

} // namespace

QWidget *buildAddedRulesPage(QWidget *parent)
{
    return addedRulesPage(shownAs(), parent);
}

QWidget *buildOverwriteScriptsPage(QWidget *parent)
{
    return overwriteScriptsPage(shownAs(), parent);
}

QWidget *buildLandingProxyPage(QWidget *parent)
{
    return landingProxyPage(shownAs(), parent);
}

void openAddedRulesPage(const QWidget *context)
{
    openSheet(context, &addedRulesPage);
}

void openOverwriteScriptsPage(const QWidget *context)
{
    openSheet(context, &overwriteScriptsPage);
}

void openLandingProxyPage(const QWidget *context)
{
    openSheet(context, &landingProxyPage);
}

} // namespace tv::pages::profiles
