/*
 * Turns raw account values into what the account pages show or decide, without touching a widget.
 * Most functions depend on their arguments alone; the others also read the current language's
 * texts or the currency symbol. userCardModel is the centre: it derives the card's figures, flags
 * and one action from the subscription and a given time, using trafficTone and formatExpiryDate.
 * Checks of typed input answer with the text to show, or with none when the input passes, while
 * configuredLink throws its text as a PanelError.
 */
#include "pages/account/AccountFormat.h"

#include "core/HttpClient.h"
#include "l10n/AppLocalizations.h"
#include "l10n/MessageLookup.h"
#include "l10n/Texts.h"
#include "pages/account/AccountSupport.h"
#include "panel/PanelError.h"
#include "state/Providers.h"

#include <QRegularExpression>
#include <QStringDecoder>
#include <QUrl>
#include <QUrlQuery>
#include <algorithm>
#include <cctype>
#include <cmath>

namespace tv::pages::account {

namespace {

// QString::number ignores the system's locale, so the decimal sign is a point in every language,
// and the 'f' format never switches to an exponent.
QString twoDecimals(double value)
{
    return QString::number(value, 'f', 2);
}

// Decodes one query component ("+" is a blank); none when a percent escape is malformed.
std::optional<QString> decodeComponent(QString text)
{
    // The plus signs go first: an escaped plus (%2B) is still an escape here and so comes out as a
    // real plus below.
    text.replace(QLatin1Char('+'), QLatin1Char(' '));
    const QByteArray utf8 = text.toUtf8();
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        if (utf8[i] != '%')
            continue;
        // fromPercentEncoding does not report a broken escape, so each "%" must be checked for two
        // following hex digits beforehand. The cast to uchar matters because isxdigit is undefined
        // for negative values, which bytes of non-ASCII letters can be.
        if (i + 2 >= utf8.size() || !std::isxdigit(uchar(utf8[i + 1])) || !std::isxdigit(uchar(utf8[i + 2])))
            return std::nullopt;
    }
    const QByteArray decoded = QByteArray::fromPercentEncoding(utf8);
    // Stateless makes a UTF-8 sequence cut off at the end an error; otherwise the decoder would
    // keep it for a next call. hasError is meaningful only after the assignment to out, which does
    // the decoding.
    auto decoder = QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString out = decoder.decode(decoded);
    if (decoder.hasError())
        return std::nullopt;
    return out;
}

// The value of "code" in a query text (the later pair wins); throws on a bad escape.
std::optional<QString> codeOfQuery(const QString &query)
{
    std::optional<QString> code;
    for (const QString &pair : query.split(QLatin1Char('&'))) {
        if (pair.isEmpty())
            continue;
        const qsizetype eq = pair.indexOf(QLatin1Char('='));
        const std::optional<QString> name = decodeComponent(eq < 0 ? pair : pair.left(eq));
        // A name without "=" has an empty value: "code&x=1" gives an empty code, which
        // extractInviteCode treats as not found.
        const std::optional<QString> value = decodeComponent(eq < 0 ? QString() : pair.mid(eq + 1));
        // One malformed pair rejects the whole query, even when "code" itself was readable. The
        // exception ends in extractInviteCode, which answers none.
        if (!name || !value)
            throw std::invalid_argument("malformed query");
        if (*name == QLatin1String("code"))
            code = *value;
    }
    return code;
}

} // namespace

QString formatTrafficBytes(qint64 bytes)
{
    // The unit is chosen from the exact byte count, before rounding: 1048575 bytes are still below
    // the MB limit, and 1023.999 rounds to "1024.00 KB".
    if (bytes < 1024)
        return QString::number(bytes) + QStringLiteral(" B");
    if (bytes < 1048576)
        return twoDecimals(double(bytes) / 1024.0) + QStringLiteral(" KB");
    if (bytes < 1073741824)
        return twoDecimals(double(bytes) / 1048576.0) + QStringLiteral(" MB");
    return twoDecimals(double(bytes) / 1073741824.0) + QStringLiteral(" GB");
}

