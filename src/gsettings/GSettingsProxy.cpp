#include "gsettings/GSettingsModule.h"

#include <QtGlobal>
#include <gio/gio.h>
#include <memory>
#include <type_traits>
#include <vector>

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

// Whether the proxy schema is installed with the two keys and the three
// children. Only the compiled schemas are read: opening the settings would
// also start the desktop's settings backend, which the question does not need.
bool schemaComplete(const char *schemaId)
{
    GSettingsSchemaSource *source = g_settings_schema_source_get_default();
    if (!source)
        return false;
    GSettingsSchema *schema = g_settings_schema_source_lookup(source, schemaId, TRUE);
    if (!schema)
        return false;
    bool complete = g_settings_schema_has_key(schema, "mode") && g_settings_schema_has_key(schema, "ignore-hosts");
    gchar **children = g_settings_schema_list_children(schema);
    for (const char *child : proxyChildren)
        complete = complete && children && g_strv_contains(children, child);
    g_strfreev(children);
    g_settings_schema_unref(schema);
    return complete;
}

ProxySettings openSettings(const char *schemaId)
{
    ProxySettings out;
    if (!schemaComplete(schemaId))
        return out;
    SettingsPtr root(g_settings_new(schemaId));
    for (int i = 0; i < 3; ++i) {
        out.children[i].reset(g_settings_get_child(root.get(), proxyChildren[i]));
        if (!out.children[i])
            return {};
    }
    out.root = std::move(root);
    return out;
}

// The user's own values of every key apply() changes: none for a key the user
// never set (it goes back to its default).
struct Session
{
    struct Key
    {
        GSettings *settings; // points into `settings`
        const char *child; // "" for the proxy schema itself
        const char *name;
        VariantPtr userValue;
    };
    ProxySettings settings;
    std::vector<Key> keys;
};

} // namespace

extern "C" {

Q_DECL_EXPORT int tarnvale_gproxy_available(const char *schemaId)
{
    return schemaComplete(schemaId) ? 1 : 0;
}

Q_DECL_EXPORT void *tarnvale_gproxy_open(const char *schemaId)
{
    ProxySettings settings = openSettings(schemaId);
    if (!settings)
        return nullptr;
    auto session = std::make_unique<Session>();
    auto remember = [&](GSettings *s, const char *child, const char *key) {
        session->keys.push_back({ s, child, key, VariantPtr(g_settings_get_user_value(s, key)) });
    };
    // The mode first, so that restore() never shows manual with the user's
    // old proxies half restored.
    remember(settings.root.get(), "", "mode");
    remember(settings.root.get(), "", "ignore-hosts");
    for (int i = 0; i < 3; ++i) {
        remember(settings.children[i].get(), proxyChildren[i], "host");
        remember(settings.children[i].get(), proxyChildren[i], "port");
    }
    session->settings = std::move(settings);
    return session.release();
}

Q_DECL_EXPORT int tarnvale_gproxy_apply(void *handle, int port, const char *const *ignoreHosts)
{
    const ProxySettings &s = static_cast<Session *>(handle)->settings;
    bool ok = true;
    for (const SettingsPtr &child : s.children) {
        ok = g_settings_set_string(child.get(), "host", "127.0.0.1") && ok;
        ok = g_settings_set_int(child.get(), "port", port) && ok;
    }
    ok = g_settings_set_strv(s.root.get(), "ignore-hosts", ignoreHosts) && ok;
    // The mode last, so that a reader never sees manual with stale proxies.
    ok = g_settings_set_string(s.root.get(), "mode", "manual") && ok;
    g_settings_sync();
    return ok ? 1 : 0;
}

Q_DECL_EXPORT int tarnvale_gproxy_restore(void *handle)
{
    bool ok = true;
    for (const Session::Key &key : static_cast<Session *>(handle)->keys) {
        if (key.userValue)
            ok = g_settings_set_value(key.settings, key.name, key.userValue.get()) && ok;
        else
            g_settings_reset(key.settings, key.name);
    }
    g_settings_sync();
    return ok ? 1 : 0;
}

Q_DECL_EXPORT void tarnvale_gproxy_close(void *handle)
{
    delete static_cast<Session *>(handle);
}

Q_DECL_EXPORT char *tarnvale_gproxy_record(void *handle)
{
    GString *text = g_string_new(nullptr);
    for (const Session::Key &key : static_cast<Session *>(handle)->keys) {
        g_string_append_printf(text, "%s\t%s\t", key.child, key.name);
        if (key.userValue) {
            gchar *value = g_variant_print(key.userValue.get(), TRUE);
            g_string_append(text, value);
            g_free(value);
        }
        g_string_append_c(text, '\n');
    }
    return g_string_free(text, FALSE);
}

Q_DECL_EXPORT void tarnvale_gproxy_free_text(char *text)
{
    g_free(text);
}

Q_DECL_EXPORT int tarnvale_gproxy_restore_record(const char *schemaId, const char *record)
{
    ProxySettings settings = openSettings(schemaId);
    if (!settings || !record)
        return 0;
    // The record lives in a file of the user's: only the keys our proxy
    // changes are ever written back from it.
    auto target = [&settings](const char *child, const char *key) -> GSettings * {
        if (!*child)
            return g_str_equal(key, "mode") || g_str_equal(key, "ignore-hosts") ? settings.root.get() : nullptr;
        if (!g_str_equal(key, "host") && !g_str_equal(key, "port"))
            return nullptr;
        for (int i = 0; i < 3; ++i) {
            if (g_str_equal(child, proxyChildren[i]))
                return settings.children[i].get();
        }
        return nullptr;
    };
    bool ok = true;
    gchar **lines = g_strsplit(record, "\n", -1);
    for (gchar **line = lines; *line; ++line) {
        if (!**line)
            continue;
        gchar **fields = g_strsplit(*line, "\t", 3);
        GSettings *s = g_strv_length(fields) == 3 ? target(fields[0], fields[1]) : nullptr;
        if (!s) {
            ok = false;
        } else if (!*fields[2]) {
            g_settings_reset(s, fields[1]);
        } else {
            VariantPtr current(g_settings_get_value(s, fields[1]));
            VariantPtr value(g_variant_parse(g_variant_get_type(current.get()), fields[2], nullptr, nullptr, nullptr));
            ok = value && g_settings_set_value(s, fields[1], value.get()) && ok;
        }
        g_strfreev(fields);
    }
    g_strfreev(lines);
    g_settings_sync();
    return ok ? 1 : 0;
}

} // extern "C"

static_assert(std::is_same_v<decltype(&tarnvale_gproxy_available), TvGproxyAvailable>);
static_assert(std::is_same_v<decltype(&tarnvale_gproxy_open), TvGproxyOpen>);
static_assert(std::is_same_v<decltype(&tarnvale_gproxy_apply), TvGproxyApply>);
static_assert(std::is_same_v<decltype(&tarnvale_gproxy_restore), TvGproxyRestore>);
static_assert(std::is_same_v<decltype(&tarnvale_gproxy_close), TvGproxyClose>);
static_assert(std::is_same_v<decltype(&tarnvale_gproxy_record), TvGproxyRecord>);
static_assert(std::is_same_v<decltype(&tarnvale_gproxy_free_text), TvGproxyFreeText>);
static_assert(std::is_same_v<decltype(&tarnvale_gproxy_restore_record), TvGproxyRestoreRecord>);
