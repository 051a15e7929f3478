#pragma once

// The area's view of the pages' seam (controller::AppServices), with the
// area's own defaults filled in. Nothing here is set; the seam is.

#include <QByteArray>
#include <QCoroTask>
#include <QUrl>
#include <memory>

class QWidget;

namespace tv::state {
class ProviderContainer;
class UserMessages;
} // namespace tv::state
namespace tv::profiles {
class RulesDao;
class ScriptsDao;
} // namespace tv::profiles

namespace tv::pages::profiles {

state::ProviderContainer &profilesContainer();
// The installed messages, else the kit's over `page` (kept in `own`).
state::UserMessages &profilesMessages(QWidget *page, std::unique_ptr<state::UserMessages> &own);
// The database's accessors; none without a database.
tv::profiles::RulesDao *profilesRules();
tv::profiles::ScriptsDao *profilesScripts();
// The body of an address for the code editor's import (the seam's, else the
// application's HTTP service); throws on failure.
QCoro::Task<QByteArray> profilesFetchBytes(QUrl url);

} // namespace tv::pages::profiles
