#pragma once

// The provider layer: named, typed holders of immutable values through which
// the views, the services and the root managers share state.
//
// Vocabulary
//
//   StateProvider<T>        holds one value, replaced through the container
//                           (set / update). Its build gives the first value.
//   DerivedProvider<T>      computed from other providers by its build; it is
//                           recomputed only when a provider it watched changed.
//   StateFamily<T, A>,      one provider per argument: `family(arg)`. Equal
//   DerivedFamily<T, A>     arguments (tv::valueEqual) share one member.
//   ProviderContainer       owns the values. One per process; tests make their
//                           own, with overrides.
//   Ref                     what a build gets: watch() (read and depend on),
//                           read() (read only), onDispose(), emitter().
//   AsyncValue<T>           loading, loaded or failed: the value of stream and
//                           future providers. Such a provider's build starts
//                           its source, returns loading, and hands later values
//                           to ref.emitter<AsyncValue<T>>(); ref.onDispose()
//                           stops the source when the provider is rebuilt or
//                           released.
//
// Defining providers (at namespace scope; the object's address is its identity,
// so a definition is never copied):
//
//   const StateProvider<int> sortNumProvider("sortNumProvider", [](Ref &) { return 0; });
//   const DerivedProvider<bool> isStartProvider("isStartProvider", [](Ref &ref) {
//       return ref.watch(select(runTimeProvider, [](const std::optional<qint64> &t) { return t.has_value(); }));
//   });
//
// Using them:
//
//   container.read(isStartProvider);
//   container.set(sortNumProvider, 3);
//   container.update(sortNumProvider, [](int n) { return n + 1; });
//   container.listen(isStartProvider, this, [](const std::optional<bool> &previous, const bool &next) { ... });
//
// When observers hear of a change (Notify, per provider):
//   equal     the new value is unequal to the old one (records field by field)
//   number    for doubles: the numbers differ (NaN always differs)
//   object    a different list, map, set or FixedList object was stored, even
//             with equal contents. For Qt's collections "the same object" is
//             the same shared data (a copy that was never changed); an empty
//             collection always counts as new. A FixedList is a new object
//             when copied (see FixedList.h). Any other type always notifies.
//   elements  the two lists differ in length or in an element
// Derived providers use `equal`. Every stored value is kept, notified or not.
//
// Recomputing. A change marks everything that depends on it as "to check";
// nothing is computed yet. Values are then pulled: at once for providers that
// someone listens to (directly or through derived providers in between), at
// the next read for the others. A provider checks its inputs in the order it
// watched them and recomputes only when one of them (or the selected part of
// one) really changed. So a change computes each affected provider at most
// once, in input order, and calls each listener at most once, after every
// value is up to date ("no storms": a diamond of providers notifies once).
//
// Listeners get (previous, next); previous is none only for the first call of a
// listener installed with fireImmediately. A listener is bound to a QObject
// context and ends when the context is destroyed (or with Subscription::close).
// Listeners run in the order they were installed. A change made inside a
// listener is delivered after that listener returns, before the outer set()
// returns. Builds must not change providers.
//
// Lifetimes: a kept provider lives until the container goes. A provider that is
// released when unobserved is disposed once nothing watches or listens to it:
// on the next turn of the event loop (or at releaseUnobserved()), so a value
// set and read back in one go survives. The next read builds it again.
//
// Overrides replace a provider's (or a family's) build for the container's
// whole life: start-up seeds the settings and runtime providers this way, and
// tests put fixed values or fakes in place.
//
// Everything runs on the thread that owns the container (the GUI thread).

#include "base/FixedList.h"
#include "base/OrderedMap.h"
#include "base/Record.h"
#include "base/Value.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tv::state {

enum class Notify { equal, number, object, elements };
enum class Lifetime { kept, autoRelease };

class ProviderContainer;
class Ref;
class Subscription;

// ---- values that load ---------------------------------------------------------

