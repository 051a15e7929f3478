#pragma once

// The landing proxies: further proxy servers (SOCKS5 or HTTP) that the user
// puts behind every node of the subscription, at most one active at a time.
//
// The list lives in the preference "landing_proxy" as JSON; the entries'
// passwords do not. Each non-empty password is kept in the secret store under
// landingPasswordName(id) and the document carries "password" as the empty
// text. A document an older version stored with passwords in it is read as it
// is, and its passwords move to the secret store as it is loaded.
//
// The configuration generation (CoreConfigGenerator.h) reads the same store at
// every apply; nothing here is cached.

#include "base/Record.h"
#include "config/Preferences.h"
#include "config/SecretStore.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <optional>

namespace tv::core {

struct LandingProxy : Record<LandingProxy>
{
    QString id; // unique in the list; see fromJson
    QString label;
    QString ip; // IP address or host name
    int port = 1080;
    QString username;
    QString password;
    QString protocol = QStringLiteral("socks5"); // "socks5" or "http"

    // An entry without "id" gets a fresh unique id (IdGenerator::nextId in
    // decimal), so two such entries never share one and one toggle never
    // activates both. Throws DecodeError for a value of the wrong type.
    static LandingProxy fromJson(const Json &j);

    static constexpr const char *typeName = "LandingProxy";
    static constexpr auto fields()
    {
        return std::tuple {
            field(&LandingProxy::id, "id"),
            field(&LandingProxy::label, "label"),
            field(&LandingProxy::ip, "ip"),
            field(&LandingProxy::port, "port"),
            field(&LandingProxy::username, "username"),
            field(&LandingProxy::password, "password", Secret),
            field(&LandingProxy::protocol, "protocol"),
        };
    }
};

// The name of an entry's password in the secret store.
QString landingPasswordName(const QString &id);

struct LandingProxyStore : Record<LandingProxyStore>
{
    std::optional<QString> activeId; // none: no landing proxy is active
    QList<LandingProxy> items; // in the order the user added them

    static LandingProxyStore create(std::optional<QString> activeId = std::nullopt, QList<LandingProxy> items = {});
    // "activeId" absent: none; "items" absent: empty. Throws DecodeError.
    static LandingProxyStore fromJson(const Json &j);

    // The active entry; none when activeId names no entry.
    std::optional<LandingProxy> active() const;

    // The stored store with the passwords from the secret store; an absent,
    // unreadable or wrongly shaped preference gives an empty store. A document
    // with a password in it, or an entry without an id, is saved back at once
    // (the password moves to the secret store, the fresh id is kept). Never throws.
    static QCoro::Task<LandingProxyStore> load(config::Preferences &prefs, config::SecretStore &secrets);
    // Puts each non-empty password into the secret store (removes it for an
    // empty one and for ids no longer listed), then writes the document with
    // every password empty. False when the secret store or the preference
    // refused a value; the document never carries a password either way.
    static QCoro::Task<bool> save(LandingProxyStore store, config::Preferences &prefs, config::SecretStore &secrets);

    static constexpr const char *typeName = "LandingProxyStore";
    static constexpr auto fields()
    {
        return std::tuple {
            field(&LandingProxyStore::activeId, "activeId"),
            field(&LandingProxyStore::items, "items"),
        };
    }
};

} // namespace tv::core

TV_RECORD_EXTERN(tv::core::LandingProxy);
TV_RECORD_EXTERN(tv::core::LandingProxyStore);