QString formatRecordDate(qint64 seconds)
{
    return QDateTime::fromSecsSinceEpoch(seconds).toLocalTime().toString(QStringLiteral("yyyy-MM-dd"));
}

QString formatGigabytes(qint64 bytes)
{
    return twoDecimals(double(bytes) / 1073741824.0) + QStringLiteral(" GB");
}

QString formatExpiryDate(std::optional<qint64> expiredAt, const QDateTime &now)
{
    if (!expiredAt)
        return texts().noExpired();
    // The panel's seconds become milliseconds for Qt. An expiry equal to now is not yet expired,
    // since only an earlier one is.
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(*expiredAt * 1000).toLocalTime();
    if (at < now)
        return texts().expired();
    const QDate d = at.date();
    // Month and day are padded to two digits with zeros, so 7 March 2030 reads "2030-03-07".
    return QString::number(d.year()) + QLatin1Char('-') + QStringLiteral("%1").arg(d.month(), 2, 10, QLatin1Char('0'))
        + QLatin1Char('-') + QStringLiteral("%1").arg(d.day(), 2, 10, QLatin1Char('0'));
}

QString formatMoney(qint64 hundredths)
{
    return state::currencySymbol() + twoDecimals(double(hundredths) / 100.0);
}

QString toolsEntryTitle(const QString &localeName, const QString &tools, const QString &settings)
{
    // Only the language part decides, whichever separator the name uses: "zh_CN" and "zh-TW" both
    // give "zh". An empty name, as when no locale is set, gives the form with a space.
    const QString language = localeName.section(QLatin1Char('_'), 0, 0).section(QLatin1Char('-'), 0, 0).toLower();
    const bool withoutSpaces = language == QLatin1String("zh") || language == QLatin1String("ja");
    if (withoutSpaces)
        return tools + settings;
    return tools + QLatin1Char(' ') + settings;
}

QString toolsEntryTitle()
{
    return toolsEntryTitle(l10n::currentLocaleName().value_or(QString()), texts().tools(), texts().settings());
}

QString maskEmail(const QString &email)
{
    if (email.isEmpty())
        return QString();
    const QStringList parts = email.split(QLatin1Char('@'));
    if (parts.size() != 2)
        return email;
    // Name "info" with the domain labels mail, test and org: the first letter is "i", mid is "l"
    // and rest is ".test.org", together "i****l.test.org". A domain of one label shows nothing of
    // itself, so the result ends with the asterisks.
    const QString first = parts[0].isEmpty() ? QString() : parts[0].left(1);
    const QStringList labels = parts[1].split(QLatin1Char('.'));
    QString mid;
    if (labels.size() > 1 && !labels[0].isEmpty())
        mid = labels[0].right(1);
    const QString rest = labels.size() > 1 ? QLatin1Char('.') + labels.mid(1).join(QLatin1Char('.')) : QString();
    return first + QStringLiteral("****") + mid + rest;
}

std::optional<QString> badgeText(int count)
{
    if (count < 1)
        return std::nullopt;
    return count > 99 ? QStringLiteral("99+") : QString::number(count);
}

std::optional<QString> extractInviteCode(const QString &text)
{
    try {
        if (text.contains(QLatin1Char('#'))) {
            const QStringList pieces = text.split(QLatin1Char('#'));
            if (pieces.size() >= 2) {
                QString piece = pieces[1];
                // Of the fragment "/register?code=X" the part after the first "?" is "code=X". A
                // fragment without "?" is read as a query as it stands.
                if (piece.contains(QLatin1Char('?')))
                    piece = piece.split(QLatin1Char('?'))[1];
                const std::optional<QString> code = codeOfQuery(piece);
                if (code && !code->isEmpty())
                    return code;
            }
        }
        const QUrl url(text, QUrl::StrictMode);
        if (!url.isValid())
            return std::nullopt;
        if (!url.hasQuery())
            return std::nullopt;
        // Reached when the fragment gave no code or an empty one. The query is taken fully encoded
        // because codeOfQuery decodes it itself; a decoded one would be decoded twice, and an
        // escaped "&" would split a value.
        const std::optional<QString> code = codeOfQuery(url.query(QUrl::FullyEncoded));
        if (code && !code->isEmpty())
            return code;
    } catch (...) {
        // A bad escape in the fragment ends the search here too, without trying the link's own
        // query.
        return std::nullopt;
    }
    return std::nullopt;
}