// The value of a provider fed by a stream or a future: loading, loaded (data)
// or failed (error text).
template<typename T> class AsyncValue
{
public:
    enum class Status { loading, data, error };

    AsyncValue() = default; // loading
    static AsyncValue loading() { return {}; }
    static AsyncValue data(T value)
    {
        AsyncValue v;
        v.m_status = Status::data;
        v.m_value = std::move(value);
        return v;
    }
    static AsyncValue error(QString message)
    {
        AsyncValue v;
        v.m_status = Status::error;
        v.m_error = std::move(message);
        return v;
    }

    Status status() const { return m_status; }
    bool isLoading() const { return m_status == Status::loading; }
    bool hasValue() const { return m_status == Status::data; }
    bool hasError() const { return m_status == Status::error; }
    // The loaded value; none while loading or failed.
    const std::optional<T> &valueOrNone() const { return m_value; }
    const T &value() const { return *m_value; }
    const QString &errorText() const { return m_error; }

    friend bool operator==(const AsyncValue &a, const AsyncValue &b)
    {
        if (a.m_status != b.m_status)
            return false;
        if (a.m_status == Status::data)
            return valueEqual(*a.m_value, *b.m_value);
        return a.m_error == b.m_error;
    }

private:
    Status m_status = Status::loading;
    std::optional<T> m_value;
    QString m_error;
};

namespace detail {

// ---- the notification rules ---------------------------------------------------

template<typename T> bool valuesEqual(const T &a, const T &b)
{
    if constexpr (requires { ValueTraits<T>::equal(a, b); })
        return ValueTraits<T>::equal(a, b);
    else
        return a == b;
}

// Whether two values are the same collection object (the same shared data).
// Empty collections never count as the same object: storing an empty one
// always notifies.
template<typename T> bool sameObject(const QList<T> &a, const QList<T> &b)
{
    return !a.isEmpty() && a.isSharedWith(b);
}
template<typename K, typename V> bool sameObject(const QHash<K, V> &a, const QHash<K, V> &b)
{
    return !a.isEmpty() && a.isSharedWith(b);
}
template<typename K, typename V> bool sameObject(const QMap<K, V> &a, const QMap<K, V> &b)
{
    return !a.isEmpty() && a.isSharedWith(b);
}
template<typename T> bool sameObject(const QSet<T> &a, const QSet<T> &b)
{
    // QSet has no isSharedWith; shared storage means the same element address.
    return !a.isEmpty() && !b.isEmpty() && &*a.constBegin() == &*b.constBegin();
}
template<typename K, typename V> bool sameObject(const OrderedMap<K, V> &a, const OrderedMap<K, V> &b)
{
    return sameObject(a.entries(), b.entries());
}
template<typename T> bool sameObject(const FixedList<T> &a, const FixedList<T> &b)
{
    return a.isSameObject(b);
}
template<typename T> bool sameObject(const T &, const T &)
{
    return false; // anything else stored anew is a new object
}

template<typename T> struct IsList : std::false_type
{
};
template<typename T> struct IsList<QList<T>> : std::true_type
{
};
template<typename T> struct IsAsyncList : std::false_type
{
};
template<typename T> struct IsAsyncList<AsyncValue<QList<T>>> : std::true_type
{
};

// Lists equal in length and element by element; for a loading list, the
// loaded list (none while loading or failed, and none equals none).
template<typename T> bool sameElements(const T &a, const T &b)
{
    if constexpr (IsAsyncList<T>::value) {
        const auto &la = a.valueOrNone();
        const auto &lb = b.valueOrNone();
        if (la.has_value() != lb.has_value())
            return false;
        return !la.has_value() || valuesEqual(*la, *lb);
    } else {
        return valuesEqual(a, b);
    }
}

template<typename T> bool shouldNotify(Notify rule, const T &previous, const T &next)
{
    switch (rule) {
    case Notify::equal:
        return !valuesEqual(previous, next);
    case Notify::number:
        if constexpr (std::is_floating_point_v<T>)
            return !(previous == next); // NaN differs from everything
        else
            return !valuesEqual(previous, next);
    case Notify::object:
        return !sameObject(previous, next);
    case Notify::elements:
        return !sameElements(previous, next);
    }
    return true;
}

// ---- family arguments -------------------------------------------------------

struct ArgBase
{
    virtual ~ArgBase() = default;
    // `other` belongs to the same family, so it holds the same type.
    virtual bool equals(const ArgBase &other) const = 0;
    virtual size_t hash() const = 0;
    // The member's name: the family name, "(", the argument, ")"; a record
    // argument prints its own parentheses.
    virtual QString memberName(const char *familyName) const = 0;
};

template<typename A> struct ArgBox final : ArgBase
{
    explicit ArgBox(A v)
        : value(std::move(v))
    {
    }
    bool equals(const ArgBase &other) const override { return valuesEqual(value, static_cast<const ArgBox &>(other).value); }
    size_t hash() const override
    {
        if constexpr (requires { ValueTraits<A>::hash(value, 0); })
            return ValueTraits<A>::hash(value, 0);
        else
            return qHash(value);
    }
    QString memberName(const char *familyName) const override
    {
        const QString name = QString::fromLatin1(familyName);
        if constexpr (RecordType<A>)
            return name + recordText(value);
        else
            return name + u'(' + ValueTraits<A>::text(value) + u')';
    }

    A value;
};

// ---- definitions --------------------------------------------------------------

struct DefBase
{
    DefBase(const char *name_, Notify notify_, Lifetime lifetime_, bool settable_)
        : name(name_)
        , notify(notify_)
        , lifetime(lifetime_)
        , settable(settable_)
    {
    }
    DefBase(const DefBase &) = delete;
    DefBase &operator=(const DefBase &) = delete;
    virtual ~DefBase() = default;

