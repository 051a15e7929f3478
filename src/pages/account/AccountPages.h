#pragma once

// The account pages for the shell: the builders of the pages it registers by
// route or navigation entry, and the operations these pages need from the
// shell and the application controller (AccountHooks). The shell fills the
// hooks at start-up; a hook left empty falls back to a plain default noted
// beside it, so the pages also run in tests and in the widget gallery.

#include "base/Json.h"
#include "panel/ShopRecords.h"

#include <QCoroTask>
#include <QString>
#include <QWidget>
#include <functional>

namespace tv::controller {
struct AppServices;
}

namespace tv::pages::account {

namespace routes {
inline const QString start = QStringLiteral("/"); // the login page
inline const QString login = QStringLiteral("/login");
inline const QString home = QStringLiteral("/home");
inline const QString register_ = QStringLiteral("/register");
inline const QString resetPassword = QStringLiteral("/reset_password");
inline const QString changePassword = QStringLiteral("/change_password");
// Pages of other areas that the "My" page opens by name.
inline const QString orders = QStringLiteral("/orders");
inline const QString tickets = QStringLiteral("/tickets");
inline const QString invite = QStringLiteral("/invite");
inline const QString knowledge = QStringLiteral("/knowledge");
inline const QString tools = QStringLiteral("/tools");
inline const QString planDetail = QStringLiteral("/plan_detail");
} // namespace routes

// Page builders (state::PageBuilder form).
QWidget *buildLoginPage(QWidget *parent);
QWidget *buildRegisterPage(QWidget *parent);
QWidget *buildResetPasswordPage(QWidget *parent);
QWidget *buildChangePasswordPage(QWidget *parent);
QWidget *buildTrafficDetailPage(QWidget *parent);
QWidget *buildAccountPage(QWidget *parent); // the navigation entry `profile` ("My")
QWidget *buildMorePage(QWidget *parent); // the navigation entry `more`

struct AccountHooks
{
    // Shows a named route from `context`: `replaceAll` removes every other
    // page (login → "/home", back to "/" after a password change), else the
    // route is pushed over the current page. Default: logged only.
    std::function<void(const QWidget *context, const QString &route, bool replaceAll)> goRoute;
    // The tray's menu again. Default: nothing.
    std::function<void()> updateTray;
    // `currentPageLabelProvider` to the dashboard when the navigation holds it.
    // Default: set when the container is known.
    std::function<void()> selectDashboard;
    // The home page's plans tab. Default: `currentPageLabelProvider` = plans.
    std::function<void()> toPlans;
    // The account refresh; `immediate` skips its debounce. Default (and after
    // installAccountArea): the controller's refresh (controller::AccountPageState):
    // user info and subscription fetched and published, badge counts fetched,
    // plan validity checked; a failure is raised with its text.
    std::function<QCoro::Task<>(bool immediate)> refreshAccountData;
    // Ends the session and returns to the login page. Default (and after
    // installAccountArea): the controller's logout: the subscription profile
    // deleted, the panel's logout, badges, account providers and plan validity
    // reset, "hasLoggedInBefore" false, the tray updated, then "/login"
    // replacing every page (goRoute) while `context` lives.
    std::function<QCoro::Task<>(const QWidget *context)> logout;
    // Removes a profile (the subscription profile after a password change).
    // Default: fails (no profile store reachable).
    std::function<QCoro::Task<>(qint64 id)> deleteProfile;
    // Whether a profile with this id is stored. Default: looked up in profilesProvider.
    std::function<bool(qint64 id)> hasProfile;
    // The plan's detail from the panel (shop). Default: fails.
    std::function<QCoro::Task<panel::PlanInfo>(qint64 planId)> fetchPlanDetail;
    // Opens the detail page of a fetched plan. Default: the route planDetail
    // (controller::RouteRegistry).
    std::function<void(const QWidget *context, const panel::PlanInfo &plan)> openPlanDetail;
    // Opens a customer-service chat ("crisp", "chatwoot", "salesmartly") in a
    // side sheet of 450 titled "Online customer service". Default: logged only.
    std::function<void(const QWidget *context, const QString &kind, const QString &baseUrl, const QString &token)> openChat;
    // The customer-service launcher (support): reads the chat setting, shows
    // its message or opens the chat; `withUserData` from the "My" page.
    // Default: none, and the pages fall back to openChat.
    std::function<void(const QWidget *context, bool withUserData)> openCustomerService;
    // The language and theme menus of the start page (settings pages). Default: none.
    std::function<QWidget *(QWidget *parent)> languageMenu;
    std::function<QWidget *(QWidget *parent)> themeMenu;
    // The gift card panel of the "My" page (shop), given what to run after a
    // redemption. Default: none.
    std::function<QWidget *(QWidget *parent, std::function<void()> redeemed)> giftCardPanel;
};

// The process-wide hooks.
AccountHooks &accountHooks();

// Called once by the start-up after it set the app services. `shellHooks`
// brings what only the shell can do (goRoute,
// selectDashboard, toPlans, openChat, openPlanDetail, the start page's menus,
// giftCardPanel, fetchPlanDetail while the panel client has none); the rest
// comes from the controller: the account refresh and the logout run the
// controller's account flows, deleteProfile removes the profile with its
// files, updateTray and hasProfile ask the controller and the profile list.
// Services left null keep the hooks' plain defaults. The pages' images load
// through services.http from then on.
void installAccountArea(const controller::AppServices &services, AccountHooks shellHooks);

} // namespace tv::pages::account
