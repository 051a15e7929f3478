// Writing rules of the Chinese and Japanese tables: which rows hold which
// punctuation marks, where Latin letters meet Han without a blank, the script
// of the traditional table, and how Chinese and English locales resolve.

#include "l10n/AppLocalizations.h"
#include "l10n/MessageFixture.h"
#include "l10n/MessageLookup.h"
#include "l10n/MessagesEn.h"

#include <QRegularExpression>
#include <algorithm>
#include <QSet>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace tv::l10n;
using namespace tv::l10n::test;

namespace {

// Renders each message of a table into a row with sample arguments, beside the English text of the
// same key, and compares the keys whose text holds a mark or word with an expected list. Expected
// and found keys are both sorted, so a text that gains or loses a mark shows up as a difference
// between two lists. The table tests build their own rows and look tables up by name, so they do
// not depend on the loaded locale. The last test works the other way: it changes the process-wide
// locale and reads the texts through the getters, so the order of its steps matters.
struct Row
{
    QString key;
    QString text; // with sample arguments for a message with arguments
    // The English table's text, rendered with the same arguments as the text above, so that rules
    // of the kind "ends as English does" compare like with like.
    QString english;
    // Lets the checks for blanks pass over messages whose text contains an inserted value. In
    // zh_TW the count title reads "已選擇 3 項", and the blanks around the 3 would otherwise count as
    // Han beside a blank beside a digit.
    bool hasArgs = false;
};

// The keys and argument names come from the English fixture and only the texts from the two
// tables. A key that stands in a table but not in the fixture therefore gets no row and is not
// checked here.
QList<Row> tableRows(const QString &locale)
{
    // The lookup takes exact names only, so the caller passes the table's own name, such as "ja"
    // and not "ja_JP".
    const MessageTable *table = findMessageTable(locale);
    // The function returns a value, so QVERIFY, which leaves a function with a bare return, cannot
    // be used here. qFatal ends the whole run instead, and no test goes on with an empty list of
    // rows, on which most of the "no key holds this" checks would pass.
    if (!table)
        qFatal("no table %s", qUtf8Printable(locale));
    const auto catalogue = readMessageFixture(u"en"_s);
    if (!catalogue)
        qFatal("cannot open the English message fixture");
    QList<Row> rows;
    for (const FixtureRow &entry : *catalogue) {
        // One set of arguments serves both tables, so a difference between the two texts of a row
        // comes from the wording and not from the values.
        const QVariantList args = sampleArgs(entry.argNames);
        rows.append({ entry.key, (*table->messages.find(entry.key))(args), (*messageTableEn().messages.find(entry.key))(args),
                      !entry.argNames.isEmpty() });
    }
    return rows;
}

// Takes its own copy and returns it in order. Found and expected keys both pass through here,
// which lets a test write its expected keys in whatever order reads best. Duplicates stay, so a
// key named twice in an expected list makes the comparison fail.
QStringList sorted(QStringList keys)
{
    keys.sort();
    return keys;
}

// The common base of the checks: one pass over the rows, with the keys that meet the condition
// returned in sorted order. No match gives an empty list, which the checks compare with
// QStringList() to say that a mark appears nowhere.
QStringList keysWhere(const QList<Row> &rows, const std::function<bool(const Row &)> &test)
{
    QStringList keys;
    for (const Row &row : rows) {
        if (test(row))
            keys.append(row.key);
    }
    return sorted(keys);
}

// The mark may be one character or a whole word, and it is found anywhere in the text. The search
// respects case and width: "Dns" does not find "DNS", and "?" does not find "？". Sample arguments
// are part of the text, so a mark inside one of them counts too.
QStringList keysHolding(const QList<Row> &rows, const QString &mark)
{
    return keysWhere(rows, [&](const Row &r) { return r.text.contains(mark); });
}

// Builds the expected side of a comparison. The keys are plain ASCII, so reading them as Latin-1
// loses nothing, and the result is sorted in the same way as the keys found.
QStringList list(std::initializer_list<const char *> keys)
{
    QStringList out;
    for (const char *key : keys)
        out.append(QString::fromLatin1(key));
    return sorted(out);
}

// Looks for three ASCII full stops at the end. The single ellipsis character does not count, and
// the shared rules forbid it separately.
bool isProgress(const QString &text)
{
    return text.endsWith(u"..."_s);
}

// A Han or kana character next to a blank next to a Latin letter or digit,
// in either order.
const QRegularExpression &cjkLatinBlank()
{
    // Compiled once, at the first call, and reused for each row. The two alternatives cover both
    // orders: "擇 3" matches the first and "3 項" the second, while "通过9090端口" matches neither
    // because no blank stands between Han and digit.
    static const QRegularExpression re(
        uR"([\p{Han}\p{Hiragana}\p{Katakana}] [A-Za-z0-9]|[A-Za-z0-9] [\p{Han}\p{Hiragana}\p{Katakana}])"_s);
    return re;
}

// Written out by name, not collected by suffix, so a new key of this kind is not held to the comma
// rule until it is added here. The list is used twice: by the rules both Chinese tables share, and
// as part of the full list of full-width commas in zh_TW.
const QStringList kServerErrorKeys = list({
    "checkCouponFailedServerError",
    "checkOrderStatusFailedServerError",
    "closeTicketFailedServerError",
    "createOrderFailedServerError",
    "createTicketFailedServerError",
    "getNoticeFailedServerError",
    "getOrderDataFailedServerError",
    "getOrderDetailFailedServerError",
    "getPaymentMethodFailedServerError",
    "getSubscribeInfoFailedServerError",
    "getTicketDetailFailedServerError",
    "getTicketListFailedServerError",
    "getUserInfoFailedServerError",
    "getWithdrawConfigFailedServerError",
    "replyTicketFailedServerError",
    "submitPaymentFailedServerError",
    "submitWithdrawFailedServerError",
    "transferCommissionFailedServerError",
});

// Collected by prefix, so a new key that starts this way falls under the full-width comma rule
// without a change here.
QStringList notLoggedInKeys(const QList<Row> &rows)
{
    return keysWhere(rows, [](const Row &r) { return r.key.startsWith(u"notLoggedInCannot"_s); });
}

// Rules the two Chinese tables share.
void checkChineseCommon(const QList<Row> &rows)
{
    // One kind of comma per text, and never a blank after an ASCII comma.
    QCOMPARE(keysWhere(rows, [](const Row &r) { return r.text.contains(u',') && r.text.contains(u'，'); }), QStringList());
    // Forbids the English habit of a blank after the comma. An ASCII comma may still stand in a
    // Chinese text, as long as the next character is not a blank.
    QCOMPARE(keysHolding(rows, u", "_s), QStringList());
    QCOMPARE(keysHolding(rows, u"?"_s), list({ "resetTip" }));
    // The line above already keeps the ASCII question mark out of these four. What the loop adds
    // is that they do not take the full-width one either, and a failure prints the key concerned.
    for (const char *key : { "fileIsUpdate", "hasCacheChange", "profileHasUpdate", "doYouWantToPass" }) {
        const auto it = std::find_if(rows.begin(), rows.end(), [&](const Row &r) { return r.key == QLatin1String(key); });
        QVERIFY2(!it->text.contains(u'？') && !it->text.contains(u'?'), key);
    }
    QCOMPARE(keysHolding(rows, u"！"_s), list({ "buySuccessDesc", "renewalTrafficNotice", "resetPackageNotice" }));
    QCOMPARE(keysHolding(rows, u"!"_s), list({ "getApiRequestFailed" }));
    QCOMPARE(keysHolding(rows, u"（"_s),
             list({ "autoUpdateInterval", "inviteCodeInput", "inviteCodeInputDesc", "inviteCodeInputRequired" }));
    // The retry message is the one text with ASCII brackets. It shows its count as English does in
    // "Retry (1/5)", which is also why the same key returns in the list for the slash.
    QCOMPARE(keysHolding(rows, u"("_s), list({ "retryWithCount" }));
    QCOMPARE(keysHolding(rows, u"；"_s), list({ "paymentConfirmDescription" }));
    QCOMPARE(keysHolding(rows, u";"_s), QStringList());
    QCOMPARE(keysHolding(rows, u"/"_s), list({ "action_start", "action_view", "ipcidr", "preferH3Desc", "retryWithCount" }));
    QCOMPARE(keysHolding(rows, u"\""_s), list({ "paymentConfirmDescription" }));
    QCOMPARE(keysHolding(rows, u"'"_s), list({ "scancodetopay" }));
    // The quotation marks must come as two closed pairs or not at all. Together with the check
    // above, which leaves one key with such marks, this means that paymentConfirmDescription holds
    // exactly four.
    QCOMPARE(keysWhere(rows, [](const Row &r) { return r.text.count(u'"') != 0 && r.text.count(u'"') != 4; }), QStringList());
    for (const QString &mark : { u"“"_s, u"”"_s, u"‘"_s, u"’"_s, u"「"_s, u"」"_s })
        QCOMPARE(keysHolding(rows, mark), QStringList());
    // Every failure reported with abnormal server data, and every action
    // refused while logged out, takes the full-width comma.
    for (const QString &key : kServerErrorKeys + notLoggedInKeys(rows)) {
        const auto it = std::find_if(rows.begin(), rows.end(), [&](const Row &r) { return r.key == key; });
        // Since no text may mix the two kinds of comma, a text that passes here has no ASCII comma
        // either.
        QVERIFY2(it->text.contains(u'，'), qPrintable(key));
    }
    // The colon followed by a blank: the failures with their cause and the
    // three messages that end in an error.
    QCOMPARE(
        keysHolding(rows, u": "_s),
        list({ "getCommissionFailedEmptyResponse", "getInviteCodeFailedEmptyData", "getInviteCodeFailedEmptyResponse",
               "getInviteCodeFailedFormatError", "getInviteCodeFailedMissingFields", "getKnowledgeDetailFailedEmptyData",
               "getKnowledgeDetailFailedEmptyResponse", "getKnowledgeDetailFailedFormatError", "getKnowledgeListFailedEmptyData",
               "getKnowledgeListFailedEmptyResponse", "getKnowledgeListFailedFormatError", "getPlanDetailFailedFormatError",
               "refreshFailed", "initCrispChatFailed", "getCustomerServiceConfigFailed" }));
    // Finds a colon with something other than a blank right after it. A colon at the very end of a
    // text matches neither this pattern nor the ": " above, so labels that end in a colon are
    // listed in the test of each table.
    QCOMPARE(keysWhere(rows, [](const Row &r) { return r.text.contains(QRegularExpression(u":[^ ]"_s)); }),
             list({ "campusNetworkNote", "createInviteCodeFailedEmptyResponse", "createInviteCodeFailedInvalidResponse",
                    "fetchEmailWhitelistConfigFailed" }));
    // Abbreviations in capitals; the one lower-case "api" is that of the
    // detection tip.
    for (const QString &word :
         { u"Dns"_s, u"Tcp"_s, u"Url"_s, u"url"_s, u"hosts"_s, u"Ipv6"_s, u"GeoIP"_s, u"Logcat"_s, u"RegExp"_s })
        QCOMPARE(keysHolding(rows, word), QStringList());
    QCOMPARE(keysHolding(rows, u"api"_s), list({ "detectionTip" }));
    for (const char *key : { "paymentInstructions1", "paymentInstructions2", "paymentInstructions3" }) {
        const auto it = std::find_if(rows.begin(), rows.end(), [&](const Row &r) { return r.key == QLatin1String(key); });
        // The step number, an ASCII full stop and the first Han character must follow each other
        // directly: "1.打" passes and "1. 打" does not.
        QVERIFY2(it->text.contains(QRegularExpression(u"^[123]\\.\\p{Han}"_s)), key);
    }
}

} // namespace