    const char *name;
    Notify notify;
    Lifetime lifetime;
    bool settable; // a state provider: the container may replace its value
};

template<typename T> using Build = std::function<T(Ref &)>;

template<typename T> struct Def : DefBase
{
    using DefBase::DefBase;
    // The build of the provider for `arg` (none for a plain provider). An
    // override, when the container has one, is a Build<T> for a plain provider
    // or the family's own build type for a family.
    virtual Build<T> buildFor(const std::shared_ptr<const ArgBase> &arg, const void *override) const = 0;
};

} // namespace detail

// ---- handles ------------------------------------------------------------------

// Names one provider: a plain definition, or a family with its argument. Cheap
// to copy; what read, watch and listen take.
template<typename T> class ProviderRef
{
public:
    using Value = T;

    ProviderRef(const detail::Def<T> *def, std::shared_ptr<const detail::ArgBase> arg = {})
        : m_def(def)
        , m_arg(std::move(arg))
    {
    }

    QString name() const { return m_arg ? m_arg->memberName(m_def->name) : QString::fromLatin1(m_def->name); }
    const detail::Def<T> *def() const { return m_def; }
    const std::shared_ptr<const detail::ArgBase> &arg() const { return m_arg; }

private:
    const detail::Def<T> *m_def;
    std::shared_ptr<const detail::ArgBase> m_arg;
};

// A provider whose value the container may replace (set, update).
template<typename T> class StateRef : public ProviderRef<T>
{
public:
    using ProviderRef<T>::ProviderRef;
};

// A selected part of a provider: watching or listening to it reacts only when
// the part changes by value equality.
template<typename T, typename S> struct Selection
{
    ProviderRef<T> source;
    std::function<S(const T &)> part;
};

template<typename T, typename F> auto select(const ProviderRef<T> &provider, F &&part)
{
    using S = std::remove_cvref_t<std::invoke_result_t<F, const T &>>;
    return Selection<T, S> { provider, std::function<S(const T &)>(std::forward<F>(part)) };
}

template<typename T> class StateProvider final : public detail::Def<T>, public StateRef<T>
{
public:
    StateProvider(const char *name, detail::Build<T> build, Notify notify = Notify::equal, Lifetime lifetime = Lifetime::kept)
        : detail::Def<T>(name, notify, lifetime, true)
        , StateRef<T>(this)
        , m_build(std::move(build))
    {
    }
    using ProviderRef<T>::name;

    detail::Build<T> buildFor(const std::shared_ptr<const detail::ArgBase> &, const void *override) const override
    {
        return override ? *static_cast<const detail::Build<T> *>(override) : m_build;
    }

private:
    detail::Build<T> m_build;
};

template<typename T> class DerivedProvider final : public detail::Def<T>, public ProviderRef<T>
{
public:
    DerivedProvider(const char *name, detail::Build<T> build, Lifetime lifetime = Lifetime::autoRelease)
        : detail::Def<T>(name, Notify::equal, lifetime, false)
        , ProviderRef<T>(this)
        , m_build(std::move(build))
    {
    }
    using ProviderRef<T>::name;

    detail::Build<T> buildFor(const std::shared_ptr<const detail::ArgBase> &, const void *override) const override
    {
        return override ? *static_cast<const detail::Build<T> *>(override) : m_build;
    }

private:
    detail::Build<T> m_build;
};

