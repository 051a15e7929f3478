#pragma once

// The body of the DNS page: the override switch, then the "Options" section
// (rows 2 to 16) and the "Fallback filter" section (rows 17 to 21). Each row
// watches only its own field of the patch's DNS section; a change replaces
// that one field. The two sections are built when they first scroll near
// the visible part of the page.
//
// Row object names: overrideDnsRow; statusRow, listenRow, useHostsRow,
// useSystemHostsRow, dnsIpv6Row, respectRulesRow, preferH3Row, dnsModeRow,
// fakeIpRangeRow, fakeIpFilterRow, defaultNameserverRow,
// nameserverPolicyRow, nameserverRow, fallbackRow, proxyNameserverRow;
// geoipRow, geoipCodeRow, geositeRow, ipcidrRow, domainRow.

#include <QString>
#include <optional>

class QWidget;

namespace tv::pages::settings {

class ItemListView;

ItemListView *buildDnsSettingsView();

// The name-server forms the core reads: an IP address or host name with an
// optional port, or scheme://host[:port][/path] for udp, tcp, tls, https,
// quic, dhcp, system and rcode, each optionally followed by "#" and options.
// Empty text answers none (the editor's empty-field rule speaks then).
std::optional<QString> nameserverError(const QString &text);
// A name-server policy value: one or more servers separated by commas,
// semicolons or blanks, each a form nameserverError accepts.
std::optional<QString> nameserverPolicyValueError(const QString &text);

} // namespace tv::pages::settings
