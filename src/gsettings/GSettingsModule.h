#pragma once

// The entry points of the GSettings module (libtarnvale-gsettings.so), which
// alone links GIO: the desktop proxy resolves them through tv::LateModule when
// it is first switched, so a start that never touches the system proxy maps
// neither libgio nor libgobject. Plain C signatures; texts are UTF-8.

namespace tv::gsettings {

inline constexpr char moduleName[] = "tarnvale-gsettings";
inline constexpr char availableSymbol[] = "tarnvale_gproxy_available";
inline constexpr char openSymbol[] = "tarnvale_gproxy_open";
inline constexpr char applySymbol[] = "tarnvale_gproxy_apply";
inline constexpr char restoreSymbol[] = "tarnvale_gproxy_restore";
inline constexpr char closeSymbol[] = "tarnvale_gproxy_close";
inline constexpr char recordSymbol[] = "tarnvale_gproxy_record";
inline constexpr char freeTextSymbol[] = "tarnvale_gproxy_free_text";
inline constexpr char restoreRecordSymbol[] = "tarnvale_gproxy_restore_record";

} // namespace tv::gsettings

extern "C" {
// Whether the proxy schema `schemaId` is installed with the keys and the
// "http", "https" and "socks" children the proxy writes (1) or not (0).
using TvGproxyAvailable = int (*)(const char *schemaId);

// A session over the proxy schema that has remembered the user's own values
// of every key apply() changes (none for a key the user never set); null when
// the schema is not available. Closed with TvGproxyClose.
using TvGproxyOpen = void *(*)(const char *schemaId);

// Manual mode with the HTTP, HTTPS and SOCKS proxies at 127.0.0.1:`port` and
// `ignoreHosts` (null-terminated) as the ignored hosts; 1 when every key was
// written.
using TvGproxyApply = int (*)(void *session, int port, const char *const *ignoreHosts);

// Puts back the remembered values (a key the user never set is reset); 1
// when every key was written.
using TvGproxyRestore = int (*)(void *session);

using TvGproxyClose = void (*)(void *session);

// The remembered values as text, to be kept on disk while our proxy is set, so
// that a later run can put them back after this one ended without doing so.
// One line per key: child ("" for the proxy schema itself), key and the
// value in GVariant text form (empty: the user never set it), separated by
// tabs. Freed with TvGproxyFreeText.
using TvGproxyRecord = char *(*)(void *session);
using TvGproxyFreeText = void (*)(char *text);

// Puts back the values of such a record. Only the keys apply() changes are
// taken; other lines, and values that do not parse as the key's type, are
// left out. 1 when every line was taken and written.
using TvGproxyRestoreRecord = int (*)(const char *schemaId, const char *record);
}