namespace detail {

template<typename T, typename A> struct FamilyDef : Def<T>
{
    using FamilyBuild = std::function<T(Ref &, const A &)>;

    FamilyDef(const char *name, FamilyBuild build, Notify notify, Lifetime lifetime, bool settable)
        : Def<T>(name, notify, lifetime, settable)
        , m_build(std::move(build))
    {
    }

    Build<T> buildFor(const std::shared_ptr<const ArgBase> &arg, const void *override) const override
    {
        FamilyBuild build = override ? *static_cast<const FamilyBuild *>(override) : m_build;
        return [build = std::move(build), arg](Ref &ref) { return build(ref, static_cast<const ArgBox<A> &>(*arg).value); };
    }

    std::shared_ptr<const ArgBase> box(A arg) const { return std::make_shared<ArgBox<A>>(std::move(arg)); }

private:
    FamilyBuild m_build;
};

} // namespace detail

template<typename T, typename A> class StateFamily final : public detail::FamilyDef<T, A>
{
public:
    using Argument = A;
    StateFamily(const char *name, typename detail::FamilyDef<T, A>::FamilyBuild build, Notify notify = Notify::equal,
                Lifetime lifetime = Lifetime::autoRelease)
        : detail::FamilyDef<T, A>(name, std::move(build), notify, lifetime, true)
    {
    }
    StateRef<T> operator()(A arg) const { return StateRef<T>(this, this->box(std::move(arg))); }
};

template<typename T, typename A> class DerivedFamily final : public detail::FamilyDef<T, A>
{
public:
    using Argument = A;
    DerivedFamily(const char *name, typename detail::FamilyDef<T, A>::FamilyBuild build,
                  Lifetime lifetime = Lifetime::autoRelease)
        : detail::FamilyDef<T, A>(name, std::move(build), Notify::equal, lifetime, false)
    {
    }
    ProviderRef<T> operator()(A arg) const { return ProviderRef<T>(this, this->box(std::move(arg))); }
};

// ---- overrides ------------------------------------------------------------------

// A replacement build for one provider or one family, given to the container.
struct Override
{
    const void *def = nullptr;
    std::shared_ptr<const void> build; // a detail::Build<T> or a family's build
};

template<typename T> Override overrideWith(const StateProvider<T> &provider, std::type_identity_t<detail::Build<T>> build)
{
    return { static_cast<const detail::Def<T> *>(&provider), std::make_shared<const detail::Build<T>>(std::move(build)) };
}
template<typename T> Override overrideWith(const DerivedProvider<T> &provider, std::type_identity_t<detail::Build<T>> build)
{
    return { static_cast<const detail::Def<T> *>(&provider), std::make_shared<const detail::Build<T>>(std::move(build)) };
}
template<typename T, typename V>
requires std::is_convertible_v<V, T> Override overrideWithValue(const StateProvider<T> &provider, V value)
{
    return overrideWith(provider, [value = T(std::move(value))](Ref &) { return value; });
}
template<typename T, typename V>
requires std::is_convertible_v<V, T> Override overrideWithValue(const DerivedProvider<T> &provider, V value)
{
    return overrideWith(provider, [value = T(std::move(value))](Ref &) { return value; });
}
template<typename T, typename A>
Override overrideWith(const detail::FamilyDef<T, A> &family, typename detail::FamilyDef<T, A>::FamilyBuild build)
{
    return { static_cast<const detail::Def<T> *>(&family),
             std::make_shared<const typename detail::FamilyDef<T, A>::FamilyBuild>(std::move(build)) };
}

// ---- the container's nodes ------------------------------------------------------

namespace detail {

struct NodeBase;

struct Dependency
{
    NodeBase *source;
    quint64 seenVersion;
    // For a selected part: re-reads the part from the source's current value
    // and answers whether it differs from the part seen last (remembering it).
    std::function<bool()> partChanged;
};

struct ListenerBase
{
    virtual ~ListenerBase() = default;
    // Called when the node's version moved past seenVersion.
    virtual void deliver() = 0;

