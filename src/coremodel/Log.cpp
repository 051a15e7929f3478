#include "coremodel/Log.h"

#include <limits>

namespace tv::core {

QString logTimestampText()
{
    // The text changes once a second, while a busy core sends thousands of
    // lines in that second; each local-time conversion costs a time-zone
    // look-up (a file status call) and a formatting pass. Per thread, since
    // the application's logger may stamp lines off the event loop.
    struct Stamp
    {
        qint64 second = std::numeric_limits<qint64>::min();
        QString text;
    };
    thread_local Stamp stamp;
    const qint64 second = QDateTime::currentSecsSinceEpoch();
    if (second != stamp.second) {
        stamp.text = QDateTime::fromSecsSinceEpoch(second).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        stamp.second = second;
    }
    return stamp.text;
}

Log Log::fromJson(const Json &j)
{
    Log log = tv::fromJson<Log>(j);
    log.dateTime = logTimestampText();
    return log;
}

Log Log::now(LogLevel level, QString payload)
{
    Log log;
    log.logLevel = level;
    log.payload = std::move(payload);
    log.dateTime = logTimestampText();
    return log;
}

} // namespace tv::core

TV_RECORD_INSTANTIATE(tv::core::Log);
