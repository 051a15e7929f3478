#include "app/Application.h"
#include "panel/ApiHostResolver.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QTimer>
#include <QUrl>
#include <cstdio>

namespace {

// "--config-source URL" (repeatable) puts these sources of the remote
// configuration in place of the built-in one for this run, so that a developer
// can point the program at a panel stand-in. Only http and https addresses are
// taken. Other arguments are left to the toolkit. False after a bad address.
bool applyCommandLine(const QStringList &arguments)
{
    QCommandLineParser parser;
    const QCommandLineOption source(QStringLiteral("config-source"),
                                    QStringLiteral("Read the remote configuration from this URL instead."),
                                    QStringLiteral("url"));
    parser.addOption(source);
    parser.parse(arguments); // unknown options belong to the toolkit
    const QStringList urls = parser.values(source);
    if (urls.isEmpty())
        return true;
    for (const QString &text : urls) {
        const QUrl url(text, QUrl::StrictMode);
        if (!url.isValid() || url.host().isEmpty()
            || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https"))) {
            std::fprintf(stderr, "tarnvale: --config-source needs an http or https URL: %s\n", qPrintable(text));
            return false;
        }
    }
    tv::panel::configSources() = urls;
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    // No Qt::AA_ShareOpenGLContexts here: under X11 it makes the application
    // create a GL share context at start and with it map the GL driver (tens
    // of MB and over 100 ms before the first frame), and nothing in the
    // program draws with GL. The web view runs in its child program, which
    // sets what the web engine needs itself.
    QApplication qtApp(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tarnvale"));
    QApplication::setOrganizationName(QStringLiteral("Tarnvale"));
    QApplication::setApplicationVersion(QStringLiteral(TV_APP_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("tarnvale"));
    // The application lives on in the tray when its window is hidden.
    QApplication::setQuitOnLastWindowClosed(false);

    if (!applyCommandLine(QApplication::arguments()))
        return 2;

    tv::app::Application app({});
    tv::app::installTerminationSignals([&app] { app.exitApp(); });
    QTimer::singleShot(0, &app, [&app] { app.start(); });
    const int code = QApplication::exec();
    // An answer or pause completed in the loop's last turn has its coroutine's
    // resumption queued: it runs now, while its owner still lives, and ends
    // when the owners go below (their waits are cancelled then). Dropped with
    // the event queue, the coroutine would never end.
    // A few passes: a coroutine resumed here may queue one more resumption.
    for (int pass = 0; pass < 3; ++pass)
        QCoreApplication::sendPostedEvents();
    return code;
}
