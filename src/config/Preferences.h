#pragma once

// The store of small values between runs: the settings document, its data
// version, the core patch of older data, the account values of the panel login
// and the landing-proxy settings.
//
// The values live in a JSON file ("preferences.json" in the application support
// directory) read whole through QSettings when the store opens; the file keeps
// each value's type (text, bool, integer). The account password and the panel
// token go to the protected secret store instead, and so does the WebDAV
// password of the settings document: none of them is ever written into the file.
//
// The store opens once per process. When it cannot be opened every read answers
// its empty default, every write answers false, and nothing is raised; the
// application then starts with default settings. Every operation is a coroutine
// (QCoro::Task) because the secret store answers asynchronously.

#include "base/Json.h"
#include "config/SecretStore.h"

#include <QCoro/QCoroTask>

#include <QSettings>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace tv::config {

struct Config;

// The keys of the store and the type of each value.
namespace prefs {
inline QString config() // text: the settings document as JSON
{
    return QStringLiteral("config");
}
inline QString version() // integer: data version of "config"; absent counts as 0
{
    return QStringLiteral("version");
}
inline QString clashConfig() // text: the core patch of data version 0, read by the migration only
{
    return QStringLiteral("clash_config");
}
inline QString authToken() // text: panel login token, held in the secret store
{
    return QStringLiteral("auth_token");
}
inline QString email() // text: account e-mail
{
    return QStringLiteral("email");
}
inline QString password() // text: account password, held in the secret store
{
    return QStringLiteral("password");
}
inline QString autoLogin() // bool: log in automatically at start
{
    return QStringLiteral("autoLogin");
}
inline QString rememberAccount() // bool: keep e-mail and password for the login form
{
    return QStringLiteral("rememberAccount");
}
inline QString hasLoggedInBefore() // bool: a login has happened on this machine
{
    return QStringLiteral("hasLoggedInBefore");
}
inline QString landingProxy() // text: the landing-proxy settings as JSON
{
    return QStringLiteral("landing_proxy");
}
} // namespace prefs

class Preferences
{
public:
    // Opens the key-value store; null when it cannot be opened.
    using Opener = std::function<std::unique_ptr<QSettings>()>;

    // Opens the store at once, the one time it is tried.
    Preferences(const Opener &open, std::shared_ptr<SecretStore> secrets);
    ~Preferences();

    // The process-wide store on the file "preferences.json" of the application
    // support directory and the platform's secret store, created at first use.
    static Preferences &instance();

    // The JSON file store at `path`; null when the file cannot be read or is
    // damaged (not a JSON object of texts, booleans and numbers).
    static std::unique_ptr<QSettings> openFile(const QString &path);

    // "version"; 0 when absent. Throws DecodeError for a value that is no integer.
    QCoro::Task<int> getVersion();
    // Writes 1 under "version".
    QCoro::Task<> setVersion();

    // The "config" document with the WebDAV password put back; none when it is
    // absent, damaged or not a JSON object. Never throws.
    QCoro::Task<std::optional<Json>> getConfigMap();
    // Writes the document without its WebDAV password under "config" and the
    // password to the secret store (or deletes it when there is no WebDAV
    // target). True when both took their values.
    QCoro::Task<bool> saveConfig(Config config);

    // The "clash_config" document of older data, as getConfigMap.
    QCoro::Task<std::optional<Json>> getClashConfigMap();
    // Removes "clash_config"; never fails.
    QCoro::Task<> clearClashConfig();

    // The text under `key`; none when absent. Throws DecodeError for a value of
    // another type. "password" and "auth_token" are read from the secret store
    // (a value an older installation left in the file is moved there first).
    QCoro::Task<std::optional<QString>> getString(QString key);
    QCoro::Task<bool> setString(QString key, QString value);

    // The bool under `key`; none when absent. Throws DecodeError for a value of another type.
    QCoro::Task<std::optional<bool>> getBool(QString key);
    QCoro::Task<bool> setBool(QString key, bool value);

    // Removes every key and the secret items "password", "auth_token" and the WebDAV password.
    QCoro::Task<> clear();

    QCoro::Task<bool> isAvailable();

private:
    bool write(const QString &key, const QVariant &value);
    std::optional<Json> readDocument(const QString &key);

    std::unique_ptr<QSettings> m_store; // null: the store did not open
    std::shared_ptr<SecretStore> m_secrets;
};

} // namespace tv::config
