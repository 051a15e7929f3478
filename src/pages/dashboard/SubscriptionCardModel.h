#pragma once

// What the subscription card shows, derived from the account data at a given
// moment: traffic figures, days left, the expiry text, the action button's
// label and the colour roles that carry meaning. Pure.
//
// The card's loading, reload, reconnect and plan button belong to the
// account logic (SubscriptionCardSource); the views only read it.

#include "panel/AccountData.h"

#include <QDateTime>
#include <QObject>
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

// The state of the card as the account logic holds it.
struct SubscriptionCardData
{
    bool isLoading = true;
    std::optional<panel::UserInfo> userInfo;
    std::optional<panel::SubscribeInfo> subscribeInfo;
    std::optional<QString> error;
    bool isReconnecting = false;
    bool offline = false;
};

// The account logic behind the card. The application's subscription
// controller implements it; SimpleSubscriptionCardSource stands in until then.
class SubscriptionCardSource : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    virtual SubscriptionCardData data() const = 0;
    // The card is shown for the first time: load (or take the providers' data).
    virtual void init() = 0;
    // The Retry button.
    virtual void refreshAccount() = 0;
    // The offline banner's button.
    virtual void reconnect() = 0;
    // The action button with the facts of the build it was pressed in.
    virtual void onActionPressed(const SubscriptionFacts &facts) = 0;

Q_SIGNALS:
    void changed();
};

} // namespace tv::pages
