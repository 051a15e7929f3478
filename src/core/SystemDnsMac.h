#pragma once

// The system DNS of macOS: the primary network service (the one of the
// default route's interface) gets "223.5.5.5" appended to its DNS servers.
//
// The user's own list is remembered once, before the first change, together
// with the service it belongs to; a list that already holds the added server
// is never remembered, so setting twice and restoring gives the user's list
// back. A restore that succeeded forgets the list.
//
// Built on every platform (tests run it against the recorders of tools/); the
// macOS build makes it SystemDns::instance().

#include "core/SystemDns.h"
#include "core/SystemTools.h"

#include <QStringList>
#include <optional>

namespace tv::core {

// The device of a "route -n get default" output: the second word of its first
// "interface:" line, none unless that line is exactly two words.
std::optional<QString> parseRouteInterface(const QString &output);
// The service of a "-listnetworkserviceorder" output whose block names the
// device: the whole name after "(n) " on the block's numbered line.
std::optional<QString> parseServiceForDevice(const QString &output, const QString &device);
// The servers of a "-getdnsservers" output (empty for "There aren't any ...").
QStringList parseDnsServers(const QString &output);

class NetworkSetupDns : public SystemDns
{
public:
    static QString addedServer() { return QStringLiteral("223.5.5.5"); }

    explicit NetworkSetupDns(SystemToolPaths paths = {});

    QCoro::Task<std::optional<QString>> primaryService();
    QCoro::Task<std::optional<QStringList>> getDnsServers(QString service);
    QCoro::Task<bool> setDns(bool restore) override;

private:
    QCoro::Task<bool> setServers(QString service, QStringList servers);

    struct Remembered
    {
        QString service;
        QStringList servers;
    };

    SystemToolPaths m_paths;
    std::optional<Remembered> m_remembered;
};

} // namespace tv::core
