/*
 * Picks one address to represent the machine. getLocalIpAddress() collects candidates from Qt's
 * interface list, and localIpAddressOf() ranks interfaces, then the addresses within the chosen
 * one. Both sorts are stable, so ties keep the order in which the system reported them.
 */
#include "app/NetworkInterfaces.h"

#include <QHostAddress>
#include <QNetworkInterface>
#include <algorithm>

namespace tv::app {

namespace {

bool isIPv4(const QString &address)
{
    // Text that does not parse as an address gives an unknown protocol and so counts as not IPv4.
    return QHostAddress(address).protocol() == QAbstractSocket::IPv4Protocol;
}

bool isPreferred(const QString &name)
{
    // The first two are substring matches, the last two exact: "wlan1" is preferred, "eth1" is
    // not.
    const QString lower = name.toLower();
    return lower.contains(QLatin1String("wlan")) || lower.contains(QLatin1String("wi-fi")) || lower == QLatin1String("en0")
        || lower == QLatin1String("eth0");
}

bool hasIPv4(const InterfaceAddresses &i)
{
    return std::any_of(i.addresses.begin(), i.addresses.end(), isIPv4);
}

} // namespace

int compareNetworkInterfaces(const InterfaceAddresses &a, const InterfaceAddresses &b)
{
    // The name outranks the address family: "wlan0" with only an IPv6 address comes before
    // "enp3s0" with an IPv4 one.
    const bool pa = isPreferred(a.name), pb = isPreferred(b.name);
    if (pa != pb)
        return pa ? -1 : 1;
    const bool va = hasIPv4(a), vb = hasIPv4(b);
    if (va != vb)
        return va ? -1 : 1;
    return 0;
}

int compareInterfacesByIPv4(const QString &a, const QString &b)
{
    const bool va = isIPv4(a), vb = isIPv4(b);
    if (va == vb)
        return 0;
    return va ? -1 : 1;
}

QString localIpAddressOf(QList<InterfaceAddresses> interfaces)
{
    std::stable_sort(interfaces.begin(), interfaces.end(),
                     [](const InterfaceAddresses &a, const InterfaceAddresses &b) { return compareNetworkInterfaces(a, b) < 0; });
    for (InterfaceAddresses &i : interfaces) {
        // A preferred interface without addresses must not end the search, so the next one in
        // order is tried.
        if (i.addresses.isEmpty())
            continue;
        std::stable_sort(i.addresses.begin(), i.addresses.end(),
                         [](const QString &a, const QString &b) { return compareInterfacesByIPv4(a, b) < 0; });
        return i.addresses.first();
    }
    return QString();
}

QString getLocalIpAddress()
{
    QList<InterfaceAddresses> list;
    for (const QNetworkInterface &iface : QNetworkInterface::allInterfaces()) {
        if (iface.flags().testFlag(QNetworkInterface::IsLoopBack))
            continue;
        InterfaceAddresses entry { iface.humanReadableName(), {} };
        for (const QNetworkAddressEntry &address : iface.addressEntries()) {
            const QHostAddress ip = address.ip();
            if (ip.isLoopback() || ip.isLinkLocal())
                continue;
            entry.addresses.append(ip.toString());
        }
        // An interface whose addresses were all filtered out is still added; localIpAddressOf()
        // skips it.
        list.append(entry);
    }
    return localIpAddressOf(list);
}

} // namespace tv::app
