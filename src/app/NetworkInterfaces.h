#pragma once

// The local address shown on the dashboard: the first address of the most
// likely interface (Wi-Fi or Ethernet first, then those with an IPv4
// address), IPv4 before IPv6.

#include <QList>
#include <QString>
#include <QStringList>

namespace tv::app {

struct InterfaceAddresses
{
    QString name;
    QStringList addresses; // textual IPv4 or IPv6 addresses
};

// -1 when `a` comes first, 1 when `b` does, 0 when they are equal: names that
// contain "wlan" or "wi-fi" or are "en0" or "eth0" (in lower case) first, then
// interfaces with an IPv4 address.
int compareNetworkInterfaces(const InterfaceAddresses &a, const InterfaceAddresses &b);
// IPv4 before anything else; other pairs are equal.
int compareInterfacesByIPv4(const QString &a, const QString &b);

// The first address of the first interface (in the order above) that has
// one; "" when none has.
QString localIpAddressOf(QList<InterfaceAddresses> interfaces);
// The same over the machine's interfaces, without loopback and link-local addresses.
QString getLocalIpAddress();

} // namespace tv::app
