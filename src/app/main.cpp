#include "app/Application.h"

#include <QApplication>
#include <QTimer>

int main(int argc, char *argv[])
{
    QApplication qtApp(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tarnvale"));
    QApplication::setOrganizationName(QStringLiteral("Tarnvale"));
    QApplication::setApplicationVersion(QStringLiteral(TV_APP_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("tarnvale"));
    // The application lives on in the tray when its window is hidden.
    QApplication::setQuitOnLastWindowClosed(false);

    tv::app::Application app({});
    tv::app::installTerminationSignals([&app] { app.exitApp(); });
    QTimer::singleShot(0, &app, [&app] { app.start(); });
    return QApplication::exec();
}
