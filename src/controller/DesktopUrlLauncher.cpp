/*
 * Opens links through Qt's desktop services after checking that they are web links.
 */
#include "controller/DesktopUrlLauncher.h"

#include <QDesktopServices>

namespace tv::controller {

bool DesktopUrlLauncher::canLaunch(const QUrl &url)
{
    return state::isWebLink(url);
}

// Checks again, so other links never reach the desktop.
bool DesktopUrlLauncher::launch(const QUrl &url, bool)
{
    return state::isWebLink(url) && QDesktopServices::openUrl(url);
}

} // namespace tv::controller
