// The account pages' rules: number and date texts, masking, invite codes,
// field checks, the retry schedule, the user card and the "My" and "More" pages.

#include "l10n/AppLocalizations.h"
#include "pages/account/AccountFormat.h"
#include "panel/MoreLinks.h"
#include "panel/PanelError.h"

#include <QTest>

using namespace tv;
using namespace tv::pages::account;

namespace {

// A fixed noon that is handed to userCardModel as the current time, so the expiry texts do not
// depend on the day the test runs. Expiries are built as offsets in seconds from it.
const QDateTime now = QDateTime(QDate(2025, 3, 10), QTime(12, 0, 0));

// Builds the subscription that userCardModel turns into a card. A negative expiresInSeconds lies
// in the past, nullopt leaves the plan without an expiry, and a planId of 0 stands for having no
// plan.
panel::SubscribeInfo subscription(qint64 planId, std::optional<qint64> expiresInSeconds, qint64 used, qint64 total)
{
    panel::SubscribeInfo info;
    info.plan.id = planId;
    info.plan.name = QStringLiteral("Gold");
    if (expiresInSeconds)
        info.expiredAt = now.toSecsSinceEpoch() + *expiresInSeconds;
    // The usage is split over the two counters so that their sum is exactly used, also for odd
    // numbers: 851 becomes 425 and 426.
    info.u = used / 2;
    info.d = used - used / 2;
    info.transferEnable = total;
    info.resetDay = 12;
    return info;
}

// A configuration with the three entry flags on and no links set. Tests start from it and change
// what they need, and configuredLinks uses the empty links as they are.
panel::RemoteAppConfig config()
{
    panel::RemoteAppConfig c;
    c.TrafficDetails = 1;
    c.OnlineTicket = 1;
    c.KnowledgeCenter = 1;
    return c;
}

} // namespace

// The enums travel through data columns, and addColumn and QFETCH need them registered as
// metatypes. The macro has to stand at global scope, ahead of the first use.
Q_DECLARE_METATYPE(PlanAction)
Q_DECLARE_METATYPE(TrafficTone)

