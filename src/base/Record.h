#pragma once

// The value convention of every record of the application.
//
// A record is a struct that derives from `tv::Record<Self>`, holds its fields
// as plain members with their defaults, and lists them once in `fields()`:
//
//   struct Tun : tv::Record<Tun>
//   {
//       bool enable = false;
//       QString device = QStringLiteral("Quellon");
//       bool autoRoute = false;
//       ...
//       static constexpr const char *typeName = "Tun";
//       static constexpr auto fields()
//       {
//           return std::tuple{
//               tv::field(&Tun::enable, "enable"),
//               tv::field(&Tun::device, "device"),
//               tv::field(&Tun::autoRoute, "autoRoute", "auto-route"),
//               ...
//           };
//       }
//   };
//
// From that one declaration the record gets:
//   - operator== : exact type, then every field in declared order by its kind
//     (ValueTraits): collections deeply, sets and maps without regard to order;
//   - qHash      : agrees with ==, so records go into QSet and QHash;
//   - tv::recordText(r) / toString : "Tun(enable: false, device: Quellon, ...)";
//   - tv::toJson(r) : every field in declared order, an absent optional as null;
//   - tv::fromJson<T>(j) : missing or null keys keep the field's default (an
//     optional field becomes absent), a value of the wrong JSON type throws
//     DecodeError with the key path, unknown keys are ignored.
//
// Field rules beyond the default (combine with |):
//   tv::Required        a missing or null key is an error
//   tv::DefaultOnError  the value must have the right JSON type, but anything
//                       wrong inside it gives the field's default
//   tv::DefaultOnAny    anything wrong, the JSON type included, gives the default
//   tv::Secret          the text form shows "****" instead of the value
//
// A field whose JSON form differs from its kind's (say an enumeration written
// in another table) names its own codec: tv::field<MyCodec>(&R::m, "m"). A
// codec has static encode(const M&) -> Json, decode(const Json&) -> M and
// accepts(const Json&) -> bool.
//
// Every use of a record's operations would otherwise compile them again in each
// file. A record's header therefore declares them extern at global scope after
// the record, and exactly one .cpp of the library that owns the record
// compiles them:
//
//   TV_RECORD_EXTERN(tv::config::Tun);        // in Tun.h
//   TV_RECORD_INSTANTIATE(tv::config::Tun);   // in Tun.cpp
//
// Generic records (Result<T>, VM2...) are left to ordinary instantiation.
//
// Copy-with is a copy plus assignment: `auto next = cfg; next.dns.enable = false;`.
// Copies share their collections (Qt's implicit sharing), so comparing a record
// with a copy of itself walks only what was replaced. Where "not given" differs
// from "given as none" the field is std::optional: assigning std::nullopt clears it.

#include "base/Value.h"

#include <QDebug>

#include <tuple>

namespace tv {

enum FieldRule : unsigned {
    NoRule = 0,
    Required = 1u << 0,
    DefaultOnError = 1u << 1,
    DefaultOnAny = 1u << 2,
    Secret = 1u << 3,
};

constexpr FieldRule operator|(FieldRule a, FieldRule b)
{
    return FieldRule(unsigned(a) | unsigned(b));
}

template<typename R, typename M, typename Codec>
struct FieldDesc
{
    using Record = R;
    using Member = M;
    using CodecT = Codec;

    M R::*member;
    const char *name; // the field's name in the text form
    const char *key; // the JSON key
    FieldRule rules;

