#pragma once

// The changes that the state providers define beside plain set/update: each
// stores a new value through the container, so observers hear of it by the
// provider's rule.

#include "state/Providers.h"

namespace tv::state {

// The bounded lists (connection records, logs, traffic samples).
struct FixedListNotifier
{
    // Publishes a copy of the current list (a new object over the same items)
    // with `item` appended: observers see every added item.
    template<typename T> static void add(ProviderContainer &container, const StateProvider<FixedList<T>> &provider, T item)
    {
        FixedList<T> next = container.read(provider);
        next.add(std::move(item));
        container.set(provider, std::move(next));
    }

    // Publishes a new, empty list with the bound `maxLength`.
    template<typename T>
    static void replaceEmpty(ProviderContainer &container, const StateProvider<FixedList<T>> &provider, qsizetype maxLength)
    {
        container.set(provider, FixedList<T>(maxLength));
    }
};

// When another profile becomes current the logs and the connection records
// start again, in lists of at most 500 entries (profileListsBound).
void resetListsForProfileChange(ProviderContainer &container);

struct TrafficsNotifier
{
    // Publishes an empty copy with the same bound. The copy shares its items
    // with the list before, which is therefore emptied as well.
    static void clear(ProviderContainer &container);
};

struct ProvidersNotifier
{
    // Replaces the entry of the same name in a new list; none, or a name that
    // no entry has, changes nothing (the provider is not appended).
    static void setProvider(ProviderContainer &container, const std::optional<core::ExternalProvider> &provider);
};

struct DelayDataSourceNotifier
{
    // Stores a new outer map with the value set under (url, name), creating the
    // URL's map when needed; nothing happens when that value is stored already.
    static void setDelay(ProviderContainer &container, const core::Delay &delay);
};

struct GlobalRulesNotifier
{
    // Replaces the value with `rules` as loaded data (until the table emits again).
    static void setRules(ProviderContainer &container, QList<config::Rule> rules);
    // The loaded list; empty while loading or after an error.
    static QList<config::Rule> rulesOrEmpty(ProviderContainer &container);
};

struct BoolSignalNotifier
{
    // Flips the value: only the change matters to the listeners.
    static void toggle(ProviderContainer &container, const StateProvider<bool> &provider);
};

// Hands the application log's lines to the in-app log list: each line is
// appended to the list that logsProvider holds, in place, without notifying
// (the logs page shows it with the provider's next change). Called when the
// application controller attaches; detachAppLogger() undoes it.
void attachAppLogger(ProviderContainer &container);
void detachAppLogger();

} // namespace tv::state
