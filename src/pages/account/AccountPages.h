#pragma once

// The account pages for the shell: the builders of the pages it registers by
// route or navigation entry. What these pages need from the shell and the
// application controller they read from the pages' seam
// (controller::AppServices); what it leaves empty falls back to a plain
// default, so the pages also run in tests and in the widget gallery.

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

} // namespace tv::pages::account
