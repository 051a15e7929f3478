#pragma once

// The protected secret store (the Keychain on macOS, the Secret Service on
// Linux): items read, written and deleted by name. It holds the account
// password, the panel login token and the WebDAV password, which never go into
// the preferences file, a log line or a text form.
//
// Every operation is asynchronous and never blocks the event loop. A store that
// cannot be opened (no keychain, no session bus) answers reads with none and
// writes and deletions with false; nothing is raised.

#include <QCoro/QCoroTask>

#include <QHash>
#include <QString>

#include <optional>

namespace tv::config {

// The names of the items.
namespace secrets {
inline QString password()
{
    return QStringLiteral("password");
}
inline QString authToken()
{
    return QStringLiteral("auth_token");
}
inline QString davPassword()
{
    return QStringLiteral("davProps.password");
}
} // namespace secrets

class SecretStore
{
public:
    virtual ~SecretStore() = default;

    // The item's value; none when it is missing or the store cannot be used.
    virtual QCoro::Task<std::optional<QString>> read(QString name) = 0;
    // true when the store took the value.
    virtual QCoro::Task<bool> write(QString name, QString value) = 0;
    // true when the item is gone afterwards, also when it never existed.
    virtual QCoro::Task<bool> remove(QString name) = 0;
};

// The platform store through QtKeychain. Items live under `service`.
class KeychainSecretStore : public SecretStore
{
public:
    explicit KeychainSecretStore(QString service = QStringLiteral("Tarnvale"));

    QCoro::Task<std::optional<QString>> read(QString name) override;
    QCoro::Task<bool> write(QString name, QString value) override;
    QCoro::Task<bool> remove(QString name) override;

private:
    QString m_service;
};

// A store in memory, for tests of its callers. An unavailable one behaves like
// a platform store that cannot be opened.
class MemorySecretStore : public SecretStore
{
public:
    explicit MemorySecretStore(bool available = true);

    QCoro::Task<std::optional<QString>> read(QString name) override;
    QCoro::Task<bool> write(QString name, QString value) override;
    QCoro::Task<bool> remove(QString name) override;

    void setAvailable(bool available) { m_available = available; }
    const QHash<QString, QString> &items() const { return m_items; }

private:
    bool m_available;
    QHash<QString, QString> m_items;
};

} // namespace tv::config
