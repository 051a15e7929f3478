/*
 * Keeps a graph of provider nodes up to date by marking on change and computing on demand. A
 * notifying change raises the node's version, marks the nodes that depend on it and queues those
 * with listeners; flush() then refreshes the queued nodes and calls their listeners. refresh()
 * compares the versions a node saw with its inputs' present ones to decide whether to build again.
 * Auto-released nodes without observers become candidates that a queued call disposes of later.
 */
#include "state/Provider.h"

#include <QDebug>
#include <QMetaObject>
#include <algorithm>
#include <stdexcept>

namespace tv::state {

using detail::Dependency;
using detail::Freshness;
using detail::ListenerBase;
using detail::NodeBase;

bool NodeBase::isObserved() const
{
    return !dependents.isEmpty() || !listeners.empty();
}

ProviderContainer::ProviderContainer(QList<Override> overrides)
{
    // The last override of a provider wins.
    for (const Override &o : overrides)
        m_overrides.insert(o.def, o.build);
}

ProviderContainer::~ProviderContainer()
{
    for (auto &[raw, l] : m_listeners)
        QObject::disconnect(l->contextConnection);
    for (auto &[key, node] : m_nodes) {
        for (auto &fn : std::exchange(node->disposers, {}))
            fn();
    }
}

NodeBase *ProviderContainer::findNode(const detail::Key &key) const
{
    const auto it = m_nodes.find(key);
    return it == m_nodes.end() ? nullptr : it->second.get();
}

// The pointer is untyped: buildFor() casts it back. The lookup works because overrideWith() and
// nodeFor() both use the address of the Def<T> base as the key.
const void *ProviderContainer::overrideFor(const void *def) const
{
    const auto it = m_overrides.constFind(def);
    return it == m_overrides.cend() ? nullptr : it->get();
}

void ProviderContainer::refresh(NodeBase *node)
{
    // Tested before freshness because a node in its first build is still dirty: if A watches B and
    // B watches A, the second visit to A would otherwise recurse without end.
    if (node->building)
        throw std::logic_error("provider " + node->name().toStdString() + " depends on itself");
    if (node->freshness == Freshness::fresh)
        return;
    if (node->freshness == Freshness::check) {
        // Inputs in the order they were watched; the first real change decides.
        for (Dependency &dep : node->dependencies) {
            refresh(dep.source);
            if (dependencyChanged(dep)) {
                node->freshness = Freshness::dirty;
                break;
            }
        }
        if (node->freshness == Freshness::check) {
            node->freshness = Freshness::fresh;
            return;
        }
    }
    // Clears the marks even when the build throws; the node then stays dirty, because the line
    // that makes it fresh is skipped, and the next refresh tries again.
    struct Building
    {
        ProviderContainer *container;
        NodeBase *node;
        ~Building()
        {
            node->building = false;
            --container->m_building;
        }
    };
    node->building = true;
    ++m_building;
    ++m_buildCount;
    {
        Building guard { this, node };
        node->rebuild(*this);
    }
    node->freshness = Freshness::fresh;
}

bool ProviderContainer::dependencyChanged(Dependency &dep)
{
    if (dep.source->version == dep.seenVersion)
        return false;
    // Recorded even if the part turns out the same: after a move from version 4 to 5 the part is
    // compared once, and later checks at 5 end above.
    dep.seenVersion = dep.source->version;
    return dep.partChanged ? dep.partChanged() : true;
}

void ProviderContainer::beginBuild(NodeBase *node, std::vector<Dependency> &oldDependencies)
{
    // The node stays in its old sources' dependents while it builds, so they count as observed and
    // cannot be released before endBuild() has compared the two lists.
    oldDependencies = std::exchange(node->dependencies, {});
    for (auto &fn : std::exchange(node->disposers, {}))
        fn();
}

void ProviderContainer::endBuild(NodeBase *node, std::vector<Dependency> &oldDependencies)
{
    for (const Dependency &old : oldDependencies) {
        const bool kept = std::any_of(node->dependencies.begin(), node->dependencies.end(),
                                      [&](const Dependency &d) { return d.source == old.source; });
        // With A and B watched before and A and C now, only B is unlinked. A source watched twice
        // is listed twice, so the second pass finds the link gone and skips it.
        if (kept || !old.source->dependents.contains(node))
            continue;
        old.source->dependents.remove(node);
        considerRelease(old.source);
    }
}

void Ref::depend(NodeBase *source, std::function<bool()> partChanged)
{
    // Each selection gets an entry of its own because it remembers its own part; only whole
    // watches of one source are merged.
    if (!partChanged) {
        for (const Dependency &d : m_node.dependencies) {
            if (d.source == source && !d.partChanged)
                return; // watched whole already
        }
    }
    m_node.dependencies.push_back(Dependency { source, source->version, std::move(partChanged) });
    source->dependents.insert(&m_node);
}

void ProviderContainer::changedNode(NodeBase *node)
{
    ++node->version;
    markDependents(node);
    if (!node->listeners.empty() && !node->queued) {
        node->queued = true;
        m_pending.push_back(node);
    }
    flush();
}

void ProviderContainer::markDependents(NodeBase *node)
{
    for (NodeBase *d : std::as_const(node->dependents)) {
        if (d->freshness != Freshness::fresh)
            continue; // already marked, and everything behind it too
        d->freshness = Freshness::check;
        if (!d->listeners.empty() && !d->queued) {
            d->queued = true;
            m_pending.push_back(d);
        }
        markDependents(d);
    }
}

void ProviderContainer::flush()
{
    if (m_flushing)
        return; // the running flush takes the new changes in its next round
    m_flushing = true;
    while (!m_pending.empty()) {
        const std::vector<NodeBase *> round = std::exchange(m_pending, {});
        for (NodeBase *n : round) {
            n->queued = false;
            try {
                refresh(n);
            } catch (const std::exception &e) {
                qWarning().noquote() << "provider" << n->name() << "failed to build:" << e.what();
            }
        }
        // Collected only after the whole round has been through refresh(), so no callback runs
        // while a queued node of this round still waits for its turn.
        std::vector<ListenerBase *> due;
        for (NodeBase *n : round) {
            for (ListenerBase *l : n->listeners) {
                if (l->seenVersion != n->version)
                    due.push_back(l);
            }
        }
        std::sort(due.begin(), due.end(), [](const ListenerBase *a, const ListenerBase *b) { return a->order < b->order; });
        for (ListenerBase *l : due) {
            // An earlier callback may have closed this listener; removeListener() keeps the object
            // until the flush ends, so the pointer still holds.
            if (!l->active || l->seenVersion == l->node->version || !l->node->hasValue())
                continue;
            // Set before the call: if the callback changes this same provider, the version moves
            // past it and the next round delivers again.
            l->seenVersion = l->node->version;
            try {
                l->deliver();
            } catch (const std::exception &e) {
                qWarning().noquote() << "listener of" << l->node->name() << "failed:" << e.what();
            }
        }
    }
    m_flushing = false;
    if (m_listenersRemoved) {
        m_listenersRemoved = false;
        std::erase_if(m_listeners, [](const auto &entry) { return !entry.second->active; });
    }
}

Subscription ProviderContainer::addListener(NodeBase *node, std::unique_ptr<ListenerBase> listener, const QObject *context)
{
    Q_ASSERT_X(context, "ProviderContainer::listen", "a listener needs a context object");
    ListenerBase *raw = listener.get();
    raw->order = ++m_listenerOrder;
    raw->node = node;
    raw->seenVersion = node->version;
    if (context) {
        raw->contextConnection = QObject::connect(context, &QObject::destroyed, &m_anchor, [this, raw] { removeListener(raw); });
    }
    node->listeners.push_back(raw);
    m_listeners.emplace(raw, std::move(listener));
    return Subscription(this, raw);
}

void ProviderContainer::removeListener(ListenerBase *listener)
{
    if (!listener->active)
        return;
    listener->active = false;
    listener->alive.reset();
    QObject::disconnect(listener->contextConnection);
    // Taken now because the listener may be freed below, while the node is still needed for the
    // release check at the end.
    NodeBase *node = listener->node;
    std::erase(node->listeners, listener);
    if (m_flushing) {
        m_listenersRemoved = true; // freed when the flush is over
    } else {
        m_listeners.erase(listener);
    }
    considerRelease(node);
}

void Subscription::close()
{
    if (!m_alive.expired())
        m_container->removeListener(m_listener);
    m_alive.reset();
}

bool Subscription::isActive() const
{
    return !m_alive.expired();
}

void ProviderContainer::considerRelease(NodeBase *node)
{
    if (node->def->lifetime != Lifetime::autoRelease || node->isObserved())
        return;
    m_releaseCandidates.insert(node);
    if (!m_releasePosted) {
        m_releasePosted = true;
        post([this] { releaseUnobserved(); });
    }
}

void ProviderContainer::post(std::function<void()> fn)
{
    // Queued even on the same thread, so fn runs from the event loop; calls still waiting are
    // dropped when m_anchor is destroyed.
    QMetaObject::invokeMethod(&m_anchor, std::move(fn), Qt::QueuedConnection);
}

void ProviderContainer::releaseUnobserved()
{
    m_releasePosted = false;
    // Loops until empty because dispose() can add candidates: if only B watched an auto-released
    // A, releasing B releases A in this same call.
    while (!m_releaseCandidates.isEmpty()) {
        NodeBase *node = *m_releaseCandidates.cbegin();
        m_releaseCandidates.erase(m_releaseCandidates.cbegin());
        if (node->isObserved() || node->building || node->queued)
            continue;
        dispose(node);
    }
}

void ProviderContainer::dispose(NodeBase *node)
{
    for (auto &fn : std::exchange(node->disposers, {}))
        fn();
    node->alive.reset();
    for (const Dependency &dep : node->dependencies) {
        if (dep.source->dependents.remove(node))
            considerRelease(dep.source);
    }
    m_releaseCandidates.remove(node);
    // The map's key points to the node's own arg, so the node has to be intact until this lookup.
    m_nodes.erase(detail::Key { node->def, node->arg.get() }); // frees node
}

} // namespace tv::state
