#pragma once

// The list of every profile (profilesProvider) and the changes made to it:
// putting a profile in under a label no other profile uses, changing the
// account's subscription profile in place, deleting a profile with its files.
// Each change sets a new list as the state at once and starts the matching
// row write without waiting for it; the table's live query then delivers the
// stored list again.
//
// GUI thread (the provider container's).

#include "base/Json.h"
#include "config/Profile.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <utility>

namespace tv::state {
class ProviderContainer;
}
namespace tv::core {
class CoreController;
}

namespace tv::profiles {

class ProfilesDao;

// The preferred text trimmed when it is not blank, else the first item of the
// list that is not blank, trimmed, else the empty text.
QString firstNonBlank(const std::optional<QString> &preferred, const QStringList &others);

// The label unchanged when no profile of another id has exactly it (after
// trimming; a blank label is tested as the id's text); otherwise the next free
// one: "Home" -> "Home(1)", "Home(9)" -> "Home(10)", "Home (1)" -> "Home (2)".
QString uniqueProfileLabel(const QList<config::Profile> &list, const QString &label, qint64 id);

// The new list (the profile in place of the entry with its id, else appended)
// and the profile as stored (with its unique label).
std::pair<QList<config::Profile>, config::Profile> putProfileInList(const QList<config::Profile> &list,
                                                                    const config::Profile &profile);

// The core's form of the figures ("Upload", "Download", "Total", "Expire"):
// none for none; absent or null figures are 0, real numbers are truncated.
// Throws DecodeError for a figure of another type or a value that is no object.
std::optional<config::SubscriptionInfo> subscriptionInfoFromCoreJson(const Json *object);

class ProfilesNotifier
{
public:
    ProfilesNotifier(state::ProviderContainer &container, ProfilesDao &dao);

    QList<config::Profile> profiles() const;

    // At start: the loaded list becomes the state with each profile's order
    // set to its position, and the table is made to hold exactly that list.
    void setProfiles(const QList<config::Profile> &profiles);
    // Puts the profile in (putProfileInList) and stores its row.
    void setProfile(const config::Profile &profile);
    // Replaces the subscription profile (id 999999) by change(profile) in place
    // and stores its row; nothing without one. No label check.
    void updateProfile(const std::function<config::Profile(const config::Profile &)> &change);
    // The state without the profiles of that id; the row is deleted.
    void deleteProfile(qint64 id);

private:
    state::ProviderContainer &m_container;
    ProfilesDao &m_dao;
};

// The whole deletion of a profile (what the controller's deleteProfile does):
// the list and the row, then the files (started, not awaited), then the
// current profile: the first remaining one becomes current, or, when none is
// left, there is no current profile and `stopProxy` runs.
void deleteProfileAndFiles(state::ProviderContainer &container, ProfilesNotifier &notifier, core::CoreController &core, qint64 id,
                           const std::function<void()> &stopProxy);

} // namespace tv::profiles
