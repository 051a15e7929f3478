#pragma once

#include "base/Record.h"

namespace tv::core {

// One delay result. value: none = not tested, 0 = test running, below 0 =
// failure, otherwise milliseconds.
struct Delay : Record<Delay>
{
    QString name;
    QString url;
    std::optional<int> value;

    static constexpr const char *typeName = "Delay";
    static constexpr auto fields()
    {
        return std::tuple{
            field(&Delay::name, "name", Required),
            field(&Delay::url, "url"), // absent: "" (the event still counts)
            field(&Delay::value, "value"),
        };
    }
};

// Bytes up and down: one per-second sample, or the totals.
struct Traffic : Record<Traffic>
{
    qint64 up = 0;
    qint64 down = 0;

    static constexpr const char *typeName = "Traffic";
    static constexpr auto fields()
    {
        return std::tuple{
            field(&Traffic::up, "up"),
            field(&Traffic::down, "down"),
        };
    }
};

// Size and last change of one file (the geo data files).
struct FileInfo : Record<FileInfo>
{
    qint64 size = 0;
    QDateTime lastModified;

    static constexpr const char *typeName = "FileInfo";
    static constexpr auto fields()
    {
        return std::tuple{
            field(&FileInfo::size, "size"),
            field(&FileInfo::lastModified, "lastModified"),
        };
    }
};

} // namespace tv::core

TV_RECORD_EXTERN(tv::core::Delay);
TV_RECORD_EXTERN(tv::core::Traffic);
TV_RECORD_EXTERN(tv::core::FileInfo);
