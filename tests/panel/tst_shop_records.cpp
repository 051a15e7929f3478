// The shop's records as the panel sends them: which replies each reader takes
// and which it refuses, the money and time texts, the coupon arithmetic and
// the typed transfer amount.

#include "l10n/AppLocalizations.h"
#include "panel/ShopRecords.h"

#include <QTest>

#include <ctime>

using namespace tv;
using namespace tv::panel;

namespace {

Json j(const char *text)
{
    return parseJson(QByteArray(text));
}

QString optText(const std::optional<qint64> &v)
{
    return v ? QString::number(*v) : QStringLiteral("none");
}

// The text of the reading error, or "<read>" when it read.
template<typename F>
QString readError(F read)
{
    try {
        read();
    } catch (const DecodeError &e) {
        return QString::fromUtf8(e.what());
    }
    return QStringLiteral("<read>");
}

} // namespace

class TestShopRecords : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        l10n::AppLocalizations::load(l10n::Locale{QStringLiteral("en"), std::nullopt, std::nullopt});
    }

    void lenientReaders_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QString>("intOrZero");
        QTest::addColumn<QString>("intOrNull");
        QTest::addColumn<QString>("flag");
        QTest::newRow("null") << QByteArray("null") << "0" << "none" << "0";
        QTest::newRow("integer") << QByteArray("3") << "3" << "3" << "3";
        QTest::newRow("fraction") << QByteArray("3.9") << "3" << "3" << "3";
        QTest::newRow("negative fraction") << QByteArray("-3.9") << "-3" << "-3" << "-3";
        QTest::newRow("true") << QByteArray("true") << "1" << "1" << "1";
        QTest::newRow("false") << QByteArray("false") << "0" << "0" << "0";
        QTest::newRow("integer text") << QByteArray("\"12\"") << "12" << "12" << "0";
        QTest::newRow("flag text") << QByteArray("\"1\"") << "1" << "1" << "0";
        QTest::newRow("word") << QByteArray("\"abc\"") << "0" << "none" << "0";
        QTest::newRow("list") << QByteArray("[1]") << "0" << "none" << "0";
    }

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

    void money()
    {
        QCOMPARE(formatMoney(0), QStringLiteral("¥0.00"));
        QCOMPARE(formatMoney(5), QStringLiteral("¥0.05"));
        QCOMPARE(formatMoney(1999), QStringLiteral("¥19.99"));
        QCOMPARE(formatMoney(-250), QStringLiteral("¥-2.50"));
        QCOMPARE(formatMoney(900719925474099301), QStringLiteral("¥9007199254740993.01"));
        QCOMPARE(formatPrice(std::nullopt), QStringLiteral("Not available"));
        QCOMPARE(formatPrice(100), QStringLiteral("¥1.00"));
    }

    void coupons_data()
    {
        QTest::addColumn<qint64>("price");
        QTest::addColumn<qint64>("type");
        QTest::addColumn<qint64>("value");
        QTest::addColumn<qint64>("final");
        QTest::addColumn<QString>("text");
        QTest::newRow("15 % off") << qint64(1000) << qint64(2) << qint64(15) << qint64(850) << "8.5折";
        QTest::newRow("33 % off rounds") << qint64(999) << qint64(2) << qint64(33) << qint64(669) << "6.7折";
        QTest::newRow("half cent away from zero") << qint64(5) << qint64(2) << qint64(50) << qint64(3) << "5折";
        QTest::newRow("20 % off") << qint64(1000) << qint64(2) << qint64(20) << qint64(800) << "8折";
        QTest::newRow("amount above price") << qint64(1000) << qint64(1) << qint64(1500) << qint64(0) << "-¥15.00";
        QTest::newRow("amount") << qint64(1000) << qint64(1) << qint64(500) << qint64(500) << "-¥5.00";
        QTest::newRow("other type") << qint64(1000) << qint64(3) << qint64(50) << qint64(1000) << "";
        QTest::newRow("no type") << qint64(1000) << qint64(0) << qint64(50) << qint64(1000) << "";
    }

    void coupons()
    {
        QFETCH(qint64, price);
        Coupon c;
        QFETCH(qint64, type);
        c.type = type;
        QFETCH(qint64, value);
        c.value = value;
        QFETCH(qint64, final);
        QCOMPARE(applyCoupon(price, c), final);
        QFETCH(QString, text);
        QCOMPARE(couponDiscountText(c), text);
        QCOMPARE(applyCoupon(price, std::nullopt), price);
    }

    void couponReading()
    {
        const Coupon c = Coupon::fromJson(j(R"({"id": 4, "code": 77, "name": null, "type": "2", "value": 20.5,
                                                "limit_plan_ids": ["1", 2], "limit_period": ["month_price"]})"));
        QCOMPARE(c.code, QStringLiteral("77"));
        QCOMPARE(c.name, QString());
        QCOMPARE(c.type, 2);
        QCOMPARE(c.value, 20);
        QVERIFY(readError([] { Coupon::fromJson(j(R"({"code": "A", "limit_plan_ids": "1,2"})")); })
                    .contains(QLatin1String("limit_plan_ids")));
    }

    void plans()
    {
        const Plan p = Plan::fromJson(j(R"({"id": "3", "name": "Gold", "show": 1, "renew": 0, "month_price": "100",
                                            "year_price": null, "transfer_enable": 100.7, "content": null})"));
        QCOMPARE(p.id, 3);
        QCOMPARE(p.monthPrice, std::optional<qint64>(100));
        QVERIFY(!p.yearPrice);
        QCOMPARE(p.transferEnable, std::optional<qint64>(100));
        const Json back = p.toJson();
        QVERIFY(back.at("show") == Json(true));
        QVERIFY(back.at("renew") == Json(false));
        QCOMPARE(back.size(), size_t(22));
        QCOMPARE(back.begin().key(), std::string("id"));
        QCOMPARE(Plan::fromJson(back), p);
        QCOMPARE(p.priceOf(QStringLiteral("month_price")), std::optional<qint64>(100));
        QVERIFY(!p.priceOf(QStringLiteral("weekly")));

        QVERIFY(readError([] { Plan::fromJson(j(R"({"id": 1})")); }).contains(QLatin1String("name")));
        QVERIFY(readError([] { Plan::fromJson(j(R"({"id": 1, "name": 5})")); }).contains(QLatin1String("name")));
        QVERIFY(readError([] { PlanListResponse::fromJson(j(R"({"data": {"id": 1}})")); }) != QLatin1String("<read>"));
        QVERIFY(readError([] { PlanListResponse::fromJson(j(R"({"message": "x"})")); }) != QLatin1String("<read>"));
        QVERIFY(readError([] { PlanListResponse::fromJson(j(R"({"data": ["x"]})")); }) != QLatin1String("<read>"));
    }

    void planInfo()
    {
        const PlanInfo p = PlanInfo::fromJson(j(R"({"id": "12", "renew": true, "month_price": 1999.9, "reset_price": "x",
                                                    "group_id": 4, "device_limit": "3"})"));
        QCOMPARE(p.id, 12);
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
        const char *order = R"({"invite_user_id": null, "plan_id": 2, "coupon_id": 1.0, "type": 1, "period": "weekly",
            "trade_no": "T9", "total_amount": 1999.6, "surplus_order_ids": [3, 4.2], "status": 0, "plan": null,
            "created_at": 1700000000, "updated_at": 1700000001})";
        const OrderResponse list = OrderResponse::fromJson(Json{{"data", Json::array({j(order)})}});
        QCOMPARE(list.data.size(), 1);
        const Order &o = list.data.first();
        QCOMPARE(o.totalAmount, 1999);
        QCOMPARE(o.couponId, std::optional<qint64>(1));
        QCOMPARE(o.surplusOrderIds, std::optional<QList<qint64>>(QList<qint64>{3, 4}));
        QCOMPARE(o.plan.name, QStringLiteral("Unknown plan"));
        QCOMPARE(o.plan.id, 0);
        QCOMPARE(orderPeriodLabel(o.period), QStringLiteral("Unknown period"));
        QVERIFY(o.toString().startsWith(QLatin1String("Order(inviteUserId: null, planId: 2, couponId: 1, paymentId: null, type: 1, period: weekly, tradeNo: T9")));
        QCOMPARE(o.toJson().size(), size_t(23));
        QCOMPARE(OrderResponse::fromJson(list.toJson()), list);

        // One bad order fails the whole list.
        const char *rows[] = {
            R"({"total_amount": "1999"})", R"({"status": true})",       R"({"period": 12})",
            R"({"trade_no": ["x"]})",      R"({"surplus_order_ids": "1,2"})", R"({"surplus_order_ids": ["1"]})",
            R"({"plan": "Gold"})",         R"({"plan": {"id": 1}})",
        };
        for (const char *bad : rows) {
            const Json reply{{"data", Json::array({j(order), j(bad)})}};
            QVERIFY2(readError([&] { OrderResponse::fromJson(reply); }) != QLatin1String("<read>"), bad);
        }
        QVERIFY(readError([] { OrderResponse::fromJson(j(R"({"data": {}})")); }) != QLatin1String("<read>"));
        QVERIFY(readError([] { OrderResponse::fromJson(j(R"({})")); }) != QLatin1String("<read>"));
    }

    void orderDetail()
    {
        const OrderDetail d = OrderDetail::fromJson(j(R"({"id": "7", "total_amount": "1999", "callback_no": 77,
            "surplus_order_ids": [1, "2", null, "x"], "plan": "Gold", "payment_url": null, "type": 3})"));
        QCOMPARE(d.id, 7);
        QCOMPARE(d.totalAmount, 1999);
        QVERIFY(!d.handlingAmount);
        QCOMPARE(d.callbackNo, std::optional<QString>(QStringLiteral("77")));
        QCOMPARE(d.surplusOrderIds, std::optional<QList<qint64>>(QList<qint64>{1, 2}));
        QVERIFY(!d.plan);
        QCOMPARE(d.type, 3);
        QCOMPARE(d.toJson().size(), size_t(28));
        QVERIFY(!OrderDetail::fromJson(j(R"({"surplus_order_ids": "1"})")).surplusOrderIds);
        QVERIFY(!OrderDetail::fromJson(j(R"({"plan": {"id": 1}})")).plan);
        QCOMPARE(OrderDetail::fromJson(j(R"({"plan": {"id": 1, "name": "G"}})")).plan->name, QStringLiteral("G"));
        QVERIFY(readError([] { OrderDetail::fromJson(j(R"({"period": 1})")); }).contains(QLatin1String("period")));
        QVERIFY(readError([] { OrderDetail::fromJson(j(R"({"trade_no": true})")); }).contains(QLatin1String("trade_no")));
    }

    void paymentMethods()
    {
        const PaymentMethod m = PaymentMethod::fromJson(j(R"({"id": "5", "name": "Pay", "handling_fee_fixed": 100,
                                                              "handling_fee_percent": "2.5", "icon": null})"));
        QCOMPARE(m.id, 5);
        QCOMPARE(m.handlingFeeFixed, std::optional<QString>(QStringLiteral("100")));
        QCOMPARE(m.handlingFeePercent, std::optional<QString>(QStringLiteral("2.5")));
        QVERIFY(!m.icon);
        QCOMPARE(m.toString(), QStringLiteral("PaymentMethod(id: 5, name: Pay, payment: , icon: null, handlingFeeFixed: 100, "
                                              "handlingFeePercent: 2.5)"));
        QVERIFY(readError([] { PaymentMethod::fromJson(j(R"({"name": 1})")); }) != QLatin1String("<read>"));
        QVERIFY(readError([] { PaymentMethod::fromJsonItem(j(R"("x")")); }) != QLatin1String("<read>"));
    }

    void invitesAndCommission()
    {
        const InviteCodeResponse r = InviteCodeResponse::fromJson(j(R"({"codes": [
            {"id": 1, "user_id": 2, "code": "A", "status": "1", "pv": 4.0},
            {"id": 2, "code": "B", "status": true}], "stat": [3, 1200.0, 0, 20]})"));
        QCOMPARE(r.codes.size(), 2);
        QCOMPARE(r.codes[0].status, 1);
        QCOMPARE(r.codes[1].status, 1);
        QCOMPARE(r.stat, (QList<qint64>{3, 1200, 0, 20}));
        QCOMPARE(r.codes[0].toString(),
                 QStringLiteral("InviteCode(id: 1, userId: 2, code: A, status: 1, pv: 4, createdAt: 0, updatedAt: 0)"));
        QVERIFY(readError([] { InviteCodeResponse::fromJson(j(R"({"codes": [{"id": "7"}], "stat": []})")); })
                    != QLatin1String("<read>"));
        QVERIFY(readError([] { InviteCodeResponse::fromJson(j(R"({"codes": [], "stat": ["1"]})")); })
                    != QLatin1String("<read>"));
        QVERIFY(readError([] { InviteCodeResponse::fromJson(j(R"({"codes": {}, "stat": []})")); })
                    != QLatin1String("<read>"));

        const CommissionRecordsResponse c = CommissionRecordsResponse::fromJson(j(R"({"data": [
            {"id": 1, "trade_no": "T", "order_amount": "1500", "get_amount": 12.5},
            {"get_amount": "350"}], "total": "2"})"));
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

    void tables()
    {
        QCOMPARE(orderPeriodLabel(QStringLiteral("half_year_price")), QStringLiteral("Half-yearly"));
        QCOMPARE(planPeriodLabel(QStringLiteral("onetime_price")), QStringLiteral("One-time"));
        QCOMPARE(orderPeriodLabel(QStringLiteral("reset_price")), QStringLiteral("Reset-traffic"));
        QCOMPARE(periodMonths(QStringLiteral("three_year_price")), std::optional<int>(36));
        QCOMPARE(periodMonths(QStringLiteral("onetime_price")), std::optional<int>(0));
        QVERIFY(!periodMonths(QStringLiteral("Month_price")));
        QCOMPARE(orderStatusLabel(0), QStringLiteral("Waiting payment"));
        QCOMPARE(orderStatusLabel(4), QStringLiteral("Deduction"));
        QCOMPARE(orderStatusLabel(9), QStringLiteral("Unknown"));
        QCOMPARE(orderStatusColors(2).band, ShopColor::surfaceContainerHighest);
        QVERIFY(!orderStatusColors(2).bandHalf);
        QCOMPARE(orderStatusColors(-1).foreground, ShopColor::error);
    }

    void orderTime()
    {
        const QByteArray old = qgetenv("TZ");
        qputenv("TZ", "Asia/Shanghai");
        tzset();
        const QString text = formatOrderTime(0);
        qputenv("TZ", old);
        tzset();
        QCOMPARE(text, QStringLiteral("1970-01-01 08:00:00"));
    }

    void transferAmounts_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<qint64>("cents");
        QTest::addColumn<QString>("error");
        const QString input = QStringLiteral("Please input the amount");
        QTest::newRow("word") << "abc" << qint64(-1) << input;
        QTest::newRow("zero") << "0" << qint64(-1) << input;
        QTest::newRow("negative") << "-1" << qint64(-1) << input;
        QTest::newRow("whole balance") << " 20 " << qint64(2000) << "";
        QTest::newRow("above balance") << "20.01" << qint64(-1)
                                       << "Amount to transfer cannot be greater than the current commission balance";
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
        QCOMPARE(a.cents.value_or(-1), cents);
        QFETCH(QString, error);
        QCOMPARE(a.error, error);
    }
};

QTEST_GUILESS_MAIN(TestShopRecords)
#include "tst_shop_records.moc"
