#pragma once

// A list bounded to a maximum length that drops its oldest items when a new
// one is added. It holds the runtime state's connection records, log lines and
// traffic samples.
//
// Two properties matter to its users:
//
//  - Adding is O(1): the items live in a ring buffer, so a full list of 1000
//    log lines overwrites its oldest slot instead of shifting 999 items.
//  - A copy shares the items. Copying a FixedList makes a new *object* over
//    the same ring: an item added through either is seen through both, and
//    clearing one clears both. The providers publish such copies to tell
//    observers "something changed" (they notify on a new object, see
//    state/Provider.h), while the logger appends to the current object in
//    place without telling anyone.
//
// Object identity is a stamp given at construction and at copy (a move keeps
// it). `isSameObject` compares stamps; `sharesItemsWith` compares rings.
//
// maxLength 0 means no bound. Not thread-safe: one event loop owns the list.

#include "base/Value.h"

#include <QList>
#include <atomic>
#include <memory>
#include <vector>

namespace tv {

namespace detail {
inline quint64 nextFixedListStamp()
{
    static std::atomic<quint64> counter { 0 };
    return ++counter;
}
} // namespace detail

template<typename T> class FixedList
{
public:
    explicit FixedList(qsizetype maxLength = 0)
        : m_ring(std::make_shared<Ring>(maxLength))
    {
    }

    // Keeps the newest `maxLength` of `items` (all of them when maxLength is 0).
    FixedList(qsizetype maxLength, const QList<T> &items)
        : FixedList(maxLength)
    {
        const qsizetype first = maxLength > 0 && items.size() > maxLength ? items.size() - maxLength : 0;
        for (qsizetype i = first; i < items.size(); ++i)
            m_ring->add(items.at(i));
    }

    // A new object over the same items.
    FixedList(const FixedList &other)
        : m_ring(other.m_ring)
        , m_stamp(detail::nextFixedListStamp())
    {
    }
    FixedList &operator=(const FixedList &other)
    {
        if (this != &other) {
            m_ring = other.m_ring;
            m_stamp = detail::nextFixedListStamp();
        }
        return *this;
    }
    // The same object, moved.
    FixedList(FixedList &&other) noexcept = default;
    FixedList &operator=(FixedList &&other) noexcept = default;
    ~FixedList() = default;

    qsizetype maxLength() const { return m_ring->maxLength; }
    qsizetype size() const { return m_ring->count; }
    qsizetype length() const { return size(); }
    bool isEmpty() const { return m_ring->count == 0; }

    // i counts from the oldest item.
    const T &at(qsizetype i) const { return m_ring->at(i); }
    const T &first() const { return at(0); }
    const T &last() const { return at(size() - 1); }

    // Appends; when the bound is passed the oldest item goes. Seen by every copy.
    void add(const T &item) { m_ring->add(item); }
    void add(T &&item) { m_ring->add(std::move(item)); }
    // Empties the shared items: every copy becomes empty too.
    void clear() { m_ring->clear(); }

    // A fixed-length copy of the items, oldest first.
    QList<T> items() const
    {
        QList<T> out;
        out.reserve(size());
        for (qsizetype i = 0; i < size(); ++i)
            out.append(at(i));
        return out;
    }

    bool isSameObject(const FixedList &other) const { return m_stamp == other.m_stamp; }
    bool sharesItemsWith(const FixedList &other) const { return m_ring == other.m_ring; }
    const void *itemsId() const { return m_ring.get(); }

    class const_iterator
    {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = T;
        using difference_type = qsizetype;
        using pointer = const T *;
        using reference = const T &;

        const_iterator() = default;
        const_iterator(const FixedList *list, qsizetype i)
            : m_list(list)
            , m_i(i)
        {
        }
        reference operator*() const { return m_list->at(m_i); }
        pointer operator->() const { return &m_list->at(m_i); }
        const_iterator &operator++()
        {
            ++m_i;
            return *this;
        }
        const_iterator operator++(int)
        {
            auto old = *this;
            ++m_i;
            return old;
        }
        bool operator==(const const_iterator &o) const { return m_i == o.m_i; }

    private:
        const FixedList *m_list = nullptr;
        qsizetype m_i = 0;
    };
    const_iterator begin() const { return { this, 0 }; }
    const_iterator end() const { return { this, size() }; }

private:
    struct Ring
    {
        explicit Ring(qsizetype max)
            : maxLength(max < 0 ? 0 : max)
        {
        }

        const T &at(qsizetype i) const
        {
            Q_ASSERT(i >= 0 && i < count);
            if (maxLength == 0)
                return slots[size_t(i)];
            return slots[size_t((head + i) % maxLength)];
        }

        template<typename U> void add(U &&item)
        {
            if (maxLength == 0 || count < maxLength) {
                // Not yet full: head stays at 0 and the slots grow.
                slots.push_back(std::forward<U>(item));
                ++count;
                return;
            }
            slots[size_t(head)] = std::forward<U>(item);
            head = (head + 1) % maxLength;
        }

        void clear()
        {
            slots.clear();
            head = 0;
            count = 0;
        }

        qsizetype maxLength = 0;
        std::vector<T> slots;
        qsizetype head = 0; // index of the oldest item once the ring is full
        qsizetype count = 0;
    };

    std::shared_ptr<Ring> m_ring;
    quint64 m_stamp = detail::nextFixedListStamp();
};

// Inside a record a FixedList compares as an object (its items are shared, not
// compared): a record and its copy are equal, two lists with equal items are not.
template<typename T> struct ValueTraits<FixedList<T>>
{
    static bool equal(const FixedList<T> &a, const FixedList<T> &b) { return a.sharesItemsWith(b); }
    static size_t hash(const FixedList<T> &v, size_t seed) { return qHash(quintptr(v.itemsId()), seed); }
    static QString text(const FixedList<T> &v)
    {
        return QStringLiteral("FixedList(maxLength: ") + QString::number(v.maxLength()) + QStringLiteral(", items: ")
            + ValueTraits<QList<T>>::text(v.items()) + u')';
    }
    static Json encode(const FixedList<T> &v) { return ValueTraits<QList<T>>::encode(v.items()); }
    static bool accepts(const Json &j) { return j.is_array(); }
    static FixedList<T> decode(const Json &j) { return FixedList<T>(0, ValueTraits<QList<T>>::decode(j)); }
};

} // namespace tv
