/*
 * Switches the proxies of the enabled network services on or off by running batches of
 * networksetup commands. Both set and clear go through forEachService, which lists the services,
 * builds a batch for each with the given command builder and hands it to runForService. The first
 * service that fails ends the walk, and m_failureReason then holds the cause.
 */
#include "core/SystemProxyMac.h"

#include "base/AppLogger.h"

#include <vector>

namespace tv::core {

namespace {

const QString loopback = QStringLiteral("127.0.0.1");

QList<QStringList> setCommands(const QString &service, int port, const QString &bypass)
{
    const QString p = QString::number(port);
    return {
        { QStringLiteral("-setwebproxystate"), service, QStringLiteral("on") },
        { QStringLiteral("-setwebproxy"), service, loopback, p },
        { QStringLiteral("-setsecurewebproxystate"), service, QStringLiteral("on") },
        { QStringLiteral("-setsecurewebproxy"), service, loopback, p },
        { QStringLiteral("-setsocksfirewallproxystate"), service, QStringLiteral("on") },
        { QStringLiteral("-setsocksfirewallproxy"), service, loopback, p },
        { QStringLiteral("-setproxybypassdomains"), service, bypass },
    };
}

// The port and bypass parameters are unused but keep the signature equal to setCommands, so
// forEachService can take either function. Automatic proxy configuration is switched off here too,
// though setCommands does not touch it.
QList<QStringList> clearCommands(const QString &service, int, const QString &)
{
    return {
        { QStringLiteral("-setautoproxystate"), service, QStringLiteral("off") },
        { QStringLiteral("-setwebproxystate"), service, QStringLiteral("off") },
        { QStringLiteral("-setsecurewebproxystate"), service, QStringLiteral("off") },
        { QStringLiteral("-setsocksfirewallproxystate"), service, QStringLiteral("off") },
        { QStringLiteral("-setproxybypassdomains"), service, QString() },
    };
}

} // namespace

QStringList parseNetworkServices(const QString &output)
{
    QStringList services;
    const QStringList lines = output.split(u'\n');
    for (const QString &line : lines) {
        // From a header containing "*", then "Wi-Fi" and "*Ethernet", only "Wi-Fi" remains.
        if (line.contains(u'*') || line.trimmed().isEmpty())
            continue;
        // The line is kept untrimmed because it goes back to networksetup as the service name.
        services.append(line);
    }
    return services;
}

NetworkSetupProxy::NetworkSetupProxy(SystemToolPaths paths)
    : m_paths(std::move(paths))
{
}

QCoro::Task<std::optional<QStringList>> NetworkSetupProxy::listNetworkServices()
{
    const QStringList args { QStringLiteral("-listallnetworkservices") };
    const ToolRun run = co_await runTool(m_paths.networksetup, args);
    if (!run.succeeded()) {
        m_failureReason = run.describe(m_paths.networksetup);
        co_return std::nullopt;
    }
    co_return parseNetworkServices(run.output);
}

// Since the commands overlap, none may depend on another having finished first.
QCoro::Task<bool> NetworkSetupProxy::runForService(QList<QStringList> commands)
{
    // Tasks start at once; all of them run before the first is awaited.
    std::vector<QCoro::Task<ToolRun>> running;
    running.reserve(std::size_t(commands.size()));
    for (const QStringList &args : commands)
        running.push_back(runTool(m_paths.networksetup, args));
    bool ok = true;
    for (std::size_t i = 0; i < running.size(); ++i) {
        // Awaiting goes on after a failure, so the whole batch has ended before the caller moves
        // on or reports.
        const ToolRun run = co_await std::move(running[i]);
        // Only the first failure in list order is kept. Index i fits both lists because the tasks
        // were started in the order of the commands.
        if (!run.succeeded() && ok) {
            ok = false;
            m_failureReason = run.describe(m_paths.networksetup + u' ' + commands.at(qsizetype(i)).join(u' '));
        }
    }
    co_return ok;
}

QCoro::Task<bool> NetworkSetupProxy::forEachService(QList<QStringList> (*commandsFor)(const QString &, int, const QString &),
                                                    int port, QString bypass)
{
    m_failureReason.clear();
    const std::optional<QStringList> services = co_await listNetworkServices();
    if (!services)
        co_return false;
    // An empty service list runs no command and counts as success.
    for (const QString &service : *services) {
        QList<QStringList> commands = commandsFor(service, port, bypass);
        const bool ok = co_await runForService(std::move(commands));
        if (!ok) {
            // The services handled before keep their new settings.
            AppLogger::instance().log(QStringLiteral("system proxy: ") + m_failureReason, LogLevel::warning);
            co_return false;
        }
    }
    co_return true;
}

QCoro::Task<bool> NetworkSetupProxy::set(int port, QStringList bypassDomains)
{
    // Not a coroutine itself: it passes on the task of forEachService, whose parameters are held
    // by value and so outlive this call.
    return forEachService(setCommands, port, bypassDomains.join(u','));
}

QCoro::Task<bool> NetworkSetupProxy::clear()
{
    return forEachService(clearCommands, 0, QString());
}

} // namespace tv::core
