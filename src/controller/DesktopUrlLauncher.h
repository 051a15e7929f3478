#pragma once

// The platform's URL launcher: the user's default browser, for web links only.

#include "state/Links.h"

namespace tv::controller {

class DesktopUrlLauncher final : public state::UrlLauncher
{
public:
    bool canLaunch(const QUrl &url) override;
    // The desktop opens every link in an outside application; `external`
    // changes nothing here.
    bool launch(const QUrl &url, bool external) override;
};

} // namespace tv::controller
