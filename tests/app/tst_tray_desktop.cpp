// The tray where users run the program: on a desktop whose tray host starts
// after the program (label desktop, run without a host). Until a host is
// there, closing the window minimises it to the task bar (a hidden window
// could be reached only by starting the program again); the icon appears in
// the host once it starts; from then on the window closes to the tray and
// comes back with a click on the icon.

#include "app/MainWindow.h"
#include "app/Tray.h"
#include "support/DesktopSession.h"

#include <QApplication>
#include <QPixmap>
#include <QProcess>
#include <QSystemTrayIcon>
#include <QTest>

using namespace tv;
using namespace tv::app;

namespace {

// Our tray icon's window inside the tray host's, as the X server has it.
std::optional<test::XWindow> iconInTrayHost()
{
    const QList<test::XWindow> tree = test::xWindowTree();
    const QString self = QCoreApplication::applicationName();
    for (const test::XWindow &w : tree) {
        if (w.instance != self)
            continue;
        for (const test::XWindow &host : tree) {
            // trayer's panel window ("panel") holds the icons.
            if ((host.instance == QLatin1String("trayer") || host.instance == QLatin1String("panel"))
                && test::xWindowInside(tree, w.id, host.id))
                return w;
        }
    }
    return std::nullopt;
}

} // namespace

class TestTrayDesktop : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void trayHostStartsLate()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs the desktop of the label desktop");
        const QString hostCommand = qEnvironmentVariable("TV_TRAY_HOST");
        QVERIFY2(!hostCommand.isEmpty(), "run by scripts/with-desktop.sh --no-tray");
        QVERIFY(!QSystemTrayIcon::isSystemTrayAvailable());

        MainWindow window;
        WindowService service(window);
        window.resize(500, 400);
        service.showWindow();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QtTrayBackend backend;
        int activated = 0;
        backend.setOnActivated([&] {
            ++activated;
            service.showWindow();
        });
        QPixmap picture(22, 22);
        picture.fill(Qt::red);
        backend.setIcon(QIcon(picture));

        // No tray host: closing minimises, and the window comes back.
        service.hideWindow();
        QTRY_VERIFY(window.isMinimized());
        QVERIFY(window.isVisible());
        service.showWindow();
        QTRY_VERIFY(!window.isMinimized());
        QVERIFY(!iconInTrayHost());

        // The host starts: the icon appears in it.
        QProcess host;
        host.startCommand(hostCommand);
        QVERIFY(host.waitForStarted(5000));
        QTRY_VERIFY_WITH_TIMEOUT(QSystemTrayIcon::isSystemTrayAvailable(), 10000);
        std::optional<test::XWindow> icon;
        QTRY_VERIFY_WITH_TIMEOUT((icon = iconInTrayHost()).has_value(), 10000);

        // Now the window closes to the tray and a click on the icon brings it back.
        service.hideWindow();
        QTRY_VERIFY(!window.isVisible());
        QVERIFY(!window.isMinimized());
        QTRY_VERIFY_WITH_TIMEOUT(!(icon = iconInTrayHost())->screenRect.isEmpty(), 5000);
        const QPoint centre = icon->screenRect.center();
        const QString xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
        QVERIFY2(!xdotool.isEmpty(), "xdotool (scripts/packages.txt)");
        QCOMPARE(QProcess::execute(xdotool, { QStringLiteral("mousemove"), QString::number(centre.x()),
                                              QString::number(centre.y()), QStringLiteral("click"), QStringLiteral("1") }),
                 0);
        QTRY_COMPARE_WITH_TIMEOUT(activated, 1, 5000);
        QTRY_VERIFY(window.isVisible());

        backend.destroy();
        host.terminate();
        host.waitForFinished(5000);
    }
};

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    TestTrayDesktop test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_tray_desktop.moc"