    quint64 order = 0; // installation order
    NodeBase *node = nullptr;
    std::shared_ptr<int> alive = std::make_shared<int>(0); // subscriptions hold it weakly
    quint64 seenVersion = 0;
    bool active = true;
    QMetaObject::Connection contextConnection;
};

enum class Freshness { fresh, check, dirty };

struct NodeBase
{
    virtual ~NodeBase() = default;
    virtual void rebuild(ProviderContainer &container) = 0;
    virtual bool hasValue() const = 0;

    const DefBase *def = nullptr;
    std::shared_ptr<const ArgBase> arg;
    Freshness freshness = Freshness::dirty; // dirty until the first build
    quint64 version = 0; // moves on each change that notifies
    bool building = false;
    bool queued = false;
    std::vector<Dependency> dependencies;
    QSet<NodeBase *> dependents;
    std::vector<ListenerBase *> listeners; // owned by the container
    std::vector<std::function<void()>> disposers;
    std::shared_ptr<int> alive = std::make_shared<int>(0); // emitters hold it weakly

    QString name() const { return arg ? arg->memberName(def->name) : QString::fromLatin1(def->name); }
    bool isObserved() const;
};

template<typename T> struct ValueNode final : NodeBase
{
    Build<T> build;
    std::optional<T> value;

    bool hasValue() const override { return value.has_value(); }
    void rebuild(ProviderContainer &container) override;
};

struct Key
{
    const void *def;
    const ArgBase *arg;
    bool operator==(const Key &o) const { return def == o.def && (arg == o.arg || (arg && o.arg && arg->equals(*o.arg))); }
};
struct KeyHash
{
    size_t operator()(const Key &k) const { return qHashMulti(0, quintptr(k.def), k.arg ? k.arg->hash() : 0); }
};

} // namespace detail

// Sets a provider's own value from outside its build (a stream item, a future's
// outcome). Does nothing once the provider is disposed or rebuilt.
template<typename T> class Emitter
{
public:
    Emitter() = default;
    void operator()(T value) const;
    bool isActive() const { return !m_alive.expired(); }

private:
    friend class Ref;
    Emitter(ProviderContainer *container, detail::ValueNode<T> *node, std::weak_ptr<int> alive)
        : m_container(container)
        , m_node(node)
        , m_alive(std::move(alive))
    {
    }
    ProviderContainer *m_container = nullptr;
    detail::ValueNode<T> *m_node = nullptr;
    std::weak_ptr<int> m_alive;
};

// Ends a listener before its context goes. Not closing it is fine: the listener
// then lives as long as its context (and the container).
class Subscription
{
public:
    Subscription() = default;
    void close();
    bool isActive() const;

private:
    friend class ProviderContainer;
    Subscription(ProviderContainer *container, detail::ListenerBase *listener)
        : m_container(container)
        , m_listener(listener)
        , m_alive(listener->alive)
    {
    }
    ProviderContainer *m_container = nullptr;
    detail::ListenerBase *m_listener = nullptr;
    std::weak_ptr<int> m_alive; // gone once the listener is removed or the container is destroyed
};

struct ListenOptions
{
    // Also call the listener at once with the current value (previous none).
    bool fireImmediately = false;
};

template<typename T> using Listener = std::function<void(const std::optional<T> &previous, const T &next)>;

// ---- the container --------------------------------------------------------------

class ProviderContainer
{
public:
    explicit ProviderContainer(QList<Override> overrides = {});
    ~ProviderContainer();
    ProviderContainer(const ProviderContainer &) = delete;
    ProviderContainer &operator=(const ProviderContainer &) = delete;

    // The current value, built or recomputed first when needed.
    template<typename T> T read(const ProviderRef<T> &provider)
    {
        auto *node = nodeFor(provider);
        refresh(node);
        considerRelease(node);
        return *node->value;
    }

    template<typename T, typename S> S read(const Selection<T, S> &selection) { return selection.part(read(selection.source)); }

    // Replaces the value of a state provider; observers hear of it by the
    // provider's rule before this returns.
    template<typename T, typename V>
    requires std::is_convertible_v<V, T>
    void set(const StateRef<T> &provider, V &&value)
    {
        auto *node = nodeFor(provider);
        refresh(node); // the previous value exists before it is replaced
        store(node, T(std::forward<V>(value)));
        considerRelease(node);
    }

    // Replaces the value by fn(current value).
    template<typename T, typename F> void update(const StateRef<T> &provider, F &&fn) { set(provider, T(fn(read(provider)))); }

