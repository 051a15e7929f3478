// The rules behind the plans, purchase, orders and payment pages: the plan
// categories, price lines and content, the period options with the reset
// package's eligibility, the refresh throttle, the payment page's figures,
// the checkout's outcome, payment URLs and the leave guard.

#include "l10n/AppLocalizations.h"
#include "pages/shop/PurchaseRules.h"
#include "state/Providers.h"

#include <QTest>

#include <limits>

using namespace tv;
using namespace tv::pages::shop;
using panel::Plan;
using panel::PlanInfo;

// QTest keeps table cells as meta-type values, so the column types that Qt does not provide itself
// are declared here. The macro specialises a Qt template, which is why it stands at global scope,
// ahead of the namespace and of the first addColumn or QFETCH that uses these types.
Q_DECLARE_METATYPE(std::optional<qint64>)
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(tv::panel::Plan)

namespace {

// Builds a plan that has just the prices passed in, in cents, and leaves the others at their
// defaults. A key outside the chain below is dropped without an error, so a misspelt key in a test
// row gives a plan lacking that price.
Plan plan(std::initializer_list<std::pair<const char *, qint64>> prices)
{
    Plan p;
    p.id = 1;
    p.name = QStringLiteral("P");
    for (const auto &[key, cents] : prices) {
        const QString k = QString::fromLatin1(key);
        if (k == u"month_price")
            p.monthPrice = cents;
        else if (k == u"quarter_price")
            p.quarterPrice = cents;
        else if (k == u"year_price")
            p.yearPrice = cents;
        else if (k == u"three_year_price")
            p.threeYearPrice = cents;
        else if (k == u"onetime_price")
            p.onetimePrice = cents;
        else if (k == u"reset_price")
            p.resetPrice = cents;
    }
    return p;
}

// The id 7 matters: tests pass 7 to subscription() when the user owns this plan and another number
// when not. The default renew of 1 leaves the reset package possible, while 0 rules it out.
PlanInfo monthlyYearlyReset(qint64 renew = 1)
{
    PlanInfo p;
    p.id = 7;
    p.name = QStringLiteral("Gold");
    p.renew = renew;
    p.monthPrice = 1500;
    p.yearPrice = 15000;
    p.resetPrice = 500;
    return p;
}

// The allowance is 100 units, so the used units are also the used percentage. Usage is split
// between u and d to make the rules add both: 85 gives u = 42 and d = 43, and taking the remainder
// for d keeps the sum exact for odd numbers.
panel::SubscribeInfo subscription(qint64 planId, qint64 usedPercent, qint64 expiredAt)
{
    panel::SubscribeInfo s;
    s.plan.id = planId;
    s.transferEnable = 100;
    s.u = usedPercent / 2;
    s.d = usedPercent - usedPercent / 2;
    s.expiredAt = expiredAt;
    return s;
}

// Flattens the options to one comparable string that keeps their order. A trailing star marks an
// option still loading, so the tables can tell "reset_price" from "reset_price*".
QString types(const QList<PeriodOption> &options)
{
    QStringList out;
    for (const PeriodOption &o : options)
        out << o.type + (o.isLoading ? QStringLiteral("*") : QString());
    return out.join(u',');
}

// Both fees are text, as the rules parse them themselves; this lets the rows below pass unreadable
// or extreme values as well as absent ones.
panel::PaymentMethod method(std::optional<QString> percent, std::optional<QString> fixed)
{
    panel::PaymentMethod m;
    m.id = 1;
    m.name = QStringLiteral("M");
    m.handlingFeePercent = std::move(percent);
    m.handlingFeeFixed = std::move(fixed);
    return m;
}

// A fixed clock handed to the rules as an argument, so the expiry rows can sit exactly on the
// boundary and give the same result on every run.
const qint64 now = 1'800'000'000;

} // namespace

