#include <QApplication>
#include <QMainWindow>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tarnvale"));
    QApplication::setOrganizationName(QStringLiteral("Tarnvale"));

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Tarnvale"));
    window.setMinimumSize(380, 400);
    window.resize(680, 580);
    window.show();
    return QApplication::exec();
}
