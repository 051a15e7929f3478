/*
 * Connects the settings pages to the places that open them, through three separate seams:
 * callbacks in AppServices, the process-wide toolsLinks(), and a named route. The functions here
 * only store builders and callbacks, apart from starting the brightness observer; pages are built
 * when a callback runs.
 */
#include "app/SettingsHooks.h"

#include "app/SystemAppearance.h"
#include "controller/AppServices.h"
#include "controller/RouteRegistry.h"
#include "pages/account/AccountPages.h"
#include "pages/settings/ConfigPages.h"
#include "pages/settings/ToolsPages.h"
#include "pages/settings/ToolsServices.h"
#include "widgets/KitTheme.h"
#include "widgets/Sheets.h"

namespace tv::app {

void addSettingsServices(controller::AppServices &services)
{
    services.languageMenu = [](QWidget *parent) { return pages::settings::buildLoginLanguageMenu(parent); };
    services.themeMenu = [](QWidget *parent) { return pages::settings::buildThemeModeMenu(parent); };
    // The quick-setting sheets of the dashboard show the settings area's rows.
    services.quickSettingRows = &pages::settings::quickSettingRows;
}

void installSettingsHooks(state::ProviderContainer *container, QObject *owner)
{
    // The observer needs both a container to work on and an owner to bound its life, so it is left
    // out if either is null. The links below are set in any case.
    if (container && owner)
        new BrightnessObserver(*container, SystemAppearance::platform(), owner);
    // The tools page's configuration rows open the configuration pages.
    pages::settings::toolsLinks().basicConfig = { &pages::settings::buildBasicConfigPage };
    pages::settings::toolsLinks().advancedConfig = { &pages::settings::buildAdvancedConfigPage };
}

void addSettingsRoutes(controller::RouteRegistry &routes)
{
    routes.add(pages::account::routes::tools, [](const QWidget *context, const controller::RouteRequest &request) {
        widgets::PageOrSideSheetOptions options;
        options.width = 350;
        options.blur = true;
        // Read on each opening, so the choice between page and sheet follows the view mode at that
        // moment.
        options.forcePage = widgets::KitTheme::instance().isMobileView();
        // The closed callback is copied into the lambda because the request is only a reference,
        // while the sheet reports its result later. It may be empty, hence the test before the
        // call.
        widgets::showPageOrSideSheet(
            context, [](widgets::SheetType) { return pages::settings::buildToolsPage(nullptr); }, options,
            [closed = request.closed](const widgets::RouteResult &) {
                if (closed)
                    closed();
            });
    });
}

} // namespace tv::app
