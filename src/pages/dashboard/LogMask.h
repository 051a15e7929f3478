#pragma once

// Masking of the addresses and machine-made host names that core log lines
// carry, before the logs page shows them. The stored entries and the exported
// file keep the plain text. Pure functions; the expressions are compiled once
// per process and are safe to use from any thread.

#include <QString>

namespace tv::pages {

// Public IPv4 addresses, bracketed IPv6 addresses and generated-looking names
// in DNS lines replaced by asterisks; a text with nothing to mask comes back
// unchanged.
QString maskLogText(const QString &text);

// Whether a name found in a DNS line is replaced (a score of 4 or more).
bool shouldMaskDomain(const QString &domain);

// "203.0.113.7" -> "203.***.***.*7"; not four parts -> "***.***.***.***".
QString maskIpv4(const QString &address);
// "2001:db8::1" -> "2001:****:****:****"; fewer than two parts -> "****:****:****:****".
QString maskIpv6(const QString &address);

} // namespace tv::pages