    const M &get(const R &r) const { return r.*member; }
    M &get(R &r) const { return r.*member; }
};

template<typename Codec = void, typename R, typename M>
constexpr auto field(M R::*member, const char *name, const char *key, FieldRule rules = NoRule)
{
    using C = std::conditional_t<std::is_void_v<Codec>, ValueTraits<M>, Codec>;
    return FieldDesc<R, M, C>{member, name, key, rules};
}

template<typename Codec = void, typename R, typename M>
constexpr auto field(M R::*member, const char *name, FieldRule rules = NoRule)
{
    return field<Codec>(member, name, name, rules);
}

template<typename T>
concept RecordType = requires {
    T::fields();
    T::typeName;
};

template<typename T>
QString recordTypeName()
{
    if constexpr (std::is_invocable_v<decltype(T::typeName)>)
        return QString(T::typeName());
    else
        return QString::fromLatin1(T::typeName);
}

template<RecordType T>
bool recordEqual(const T &a, const T &b)
{
    if (&a == &b)
        return true;
    return std::apply(
        [&](const auto &...f) {
            return (ValueTraits<std::remove_cvref_t<decltype(f.get(a))>>::equal(f.get(a), f.get(b)) && ...);
        },
        T::fields());
}

template<RecordType T>
size_t recordHash(const T &r, size_t seed = 0)
{
    size_t h = qHash(recordTypeName<T>(), seed);
    std::apply(
        [&](const auto &...f) {
            ((h = qHashMulti(0, h, ValueTraits<std::remove_cvref_t<decltype(f.get(r))>>::hash(f.get(r), 0))), ...);
        },
        T::fields());
    return h;
}

template<RecordType T>
QString recordText(const T &r)
{
    QString out = recordTypeName<T>() + u'(';
    bool first = true;
    std::apply(
        [&](const auto &...f) {
            auto one = [&](const auto &fd) {
                if (!first)
                    out += QStringLiteral(", ");
                first = false;
                out += QLatin1String(fd.name) + QStringLiteral(": ");
                if (fd.rules & Secret)
                    out += QStringLiteral("****");
                else
                    out += ValueTraits<std::remove_cvref_t<decltype(fd.get(r))>>::text(fd.get(r));
            };
            (one(f), ...);
        },
        T::fields());
    out += u')';
    return out;
}

template<RecordType T>
Json toJson(const T &r)
{
    Json out = Json::object();
    std::apply([&](const auto &...f) { ((out[f.key] = std::remove_cvref_t<decltype(f)>::CodecT::encode(f.get(r))), ...); },
               T::fields());
    return out;
}

namespace detail {

template<typename T>
struct IsOptional : std::false_type
{
};
template<typename T>
struct IsOptional<std::optional<T>> : std::true_type
{
};

template<typename Desc, typename T>
void decodeField(const Desc &f, const Json &obj, T &out)
{
    using M = typename Desc::Member;
    using Codec = typename Desc::CodecT;
    const auto it = obj.find(f.key);
    const bool absent = it == obj.end() || it->is_null();
    if (absent) {
        if (f.rules & Required)
            throw DecodeError("required key is missing", f.key);
        if constexpr (IsOptional<M>::value)
            f.get(out) = std::nullopt;
        return; // keeps the default of a default-constructed record
    }
    if (f.rules & DefaultOnAny) {
        try {
            f.get(out) = Codec::decode(*it);
        } catch (const DecodeError &) {
            f.get(out) = M(f.get(T{}));
        }
        return;
    }
    if (f.rules & DefaultOnError) {
        if (!Codec::accepts(*it))
            throw DecodeError("unexpected " + jsonTypeName(*it), f.key);
        try {
            f.get(out) = Codec::decode(*it);
        } catch (const DecodeError &) {
            f.get(out) = M(f.get(T{}));
        }
        return;
    }
    try {
        f.get(out) = Codec::decode(*it);
    } catch (const DecodeError &e) {
        throw e.within(f.key);
    }
}

} // namespace detail

// Reads a record from a JSON object; throws DecodeError (with the key path).
template<RecordType T>
T fromJson(const Json &j)
{
    if (!j.is_object())
        throw DecodeError("expected object, got " + jsonTypeName(j));
    T out{};
    std::apply([&](const auto &...f) { (detail::decodeField(f, j, out), ...); }, T::fields());
    return out;
}

// CRTP base that gives a record its operators from `fields()`. It holds no data.
template<typename Self>
struct Record
{
    friend bool operator==(const Self &a, const Self &b) { return recordEqual(a, b); }
    friend size_t qHash(const Self &r, size_t seed = 0) { return recordHash(r, seed); }
    friend QDebug operator<<(QDebug d, const Self &r)
    {
        QDebugStateSaver saver(d);
        d.noquote() << recordText(r);
        return d;
    }

    QString toString() const { return recordText(static_cast<const Self &>(*this)); }
    Json toJson() const { return tv::toJson(static_cast<const Self &>(*this)); }
    static Self fromJson(const Json &j) { return tv::fromJson<Self>(j); }
};

// Nested records are fields like any other.
template<typename T>
struct ValueTraits<T, std::enable_if_t<RecordType<T>>>
{
    static bool equal(const T &a, const T &b) { return recordEqual(a, b); }
    static size_t hash(const T &v, size_t seed) { return recordHash(v, seed); }
    static QString text(const T &v) { return recordText(v); }
    // Through the record's own members, so a record that reads or writes
    // itself specially (hiding Record's fromJson/toJson) is honoured when nested.
    static Json encode(const T &v) { return v.toJson(); }
    static bool accepts(const Json &j) { return j.is_object(); }
    static T decode(const Json &j) { return T::fromJson(j); }
};

} // namespace tv

// Declares (with `extern`) or defines the instantiations of a record's
// operations; see the top of this file. Type is fully qualified.
#define TV_RECORD_OPERATIONS_(Prefix, Type)                                                                            \
    Prefix template bool tv::recordEqual<Type>(const Type &, const Type &);                                            \
    Prefix template size_t tv::recordHash<Type>(const Type &, size_t);                                                 \
    Prefix template QString tv::recordText<Type>(const Type &);                                                        \
    Prefix template tv::Json tv::toJson<Type>(const Type &);                                                           \
    Prefix template Type tv::fromJson<Type>(const tv::Json &)

#define TV_RECORD_EXTERN(Type) TV_RECORD_OPERATIONS_(extern, Type)
#define TV_RECORD_INSTANTIATE(Type) TV_RECORD_OPERATIONS_(, Type)
