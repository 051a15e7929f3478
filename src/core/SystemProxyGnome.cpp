#include "core/SystemProxyGnome.h"

#include "base/AppLogger.h"

#include <gio/gio.h>
#include <vector>

namespace tv::core {

namespace {

struct GObjectDeleter
{
    void operator()(gpointer object) const
    {
        if (object)
            g_object_unref(object);
    }
};
using SettingsPtr = std::unique_ptr<GSettings, GObjectDeleter>;

struct VariantDeleter
{
    void operator()(GVariant *value) const
    {
        if (value)
            g_variant_unref(value);
    }
};
using VariantPtr = std::unique_ptr<GVariant, VariantDeleter>;

// The three proxies the core serves, as child schemas of the proxy schema.
const char *const proxyChildren[] = { "http", "https", "socks" };

// The proxy schema and its children, or nothing when the schema is missing.
struct ProxySettings
{
    SettingsPtr root;
    SettingsPtr children[3];

    explicit operator bool() const { return bool(root); }
};

ProxySettings openSettings(const QString &schemaId)
{
    ProxySettings out;
    GSettingsSchemaSource *source = g_settings_schema_source_get_default();
    if (!source)
        return out;
    GSettingsSchema *schema = g_settings_schema_source_lookup(source, schemaId.toUtf8().constData(), TRUE);
    if (!schema)
        return out;
    const bool complete = g_settings_schema_has_key(schema, "mode") && g_settings_schema_has_key(schema, "ignore-hosts");
    g_settings_schema_unref(schema);
    if (!complete)
        return out;
    SettingsPtr root(g_settings_new(schemaId.toUtf8().constData()));
    for (int i = 0; i < 3; ++i) {
        out.children[i].reset(g_settings_get_child(root.get(), proxyChildren[i]));
        if (!out.children[i])
            return {};
    }
    out.root = std::move(root);
    return out;
}

} // namespace

// The user's own values of every key set() changes: none for a key the user
// never set (it goes back to its default).
struct GnomeSystemProxy::Saved
{
    struct Key
    {
        GSettings *settings; // points into `settings`
        const char *name;
        VariantPtr userValue;
    };
    ProxySettings settings;
    std::vector<Key> keys;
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
    ProxySettings settings = openSettings(m_schemaId);
    if (!settings) {
        m_failureReason = unsupportedReason();
        return false;
    }

    if (!m_saved) {
        auto saved = std::make_unique<Saved>();
        auto remember = [&](GSettings *s, const char *key) {
            saved->keys.push_back({ s, key, VariantPtr(g_settings_get_user_value(s, key)) });
        };
        remember(settings.root.get(), "mode");
        remember(settings.root.get(), "ignore-hosts");
        for (const SettingsPtr &child : settings.children) {
            remember(child.get(), "host");
            remember(child.get(), "port");
        }
        saved->settings = std::move(settings);
        m_saved = std::move(saved);
    }
    const ProxySettings &s = m_saved->settings;

    std::vector<QByteArray> hosts;
    hosts.reserve(std::size_t(bypassDomains.size()));
    for (const QString &domain : bypassDomains)
        hosts.push_back(domain.toUtf8());
    std::vector<const char *> strv;
    for (const QByteArray &h : hosts)
        strv.push_back(h.constData());
    strv.push_back(nullptr);

    bool ok = true;
    for (const SettingsPtr &child : s.children) {
        ok = g_settings_set_string(child.get(), "host", "127.0.0.1") && ok;
        ok = g_settings_set_int(child.get(), "port", port) && ok;
    }
    ok = g_settings_set_strv(s.root.get(), "ignore-hosts", strv.data()) && ok;
    // The mode last, so that a reader never sees manual with stale proxies.
    ok = g_settings_set_string(s.root.get(), "mode", "manual") && ok;
    g_settings_sync();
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
        if (!openSettings(m_schemaId)) {
            m_failureReason = unsupportedReason();
            return false;
        }
        return true;
    }
    bool ok = true;
    // The mode first, so that a reader never sees manual with the user's
    // old proxies half restored.
    for (auto it = m_saved->keys.begin(); it != m_saved->keys.end(); ++it) {
        if (it->userValue)
            ok = g_settings_set_value(it->settings, it->name, it->userValue.get()) && ok;
        else
            g_settings_reset(it->settings, it->name);
    }
    g_settings_sync();
    if (!ok) {
        m_failureReason = QStringLiteral("the desktop proxy settings are not writable");
        AppLogger::instance().log(QStringLiteral("system proxy: ") + m_failureReason, LogLevel::warning);
        return false;
    }
    m_saved.reset();
    return true;
}

} // namespace tv::core