// With a suffix list the field needs only a non-empty part before the "@", and the "@" itself may
// be missing: "abc" passes. Without the list the field must be a whole address, ending in a dot
// and at least two letters.
std::optional<QString> registerEmailError(const QString &field, bool withSuffixList)
{
    if (field.isEmpty())
        return texts().emailInput();
    if (!withSuffixList) {
        static const QRegularExpression pattern(QStringLiteral("^[a-zA-Z0-9._%+-]+@[a-zA-Z0-9.-]+\\.[a-zA-Z]{2,}$"));
        if (!pattern.match(field).hasMatch())
            return texts().pleaseInputEmail();
        return std::nullopt;
    }
    const qsizetype at = field.indexOf(QLatin1Char('@'));
    if ((at < 0 ? field : field.left(at)).isEmpty())
        return texts().emailInput();
    if (field.count(QLatin1Char('@')) > 1)
        return texts().emailInputError();
    return std::nullopt;
}

std::optional<QString> registerPasswordError(const QString &password)
{
    if (password.isEmpty())
        return texts().pleaseInputPassword();
    // size() counts UTF-16 units, so a character outside the basic plane, such as most emoji,
    // counts as two.
    if (password.size() < 8)
        return texts().passwordInputMustBeAtLeast8Characters();
    return std::nullopt;
}

ConfigErrorKind configErrorKind(const std::optional<QString> &code)
{
    // An absent code equals neither text and so becomes other. The comparison is exact, including
    // case.
    if (code == QStringLiteral("CONFIG_ERROR"))
        return ConfigErrorKind::config;
    if (code == QStringLiteral("API_HOST_ERROR"))
        return ConfigErrorKind::apiHost;
    return ConfigErrorKind::other;
}

QString configErrorText(const std::optional<QString> &code)
{
    switch (configErrorKind(code)) {
    case ConfigErrorKind::config:
        return texts().cannotGetConfig();
    case ConfigErrorKind::apiHost:
        return texts().cannotConnectApiHost();
    case ConfigErrorKind::other:
        break;
    }
    return texts().cannotGetConfigError();
}

int retryWaitSeconds(int retryCount)
{
    // 2 shifted left by the count: 0 gives 2, 3 gives 16, 4 gives 32. From 5 on a fixed 64 stands
    // in for the shift, so a large count cannot overflow it, and the clamp lowers it to 32. A
    // negative count is raised to 0, as shifting by a negative amount is undefined.
    const qint64 wait = retryCount >= 5 ? 64 : (qint64(2) << std::max(0, retryCount));
    return int(std::clamp<qint64>(wait, 2, 32));
}

QString retryPillText(int countdown, int retryCount, int maxRetries)
{
    return QString::number(countdown) + QStringLiteral("秒后重试 (") + QString::number(retryCount) + QLatin1Char('/')
        + QString::number(maxRetries) + QLatin1Char(')');
}

// The prefix picks the service, in any letter case. A text with neither prefix is taken whole as
// the crisp token, and an empty one leaves the kind at none.
ChatChoice chooseChat(const QString &setting)
{
    ChatChoice choice;
    if (setting.isEmpty())
        return choice;
    if (setting.startsWith(QLatin1String("chatwoot://"), Qt::CaseInsensitive)) {
        const QStringList parts = setting.mid(11).split(QLatin1Char('/'));
        if (parts.size() < 2) {
            choice.kind = ChatChoice::Kind::formatError;
            choice.error = texts().chatwootConfigFormatError();
            return choice;
        }
        choice.kind = ChatChoice::Kind::chatwoot;
        choice.baseUrl = parts[0].startsWith(QLatin1String("http")) ? parts[0] : QStringLiteral("https://") + parts[0];
        choice.token = parts.mid(1).join(QLatin1Char('/'));
        return choice;
    }
    if (setting.startsWith(QLatin1String("salesmartly://"), Qt::CaseInsensitive)) {
        QString id = setting.mid(14); // after "salesmartly://"
        // One leading slash is tolerated, so three slashes after the scheme name work like two.
        if (id.startsWith(QLatin1Char('/')))
            id.remove(0, 1);
        if (id.isEmpty()) {
            choice.kind = ChatChoice::Kind::formatError;
            choice.error = texts().salesmartlyConfigFormatError();
            return choice;
        }
        choice.kind = ChatChoice::Kind::salesmartly;
        choice.token = id;
        return choice;
    }
    choice.kind = ChatChoice::Kind::crisp;
    choice.token = setting;
    return choice;
}

