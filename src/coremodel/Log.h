#pragma once

#include "base/Enums.h"
#include "base/Record.h"

namespace tv::core {

// One log line, the application's or the core's. The capital keys are part of
// the core's event format.
struct Log : Record<Log>
{
    LogLevel logLevel = LogLevel::info;
    QString payload;
    QString dateTime; // local time, "2024-01-31 09:05:03"

    // A line read from the core: a missing level is info, a missing payload the
    // empty text, and the time is the moment of reading (the sent one is ignored).
    static Log fromJson(const Json &j);

    static Log now(LogLevel level, QString payload);

    static constexpr const char *typeName = "Log";
    static constexpr auto fields()
    {
        return std::tuple{
            field(&Log::logLevel, "logLevel", "LogLevel"),
            field(&Log::payload, "payload", "Payload"),
            field(&Log::dateTime, "dateTime"),
        };
    }
};

// The current local time in the form of Log::dateTime.
QString logTimestampText();

} // namespace tv::core

TV_RECORD_EXTERN(tv::core::Log);