    // Calls `listener` after each change of the provider, until `context` is
    // destroyed or the subscription is closed.
    template<typename T>
    Subscription listen(const ProviderRef<T> &provider, const QObject *context, std::type_identity_t<Listener<T>> listener,
                        ListenOptions options = {});

    // Calls `listener` after each change of the selected part (by value equality).
    template<typename T, typename S>
    Subscription listen(const Selection<T, S> &selection, const QObject *context, std::type_identity_t<Listener<S>> listener,
                        ListenOptions options = {});

    // Whether the provider currently has a value in this container (tests of lifetimes).
    template<typename T> bool exists(const ProviderRef<T> &provider) const
    {
        return findNode(detail::Key { provider.def(), provider.arg().get() }) != nullptr;
    }

    // Disposes at once every provider released when unobserved that nothing
    // watches or listens to. Otherwise this runs on the next turn of the event loop.
    void releaseUnobserved();

    // How many times builds ran, for tests that count recomputations.
    quint64 buildCount() const { return m_buildCount; }

private:
    friend class Ref;
    friend class Subscription;
    template<typename T> friend class Emitter;
    template<typename T> friend struct detail::ValueNode;

    template<typename T> detail::ValueNode<T> *nodeFor(const ProviderRef<T> &provider)
    {
        const detail::Key key { provider.def(), provider.arg().get() };
        if (auto *found = findNode(key))
            return static_cast<detail::ValueNode<T> *>(found);
        auto node = std::make_unique<detail::ValueNode<T>>();
        node->def = provider.def();
        node->arg = provider.arg();
        node->build = provider.def()->buildFor(provider.arg(), overrideFor(provider.def()));
        auto *raw = node.get();
        m_nodes.emplace(detail::Key { raw->def, raw->arg.get() }, std::move(node));
        return raw;
    }

    template<typename T> void store(detail::ValueNode<T> *node, T value)
    {
        Q_ASSERT_X(m_building == 0, "ProviderContainer", "a build must not change providers");
        const bool changed = !node->value || detail::shouldNotify(node->def->notify, *node->value, value);
        node->value = std::move(value);
        if (changed)
            changedNode(node);
    }

    detail::NodeBase *findNode(const detail::Key &key) const;
    const void *overrideFor(const void *def) const;
    void refresh(detail::NodeBase *node);
    bool dependencyChanged(detail::Dependency &dep);
    void beginBuild(detail::NodeBase *node, std::vector<detail::Dependency> &oldDependencies);
    void endBuild(detail::NodeBase *node, std::vector<detail::Dependency> &oldDependencies);
    void changedNode(detail::NodeBase *node);
    void markDependents(detail::NodeBase *node);
    void flush();
    Subscription addListener(detail::NodeBase *node, std::unique_ptr<detail::ListenerBase> listener, const QObject *context);
    void removeListener(detail::ListenerBase *listener);
    void considerRelease(detail::NodeBase *node);
    void dispose(detail::NodeBase *node);
    void post(std::function<void()> fn);

    QHash<const void *, std::shared_ptr<const void>> m_overrides;
    std::unordered_map<detail::Key, std::unique_ptr<detail::NodeBase>, detail::KeyHash> m_nodes;
    std::unordered_map<detail::ListenerBase *, std::unique_ptr<detail::ListenerBase>> m_listeners;
    std::vector<detail::NodeBase *> m_pending; // listened nodes to bring up to date
    QSet<detail::NodeBase *> m_releaseCandidates;
    QObject m_anchor; // receiver of context and event-loop connections
    quint64 m_listenerOrder = 0;
    quint64 m_buildCount = 0;
    int m_building = 0;
    bool m_flushing = false;
    bool m_releasePosted = false;
    bool m_listenersRemoved = false;
};

// ---- what a build gets ----------------------------------------------------------

class Ref
{
public:
    // The value of `provider`; this provider is recomputed when it changes.
    template<typename T> T watch(const ProviderRef<T> &provider)
    {
        auto *source = m_container.nodeFor(provider);
        m_container.refresh(source);
        depend(source, {});
        return *source->value;
    }

    // The selected part; this provider is recomputed only when the part changes.
    template<typename T, typename S> S watch(const Selection<T, S> &selection)
    {
        auto *source = m_container.nodeFor(selection.source);
        m_container.refresh(source);
        auto seen = std::make_shared<S>(selection.part(*source->value));
        depend(source, [source, part = selection.part, seen] {
            S now = part(*source->value);
            if (detail::valuesEqual(*seen, now))
                return false;
            *seen = std::move(now);
            return true;
        });
        return *seen;
    }

