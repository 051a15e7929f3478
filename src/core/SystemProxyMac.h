#pragma once

// The system proxy of macOS: the web, secure-web and SOCKS proxies and the
// bypass domains of every enabled network service, set and cleared with
// networksetup. The services are listed anew at every call; they are handled
// one after another, the commands of one service in parallel.
//
// Built on every platform (the tests run it against the recorder of
// tools/networksetup); the macOS build makes it SystemProxy::instance().

#include "core/SystemProxy.h"
#include "core/SystemTools.h"

#include <optional>

namespace tv::core {

// The services of a "-listallnetworkservices" output: every line but the
// header and the disabled services (both carry a "*"), and no empty line.
QStringList parseNetworkServices(const QString &output);

class NetworkSetupProxy : public SystemProxy
{
public:
    explicit NetworkSetupProxy(SystemToolPaths paths = {});

    // None when the list could not be read.
    QCoro::Task<std::optional<QStringList>> listNetworkServices();

    QCoro::Task<bool> set(int port, QStringList bypassDomains) override;
    QCoro::Task<bool> clear() override;

private:
    // Runs the commands of one service together; false (with the reason) when
    // any of them could not run or failed.
    QCoro::Task<bool> runForService(QList<QStringList> commands);
    QCoro::Task<bool> forEachService(QList<QStringList> (*commandsFor)(const QString &service, int port, const QString &bypass),
                                     int port, QString bypass);

    SystemToolPaths m_paths;
};

} // namespace tv::core