TrafficTone trafficTone(double ratio)
{
    // Both limits are exclusive: exactly 0.9 is still a warning and exactly 0.7 still primary.
    if (ratio > 0.9)
        return TrafficTone::error;
    if (ratio > 0.7)
        return TrafficTone::warning;
    return TrafficTone::primary;
}

UserCardModel userCardModel(const panel::SubscribeInfo &info, const QDateTime &now)
{
    UserCardModel m;
    m.planId = info.plan.id;
    // A plan id of 0 means that the account has no plan.
    m.hasPlan = m.planId != 0;
    m.used = info.u + info.d;
    m.total = info.transferEnable;
    // Clamped for the bar and the tone: 60 GB used of 50 gives 1.0. A total of 0 gives 0 instead
    // of dividing by it.
    m.ratio = m.total > 0 ? std::clamp(double(m.used) / double(m.total), 0.0, 1.0) : 0.0;
    if (info.expiredAt) {
        const qint64 micros = (*info.expiredAt * 1000 - now.toMSecsSinceEpoch()) * 1000;
        // Whole days, as 86400000000 is a day in microseconds: 36 hours left give 1. Three hours
        // past the expiry give 0, so the card says "today", and expired is set only once a full
        // day has passed.
        m.days = micros / 86400000000LL; // truncated toward zero
    }
    // Without an expiry days stays empty and both flags are false. Where expiringSoon is true days
    // has a value, which the action chain below relies on.
    m.expiringSoon = m.days && *m.days >= 0 && *m.days <= 5;
    m.expired = m.days && *m.days < 0;
    // A reset package is offered from 80 percent used, and only while the plan has not expired. 41
    // GB of 50 give 0.82 and qualify.
    m.canBuyResetPackage = m.hasPlan && info.expiredAt && *info.expiredAt * 1000 >= now.toMSecsSinceEpoch() && m.total > 0
        && double(m.used) / double(m.total) >= 0.8;
    m.tone = trafficTone(m.ratio);
    m.expiryText = formatExpiryDate(info.expiredAt, now);
    if (info.expiredAt && info.resetDay && !m.expiringSoon && !m.expired)
        m.resetNotice = texts().trafficResetDate(QString::number(*info.resetDay));

    // The first matching branch wins, so the order is the priority. A plan without expiry needs no
    // button, and a close or past expiry goes before the reset package: with 41 of 50 GB used, 3
    // days left give a renewal and 20 days left the package.
    if (m.hasPlan && !info.expiredAt) {
        m.action = PlanAction::none;
    } else if (!m.hasPlan) {
        m.action = PlanAction::buyPlan;
        m.actionLabel = texts().buyPlan();
    } else if (m.expiringSoon && *m.days != 0) {
        m.action = PlanAction::renewPlan;
        m.actionLabel = texts().remainingDaysPrefix(QString::number(*m.days));
    } else if (m.expiringSoon) {
        m.action = PlanAction::renewPlan;
        m.actionLabel = texts().todayExpired();
    } else if (m.expired) {
        m.action = PlanAction::renewPlan;
        m.actionLabel = texts().alreadyExpired();
    } else if (m.canBuyResetPackage) {
        m.action = PlanAction::buyResetPackage;
        m.actionLabel = texts().buyResetPackage();
    } else {
        m.action = PlanAction::renewPlan;
        m.actionLabel = texts().renewPlan();
    }
    // The flags depend on the date alone and can be set without a plan; hasPlan keeps the buy
    // button in its normal colour.
    m.actionInErrorColour = m.hasPlan && (m.expiringSoon || m.expired);
    return m;
}

