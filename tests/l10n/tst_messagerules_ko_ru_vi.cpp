// Rules that hold across the rows of the Korean, Russian and Vietnamese
// tables: punctuation, spacing, script, the terms each table uses for the
// recurring words, and the texts that several keys share. The exact rows
// quoted for each language are checked by tst_messagetables.

#include "l10n/AppLocalizations.h"
#include "l10n/MessageFixture.h"
#include "l10n/MessageLookup.h"
#include "l10n/MessagesKo.h"
#include "l10n/MessagesRu.h"
#include "l10n/MessagesVi.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>

using namespace Qt::StringLiterals;
using namespace tv::l10n;
using namespace tv::l10n::test;

namespace {

// Gives one shared list of the English fixture rows. The other helpers take their keys and their
// order from it, so a key that stands only in a locale table, and not in the fixture, is not
// visited by the tests that walk the fixed rows. The reference stays valid for the whole run
// because the list is a function-local static.
const QList<FixtureRow> &catalogue()
{
    // The lambda runs once, on the first call, so the fixture is read a single time however many
    // data rows ask for it. Later calls return the same list.
    static const QList<FixtureRow> rows = [] {
        auto en = readMessageFixture(u"en"_s);
        // A helper that returns a value cannot use QVERIFY, which leaves the function with a plain
        // return. Aborting here also keeps an empty catalogue from making every loop over the rows
        // pass without looking at a text.
        if (!en)
            qFatal("cannot open the English message fixture");
        return *en;
    }();
    return rows;
}

// Key to text of every fixed row of a table, in catalogue order.
QList<std::pair<QString, QString>> fixedTexts(const QString &locale)
{
    const MessageTable *table = findMessageTable(locale);
    // An unknown locale ends the run instead of giving an empty list. With an empty list the
    // checks that loop over texts would have nothing to fail on.
    if (!table)
        qFatal("no table %s", qUtf8Printable(locale));
    QList<std::pair<QString, QString>> out;
    for (const FixtureRow &row : catalogue()) {
        // Rows with arguments are left out because their message functions expect values, while
        // the call below passes an empty list. Tests that need such a row, for instance emptyTip
        // or daysAgo, call textOf with arguments instead.
        if (!row.argNames.isEmpty())
            continue;
        // A key the table does not hold stays in the result with a null text. It is then compared
        // like the other rows, so in keysWhere it simply fails tests such as endsWith, and in
        // sharedTextGroups it falls under the empty string.
        const MessageFunction *message = table->messages.find(row.key);
        out.append({ row.key, message ? (*message)({}) : QString() });
    }
    return out;
}

// Looks up one message and calls it with the given arguments. Unlike fixedTexts it does not abort:
// an unknown locale or key gives a null string, which then fails a comparison with any real text.
// Arguments have to be passed in the order the message expects, and rows that take none use the
// default empty list.
QString textOf(const QString &locale, const QString &key, const QVariantList &args = {})
{
    const MessageTable *table = findMessageTable(locale);
    const MessageFunction *message = table ? table->messages.find(key) : nullptr;
    return message ? (*message)(args) : QString();
}

// Calls the message without arguments, so it is meant for the keys of fixed rows. The Russian
// tests use it to set a row beside its English text, once for the ending and once for the length.
QString englishOf(const QString &key)
{
    return textOf(u"en"_s, key);
}

// The keys of the fixed rows whose text passes `test`, sorted.
template<typename Test> QStringList keysWhere(const QString &locale, Test test)
{
    // The test receives both key and text, and the keys that pass are sorted at the end. That
    // makes the result comparable with a hand-written list through sorted(), and a QCOMPARE of the
    // two then fails both for a key too many and for a key missing.
    QStringList keys;
    for (const auto &[key, text] : fixedTexts(locale)) {
        if (test(key, text))
            keys.append(key);
    }
    keys.sort();
    return keys;
}

// Takes the list by value so that a const list in a test can be passed and stays as written. It
// uses the same default, case-sensitive order as keysWhere; a different order on one side would
// make equal sets of keys compare as unequal.
QStringList sorted(QStringList keys)
{
    keys.sort();
    return keys;
}

// Fixed rows whose English text ends in `ending`.
QStringList englishEndingIn(const QString &ending)
{
    // The keys come from the English table, not from the locale under test, and are already sorted
    // by keysWhere. progressTexts relies on that and compares the result as it is, while
    // questionMarks appends keys and has to sort again.
    return keysWhere(u"en"_s, [&](const QString &, const QString &text) { return text.endsWith(ending); });
}

// Tells a sentence's end from the three dots of a step under way: "Saved." passes, "Saving..."
// does not, although both end in a full stop. Without the second condition the progress texts
// would turn up in the full-stop list of finalMarks.
bool endsInSingleFullStop(const QString &text)
{
    return text.endsWith(u'.') && !text.endsWith(u"..."_s);
}

// Serves the data functions that need nothing but a locale. The column name and type must match
// the QFETCH(QString, locale) in the test, and each data row is named after its locale, so one
// language can be run by itself from the command line.
void addLocaleRows()
{
    QTest::addColumn<QString>("locale");
    for (const char *locale : { "ko", "ru", "vi" })
        QTest::newRow(locale) << QString::fromLatin1(locale);
}

// Groups of keys that share one text, each group sorted, the list sorted.
QList<QStringList> sharedTextGroups(const QString &locale)
{
    // Gathers the keys under their exact text, so two rows belong together only when they agree in
    // each character, with case and blanks included. Each key has one text and therefore lands in
    // just one group.
    QHash<QString, QStringList> byText;
    for (const auto &[key, text] : fixedTexts(locale))
        byText[text].append(key);
    QList<QStringList> groups;
    // A QHash has no dependable order, so neither the order of the groups nor anything that rests
    // on it may be used before the sort below. The loop takes the lists by reference and sorts
    // them in place.
    for (QStringList &keys : byText) {
        // A text with a single key is not shared and is dropped. Three keys with one text make one
        // group of three, not three pairs, and the expected lists have to be written in the same
        // way.
        if (keys.size() > 1) {
            keys.sort();
            groups.append(keys);
        }
    }
    std::sort(groups.begin(), groups.end());
    return groups;
}

// Brings the hand-written groups into the form that sharedTextGroups returns. Two QStringLists are
// equal only when their order agrees, so without the inner sort a group written in another order
// would not be found. Capitals sort before small letters: orderCancelSuccess comes before
// orderCanceled, because S stands before e.
QList<QStringList> normalisedGroups(QList<QStringList> groups)
{
    for (QStringList &group : groups)
        group.sort();
    std::sort(groups.begin(), groups.end());
    return groups;
}

// The period keys and their price twins share their English text.
const QList<QStringList> &periodPairs()
{
    // The order inside a pair matters: the period key comes first and its price key second.
    // vietnamesePricesAndLoanWords reads them with at(0) and at(1). The Korean and Russian lists
    // of shared texts also take the pairs over as groups of two.
    static const QList<QStringList> pairs {
        { u"halfYear"_s, u"halfYearPrice"_s }, { u"month"_s, u"monthPrice"_s },         { u"oneTime"_s, u"oneTimePrice"_s },
        { u"quarter"_s, u"quarterPrice"_s },   { u"threeYear"_s, u"threeYearPrice"_s }, { u"twoYear"_s, u"twoYearPrice"_s },
        { u"year"_s, u"yearPrice"_s },
    };
    return pairs;
}

// Covers the block of precomposed syllables, from U+AC00 (가) to U+D7A3 (힣). Single jamo lie
// outside it, which is enough for composed text, and plainText checks that the fixed rows are
// composed.
bool isHangulSyllable(QChar c)
{
    return c.unicode() >= 0xAC00 && c.unicode() <= 0xD7A3;
}

} // namespace

