#include "config/SecretStore.h"

#include <QCoro/QCoroSignal>

#include <qt6keychain/keychain.h>

#include <memory>

namespace tv::config {

namespace {

// A job may still be inside its own finished() emission when the awaiting
// coroutine ends, so it is released through the event loop.
struct LaterDeleter
{
    void operator()(QKeychain::Job *job) const { job->deleteLater(); }
};

template<typename J>
std::unique_ptr<J, LaterDeleter> makeJob(const QString &service, const QString &name)
{
    std::unique_ptr<J, LaterDeleter> job(new J(service));
    job->setAutoDelete(false);
    // Never let QtKeychain fall back to a plain-text settings file.
    job->setInsecureFallback(false);
    job->setKey(name);
    return job;
}

QCoro::Task<QKeychain::Error> runJob(QKeychain::Job *job)
{
    // The awaiter connects to finished() before the job starts.
    auto finished = qCoro(job, &QKeychain::Job::finished);
    job->start();
    co_await std::move(finished);
    co_return job->error();
}

} // namespace

KeychainSecretStore::KeychainSecretStore(QString service)
    : m_service(std::move(service))
{
}

QCoro::Task<std::optional<QString>> KeychainSecretStore::read(QString name)
{
    auto job = makeJob<QKeychain::ReadPasswordJob>(m_service, name);
    const QKeychain::Error error = co_await runJob(job.get());
    if (error != QKeychain::NoError)
        co_return std::nullopt; // missing, or a store that cannot be opened
    co_return job->textData();
}

QCoro::Task<bool> KeychainSecretStore::write(QString name, QString value)
{
    auto job = makeJob<QKeychain::WritePasswordJob>(m_service, name);
    job->setTextData(value);
    const QKeychain::Error error = co_await runJob(job.get());
    co_return error == QKeychain::NoError;
}

QCoro::Task<bool> KeychainSecretStore::remove(QString name)
{
    auto job = makeJob<QKeychain::DeletePasswordJob>(m_service, name);
    const QKeychain::Error error = co_await runJob(job.get());
    co_return error == QKeychain::NoError || error == QKeychain::EntryNotFound;
}

MemorySecretStore::MemorySecretStore(bool available)
    : m_available(available)
{
}

QCoro::Task<std::optional<QString>> MemorySecretStore::read(QString name)
{
    if (!m_available)
        co_return std::nullopt;
    const auto it = m_items.constFind(name);
    if (it == m_items.cend())
        co_return std::nullopt;
    co_return *it;
}

QCoro::Task<bool> MemorySecretStore::write(QString name, QString value)
{
    if (!m_available)
        co_return false;
    m_items.insert(name, value);
    co_return true;
}

QCoro::Task<bool> MemorySecretStore::remove(QString name)
{
    if (!m_available)
        co_return false;
    m_items.remove(name);
    co_return true;
}

} // namespace tv::config