    // The value without depending on it.
    template<typename T> T read(const ProviderRef<T> &provider) { return m_container.read(provider); }

    // Runs when this provider is rebuilt or disposed.
    void onDispose(std::function<void()> fn) { m_node.disposers.push_back(std::move(fn)); }

    // Sets this provider's value later (stream items, future outcomes). T must
    // be the provider's value type.
    template<typename T> Emitter<T> emitter()
    {
        auto *node = dynamic_cast<detail::ValueNode<T> *>(&m_node);
        Q_ASSERT_X(node, "Ref::emitter", "the type is not the provider's value type");
        return Emitter<T>(&m_container, node, m_node.alive);
    }

    ProviderContainer &container() { return m_container; }

private:
    template<typename T> friend struct detail::ValueNode;
    Ref(ProviderContainer &container, detail::NodeBase &node)
        : m_container(container)
        , m_node(node)
    {
    }
    void depend(detail::NodeBase *source, std::function<bool()> partChanged);

    ProviderContainer &m_container;
    detail::NodeBase &m_node;
};

// ---- template bodies ------------------------------------------------------------

namespace detail {

template<typename T> void ValueNode<T>::rebuild(ProviderContainer &container)
{
    std::vector<Dependency> oldDependencies;
    container.beginBuild(this, oldDependencies);
    std::optional<T> next;
    try {
        Ref ref(container, *this);
        next.emplace(build(ref));
    } catch (...) {
        container.endBuild(this, oldDependencies);
        throw;
    }
    container.endBuild(this, oldDependencies);
    const bool changed = !value || shouldNotify(def->notify, *value, *next);
    value = std::move(next);
    if (changed)
        ++version;
}

template<typename T> struct WholeListener final : ListenerBase
{
    Listener<T> callback;
    std::optional<T> last;

    void deliver() override
    {
        const T &next = *static_cast<ValueNode<T> *>(node)->value;
        std::optional<T> previous = std::exchange(last, next);
        callback(previous, next);
    }
};

template<typename T, typename S> struct PartListener final : ListenerBase
{
    Listener<S> callback;
    std::function<S(const T &)> part;
    std::optional<S> last;

    void deliver() override
    {
        S next = part(*static_cast<ValueNode<T> *>(node)->value);
        if (last && valuesEqual(*last, next))
            return;
        std::optional<S> previous = std::exchange(last, next);
        callback(previous, next);
    }
};

} // namespace detail

template<typename T> void Emitter<T>::operator()(T value) const
{
    if (m_alive.expired())
        return;
    if (m_container->m_building > 0) {
        // A source that answers at once, inside a build: the value lands on
        // the next turn of the event loop, when builds are over.
        m_container->post([*this, value = std::move(value)]() mutable { (*this)(std::move(value)); });
        return;
    }
    m_container->store(m_node, std::move(value));
}

template<typename T>
Subscription ProviderContainer::listen(const ProviderRef<T> &provider, const QObject *context,
                                       std::type_identity_t<Listener<T>> listener, ListenOptions options)
{
    auto *node = nodeFor(provider);
    refresh(node);
    auto l = std::make_unique<detail::WholeListener<T>>();
    l->callback = std::move(listener);
    l->last = *node->value;
    auto *raw = l.get();
    Subscription sub = addListener(node, std::move(l), context);
    if (options.fireImmediately) {
        raw->last.reset();
        raw->deliver();
    }
    return sub;
}

template<typename T, typename S>
Subscription ProviderContainer::listen(const Selection<T, S> &selection, const QObject *context,
                                       std::type_identity_t<Listener<S>> listener, ListenOptions options)
{
    auto *node = nodeFor(selection.source);
    refresh(node);
    auto l = std::make_unique<detail::PartListener<T, S>>();
    l->callback = std::move(listener);
    l->part = selection.part;
    l->last = selection.part(*node->value);
    auto *raw = l.get();
    Subscription sub = addListener(node, std::move(l), context);
    if (options.fireImmediately) {
        raw->last.reset();
        raw->deliver();
    }
    return sub;
}

} // namespace tv::state
