#pragma once

// The errors the toolkit reports (Qt's qCritical and qFatal) go to the
// application's log as "exception: <message> stack: <where>" at level warning,
// in place of the toolkit's report on the console. Warnings, debug and
// information messages keep the handler installed before.

#include <QString>
#include <QtGlobal>

namespace tv::controller {

// The log line for one reported error; `where` is the source place Qt gives
// ("file:line function"), empty in builds without it.
QString frameworkErrorLine(const QString &message, const QString &where);

// The message handler itself (any thread: lines from other threads are
// logged on the event loop's thread).
void frameworkErrorLogger(QtMsgType type, const QMessageLogContext &context, const QString &message);

// Installs frameworkErrorLogger once; later calls change nothing.
void installFrameworkErrorLogger();

} // namespace tv::controller
