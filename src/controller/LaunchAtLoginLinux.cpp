#include "controller/LaunchAtLogin.h"

#include <QCoreApplication>

namespace tv::controller {

std::unique_ptr<LaunchAtLogin> createPlatformLaunchAtLogin()
{
    // An AppImage runs from a temporary mount: the entry must start the image.
    QString executable = qEnvironmentVariable("APPIMAGE");
    if (executable.isEmpty())
        executable = QCoreApplication::applicationFilePath();
    return std::make_unique<XdgLaunchAtLogin>(XdgLaunchAtLogin::defaultAutostartDir(), executable);
}

} // namespace tv::controller
