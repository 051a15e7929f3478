#include "coremodel/Log.h"

namespace tv::core {

QString logTimestampText()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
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