class TestAccountLogic : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The expected texts in this class are English, so a test that loads another language has to
    // load English again before it ends.
    void initTestCase() { l10n::AppLocalizations::load(l10n::Locale { QStringLiteral("en"), std::nullopt, std::nullopt }); }

    void trafficBytes_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("below a kilobyte") << qint64(1023) << "1023 B";
        QTest::newRow("one kilobyte") << qint64(1024) << "1.00 KB";
        QTest::newRow("one and a half") << qint64(1536) << "1.50 KB";
        // The unit is chosen before rounding: 1048575 is one byte short of a megabyte, so it stays
        // in KB, and 1023.999 then rounds to 1024.00. One byte more gives 1.00 MB.
        QTest::newRow("rounds up, stays in KB") << qint64(1048575) << "1024.00 KB";
        QTest::newRow("one megabyte") << qint64(1048576) << "1.00 MB";
        QTest::newRow("one gigabyte") << qint64(1073741824) << "1.00 GB";
        // Below 1024 the count is written whole and without decimals, zero included.
        QTest::newRow("zero") << qint64(0) << "0 B";
    }
    void trafficBytes()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(formatTrafficBytes(bytes), text);
    }

    // The tools entry of "My" in every language: words joined by a space
    // except where the language writes without one.
    void toolsEntryTitle_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("title");
        QTest::newRow("en") << "en"
                            << "Tools Settings";
        QTest::newRow("zh_CN") << "zh_CN"
                               << "工具设置";
        QTest::newRow("zh_TW") << "zh_TW"
                               << "工具設置";
        QTest::newRow("ja") << "ja"
                            << "ツール設定";
        QTest::newRow("ko") << "ko"
                            << "도구 설정";
        QTest::newRow("ru") << "ru"
                            << "Инструменты Настройки";
        QTest::newRow("vi") << "vi"
                            << "Công cụ Cài đặt";
    }
    void toolsEntryTitle()
    {
        QFETCH(QString, locale);
        QFETCH(QString, title);
        // The name splits into language, script and country. "ja" gives a language alone and
        // "zh_CN" adds the country CN; a script is taken from the middle when there are three
        // parts.
        const QStringList parts = locale.split(QLatin1Char('_'));
        const std::optional<QString> script = parts.size() == 3 ? std::optional<QString>(parts[1]) : std::nullopt;
        const std::optional<QString> country = parts.size() > 1 ? std::optional<QString>(parts.last()) : std::nullopt;
        l10n::AppLocalizations::load(l10n::Locale { parts[0], script, country });
        // The full qualification is needed because this slot has the same name and would hide the
        // function under test.
        const QString shown = tv::pages::account::toolsEntryTitle();
        // English comes back before the comparison: a failing QCOMPARE returns from the slot at
        // once and would leave the following tests in another language.
        l10n::AppLocalizations::load(l10n::Locale { QStringLiteral("en"), std::nullopt, std::nullopt });
        QCOMPARE(shown, title);
    }

    void masking_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("masked");
        QTest::newRow("two labels") << "alice@gmail.com"
                                    << "a****l.com";
        QTest::newRow("three labels") << "bob@mail.example.org"
                                      << "b****l.example.org";
        // With a single label there is no dot to keep a tail from, so nothing of the domain is
        // shown.
        QTest::newRow("one label") << "alice@localhost"
                                   << "a****";
        QTest::newRow("empty name") << "@gmail.com"
                                    << "****l.com";
        // Text without exactly one at sign is not taken for an address and comes back unchanged,
        // as in the next two rows.
        QTest::newRow("two at signs") << "a@b@c.com"
                                      << "a@b@c.com";
        QTest::newRow("no at sign") << "alice"
                                    << "alice";
        QTest::newRow("empty") << ""
                               << "";
        // An empty first label has no last character to show, so the dot follows the asterisks
        // directly.
        QTest::newRow("empty first label") << "x@.com"
                                           << "x****.com";
    }
    void masking()
    {
        QFETCH(QString, email);
        QFETCH(QString, masked);
        QCOMPARE(maskEmail(email), masked);
        // Reads as an implication: if the input has exactly one at sign, the masked text has none.
        QVERIFY(email.count(QLatin1Char('@')) != 1 || !maskEmail(email).contains(QLatin1Char('@')));
    }

    void inviteCodes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("code"); // "-" for none
        QTest::newRow("fragment query") << "https://panel.example/#/register?code=AbC123"
                                        << "AbC123";
        QTest::newRow("fragment query, later pair wins") << "https://x.example/#/register?code=a&code=b"
                                                         << "b";
        // The value is decoded as a form query: %2B becomes a plus sign, while a bare plus becomes
        // a space.
        QTest::newRow("fragment query, encoded") << "https://x.example/#/r?code=a%2Bb+c"
                                                 << "a+b c";
        QTest::newRow("own query") << "https://panel.example/register?code=XYZ"
                                   << "XYZ";
        // The part after the number sign is searched first; the address's own query is used when
        // that part has no code.
        QTest::newRow("fragment without code falls back to the query") << "https://x.example/?code=Q1#/home"
                                                                       << "Q1";
        QTest::newRow("plain word") << "hello"
                                    << "-";
        // A code that is present but empty counts as no code, so callers need not test for an
        // empty string.
        QTest::newRow("empty code") << "https://x.example/#/r?code="
                                    << "-";
        QTest::newRow("malformed escape") << "https://x.example/#/r?code=%zz"
                                          << "-";
        // Both escapes are valid hexadecimal, but E0 opens a three-byte UTF-8 sequence and only
        // two bytes are there. Such a value gives no code instead of a damaged one.
        QTest::newRow("malformed escape in the query") << "https://x.example/r?code=%E0%A4"
                                                       << "-";
    }
    void inviteCodes()
    {
        QFETCH(QString, text);
        QFETCH(QString, code);
        QCOMPARE(extractInviteCode(text).value_or(QStringLiteral("-")), code);
    }

    void emailRules_data()
    {
        QTest::addColumn<QString>("field");
        // Tells whether the panel supplies a list of e-mail suffixes. Without one the field must
        // hold a full address; with one a bare name is enough.
        QTest::addColumn<bool>("suffixes");
        QTest::addColumn<QString>("error"); // "" passes
        QTest::newRow("empty") << "" << false << "Please input email";
        QTest::newRow("good address") << "a.b+c@mail.example.com" << false << "";
        QTest::newRow("blank around") << " a@b.com " << false << "Please input email address";
        QTest::newRow("no domain dot") << "a@b" << false << "Please input email address";
        // The last label needs at least two characters, so "b.c" is refused where "b.com" passes.
        QTest::newRow("short top level") << "a@b.c" << false << "Please input email address";
        QTest::newRow("suffix list, bare name") << "alice" << true << "";
        // A typed domain is let through when there is a suffix list; the register page replaces it
        // with the selected suffix.
        QTest::newRow("suffix list, one at") << "alice@other.com" << true << "";
        QTest::newRow("suffix list, two at") << "a@b@c" << true << "Email format is incorrect";
        // Nothing stands before the at sign, so the name is missing and the field is reported as
        // empty, not as badly formed.
        QTest::newRow("suffix list, begins with at") << "@x.com" << true << "Please input email";
    }
    void emailRules()
    {
        QFETCH(QString, field);
        QFETCH(bool, suffixes);
        QFETCH(QString, error);
        QCOMPARE(registerEmailError(field, suffixes).value_or(QString()), error);
    }

    void retrySchedule()
    {
        QList<int> waits;
        // The index starts at 0 and the wait doubles each time, from 2 seconds at index 0 to 32 at
        // index 4.
        for (int i = 0; i < 5; ++i)
            waits << retryWaitSeconds(i);
        QCOMPARE(waits, (QList<int> { 2, 4, 8, 16, 32 }));
        // The arguments are the seconds left, the number of the retry and the number of retries
        // allowed.
        QCOMPARE(retryPillText(2, 1, 5), QStringLiteral("2秒后重试 (1/5)"));
        QCOMPARE(configErrorText(QStringLiteral("CONFIG_ERROR")), QStringLiteral("Cannot get config, please check your network"));
        QCOMPARE(configErrorText(QStringLiteral("API_HOST_ERROR")),
                 QStringLiteral("Cannot connect to API, all hosts are unavailable"));
        // This code gets the same general text as having no code at all; the two codes above have
        // texts of their own.
        QCOMPARE(configErrorText(QStringLiteral("NETWORK_ERROR")), QStringLiteral("Cannot get config, please try again later"));
        QCOMPARE(configErrorText(std::nullopt), QStringLiteral("Cannot get config, please try again later"));
    }

    void chatSettings()
    {
        // The scheme is matched without regard to case. The host becomes an https address, and
        // everything after the first slash is the token, further slashes included.
        ChatChoice c = chooseChat(QStringLiteral("CHATWOOT://chat.example/tok/en"));
        QCOMPARE(c.kind, ChatChoice::Kind::chatwoot);
        QCOMPARE(c.baseUrl, QStringLiteral("https://chat.example"));
        QCOMPARE(c.token, QStringLiteral("tok/en"));
        // A host without a token is a format error, and so is the other scheme with nothing after
        // it.
        QCOMPARE(chooseChat(QStringLiteral("chatwoot://chat.example")).error,
                 QStringLiteral("Chatwoot configuration format error"));
        QCOMPARE(chooseChat(QStringLiteral("salesmartly://")).error, QStringLiteral("Salesmartly configuration format error"));
        QCOMPARE(chooseChat(QStringLiteral("salesmartly://abc")).token, QStringLiteral("abc"));
        // Text without a known scheme is taken as a plain crisp identifier.
        QCOMPARE(chooseChat(QStringLiteral("crisp-id")).kind, ChatChoice::Kind::crisp);
    }

    void planAction_data()
    {
        QTest::addColumn<qint64>("planId");
        QTest::addColumn<qint64>("expiresIn"); // seconds; -999 for none
        QTest::addColumn<double>("usedShare");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<PlanAction>("action");
        QTest::addColumn<QString>("label");
        QTest::addColumn<bool>("errorColour");
        QTest::addColumn<bool>("resetNotice");
        const qint64 day = 86400;
        // The extra 60 seconds keep the remaining time above three whole days. At 85 % used both
        // offers would fit, and the near expiry wins: renewal is offered in the error colour and
        // the reset notice is left out.
        QTest::newRow("3 days, 85 % used: renew first") << qint64(1) << 3 * day + 60 << 0.85 << qint64(1000)
                                                        << PlanAction::renewPlan << "Remaining 3 days,renew now" << true << false;
        QTest::newRow("10 days, 85 % used") << qint64(1) << 10 * day << 0.85 << qint64(1000) << PlanAction::buyResetPackage
                                            << "Buy Reset Package" << false << true;
        // A total of 0 must not be divided by. The card offers the ordinary renewal instead of a
        // reset package.
        QTest::newRow("10 days, total 0") << qint64(1) << 10 * day << 0.0 << qint64(0) << PlanAction::renewPlan << "Renew Plan"
                                          << false << true;
        // The boundary belongs to the reset package: 0.8 of 1000 gives 800 used, and exactly 80 %
        // is enough.
        QTest::newRow("10 days, 80 % exactly") << qint64(1) << 10 * day << 0.8 << qint64(1000) << PlanAction::buyResetPackage
                                               << "Buy Reset Package" << false << true;
        QTest::newRow("expired 2 hours ago") << qint64(1) << qint64(-2 * 3600) << 0.1 << qint64(1000) << PlanAction::renewPlan
                                             << "Today expired, renew now" << true << false;
        // Two hours before and two hours after the expiry give the same "today" text. Both moments
        // fall on the day of the fixed noon, while 30 hours back is 06:00 on the day before.
        QTest::newRow("expires in 2 hours") << qint64(1) << qint64(2 * 3600) << 0.1 << qint64(1000) << PlanAction::renewPlan
                                            << "Today expired, renew now" << true << false;
        QTest::newRow("expired 30 hours ago") << qint64(1) << qint64(-30 * 3600) << 0.1 << qint64(1000) << PlanAction::renewPlan
                                              << "Already expired, renew now" << true << false;
        // A missing plan outranks the other offers. The expiry is still there, so the reset notice
        // stays, unlike in the next row.
        QTest::newRow("no plan") << qint64(0) << 10 * day << 0.1 << qint64(1000) << PlanAction::buyPlan << "Buy a plan" << false
                                 << true;
        QTest::newRow("no plan, no expiry") << qint64(0) << qint64(-999) << 0.1 << qint64(1000) << PlanAction::buyPlan
                                            << "Buy a plan" << false << false;
        // Without an expiry there is nothing to renew or reset, so even 95 % used offers no action
        // and no label.
        QTest::newRow("plan without expiry")
            << qint64(1) << qint64(-999) << 0.95 << qint64(1000) << PlanAction::none << "" << false << false;
    }
    void planAction()
    {
        QFETCH(qint64, planId);
        QFETCH(qint64, expiresIn);
        QFETCH(double, usedShare);
        QFETCH(qint64, total);
        QFETCH(PlanAction, action);
        QFETCH(QString, label);
        QFETCH(bool, errorColour);
        QFETCH(bool, resetNotice);
        // -999 becomes a missing expiry. The share is applied to at least 1000, and llround keeps
        // a product such as 0.85 * 1000 from losing a unit to the binary fraction.
        const auto info = subscription(planId, expiresIn == -999 ? std::nullopt : std::optional<qint64>(expiresIn),
                                       qint64(std::llround(usedShare * double(std::max<qint64>(total, 1000)))), total);
        const UserCardModel m = userCardModel(info, now);
        QCOMPARE(m.action, action);
        QCOMPARE(m.actionLabel, label);
        QCOMPARE(m.actionInErrorColour, errorColour);
        QCOMPARE(m.resetNotice.has_value(), resetNotice);
        // The marker has to be tested first, since -999 is negative too and would otherwise be
        // expected to read "Expired".
        if (expiresIn == -999)
            QCOMPARE(m.expiryText, QStringLiteral("Infinite"));
        else if (expiresIn < 0)
            QCOMPARE(m.expiryText, QStringLiteral("Expired"));
    }

    void trafficColours_data()
    {
        QTest::addColumn<qint64>("used");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<TrafficTone>("tone");
        QTest::addColumn<QString>("figures");
        // The byte counts are binary gigabytes: 1610612736 is 1.5 times 1073741824, and the total
        // is ten times that number.
        QTest::newRow("0.15") << qint64(1610612736) << qint64(10737418240) << TrafficTone::primary << "1.50 GB / 10.00 GB";
        QTest::newRow("0.75") << qint64(8053063680) << qint64(10737418240) << TrafficTone::warning << "7.50 GB / 10.00 GB";
        QTest::newRow("0.95") << qint64(10200547328) << qint64(10737418240) << TrafficTone::error << "9.50 GB / 10.00 GB";
        // The ratio is held at 1.0 for the bar, but the figures still show the real usage:
        // 20000000000 / 1073741824 is 18.63.
        QTest::newRow("over the total") << qint64(20000000000) << qint64(10737418240) << TrafficTone::error
                                        << "18.63 GB / 10.00 GB";
    }
    void trafficColours()
    {
        QFETCH(qint64, used);
        QFETCH(qint64, total);
        QFETCH(TrafficTone, tone);
        QFETCH(QString, figures);
        const UserCardModel m = userCardModel(subscription(1, 86400 * 30, used, total), now);
        QCOMPARE(m.tone, tone);
        QCOMPARE(formatGigabytes(m.used) + QStringLiteral(" / ") + formatGigabytes(m.total), figures);
        QVERIFY(m.ratio >= 0 && m.ratio <= 1.0);
        if (used > total)
            QCOMPARE(m.ratio, 1.0);
    }

    void badges()
    {
        QCOMPARE(badgeText(150), QStringLiteral("99+"));
        QCOMPARE(badgeText(99), QStringLiteral("99"));
        QCOMPARE(badgeText(1), QStringLiteral("1"));
        // Zero and negative counts give no text, and so no badge. A negative count is what
        // BadgeCounters holds before a count has been taken.
        QVERIFY(!badgeText(0));
        QVERIFY(!badgeText(-1));
    }

    void entries_data()
    {
        // 0 passes no configuration at all, 1 one with flags and links set, and 2 one with the
        // three flags at 0.
        QTest::addColumn<int>("variant");
        QTest::addColumn<QList<AccountEntry>>("entries");
        using E = AccountEntry;
        // Without a configuration the flagged entries are shown as if switched on, while the
        // customer service and the two links, which need a value to open, are left out.
        QTest::newRow("no configuration") << 0 << QList<E> { E::orders,          E::trafficDetail,
                                                             E::myTickets,       E::inviteCodeManagement,
                                                             E::knowledgeCenter, E::giftCard,
                                                             E::changePassword,  E::tools };
        QTest::newRow("everything on") << 1
                                       << QList<E> { E::orders,
                                                     E::trafficDetail,
                                                     E::myTickets,
                                                     E::onlineCustomerService,
                                                     E::officialWebsite,
                                                     E::joinGroup,
                                                     E::inviteCodeManagement,
                                                     E::knowledgeCenter,
                                                     E::giftCard,
                                                     E::changePassword,
                                                     E::tools };
        QTest::newRow("flags off") << 2
                                   << QList<E> { E::orders, E::inviteCodeManagement, E::giftCard, E::changePassword, E::tools };
    }
    void entries()
    {
        QFETCH(int, variant);
        QFETCH(QList<AccountEntry>, entries);
        std::optional<panel::RemoteAppConfig> c;
        if (variant == 1) {
            c = config();
            c->crisp = QStringLiteral("crisp-id");
            c->host_source = QStringLiteral("https://site.example");
            c->Customer = QStringLiteral("https://t.example/group");
        } else if (variant == 2) {
            c = config();
            c->TrafficDetails = 0;
            c->OnlineTicket = 0;
            c->KnowledgeCenter = 0;
        }
        QCOMPARE(accountEntries(c), entries);
        // The gift card stands in every list above, so its place in the order is fixed; whether it
        // is drawn is decided separately by giftCardShown.
        QVERIFY(!giftCardShown(std::nullopt));
    }

    void configuredLinks()
    {
        // Turns the thrown PanelError into its text. A link that is returned without an error
        // gives an empty string, which matches none of the texts expected below.
        auto failure = [](const std::optional<panel::RemoteAppConfig> &c, const char *kind) {
            try {
                configuredLink(c, QString::fromLatin1(kind));
            } catch (const panel::PanelError &e) {
                return e.text();
            }
            return QString();
        };
        QCOMPARE(failure(std::nullopt, "website"), QStringLiteral("Cannot get config, please try again later"));
        QCOMPARE(failure(config(), "website"), QStringLiteral("Unable to get official website address"));
        QCOMPARE(failure(config(), "group"), QStringLiteral("Unable to get group address"));
        QCOMPARE(failure(config(), "other"), QStringLiteral("Unknown link type"));
    }

    void moreColumns_data()
    {
        QTest::addColumn<double>("width");
        QTest::addColumn<int>("columns");
        QTest::newRow("1201") << 1201.0 << 8;
        // The steps are exclusive at the lower side: 1200 still has 6 columns and 1201 has 8.
        QTest::newRow("1200") << 1200.0 << 6;
        QTest::newRow("960") << 960.0 << 6;
        QTest::newRow("601") << 601.0 << 4;
        QTest::newRow("418") << 418.0 << 3;
        QTest::newRow("400") << 400.0 << 2;
        QTest::newRow("368") << 368.0 << 2;
    }
    void moreColumns()
    {
        QFETCH(double, width);
        QFETCH(int, columns);
        QCOMPARE(tv::pages::account::moreColumns(width), columns);
        // Tiles and gaps of 10 fill the width exactly. At 960 with 6 columns the gaps take 50 and
        // each tile gets 910 / 6, about 151.67.
        QCOMPARE(moreTileWidth(width, columns) * columns + (columns - 1) * 10.0, width);
    }

    void moreDocument_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<int>("listed"); // -1: the document fails
        // An entry is listed when needConnected is true. The second link has no such key and the
        // third has null: both are accepted by the decoder but not listed, so one of three
        // remains.
        QTest::newRow("listed and unlisted")
            << QByteArray(R"({"groups":[{"name":"G","list":[{"text":"a","icon":"","link":"a","needConnected":true},
                {"text":"b","icon":"","link":"b"},{"text":"c","icon":"","link":"c","needConnected":null}]}]})")
            << 1;
        // Decoding is all or nothing: the first link is complete, yet the second one's missing
        // icon leaves no document.
        QTest::newRow("a missing icon fails everything")
            << QByteArray(R"({"groups":[{"name":"G","list":[{"text":"a","icon":"","link":"x","needConnected":true},
                {"text":"b","link":"y","needConnected":true}]}]})")
            << -1;
        // A missing or null needConnected is allowed, but a value of another type is an error.
        QTest::newRow("needConnected of another type")
            << QByteArray(R"({"groups":[{"name":"G","list":[{"text":"a","icon":"","link":"x","needConnected":"yes"}]}]})") << -1;
        QTest::newRow("no groups key") << QByteArray(R"({"group":[]})") << -1;
        QTest::newRow("a name of another type") << QByteArray(R"({"groups":[{"name":1,"list":[]}]})") << -1;
    }
    void moreDocument()
    {
        QFETCH(QByteArray, json);
        QFETCH(int, listed);
        const std::optional<panel::MoreLinksConfig> doc = panel::decodeMoreLinks(parseJson(json));
        QCOMPARE(doc.has_value(), listed >= 0);
        // Reached only for rows that expect a document, so the -1 marker is not compared with a
        // size.
        if (doc)
            QCOMPARE(int(doc->groups.at(0).listedLinks().size()), listed);
    }
};

QTEST_GUILESS_MAIN(TestAccountLogic)
#include "tst_account_logic.moc"
