#pragma once

// What the subscription card shows, derived from the account data at a given
// moment: traffic figures, days left, the expiry text, the action button's
// label and the colour roles that carry meaning. Pure.
//
// The days left, the "expiring soon" flag and the reset-package offer are
// the controller's card figures (controller::subscriptionCardFigures), so the
// button's label and what the button does follow one rule. The card's
// loading, reload, reconnect and plan button belong to the controller's
// SubscriptionCardState; the views only read it.

#include "panel/AccountData.h"

#include <QDateTime>
#include <QString>
#include <optional>

namespace tv::pages {

// bytes / 2^30 with two decimals and " GB".
QString formatGigabytes(qint64 bytes);
// "a****e.com" style; unchanged without exactly one "@".
QString maskEmail(const QString &email);

enum class CardColorRole { primary, error, orange, primaryContainer, errorContainer };

struct SubscriptionFacts
{
    qint64 used = 0;
    qint64 total = 0;
    double progress = 0;
    std::optional<qint64> planId;
    bool hasPlan = false;
    QString planName;
    std::optional<QDateTime> expiry;
    qint64 daysLeft = 0;
    bool expiringSoon = false;
    bool expired = false;
    bool shouldOfferResetPackage = false;
    QString expiryText;
    // None: no action button.
    std::optional<QString> actionLabel;
    CardColorRole actionColors = CardColorRole::primaryContainer;
    CardColorRole usageColor = CardColorRole::primary;
    CardColorRole expiryChipColor = CardColorRole::primary;
    // The "Traffic will reset in N days" line, when shown.
    std::optional<QString> resetLine;
};

SubscriptionFacts subscriptionFacts(const std::optional<panel::SubscribeInfo> &info, const QDateTime &now);

} // namespace tv::pages