// Qt Test runs the private slots in the order of declaration and pairs each one with the slot of
// the same name ending in _data. Up to vietnamesePricesAndLoanWords the tests read the tables
// directly through the helpers and do not depend on the locale in force. The last two tests do
// change that global locale, so a test added after them should not count on a particular one. A
// failed check leaves its slot at once, which is why the loops put the key into the message.
class TestMessageRules : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Composed Unicode, no line breaks, tabs, doubled blanks, ellipsis
    // characters or typographic quotes; blanks at either end only where the
    // table keeps the English ones.
    void plainText_data() { addLocaleRows(); }
    void plainText()
    {
        QFETCH(QString, locale);
        // Russian alone has rows with outer blanks; for Korean and Vietnamese both lists are
        // empty, so a blank at either end of a fixed text fails there. russianEndings and
        // russianLettersAndCase make allowance for the same rows.
        const QStringList leading = locale == u"ru"_s ? QStringList { u"ago"_s, u"entries"_s } : QStringList();
        const QStringList trailing = locale == u"ru"_s
            ? QStringList { u"createTime"_s, u"paidTime"_s, u"failedGetPaymentMethod"_s, u"openPaymentPageFailed"_s }
            : QStringList();
        // The character class holds the line break and tab characters, the range of typographic
        // quotes, the ellipsis character and the two guillemets; the alternative after the bar is
        // two blanks in a row. The doubled backslashes hand the escapes on to the regular
        // expression, which reads the \x{...} code points itself.
        static const QRegularExpression forbidden(u"[\\n\\r\\t\\x{2018}-\\x{201F}\\x{2026}\\x{00AB}\\x{00BB}]|  "_s);
        for (const auto &[key, text] : fixedTexts(locale)) {
            // An accented letter can be stored as one character or as a letter with combining
            // marks, and both look the same on screen. Other tests search for literals such as
            // "Đang " or a single ё, which match only the composed form.
            QVERIFY2(text == text.normalized(QString::NormalizationForm_C), qPrintable(key));
            QVERIFY2(!forbidden.match(text).hasMatch(), qPrintable(key + u": "_s + text));
            // Comparing the two booleans checks both directions. A row outside the list must have
            // no blank at this end, and a row in the list must have one, so dropping the blank
            // from "ago" in Russian fails just as adding one elsewhere does.
            QCOMPARE(text.startsWith(u' '), leading.contains(key));
            QCOMPARE(text.endsWith(u' '), trailing.contains(key));
        }
    }

    // Commas are followed by one blank and never preceded by one.
    void commaSpacing_data() { addLocaleRows(); }
    void commaSpacing()
    {
        QFETCH(QString, locale);
        // The three alternatives catch a blank before the comma, a comma without a blank after it,
        // and a comma with more than one. The second also catches a comma at the very end of a
        // text, and one inside a number: "1,000" would be reported. The check covers the ASCII
        // comma only.
        static const QRegularExpression badComma(u" ,|,(?! )|, (?= )"_s);
        // Collects the offending keys before checking, so a failure names all of them at once and
        // not only the first.
        const QStringList bad
            = keysWhere(locale, [](const QString &, const QString &text) { return badComma.match(text).hasMatch(); });
        QVERIFY2(bad.isEmpty(), qPrintable(bad.join(u", "_s)));
    }

    // Which keys share one text, and which keys that share an English text
    // are told apart.
    void sharedTexts_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QList<QStringList>>("groups");
        // These groups go into the expected list of each of the three languages. A change here
        // therefore alters what all three tables must share; a group that holds for one language
        // belongs in that language's own list below.
        const QList<QStringList> sameAsEnglish {
            { u"action_proxy"_s, u"systemProxy"_s },
            { u"action_tun"_s, u"tun"_s },
            { u"domain"_s, u"domainInput"_s },
            { u"expand"_s, u"standard"_s },
        };
        // Korean gives the price keys the same text as their periods, so all the pairs from
        // periodPairs are expected here. A further key that takes on an existing text has to be
        // added to its group, as with check, confirm and confirmLogout: a second group beside it
        // would match nothing that sharedTextGroups returns.
        QList<QStringList> ko = sameAsEnglish + periodPairs();
        ko += QList<QStringList> {
            { u"importFromURL"_s, u"importUrl"_s },
            { u"check"_s, u"confirm"_s, u"confirmLogout"_s },
            { u"connection"_s, u"connections"_s },
            { u"emailInput"_s, u"pleaseInputYourEmail"_s },
            { u"hours"_s, u"time"_s },
            { u"just"_s, u"justNow"_s },
            { u"log"_s, u"logs"_s },
            { u"noExpired"_s, u"unlimited"_s },
            { u"noInfo"_s, u"noMessage"_s },
            { u"none"_s, u"subjectToPackageDescription"_s },
            { u"profile"_s, u"profiles"_s },
            { u"request"_s, u"requests"_s },
            { u"toggle"_s, u"transfer"_s },
        };
        // Russian shares far more texts than the other two, among them a group of six failure
        // messages. The groups must not overlap, since a key has only one text. emailInput shows
        // the difference between tables: it goes with email here, but with pleaseInputYourEmail in
        // Korean and Vietnamese.
        QList<QStringList> ru = sameAsEnglish + periodPairs();
        ru += QList<QStringList> {
            { u"systemProxyDesc"_s, u"vpnSystemProxyDesc"_s },
            { u"account"_s, u"accountInfo"_s },
            { u"alreadyExpired"_s, u"expired"_s },
            { u"app"_s, u"application"_s },
            { u"autoLaunch"_s, u"autoRun"_s },
            { u"buy"_s, u"buyNow"_s },
            { u"cancelOrderFailed"_s, u"orderCancelFailed"_s },
            { u"canceled"_s, u"orderCancelSuccess"_s, u"orderCanceled"_s },
            { u"cannotGetConfigError"_s, u"getMessageFailed"_s, u"getPlanDetailFailed"_s, u"getWithdrawConfigFailed"_s,
              u"gettingPlanInfoFailed"_s, u"loadUserInfoFailed"_s },
            { u"checkError"_s, u"checkOrderStatusFailed"_s, u"paymentCheckFailed"_s },
            { u"checking"_s, u"loadingServerConnection"_s },
            { u"collectionMethod"_s, u"selectPaymentMethod"_s },
            { u"commissionRate"_s, u"currentCommissionBalance"_s, u"handlingAmount"_s },
            { u"completed"_s, u"orderCompleted"_s },
            { u"confirm"_s, u"confirmChangePlan"_s, u"confirmWithdraw"_s },
            { u"content"_s, u"ticketContent"_s },
            { u"copyInviteCodeFailed"_s, u"createInviteCodeFailed"_s, u"loadingFailed"_s },
            { u"couponCode"_s, u"useCoupon"_s },
            { u"create"_s, u"createAccount"_s, u"createTicket"_s },
            { u"createInviteCodeSuccess"_s, u"createdAt"_s, u"ticketCreatedSuccessfully"_s },
            { u"createOrderFailed"_s, u"failedGetOrderInfo"_s },
            { u"deduction"_s, u"orderDeduction"_s },
            { u"delete"_s, u"remove"_s },
            { u"disableWithdraw"_s, u"noAvailable"_s },
            { u"discountAmount"_s, u"sale"_s },
            { u"email"_s, u"emailInput"_s },
            { u"exit"_s, u"logout"_s },
            { u"failedGetPaymentMethod"_s, u"openPaymentPageFailed"_s },
            { u"finalPrice"_s, u"paymentTotal"_s },
            { u"getWithdraw"_s, u"loading"_s, u"loadingConfig"_s },
            { u"just"_s, u"justNow"_s },
            { u"myTicketsDesc"_s, u"onlineCustomerService"_s },
            { u"noNotice"_s, u"noNoticeDesc"_s },
            { u"noPlan"_s, u"noSubscription"_s },
            { u"noPlanUse"_s, u"unknownPlan"_s },
            { u"orderPaidWaiting"_s, u"paymentConfirmDescription"_s },
            { u"orderPayment"_s, u"pay"_s },
            { u"paySuccess"_s, u"paymentSuccess"_s },
            { u"pleaseInputEmail"_s, u"pleaseInputYourEmail"_s },
            { u"pleaseInputEmailCode"_s, u"pleaseInputGiftCardCode"_s },
            { u"redo"_s, u"retry"_s, u"tryAgainGetConfig"_s },
            { u"refresh"_s, u"renewSubscription"_s, u"update"_s },
            { u"register"_s, u"registerAccount"_s },
            { u"reset"_s, u"resetPrice"_s },
            { u"send"_s, u"submit"_s },
            { u"ticketClosed"_s, u"ticketStatusClosed"_s },
            { u"traffic"_s, u"trafficDetail"_s },
            { u"unknown"_s, u"unknownPeriod"_s, u"unknownStatus"_s, u"unknownTime"_s },
        };
        // Vietnamese leaves out periodPairs, because its price texts put words before the period.
        // Only oneTime and oneTimePrice are alike and are listed by hand;
        // vietnamesePricesAndLoanWords checks the same split from the other side.
        QList<QStringList> vi = sameAsEnglish;
        vi += QList<QStringList> {
            { u"closeTicketFailed"_s, u"failedToCloseTicket"_s },
            { u"content"_s, u"contentScheme"_s },
            { u"importFromURL"_s, u"importUrl"_s },
            { u"oneTime"_s, u"oneTimePrice"_s },
            { u"override"_s, u"recoveryStrategy_override"_s },
            { u"add"_s, u"more"_s },
            { u"send"_s, u"submit"_s },
            { u"confirm"_s, u"confirmLogout"_s },
            { u"my"_s, u"profileDesc"_s },
            { u"noExpired"_s, u"unlimited"_s },
            { u"noInfo"_s, u"noMessage"_s },
            { u"just"_s, u"justNow"_s },
            { u"colorSchemes"_s, u"palette"_s },
            { u"shrink"_s, u"tight"_s },
            { u"emailInput"_s, u"pleaseInputYourEmail"_s },
            { u"app"_s, u"application"_s },
            { u"connection"_s, u"connections"_s },
            { u"log"_s, u"logs"_s },
            { u"profile"_s, u"profiles"_s },
            { u"request"_s, u"requests"_s },
        };
        // The groups are normalised at this point, so the lists above may name their keys in any
        // order.
        QTest::newRow("ko") << u"ko"_s << normalisedGroups(ko);
        QTest::newRow("ru") << u"ru"_s << normalisedGroups(ru);
        QTest::newRow("vi") << u"vi"_s << normalisedGroups(vi);
    }
    void sharedTexts()
    {
        QFETCH(QString, locale);
        QFETCH(QList<QStringList>, groups);
        const QList<QStringList> actual = sharedTextGroups(locale);
        // The first loop finds sharing that nobody listed, the second finds listed sharing that is
        // gone. A group that lost or gained a key fails in the first loop already: if confirm and
        // confirmLogout were still alike but check differed, the group of two would not equal the
        // expected three. Both loops print the keys, which a comparison of the whole lists would
        // not show as clearly.
        for (const QStringList &group : actual)
            QVERIFY2(groups.contains(group), qPrintable(u"unexpected shared text: "_s + group.join(u", "_s)));
        for (const QStringList &group : groups)
            QVERIFY2(actual.contains(group), qPrintable(u"texts should be shared: "_s + group.join(u", "_s)));
    }

    // A final full stop, exclamation marks and final colons stand only in the
    // rows that keep them.
    // (The Russian table follows the English endings instead; see
    // russianEndings.)
    void finalMarks_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::newRow("ko") << u"ko"_s;
        QTest::newRow("vi") << u"vi"_s;
    }
    void finalMarks()
    {
        QFETCH(QString, locale);
        // One list serves Korean and Vietnamese alike, so both tables must keep the full stop in
        // the same rows. Giving it to a row in one language only fails that language's data row.
        const QStringList fullStop { u"campusNetworkNote"_s, u"desc"_s, u"developerModeEnableTip"_s, u"messageTestTip"_s,
                                     u"webView2NotInstalledDesc"_s };
        QCOMPARE(keysWhere(locale, [](const QString &, const QString &text) { return endsInSingleFullStop(text); }),
                 sorted(fullStop));
        const QStringList exclamation { u"buySuccessDesc"_s, u"getApiRequestFailed"_s, u"renewalTrafficNotice"_s,
                                        u"resetPackageNotice"_s };
        // This looks for the mark anywhere in the text, not only at its end, so an exclamation
        // mark in the middle of any other row is reported as well.
        QCOMPARE(keysWhere(locale, [](const QString &, const QString &text) { return text.contains(u'!'); }),
                 sorted(exclamation));
        // mid(1) skips the first entry, buySuccessDesc, which has to contain the mark but need not
        // end in it. For that reason buySuccessDesc must stay at the head of the list; new keys go
        // after it and are then held to the stricter rule.
        for (const QString &key : exclamation.mid(1))
            QVERIFY2(textOf(locale, key).endsWith(u'!'), qPrintable(key));
        // The keys are grouped by hand and not in alphabetical order (paidTime stands before
        // failedGetOrderInfo), so the comparison below depends on sorted(). Only a colon as the
        // very last character counts: a blank after it would take the row out of the result.
        const QStringList colon { u"connectivity"_s,
                                  u"createTime"_s,
                                  u"paidTime"_s,
                                  u"failedGetOrderInfo"_s,
                                  u"failedGetPaymentMethod"_s,
                                  u"checkOrderStatusFailed"_s,
                                  u"openPaymentPageFailed"_s };
        QCOMPARE(keysWhere(locale, [](const QString &, const QString &text) { return text.endsWith(u':'); }), sorted(colon));
    }

    // Questions: where the English text asks, the row asks with "?", apart
    // from the rows the table names.
    void questionMarks_data()
    {
        QTest::addColumn<QString>("locale");
        // The two list columns state how a language departs from English: "added" names rows that
        // ask although the English text does not end in a question mark, "dropped" names rows that
        // do not ask although it does.
        QTest::addColumn<QStringList>("added");
        QTest::addColumn<QStringList>("dropped");
        const QStringList dropped { u"fileIsUpdate"_s, u"profileHasUpdate"_s };
        QTest::newRow("ko") << u"ko"_s << QStringList { u"resetTip"_s } << dropped;
        QTest::newRow("vi") << u"vi"_s << QStringList { u"resetTip"_s, u"doYouWantToPass"_s } << dropped;
    }
    void questionMarks()
    {
        QFETCH(QString, locale);
        QFETCH(QStringList, added);
        QFETCH(QStringList, dropped);
        // Starts from the English questions, appends the additions and then removes the
        // exceptions. An added key must not already be an English question: it would stand twice
        // in the expected list but once in the result, and the comparison would fail.
        QStringList expected = englishEndingIn(u"?"_s) + added;
        for (const QString &key : dropped)
            expected.removeAll(key);
        QCOMPARE(keysWhere(locale, [](const QString &, const QString &text) { return text.endsWith(u'?'); }), sorted(expected));
        // Stricter than the comparison above, which looks only at the last character: a dropped
        // row may not hold a question mark anywhere in its text.
        for (const QString &key : dropped)
            QVERIFY2(!textOf(locale, key).contains(u'?'), qPrintable(key));
    }

    // A step under way ends in three full stops exactly where the English
    // text does: "중..." in Korean, "Đang ..." in Vietnamese.
    void progressTexts_data() { addLocaleRows(); }
    void progressTexts()
    {
        QFETCH(QString, locale);
        // Already sorted by keysWhere, so it can be compared below without sorted(). Because it is
        // drawn from the English table, a new progress text there is demanded of all three
        // languages without a change to this test.
        const QStringList expected = englishEndingIn(u"..."_s);
        // Searching for the dots anywhere makes a text with dots in its middle show up as an extra
        // key. The check inside the loop then requires the expected rows to have them at the very
        // end.
        QCOMPARE(keysWhere(locale, [](const QString &, const QString &text) { return text.contains(u"..."_s); }), expected);
        for (const QString &key : expected) {
            const QString text = textOf(locale, key);
            QVERIFY2(text.endsWith(u"..."_s), qPrintable(key));
            // In Korean the dots follow 중 directly, so a blank between them fails. In Vietnamese
            // the text must open with "Đang" and a blank. Russian has no fixed wording for a step
            // under way and gets only the check of the dots.
            if (locale == u"ko"_s)
                QVERIFY2(text.endsWith(u"중..."_s), qPrintable(key + u": "_s + text));
            if (locale == u"vi"_s)
                QVERIFY2(text.startsWith(u"Đang "_s), qPrintable(key + u": "_s + text));
        }
    }

    // Quotation marks stand only around the button labels the rows name.
    void quotationMarks_data()
    {
        QTest::addColumn<QString>("locale");
        // The two columns hold keys, not texts: the one row that has double quotation marks and
        // the one that has single ones. An empty key in the second column says that no row of the
        // table may contain a single one.
        QTest::addColumn<QString>("doubleQuoted");
        QTest::addColumn<QString>("singleQuoted");
        QTest::newRow("ko") << u"ko"_s << u"paymentConfirmDescription"_s << u"scancodetopay"_s;
        QTest::newRow("ru") << u"ru"_s << u"scancodetopay"_s << QString();
        QTest::newRow("vi") << u"vi"_s << u"paymentConfirmDescription"_s << u"scancodetopay"_s;
    }
    void quotationMarks()
    {
        QFETCH(QString, locale);
        QFETCH(QString, doubleQuoted);
        QFETCH(QString, singleQuoted);
        // Returns the keys of all fixed rows containing the given mark. Since the whole list is
        // compared, a quotation mark or an apostrophe in any other row fails the test too.
        const auto with = [&](QChar mark) {
            return keysWhere(locale, [mark](const QString &, const QString &text) { return text.contains(mark); });
        };
        QCOMPARE(with(u'"'), QStringList { doubleQuoted });
        // The empty key has to become an empty list. A list holding one empty string has size one
        // and would not equal the empty result that Russian should give.
        QCOMPARE(with(u'\''), singleQuoted.isEmpty() ? QStringList() : QStringList { singleQuoted });
        // An even count means that each opening mark has its closing one.
        QCOMPARE(textOf(locale, doubleQuoted).count(u'"') % 2, 0);
        // In Russian and Vietnamese the quoted words must be exactly the text of iHavePaid, so
        // rewording that button without the row that quotes it fails here. Korean is excused from
        // this by the second operand and is held only to the even count above.
        QVERIFY(textOf(locale, doubleQuoted).contains(u'"' + textOf(locale, u"iHavePaid"_s) + u'"') || locale == u"ko"_s);
    }

    // Each table's term for the recurring words, and the names and numbers it
    // keeps: a row holds the term (a leading ^ asks for it at the start).
    void terms_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("term");
        // Turns a compact list into data rows. Language, key and term together form the row name,
        // as in "ko/commissionBalance/잔액", so one key may appear several times with different
        // terms and a failure still points at a single pair. Keys are plain ASCII and read as
        // Latin-1, whereas the terms have to be decoded as UTF-8.
        const auto rows = [](const char *locale, std::initializer_list<std::pair<const char *, const char *>> list) {
            for (const auto &[key, term] : list)
                QTest::addRow("%s/%s/%s", locale, key, term)
                    << QString::fromLatin1(locale) << QString::fromLatin1(key) << QString::fromUtf8(term);
        };
        // Blanks inside the terms count: " 실패" asks for a blank before the word. Some terms differ
        // on purpose from row to row, so one cannot be replaced throughout: override has 오버라이드
        // where overrideDns has 덮어쓰기, and orderDetail has 세부정보 in one word where knowledgeDetail
        // has 세부 정보 in two. The list of joined spellings in koreanSpacingAndParticles must agree
        // with the last two.
        rows("ko",
             { { "buyPlan", "플랜" },
               { "planExpired", "플랜" },
               { "packagePeriod", "플랜" },
               { "getSubscribeInfoFailed", "구독" },
               { "plansDesc", "구독" },
               { "notLoggedInCannotGetSubscribe", "구독" },
               { "nodeSelection", "노드" },
               { "updateNodeSubscription", "노드" },
               { "renewSubscription", "노드" },
               { "systemProxy", "프록시" },
               { "proxyGroup", "프록시" },
               { "proxies", "프록시" },
               { "profilesSort", "프로필" },
               { "nullProfileDesc", "프로필" },
               { "settings", "설정" },
               { "basicConfig", "설정" },
               { "cannotGetConfig", "설정" },
               { "configLoading", "구성" },
               { "chatwootConfigFormatError", "구성" },
               { "getWithdrawConfigFailedServerError", "구성" },
               { "core", "코어" },
               { "coreInfo", "코어" },
               { "externalControllerDesc", "코어" },
               { "campusNetworkMode", "관통 모드" },
               { "enablingCampusNetwork", "관통 모드" },
               { "campusConfigNotFound", "관통 모드" },
               { "createTicket", "티켓" },
               { "myTickets", "티켓" },
               { "ticketTitle", "티켓" },
               { "noticeCenter", "공지" },
               { "noNotice", "공지" },
               { "getNoticeFailed", "공지" },
               { "knowledgeCenter", "문서" },
               { "noKnowledge", "문서" },
               { "getKnowledgeListFailed", "문서" },
               { "createInviteCode", "초대 코드" },
               { "copyInviteCode", "초대 코드" },
               { "inviteCodeList", "초대 코드" },
               { "commissionBalance", "커미션" },
               { "commissionRecords", "커미션" },
               { "totalCommission", "커미션" },
               { "withdraw", "출금" },
               { "confirmWithdraw", "출금" },
               { "submitWithdrawFailed", "출금 신청" },
               { "transfer", "전환" },
               { "confirmTransfer", "전환" },
               { "transferToBalance", "전환" },
               { "commissionBalance", "잔액" },
               { "balanceDeduction", "잔액" },
               { "transferToBalance", "잔액" },
               { "couponDeduction", "차감" },
               { "oldPlanDeduction", "차감" },
               { "orderDeduction", "차감" },
               { "collectionAccount", "수취" },
               { "collectionMethod", "수취" },
               { "pleaseInputCollectionAccount", "수취" },
               { "couponCode", "쿠폰" },
               { "useCoupon", "쿠폰" },
               { "checkCouponFailed", "쿠폰" },
               { "redeemGiftCard", "기프트 카드" },
               { "pleaseInputGiftCardCode", "기프트 카드" },
               { "redeem", "교환" },
               { "orderDetail", "주문" },
               { "createOrderFailed", "주문" },
               { "tradeNo", "주문 번호" },
               { "pay", "결제" },
               { "paymentFailed", "결제" },
               { "amountToPay", "결제" },
               { "selectPaymentMethod", "결제 수단" },
               { "noPaymentMethod", "결제 수단" },
               { "getPaymentMethodFailed", "결제 수단" },
               { "traffic", "트래픽" },
               { "trafficDetail", "트래픽" },
               { "resetTraffic", "트래픽" },
               { "buyResetPackage", "리셋 패키지" },
               { "resetPrice", "리셋 패키지" },
               { "resetPackageNotice", "리셋 패키지" },
               { "renewPlan", "갱신" },
               { "todayExpired", "갱신" },
               { "alreadyExpired", "갱신" },
               { "openingService", "개통" },
               { "orderCompleted", "개통" },
               { "paySuccess", "개통" },
               { "onlineCustomerService", "고객 서비스" },
               { "parsePlanDetailFailed", "고객 서비스" },
               { "paymentInstructions3", "고객 서비스" },
               { "overrideDns", "덮어쓰기" },
               { "overrideScript", "덮어쓰기" },
               { "override", "오버라이드" },
               { "addRule", "규칙" },
               { "ruleName", "규칙" },
               { "getOriginRules", "원본 규칙" },
               { "nameserver", "네임서버" },
               { "defaultNameserverDesc", "해석" },
               { "proxyNameserverDesc", "해석" },
               { "delay", "지연" },
               { "latencyTest", "지연" },
               { "testingNodeLatency", "지연" },
               { "orderDetail", "세부정보" },
               { "knowledgeDetail", "세부 정보" },
               { "getOrderDetailFailed", "세부 정보" },
               { "getOrderDataFailed", " 가져오기 실패" },
               { "getUserInfoFailed", " 가져오기 실패" },
               { "externalFetch", "가져오기" },
               { "loginFailed", " 실패" },
               { "copySuccess", " 성공" },
               { "createOrderFailedServerError", ", 서버가 예외 데이터를 반환했습니다" },
               { "getCommissionFailedEmptyResponse", ": 응답 데이터가 비어 있습니다" },
               { "getInviteCodeFailedFormatError", ": 데이터 형식 오류" },
               { "notLoggedInCannotCancelOrder", "^로그인하지 않음, " },
               { "notLoggedInCannotGetData", "^로그인하지 않음, " },
               { "notLoggedInCannotReplyTicket", "^로그인하지 않음, " },
               { "configLoading", "나중에 다시 시도하세요" },
               { "operationTooFrequent", "나중에 다시 시도하세요" },
               { "cannotGetConfigError", "나중에 다시 시도하세요" },
               { "compatibleDesc", "Clash" },
               { "externalControllerDesc", "Clash" },
               { "proxyPortDesc", "Clash" },
               { "desc", "ClashMeta" },
               { "chatwootConfigFormatError", "Chatwoot" },
               { "salesmartlyConfigFormatError", "Salesmartly" },
               { "downloadWebView2", "WebView2" },
               { "webView2NotInstalled", "WebView2" },
               { "webView2NotInstalledDesc", "Microsoft WebView2 Runtime" },
               { "vpnEnableDesc", "VpnService" },
               { "vpnSystemProxyDesc", "VpnService" },
               { "loopbackDesc", "UWP" },
               { "apiServiceDisposed", "ApiService" },
               { "configServiceDisposed", "ConfigService" },
               { "respectRulesDesc", "proxy-server-nameserver" },
               { "externalControllerDesc", "9090" },
               { "passwordInputMustBeAtLeast8Characters", "8" },
               { "passwordLengthCannotBeLessThan6", "6" },
               { "passwordTooShort", "6" },
               { "paymentInstructions1", "30분" },
               { "renewalTrafficNotice", "30일마다" },
               { "paymentInstructions1", "^1. " },
               { "paymentInstructions2", "^2. " },
               { "paymentInstructions3", "^3. " },
               { "allowBypassDesc", "^활성화하면 " } });
        // Russian words change with their case, and the search is literal, so each row names the
        // form its sentence uses: подписки for noSubscription but подписке for
        // getSubscribeInfoFailed. The term "ервер имен" leaves off its first letter and so accepts
        // the word with either a capital or a small one. A text reworded into another case needs
        // its term changed here as well.
        rows("ru",
             { { "proxies", "Прокси" },
               { "proxyGroup", "прокси" },
               { "systemProxyDesc", "HTTP-прокси" },
               { "profile", "Профиль" },
               { "nullProfileDesc", "профиля" },
               { "noSubscription", "подписки" },
               { "getSubscribeInfoFailed", "подписке" },
               { "updatingSubscription", "подписки" },
               { "buyPlan", "план" },
               { "plans", "Планы" },
               { "buyResetPackage", "пакет сброса" },
               { "nodeSelection", "узла" },
               { "noNodesAvailable", "узлов" },
               { "clickToUpdateNodes", "узлов" },
               { "addRule", "правило" },
               { "editGlobalRules", "правила" },
               { "ruleProviders", "правил" },
               { "core", "Ядро" },
               { "coreInfo", "ядре" },
               { "externalControllerDesc", "ядро Clash" },
               { "advancedConfig", "конфигурация" },
               { "configLoading", "Конфигурация" },
               { "noFoundSubscription", "Конфиг" },
               { "myTickets", "Тикеты" },
               { "createTicketFailed", "тикет" },
               { "noTicket", "тикетов" },
               { "copyInviteCode", "код приглашения" },
               { "getInviteCodeFailed", "код приглашения" },
               { "inviteCodeList", "кодов приглашений" },
               { "commissionBalance", "комиссии" },
               { "totalCommission", "комиссия" },
               { "commissionRate", "Комиссия" },
               { "withdraw", "Вывод" },
               { "getWithdrawConfigFailedServerError", "конфигурацию вывода" },
               { "submitWithdrawFailed", "заявку на вывод" },
               { "transfer", "Перевод" },
               { "transferFailed", "перевода" },
               { "transferCommissionFailed", "перевести" },
               { "orders", "Заказы" },
               { "orderDetail", "заказ" },
               { "createOrderFailedNetwork", "заказ" },
               { "pay", "Оплата" },
               { "submitPaymentFailed", "платеж" },
               { "getPaymentMethodFailed", "способ оплаты" },
               { "couponCode", "Купон" },
               { "checkCouponFailedServerError", "купон" },
               { "notLoggedInCannotCheckCoupon", "купон" },
               { "redeemGiftCardFailed", "обменять подарочную карту" },
               { "redeem", "Активировать" },
               { "redeemGiftCardSuccess", "Активирован" },
               { "balance", "Баланс" },
               { "commissionBalance", "Баланс" },
               { "transferToBalance", "баланс" },
               { "traffic", "Трафик" },
               { "resetTraffic", "трафик" },
               { "trafficLimit", "трафика" },
               { "delay", "Задержка" },
               { "delaySort", "задержке" },
               { "testingNodeLatency", "задержки" },
               { "connection", "Соединение" },
               { "autoCloseConnections", "соединений" },
               { "networkConnectionFailed", "сетевое подключение" },
               { "log", "Журнал" },
               { "logs", "Логи" },
               { "exportLogs", "логов" },
               { "settings", "Настройки" },
               { "networkDesc", "^Изменение настроек, связанных с " },
               { "vpnDesc", "^Изменение настроек, связанных с " },
               { "campusNetworkMode", "Режим кампусной сети" },
               { "enablingCampusNetwork", "режима кампусной сети" },
               { "campusNetworkNote", "режима кампусной сети" },
               { "override", "Переопределить" },
               { "overrideScript", "переопределения" },
               { "recoveryStrategy_override", "Переопределение" },
               { "nameserver", "Сервер имен" },
               { "defaultNameserver", "ервер имен" },
               { "nameserverPolicy", "сервера имен" },
               { "noResolve", "разрешать" },
               { "nameserverDesc", "разрешения" },
               { "domainIpResolutionFailed", "разрешить" },
               { "hotkeyConflict", "горячих клавиш" },
               { "noHotKey", "горячей клавиши" },
               { "inputCorrectHotkey", "горячую клавишу" },
               { "knowledgeCenter", "знаний" },
               { "knowledgeDetail", "знаний" },
               { "getKnowledgeListFailed", "знаний" },
               { "noNotice", "уведомлений" },
               { "getNoticeFailed", "уведомлениях" },
               { "noticeCenter", "Уведомления" },
               { "parsePlanDetailFailed", "службу поддержки" },
               { "onlineCustomerService", "Поддержка" },
               { "planDetail", "Детали" },
               { "clickToViewDetails", "детали" },
               { "account", "Аккаунт" },
               { "login", "Вход" },
               { "loginFailed", "войти" },
               { "autoLaunch", "Автозапуск" },
               { "autoUpdate", "Автообновление" },
               { "autoCloseConnectionsDesc", "^Автоматически" },
               { "changePasswordFailed", "^Не удалось " },
               { "getUserInfoFailed", "^Не удалось " },
               { "checkCouponFailedServerError", ", сервер вернул аномальные данные" },
               { "getCommissionFailedEmptyResponse", ": данные ответа пусты" },
               { "getInviteCodeFailedEmptyData", ": данные пусты" },
               { "getInviteCodeFailedFormatError", ": ошибка формата данных" },
               { "notLoggedInCannotCancelOrder", "^Не вошли в систему, невозможно " },
               { "notLoggedInCannotGetUserInfo", "^Не вошли в систему, невозможно " },
               { "notLoggedInCannotTransfer", "^Не вошли в систему, невозможно " },
               { "confirmClearAllData", "^Вы уверены, что хотите " },
               { "restartCoreTip", "^Вы уверены, что хотите " },
               { "saveTip", "^Вы уверены, что хотите " },
               { "ipv6Desc", "^При включении" },
               { "externalControllerDesc", "^При включении" },
               { "overrideDnsDesc", "^Включение " },
               { "pleaseInputPassword", "^Введите" },
               { "profileNameNullValidationDesc", "^Пожалуйста, введите" },
               { "pleaseLogin", "^Пожалуйста, " },
               { "qrcode", "QR-код" },
               { "scanQrCodeOrSaveImage", "QR-код" },
               { "dnsHijacking", "DNS-перехват" },
               { "defaultNameserverDesc", "DNS-сервера" },
               { "respectRulesDesc", "DNS-соединение" },
               { "keepAliveIntervalDesc", "TCP-соединения" },
               { "vpnConfigChangeDetected", "VPN-конфигурации" },
               { "redirPort", "Redir-порт" },
               { "socksPort", "Socks-порт" },
               { "tproxyPort", "Tproxy-порт" },
               { "tcpConcurrent", "TCP параллелизм" },
               { "ipv6Desc", "IPv6 трафик" },
               { "preferH3Desc", "HTTP/3" },
               { "preferH3Desc", "DOH" },
               { "loopback", "Loopback" },
               { "loopbackDesc", "UWP" },
               { "hostsDesc", "Hosts" },
               { "useHosts", "hosts" },
               { "useSystemHosts", "hosts" },
               { "vpnEnableDesc", "VpnService" },
               { "desc", "ClashMeta" },
               { "compatibleDesc", "Clash" },
               { "proxyPortDesc", "Clash" },
               { "chatwootConfigFormatError", "Chatwoot" },
               { "salesmartlyConfigFormatError", "Salesmartly" },
               { "webView2NotInstalledDesc", "Microsoft WebView2 Runtime" },
               { "apiServiceDisposed", "ApiService" },
               { "configServiceDisposed", "ConfigService" },
               { "respectRulesDesc", "proxy-server-nameserver" },
               { "pleaseInputEmail", "email" },
               { "pleaseInputFullEmail", "email" },
               { "pleaseInputEmailAndNewPassword", "^Email" },
               { "externalControllerDesc", "9090" },
               { "renewalTrafficNotice", "30" },
               { "paymentInstructions1", "^1.О" },
               { "paymentInstructions2", "^2.А" },
               { "paymentInstructions3", "^3.П" } });
        // The spelling of loan words is part of the check: preferH3Desc needs "http/3" in small
        // letters here, while the Russian row asks for "HTTP/3". A term with a capital, such as
        // "Thanh toán", is found only where the text has that capital, while a small one such as
        // "proxy" may also open the text as "Proxy".
        rows("vi",
             { { "proxyGroup", "proxy" },
               { "systemProxy", "Proxy" },
               { "noProxy", "proxy" },
               { "nodeSelection", "node" },
               { "noNodesAvailable", "node" },
               { "updateNodeSubscription", "node" },
               { "core", "Lõi" },
               { "coreInfo", "lõi" },
               { "restartCoreTip", "lõi" },
               { "profile", "Cấu hình" },
               { "basicConfig", "Cấu hình" },
               { "fileDesc", "tệp cấu hình" },
               { "addRule", "quy tắc" },
               { "ruleName", "quy tắc" },
               { "editGlobalRules", "quy tắc" },
               { "buyPlan", "gói" },
               { "planDetail", "gói" },
               { "renewPlan", "gói" },
               { "plansDesc", "Gói đăng ký" },
               { "getSubscribeInfoFailed", "thông tin đăng ký" },
               { "register", "Đăng ký" },
               { "closeTicket", "yêu cầu hỗ trợ" },
               { "myTickets", "Yêu cầu hỗ trợ" },
               { "ticketDetail", "yêu cầu hỗ trợ" },
               { "orderDetail", "đơn hàng" },
               { "createOrderFailed", "đơn hàng" },
               { "cancelOrderFailed", "đơn hàng" },
               { "pay", "Thanh toán" },
               { "paymentFailed", "Thanh toán" },
               { "immediatelyPay", "Thanh toán" },
               { "commissionBalance", "hoa hồng" },
               { "commissionRecords", "hoa hồng" },
               { "totalCommission", "hoa hồng" },
               { "withdraw", "Rút tiền" },
               { "confirmWithdraw", "rút tiền" },
               { "withdrawFailed", "rút tiền" },
               { "transfer", "Chuyển khoản" },
               { "transferFailed", "Chuyển khoản" },
               { "transferCommissionFailed", "^Chuyển hoa hồng" },
               { "copyInviteCode", "mã mời" },
               { "createInviteCode", "mã mời" },
               { "inviteCodeList", "mã mời" },
               { "couponCode", "Mã giảm giá" },
               { "checkCouponFailed", "mã giảm giá" },
               { "useCoupon", "phiếu giảm giá" },
               { "balance", "^Số dư tài khoản" },
               { "commissionBalance", "số dư" },
               { "balanceDeduction", "số dư" },
               { "couponDeduction", "Khấu trừ" },
               { "oldPlanDeduction", "Khấu trừ" },
               { "traffic", "Lưu lượng" },
               { "trafficDetail", "lưu lượng" },
               { "resetTraffic", "lưu lượng" },
               { "resetPassword", "Đặt lại" },
               { "resetTraffic", "Đặt lại" },
               { "buyResetPackage", "gói khôi phục" },
               { "delay", "Độ trễ" },
               { "delaySort", "độ trễ" },
               { "latencyTest", "độ trễ" },
               { "cannotConnectApiHost", "máy chủ" },
               { "defaultNameserver", "Máy chủ tên miền" },
               { "domain", "Tên miền" },
               { "campusNetworkMode", "Chế độ xuyên suốt" },
               { "campusNetworkEnabled", "chế độ xuyên suốt" },
               { "enablingCampusNetwork", "chế độ xuyên suốt" },
               { "override", "Ghi đè" },
               { "overrideDns", "Ghi đè" },
               { "overrideScript", "ghi đè" },
               { "knowledgeCenter", "tài liệu" },
               { "knowledgeDetail", "tài liệu" },
               { "noKnowledge", "tài liệu" },
               { "noticeCenter", "thông báo" },
               { "getNoticeFailed", "thông báo" },
               { "noNotice", "thông báo" },
               { "onlineCustomerService", "Dịch vụ khách hàng" },
               { "parsePlanDetailFailed", "dịch vụ khách hàng" },
               { "paymentInstructions3", "dịch vụ khách hàng" },
               { "log", "Nhật ký" },
               { "exportLogs", "nhật ký" },
               { "logLevel", "nhật ký" },
               { "pleaseInputPassword", "nhập" },
               { "import", "Nhập" },
               { "importFile", "Nhập" },
               { "turnOn", "Bật" },
               { "turnOff", "Tắt" },
               { "campusNetworkEnableFailed", "^Bật" },
               { "loginFailed", " thất bại" },
               { "createOrderFailed", " thất bại" },
               { "getInviteCodeFailed", "^Lấy " },
               { "unableToOpenLink", "^Không thể " },
               { "cannotGetConfig", "^Không thể " },
               { "cannotConnectToServer", "^Không thể " },
               { "checkCouponFailedServerError", "máy chủ trả về dữ liệu bất thường" },
               { "createOrderFailedServerError", "máy chủ trả về dữ liệu bất thường" },
               { "getUserInfoFailedServerError", "máy chủ trả về dữ liệu bất thường" },
               { "notLoggedInCannotCancelOrder", "^Chưa đăng nhập, không thể " },
               { "notLoggedInCannotGetUserInfo", "^Chưa đăng nhập, không thể " },
               { "notLoggedInCannotTransfer", "^Chưa đăng nhập, không thể " },
               { "saveTip", "^Bạn có chắc muốn " },
               { "logoutConfirm", "^Bạn có chắc muốn " },
               { "restartCoreTip", "^Bạn có chắc muốn " },
               { "pleaseLogin", "^Vui lòng" },
               { "configLoading", "vui lòng thử lại sau" },
               { "operationTooFrequent", "vui lòng thử lại sau" },
               { "copySuccess", "thành công" },
               { "refreshSuccess", "thành công" },
               { "registerSuccess", "thành công" },
               { "noData", "^Không có" },
               { "noTicket", "^Chưa có" },
               { "noCommissionRecords", "^Chưa có" },
               { "requestTimeout", "quá thời gian" },
               { "serverResponseTimeout", "quá thời gian" },
               { "getCurrencySymbolTimeout", "quá thời gian" },
               { "testUrl", "^Link" },
               { "respectRulesDesc", "rules" },
               { "respectRulesDesc", "proxy-server-nameserver" },
               { "preferH3Desc", "http/3" },
               { "preferH3Desc", "DOH" },
               { "pruneCache", "cache" },
               { "autoUpdateInterval", "(phút)" },
               { "paymentInstructions1", "30 phút" },
               { "renewalTrafficNotice", "30 ngày" },
               { "externalControllerDesc", "9090" },
               { "passwordInputMustBeAtLeast8Characters", "8" },
               { "passwordTooShort", "6" },
               { "paymentInstructions1", "^1. " },
               { "paymentInstructions2", "^2. " },
               { "paymentInstructions3", "^3. " },
               { "clipboardImport", "clipboard" },
               { "loopbackDesc", "loopback" },
               { "loopbackDesc", "UWP" },
               { "adminAutoLaunch", "admin" },
               { "compatibleDesc", "Clash" },
               { "desc", "ClashMeta" },
               { "chatwootConfigFormatError", "Chatwoot" },
               { "salesmartlyConfigFormatError", "Salesmartly" },
               { "vpnEnableDesc", "VpnService" },
               { "webView2NotInstalledDesc", "Microsoft WebView2 Runtime" },
               { "apiServiceDisposed", "ApiService" },
               { "configServiceDisposed", "ConfigService" } });
    }
    void terms()
    {
        QFETCH(QString, locale);
        QFETCH(QString, key);
        QFETCH(QString, term);
        const QString text = textOf(locale, key);
        // The ^ is a marker of this test and not a regular expression; mid(1) takes it off before
        // the comparison. An anchored term must agree in case from its first letter on. For the
        // others a second search lowers just the first letter of the text: "Прокси-группа" would
        // be read as "прокси-группа" and so hold "прокси". Capitals further inside the text are
        // not lowered.
        if (term.startsWith(u'^'))
            QVERIFY2(text.startsWith(term.mid(1)), qPrintable(text));
        else // a term may open the text with a capital
            QVERIFY2(text.contains(term) || QString(text.left(1).toLower() + text.mid(1)).contains(term), qPrintable(text));
    }

    // Korean: ASCII punctuation only; a finished sentence is followed by ". ",
    // never by a comma; "세부정보" only in the rows that spell it so; both
    // particle forms only in the texts with a label.
    void koreanSpacingAndParticles()
    {
        // Covers the block of CJK punctuation and that of the full-width forms, where characters
        // such as 。 and ， are found.
        static const QRegularExpression wideMark(u"[\\x{3000}-\\x{303F}\\x{FF00}-\\x{FFEF}]"_s);
        for (const auto &[key, text] : fixedTexts(u"ko"_s)) {
            QVERIFY2(!wideMark.match(text).hasMatch(), qPrintable(key + u": "_s + text));
            // Korean sentences commonly end in 다 or 요, so a comma straight after either syllable
            // marks two sentences run together.
            QVERIFY2(!text.contains(u"다,"_s) && !text.contains(u"요,"_s), qPrintable(key + u": "_s + text));
            // A form such as 은(는) covers both shapes of a particle when the word before it is not
            // known in advance. In a fixed text that word is known, so only the shape that fits it
            // may stand there.
            for (const char *both : { "은(는)", "이(가)", "을(를)" })
                QVERIFY2(!text.contains(QString::fromUtf8(both)), qPrintable(key + u": "_s + text));
            // A Korean word after a Latin one stands apart; only a particle
            // attaches to it.
            static const QString particles = u"이가을를은는에의로와과도만으"_s;
            // Starts at 1 because each character is judged together with the one before it. "DNS
            // 모드" passes since a blank comes between, "URL을" passes because 을 is in the list of
            // particles, and "DNS모드" fails at 모. Only the first syllable after the Latin letter is
            // looked at. Digits are not letters, so a counter directly after a number, as in 30일,
            // is allowed.
            for (qsizetype i = 1; i < text.size(); ++i) {
                const QChar prev = text.at(i - 1);
                if (isHangulSyllable(text.at(i)) && prev.unicode() < 0x80 && prev.isLetter())
                    QVERIFY2(particles.contains(text.at(i)), qPrintable(key + u": "_s + text));
            }
        }
        // The comparison covers the whole table: a row outside this list must write the word with
        // a blank or not use it, and a row in the list must keep it joined.
        const QStringList joined { u"orderDetail"_s,   u"planDetail"_s,          u"ticketDetail"_s,
                                   u"trafficDetail"_s, u"getPlanDetailFailed"_s, u"paymentConfirmDescription"_s };
        QCOMPARE(keysWhere(u"ko"_s, [](const QString &, const QString &text) { return text.contains(u"세부정보"_s); }),
                 sorted(joined));
        // details and emptyTip take a label, so they do not occur in fixedTexts and are checked by
        // example. The second shows that the double particle form stays whatever the label is: 포트
        // ends in a vowel, and the text still reads 포트은(는).
        QCOMPARE(textOf(u"ko"_s, u"details"_s, { u"주문"_s }), u"주문 세부정보"_s);
        QCOMPARE(textOf(u"ko"_s, u"emptyTip"_s, { u"포트"_s }), u"포트은(는) 비워둘 수 없습니다"_s);
    }

    // Russian: the ending of each row follows its English text, apart from
    // the rows the table names; every text begins with a capital but the
    // named ones; ё only in the named rows; short forms stay short.
    void russianEndings()
    {
        // Returns the closing mark of a text, or a null string if it has none. Trailing blanks are
        // cut from a copy first, because some Russian rows keep one after the colon; with the
        // blank in place their ending would count as missing.
        const auto ending = [](QString text) {
            while (text.endsWith(u' '))
                text.chop(1);
            // The order matters: "..." has to be tried before ".", or a text ending in three dots
            // would be reported as ending in a full stop. The ASCII colon and the full-width one
            // are separate entries, so a row that has one where the English text has the other is
            // treated as different.
            for (const char *mark : { "...", ".", "?", "!", ":", "：" }) {
                if (text.endsWith(QString::fromUtf8(mark)))
                    return QString::fromUtf8(mark);
            }
            return QString();
        };
        // These keys are excused from following the English ending, and each has its own ending
        // stated after the loop. A key added here needs such a line too, since otherwise nothing
        // in this test would check how it ends.
        const QStringList exceptions { u"alreadyTraffic"_s, u"buySuccessDesc"_s, u"confirmTransfer"_s, u"forgotPassword"_s,
                                       u"failedGetOrderInfo"_s };
        for (const auto &[key, text] : fixedTexts(u"ru"_s)) {
            if (!exceptions.contains(key))
                QVERIFY2(ending(text) == ending(englishOf(key)), qPrintable(key + u": "_s + text));
        }
        QCOMPARE(ending(textOf(u"ru"_s, u"alreadyTraffic"_s)), u"."_s);
        QCOMPARE(ending(textOf(u"ru"_s, u"buySuccessDesc"_s)), u"!"_s);
        QCOMPARE(ending(textOf(u"ru"_s, u"confirmTransfer"_s)), u"?"_s);
        QCOMPARE(ending(textOf(u"ru"_s, u"forgotPassword"_s)), u"?"_s);
        // This row has no closing mark at all. The null string equals the one that ending()
        // returns when no mark fits.
        QCOMPARE(ending(textOf(u"ru"_s, u"failedGetOrderInfo"_s)), QString());
    }

    void russianLettersAndCase()
    {
        // The named rows must begin with a small letter, not merely may: if one of them gains a
        // capital, the test fails until it is taken off this list.
        const QStringList lowerCase { u"process"_s, u"profileParseErrorDesc"_s, u"tip"_s, u"tunDesc"_s,
                                      u"unableToUpdateCurrentProfileDesc"_s };
        for (const auto &[key, text] : fixedTexts(u"ru"_s)) {
            // Reading at(0) requires that something is left after trimming, so each fixed row of
            // the table must have a text that is more than blanks.
            const QChar first = text.trimmed().at(0);
            // A text that opens with a blank continues something before it, so no capital is asked
            // of it. The row skips the rest of the loop body as well.
            if (text.startsWith(u' '))
                continue;
            // Language names in their own script, such as 한국어, have no upper or lower case, so
            // isUpper is false for them. The scripts are therefore allowed by name in the else
            // branch, and so is a digit, for the rows that start with a number.
            if (lowerCase.contains(key))
                QVERIFY2(first.isLower(), qPrintable(key));
            else
                QVERIFY2(first.isUpper() || first.isDigit() || first.script() == QChar::Script_Han
                             || first.script() == QChar::Script_Hangul || first.script() == QChar::Script_Hiragana
                             || first.script() == QChar::Script_Katakana,
                         qPrintable(key + u": "_s + text));
            QVERIFY2(!text.contains(u"Tarnvale"_s), qPrintable(key));
        }
        // ё and е are different characters, and Russian is often written with е for both. Listing
        // the rows keeps the spelling steady in both directions: a ё that turns into е fails, and
        // so does a ё in a row that is not named here.
        const QStringList yo { u"alreadyExpired"_s,
                               u"changePasswordSuccess"_s,
                               u"collectionAccount"_s,
                               u"expired"_s,
                               u"inputNewPasswordAgain"_s,
                               u"inviteCodeAutoFilled"_s,
                               u"my"_s,
                               u"planExpired"_s,
                               u"pleaseInputCollectionAccount"_s,
                               u"remoteDestination"_s,
                               u"thinkAgain"_s };
        QCOMPARE(
            keysWhere(u"ru"_s, [](const QString &, const QString &text) { return text.contains(u'ё') || text.contains(u'Ё'); }),
            sorted(yo));
        // This message takes the number of days as an argument and is therefore missing from
        // fixedTexts, so the comparison above does not reach it.
        QVERIFY(textOf(u"ru"_s, u"remainingDaysPrefix"_s, { u"3"_s }).contains(u'ё'));
        // Geo is translated, not kept in Latin letters.
        for (const QString &key : { u"geodataLoader"_s, u"geodataLoaderDesc"_s })
            QVERIFY2(!textOf(u"ru"_s, key).contains(u"Geo"_s), qPrintable(key));
    }

    void russianShortForms()
    {
        // The rows whose Russian wording is kept brief. Each must stay within four words and also
        // be shorter than its English text, so either a longer translation or a shortened English
        // text can make a key fail.
        static const QStringList keys {
            u"accountInfo"_s,
            u"accountManagement"_s,
            u"alreadyExpired"_s,
            u"amountMoreThanBalance"_s,
            u"amountToTransfer"_s,
            u"buySuccess"_s,
            u"buySuccessDesc"_s,
            u"campusNetworkDisabled"_s,
            u"cancelOrderFailed"_s,
            u"cannotConnectApiHost"_s,
            u"cannotGetConfigError"_s,
            u"changePasswordSuccess"_s,
            u"changePlanConfirm"_s,
            u"changePlanConfirmDesc"_s,
            u"changePlanConfirmTitle"_s,
            u"checkCouponFailed"_s,
            u"checkOrderStatusFailed"_s,
            u"closeTicket"_s,
            u"collectionAccount"_s,
            u"commissionRate"_s,
            u"confirmChangePlan"_s,
            u"confirmCloseTicket"_s,
            u"confirmModify"_s,
            u"confirmNewPassword"_s,
            u"confirmTransfer"_s,
            u"confirmWithdraw"_s,
            u"copyInviteCodeFailed"_s,
            u"copyInviteCodeSuccess"_s,
            u"copyTradeNo"_s,
            u"couponCode"_s,
            u"couponCodeInput"_s,
            u"couponDeduction"_s,
            u"createAccount"_s,
            u"createInviteCode"_s,
            u"createInviteCodeFailed"_s,
            u"createInviteCodeSuccess"_s,
            u"createOrderFailed"_s,
            u"createTicket"_s,
            u"currentCommissionBalance"_s,
            u"currentPassword"_s,
            u"disconnecting"_s,
            u"discountAmount"_s,
            u"emailCodeSendSuccess"_s,
            u"emailInput"_s,
            u"emailInputError"_s,
            u"emailVerificationCode"_s,
            u"failedGetOrderInfo"_s,
            u"failedGetPaymentMethod"_s,
            u"failedToCloseTicket"_s,
            u"finalPrice"_s,
            u"getMessageFailed"_s,
            u"getPlanDetailFailed"_s,
            u"getWithdraw"_s,
            u"getWithdrawConfigFailed"_s,
            u"gettingPlanInfo"_s,
            u"gettingPlanInfoFailed"_s,
            u"helpAndSupport"_s,
            u"inputNewPasswordAgain"_s,
            u"inputNewPasswordAgainError"_s,
            u"inviteCodeInput"_s,
            u"inviteCodeInputDesc"_s,
            u"inviteCodeManagement"_s,
            u"joinGroup"_s,
            u"joinUs"_s,
            u"latencyTest"_s,
            u"loadUserInfoFailed"_s,
            u"loadingConfig"_s,
            u"loadingFailed"_s,
            u"loadingFailedDesc"_s,
            u"logoutConfirm"_s,
            u"myTickets"_s,
            u"newPassword"_s,
            u"noInviteCode"_s,
            u"noNoticeDesc"_s,
            u"noPaymentMethod"_s,
            u"noPlan"_s,
            u"noTrafficRecord"_s,
            u"nodeTestCompleted"_s,
            u"noticeCenter"_s,
            u"officialWebsite"_s,
            u"oldPlanDeduction"_s,
            u"onlineCustomerService"_s,
            u"onlineCustomerServiceDesc"_s,
            u"openPaymentPageFailed"_s,
            u"orderCancelFailed"_s,
            u"orderCancelSuccess"_s,
            u"orderCompleted"_s,
            u"orderDeduction"_s,
            u"orderInfo"_s,
            u"orderPaidSuccess"_s,
            u"orderPayment"_s,
            u"orderStatusUpdated"_s,
            u"originalPrice"_s,
            u"packagePeriod"_s,
            u"paySuccess"_s,
            u"paymentCheckFailed"_s,
            u"paymentConfirmDescription"_s,
            u"paymentConfirmTitle"_s,
            u"paymentInstructions"_s,
            u"paymentInstructions1"_s,
            u"paymentInstructions2"_s,
            u"paymentInstructions3"_s,
            u"paymentSuccess"_s,
            u"paymentTotal"_s,
            u"planError"_s,
            u"planExpired"_s,
            u"pleaseInputCurrentAndNewPassword"_s,
            u"pleaseInputCurrentPassword"_s,
            u"pleaseInputEmailAndNewPassword"_s,
            u"pleaseInputEmailCode"_s,
            u"pleaseInputFullEmail"_s,
            u"pleaseInputGiftCardCode"_s,
            u"pleaseInputNewPassword"_s,
            u"redeemGiftCard"_s,
            u"redeemGiftCardSuccess"_s,
            u"redirectingToPayment"_s,
            u"registerSuccess"_s,
            u"replySuccess"_s,
            u"resetPasswordDesc"_s,
            u"resetPasswordFailed"_s,
            u"resetPasswordSuccess"_s,
            u"resetPrice"_s,
            u"retrievePassword"_s,
            u"selectPaymentMethod"_s,
            u"selectPricePeriod"_s,
            u"subscriptionInfo"_s,
            u"switchCategory"_s,
            u"testingNodeLatency"_s,
            u"ticketClosed"_s,
            u"ticketContent"_s,
            u"ticketCreatedSuccessfully"_s,
            u"ticketDetail"_s,
            u"ticketTitle"_s,
            u"todayExpired"_s,
            u"tradeNo"_s,
            u"trafficDetail"_s,
            u"trafficDetailDesc"_s,
            u"transferToBalance"_s,
            u"tryAgainGetConfig"_s,
            u"unableToLogin"_s,
            u"unknownPeriod"_s,
            u"unknownTime"_s,
            u"updateNodeSubscription"_s,
            u"updateNodeSubscriptionError"_s,
            u"updateNodeSubscriptionSuccess"_s,
            u"useCoupon"_s,
            u"waitingPayment"_s,
            u"welcomeBackPleaseLoginYourAccount"_s,
            u"withdrawFailed"_s,
            u"withdrawSubmit"_s,
        };
        // Guards the list against entries lost or added by accident. Whoever changes the list on
        // purpose has to change this number along with it.
        QCOMPARE(keys.size(), 150);
        for (const QString &key : keys) {
            const QString text = textOf(u"ru"_s, key).trimmed();
            // Words are parted at blanks only, so "QR-код" counts as one word, and a punctuation
            // mark attached to a word adds nothing.
            QVERIFY2(text.split(u' ', Qt::SkipEmptyParts).size() <= 4, qPrintable(key + u": "_s + text));
            // Strictly shorter: equal length fails. Both sizes are counts of UTF-16 units, which
            // for Cyrillic and Latin letters equal the number of letters. The Russian text was
            // trimmed above, so a kept trailing blank does not count against it.
            QVERIFY2(text.size() < englishOf(key).size(), qPrintable(key + u": "_s + text));
        }
        // The failure texts about the server's data, empty replies and calls
        // while logged out stay full.
        for (const auto &[key, text] : fixedTexts(u"ru"_s)) {
            // The three rules go by the spelling of the key, so a new fixed row with one of these
            // endings or beginnings is covered without being listed. In return its text must carry
            // the full phrase, and the blank that closes "невозможно " leaves room for the action
            // that follows.
            if (key.endsWith(u"ServerError"_s))
                QVERIFY2(text.endsWith(u", сервер вернул аномальные данные"_s), qPrintable(key));
            // Keys that begin with "create" are exempt from this phrase; the rule about
            // ServerError above has no such exemption.
            if (key.endsWith(u"EmptyResponse"_s) && !key.startsWith(u"create"_s))
                QVERIFY2(text.endsWith(u": данные ответа пусты"_s), qPrintable(key));
            if (key.startsWith(u"notLoggedInCannot"_s))
                QVERIFY2(text.startsWith(u"Не вошли в систему, невозможно "_s), qPrintable(key));
        }
    }

    // Counts take the genitive plural for every number.
    void russianCountsKeepOneForm_data()
    {
        QTest::addColumn<QString>("key");
        // The count is a 64-bit column because the message functions receive it inside a QVariant;
        // QFETCH must name the same type, or the fetch aborts.
        QTest::addColumn<qint64>("count");
        QTest::addColumn<QString>("expected");
        // The four numbers stand for the cases that Russian grammar would separate: 1 and 21 would
        // take день, 2 would take дня and 5 takes дней. The table uses one form for all of them,
        // so 21 must give "21 дней назад" and 1 must give "1 лет назад".
        for (qint64 n : { 1, 2, 5, 21 }) {
            const QString num = QString::number(n);
            // The cast makes the argument fit %lld on every platform, because qint64 is not the
            // same type as long long everywhere in printf's eyes.
            QTest::addRow("daysAgo %lld", static_cast<long long>(n)) << u"daysAgo"_s << n << num + u" дней назад"_s;
            QTest::addRow("yearsAgo %lld", static_cast<long long>(n)) << u"yearsAgo"_s << n << num + u" лет назад"_s;
            QTest::addRow("selectedCountTitle %lld", static_cast<long long>(n))
                << u"selectedCountTitle"_s << n << u"Выбрано "_s + num + u" элементов"_s;
            QTest::addRow("requestFailedRetries %lld", static_cast<long long>(n))
                << u"requestFailedRetries"_s << n << u"Запрос не выполнен, повторено "_s + num + u" раз"_s;
        }
    }
    void russianCountsKeepOneForm()
    {
        QFETCH(QString, key);
        QFETCH(qint64, count);
        QFETCH(QString, expected);
        // The braces make an argument list with the count as its single entry. It goes in as a
        // number and not as text, and the message itself puts it into the sentence.
        QCOMPARE(textOf(u"ru"_s, key, { count }), expected);
    }

    // Vietnamese: sentence case, the unit words in lower case, capitals
    // inside a sentence only for names and abbreviations.
    void vietnameseSentenceCase()
    {
        // These rows must begin with a small letter, and the loop then moves on to the next row,
        // so the rules about sentences and inner capitals are not applied to them.
        const QStringList units { u"ago"_s,    u"days"_s,    u"hours"_s, u"minutes"_s,
                                  u"months"_s, u"seconds"_s, u"years"_s, u"entries"_s };
        const QStringList languageNames { u"en"_s, u"ja"_s, u"ko"_s, u"ru"_s, u"vi"_s, u"zh_CN"_s, u"zh_TW"_s };
        for (const auto &[key, text] : fixedTexts(u"vi"_s)) {
            // No trimming is needed here, because plainText allows no leading blank in Vietnamese.
            // The text does have to be non-empty.
            const QChar first = text.at(0);
            if (units.contains(key)) {
                QVERIFY2(first.isLower(), qPrintable(key));
                continue;
            }
            if (languageNames.contains(key))
                continue; // each language's own name
            // In effect this refuses only a Latin letter without a capital at the start; đ belongs
            // to the Latin script too and needs its capital Đ. Digits and characters of other
            // scripts have no case to check.
            QVERIFY2(first.isUpper() || first.isDigit() || first.script() != QChar::Script_Latin,
                     qPrintable(key + u": "_s + text));
            // Each further sentence begins with a capital.
            static const QRegularExpression nextSentence(u"[.?!] (\\S)"_s);
            // The expression captures the first character after an end mark and one blank. A text
            // with one sentence has no match, and the loop body is not entered.
            for (auto it = nextSentence.globalMatch(text); it.hasNext();) {
                const QChar c = it.next().captured(1).at(0);
                QVERIFY2(c.isUpper() || c.isDigit(), qPrintable(key + u": "_s + text));
            }
            // A capital inside a sentence belongs to a name or an
            // abbreviation (plain ASCII), a quoted label or a half after "/".
            static const QRegularExpression word(u"(?<=[ /])([\"']?)(\\S+)"_s);
            for (auto it = word.globalMatch(text); it.hasNext();) {
                const QRegularExpressionMatch m = it.next();
                const QString w = m.captured(2);
                // Small words need no reason, and a word directly after a quotation mark opens a
                // label, which may have its capital. Only unquoted words with a capital go on to
                // the checks below.
                if (!w.at(0).isUpper() || !m.captured(1).isEmpty())
                    continue;
                // At this point the first group is empty, so the match begins with the word
                // itself, and the text to its left ends in the blank or slash that led to it.
                const qsizetype at = m.capturedStart(0);
                const QString before = text.left(at);
                // A capital is in order after a full stop, question mark or exclamation mark with
                // its blank, and after a slash. A colon opens a new sentence in campusNetworkNote
                // only; elsewhere a capital after ": " has to pass as a name.
                const bool startsSentence = before.endsWith(u". "_s) || before.endsWith(u"? "_s) || before.endsWith(u"! "_s)
                    || before.endsWith(u'/') || (key == u"campusNetworkNote"_s && before.endsWith(u": "_s));
                // Tells names from Vietnamese words by their characters: "WebView2" or "DNS," is
                // ASCII throughout and passes, while "Cấu" holds ấ and fails unless it starts a
                // sentence. Punctuation attached to the word is tested with it.
                const bool ascii = std::all_of(w.begin(), w.end(), [](QChar c) { return c.unicode() < 0x80; });
                QVERIFY2(startsSentence || ascii, qPrintable(key + u": "_s + text));
            }
        }
    }

    // Vietnamese: each price key pays for its period; "cache" only where the
    // table keeps the loan word.
    void vietnamesePricesAndLoanWords()
    {
        for (const QStringList &pair : periodPairs()) {
            const QString period = textOf(u"vi"_s, pair.at(0));
            const QString price = textOf(u"vi"_s, pair.at(1));
            // oneTime is the exception: its price text equals the period text, just as the pair is
            // listed among the Vietnamese shared texts. Bringing the two apart means changing both
            // places.
            if (pair.at(0) == u"oneTime"_s)
                QCOMPARE(price, period);
            else
                QCOMPARE(price, u"Thanh toán "_s + period.at(0).toLower() + period.mid(1));
        }
        // Case counts in this search, and the whole list is compared, so the loan word may neither
        // spread to another fixed row nor vanish from pruneCache.
        QCOMPARE(keysWhere(u"vi"_s, [](const QString &, const QString &text) { return text.contains(u"cache"_s); }),
                 QStringList { u"pruneCache"_s });
        // An empty label leaves just the table's own words and shows where the label goes: nullTip
        // puts it at the end, after a blank, and emptyTip at the start, before one. The braces
        // still pass one argument, which is different from passing none.
        QCOMPARE(textOf(u"vi"_s, u"nullTip"_s, { QString() }), u"Chưa có "_s);
        QCOMPARE(textOf(u"vi"_s, u"emptyTip"_s, { QString() }), u" không được để trống"_s);
    }

    // A locale with a country finds its language's table; outside services
    // hear the table name. Switching among the three sends one signal each
    // and reuses each table.
    void regionalLocalesResolve_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("country");
        // Russian appears with two countries to show that both lead to the same table and that the
        // country does not take part in the choice.
        QTest::newRow("ko_KR") << u"ko"_s << u"KR"_s;
        QTest::newRow("ru_RU") << u"ru"_s << u"RU"_s;
        QTest::newRow("ru_UA") << u"ru"_s << u"UA"_s;
        QTest::newRow("vi_VN") << u"vi"_s << u"VN"_s;
    }
    void regionalLocalesResolve()
    {
        QFETCH(QString, language);
        QFETCH(QString, country);
        AppLocalizations &l10n = AppLocalizations::instance();
        // Puts a known locale in force before the spy exists. Each data row therefore starts from
        // English, whatever the row before it left behind, and this first switch is not counted
        // among the signals below.
        AppLocalizations::load(Locale { u"en"_s, std::nullopt, std::nullopt });
        QSignalSpy changed(&l10n, &AppLocalizations::localeChanged);
        AppLocalizations::load(Locale { language, std::nullopt, country });
        QCOMPARE(changed.count(), 1);
        // The full name keeps the country, for example "ko_KR", whereas currentMessageLocaleName
        // further down gives only the language whose table was found, "ko". Code that needs a
        // table name has to use the latter.
        QCOMPARE(currentLocaleName(), std::optional<QString>(language + u'_' + country));
        // Compares addresses and not contents: the regional locale has to use the very table that
        // the plain language name finds, not a copy of it.
        QVERIFY(currentMessageTable() == findMessageTable(language));
        QCOMPARE(currentMessageLocaleName(), language);
        // Three ways to a text are set against a direct table lookup: a plain getter, a getter
        // with a count, and lookupMessage by key. The 4 is made a qint64 so that the direct call
        // passes its count as the same type as in russianCountsKeepOneForm.
        QCOMPARE(l10n.about(), textOf(language, u"about"_s));
        QCOMPARE(l10n.daysAgo(4), textOf(language, u"daysAgo"_s, { qint64(4) }));
        QCOMPARE(lookupMessage(u"rule"_s), textOf(language, u"rule"_s));
    }

    void switchingAmongTheThree()
    {
        AppLocalizations &l10n = AppLocalizations::instance();
        // The addresses are taken before any switch and compared after each one, so a table that
        // was built anew on switching would show up as a different pointer.
        const MessageTable *ko = &messageTableKo();
        const MessageTable *ru = &messageTableRu();
        const MessageTable *vi = &messageTableVi();
        QSignalSpy changed(&l10n, &AppLocalizations::localeChanged);
        // Korean comes first and last, so the final step returns to a table that has already been
        // in use. Neighbouring entries differ, which makes each step a real change of locale. In a
        // full run the first step is one too, since regionalLocalesResolve ends with vi_VN.
        for (const auto &[name, table] :
             { std::pair { u"ko"_s, ko }, std::pair { u"ru"_s, ru }, std::pair { u"vi"_s, vi }, std::pair { u"ko"_s, ko } }) {
            // Clears the spy before each switch, so the count of one refers to that switch alone
            // and does not add up over the loop.
            changed.clear();
            AppLocalizationsDelegate::applyLocaleSetting(name);
            QCOMPARE(changed.count(), 1);
            QVERIFY(currentMessageTable() == table);
            QCOMPARE(l10n.vi(), textOf(name, u"vi"_s));
        }
        // The loop ended on Korean, so these getters read the Korean table. A language's name is
        // given in that language's own script, whichever table is in force.
        QCOMPARE(l10n.ko(), u"한국어"_s);
        QCOMPARE(l10n.zh_TW(), u"中文繁體"_s);
    }
};

// Starts the tests with a QCoreApplication, so no display is needed. The moc output included after
// it is required because a class with Q_OBJECT is defined in this .cpp and not in a header.
QTEST_GUILESS_MAIN(TestMessageRules)
#include "tst_messagerules_ko_ru_vi.moc"
