#include "app/SettingsHooks.h"

#include "app/SystemAppearance.h"
#include "controller/RouteRegistry.h"
#include "pages/account/AccountPages.h"
#include "pages/settings/ConfigPages.h"
#include "pages/settings/ToolsPages.h"
#include "pages/settings/ToolsServices.h"
#include "widgets/KitTheme.h"
#include "widgets/Sheets.h"

namespace tv::app {

void installSettingsHooks(state::ProviderContainer *container, QObject *owner)
{
    if (container && owner)
        new BrightnessObserver(*container, SystemAppearance::platform(), owner);
    pages::account::AccountHooks &account = pages::account::accountHooks();
    // The tools page's configuration rows open the configuration pages.
    pages::settings::toolsLinks().basicConfig = { &pages::settings::buildBasicConfigPage };
    pages::settings::toolsLinks().advancedConfig = { &pages::settings::buildAdvancedConfigPage };
    account.languageMenu = [](QWidget *parent) { return pages::settings::buildLoginLanguageMenu(parent); };
    account.themeMenu = [](QWidget *parent) { return pages::settings::buildThemeModeMenu(parent); };
}

void addSettingsRoutes(controller::RouteRegistry &routes)
{
    routes.add(pages::account::routes::tools, [](const QWidget *context, const controller::RouteRequest &request) {
        widgets::PageOrSideSheetOptions options;
        options.width = 350;
        options.blur = true;
        options.forcePage = widgets::KitTheme::instance().isMobileView();
        widgets::showPageOrSideSheet(
            context, [](widgets::SheetType) { return pages::settings::buildToolsPage(nullptr); }, options,
            [closed = request.closed](const widgets::RouteResult &) {
                if (closed)
                    closed();
            });
    });
}

} // namespace tv::app
