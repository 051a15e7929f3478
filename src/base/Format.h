#pragma once

// Formatting of byte counts, speeds and times for the screens and the tray,
// and a few small helpers that several libraries share. All pure.

#include "base/Enums.h"
#include "base/FixedList.h"
#include "base/Record.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <iterator>
#include <optional>
#include <utility>

namespace tv {

// A byte count for display: the number and its unit ("1.5" and "KB").
struct TrafficShow : Record<TrafficShow>
{
    QString value;
    QString unit;

    // The value directly followed by the unit ("1.5KB").
    QString text() const { return value + unit; }

    static constexpr const char *typeName = "TrafficShow";
    static constexpr auto fields()
    {
        return std::tuple { field(&TrafficShow::value, "value"), field(&TrafficShow::unit, "unit") };
    }
};

// Divides by 1024 at most four times (B, KB, MB, GB, TB) and keeps one
// decimal without trailing zeros: 512 -> 512 B, 1536 -> 1.5 KB, 1100 -> 1.1 KB.
TrafficShow formatTrafficShow(double bytes);

// The tray title: whole numbers per second on two lines,
// "<up> <unit>/s \n <down> <unit>/s" (1536 up, 0 down -> "2 KB/s \n 0 B/s").
QString formatSpeedTitle(double upBytesPerSecond, double downBytesPerSecond);

// The same for any record with `up` and `down` (the core's Traffic).
template<typename TrafficLike>
requires requires(const TrafficLike &t)
{
    t.up;
    t.down;
}
QString formatSpeedTitle(const TrafficLike &traffic)
{
    return formatSpeedTitle(double(traffic.up), double(traffic.down));
}

// The newest sample, or a default-constructed one (up 0, down 0) when there is none.
template<typename T> T lastTrafficOf(const FixedList<T> &samples)
{
    return samples.isEmpty() ? T {} : samples.last();
}

// A local time as "2024-01-31 09:05:03": 24-hour clock, zero-padded, no fraction.
QString timestampText(const QDateTime &time);
// The current local time of defaultClock() in that form (the dateTime of a log line).
QString nowTimestampText();

// True for 10.x.x.x, 127.x.x.x, 172.16-31.x.x and 192.168.x.x. Only the first
// two of exactly four dot-separated parts are read; anything else is false.
bool isPrivateIPv4(const QString &text);

// The text form of an untyped value ("null" for null, texts as they are).
QString stringify(const Json &value);
// The key with the text form of the value.
std::pair<QString, QString> toStringMapEntry(const QString &key, const Json &value);

// The value under `key`; when there is none (or it is an empty optional),
// `make()` gives it and it is stored first.
template<typename K, typename V, typename Make> V &getOrPut(QHash<K, V> &map, const K &key, Make &&make)
{
    auto it = map.find(key);
    if (it == map.end()) {
        it = map.insert(key, make());
    } else if constexpr (requires { it.value().has_value(); }) {
        if (!it.value().has_value())
            it.value() = make();
    }
    return it.value();
}

// A lazy view of `items` with `separator` between neighbours: a, s, b, s, c.
// The view reads the list it was given; keep the list alive while iterating.
template<typename T> class IntersperseView
{
public:
    IntersperseView(const QList<T> &items, T separator)
        : m_items(&items)
        , m_separator(std::move(separator))
    {
    }

    class const_iterator
    {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = T;
        using difference_type = qsizetype;
        using pointer = const T *;
        using reference = const T &;

        const_iterator() = default;
        const_iterator(const IntersperseView *view, qsizetype position)
            : m_view(view)
            , m_position(position)
        {
        }
        // Even positions are items, odd ones the separator.
        reference operator*() const { return m_position % 2 == 0 ? m_view->m_items->at(m_position / 2) : m_view->m_separator; }
        const_iterator &operator++()
        {
            ++m_position;
            return *this;
        }
        const_iterator operator++(int)
        {
            auto old = *this;
            ++m_position;
            return old;
        }
        bool operator==(const const_iterator &o) const { return m_position == o.m_position; }

    private:
        const IntersperseView *m_view = nullptr;
        qsizetype m_position = 0;
    };

    const_iterator begin() const { return { this, 0 }; }
    const_iterator end() const { return { this, m_items->isEmpty() ? 0 : m_items->size() * 2 - 1 }; }

private:
    const QList<T> *m_items;
    T m_separator;
};

template<typename T> IntersperseView<T> intersperse(const QList<T> &items, T separator)
{
    return IntersperseView<T>(items, std::move(separator));
}

} // namespace tv

TV_RECORD_EXTERN(tv::TrafficShow);
