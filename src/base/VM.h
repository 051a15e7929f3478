#pragma once

// Generic value tuples VM2 ... VM5, used as selections of a few values (a
// derived provider notifies only when its selection changes by value) and as
// the argument of background jobs.
//
// They are records like any other: fields a ... e, equality, hash, text form
// and JSON from the record mechanism. The type arguments are part of the type,
// so VM2<int, QString> and VM2<double, QString> are different types that never
// compare; the hash starts from the name with the type arguments, and the text
// form shows them: "VM2<int, String>(a: 1, b: x)".

#include "base/Record.h"

namespace tv {

// The name of a field type inside a generic record's text form.
template<typename T, typename = void> struct TypeName; // no default: add a specialisation for a new kind

template<> struct TypeName<bool>
{
    static QString name() { return QStringLiteral("bool"); }
};
template<> struct TypeName<int>
{
    static QString name() { return QStringLiteral("int"); }
};
template<> struct TypeName<qint64>
{
    static QString name() { return QStringLiteral("int64"); }
};
template<> struct TypeName<double>
{
    static QString name() { return QStringLiteral("double"); }
};
template<> struct TypeName<QString>
{
    static QString name() { return QStringLiteral("String"); }
};
template<> struct TypeName<QDateTime>
{
    static QString name() { return QStringLiteral("DateTime"); }
};
template<> struct TypeName<Json>
{
    static QString name() { return QStringLiteral("Object"); }
};
template<typename E> struct TypeName<E, std::enable_if_t<TvEnum<E>>>
{
    static QString name() { return fromStd(enumMeta<E>().enumName); }
};
template<typename R> struct TypeName<R, std::enable_if_t<RecordType<R>>>
{
    static QString name() { return recordTypeName<R>(); }
};
template<typename T> struct TypeName<std::optional<T>>
{
    static QString name() { return TypeName<T>::name() + u'?'; }
};
template<typename T> struct TypeName<QList<T>>
{
    static QString name() { return QStringLiteral("List<") + TypeName<T>::name() + u'>'; }
};
template<typename T> struct TypeName<QSet<T>>
{
    static QString name() { return QStringLiteral("Set<") + TypeName<T>::name() + u'>'; }
};
template<typename K, typename V> struct TypeName<QHash<K, V>>
{
    static QString name()
    {
        return QStringLiteral("Map<") + TypeName<K>::name() + QStringLiteral(", ") + TypeName<V>::name() + u'>';
    }
};
template<typename K, typename V> struct TypeName<QMap<K, V>> : TypeName<QHash<K, V>>
{
};
template<typename K, typename V> struct TypeName<OrderedMap<K, V>> : TypeName<QHash<K, V>>
{
};

template<typename T> QString typeNameOf()
{
    return TypeName<T>::name();
}

namespace detail {

template<typename... Ts> QString genericName(const char *base)
{
    QStringList args { typeNameOf<Ts>()... };
    return QLatin1String(base) + u'<' + args.join(QStringLiteral(", ")) + u'>';
}

} // namespace detail

template<typename A, typename B> struct VM2 : Record<VM2<A, B>>
{
    A a {};
    B b {};

    VM2() = default;
    VM2(A a_, B b_)
        : a(std::move(a_))
        , b(std::move(b_))
    {
    }

    static QString typeName() { return detail::genericName<A, B>("VM2"); }
    static constexpr auto fields() { return std::tuple { field(&VM2::a, "a"), field(&VM2::b, "b") }; }
};

template<typename A, typename B, typename C> struct VM3 : Record<VM3<A, B, C>>
{
    A a {};
    B b {};
    C c {};

    VM3() = default;
    VM3(A a_, B b_, C c_)
        : a(std::move(a_))
        , b(std::move(b_))
        , c(std::move(c_))
    {
    }

    static QString typeName() { return detail::genericName<A, B, C>("VM3"); }
    static constexpr auto fields() { return std::tuple { field(&VM3::a, "a"), field(&VM3::b, "b"), field(&VM3::c, "c") }; }
};

template<typename A, typename B, typename C, typename D> struct VM4 : Record<VM4<A, B, C, D>>
{
    A a {};
    B b {};
    C c {};
    D d {};

    VM4() = default;
    VM4(A a_, B b_, C c_, D d_)
        : a(std::move(a_))
        , b(std::move(b_))
        , c(std::move(c_))
        , d(std::move(d_))
    {
    }

    static QString typeName() { return detail::genericName<A, B, C, D>("VM4"); }
    static constexpr auto fields()
    {
        return std::tuple { field(&VM4::a, "a"), field(&VM4::b, "b"), field(&VM4::c, "c"), field(&VM4::d, "d") };
    }
};

template<typename A, typename B, typename C, typename D, typename E> struct VM5 : Record<VM5<A, B, C, D, E>>
{
    A a {};
    B b {};
    C c {};
    D d {};
    E e {};

    VM5() = default;
    VM5(A a_, B b_, C c_, D d_, E e_)
        : a(std::move(a_))
        , b(std::move(b_))
        , c(std::move(c_))
        , d(std::move(d_))
        , e(std::move(e_))
    {
    }

    static QString typeName() { return detail::genericName<A, B, C, D, E>("VM5"); }
    static constexpr auto fields()
    {
        return std::tuple { field(&VM5::a, "a"), field(&VM5::b, "b"), field(&VM5::c, "c"), field(&VM5::d, "d"),
                            field(&VM5::e, "e") };
    }
};

} // namespace tv
