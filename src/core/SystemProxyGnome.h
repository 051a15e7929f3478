#pragma once

// The system proxy of a Linux desktop: the desktop-wide proxy of GSettings
// (schema org.gnome.system.proxy, read by GNOME and by most programs that
// follow the desktop's proxy). set() turns the mode to manual with the HTTP,
// HTTPS and SOCKS proxies at 127.0.0.1 and the port, and the bypass list as
// the ignored hosts; clear() puts back exactly what was there before the
// first set() (a key the user never set is reset to its default again).
//
// While our proxy is set, the user's values are also kept in a record file,
// removed again by clear(). A run that ended without clearing (a crash, a
// kill) leaves the record behind, and the next run's clear() - the one at
// start - puts the user's values back from it.
//
// Where the schema is not installed the desktop has no such setting: both
// calls answer false, "not supported on this desktop".
//
// Linux build only (GIO).

#include "core/SystemProxy.h"

#include <memory>

namespace tv::core {

class GnomeSystemProxy : public SystemProxy
{
public:
    // The schema is a setting for tests (a missing schema). Without a record
    // path nothing is kept on disk.
    explicit GnomeSystemProxy(QString schemaId = QStringLiteral("org.gnome.system.proxy"), QString recordPath = {});
    ~GnomeSystemProxy() override;

    static QString unsupportedReason() { return QStringLiteral("not supported on this desktop"); }

    QCoro::Task<bool> set(int port, QStringList bypassDomains) override;
    QCoro::Task<bool> clear() override;

    // Whether set() has values of the user's to put back.
    bool holdsPreviousValues() const;
    // Nothing held and no record of an earlier run (GSettings is not loaded to tell).
    bool nothingToClear() const override;

private:
    bool setNow(int port, const QStringList &bypassDomains);
    bool clearNow();
    // Puts back the user's values from the record an earlier run left, if
    // any, through the module's entry point that restores a record.
    bool restoreLeftRecord(int (*restoreRecord)(const char *schemaId, const char *record));

    struct Saved;
    QString m_schemaId;
    QString m_recordPath;
    std::unique_ptr<Saved> m_saved;
};

} // namespace tv::core
