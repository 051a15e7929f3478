#pragma once

// The configuration pages of the core settings: the basic page (the network
// rows), the advanced page (links to the network, DNS, added-rules and
// scripts pages), the network page (system proxy and TUN rows) and the DNS
// page with its reset. Also the rows of the dashboard's quick-setting sheets.
//
// Rows never talk to the core: each replaces one field of a settings record
// in its provider, and the shell's listeners save the document and bring the
// running core up to date. Every builder returns a page owned by the caller.

#include "base/Enums.h"

#include <QList>
#include <QString>
#include <functional>

class QWidget;

namespace tv::state {
class ProviderContainer;
class UserMessages;
} // namespace tv::state

namespace tv::pages::settings {

QWidget *buildBasicConfigPage(QWidget *parent = nullptr);
QWidget *buildAdvancedConfigPage(QWidget *parent = nullptr);
QWidget *buildNetworkPage(QWidget *parent = nullptr);
QWidget *buildDnsPage(QWidget *parent = nullptr);

// The DNS page's reset: asks, then puts the default DNS section back into the
// core-configuration patch (nothing else changes).
void askDnsReset(const QWidget *context);

// The rows of the TUN, system-proxy and VPN quick-setting sheets, in order
// (empty for any other card).
QList<QWidget *> quickSettingRows(DashboardWidget card);

} // namespace tv::pages::settings