// The error must not be null, as rethrow_exception requires one. The reply's "message" has to
// equal the text exactly; if that fails, or the failure is of another type, it is enough that the
// failure's text contains it.
bool isPlanMissingError(std::exception_ptr error)
{
    static const QString missing = QStringLiteral("订阅计划不存在");
    try {
        std::rethrow_exception(error);
    } catch (const core::HttpError &e) {
        if (e.reply() && e.reply()->body && e.reply()->body->is_object()) {
            const Json &body = *e.reply()->body;
            const auto it = body.find("message");
            if (it != body.end() && it->is_string() && fromStd(it->get<std::string>()) == missing)
                return true;
        }
        return panel::failureText(std::current_exception()).contains(missing);
    } catch (...) {
        return panel::failureText(std::current_exception()).contains(missing);
    }
}

QString renewFailureText(const QString &text)
{
    // The kind of failure is recognised by a word inside its text, the first match winning. A text
    // with none of them is shown unchanged.
    if (text.contains(QLatin1String("TimeoutException")))
        return texts().networkConnectionTimeout();
    if (text.contains(QLatin1String("SocketException")))
        return texts().networkConnectionFailed();
    if (text.contains(QStringLiteral("未登录")))
        return texts().loginStatusExpired();
    return text;
}

// Two defaults meet here: without a configuration the pages with a switch are shown, while entries
// that need a configured value are left out. That makes eight entries for none.
QList<AccountEntry> accountEntries(const std::optional<panel::RemoteAppConfig> &config)
{
    QList<AccountEntry> out { AccountEntry::orders };
    if (!config || config->TrafficDetails != 0)
        out.append(AccountEntry::trafficDetail);
    if (!config || config->OnlineTicket != 0)
        out.append(AccountEntry::myTickets);
    if (config && !config->crisp.isEmpty())
        out.append(AccountEntry::onlineCustomerService);
    if (config && !config->host_source.isEmpty())
        out.append(AccountEntry::officialWebsite);
    if (config && !config->Customer.isEmpty())
        out.append(AccountEntry::joinGroup);
    out.append(AccountEntry::inviteCodeManagement);
    if (!config || config->KnowledgeCenter != 0)
        out.append(AccountEntry::knowledgeCenter);
    out.append(AccountEntry::giftCard);
    out.append(AccountEntry::changePassword);
    out.append(AccountEntry::tools);
    return out;
}

bool giftCardShown(const std::optional<panel::RemoteAppConfig> &config)
{
    // Unlike the switches in accountEntries, a missing configuration hides the panel.
    return config && config->exchange != 0;
}

QString configuredLink(const std::optional<panel::RemoteAppConfig> &config, const QString &kind)
{
    if (!config)
        throw panel::PanelError(texts().cannotGetConfigError());
    if (kind == QLatin1String("website")) {
        if (config->host_source.isEmpty())
            throw panel::PanelError(texts().cannotGetOfficialWebsiteUrl());
        return config->host_source;
    }
    if (kind == QLatin1String("group")) {
        if (config->Customer.isEmpty())
            throw panel::PanelError(texts().cannotGetGroupUrl());
        return config->Customer;
    }
    throw panel::PanelError(texts().unknownLinkType());
}

int moreColumns(double width)
{
    if (width > 1200)
        return 8;
    if (width > 900)
        return 6;
    if (width > 600)
        return 4;
    if (width > 400)
        return 3;
    return 2;
}

// The gaps lie between tiles only: 4 columns in 630 leave 600 after three gaps, so 150 each.
// columns must be at least 1; moreColumns gives no less than 2.
double moreTileWidth(double width, int columns)
{
    return (width - (columns - 1) * 10.0) / columns;
}

} // namespace tv::pages::account
