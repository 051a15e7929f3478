#pragma once

// The account pages' rules that need no widget: number and date texts, e-mail
// masking, the invite code found in a pasted text, field checks, the login
// page's retry schedule, the user card's figures and action, the "My" page's
// entries and the "More" page's columns.

#include "panel/AccountData.h"
#include "panel/RemoteAppConfig.h"

#include <QDateTime>
#include <QString>
#include <exception>
#include <optional>

namespace tv::pages::account {

// In steps of 1024 with two decimals: "1023 B", "1.50 KB", "1024.00 KB", "1.00 MB", "1.00 GB".
QString formatTrafficBytes(qint64 bytes);
// The local date of a Unix second count, "yyyy-MM-dd".
QString formatRecordDate(qint64 seconds);
// Bytes as gigabytes with two decimals and " GB".
QString formatGigabytes(qint64 bytes);
// "Infinite" without an expiry, "Expired" when it has passed, else the local date.
QString formatExpiryDate(std::optional<qint64> expiredAt, const QDateTime &now);
// Hundredths of the currency unit with the current currency symbol.
QString formatMoney(qint64 hundredths);
// The "My" page's settings entry: "Tools" followed by "Settings". Languages
// written without spaces (Chinese, Japanese) join them directly ("工具设置");
// the others keep a space between the words ("Tools Settings").
QString toolsEntryTitle(const QString &localeName, const QString &tools, const QString &settings);
QString toolsEntryTitle();

// "" stays ""; an address without exactly one "@" stays as it is; else the
// first letter of the name, "****", the last letter of the domain's first
// label and the domain's other labels ("a****e.com").
QString maskEmail(const QString &email);
// The count badge's text: none for less than 1, "99+" above 99.
std::optional<QString> badgeText(int count);

// The "code" of a pasted invitation link: from the query inside its fragment
// ("...#/register?code=X"), else from its own query; none otherwise or when
// anything in it cannot be decoded.
std::optional<QString> extractInviteCode(const QString &text);

// The register page's e-mail rule; none when the field passes.
std::optional<QString> registerEmailError(const QString &field, bool withSuffixList);
// The register page's password rule.
std::optional<QString> registerPasswordError(const QString &password);

// ---- login page --------------------------------------------------------------

// The text of host discovery's error code ("CONFIG_ERROR", "API_HOST_ERROR", other).
QString configErrorText(const std::optional<QString> &code);
enum class ConfigErrorKind { config, apiHost, other };
ConfigErrorKind configErrorKind(const std::optional<QString> &code);
// Seconds before retry number retryCount + 1: 2, 4, 8, 16, 32.
int retryWaitSeconds(int retryCount);
// The pill: "2秒后重试 (1/5)".
QString retryPillText(int countdown, int retryCount, int maxRetries);

// The customer-service setting of the remote configuration.
struct ChatChoice
{
    enum class Kind { none, crisp, chatwoot, salesmartly, formatError } kind = Kind::none;
    QString baseUrl; // chatwoot
    QString token; // chatwoot website token, salesmartly identifier
    QString error; // formatError: the text to show
};
ChatChoice chooseChat(const QString &setting);

// ---- user card ---------------------------------------------------------------

enum class PlanAction { none, buyPlan, renewPlan, buyResetPackage };
enum class TrafficTone { primary, warning, error };

struct UserCardModel
{
    qint64 planId = 0;
    bool hasPlan = false;
    qint64 used = 0;
    qint64 total = 0;
    double ratio = 0;
    std::optional<qint64> days;
    bool expiringSoon = false;
    bool expired = false;
    bool canBuyResetPackage = false;
    PlanAction action = PlanAction::none;
    QString actionLabel;
    bool actionInErrorColour = false;
    TrafficTone tone = TrafficTone::primary;
    std::optional<QString> resetNotice;
    QString expiryText;
};

UserCardModel userCardModel(const panel::SubscribeInfo &info, const QDateTime &now);
// Above 0.9 the error colour, above 0.7 orange, else the primary colour.
TrafficTone trafficTone(double ratio);

// Whether a failure of the plan detail says the plan no longer exists.
bool isPlanMissingError(std::exception_ptr error);
// The text of a failed plan detail, before "Failed to get plan info: ".
QString renewFailureText(const QString &errorText);

// ---- "My" page ---------------------------------------------------------------

enum class AccountEntry {
    orders,
    trafficDetail,
    myTickets,
    onlineCustomerService,
    officialWebsite,
    joinGroup,
    inviteCodeManagement,
    knowledgeCenter,
    giftCard,
    changePassword,
    tools,
};
// The "Help and support" entries shown for a configuration (none: discovery
// has not produced one yet), in order. The gift card panel is always placed.
QList<AccountEntry> accountEntries(const std::optional<panel::RemoteAppConfig> &config);
// Whether the gift card panel draws anything.
bool giftCardShown(const std::optional<panel::RemoteAppConfig> &config);

// The link of a configured entry ("website" or "group"); throws PanelError
// with the text to show when there is none.
QString configuredLink(const std::optional<panel::RemoteAppConfig> &config, const QString &kind);

// ---- "More" page -------------------------------------------------------------

// Columns of a link section `width` wide: >1200 → 8, >900 → 6, >600 → 4, >400 → 3, else 2.
int moreColumns(double width);
// A tile's width with 10 between tiles.
double moreTileWidth(double width, int columns);

} // namespace tv::pages::account
