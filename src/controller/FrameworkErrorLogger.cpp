#include "controller/FrameworkErrorLogger.h"

#include "base/AppLogger.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

namespace tv::controller {

namespace {

QtMessageHandler &previousHandler()
{
    static QtMessageHandler handler = nullptr;
    return handler;
}

void logOnEventLoop(const QString &line)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread()) {
        AppLogger::instance().log(line, LogLevel::warning);
        return;
    }
    QMetaObject::invokeMethod(app, [line] { AppLogger::instance().log(line, LogLevel::warning); }, Qt::QueuedConnection);
}

} // namespace

QString frameworkErrorLine(const QString &message, const QString &where)
{
    return QStringLiteral("exception: ") + message + QStringLiteral(" stack: ") + where;
}

void frameworkErrorLogger(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // Only the errors the toolkit reports are the application's to log; its
    // warnings (a missing font, a connect to an unknown slot) are for the
    // developer's console and would bury the user's logs list.
    if (type != QtCriticalMsg && type != QtFatalMsg) {
        if (QtMessageHandler previous = previousHandler())
            previous(type, context, message);
        return;
    }
    QString where;
    if (context.file)
        where = QString::fromUtf8(context.file) + u':' + QString::number(context.line);
    if (context.function)
        where += (where.isEmpty() ? QString() : QStringLiteral(" ")) + QString::fromUtf8(context.function);
    logOnEventLoop(frameworkErrorLine(message, where));
}

void installFrameworkErrorLogger()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    previousHandler() = qInstallMessageHandler(&frameworkErrorLogger);
}

} // namespace tv::controller