// Qt Test runs the private slots in their declared order. Only the last one changes the
// process-wide locale, so the table tests before it can be run alone or in another order.
class TestMessageRulesCjk : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Every table: no ellipsis character, work in progress ends in three
    // full stops exactly where English does, NFC, no control characters.
    void sharedRules_data()
    {
        // Each row added here makes Qt Test run sharedRules once with that locale, so a failure in
        // one table is reported under its name and does not stop the check of the other two.
        QTest::addColumn<QString>("locale");
        for (const char *locale : { "zh_CN", "zh_TW", "ja" })
            QTest::newRow(locale) << QString::fromLatin1(locale);
    }
    void sharedRules()
    {
        QFETCH(QString, locale);
        const QList<Row> rows = tableRows(locale);
        QCOMPARE(keysHolding(rows, u"…"_s), QStringList());
        // Both sides are complete key lists, so the check fails for a text that lost its three
        // full stops as well as for one that gained them where English has none.
        QCOMPARE(keysWhere(rows, [](const Row &r) { return isProgress(r.text); }),
                 keysWhere(rows, [](const Row &r) { return isProgress(r.english); }));
        for (const Row &row : rows) {
            // Compares the text with its composed form. A kana stored as か followed by a separate
            // voicing mark would be composed to が, differ from the original and fail, although
            // both look the same on screen.
            QCOMPARE(row.text.normalized(QString::NormalizationForm_C), row.text);
            // The backslash is included because an escape written twice would leave a visible
            // backslash and letter in the text in place of the control character.
            QVERIFY2(!row.text.contains(u'\n') && !row.text.contains(u'\t') && !row.text.contains(u'\\'), qPrintable(row.key));
            QVERIFY2(!row.text.contains(u'<'), qPrintable(row.key)); // no markup
        }
        // The comparison with English above would also pass if both lists were empty or had shrunk
        // together. The fixed number rules that out, and it has to be raised or lowered whenever a
        // progress message is added or removed.
        QCOMPARE(keysWhere(rows, [](const Row &r) { return isProgress(r.text); }).size(), 20);
    }

    void simplifiedChinese()
    {
        const QList<Row> rows = tableRows(u"zh_CN"_s);
        // A failed check inside the helper returns from the helper only. This test then goes on
        // with its own checks, though it is already marked as failed.
        checkChineseCommon(rows);
        // This table uses both kinds of comma, and the shared rules have made sure that no text
        // has both. The keys here and the 78 with a full-width comma below are therefore two
        // separate groups.
        QCOMPARE(keysHolding(rows, u","_s),
                 list({ "alreadyExpired",
                        "buySuccess",
                        "campusNetworkNote",
                        "cancelOrderDesc",
                        "cannotConnectApiHost",
                        "cannotGetConfig",
                        "cannotGetConfigError",
                        "changePasswordSuccess",
                        "changePlanConfirm",
                        "changePlanConfirmDesc",
                        "compatibleDesc",
                        "detectionTip",
                        "emailCodeSendSuccess",
                        "excludeDesc",
                        "getApiRequestFailed",
                        "iHaveInstalledRetry",
                        "joinUs",
                        "loadingFailedDesc",
                        "noPlan",
                        "nullProfileDesc",
                        "orderCancelFailed",
                        "orderCompleted",
                        "orderPaidSuccess",
                        "orderPaidWaiting",
                        "paySuccess",
                        "paymentCheckFailed",
                        "paymentConfirmDescription",
                        "paymentInstructions1",
                        "paymentInstructions2",
                        "paymentInstructions3",
                        "paymentSuccess",
                        "planError",
                        "planExpired",
                        "profileHasUpdate",
                        "redirectingToPayment",
                        "registerSuccess",
                        "remainingDaysPrefix",
                        "renewalTrafficNotice",
                        "resetPackageNotice",
                        "resetPasswordDesc",
                        "resetPasswordSuccess",
                        "respectRulesDesc",
                        "scancodetopay",
                        "todayExpired",
                        "unableToLogin",
                        "webView2NotInstalledDesc",
                        "welcomeBackPleaseLoginYourAccount",
                        "withdrawSubmit" }));
        QCOMPARE(keysHolding(rows, u"，"_s).size(), 78);
        // The count above does not tell which texts hold the comma, so four of them are pinned by
        // name.
        for (const char *key : { "networkConnectionTimeout", "cannotConnectToServer", "requestTimeout", "requestFailedRetries" })
            QVERIFY2(keysHolding(rows, u"，"_s).contains(QLatin1String(key)), key);
        // The 24 are made up of the three groups of colon: 15 followed by a blank and 4 followed
        // directly by another character, both listed in the shared rules, and the 5 at the end of
        // a text listed next. A new text with an ASCII colon changes this number and one of those
        // lists.
        QCOMPARE(keysHolding(rows, u":"_s).size(), 24);
        QCOMPARE(keysWhere(rows, [](const Row &r) { return r.text.endsWith(u':'); }),
                 list({ "createTime", "paidTime", "failedGetOrderInfo", "failedGetPaymentMethod", "openPaymentPageFailed" }));
        QCOMPARE(keysHolding(rows, u"："_s), list({ "configParseFailed", "connectivity" }));
        QCOMPARE(keysHolding(rows, u"？"_s).size(), 18);
        QCOMPARE(keysHolding(rows, u"。"_s),
                 list({ "campusNetworkNote", "cancelOrderDesc", "changePlanConfirm", "changePlanConfirmDesc", "desc",
                        "developerModeEnableTip", "messageTestTip", "paymentConfirmDescription", "webView2NotInstalledDesc" }));
        QCOMPARE(keysWhere(rows, [](const Row &r) { return !r.hasArgs && r.text.contains(cjkLatinBlank()); }),
                 list({ "apiServiceDisposed", "configServiceDisposed", "downloadWebView2", "webView2NotInstalled",
                        "webView2NotInstalledDesc", "intranetIP" }));
        // Han next to Latin everywhere else, also in the examples.
        const auto text = [&](const char *key) {
            // Returns a copy of the text for a key, so the checks below can compare whole
            // sentences instead of searching for a single mark.
            return std::find_if(rows.begin(), rows.end(), [&](const Row &r) { return r.key == QLatin1String(key); })->text;
        };
        QCOMPARE(text("accessControlAllowDesc"), u"只允许选中应用进入VPN"_s);
        // Shows both directions in one text: Han before and after the digits 9090, and Han before
        // and after the Latin name, with no blank at any of the four places.
        QCOMPARE(text("externalControllerDesc"), u"开启后将可以通过9090端口控制Clash内核"_s);
        QCOMPARE(text("desc").back(), u'。');
        QVERIFY(text("desc").contains(u"ClashMeta"_s));
        // No traditional-only characters (the language names excepted).
        QVERIFY(!keysHolding(rows, u"體"_s).size());
    }

    void traditionalChinese()
    {
        const QList<Row> rows = tableRows(u"zh_TW"_s);
        checkChineseCommon(rows);
        // The complete set for this table, put together from the two shared groups and the rows
        // particular to zh_TW. The groups must not overlap, because a key that stood in two of
        // them would appear twice here and only once among the keys found.
        const QStringList fullWidthComma = sorted(kServerErrorKeys + notLoggedInKeys(rows)
                                                  + list({ "loginFailedEmptyData",
                                                           "loginFailedFormatError",
                                                           "loginFailedRetry",
                                                           "loginStatusExpired",
                                                           "cannotConnectToServer",
                                                           "networkConnectionFailed",
                                                           "networkConnectionTimeout",
                                                           "requestTimeout",
                                                           "serverResponseTimeout",
                                                           "domainIpResolutionFailed",
                                                           "createOrderFailedNetwork",
                                                           "networkException",
                                                           "operationTooFrequent",
                                                           "refreshTooFrequent",
                                                           "configDataTooLarge",
                                                           "responseDataTooLarge",
                                                           "configLoading",
                                                           "maxRetriesReached",
                                                           "planNotExistRedirectToPlans",
                                                           "parsePlanDetailFailed",
                                                           "getWithdrawConfigFailedFormatError",
                                                           "resetPageChangesTip",
                                                           "scriptModeDesc",
                                                           "standardModeDesc",
                                                           "apiServiceDisposed",
                                                           "requestFailedRetries" }));
        QCOMPARE(keysHolding(rows, u"，"_s), fullWidthComma);
        QCOMPARE(keysHolding(rows, u"："_s), list({ "configParseFailed" }));
        // Two labels more than in zh_CN end in an ASCII colon. One of them, connectivity, has the
        // full-width colon in zh_CN, which is why the check above expects that mark in a single
        // row here.
        QCOMPARE(keysWhere(rows, [](const Row &r) { return r.text.endsWith(u':'); }),
                 list({ "createTime", "paidTime", "failedGetOrderInfo", "failedGetPaymentMethod", "openPaymentPageFailed",
                        "connectivity", "checkOrderStatusFailed" }));
        QCOMPARE(keysHolding(rows, u"。"_s),
                 list({ "campusNetworkNote", "cancelOrderDesc", "changePlanConfirm", "changePlanConfirmDesc",
                        "paymentConfirmDescription", "desc", "developerModeEnableTip", "messageTestTip",
                        "webView2NotInstalledDesc" }));
        // Nine texts hold the Chinese full stop, but only these five end in it. The other four,
        // such as cancelOrderDesc, use it between sentences and leave the end of the text open.
        QCOMPARE(keysWhere(rows, [](const Row &r) { return r.text.endsWith(u'。'); }),
                 list({ "campusNetworkNote", "desc", "developerModeEnableTip", "messageTestTip", "webView2NotInstalledDesc" }));
        QCOMPARE(keysWhere(rows, [](const Row &r) { return !r.hasArgs && r.text.contains(cjkLatinBlank()); }),
                 list({ "apiServiceDisposed", "configServiceDisposed", "downloadWebView2", "webView2NotInstalled",
                        "webView2NotInstalledDesc" }));
    }

    // Taiwan character forms throughout, the mainland vocabulary by default
    // and the Taiwan words only in the rows that name them.
    void traditionalChineseScript()
    {
        const QList<Row> rows = tableRows(u"zh_TW"_s);
        QSet<QChar> simplifiedOnly;
        for (const QString &line : readKeyList(u"simplified_only_chars.txt"_s)) {
            // Adds each character of a line by itself, so the list may hold one character per line
            // or many, and repeated ones do no harm.
            for (QChar c : line)
                simplifiedOnly.insert(c);
        }
        // An empty or shortened character list would let the texts below pass unchecked, so its
        // size is tested first.
        QVERIFY(simplifiedOnly.size() > 2000);
        // Tests one pair in both directions: the simplified 为 must be in the set and its
        // traditional form 為 must not. This fails if the file was read in a wrong encoding or
        // holds the traditional side.
        QVERIFY(simplifiedOnly.contains(u'为') && !simplifiedOnly.contains(u'為'));
        // Traditional forms used elsewhere than in Taiwan, and shared forms
        // that Taiwan writes otherwise.
        const QString nonTaiwanForms = u"爲啓説綫衆裏峯麪敎眞僞牀戸内户着"_s;
        for (const Row &row : rows) {
            if (row.key == u"zh_CN"_s)
                continue; // the other language's own name
            for (QChar c : row.text) {
                // Reports the key together with the offending character, since a single wrong form
                // is hard to spot in a long text.
                QVERIFY2(!simplifiedOnly.contains(c), qPrintable(row.key + u": "_s + c));
                QVERIFY2(!nonTaiwanForms.contains(c), qPrintable(row.key + u": "_s + c));
            }
        }
        const QList<std::pair<QString, QStringList>> taiwanWords {
            { u"伺服器"_s, list({ "cannotConnectToServer", "loadingServerConnection", "serverResponseTimeout" }) },
            { u"網路"_s,
              list({ "cannotConnectToServer", "networkConnectionFailed", "networkConnectionTimeout", "networkRequestFailed",
                     "requestTimeout" }) },
            { u"設定"_s, list({ "networkConnectionFailed" }) },
            { u"預設"_s, list({ "defaultText" }) },
            { u"登入"_s, list({ "loginStatusExpired" }) },
            { u"連結"_s, list({ "moreDesc", "unknownLinkType" }) },
            { u"取得"_s, list({ "cannotGetGroupUrl", "cannotGetOfficialWebsiteUrl" }) },
            { u"區域網"_s, list({ "allowLan", "allowLanDesc" }) },
            { u"堆疊"_s, list({ "stackMode" }) },
            { u"註冊"_s, list({ "register", "registerAccount", "registerSuccess" }) },
            { u"注冊"_s, list({ "registerFailed" }) },
            { u"聯係"_s, list({ "parsePlanDetailFailed" }) },
            { u"聯繫"_s, list({ "contactMe", "campusConfigNotFound", "onlineCustomerServiceDesc", "paymentInstructions3" }) },
        };
        // The comparison is exact in both directions. A Taiwan word that spreads to another row
        // fails, and so does one of the named rows that goes over to the mainland word. This also
        // pins the rows with two spellings: 註冊 in three keys against 注冊 in registerFailed, and 聯繫
        // in four against 聯係 in parsePlanDetailFailed.
        for (const auto &[word, keys] : taiwanWords)
            QCOMPARE(keysHolding(rows, word), keys);
        // The mainland words of the glossary.
        const QList<std::pair<const char *, QString>> mainland {
            { "settings", u"設置"_s },
            { "network", u"網絡"_s },
            { "serverReturnedError", u"服務器"_s },
            { "accountInfo", u"信息"_s },
            { "noData", u"數據"_s },
            { "defaultNameserver", u"默認"_s },
            { "login", u"登錄"_s },
            { "logout", u"退出登錄"_s },
            { "copyLink", u"鏈接"_s },
            { "file", u"文件"_s },
            { "port", u"端口"_s },
            { "pruneCache", u"緩存"_s },
            { "loading", u"加載"_s },
            { "user", u"用戶"_s },
            { "fontFamily", u"字體"_s },
            { "qrcode", u"二維碼"_s },
            { "copyEnvVar", u"環境變量"_s },
            { "importFile", u"導入"_s },
            { "exportLogs", u"導出"_s },
            { "application", u"應用程序"_s },
            { "coreStatus", u"核心"_s },
            { "core", u"內核"_s },
        };
        // Looser than the check of the Taiwan words: it asks for the word in one sample row each
        // and does not limit where else it appears. The expected words are themselves in Taiwan
        // character forms, so core needs 內核 with 內, while 内 is refused by the character check
        // above.
        for (const auto &[key, word] : mainland) {
            const auto it = std::find_if(rows.begin(), rows.end(), [&](const Row &r) { return r.key == QLatin1String(key); });
            QVERIFY2(it->text.contains(word), key);
        }
    }

    void japanese()
    {
        const QList<Row> rows = tableRows(u"ja"_s);
        QCOMPARE(keysHolding(rows, u","_s), QStringList());
        QCOMPARE(keysHolding(rows, u"，"_s), QStringList());
        for (const Row &row : rows) {
            for (QChar c : row.text) {
                // The ranges below are narrow on purpose. Full-width marks such as ！, （, ： and ？
                // lie between or before them and stay allowed, as later checks expect them in this
                // table.
                const char16_t u = c.unicode();
                QVERIFY2(u != 0x3000, qPrintable(row.key)); // ideographic space
                QVERIFY2(!(u >= 0xFF10 && u <= 0xFF19), qPrintable(row.key)); // full-width digits
                QVERIFY2(!(u >= 0xFF21 && u <= 0xFF3A), qPrintable(row.key)); // full-width capitals
                QVERIFY2(!(u >= 0xFF41 && u <= 0xFF5A), qPrintable(row.key)); // full-width small letters
                // The range begins at U+FF61, so the half-width forms of 。 and 、 are refused along
                // with the half-width kana.
                QVERIFY2(!(u >= 0xFF61 && u <= 0xFF9F), qPrintable(row.key)); // half-width katakana
            }
            QVERIFY2(!row.text.endsWith(u' '), qPrintable(row.key));
        }
        // Blanks only beside the class names, the product name, between IP
        // and ASN, at the head of the entries count, and in the Vietnamese
        // language's own name.
        QCOMPARE(keysWhere(rows, [](const Row &r) { return !r.hasArgs && r.text.contains(u' '); }),
                 list({ "apiServiceDisposed", "configServiceDisposed", "downloadWebView2", "webView2NotInstalled",
                        "webView2NotInstalledDesc", "destinationIPASN", "entries", "vi" }));
        QCOMPARE(keysHolding(rows, u"・"_s), list({ "helpAndSupport", "myTicketsDesc", "pleaseInputCurrentAndNewPassword" }));
        QCOMPARE(keysHolding(rows, u"（"_s),
                 list({ "autoUpdateInterval", "detectionTip", "inviteCodeInput", "inviteCodeInputDesc", "inviteCodeInputRequired",
                        "respectRulesDesc" }));
        QCOMPARE(keysHolding(rows, u"("_s), list({ "retryWithCount" }));
        QCOMPARE(keysHolding(rows, u"/"_s), list({ "action_start", "action_view", "preferH3Desc", "retryWithCount" }));
        QCOMPARE(keysHolding(rows, u"\""_s), list({ "scancodetopay" }));
        // The same text takes ASCII quotation marks in both Chinese tables, while Japanese puts
        // corner brackets there.
        QCOMPARE(keysHolding(rows, u"「"_s), list({ "paymentConfirmDescription" }));
        QCOMPARE(keysHolding(rows, u"'"_s), QStringList());
        QCOMPARE(keysHolding(rows, u"?"_s), QStringList());
        QCOMPARE(keysHolding(rows, u"!"_s), QStringList());
        QCOMPARE(keysWhere(rows,
                           [](const Row &r) {
                               // Works on a copy, because remove() changes the string it is called
                               // on. With the three stops of progress texts gone, an ASCII full
                               // stop may stand only before Han or a digit, as in "1.打" or "2.0".
                               // One at the end of a text is caught too, since nothing follows it.
                               return QString(r.text).remove(u"..."_s).contains(QRegularExpression(u"\\.(?!\\p{Han}|\\d)"_s));
                           }),
                 QStringList());

        // Colons: half-width only at the end of six labels and before the
        // error of three messages; full-width between a failure and its cause.
        QCOMPARE(keysHolding(rows, u":"_s),
                 list({ "createTime", "paidTime", "openPaymentPageFailed", "checkOrderStatusFailed", "failedGetOrderInfo",
                        "failedGetPaymentMethod", "getCustomerServiceConfigFailed", "initCrispChatFailed", "refreshFailed" }));
        QCOMPARE(keysHolding(rows, u": "_s), list({ "getCustomerServiceConfigFailed", "initCrispChatFailed", "refreshFailed" }));
        const QStringList innerEnglishColon = keysWhere(rows, [](const Row &r) {
            const qsizetype at = r.english.indexOf(u':');
            // Accepts a colon only if text follows it in English. In "Failed: no data" the colon
            // is at 6 and the last character at 14, so the row counts. In "Created: " the trimmed
            // length is 8 and the colon is at 7, the last place, so a label is left out even with
            // a trailing blank.
            return !r.hasArgs && at >= 0 && at < r.english.trimmed().size() - 1;
        });
        for (const QString &key : innerEnglishColon)
            QVERIFY2(keysHolding(rows, u"："_s).contains(key), qPrintable(key));
        // The reverse of the loop above: a full-width colon may appear only in a key whose ending
        // names a cause, or in one of the four keys listed by name.
        for (const QString &key : keysHolding(rows, u"："_s)) {
            const bool causeSuffix = key.endsWith(u"EmptyResponse"_s) || key.endsWith(u"EmptyData"_s)
                || key.endsWith(u"FormatError"_s) || key.endsWith(u"MissingFields"_s) || key.endsWith(u"InvalidResponse"_s);
            QVERIFY2(causeSuffix
                         || list({ "configParseFailed", "connectivity", "campusNetworkNote", "fetchEmailWhitelistConfigFailed" })
                                .contains(key),
                     qPrintable(key));
        }
        // ... and only where the English text has a colon: a comma there is "、".
        QCOMPARE(keysWhere(rows,
                           [](const Row &r) {
                               return r.text.contains(u'：') && !r.english.contains(u':') && !r.english.contains(u'：');
                           }),
                 QStringList());

        // Glossary terms the table once missed.
        const std::pair<const char *, const char *> glossary[] = {
            { "sale", "割引" }, { "saleBack", "割引" }, { "discountAmount", "割引" }, { "planExpired", "期限切れ" },
            { "expired", "期限切れ" }, { "todayExpired", "期限切れ" },
        };
        for (const auto &[key, term] : glossary) {
            const QString k = QString::fromLatin1(key);
            const auto row = std::find_if(rows.begin(), rows.end(), [&](const Row &r) { return r.key == k; });
            // The test for the end of the rows comes first, so a key that is not found is reported
            // by name and its text is not read.
            QVERIFY2(row != rows.end() && row->text.contains(QString::fromUtf8(term)), key);
        }

        // Final marks follow the English text, with the named exceptions.
        const auto endsWithStop = [](const QString &t) { return t.endsWith(u'.') && !t.endsWith(u"..."_s); };
        QCOMPARE(keysWhere(rows, [](const Row &r) { return r.text.endsWith(u'。'); }),
                 sorted(keysWhere(rows, [&](const Row &r) {
                            // filter() keeps the keys that match, and the pattern matches each key
                            // except these three, whose English ends in a full stop while the
                            // Japanese does not. The $ after each name limits the exception to the
                            // whole key, so a longer key with the same beginning is still checked.
                            return endsWithStop(r.english);
                        }).filter(QRegularExpression(u"^(?!compatibleDesc$|notSelectedTip$|pressKeyboard$)"_s))));
        QStringList questions = keysWhere(rows, [](const Row &r) { return r.english.endsWith(u'?'); });
        questions.removeAll(u"cancelOrderConfirm"_s);
        // These two end in a question mark in Japanese only. If the English text of one also ended
        // in "?", the key would stand in the list twice and the comparison would fail.
        questions << u"doYouWantToPass"_s << u"forgotPassword"_s;
        QCOMPARE(keysWhere(rows, [](const Row &r) { return r.text.endsWith(u'？'); }), sorted(questions));
        QCOMPARE(keysWhere(rows, [](const Row &r) { return r.text.endsWith(u'！'); }),
                 keysWhere(rows, [](const Row &r) { return r.english.endsWith(u'!'); }));
    }

    // A country the tables lack: the toolkit's resolution finds the language's
    // first table, while a direct load of the name finds none.
    void localeResolution()
    {
        AppLocalizations &l10n = AppLocalizations::instance();
        // An exact lookup by name, with no fallback, so the checks below compare the current table
        // with one particular table and not with the result of another resolution.
        const auto table = [](const char *name) { return findMessageTable(QString::fromLatin1(name)); };

        // This path first resolves the name among the supported locales. No table is called zh_HK,
        // so the first Chinese one, zh_CN, is taken, and simplified text shows.
        AppLocalizationsDelegate::applyLocaleSetting(u"zh_HK"_s);
        QVERIFY(currentMessageTable() == table("zh_CN"));
        QCOMPARE(l10n.about(), u"关于"_s);
        AppLocalizationsDelegate::applyLocaleSetting(u"zh_TW"_s);
        QVERIFY(currentMessageTable() == table("zh_TW"));
        QCOMPARE(l10n.about(), u"關於"_s);
        AppLocalizationsDelegate::applyLocaleSetting(u"ja_JP"_s);
        QVERIFY(currentMessageTable() == table("ja"));
        QCOMPARE(l10n.rule(), u"スマート"_s);
        AppLocalizationsDelegate::applyLocaleSetting(u"en_GB"_s);
        QVERIFY(currentMessageTable() == table("en"));
        QCOMPARE(l10n.about(), u"About"_s);

        // The same country loaded directly, without that resolution. The name zh_HK is accepted
        // and no table is found, so the getters give their English defaults, while the name
        // reported for messages is still zh_CN.
        AppLocalizations::load(Locale { u"zh"_s, std::nullopt, u"HK"_s });
        QCOMPARE(currentLocaleName(), std::optional<QString>(u"zh_HK"_s));
        QVERIFY(!currentMessageTable());
        QCOMPARE(l10n.about(), u"About"_s);
        QCOMPARE(currentMessageLocaleName(), u"zh_CN"_s);

        // The script becomes part of the name, so zh_Hant_TW does not find the zh_TW table,
        // although language and country agree. The load below without the script does find it.
        AppLocalizations::load(Locale { u"zh"_s, u"Hant"_s, u"TW"_s });
        QVERIFY(!currentMessageTable());
        QCOMPARE(l10n.selectedCountTitle(3), u"3 items have been selected"_s);
        QCOMPARE(currentMessageLocaleName(), u"zh_CN"_s);

        AppLocalizations::load(Locale { u"zh"_s, std::nullopt, u"TW"_s });
        QCOMPARE(l10n.selectedCountTitle(3), u"已選擇 3 項"_s);
        QCOMPARE(currentMessageLocaleName(), u"zh_TW"_s);

        // An empty country, unlike an absent one, is still a value, but the load drops it and uses
        // the bare language, which is the exact name of the Japanese table.
        AppLocalizations::load(Locale { u"ja"_s, std::nullopt, u""_s });
        QCOMPARE(currentLocaleName(), std::optional<QString>(u"ja"_s));
        QCOMPARE(l10n.pleaseWaitSeconds(45), u"45秒待ってから更新してください"_s);

        // A direct load does find a table here, because en_GB falls back to the table named by the
        // bare language, "en". The same step did not help zh_HK, as there is no table called just
        // "zh".
        AppLocalizations::load(Locale { u"en"_s, std::nullopt, u"GB"_s });
        QVERIFY(currentMessageTable() == table("en"));
        QCOMPARE(currentMessageLocaleName(), u"en"_s);
    }
};

// Runs the tests under a QCoreApplication, so they need no display.
QTEST_GUILESS_MAIN(TestMessageRulesCjk)
#include "tst_messagerules_cjk.moc"
