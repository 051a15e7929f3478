/*
 * Finds the network service behind the default route and appends one DNS server to its list, or
 * writes a remembered list back. Setting runs in a chain: route names the device, networksetup
 * maps the device to a service, then its servers are read and rewritten. The parsers are pure
 * functions on tool output, while the coroutines run the tools and leave the cause of a failure in
 * m_failureReason. The remembered list ties the two directions of setDns together.
 */
#include "core/SystemDnsMac.h"

#include "base/AppLogger.h"

#include <QRegularExpression>

namespace tv::core {

std::optional<QString> parseRouteInterface(const QString &output)
{
    const QStringList lines = output.split(u'\n');
    QString line;
    for (const QString &l : lines) {
        if (l.contains(QLatin1String("interface:"))) {
            line = l;
            break;
        }
    }
    // "  interface: en0" trims and splits into "interface:" and "en0". Without a matching line the
    // empty string splits into one part, so the size check covers that case too.
    const QStringList parts = line.trimmed().split(u' ');
    if (parts.size() != 2)
        return std::nullopt;
    return parts.at(1);
}

std::optional<QString> parseServiceForDevice(const QString &output, const QString &device)
{
    if (device.isEmpty())
        return std::nullopt;
    // "Device: en1" must not match the block of en10.
    const QRegularExpression devicePattern(QStringLiteral("Device: ") + QRegularExpression::escape(device)
                                           + QStringLiteral("(?=\\)|\\s|,|$)"));
    // Digits are required in the parentheses, so a line such as "(Hardware Port: Wi-Fi, Device:
    // en0)" in the same block is not taken for the name line.
    static const QRegularExpression numbered(QStringLiteral("^\\(\\d+\\) (.*)$"));
    const QStringList blocks = output.split(QStringLiteral("\n\n"));
    for (const QString &block : blocks) {
        if (!devicePattern.match(block).hasMatch())
            continue;
        const QStringList lines = block.split(u'\n');
        for (const QString &line : lines) {
            const QRegularExpressionMatch m = numbered.match(line.trimmed());
            if (!m.hasMatch())
                continue;
            const QString name = m.captured(1).trimmed();
            if (name.isEmpty())
                return std::nullopt;
            return name;
        }
        // The first block naming the device decides; later blocks are not tried when it has no
        // numbered line.
        return std::nullopt;
    }
    return std::nullopt;
}

QStringList parseDnsServers(const QString &output)
{
    const QString text = output.trimmed();
    // networksetup reports an empty list as a sentence, which would otherwise be returned as if it
    // were a server.
    if (text.startsWith(QLatin1String("There aren't any DNS Servers set on")))
        return {};
    QStringList servers;
    const QStringList lines = text.split(u'\n');
    for (const QString &line : lines) {
        const QString server = line.trimmed();
        if (!server.isEmpty())
            servers.append(server);
    }
    return servers;
}

NetworkSetupDns::NetworkSetupDns(SystemToolPaths paths)
    : m_paths(std::move(paths))
{
}

// Needs both tools in turn, since route knows only the device and networksetup only the services.
// Each way out without a service sets m_failureReason, which setDns relies on when it just answers
// false.
QCoro::Task<std::optional<QString>> NetworkSetupDns::primaryService()
{
    const QStringList routeArgs { QStringLiteral("-n"), QStringLiteral("get"), QStringLiteral("default") };
    const ToolRun route = co_await runTool(m_paths.route, routeArgs);
    if (!route.succeeded()) {
        m_failureReason = route.describe(m_paths.route);
        co_return std::nullopt;
    }
    const std::optional<QString> device = parseRouteInterface(route.output);
    if (!device) {
        m_failureReason = QStringLiteral("no default route interface");
        co_return std::nullopt;
    }
    const QStringList orderArgs { QStringLiteral("-listnetworkserviceorder") };
    const ToolRun order = co_await runTool(m_paths.networksetup, orderArgs);
    if (!order.succeeded()) {
        m_failureReason = order.describe(m_paths.networksetup);
        co_return std::nullopt;
    }
    const std::optional<QString> service = parseServiceForDevice(order.output, *device);
    if (!service)
        m_failureReason = QStringLiteral("no network service for the device ") + *device;
    co_return service;
}

QCoro::Task<std::optional<QStringList>> NetworkSetupDns::getDnsServers(QString service)
{
    const QStringList args { QStringLiteral("-getdnsservers"), service };
    const ToolRun run = co_await runTool(m_paths.networksetup, args);
    if (!run.succeeded()) {
        m_failureReason = run.describe(m_paths.networksetup);
        co_return std::nullopt;
    }
    co_return parseDnsServers(run.output);
}

QCoro::Task<bool> NetworkSetupDns::setServers(QString service, QStringList servers)
{
    QStringList args { QStringLiteral("-setdnsservers"), service };
    // networksetup clears a list only when given the word "Empty", so restoring a user's empty
    // list goes through here.
    if (servers.isEmpty())
        args.append(QStringLiteral("Empty"));
    else
        args.append(servers);
    const ToolRun run = co_await runTool(m_paths.networksetup, args);
    if (!run.succeeded()) {
        m_failureReason = run.describe(m_paths.networksetup);
        AppLogger::instance().log(QStringLiteral("system DNS: ") + m_failureReason, LogLevel::warning);
        co_return false;
    }
    co_return true;
}

QCoro::Task<bool> NetworkSetupDns::setDns(bool restore)
{
    m_failureReason.clear();
    if (restore) {
        if (!m_remembered)
            co_return true; // nothing of ours to undo
        const Remembered remembered = *m_remembered;
        const bool ok = co_await setServers(remembered.service, remembered.servers);
        // After a failed restore the list stays remembered, so another restore can try again.
        if (ok)
            m_remembered.reset();
        co_return ok;
    }

    const std::optional<QString> service = co_await primaryService();
    if (!service)
        co_return false;
    const std::optional<QStringList> current = co_await getDnsServers(*service);
    if (!current)
        co_return false;
    // Returning before the list is remembered matters: otherwise our own server would be stored as
    // part of the user's list and survive a restore.
    if (current->contains(addedServer()))
        co_return true; // set already
    // Stored before the write and never overwritten while held. With a user list of A, the write
    // below sends A and the added server, and a restore sends A alone. If the write fails, the
    // list is still held and a restore merely writes A again.
    if (!m_remembered)
        m_remembered = Remembered { *service, *current };
    const QStringList next = *current + QStringList { addedServer() };
    co_return co_await setServers(*service, next);
}

} // namespace tv::core
