/*
 * Turns the account data and a given moment into plain values that the card can draw.
 * subscriptionFacts fills one SubscriptionFacts from top to bottom: plan and traffic first, then
 * the controller's day figures, then the texts and colours. The later blocks read fields set by
 * the earlier ones, so their order matters. The two formatters stand apart and keep no state.
 */
#include "pages/dashboard/SubscriptionCardModel.h"

#include "controller/SubscriptionCardState.h"
#include "l10n/AppLocalizations.h"

#include <algorithm>

namespace tv::pages {

QString formatGigabytes(qint64 bytes)
{
    return QString::number(double(bytes) / 1073741824.0, 'f', 2) + QStringLiteral(" GB");
}

QString maskEmail(const QString &email)
{
    if (email.isEmpty())
        return {};
    const QStringList parts = email.split(u'@');
    if (parts.size() != 2)
        return email;
    const QString &local = parts.at(0);
    const QString &domain = parts.at(1);
    QString out = local.isEmpty() ? QString() : local.left(1);
    out += QStringLiteral("****");
    const qsizetype dot = domain.indexOf(u'.');
    if (dot >= 0) {
        const QString first = domain.left(dot);
        if (!first.isEmpty())
            out += first.right(1);
        out += u'.' + domain.mid(dot + 1);
    }
    return out;
}

SubscriptionFacts subscriptionFacts(const std::optional<panel::SubscribeInfo> &info, const QDateTime &now)
{
    const auto &t = l10n::AppLocalizations::current();
    SubscriptionFacts f;
    if (info) {
        f.used = info->u + info->d;
        f.total = info->transferEnable;
        f.planId = info->plan.id;
        f.planName = info->plan.name;
    } else {
        f.planName = t.noSubscription();
    }
    // A total below 1 gives 0 instead of a division by zero. Use beyond the allowance is held at
    // 1.0, so 120 of 100 still draws a full bar.
    f.progress = f.total < 1 ? 0.0 : std::clamp(double(f.used) / double(f.total), 0.0, 1.0);
    f.hasPlan = f.planId && *f.planId != 0;
    const bool hasExpiry = info && info->expiredAt.has_value();
    if (info) {
        const controller::SubscriptionCardFigures figures = controller::subscriptionCardFigures(*info, now.toSecsSinceEpoch());
        // Without a day count this is 0 while expired stays false, so 0 alone does not mean that
        // the plan ends today.
        f.daysLeft = figures.daysLeft.value_or(0);
        f.expiringSoon = figures.expiringSoon;
        f.expired = figures.daysLeft && *figures.daysLeft < 0;
        f.shouldOfferResetPackage = figures.canBuyResetPackage;
    }
    if (hasExpiry)
        f.expiry = QDateTime::fromSecsSinceEpoch(*info->expiredAt).toLocalTime();

    if (!hasExpiry)
        f.expiryText = t.noExpired();
    else if (*f.expiry < now)
        f.expiryText = t.expired();
    else
        f.expiryText = QString::number(f.expiry->date().year()) + u'-'
            + QStringLiteral("%1").arg(f.expiry->date().month(), 2, 10, QLatin1Char('0')) + u'-'
            + QStringLiteral("%1").arg(f.expiry->date().day(), 2, 10, QLatin1Char('0'));

    // A plan without an expiry date leaves actionLabel empty, which removes the button. The order
    // of the cases decides the label: expired wins over expiring soon, and both win over the reset
    // package.
    if (!(f.hasPlan && !hasExpiry)) {
        if (!f.hasPlan)
            f.actionLabel = t.buyPlan();
        else if (f.expired)
            f.actionLabel = t.alreadyExpired();
        else if (f.expiringSoon && f.daysLeft >= 1)
            f.actionLabel = t.remainingDaysPrefix(QString::number(f.daysLeft));
        else if (f.expiringSoon)
            f.actionLabel = t.todayExpired();
        else if (f.shouldOfferResetPackage)
            f.actionLabel = t.buyResetPackage();
        else
            f.actionLabel = t.renewPlan();
    }
    f.actionColors = f.hasPlan && (f.expiringSoon || f.expired) ? CardColorRole::errorContainer : CardColorRole::primaryContainer;
    // Both bounds are exclusive: exactly 0.9 is still orange and exactly 0.7 still primary.
    f.usageColor = f.progress > 0.9 ? CardColorRole::error : f.progress > 0.7 ? CardColorRole::orange : CardColorRole::primary;
    f.expiryChipColor = f.expiringSoon || !hasExpiry ? CardColorRole::error : CardColorRole::primary;
    if (hasExpiry && info->resetDay && !f.expiringSoon && f.daysLeft >= 0)
        f.resetLine = t.trafficResetDate(QString::number(*info->resetDay));
    return f;
}

} // namespace tv::pages
