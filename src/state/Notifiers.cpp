/*
 * Changes shared state through the container: a function either stores a fresh value or copies the
 * current one, alters the copy and stores that, so the provider's own rule decides who is told.
 * The log sink is different: it adds to the list it reads and never calls set(), which works
 * because copies of a bounded list share their items.
 */
#include "state/Notifiers.h"

#include "base/AppLogger.h"
#include "base/Format.h"
#include "state/AppState.h"

namespace tv::state {

void resetListsForProfileChange(ProviderContainer &container)
{
    FixedListNotifier::replaceEmpty(container, logsProvider, profileListsBound);
    FixedListNotifier::replaceEmpty(container, requestsProvider, profileListsBound);
}

void TrafficsNotifier::clear(ProviderContainer &container)
{
    FixedList<core::Traffic> next = container.read(trafficsProvider);
    next.clear();
    container.set(trafficsProvider, std::move(next));
}

void ProvidersNotifier::setProvider(ProviderContainer &container, const std::optional<core::ExternalProvider> &provider)
{
    if (!provider)
        return;
    QList<core::ExternalProvider> list = container.read(providersProvider);
    for (qsizetype i = 0; i < list.size(); ++i) {
        // The first match ends the search, so a later entry with the same name keeps its old
        // value.
        if (list.at(i).name == provider->name) {
            QList<core::ExternalProvider> next(list.cbegin(), list.cend()); // a new list object
            next[i] = *provider;
            container.set(providersProvider, std::move(next));
            return;
        }
    }
}

void DelayDataSourceNotifier::setDelay(ProviderContainer &container, const core::Delay &delay)
{
    core::DelayMap current = container.read(delayDataSourceProvider);
    const auto byUrl = current.constFind(delay.url);
    if (byUrl != current.cend()) {
        const auto stored = byUrl->constFind(delay.name);
        // With 120 stored under this URL and name, setting 120 again ends here and no observer is
        // called; 130 goes on to the store below.
        if (stored != byUrl->cend() && valueEqual(*stored, delay.value))
            return;
    }
    core::DelayMap next = current;
    next[delay.url].insert(delay.name, delay.value); // detaches: a new outer map
    container.set(delayDataSourceProvider, std::move(next));
}

void BoolSignalNotifier::toggle(ProviderContainer &container, const StateProvider<bool> &provider)
{
    container.update(provider, [](bool v) { return !v; });
}

void attachAppLogger(ProviderContainer &container)
{
    // The sink keeps a reference to the container, so detachAppLogger() has to run before the
    // container is destroyed.
    AppLogger::instance().setSink([&container](LogLevel level, const QString &line) {
        FixedList<core::Log> current = container.read(logsProvider); // shares the items
        core::Log log;
        log.logLevel = level;
        log.payload = line;
        log.dateTime = nowTimestampText();
        current.add(std::move(log));
    });
}

void detachAppLogger()
{
    AppLogger::instance().setSink({});
}

void GlobalRulesNotifier::setRules(ProviderContainer &container, QList<config::Rule> rules)
{
    container.set(globalRulesProvider, AsyncValue<QList<config::Rule>>::data(std::move(rules)));
}

QList<config::Rule> GlobalRulesNotifier::rulesOrEmpty(ProviderContainer &container)
{
    // value_or copies the list out while the temporary AsyncValue from read() still exists.
    return container.read(globalRulesProvider).valueOrNone().value_or(QList<config::Rule> {});
}

} // namespace tv::state
