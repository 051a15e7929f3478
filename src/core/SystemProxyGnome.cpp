#include "core/SystemProxyGnome.h"

#include "base/AppLogger.h"
#include "base/LateModule.h"
#include "gsettings/GSettingsModule.h"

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

    explicit operator bool() const { return available && open && apply && restore && close; }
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
    return api;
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

GnomeSystemProxy::GnomeSystemProxy(QString schemaId)
    : m_schemaId(std::move(schemaId))
{
}

GnomeSystemProxy::~GnomeSystemProxy() = default;

bool GnomeSystemProxy::holdsPreviousValues() const
{
    return bool(m_saved);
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
        void *session = api.open(schemaId.constData());
        if (!session) {
            m_failureReason = unsupportedReason();
            return false;
        }
        m_saved = std::make_unique<Saved>(session, api.restore, api.close);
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
        AppLogger::instance().log(QStringLiteral("system proxy: ") + m_failureReason, LogLevel::warning);
    }
    return ok;
}

bool GnomeSystemProxy::clearNow()
{
    m_failureReason.clear();
    if (!m_saved) {
        // Nothing of ours is set; the user's settings stay as they are.
        const GSettingsApi api = gsettingsApi();
        if (!api || !api.available(m_schemaId.toUtf8().constData())) {
            m_failureReason = unsupportedReason();
            return false;
        }
        return true;
    }
    if (!m_saved->restore(m_saved->session)) {
        m_failureReason = QStringLiteral("the desktop proxy settings are not writable");
        AppLogger::instance().log(QStringLiteral("system proxy: ") + m_failureReason, LogLevel::warning);
        return false;
    }
    m_saved.reset();
    return true;
}

} // namespace tv::core
