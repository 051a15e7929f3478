#pragma once

// Enumerations with one table of names and stored texts.
//
//   TV_ENUM(Mode, rule, global, direct)
//
// declares `enum class Mode { rule, global, direct }` and its table. A value is
// stored under its name unless the enumeration gives other stored texts:
//
//   TV_ENUM_STORED(DnsMode, (normal, fakeIp, redirHost, hosts), "normal", "fake-ip", "redir-host", "hosts")
//
// Values count from 0 in declared order (their position, `enumIndex`). Names
// that are C++ keywords take a trailing underscore in the code (`delete_`);
// the underscore is not part of the name or the stored text.

#include "base/Json.h"

#include <QString>

#include <optional>

#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace tv {

struct EnumMeta
{
    EnumMeta(std::string_view enumName, std::string_view valueList);
    EnumMeta(std::string_view enumName, std::string_view valueList, std::vector<std::string> storedTexts);

    std::string enumName;
    std::vector<std::string> names;
    std::vector<std::string> stored;

    // "a, b, c": the supported stored texts, for error messages.
    std::string storedList() const;
    // Position of `text` among the stored texts, -1 when it is none of them.
    int indexOfStored(std::string_view text) const;
};

// Found by argument-dependent lookup: TV_ENUM defines `tvEnumMeta(E)` beside E.
template<typename E>
concept TvEnum = std::is_enum_v<E> && requires(E e) {
    { tvEnumMeta(e) } -> std::same_as<const EnumMeta &>;
};

template<TvEnum E>
const EnumMeta &enumMeta()
{
    return tvEnumMeta(E{});
}

template<TvEnum E>
int enumIndex(E value)
{
    return static_cast<int>(value);
}

template<TvEnum E>
int enumCount()
{
    return static_cast<int>(enumMeta<E>().names.size());
}

template<TvEnum E>
std::vector<E> enumValues()
{
    std::vector<E> values;
    for (int i = 0; i < enumCount<E>(); ++i)
        values.push_back(static_cast<E>(i));
    return values;
}

// The value's name ("fakeIp").
template<TvEnum E>
QString enumName(E value)
{
    return fromStd(enumMeta<E>().names.at(static_cast<size_t>(value)));
}

// The text form of a value: the enumeration's name, a dot and the value's name ("DnsMode.fakeIp").
template<TvEnum E>
QString enumText(E value)
{
    const EnumMeta &m = enumMeta<E>();
    return fromStd(m.enumName + '.' + m.names.at(static_cast<size_t>(value)));
}

// The stored or exchanged text ("fake-ip").
template<TvEnum E>
std::string enumStored(E value)
{
    return enumMeta<E>().stored.at(static_cast<size_t>(value));
}

template<TvEnum E>
QString enumStoredText(E value)
{
    return fromStd(enumStored(value));
}

// Reads a stored text; an unknown text is a DecodeError that names it and lists
// the supported texts. Matching is case-sensitive.
template<TvEnum E>
E enumFromStored(std::string_view text)
{
    const EnumMeta &m = enumMeta<E>();
    const int i = m.indexOfStored(text);
    if (i < 0)
        throw DecodeError("'" + std::string(text) + "' is not one of " + m.storedList());
    return static_cast<E>(i);
}

template<TvEnum E>
E enumFromStoredText(const QString &text)
{
    return enumFromStored<E>(toStd(text));
}

// Looks a stored text up without throwing.
template<TvEnum E>
std::optional<E> enumTryFromStored(std::string_view text)
{
    const int i = enumMeta<E>().indexOfStored(text);
    if (i < 0)
        return std::nullopt;
    return static_cast<E>(i);
}

} // namespace tv

#define TV_ENUM(Name, ...)                                                                                   \
    enum class Name { __VA_ARGS__ };                                                                         \
    inline const ::tv::EnumMeta &tvEnumMeta(Name)                                                            \
    {                                                                                                        \
        static const ::tv::EnumMeta meta(#Name, #__VA_ARGS__);                                               \
        return meta;                                                                                         \
    }

#define TV_ENUM_UNPAREN(...) __VA_ARGS__

// TV_ENUM_STORED(DnsMode, (normal, fakeIp, redirHost, hosts), "normal", "fake-ip", "redir-host", "hosts")
#define TV_ENUM_STORED(Name, values, ...)                                                                    \
    enum class Name { TV_ENUM_UNPAREN values };                                                              \
    inline const ::tv::EnumMeta &tvEnumMeta(Name)                                                            \
    {                                                                                                        \
        static const ::tv::EnumMeta meta(#Name, #values, std::vector<std::string>{__VA_ARGS__});             \
        return meta;                                                                                         \
    }
