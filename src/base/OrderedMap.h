#pragma once

// A small map that keeps its insertion order, for maps whose order is part of a
// stored or sent document (name-server policy, hosts, selections). Copies share
// the entries until one side changes (QList's implicit sharing). Lookups walk
// the entries: meant for maps of tens of entries, not thousands.

#include <QList>

#include <optional>
#include <utility>

namespace tv {

template<typename K, typename V>
class OrderedMap
{
public:
    using Entry = std::pair<K, V>;
    using const_iterator = typename QList<Entry>::const_iterator;

    OrderedMap() = default;
    OrderedMap(std::initializer_list<Entry> entries)
    {
        for (const auto &e : entries)
            insert(e.first, e.second);
    }

    // Entries whose keys are known to differ (the keys of a JSON object),
    // taken as they are, without the search of insert().
    static OrderedMap fromDistinctEntries(QList<Entry> entries)
    {
        OrderedMap out;
        out.m_entries = std::move(entries);
        return out;
    }

    qsizetype size() const { return m_entries.size(); }
    bool isEmpty() const { return m_entries.isEmpty(); }
    const_iterator begin() const { return m_entries.cbegin(); }
    const_iterator end() const { return m_entries.cend(); }
    const QList<Entry> &entries() const { return m_entries; }

    // Replaces the value of an existing key in place, else appends the entry.
    void insert(const K &key, const V &value)
    {
        for (auto &e : m_entries) {
            if (e.first == key) {
                e.second = value;
                return;
            }
        }
        m_entries.append({key, value});
    }

    bool remove(const K &key)
    {
        for (qsizetype i = 0; i < m_entries.size(); ++i) {
            if (m_entries.at(i).first == key) {
                m_entries.removeAt(i);
                return true;
            }
        }
        return false;
    }

    const V *find(const K &key) const
    {
        for (const auto &e : m_entries) {
            if (e.first == key)
                return &e.second;
        }
        return nullptr;
    }

    bool contains(const K &key) const { return find(key) != nullptr; }

    V value(const K &key, const V &fallback = V()) const
    {
        const V *v = find(key);
        return v ? *v : fallback;
    }

    QList<K> keys() const
    {
        QList<K> out;
        out.reserve(m_entries.size());
        for (const auto &e : m_entries)
            out.append(e.first);
        return out;
    }

    // True when both share one entry list: equal without looking further.
    bool isSharedWith(const OrderedMap &other) const { return m_entries.constData() == other.m_entries.constData(); }

private:
    QList<Entry> m_entries;
};

} // namespace tv
