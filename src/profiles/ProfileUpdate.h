#pragma once

// Refreshing a profile from its download address: the body becomes the
// profile's content (stored after the core's check), "subscription-userinfo"
// gives the figures and "content-disposition" a label for a profile without
// one.
//
// GUI thread.

#include "config/Profile.h"
#include "core/HttpClient.h"

#include <QCoroTask>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

namespace tv::state {
class ProviderContainer;
}
namespace tv::core {
class CoreController;
}

namespace tv::profiles {

class ProfilesNotifier;

// "upload=1; download=2; total=3; expire=4": the four figures, 0 for each one
// missing or not an integer; none gives all four 0.
config::SubscriptionInfo parseSubscriptionUserInfo(const std::optional<QString> &value);

// The file name of a "content-disposition" value: "filename*" (charset''
// percent-encoded UTF-8) before "filename"; none when neither is there.
// The name is kept to one line: control characters and line separators are
// dropped.
// Throws ProfileError for a bad percent escape or bytes that are not UTF-8.
std::optional<QString> parseContentDispositionFileName(const std::optional<QString> &value);

// The one value of a reply header, none when it is absent. A header sent more
// than once (the network layer joins repeated fields with commas, which these
// headers never carry outside a quoted string) throws HttpError.
std::optional<QString> singleHeaderValue(const core::HttpReply &reply, const QByteArray &name);

// How the body is fetched: HttpService's getFileResponseForUrl unless a test
// puts its own.
using Downloader = std::function<QCoro::Task<core::HttpReply>(QUrl)>;

// Downloads the profile's address and stores the body (saveProfileFile):
// answers the profile with its new label, figures and lastUpdateDate, not yet
// in the list. Only a 2xx answer with a text body is a download; anything else
// throws and nothing is stored.
QCoro::Task<config::Profile> updateProfileFromUrl(core::CoreController &core, config::Profile profile, Downloader download = {});

// Downloads the profile when its file is missing and it has an address;
// otherwise none.
QCoro::Task<std::optional<config::Profile>> checkAndUpdateProfile(core::CoreController &core, config::Profile profile,
                                                                  Downloader download = {});

// The controller's update of a listed profile: download, put into the list,
// and, for the current profile, `applyProfileDebounce` (prepare). The
// profile's isUpdatingProvider flag is cleared on success and on failure; a
// failure is raised unchanged.
QCoro::Task<> updateListedProfile(state::ProviderContainer &container, ProfilesNotifier &notifier, core::CoreController &core,
                                  config::Profile profile, std::function<void()> applyProfileDebounce, Downloader download = {});

// "profile_" followed by the id.
QString profileUpdatingKey(const config::Profile &profile);

} // namespace tv::profiles
