/*
 * Takes rule lines apart into typed fields, puts them together again, and checks the stored texts
 * of the actions and the JSON form of a rule. The main table gives each line with its expected
 * fields and the line expected back, which may differ from the input because writing normalises
 * it. Optional texts matter throughout: a field that does not apply is none, while a field that is
 * there but blank is an empty text. The other tests cover lines that must be refused, printing,
 * and the ids of new rules.
 */
#include "config/Rule.h"

#include <QTest>

using namespace tv;
using namespace tv::config;
using namespace Qt::StringLiterals;

using OptText = std::optional<QString>;
// Qt Test columns hold their values as meta types, so addColumn and QFETCH need this for both
// types. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(OptText)
Q_DECLARE_METATYPE(tv::config::RuleAction)

namespace {

// Returns the column's exact type. Qt Test compares the type of each streamed value with its
// column, and a bare std::nullopt has a type of its own.
OptText none()
{
    return std::nullopt;
}

// Always gives a present value: text(u"") is an empty text and differs from none().
OptText text(const char16_t *s)
{
    return QString::fromUtf16(s);
}

} // namespace

class TestRule : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void actionTexts()
    {
        const auto values = enumValues<RuleAction>();
        // Adding or removing an action must be a deliberate change here too. With 33 values the
        // indexes run from 0 to 32, so MATCH, checked below, is the last one.
        QCOMPARE(values.size(), size_t(33));
        // Each text is the name with "_" written as "-".
        for (RuleAction a : values)
            QCOMPARE(enumStoredText(a), enumName(a).replace(u'_', u'-'));
        QCOMPARE(enumStoredText(RuleAction::PROCESS_NAME_REGEX), u"PROCESS-NAME-REGEX"_s);
        QCOMPARE(enumIndex(RuleAction::IN_PORT), 16);
        QCOMPARE(enumIndex(RuleAction::MATCH), 32);

        // Collects the actions that write options, in enum order, so the comparison fixes both
        // which ones they are and their sequence.
        QList<RuleAction> withParams;
        for (RuleAction a : values) {
            if (hasParams(a))
                withParams << a;
        }
        QCOMPARE(withParams,
                 (QList<RuleAction>{RuleAction::IP_CIDR, RuleAction::IP_CIDR6, RuleAction::IP_SUFFIX, RuleAction::IP_ASN,
                                    RuleAction::GEOIP, RuleAction::SRC_IP_ASN, RuleAction::RULE_SET}));

        QCOMPARE(enumStoredText(RuleTarget::DIRECT), u"DIRECT"_s);
        QCOMPARE(enumValues<RuleTarget>().size(), size_t(3));
    }

    // A line taken apart, its fields, and the line put together again.
    void parseAndWrite_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<RuleAction>("action");
        QTest::addColumn<OptText>("content");
        QTest::addColumn<OptText>("target");
        QTest::addColumn<OptText>("provider");
        QTest::addColumn<OptText>("subRule");
        QTest::addColumn<bool>("noResolve");
        QTest::addColumn<bool>("src");
        // The line as value() writes it, which need not match the input.
        QTest::addColumn<QString>("written");

        QTest::newRow("domain suffix") << u"DOMAIN-SUFFIX,example.com,Proxy"_s << RuleAction::DOMAIN_SUFFIX
                                       << text(u"example.com") << text(u"Proxy") << none() << none() << false << false
                                       << u"DOMAIN-SUFFIX,example.com,Proxy"_s;
        // The options are accepted in either order, but src is always written first.
        QTest::newRow("both options, written src first")
            << u"IP-CIDR,10.0.0.0/8,DIRECT,no-resolve,src"_s << RuleAction::IP_CIDR << text(u"10.0.0.0/8")
            << text(u"DIRECT") << none() << none() << true << true << u"IP-CIDR,10.0.0.0/8,DIRECT,src,no-resolve"_s;
        // The flag is read from the line whatever the action is; the writer then leaves it out
        // because DOMAIN takes no options.
        QTest::newRow("option on a type without options")
            << u"DOMAIN,a.example,REJECT,no-resolve"_s << RuleAction::DOMAIN << text(u"a.example") << text(u"REJECT")
            << none() << none() << true << false << u"DOMAIN,a.example,REJECT"_s;
        // Option words count only after the payload and the target.
        QTest::newRow("payload that reads src")
            << u"DOMAIN-KEYWORD,src,DIRECT"_s << RuleAction::DOMAIN_KEYWORD << text(u"src") << text(u"DIRECT") << none()
            << none() << false << false << u"DOMAIN-KEYWORD,src,DIRECT"_s;
        // Only src, behind the target, counts as an option. The no-resolve in second place is the
        // payload.
        QTest::newRow("payload that reads no-resolve")
            << u"IP-ASN,no-resolve,Proxy,src"_s << RuleAction::IP_ASN << text(u"no-resolve") << text(u"Proxy") << none()
            << none() << false << true << u"IP-ASN,no-resolve,Proxy,src"_s;
        // Options are looked for from the end. The last field is DIRECT, no option word, so it is
        // the target, and the three fields between it and the type are joined again as
        // src,CN,no-resolve.
        QTest::newRow("option words before the target are payload")
            << u"GEOIP,src,CN,no-resolve,DIRECT"_s << RuleAction::GEOIP << text(u"src,CN,no-resolve") << text(u"DIRECT")
            << none() << none() << false << false << u"GEOIP,src,CN,no-resolve,DIRECT"_s;
        // With two fields the second is the target and the payload is empty. Writing keeps a place
        // for the payload, which gives the double comma.
        QTest::newRow("match with two fields")
            << u"MATCH,DIRECT"_s << RuleAction::MATCH << text(u"") << text(u"DIRECT") << none() << none() << false
            << false << u"MATCH,,DIRECT"_s;
        // No brackets are needed for this: whatever lies between the first and the last field is
        // the payload, commas included.
        QTest::newRow("and keeps its commas")
            << u"AND,((DOMAIN,baidu.com),(NETWORK,UDP)),REJECT"_s << RuleAction::AND
            << text(u"((DOMAIN,baidu.com),(NETWORK,UDP))") << text(u"REJECT") << none() << none() << false << false
            << u"AND,((DOMAIN,baidu.com),(NETWORK,UDP)),REJECT"_s;
        // For this action the middle field names the provider, so the content is none and not
        // empty.
        QTest::newRow("rule set") << u"RULE-SET,ads,REJECT,no-resolve"_s << RuleAction::RULE_SET << none()
                                  << text(u"REJECT") << text(u"ads") << none() << true << false
                                  << u"RULE-SET,ads,REJECT,no-resolve"_s;
        // Here the last field names the sub-rule, and the target stays none.
        QTest::newRow("sub rule") << u"SUB-RULE,(NETWORK,TCP),sub1"_s << RuleAction::SUB_RULE
                                  << text(u"(NETWORK,TCP)") << none() << none() << text(u"sub1") << false << false
                                  << u"SUB-RULE,(NETWORK,TCP),sub1"_s;
        // A type text that matches no action falls back to DOMAIN, and the original word is not
        // kept when the line is written.
        QTest::newRow("lower-case type names none")
            << u"domain-suffix,example.com,Proxy"_s << RuleAction::DOMAIN << text(u"example.com") << text(u"Proxy")
            << none() << none() << false << false << u"DOMAIN,example.com,Proxy"_s;
        QTest::newRow("unknown type keeps all middle fields")
            << u"FOO,a,b,T"_s << RuleAction::DOMAIN << text(u"a,b") << text(u"T") << none() << none() << false
            << false << u"DOMAIN,a,b,T"_s;
        QTest::newRow("option words inside a payload stay")
            << u"DOMAIN-KEYWORD,src-no-resolve,Proxy"_s << RuleAction::DOMAIN_KEYWORD << text(u"src-no-resolve")
            << text(u"Proxy") << none() << none() << false << false << u"DOMAIN-KEYWORD,src-no-resolve,Proxy"_s;
        // Splitting gives " a.example ", an empty field and "Proxy " after the type. Joining the
        // first two again yields " a.example ," with its blanks and the trailing comma.
        QTest::newRow("blanks and empty fields kept")
            << u"DOMAIN, a.example ,,Proxy "_s << RuleAction::DOMAIN << text(u" a.example ,") << text(u"Proxy ")
            << none() << none() << false << false << u"DOMAIN, a.example ,,Proxy "_s;
        // No-Resolve is not recognised as an option, so it becomes the target and DIRECT slides
        // into the payload.
        QTest::newRow("option words are case-sensitive")
            << u"IP-CIDR6,::1/128,DIRECT,No-Resolve"_s << RuleAction::IP_CIDR6 << text(u"::1/128,DIRECT")
            << text(u"No-Resolve") << none() << none() << false << false << u"IP-CIDR6,::1/128,DIRECT,No-Resolve"_s;
    }

    void parseAndWrite()
    {
        QFETCH(QString, line);
        QFETCH(RuleAction, action);
        QFETCH(OptText, content);
        QFETCH(OptText, target);
        QFETCH(OptText, provider);
        QFETCH(OptText, subRule);
        QFETCH(bool, noResolve);
        QFETCH(bool, src);
        QFETCH(QString, written);

        const ParsedRule r = ParsedRule::parse(line);
        QCOMPARE(r.ruleAction, action);
        QCOMPARE(r.content, content);
        QCOMPARE(r.ruleTarget, target);
        QCOMPARE(r.ruleProvider, provider);
        QCOMPARE(r.subRule, subRule);
        QCOMPARE(r.noResolve, noResolve);
        QCOMPARE(r.src, src);
        QCOMPARE(r.value(), written);
        // What was written reads back to the same rule, options aside.
        ParsedRule again = ParsedRule::parse(written);
        // A line written for an action without options has lost the flags, so they are copied over
        // before comparing. For the other actions nothing is copied, and a lost flag would fail
        // the test.
        if (!hasParams(action)) {
            again.noResolve = noResolve;
            again.src = src;
        }
        QCOMPARE(again, r);
    }

    // After the options at the end are taken off, a type and a target must remain.
    // DOMAIN,src,no-resolve shrinks to DOMAIN alone and is refused, just like a single word.
    void unparsableLines_data()
    {
        QTest::addColumn<QString>("line");
        QTest::newRow("empty") << QString();
        QTest::newRow("one word") << u"MATCH"_s;
        QTest::newRow("only options") << u"DOMAIN,src,no-resolve"_s;
        QTest::newRow("options alone") << u"src,no-resolve"_s;
    }

    void unparsableLines()
    {
        QFETCH(QString, line);
        QVERIFY_THROWS_EXCEPTION(RuleParseError, ParsedRule::parse(line));
    }

    void writingNoneAsEmpty()
    {
        ParsedRule r;
        r.ruleAction = RuleAction::RULE_SET;
        r.content = u"ignored"_s; // a RULE-SET line writes its provider, not the content
        r.ruleTarget = u"Proxy"_s;
        r.src = true;
        // The provider is none and becomes an empty field, so the target keeps its position. The
        // src option is written because RULE_SET takes options.
        QCOMPARE(r.value(), u"RULE-SET,,Proxy,src"_s);
    }

    void textForm()
    {
        const ParsedRule r = ParsedRule::parse(u"MATCH,DIRECT"_s);
        // The content is an empty text and prints as nothing; the provider and the sub-rule are
        // none and print as null.
        QCOMPARE(r.toString(),
                 u"ParsedRule(ruleAction: RuleAction.MATCH, content: , ruleTarget: DIRECT, ruleProvider: null, "
                 "subRule: null, noResolve: false, src: false)"_s);
        Rule rule;
        rule.id = 7;
        rule.value = u"MATCH,,DIRECT"_s;
        // The value is printed as it stands, without quotes, so its own commas mix with those
        // between the fields.
        QCOMPARE(rule.toString(), u"Rule(id: 7, value: MATCH,,DIRECT, order: null)"_s);
    }

    void ruleJson()
    {
        // The id is cut to 12, not rounded to 13, and the unknown key x is ignored.
        const Rule r = Rule::fromJson(Json::parse(R"({"id": 12.9, "value": "DOMAIN,a,DIRECT", "order": "a0", "x": 1})"));
        QCOMPARE(r.id, qint64(12));
        QCOMPARE(r.value, u"DOMAIN,a,DIRECT"_s);
        QCOMPARE(r.order, std::optional<QString>(u"a0"_s));
        QCOMPARE(r.toJson().dump(), std::string(R"({"id":12,"value":"DOMAIN,a,DIRECT","order":"a0"})"));

        const Rule noOrder = Rule::fromJson(Json::parse(R"({"id": 1, "value": "v"})"));
        QCOMPARE(noOrder.order, std::nullopt);
        // A missing order is written as null with its key kept.
        QCOMPARE(noOrder.toJson().dump(), std::string(R"({"id":1,"value":"v","order":null})"));

        // The id and the value are both required and must have the right type; the text "1" is not
        // turned into a number.
        QVERIFY_THROWS_EXCEPTION(DecodeError, Rule::fromJson(Json::parse(R"({"id": "1", "value": "v"})")));
        QVERIFY_THROWS_EXCEPTION(DecodeError, Rule::fromJson(Json::parse(R"({"id": 1, "value": 5})")));
        QVERIFY_THROWS_EXCEPTION(DecodeError, Rule::fromJson(Json::parse(R"({"value": "v"})")));
        QVERIFY_THROWS_EXCEPTION(DecodeError, Rule::fromJson(Json::parse(R"({"id": 1})")));
    }

    void createdRulesHaveFreshIds()
    {
        // Two rules with the same text must still be told apart, so the ids come from their
        // creation and not from the text, and a later rule gets a larger one.
        const Rule a = Rule::create(u"DOMAIN,a,DIRECT"_s);
        const Rule b = Rule::create(u"DOMAIN,a,DIRECT"_s);
        QVERIFY(b.id > a.id);
        // Bit 12 is set in a created id.
        QCOMPARE(a.id & 0x1000, qint64(0x1000));
        QCOMPARE(a.order, std::nullopt);
    }
};

// A QCoreApplication is enough here, since nothing in these tests needs a GUI.
QTEST_GUILESS_MAIN(TestRule)
#include "tst_rule.moc"
