#pragma once

// The proxy servers' names of a profile, for campus network mode when the
// service's remote configuration gives no fixed address pairs: first by
// scanning the profile's stored YAML text line by line, else through the
// configuration the core parses. Addresses are never part of the list; none of
// these functions fails.
//
// The profile's file and the core's parse belong to the profiles library above
// this one: they come in as callables.

#include "base/Json.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace tv::core {

// True for a value that is no server name: empty, an IPv4 literal, or holding
// ":" and longer than two characters (an IPv6 literal, a name with a port).
bool isLeftOutServerValue(const QString &value);

// The name inside a raw value: between its quotes, or cut at the first blank,
// ",", "#" or "}" after the first character (the end of a flow map such as
// "{name: a, server: a.example}"); trimmed.
QString cleanServerValue(const QString &value);

// The "server" values of the proxies section of a profile's text, in the
// order first found, without repeats.
QStringList extractServerDomains(const QString &text);

// The profile's bytes, unscrambled; none when its file does not exist. May throw.
using ProfileBytesReader = std::function<std::optional<QByteArray>()>;
using ServerNamesFallback = std::function<QCoro::Task<QStringList>()>;

// The names in the profile's text; `fallback` (configServerDomains) when the
// file is missing, unreadable, not UTF-8, blank or names no server.
QCoro::Task<QStringList> profileServerDomains(ProfileBytesReader readProfile, ServerNamesFallback fallback);

// The core's parse of a stored profile ("getProfileConfig"); may throw.
using ProfileConfigReader = std::function<QCoro::Task<Json>(qint64 profileId)>;

// The "server" values of the "proxies" list of the current profile's parsed
// configuration; empty without a current profile or on any failure.
QCoro::Task<QStringList> configServerDomains(std::optional<qint64> currentProfileId, ProfileConfigReader getProfileConfig);

} // namespace tv::core
