/*
 * Loads and saves the list of landing proxies, split between a JSON preference and the secret
 * store. Loading decodes the document, fills in the passwords by entry id and saves at once when
 * the document needs repair. Saving works the other way: it first compares with the stored
 * document to find removed entries, then updates the secrets, and writes the password-free
 * document last. The id ties the two halves together, so it must stay stable between runs.
 */
#include "core/LandingProxy.h"

#include "base/Ids.h"

#include <QSet>

namespace tv::core {

LandingProxy LandingProxy::fromJson(const Json &j)
{
    // The qualified name reaches the general record decoder; the plain name would mean this
    // function itself.
    LandingProxy p = tv::fromJson<LandingProxy>(j);
    const auto id = j.find("id");
    // Only an absent or null id is replaced; an empty text counts as an id.
    if (id == j.end() || id->is_null())
        p.id = QString::number(IdGenerator::instance().nextId());
    return p;
}

QString landingPasswordName(const QString &id)
{
    // Id "17" gives "landing_proxy.password.17". Stored passwords are found by this name alone, so
    // changing the prefix would lose them.
    return QStringLiteral("landing_proxy.password.") + id;
}

LandingProxyStore LandingProxyStore::create(std::optional<QString> activeId, QList<LandingProxy> items)
{
    LandingProxyStore store;
    store.activeId = std::move(activeId);
    store.items = std::move(items);
    return store;
}

LandingProxyStore LandingProxyStore::fromJson(const Json &j)
{
    return tv::fromJson<LandingProxyStore>(j);
}

// Returns a copy of the first match, so changing it leaves the list as it was.
std::optional<LandingProxy> LandingProxyStore::active() const
{
    if (!activeId)
        return std::nullopt;
    for (const LandingProxy &p : items) {
        if (p.id == *activeId)
            return p;
    }
    return std::nullopt;
}

namespace {

// Absent text, broken JSON, a non-object and a failed decoding all give none; the document is
// taken whole or not at all.
std::optional<LandingProxyStore> readStored(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    try {
        const Json j = parseJson(text->toUtf8());
        if (!j.is_object())
            return std::nullopt;
        return LandingProxyStore::fromJson(j);
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

QCoro::Task<std::optional<QString>> readPreference(config::Preferences &prefs)
{
    try {
        co_return co_await prefs.getString(config::prefs::landingProxy());
    } catch (const std::exception &) {
        // A value of another type reads like an unreadable one.
        co_return std::nullopt;
    }
}

} // namespace

QCoro::Task<LandingProxyStore> LandingProxyStore::load(config::Preferences &prefs, config::SecretStore &secrets)
{
    const std::optional<QString> text = co_await readPreference(prefs);
    std::optional<LandingProxyStore> stored = readStored(text);
    if (!stored)
        co_return create();
    LandingProxyStore store = std::move(*stored);
    // An entry without an id got a fresh one and an older document may carry
    // passwords: written back at once, so the ids stay what the page and the
    // configuration generation see, and no password stays in the preference.
    bool rewrite = false;
    // Parsed a second time because the decoded entries no longer show which ids were missing. The
    // text is known to parse, since readStored accepted it.
    if (const Json parsed = parseJson(text->toUtf8()); parsed.contains("items") && parsed["items"].is_array()) {
        for (const Json &item : parsed["items"]) {
            const auto id = item.find("id");
            if (id == item.end() || id->is_null())
                rewrite = true;
        }
    }
    for (LandingProxy &p : store.items) {
        // A password in the document wins over the stored secret, which is not even read; the save
        // below then overwrites it.
        if (!p.password.isEmpty()) {
            rewrite = true;
            continue;
        }
        const std::optional<QString> kept = co_await secrets.read(landingPasswordName(p.id));
        if (kept)
            p.password = *kept;
    }
    // save takes its own copy, so the passwords it clears are still present in the store returned
    // here.
    if (rewrite)
        co_await save(store, prefs, secrets);
    co_return store;
}

QCoro::Task<bool> LandingProxyStore::save(LandingProxyStore store, config::Preferences &prefs, config::SecretStore &secrets)
{
    bool ok = true;
    // Ids of the previous document whose passwords must go with them.
    QSet<QString> dropped;
    // Must be read before the new document replaces it. With ids 1 and 2 stored and 2 and 3 now
    // saved, only 1 stays in the set, and its secret is removed.
    const std::optional<QString> previousText = co_await readPreference(prefs);
    if (const auto previous = readStored(previousText)) {
        for (const LandingProxy &p : previous->items)
            dropped.insert(p.id);
    }
    for (LandingProxy &p : store.items) {
        dropped.remove(p.id);
        const QString name = landingPasswordName(p.id);
        bool done = false;
        if (p.password.isEmpty())
            done = co_await secrets.remove(name);
        else
            done = co_await secrets.write(name, p.password);
        // The result is combined after the call, so one refusal does not keep the remaining
        // entries from being handled.
        ok = ok && done;
        // Has to happen before toJson below, which would otherwise write the password into the
        // preference.
        p.password.clear();
    }
    for (const QString &id : std::as_const(dropped)) {
        const bool done = co_await secrets.remove(landingPasswordName(id));
        ok = ok && done;
    }
    const QString text = QString::fromUtf8(dumpJson(store.toJson()));
    const bool written = co_await prefs.setString(config::prefs::landingProxy(), text);
    co_return ok &&written;
}

} // namespace tv::core

// Counterparts of the TV_RECORD_EXTERN lines in the header; a new record type declared there needs
// its line here.
TV_RECORD_INSTANTIATE(tv::core::LandingProxy);
TV_RECORD_INSTANTIATE(tv::core::LandingProxyStore);