// The tests are table driven: QTest calls a slot ending in _data first, then runs the slot of the
// same name once for each row. The two are tied by name alone, and each QFETCH must match the name
// and type of an addColumn.
class TestPurchaseRules : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // QTest runs this once before the other slots. The expected texts below are literal English
    // with the ¥ sign, and both language and currency symbol are state shared by the whole
    // process, so they are set to known values first.
    void initTestCase()
    {
        l10n::AppLocalizations::load(l10n::Locale { QStringLiteral("en"), std::nullopt, std::nullopt });
        state::resetCurrencySymbol();
    }

    // Each plan lands in the categories of its prices, in reply order.
    void categories_data()
    {
        QTest::addColumn<Plan>("plan");
        // One digit per category, in the order of the PlanCategory values, with 1 where the plan
        // is shown.
        QTest::addColumn<QString>("shownIn"); // all, periodic, one-time
        // A plan that sells only a traffic reset counts as one-time, not as periodic.
        QTest::newRow("reset only") << plan({ { "reset_price", 500 } }) << "101";
        // One periodic price is enough to keep a plan out of the one-time category, even if it has
        // a one-time price too.
        QTest::newRow("monthly and one-time") << plan({ { "month_price", 1 }, { "onetime_price", 2 } }) << "110";
        QTest::newRow("three-yearly") << plan({ { "three_year_price", 1 } }) << "110";
        QTest::newRow("one-time") << plan({ { "onetime_price", 2 } }) << "101";
        // Without any price the plan is still listed under all, though under neither of the
        // narrower categories.
        QTest::newRow("no price") << plan({}) << "100";
    }
    void categories()
    {
        QFETCH(Plan, plan);
        QFETCH(QString, shownIn);
        // The cast relies on the categories being numbered from 0 without gaps, and each shownIn
        // text needs at least planCategoryCount digits.
        for (int c = 0; c < planCategoryCount; ++c)
            QCOMPARE(planInCategory(plan, PlanCategory(c)), shownIn.at(c) == u'1');
        // A copy that differs only in its id shows that the list keeps the order it was given and
        // does not merge equal plans.
        Plan second = plan;
        second.id = 2;
        const QList<Plan> listed = categoryPlans({ plan, second }, PlanCategory::all);
        QCOMPARE(listed.size(), 2);
        QCOMPARE(listed[1].id, 2);
    }

    void priceLineAndTraffic()
    {
        // With no other price to show, the reset price supplies the line.
        QCOMPARE(planPriceLine(plan({ { "reset_price", 500 } })),
                 (PriceLine { QStringLiteral("¥5.00"), QStringLiteral("Reset-traffic") }));
        // The quarterly price wins although the yearly one is both cheaper and passed first, so
        // the period decides and not the amount. 3000 cents are written as ¥30.00.
        QCOMPARE(planPriceLine(plan({ { "year_price", 100 }, { "quarter_price", 3000 } })),
                 (PriceLine { QStringLiteral("¥30.00"), QStringLiteral("Quarterly") }));
        QVERIFY(!planPriceLine(plan({})));
        // A missing limit and a limit of 0 mean the same: no cap on traffic.
        QCOMPARE(trafficLimitText(std::nullopt), QStringLiteral("Unlimited"));
        QCOMPARE(trafficLimitText(0), QStringLiteral("Unlimited"));
        QCOMPARE(trafficLimitText(100), QStringLiteral("100 GB"));
    }

    // A JSON list of objects is a feature list (only the boolean true counts
    // as supported); anything else is HTML.
    void content_data()
    {
        QTest::addColumn<QString>("content");
        // Each feature is its text followed by + when supported or - when not, joined by commas.
        QTest::addColumn<QString>("features"); // "html" when shown as HTML
        // B carries the number 1 rather than the boolean true and is therefore shown as
        // unsupported.
        QTest::newRow("two features") << "[{\"feature\":\"A\",\"support\":true},{\"feature\":\"B\",\"support\":1}]"
                                      << "A+,B-";
        // An object without a feature key is kept with an empty text, so nothing but its mark
        // remains.
        QTest::newRow("no text") << "[{\"support\":true}]"
                                 << "+";
        // A number given as the text is turned into its digits, not discarded.
        QTest::newRow("number text") << "[{\"feature\":12,\"support\":false}]"
                                     << "12-";
        // An empty list still counts as a feature list, one with no entries. This differs from the
        // html rows, where no list comes back at all.
        QTest::newRow("empty list") << "[]"
                                    << "";
        QTest::newRow("object") << "{\"feature\":\"A\"}"
                                << "html";
        QTest::newRow("number") << "42"
                                << "html";
        // Being a JSON list is not enough: its entries have to be objects, so this one is treated
        // as HTML.
        QTest::newRow("list of texts") << "[\"A\"]"
                                       << "html";
        QTest::newRow("plain text") << "<p>Fast <strong>and</strong> safe</p>"
                                    << "html";
    }
    void content()
    {
        QFETCH(QString, content);
        QFETCH(QString, features);
        const std::optional<QList<PlanFeature>> parsed = planFeatures(content);
        // For HTML content the parser returns an empty optional, so the row ends here before the
        // list is dereferenced.
        if (features == u"html") {
            QVERIFY(!parsed);
            return;
        }
        QVERIFY(parsed);
        QStringList out;
        for (const PlanFeature &f : *parsed)
            out << f.text + (f.supported ? u'+' : u'-');
        QCOMPARE(out.join(u','), features);
    }

    // The options of a plan with monthly, yearly and reset prices.
    void options_data()
    {
        QTest::addColumn<qint64>("renew");
        QTest::addColumn<bool>("loaded");
        QTest::addColumn<qint64>("subscribedPlan");
        QTest::addColumn<qint64>("usedPercent");
        QTest::addColumn<qint64>("expiredAt");
        QTest::addColumn<QString>("options");
        // The expected order is fixed as well: periods from short to long, then the reset package
        // at the end.
        QTest::newRow("85 % used") << qint64(1) << true << qint64(7) << qint64(85) << now + 100
                                   << "month_price,year_price,reset_price";
        // The threshold is inclusive: exactly 80 of 100 units used already offers the reset
        // package.
        QTest::newRow("80 % used") << qint64(1) << true << qint64(7) << qint64(80) << now + 100
                                   << "month_price,year_price,reset_price";
        QTest::newRow("50 % used") << qint64(1) << true << qint64(7) << qint64(50) << now + 100 << "month_price,year_price";
        // High usage does not help when the subscription belongs to plan 8 and the page shows plan
        // 7.
        QTest::newRow("other plan") << qint64(1) << true << qint64(8) << qint64(95) << now + 100 << "month_price,year_price";
        // While the subscription is unknown the reset option is listed but marked as loading,
        // since its eligibility cannot be decided yet. The three numbers in this row are not used.
        QTest::newRow("not loaded") << qint64(1) << false << qint64(0) << qint64(0) << now
                                    << "month_price,year_price,reset_price*";
        QTest::newRow("renew 0") << qint64(0) << true << qint64(7) << qint64(99) << now + 100 << "month_price,year_price";
        QTest::newRow("expired") << qint64(1) << true << qint64(7) << qint64(99) << now - 1 << "month_price,year_price";
        // The expiry second itself still counts as valid; one second later, as in the row above,
        // the reset package is gone.
        QTest::newRow("expires now") << qint64(1) << true << qint64(7) << qint64(99) << now
                                     << "month_price,year_price,reset_price";
    }
    void options()
    {
        QFETCH(qint64, renew);
        QFETCH(bool, loaded);
        QFETCH(qint64, subscribedPlan);
        QFETCH(qint64, usedPercent);
        QFETCH(qint64, expiredAt);
        QFETCH(QString, options);
        // An unloaded subscription is passed as an empty optional, which the rules tell apart from
        // a loaded one that does not qualify.
        const std::optional<panel::SubscribeInfo> sub
            = loaded ? std::optional(subscription(subscribedPlan, usedPercent, expiredAt)) : std::nullopt;
        const QList<PeriodOption> list = periodOptions(monthlyYearlyReset(renew), sub, now);
        QCOMPARE(types(list), options);
        // Every row includes the monthly price, so the list is never empty here and its first
        // entry is the monthly one.
        QCOMPARE(list.first().period, QStringLiteral("Monthly"));
        QCOMPARE(list.first().months, 1);
    }

    // Usage near the 64-bit end is all used, not a sum wrapped round to nothing.
    void resetWithHugeUsage()
    {
        // The usage given here is overwritten below. A plain sum of two maximum values would
        // overflow, and wrapped to 64 bits it would be -2, which is far under the 80 % threshold
        // and would refuse the reset.
        panel::SubscribeInfo sub = subscription(7, 0, now + 100);
        sub.u = std::numeric_limits<qint64>::max();
        sub.d = std::numeric_limits<qint64>::max();
        QVERIFY(canBuyReset(monthlyYearlyReset(), sub, now));
    }

    void defaultChoice()
    {
        // At 85 % used the list holds the reset option, so the flag alone decides between the two
        // results below.
        const QList<PeriodOption> list = periodOptions(monthlyYearlyReset(), subscription(7, 85, now + 100), now);
        QCOMPARE(defaultOption(list, true)->type, QStringLiteral("reset_price"));
        QCOMPARE(defaultOption(list, false)->type, QStringLiteral("month_price"));
        PlanInfo once;
        once.onetimePrice = 3000;
        // An unknown subscription adds no loading reset option here, because this plan has no
        // reset price.
        const QList<PeriodOption> single = periodOptions(once, std::nullopt, now);
        QCOMPARE(types(single), QStringLiteral("onetime_price"));
        // Asking for the reset option when the list has none falls back to the first entry.
        QCOMPARE(defaultOption(single, true)->type, QStringLiteral("onetime_price"));
        // An empty list has nothing to choose, and the result is an empty optional instead of an
        // invalid access.
        QVERIFY(!defaultOption({}, true));
    }

    // The rest of the 1.5 s in whole seconds: 1 in the first half second, then 0.
    void throttle_data()
    {
        QTest::addColumn<std::optional<qint64>>("last");
        QTest::addColumn<qint64>("nowMs");
        // An empty wait means that refreshing is allowed. A wait of 0 is different: the throttle
        // still holds, with less than a whole second left.
        QTest::addColumn<std::optional<qint64>>("wait");
        QTest::newRow("never refreshed") << std::optional<qint64>() << qint64(10) << std::optional<qint64>();
        QTest::newRow("0.2 s") << std::optional<qint64>(1000) << qint64(1200) << std::optional<qint64>(1);
        // 500 ms have passed, so exactly 1000 ms remain and count as 1 second. One millisecond
        // later 999 ms remain, which are cut down to 0.
        QTest::newRow("0.5 s") << std::optional<qint64>(1000) << qint64(1500) << std::optional<qint64>(1);
        QTest::newRow("0.501 s") << std::optional<qint64>(1000) << qint64(1501) << std::optional<qint64>(0);
        QTest::newRow("1.0 s") << std::optional<qint64>(1000) << qint64(2000) << std::optional<qint64>(0);
        // The throttle ends at exactly 1500 ms, not after it.
        QTest::newRow("1.5 s") << std::optional<qint64>(1000) << qint64(2500) << std::optional<qint64>();
        QTest::newRow("1.6 s") << std::optional<qint64>(1000) << qint64(2600) << std::optional<qint64>();
    }
    void throttle()
    {
        QFETCH(std::optional<qint64>, last);
        QFETCH(qint64, nowMs);
        QFETCH(std::optional<qint64>, wait);
        QCOMPARE(refreshWaitSeconds(last, nowMs), wait);
        // Only a held refresh has a message, so the optional is dereferenced just in that case.
        if (wait)
            QCOMPARE(l10n::AppLocalizations::current().pleaseWaitSeconds(*wait),
                     QStringLiteral("Please wait %1 seconds before refreshing").arg(*wait));
    }

    // The fee text and the amount to pay of a method.
    void fees_data()
    {
        QTest::addColumn<std::optional<QString>>("percent");
        QTest::addColumn<std::optional<QString>>("fixed");
        // Base and amount are whole cents.
        QTest::addColumn<qint64>("base");
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("amount");
        // 2.5 % of 1999 is 49.975, rounded to 50. With the fixed 100 the fee is 150, and 1999 +
        // 150 = 2149.
        QTest::newRow("2.5 % + 100") << std::optional<QString>(QStringLiteral("2.5"))
                                     << std::optional<QString>(QStringLiteral("100")) << qint64(1999)
                                     << "Handling amount:2.5% + ¥1.00" << qint64(2149);
        // Fees that are present but zero read the same as no fees.
        QTest::newRow("zeros") << std::optional<QString>(QStringLiteral("0")) << std::optional<QString>(QStringLiteral("0"))
                               << qint64(1000) << "Handling amount:Not available" << qint64(1000);
        // 0.05 % of 1000 is 0.5 cents, and the half is rounded up to 1, giving 1001.
        QTest::newRow("0.05 % rounds up") << std::optional<QString>(QStringLiteral("0.05")) << std::optional<QString>()
                                          << qint64(1000) << "Handling amount:0.05%" << qint64(1001);
        // Text and amount follow different rules: a negative fixed fee is not shown, yet it still
        // lowers the sum to 1000 - 50 = 950.
        QTest::newRow("negative fixed") << std::optional<QString>() << std::optional<QString>(QStringLiteral("-50"))
                                        << qint64(1000) << "Handling amount:Not available" << qint64(950);
        // An unreadable percentage is shown as it was written and an unreadable fixed fee is left
        // out of the text; both count as 0 in the sum.
        QTest::newRow("unreadable") << std::optional<QString>(QStringLiteral("x")) << std::optional<QString>(QStringLiteral("y"))
                                    << qint64(1000) << "Handling amount:x%" << qint64(1000);
        QTest::newRow("none") << std::optional<QString>() << std::optional<QString>() << qint64(700)
                              << "Handling amount:Not available" << qint64(700);
        // Fees the reader refuses may still be built in code: the sum stops at
        // the end of the range instead of wrapping round.
        constexpr qint64 top = std::numeric_limits<qint64>::max();
        // The text has to be exact to the last cent, which a double could not hold for a number
        // this large.
        QTest::newRow("fixed at the top") << std::optional<QString>() << std::optional<QString>(QString::number(top))
                                          << qint64(1000) << "Handling amount:¥92233720368547758.07" << top;
        QTest::newRow("percent 1e300") << std::optional<QString>(QStringLiteral("1e300")) << std::optional<QString>()
                                       << qint64(1000) << "Handling amount:1e300%" << top;
        // The fee is limited to the lowest 64-bit value before the base is added, so the result is
        // that value plus 1000 and not the limit itself.
        QTest::newRow("percent -1e300") << std::optional<QString>(QStringLiteral("-1e300")) << std::optional<QString>()
                                        << qint64(1000) << "Handling amount:-1e300%"
                                        << std::numeric_limits<qint64>::min() + 1000;
        // Here the base is already at the top, so adding either fee has to stop at the limit, not
        // just the final step.
        QTest::newRow("huge base and both fees") << std::optional<QString>(QStringLiteral("100"))
                                                 << std::optional<QString>(QString::number(top)) << top
                                                 << "Handling amount:100% + ¥92233720368547758.07" << top;
        // The text "nan" parses as a floating-point value that no range comparison catches, so it
        // needs its own handling: it adds nothing to the sum.
        QTest::newRow("percent nan") << std::optional<QString>(QStringLiteral("nan")) << std::optional<QString>()
                                     << qint64(1000) << "Handling amount:nan%" << qint64(1000);
    }
    void fees()
    {
        QFETCH(std::optional<QString>, percent);
        QFETCH(std::optional<QString>, fixed);
        QFETCH(qint64, base);
        QFETCH(QString, text);
        QFETCH(qint64, amount);
        const panel::PaymentMethod m = method(percent, fixed);
        QCOMPARE(handlingFeeText(m), text);
        QCOMPARE(amountToPay(base, m), amount);
        // With no payment method chosen there is no fee, and the base comes back unchanged.
        QCOMPARE(amountToPay(base, std::nullopt), base);
    }

    void amountRow()
    {
        QVERIFY(!showsAmountToPay(1000, 1000, std::nullopt));
        panel::OrderDetail detail;
        // A fresh detail has no handling amount, and with equal sums the row stays hidden.
        QVERIFY(!showsAmountToPay(1000, 1000, detail));
        // Having a handling amount is what counts, not its size: even 0 makes the row appear.
        detail.handlingAmount = 0;
        QVERIFY(showsAmountToPay(1000, 1000, detail));
        // Differing sums show the row on their own, without an order detail.
        QVERIFY(showsAmountToPay(1000, 800, std::nullopt));
    }

    // What the checkout's reply opens.
    void checkout_data()
    {
        QTest::addColumn<QString>("reply");
        // The action travels as an int, so the enum needs no meta-type declaration of its own.
        QTest::addColumn<int>("action");
        QTest::addColumn<QString>("data");
        // The data is judged before the type: type 0 would otherwise mean a QR code.
        QTest::newRow("success, type 0") << "{\"type\":0,\"data\":\"success\"}" << int(CheckoutAction::paid) << "success";
        QTest::newRow("1, type 1") << "{\"type\":1,\"data\":\"1\"}" << int(CheckoutAction::paid) << "1";
        // A boolean true is turned into the text "true" and then counts as paid.
        QTest::newRow("true as boolean") << "{\"type\":1,\"data\":true}" << int(CheckoutAction::paid) << "true";
        // The comparison is case sensitive, so this is taken as the content of a QR code.
        QTest::newRow("True is not paid") << "{\"type\":0,\"data\":\"True\"}" << int(CheckoutAction::qrCode) << "True";
        QTest::newRow("QR content") << "{\"type\":0,\"data\":\"weixin://pay?x=1\"}" << int(CheckoutAction::qrCode)
                                    << "weixin://pay?x=1";
        // A number written as text is read like the number, while one that cannot be read, as in
        // the next row, leads to the payment URL.
        QTest::newRow("type as text") << "{\"type\":\"0\",\"data\":\"qr\"}" << int(CheckoutAction::qrCode) << "qr";
        QTest::newRow("unreadable type") << "{\"type\":\"x\",\"data\":\"https://pay.test/1\"}" << int(CheckoutAction::paymentUrl)
                                         << "https://pay.test/1";
        QTest::newRow("URL") << "{\"type\":1,\"data\":\"https://pay.test/1\"}" << int(CheckoutAction::paymentUrl)
                             << "https://pay.test/1";
        QTest::newRow("no type") << "{\"data\":\"https://pay.test/1\"}" << int(CheckoutAction::paymentUrl)
                                 << "https://pay.test/1";
        // Missing data becomes an empty text and does not change the action.
        QTest::newRow("no data") << "{\"type\":0}" << int(CheckoutAction::qrCode) << "";
        // The fraction is cut off, so 0.5 becomes type 0.
        QTest::newRow("fraction below 1") << "{\"type\":0.5,\"data\":\"qr\"}" << int(CheckoutAction::qrCode) << "qr";
        // This and the next two types do not fit into 64 bits, where a plain C++ conversion from
        // double is undefined. 2^64 is the telling one: reduced to 64 bits it would be 0 and open
        // a QR code instead of the URL.
        QTest::newRow("type 1e308") << "{\"type\":1e308,\"data\":\"u\"}" << int(CheckoutAction::paymentUrl) << "u";
        QTest::newRow("type -1e308") << "{\"type\":-1e308,\"data\":\"u\"}" << int(CheckoutAction::paymentUrl) << "u";
        QTest::newRow("type 2^64") << "{\"type\":18446744073709551616,\"data\":\"u\"}" << int(CheckoutAction::paymentUrl)
                                   << "u";
        // A boolean is not read as a number, so false is not type 0.
        QTest::newRow("type false") << "{\"type\":false,\"data\":\"u\"}" << int(CheckoutAction::paymentUrl) << "u";
    }
    void checkout()
    {
        QFETCH(QString, reply);
        QFETCH(int, action);
        QFETCH(QString, data);
        const CheckoutOutcome outcome = checkoutOutcome(parseJson(reply.toUtf8()));
        QCOMPARE(int(outcome.action), action);
        QCOMPARE(outcome.data, data);
    }

    // Only web pages open, in the view and in the browser.
    void paymentUrls_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("opened"); // "" when refused
        QTest::newRow("https") << "https://pay.test/checkout?id=1" << "https://pay.test/checkout?id=1";
        QTest::newRow("http") << "http://127.0.0.1:8080/pay/T1" << "http://127.0.0.1:8080/pay/T1";
        // The scheme is matched without regard to case, and the address is returned as written,
        // not lowered.
        QTest::newRow("upper case") << "HTTPS://pay.test/" << "HTTPS://pay.test/";
        // Spaces, tabs and line breaks at both ends are removed from the address that is opened.
        QTest::newRow("blanks around") << " \thttps://pay.test/x\n" << "https://pay.test/x";
        QTest::newRow("file") << "file:///etc/passwd" << "";
        QTest::newRow("file after blanks") << "  file:///etc/passwd" << "";
        QTest::newRow("javascript") << "javascript:alert(1)" << "";
        QTest::newRow("app scheme") << "alipays://platformapi/startapp" << "";
        // A web scheme alone is not enough; the address must name a host too.
        QTest::newRow("no host") << "https:///x" << "";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("blank") << "   " << "";
        QTest::newRow("text") << "pay here" << "";
    }
    void paymentUrls()
    {
        QFETCH(QString, url);
        QFETCH(QString, opened);
        // A refused address comes back as an empty optional, turned into the empty text that the
        // table uses for it.
        QCOMPARE(paymentUrl(url).value_or(QString()), opened);
    }

    // A request to leave the payment page.
    void leaveGuard_data()
    {
        QTest::addColumn<bool>("loading");
        QTest::addColumn<bool>("paying");
        QTest::addColumn<bool>("cancelling");
        QTest::addColumn<int>("status"); // -1: no detail
        QTest::addColumn<int>("decision");
        QTest::newRow("unpaid") << false << false << false << 0 << int(LeaveDecision::askCancel);
        // Of the statuses tried here only 0 asks about cancelling; 2 and 3 let the user go at
        // once.
        QTest::newRow("paid") << false << false << false << 3 << int(LeaveDecision::leave);
        QTest::newRow("cancelled") << false << false << false << 2 << int(LeaveDecision::leave);
        QTest::newRow("no detail") << false << false << false << -1 << int(LeaveDecision::leave);
        // A running request outweighs the status: 0 would ask, but nothing may be decided until
        // the request is done.
        QTest::newRow("loading") << true << false << false << 0 << int(LeaveDecision::stay);
        QTest::newRow("paying") << true << true << false << 0 << int(LeaveDecision::stay);
        // Cancelling holds the page by itself, so a second request to leave does not ask again
        // while the first is being handled.
        QTest::newRow("cancelling on leave") << false << false << true << 0 << int(LeaveDecision::stay);
    }
    void leaveGuard()
    {
        QFETCH(bool, loading);
        QFETCH(bool, paying);
        QFETCH(bool, cancelling);
        QFETCH(int, status);
        QFETCH(int, decision);
        std::optional<panel::OrderDetail> detail;
        // For -1 the optional stays empty, which stands for an order whose detail is not there.
        if (status >= 0) {
            detail = panel::OrderDetail {};
            detail->status = status;
        }
        QCOMPARE(int(leaveDecision(loading, paying, cancelling, detail)), decision);
    }

    // 600 is narrow, 601 wide.
    void widths()
    {
        // The three functions have to change at the same width, since the option height belongs to
        // the column count: 70 with two columns, 75 with three.
        QCOMPARE(planColumns(600), 1);
        QCOMPARE(planColumns(601), 2);
        QCOMPARE(optionColumns(600), 2);
        QCOMPARE(optionHeight(600), 70);
        QCOMPARE(optionColumns(601), 3);
        QCOMPARE(optionHeight(601), 75);
    }
};

// The rules need no window, so the main function made here creates a core application without the
// GUI. The moc output is included after it because the Q_OBJECT class is defined in a source file,
// and that output needs the full class.
QTEST_GUILESS_MAIN(TestPurchaseRules)
#include "tst_purchase_rules.moc"
