// The shop's records as the panel sends them: which replies each reader takes
// and which it refuses, the money and time texts, the coupon arithmetic and
// the typed transfer amount.

#include "l10n/AppLocalizations.h"
#include "panel/ShopRecords.h"

#include <QTest>

#include <cmath>
#include <ctime>
#include <limits>

using namespace tv;
using namespace tv::panel;

namespace {

// Lets the tests below write replies as raw string literals, so each case shows the reply just as
// it would arrive.
Json j(const char *text)
{
    return parseJson(QByteArray(text));
}

// Gives an empty optional its own word, so that one text column can tell "no value" from a value
// of 0.
QString optText(const std::optional<qint64> &v)
{
    return v ? QString::number(*v) : QStringLiteral("none");
}

// The text of the reading error, or "<read>" when it read.
template<typename F>
QString readError(F read)
{
    // Only a DecodeError counts as a refusal. Another exception type passes through and fails the
    // test instead of looking like a reply that was refused.
    try {
        read();
    } catch (const DecodeError &e) {
        return QString::fromUtf8(e.what());
    }
    return QStringLiteral("<read>");
}

} // namespace

// Qt Test runs the private slots in the order they are declared. A slot named like another plus
// "_data" is not a test of its own: it fills the table, and its partner then runs once per row.
class TestShopRecords : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this once before the other slots. Labels and errors are compared with English
    // texts further down, so the locale is fixed here rather than taken from the machine.
    void initTestCase()
    {
        l10n::AppLocalizations::load(l10n::Locale{QStringLiteral("en"), std::nullopt, std::nullopt});
    }

    // Puts one value through three readers side by side. The expected results are texts because
    // the optional reader also needs to say "none", which no number column could hold.
    void lenientReaders_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QString>("intOrZero");
        QTest::addColumn<QString>("intOrNull");
        QTest::addColumn<QString>("flag");
        QTest::newRow("null") << QByteArray("null") << "0" << "none" << "0";
        // The flag reader keeps the number it finds: 3 stays 3 and is not reduced to 1.
        QTest::newRow("integer") << QByteArray("3") << "3" << "3" << "3";
        QTest::newRow("fraction") << QByteArray("3.9") << "3" << "3" << "3";
        // Fractions are cut towards zero, so -3.9 gives -3. Rounding down would give -4.
        QTest::newRow("negative fraction") << QByteArray("-3.9") << "-3" << "-3" << "-3";
        QTest::newRow("true") << QByteArray("true") << "1" << "1" << "1";
        QTest::newRow("false") << QByteArray("false") << "0" << "0" << "0";
        QTest::newRow("integer text") << QByteArray("\"12\"") << "12" << "12" << "0";
        // The integer readers accept digits in a text, the flag reader does not: "1" is 1 for them
        // and 0 for it. A flag sent as text therefore counts as off.
        QTest::newRow("flag text") << QByteArray("\"1\"") << "1" << "1" << "0";
        // A value that cannot be read is no error here. One reader falls back to 0, the other
        // reports that there was nothing, which is the whole difference between them.
        QTest::newRow("word") << QByteArray("\"abc\"") << "0" << "none" << "0";
        QTest::newRow("list") << QByteArray("[1]") << "0" << "none" << "0";
    }

    // QFETCH finds a column by the name of the variable, so these names and types must match the
    // addColumn calls of the data slot.
    void lenientReaders()
    {
        QFETCH(QByteArray, value);
        const Json v = parseJson(value);
        QFETCH(QString, intOrZero);
        QCOMPARE(QString::number(jsonIntOrZero(v)), intOrZero);
        QFETCH(QString, intOrNull);
        QCOMPARE(optText(jsonIntOrNull(v)), intOrNull);
        QFETCH(QString, flag);
        QCOMPARE(QString::number(jsonFlag(v)), flag);
    }

    // Amounts are whole cents and become a text with two decimals, so 5 needs a padding zero to
    // give 0.05.
    void money()
    {
        QCOMPARE(formatMoney(0), QStringLiteral("¥0.00"));
        QCOMPARE(formatMoney(5), QStringLiteral("¥0.05"));
        QCOMPARE(formatMoney(1999), QStringLiteral("¥19.99"));
        // The minus goes after the currency sign, not before it.
        QCOMPARE(formatMoney(-250), QStringLiteral("¥-2.50"));
        // 9007199254740993 is 2^53 + 1, the first whole number a double cannot hold. The row fails
        // if the formatting ever goes through floating point.
        QCOMPARE(formatMoney(900719925474099301), QStringLiteral("¥9007199254740993.01"));
        // A missing price has its own text, while a price of 0 is a real price and shows as ¥0.00.
        QCOMPARE(formatPrice(std::nullopt), QStringLiteral("Not available"));
        QCOMPARE(formatPrice(100), QStringLiteral("¥1.00"));
        // As the payment page shows amounts: with their sign.
        QCOMPARE(formatPrice(2149), QStringLiteral("¥21.49"));
        QCOMPARE(formatPrice(-50), QStringLiteral("¥-0.50"));
        QCOMPARE(formatPrice(0), QStringLiteral("¥0.00"));
    }

    // Type 1 takes its value off in cents, type 2 takes it off in percent, and the other types
    // tried leave the price alone and have an empty text. Each row gives the final price and the
    // text for the same coupon.
    void coupons_data()
    {
        QTest::addColumn<qint64>("price");
        QTest::addColumn<qint64>("type");
        QTest::addColumn<qint64>("value");
        QTest::addColumn<qint64>("final");
        QTest::addColumn<QString>("text");
        // 85 percent of 1000 is 850. The text names what is left to pay in tenths, not what is
        // taken off, so 15 percent off reads 8.5折.
        QTest::newRow("15 % off") << qint64(1000) << qint64(2) << qint64(15) << qint64(850) << "8.5折";
        // 999 * 67 / 100 is 669.33, which rounds to 669 whole cents.
        QTest::newRow("33 % off rounds") << qint64(999) << qint64(2) << qint64(33) << qint64(669) << "6.7折";
        // Half of 5 cents is 2.5, and the half goes up to 3. The text drops a zero decimal: 5折,
        // not 5.0折.
        QTest::newRow("half cent away from zero") << qint64(5) << qint64(2) << qint64(50) << qint64(3) << "5折";
        QTest::newRow("20 % off") << qint64(1000) << qint64(2) << qint64(20) << qint64(800) << "8折";
        // 1000 - 1500 would be negative, so the price stops at 0. The text still shows the
        // coupon's full amount.
        QTest::newRow("amount above price") << qint64(1000) << qint64(1) << qint64(1500) << qint64(0) << "-¥15.00";
        QTest::newRow("amount") << qint64(1000) << qint64(1) << qint64(500) << qint64(500) << "-¥5.00";
        QTest::newRow("other type") << qint64(1000) << qint64(3) << qint64(50) << qint64(1000) << "";
        QTest::newRow("no type") << qint64(1000) << qint64(0) << qint64(50) << qint64(1000) << "";
        // Values the reader refuses, built in code: nothing wraps round.
        constexpr qint64 top = std::numeric_limits<qint64>::max();
        constexpr qint64 bottom = std::numeric_limits<qint64>::min();
        // Subtracting the lowest 64-bit value adds 2^63 to the price, which does not fit, so the
        // result stops at the top. The second minus in the text belongs to the negative amount
        // itself.
        QTest::newRow("amount at the bottom") << qint64(1000) << qint64(1) << bottom << top << "-¥-92233720368547758.08";
        // -1000 minus the highest value lies below the 64-bit range. It has to stop at the low end
        // and then be raised to 0. Wrapping round would give a large positive price.
        QTest::newRow("amount at the top") << qint64(-1000) << qint64(1) << top << qint64(0) << "-¥92233720368547758.07";
        // The text is worked out in floating point: doubles of this size are 128 apart, so the
        // exact 922337203685477590.8 shows as 922337203685477632.
        QTest::newRow("percent at the bottom") << qint64(1000) << qint64(2) << bottom << top << "922337203685477632折";
        // More than 100 percent off leaves a negative share, so the price becomes 0 while the text
        // keeps the negative number.
        QTest::newRow("percent at the top") << top << qint64(2) << top << qint64(0) << "-922337203685477632折";
        // The remaining share is 10^17 + 10 tenths. Doubles are 16 apart there, so the nearest one
        // ends in 16.
        QTest::newRow("percent -1e18") << top << qint64(2) << qint64(-1'000'000'000'000'000'000) << top
                                       << "100000000000000016折";
    }

    void coupons()
    {
        QFETCH(qint64, price);
        // The coupon is filled in by hand because Coupon::fromJson refuses values outside the
        // money range, and the last rows need exactly those.
        Coupon c;
        QFETCH(qint64, type);
        c.type = type;
        QFETCH(qint64, value);
        c.value = value;
        QFETCH(qint64, final);
        QCOMPARE(applyCoupon(price, c), final);
        QFETCH(QString, text);
        QCOMPARE(couponDiscountText(c), text);
        // Without a coupon the price must come back unchanged, and this runs for the extreme
        // prices of the table too.
        QCOMPARE(applyCoupon(price, std::nullopt), price);
    }

    void couponReading()
    {
        // Loosely typed fields are accepted: the number 77 becomes a text, "2" becomes a number,
        // 20.5 loses its fraction and a null name reads as empty. The id list may mix texts and
        // numbers.
        const Coupon c = Coupon::fromJson(j(R"({"id": 4, "code": 77, "name": null, "type": "2", "value": 20.5,
                                                "limit_plan_ids": ["1", 2], "limit_period": ["month_price"]})"));
        QCOMPARE(c.code, QStringLiteral("77"));
        QCOMPARE(c.name, QString());
        QCOMPARE(c.type, 2);
        QCOMPARE(c.value, 20);
        // A comma-separated text is not taken for a list. The error has to name the key.
        QVERIFY(readError([] { Coupon::fromJson(j(R"({"code": "A", "limit_plan_ids": "1,2"})")); })
                    .contains(QLatin1String("limit_plan_ids")));
    }

    void plans()
    {
        // Plan reads numbers leniently, also from text or with a fraction, but is strict about its
        // name, as the refusals at the end of this test show.
        const Plan p = Plan::fromJson(j(R"({"id": "3", "name": "Gold", "show": 1, "renew": 0, "month_price": "100",
                                            "year_price": null, "transfer_enable": 100.7, "content": null})"));
        QCOMPARE(p.id, 3);
        QCOMPARE(p.monthPrice, std::optional<qint64>(100));
        QVERIFY(!p.yearPrice);
        QCOMPARE(p.transferEnable, std::optional<qint64>(100));
        const Json back = p.toJson();
        // show and renew arrive as 1 and 0 and are written back as real booleans.
        QVERIFY(back.at("show") == Json(true));
        QVERIFY(back.at("renew") == Json(false));
        // Eight keys came in and 22 go out, so the written form has keys for fields the reply left
        // out. A field added to or dropped from toJson changes this count.
        QCOMPARE(back.size(), size_t(22));
        QCOMPARE(back.begin().key(), std::string("id"));
        // Writing and reading again must give an equal record, so the reader has to accept the
        // written form of empty fields as well.
        QCOMPARE(Plan::fromJson(back), p);
        // Prices are looked up by their key in the reply. An unknown period gives no price rather
        // than an error.
        QCOMPARE(p.priceOf(QStringLiteral("month_price")), std::optional<qint64>(100));
        QVERIFY(!p.priceOf(QStringLiteral("weekly")));

        QVERIFY(readError([] { Plan::fromJson(j(R"({"id": 1})")); }).contains(QLatin1String("name")));
        QVERIFY(readError([] { Plan::fromJson(j(R"({"id": 1, "name": 5})")); }).contains(QLatin1String("name")));
        // For the list, an object in place of the array, a missing "data" and an item that is no
        // object are all refused. An empty plan list is never made up from a malformed reply.
        QVERIFY(readError([] { PlanListResponse::fromJson(j(R"({"data": {"id": 1}})")); }) != QLatin1String("<read>"));
        QVERIFY(readError([] { PlanListResponse::fromJson(j(R"({"message": "x"})")); }) != QLatin1String("<read>"));
        QVERIFY(readError([] { PlanListResponse::fromJson(j(R"({"data": ["x"]})")); }) != QLatin1String("<read>"));
    }

    void planInfo()
    {
        // PlanInfo is more forgiving than Plan: the unreadable reset_price becomes an empty price
        // and the missing name an empty text, with no error in either case.
        const PlanInfo p = PlanInfo::fromJson(j(R"({"id": "12", "renew": true, "month_price": 1999.9, "reset_price": "x",
                                                    "group_id": 4, "device_limit": "3"})"));
        QCOMPARE(p.id, 12);
        // renew is kept as a number here, so true reads as 1, whereas Plan keeps a boolean.
        QCOMPARE(p.renew, 1);
        QCOMPARE(p.monthPrice, std::optional<qint64>(1999));
        QVERIFY(!p.resetPrice);
        QCOMPARE(p.deviceLimit, std::optional<qint64>(3));
        QCOMPARE(p.name, QString());
        QCOMPARE(PlanInfo::fromJson(p.toJson()), p);
        QVERIFY(p.toJson().at("month_price") == Json(1999));
    }

    void orders()
    {
        // An order as the list sends it, with nulls, fractions and a period the tables do not
        // know. It is used again below as the good neighbour of the bad rows.
        const char *order = R"({"invite_user_id": null, "plan_id": 2, "coupon_id": 1.0, "type": 1, "period": "weekly",
            "trade_no": "T9", "total_amount": 1999.6, "surplus_order_ids": [3, 4.2], "status": 0, "plan": null,
            "created_at": 1700000000, "updated_at": 1700000001})";
        const OrderResponse list = OrderResponse::fromJson(Json{{"data", Json::array({j(order)})}});
        QCOMPARE(list.data.size(), 1);
        const Order &o = list.data.first();
        QCOMPARE(o.totalAmount, 1999);
        QCOMPARE(o.couponId, std::optional<qint64>(1));
        QCOMPARE(o.surplusOrderIds, std::optional<QList<qint64>>(QList<qint64>{3, 4}));
        // A null plan is replaced by a placeholder with id 0 and a name that can be shown, so code
        // using the list needs no check for a missing plan.
        QCOMPARE(o.plan.name, QStringLiteral("Unknown plan"));
        QCOMPARE(o.plan.id, 0);
        QCOMPARE(orderPeriodLabel(o.period), QStringLiteral("Unknown period"));
        QVERIFY(o.toString().startsWith(QLatin1String("Order(inviteUserId: null, planId: 2, couponId: 1, paymentId: null, type: 1, period: weekly, tradeNo: T9")));
        QCOMPARE(o.toJson().size(), size_t(23));
        // The round trip includes the placeholder plan, which must therefore be written in a form
        // that reads back as equal.
        QCOMPARE(OrderResponse::fromJson(list.toJson()), list);

        // One bad order fails the whole list.
        const char *rows[] = {
            R"({"total_amount": "1999"})", R"({"status": true})",       R"({"period": 12})",
            R"({"trade_no": ["x"]})",      R"({"surplus_order_ids": "1,2"})", R"({"surplus_order_ids": ["1"]})",
            R"({"plan": "Gold"})",         R"({"plan": {"id": 1}})",
        };
        // The valid order comes first in each reply, so the refusal can only come from the second
        // one. The list is stricter than OrderDetail: it refuses a total_amount sent as text and a
        // surplus_order_ids list that holds texts.
        for (const char *bad : rows) {
            const Json reply{{"data", Json::array({j(order), j(bad)})}};
            QVERIFY2(readError([&] { OrderResponse::fromJson(reply); }) != QLatin1String("<read>"), bad);
        }
        QVERIFY(readError([] { OrderResponse::fromJson(j(R"({"data": {}})")); }) != QLatin1String("<read>"));
        QVERIFY(readError([] { OrderResponse::fromJson(j(R"({})")); }) != QLatin1String("<read>"));
    }

    void orderDetail()
    {
        // The single order is read more leniently than the list: the amount may be a text and
        // callback_no a number, and a plan that is no object is simply left out.
        const OrderDetail d = OrderDetail::fromJson(j(R"({"id": "7", "total_amount": "1999", "callback_no": 77,
            "surplus_order_ids": [1, "2", null, "x"], "plan": "Gold", "payment_url": null, "type": 3})"));
        QCOMPARE(d.id, 7);
        QCOMPARE(d.totalAmount, 1999);
        QVERIFY(!d.handlingAmount);
        QCOMPARE(d.callbackNo, std::optional<QString>(QStringLiteral("77")));
        // Items that cannot be read are skipped one by one. null and "x" disappear while "2" still
        // becomes 2.
        QCOMPARE(d.surplusOrderIds, std::optional<QList<qint64>>(QList<qint64>{1, 2}));
        QVERIFY(!d.plan);
        QCOMPARE(d.type, 3);
        QCOMPARE(d.toJson().size(), size_t(28));
        QVERIFY(!OrderDetail::fromJson(j(R"({"surplus_order_ids": "1"})")).surplusOrderIds);
        // Plan::fromJson refuses a plan without a name. Here that costs only the plan, not the
        // whole order.
        QVERIFY(!OrderDetail::fromJson(j(R"({"plan": {"id": 1}})")).plan);
        QCOMPARE(OrderDetail::fromJson(j(R"({"plan": {"id": 1, "name": "G"}})")).plan->name, QStringLiteral("G"));
        // period and trade_no stay strict even in this reader: a number or a boolean fails the
        // read with the key named.
        QVERIFY(readError([] { OrderDetail::fromJson(j(R"({"period": 1})")); }).contains(QLatin1String("period")));
        QVERIFY(readError([] { OrderDetail::fromJson(j(R"({"trade_no": true})")); }).contains(QLatin1String("trade_no")));
    }

    void paymentMethods()
    {
        // Both fees are kept as texts whether they arrive as a number or as a text, so 100 and
        // "2.5" keep their own spelling.
        const PaymentMethod m = PaymentMethod::fromJson(j(R"({"id": "5", "name": "Pay", "handling_fee_fixed": 100,
                                                              "handling_fee_percent": "2.5", "icon": null})"));
        QCOMPARE(m.id, 5);
        QCOMPARE(m.handlingFeeFixed, std::optional<QString>(QStringLiteral("100")));
        QCOMPARE(m.handlingFeePercent, std::optional<QString>(QStringLiteral("2.5")));
        QVERIFY(!m.icon);
        // The printed form tells a missing text field, which is empty, from an optional one
        // without a value, which prints null.
        QCOMPARE(m.toString(), QStringLiteral("PaymentMethod(id: 5, name: Pay, payment: , icon: null, handlingFeeFixed: 100, "
                                              "handlingFeePercent: 2.5)"));
        QVERIFY(readError([] { PaymentMethod::fromJson(j(R"({"name": 1})")); }) != QLatin1String("<read>"));
        // The raw literal is the JSON text "x" with its quotes, so this is a valid value that is
        // not an object.
        QVERIFY(readError([] { PaymentMethod::fromJsonItem(j(R"("x")")); }) != QLatin1String("<read>"));
    }

    void invitesAndCommission()
    {
        // status may be a text or a boolean and both read as 1. Whole numbers written as 4.0 or
        // 1200.0 are accepted as well.
        const InviteCodeResponse r = InviteCodeResponse::fromJson(j(R"({"codes": [
            {"id": 1, "user_id": 2, "code": "A", "status": "1", "pv": 4.0},
            {"id": 2, "code": "B", "status": true}], "stat": [3, 1200.0, 0, 20]})"));
        QCOMPARE(r.codes.size(), 2);
        QCOMPARE(r.codes[0].status, 1);
        QCOMPARE(r.codes[1].status, 1);
        QCOMPARE(r.stat, (QList<qint64>{3, 1200, 0, 20}));
        QCOMPARE(r.codes[0].toString(),
                 QStringLiteral("InviteCode(id: 1, userId: 2, code: A, status: 1, pv: 4, createdAt: 0, updatedAt: 0)"));
        // The leniency of status does not reach id or the stat numbers: a text is refused in both
        // places, and so is an object where the code list belongs.
        QVERIFY(readError([] { InviteCodeResponse::fromJson(j(R"({"codes": [{"id": "7"}], "stat": []})")); })
                    != QLatin1String("<read>"));
        QVERIFY(readError([] { InviteCodeResponse::fromJson(j(R"({"codes": [], "stat": ["1"]})")); })
                    != QLatin1String("<read>"));
        QVERIFY(readError([] { InviteCodeResponse::fromJson(j(R"({"codes": {}, "stat": []})")); })
                    != QLatin1String("<read>"));

        const CommissionRecordsResponse c = CommissionRecordsResponse::fromJson(j(R"({"data": [
            {"id": 1, "trade_no": "T", "order_amount": "1500", "get_amount": 12.5},
            {"get_amount": "350"}], "total": "2"})"));
        // get_amount does not cut fractions as other amounts do: 12.5 reads as 0, not 12, while
        // the text "350" reads as 350.
        QCOMPARE(c.data[0].getAmount, 0);
        QCOMPARE(c.data[0].orderAmount, 1500);
        QCOMPARE(c.data[1].getAmount, 350);
        QCOMPARE(c.total, 2);
        QCOMPARE(c.data[1].toString(),
                 QStringLiteral("CommissionRecord(id: 0, tradeNo: , orderAmount: 0, getAmount: 350, createdAt: 0)"));
        QVERIFY(readError([] { CommissionRecordsResponse::fromJson(j(R"({"data": {}})")); }) != QLatin1String("<read>"));
        QVERIFY(readError([] { CommissionRecordsResponse::fromJson(j(R"({"data": [{"trade_no": 5}]})")); })
                    != QLatin1String("<read>"));
    }

    // Every amount and time the shop reads, at and beyond the ends of its
    // range: the end reads, one past it (or a number past 64 bits) fails the
    // read with the key named.
    void extremes_data()
    {
        QTest::addColumn<QString>("record");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("reads");
        struct Field
        {
            const char *record;
            const char *key;
            Range range;
        };
        // Pairs each key with the kind of range it must respect. A new amount or time field needs
        // a row here, and a new record also needs a branch in extremes().
        const Field fields[] = {
            {"Plan", "month_price", Range::money},          {"Plan", "quarter_price", Range::money},
            {"Plan", "half_year_price", Range::money},      {"Plan", "year_price", Range::money},
            {"Plan", "two_year_price", Range::money},       {"Plan", "three_year_price", Range::money},
            {"Plan", "onetime_price", Range::money},        {"Plan", "reset_price", Range::money},
            {"Plan", "created_at", Range::time},            {"Plan", "updated_at", Range::time},
            {"PlanInfo", "month_price", Range::money},      {"PlanInfo", "quarter_price", Range::money},
            {"PlanInfo", "half_year_price", Range::money},  {"PlanInfo", "year_price", Range::money},
            {"PlanInfo", "two_year_price", Range::money},   {"PlanInfo", "three_year_price", Range::money},
            {"PlanInfo", "onetime_price", Range::money},    {"PlanInfo", "reset_price", Range::money},
            {"Order", "total_amount", Range::money},        {"Order", "handling_amount", Range::money},
            {"Order", "discount_amount", Range::money},     {"Order", "surplus_amount", Range::money},
            {"Order", "refund_amount", Range::money},       {"Order", "balance_amount", Range::money},
            {"Order", "commission_balance", Range::money},  {"Order", "actual_commission_balance", Range::money},
            {"Order", "paid_at", Range::time},              {"Order", "created_at", Range::time},
            {"Order", "updated_at", Range::time},           {"OrderDetail", "total_amount", Range::money},
            {"OrderDetail", "handling_amount", Range::money}, {"OrderDetail", "discount_amount", Range::money},
            {"OrderDetail", "surplus_amount", Range::money}, {"OrderDetail", "refund_amount", Range::money},
            {"OrderDetail", "balance_amount", Range::money}, {"OrderDetail", "commission_balance", Range::money},
            {"OrderDetail", "actual_commission_balance", Range::money}, {"OrderDetail", "paid_at", Range::time},
            {"OrderDetail", "created_at", Range::time},     {"OrderDetail", "updated_at", Range::time},
            {"Coupon", "value", Range::money},              {"InviteCode", "created_at", Range::time},
            {"InviteCode", "updated_at", Range::time},      {"CommissionRecord", "order_amount", Range::money},
            {"CommissionRecord", "get_amount", Range::money}, {"CommissionRecord", "created_at", Range::time},
        };
        const auto number = [](qint64 n) { return QByteArray::number(n); };
        for (const Field &f : fields) {
            // The money range is symmetric around 0, the time range has a lower bound of its own.
            const qint64 low = f.range == Range::money ? -maxMoneyCents : minTimeSeconds;
            const qint64 high = f.range == Range::money ? maxMoneyCents : maxTimeSeconds;
            const auto row = [&](const char *name, const QByteArray &value, bool reads) {
                QTest::addRow("%s.%s %s", f.record, f.key, name) << f.record << f.key << value << reads;
            };
            row("lowest", number(low), true);
            row("highest", number(high), true);
            // One step past either bound still fits in 64 bits, since the int64 rows below have to
            // lie outside the range too.
            row("below", number(low - 1), false);
            row("above", number(high + 1), false);
            row("int64 max", number(std::numeric_limits<qint64>::max()), false);
            row("int64 min", number(std::numeric_limits<qint64>::min()), false);
            // Squeezed into a signed 64-bit number this would wrap to -1, which lies inside the
            // range and would be accepted unnoticed.
            row("2^64 - 1", "18446744073709551615", false);
            row("1e300", "1e300", false);
            // This fits in 64 bits, unlike 1e300, so only the range check itself can refuse it.
            row("-1e18", "-1e18", false);
        }
        // The fees stay texts; what counts is the number they read as.
        const auto fee = [](const char *key, const char *name, const QByteArray &value, bool reads) {
            QTest::addRow("PaymentMethod.%s %s", key, name) << "PaymentMethod" << key << value << reads;
        };
        fee("handling_fee_fixed", "highest", '"' + QByteArray::number(maxMoneyCents) + '"', true);
        fee("handling_fee_fixed", "lowest as a number", QByteArray::number(-maxMoneyCents), true);
        fee("handling_fee_fixed", "int64 max", "\"9223372036854775807\"", false);
        fee("handling_fee_fixed", "above", '"' + QByteArray::number(maxMoneyCents + 1) + '"', false);
        // A fee text that is no number is not an error: there is no number to hold against the
        // range, so the record reads.
        fee("handling_fee_fixed", "unreadable", "\"x\"", true);
        fee("handling_fee_percent", "highest", "\"1000\"", true);
        fee("handling_fee_percent", "lowest", "-1000", true);
        fee("handling_fee_percent", "1e300", "\"1e300\"", false);
        fee("handling_fee_percent", "above", "\"1000.5\"", false);
        // Number parsers commonly accept "inf", so an infinite percentage must be refused by the
        // range check and not only by the parsing.
        fee("handling_fee_percent", "infinite", "\"inf\"", false);
        fee("handling_fee_percent", "unreadable", "\"x\"", true);
        // The key column carries the index because the error has to name the item at fault, the
        // second one. extremes() cuts the index off again to build the reply.
        QTest::addRow("InviteCodeResponse.stat above") << "InviteCodeResponse" << "stat[1]"
                                                       << "[3, " + QByteArray::number(maxMoneyCents + 1) + "]" << false;
        QTest::addRow("InviteCodeResponse.stat highest") << "InviteCodeResponse" << "stat"
                                                         << "[3, " + QByteArray::number(maxMoneyCents) + "]" << true;
    }

    void extremes()
    {
        QFETCH(QString, record);
        QFETCH(QString, key);
        QFETCH(QByteArray, value);
        QFETCH(bool, reads);
        // Starts from an empty record and adds only what the reader insists on, so a missing field
        // cannot cause the error meant for the tested value.
        Json doc = Json::object();
        if (record == u"Plan")
            doc["name"] = "P";
        if (record == u"InviteCodeResponse")
            doc["codes"] = Json::array();
        // Keeps the part before the bracket: "stat[1]" sets the field "stat", and a plain key
        // passes unchanged.
        doc[toStd(key.section(u'[', 0, 0))] = parseJson(value);
        // Orders, invite codes and commission records are read through their list replies, so the
        // error must come out through the list reader as well. QFAIL leaves only the lambda, not
        // the test.
        const QString error = readError([&] {
            if (record == u"Plan")
                Plan::fromJson(doc);
            else if (record == u"PlanInfo")
                PlanInfo::fromJson(doc);
            else if (record == u"Order")
                OrderResponse::fromJson(Json{{"data", Json::array({doc})}});
            else if (record == u"OrderDetail")
                OrderDetail::fromJson(doc);
            else if (record == u"Coupon")
                Coupon::fromJson(doc);
            else if (record == u"PaymentMethod")
                PaymentMethod::fromJson(doc);
            else if (record == u"InviteCode")
                InviteCodeResponse::fromJson(Json{{"codes", Json::array({doc})}, {"stat", Json::array()}});
            else if (record == u"InviteCodeResponse")
                InviteCodeResponse::fromJson(doc);
            else if (record == u"CommissionRecord")
                CommissionRecordsResponse::fromJson(Json{{"data", Json::array({doc})}});
            else
                QFAIL("unknown record");
        });
        // A refusal must name the key and say that the value is out of range. Failing for some
        // other reason, such as a wrong type, does not count.
        if (reads)
            QCOMPARE(error, QStringLiteral("<read>"));
        else
            QVERIFY2(error.contains(key + QStringLiteral(": ")) && error.contains(QLatin1String("out of range")),
                     qPrintable(error));
    }

    // What is computed from amounts and times stays defined at the ends of
    // 64 bits: sums stop at the end, a time outside the years 1 to 9999 is "".
    void extremeArithmetic()
    {
        constexpr qint64 top = std::numeric_limits<qint64>::max();
        constexpr qint64 bottom = std::numeric_limits<qint64>::min();
        QCOMPARE(addMoney(top, 1), top);
        QCOMPARE(addMoney(bottom, -1), bottom);
        // The two ends add up to exactly -1, so the sum must not stop at an end when the result
        // fits.
        QCOMPARE(addMoney(top, bottom), qint64(-1));
        // The lowest value has no positive counterpart in 64 bits. Subtracting by negating first
        // and then adding would overflow here.
        QCOMPARE(subtractMoney(1000, bottom), top);
        QCOMPARE(subtractMoney(bottom, 1), bottom);
        // Converting a double outside the target range, or NaN, to an integer is undefined in C++,
        // so both need handling before the cast. The results are the nearer end, and 0 for NaN.
        QCOMPARE(roundMoney(1e300), top);
        QCOMPARE(roundMoney(-1e300), bottom);
        QCOMPARE(roundMoney(std::nan("")), qint64(0));
        // Halves round away from zero on the negative side too: -2.5 gives -3, not -2.
        QCOMPARE(roundMoney(-2.5), qint64(-3));
        QCOMPARE(formatOrderTime(top), QString());
        QCOMPARE(formatOrderTime(bottom), QString());
        QCOMPARE(formatOrderTime(maxTimeSeconds + 1), QString());
        // One day is taken off because the time is shown in the local zone. Ahead of UTC the last
        // second of the range could already fall in the next year.
        QVERIFY(formatOrderTime(maxTimeSeconds - 86400).startsWith(QLatin1String("9999-12-")));
        // The amount equals the balance, which is allowed even at the end of the range.
        QCOMPARE(transferAmountCents(QStringLiteral("92233720368547758.07"), top).cents, std::optional<qint64>(top));
    }

    void tables()
    {
        QCOMPARE(orderPeriodLabel(QStringLiteral("half_year_price")), QStringLiteral("Half-yearly"));
        QCOMPARE(planPeriodLabel(QStringLiteral("onetime_price")), QStringLiteral("One-time"));
        QCOMPARE(orderPeriodLabel(QStringLiteral("reset_price")), QStringLiteral("Reset-traffic"));
        QCOMPARE(periodMonths(QStringLiteral("three_year_price")), std::optional<int>(36));
        // A one-time purchase is a known period of 0 months. An unknown key gives an empty
        // optional, so callers must not treat the two alike. Keys are matched with their case, as
        // the next check shows.
        QCOMPARE(periodMonths(QStringLiteral("onetime_price")), std::optional<int>(0));
        QVERIFY(!periodMonths(QStringLiteral("Month_price")));
        QCOMPARE(orderStatusLabel(0), QStringLiteral("Waiting payment"));
        QCOMPARE(orderStatusLabel(4), QStringLiteral("Deduction"));
        // Status numbers outside the table get a fallback label, so a new status from the panel
        // does not break the page.
        QCOMPARE(orderStatusLabel(9), QStringLiteral("Unknown"));
        QCOMPARE(orderStatusColors(2).band, ShopColor::surfaceContainerHighest);
        QVERIFY(!orderStatusColors(2).bandHalf);
        QCOMPARE(orderStatusColors(-1).foreground, ShopColor::error);
        // The payment page colours the same status text its own way.
        QCOMPARE(orderDetailStatusColor(0), ShopColor::primary);
        // Status 1 has the same colour as the unknown status 9 below.
        QCOMPARE(orderDetailStatusColor(1), ShopColor::onSurface);
        QCOMPARE(orderDetailStatusColor(2), ShopColor::red);
        QCOMPARE(orderDetailStatusColor(3), ShopColor::green);
        QCOMPARE(orderDetailStatusColor(9), ShopColor::onSurface);
    }

    void orderTime()
    {
        // The zone belongs to the whole process, so it is saved here and put back before anything
        // can end the test.
        const QByteArray old = qgetenv("TZ");
        qputenv("TZ", "Asia/Shanghai");
        // Makes the C library read TZ again. Changing the variable alone may leave the old zone in
        // use.
        tzset();
        const QString text = formatOrderTime(0);
        qputenv("TZ", old);
        tzset();
        // Shanghai is eight hours ahead of UTC, so second 0 shows as 08:00:00. The comparison
        // comes after the zone is restored because a failed QCOMPARE returns at once and would
        // leave the changed zone to later tests.
        QCOMPARE(text, QStringLiteral("1970-01-01 08:00:00"));
    }

    // A cents value of -1 stands for "no amount". The balance is fixed at 2000 cents in the test
    // below.
    void transferAmounts_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<qint64>("cents");
        QTest::addColumn<QString>("error");
        const QString input = QStringLiteral("Please input the amount");
        QTest::newRow("word") << "abc" << qint64(-1) << input;
        QTest::newRow("zero") << "0" << qint64(-1) << input;
        QTest::newRow("negative") << "-1" << qint64(-1) << input;
        // Spaces around the number are ignored, and transferring exactly the whole balance is
        // allowed. The next row, one cent more, is refused with its own message.
        QTest::newRow("whole balance") << " 20 " << qint64(2000) << "";
        QTest::newRow("above balance") << "20.01" << qint64(-1)
                                       << "Amount to transfer cannot be greater than the current commission balance";
        // 0.125 is 12.5 cents, and the half cent rounds up to 13.
        QTest::newRow("half cent up") << "0.125" << qint64(13) << "";
        QTest::newRow("decimal") << "12.5" << qint64(1250) << "";
        // Rounds to no cents: refused rather than sent as 0.
        QTest::newRow("below half a cent") << "0.004" << qint64(-1) << input;
    }

    void transferAmounts()
    {
        QFETCH(QString, typed);
        const TransferAmount a = transferAmountCents(typed, 2000);
        QFETCH(qint64, cents);
        // No accepted row yields -1, so the fallback cannot be mistaken for a real amount.
        QCOMPARE(a.cents.value_or(-1), cents);
        QFETCH(QString, error);
        // On success the error must be empty, so amount and error are checked together on every
        // row.
        QCOMPARE(a.error, error);
    }
};

// Provides main() with a core application only, so the tests run without a display. The moc
// include must follow in this file because the Q_OBJECT class is declared in a source file, not in
// a header.
QTEST_GUILESS_MAIN(TestShopRecords)
#include "tst_shop_records.moc"
