#include "core/SystemProxyGnome.h"

#include "base/AppLogger.h"
#include "base/LateModule.h"
#include "gsettings/GSettingsModule.h"

#include <QFile>
#include <QSaveFile>
#include <vector>

namespace tv::core {

namespace {

// GSettings lives in a module of its own, loaded when the proxy is first
// switched. Without it the desktop has no setting we can reach, as when the
// schema is missing.
struct GSettingsApi
{
    TvGproxyAvailable available = nullptr;
    TvGproxyOpen open = nullptr;
    TvGproxyApply apply = nullptr;
    TvGproxyRestore restore = nullptr;
    TvGproxyClose close = nullptr;
    TvGproxyRecord record = nullptr;
    TvGproxyFreeText freeText = nullptr;
    TvGproxyRestoreRecord restoreRecord = nullptr;

    explicit operator bool() const
    {
        return available && open && apply && restore && close && record && freeText && restoreRecord;
    }
};

GSettingsApi gsettingsApi()
{
    namespace m = gsettings;
    GSettingsApi api;
    api.available = LateModule::resolveAs<TvGproxyAvailable>(m::moduleName, m::availableSymbol);
    api.open = LateModule::resolveAs<TvGproxyOpen>(m::moduleName, m::openSymbol);
    api.apply = LateModule::resolveAs<TvGproxyApply>(m::moduleName, m::applySymbol);
    api.restore = LateModule::resolveAs<TvGproxyRestore>(m::moduleName, m::restoreSymbol);
    api.close = LateModule::resolveAs<TvGproxyClose>(m::moduleName, m::closeSymbol);
    api.record = LateModule::resolveAs<TvGproxyRecord>(m::moduleName, m::recordSymbol);
    api.freeText = LateModule::resolveAs<TvGproxyFreeText>(m::moduleName, m::freeTextSymbol);
    api.restoreRecord = LateModule::resolveAs<TvGproxyRestoreRecord>(m::moduleName, m::restoreRecordSymbol);
    return api;
}

void logProblem(const QString &text)
{
    AppLogger::instance().log(QStringLiteral("system proxy: ") + text, LogLevel::warning);
}

} // namespace

// The module's session holding the user's own values of every key set()
// changes, from the first set() until a clear() has put them back.
struct GnomeSystemProxy::Saved
{
    Saved(void *session, TvGproxyRestore restore, TvGproxyClose close)
        : session(session)
        , restore(restore)
        , close(close)
    {
    }
    ~Saved() { close(session); }
    Saved(const Saved &) = delete;
    Saved &operator=(const Saved &) = delete;

    void *session;
    // The module stays loaded, so these stay valid.
    TvGproxyRestore restore;
    TvGproxyClose close;
};

GnomeSystemProxy::GnomeSystemProxy(QString schemaId, QString recordPath)
    : m_schemaId(std::move(schemaId))
    , m_recordPath(std::move(recordPath))
{
}

GnomeSystemProxy::~GnomeSystemProxy() = default;

bool GnomeSystemProxy::holdsPreviousValues() const
{
    return bool(m_saved);
}

bool GnomeSystemProxy::nothingToClear() const
{
    return !m_saved && (m_recordPath.isEmpty() || !QFile::exists(m_recordPath));
}

QCoro::Task<bool> GnomeSystemProxy::set(int port, QStringList bypassDomains)
{
    co_return setNow(port, bypassDomains);
}

QCoro::Task<bool> GnomeSystemProxy::clear()
{
    co_return clearNow();
}

bool GnomeSystemProxy::setNow(int port, const QStringList &bypassDomains)
{
    m_failureReason.clear();
    const GSettingsApi api = gsettingsApi();
    const QByteArray schemaId = m_schemaId.toUtf8();
    if (!api || !api.available(schemaId.constData())) {
        m_failureReason = unsupportedReason();
        return false;
    }

    if (!m_saved) {
        // What is set now may be our proxy of an earlier run, not the user's.
        // A failure there is logged; it does not stop this set().
        restoreLeftRecord(api.restoreRecord);
        m_failureReason.clear();
        void *session = api.open(schemaId.constData());
        if (!session) {
            m_failureReason = unsupportedReason();
            return false;
        }
        m_saved = std::make_unique<Saved>(session, api.restore, api.close);
        if (!m_recordPath.isEmpty()) {
            char *record = api.record(session);
            QSaveFile file(m_recordPath);
            const bool kept = file.open(QIODevice::WriteOnly) && file.write(record) >= 0 && file.commit();
            api.freeText(record);
            if (!kept)
                logProblem(QStringLiteral("the desktop's own proxy values could not be kept in ") + m_recordPath);
        }
    }

    std::vector<QByteArray> hosts;
    hosts.reserve(std::size_t(bypassDomains.size()));
    for (const QString &domain : bypassDomains)
        hosts.push_back(domain.toUtf8());
    std::vector<const char *> strv;
    for (const QByteArray &h : hosts)
        strv.push_back(h.constData());
    strv.push_back(nullptr);

    const bool ok = api.apply(m_saved->session, port, strv.data());
    if (!ok) {
        m_failureReason = QStringLiteral("the desktop proxy settings are not writable");
        logProblem(m_failureReason);
    }
    return ok;
}

bool GnomeSystemProxy::restoreLeftRecord(TvGproxyRestoreRecord restoreRecord)
{
    QFile record(m_recordPath);
    if (m_recordPath.isEmpty() || !record.open(QIODevice::ReadOnly))
        return true;
    const QByteArray text = record.readAll();
    record.close();
    // A record is used once: kept after a partial failure, it would put
    // these values back again at every later start, over the user's changes.
    QFile::remove(m_recordPath);
    if (!restoreRecord(m_schemaId.toUtf8().constData(), text.constData())) {
        m_failureReason = QStringLiteral("the desktop proxy settings left by an earlier run could not all be put back");
        logProblem(m_failureReason);
        return false;
    }
    return true;
}

bool GnomeSystemProxy::clearNow()
{
    m_failureReason.clear();
    if (!m_saved) {
        const GSettingsApi api = gsettingsApi();
        if (!api || !api.available(m_schemaId.toUtf8().constData())) {
            m_failureReason = unsupportedReason();
            return false;
        }
        // Without a record of an earlier run nothing of ours is set, and the
        // user's settings stay as they are.
        return restoreLeftRecord(api.restoreRecord);
    }
    if (!m_saved->restore(m_saved->session)) {
        m_failureReason = QStringLiteral("the desktop proxy settings are not writable");
        logProblem(m_failureReason);
        return false;
    }
    m_saved.reset();
    if (!m_recordPath.isEmpty())
        QFile::remove(m_recordPath);
    return true;
}

} // namespace tv::core
