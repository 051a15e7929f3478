// The one place where the page areas hand their pages to the shell. Each page
// is one assignment of its builder (a plain QWidget *(QWidget *parent)
// function from the area's <Area>Pages.h), for example
//
//     pages.dashboard = { &pages::dashboard::buildDashboardPage };
//
// A slot left alone keeps the page that shows only its title.

#include "app/Navigation.h"
#include "pages/account/AccountPages.h"
#include "pages/dashboard/DashboardHomePages.h"
#include "pages/shop/PurchasePages.h"

namespace tv::app {

void registerAreaPages(ShellPages &pages)
{
    pages.dashboard = pages::dashboardPageBuilder();
    pages.logs = pages::logsPageBuilder();
    pages.resources = pages::geoResourcesPageBuilder();
    pages.login = { &pages::account::buildLoginPage };
    pages.register_ = { &pages::account::buildRegisterPage };
    pages.resetPassword = { &pages::account::buildResetPasswordPage };
    pages.changePassword = { &pages::account::buildChangePasswordPage };
    pages.account = { &pages::account::buildAccountPage };
    pages.more = { &pages::account::buildMorePage };
    pages.plans = { &pages::shop::buildPlansPage };
}

} // namespace tv::app
