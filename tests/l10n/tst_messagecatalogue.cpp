// The English catalogue against a fixture of every key and English text, in
// table order, and the texts with arguments.

#include "l10n/AppLocalizations.h"
#include "l10n/GetterTable.h"
#include "l10n/MessageLookup.h"
#include "l10n/MessagesEn.h"

#include <QFile>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace tv::l10n;

namespace {

// Compares the English messages with a tab-separated fixture along two paths: the getters, called
// by key, and the functions stored in the English table. The fixture is read once and shared by
// the slots; sample arguments are passed to the message and also put into the fixture text, and
// the two results must agree. The slots depend on their declared order, because the getters are
// first checked with no locale loaded and a later slot loads English for the rest of the run.
struct FixtureRow
{
    QString key;
    QStringList argNames;
    QString text; // arguments written as {name}
};

// Failures end the program through qFatal: this runs while the test object is being constructed,
// when no test function is active to report them.
QList<FixtureRow> readFixture()
{
    // Opened without text translation, so the fixture needs plain LF line ends; a CR would stay at
    // the end of the text cell.
    QFile file(QStringLiteral(TV_TEST_DATA_DIR "/messages_en.tsv"));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot open the message fixture");
    QList<FixtureRow> rows;
    const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
    for (qsizetype i = 1; i < lines.size(); ++i) { // line 0 is the header
        // The newline that ends the file leaves one empty string after the split, which is skipped
        // here.
        if (lines.at(i).isEmpty())
            continue;
        const QStringList cells = lines.at(i).split(u'\t');
        // Cells have no escapes, so a tab inside a text would make a fourth cell and stop the run.
        // The reported number is i + 1, the line as an editor counts it.
        if (cells.size() != 3)
            qFatal("bad fixture line %lld", static_cast<long long>(i + 1));
        // Splitting an empty cell would give a list with one empty name, and sampleArg would then
        // abort on it; hence the explicit empty list.
        rows.append({ cells.at(0), cells.at(1).isEmpty() ? QStringList() : cells.at(1).split(u','), cells.at(2) });
    }
    return rows;
}

// Sample values per argument name; whole numbers where the callers pass them.
QVariant sampleArg(const QString &name)
{
    static const QHash<QString, QVariant> samples {
        { u"count"_s, qint64(7) }, { u"seconds"_s, qint64(30) }, { u"current"_s, qint64(2) },   { u"max"_s, qint64(3) },
        { u"days"_s, u"12"_s },    { u"label"_s, u"Port"_s },    { u"error"_s, u"time-out"_s }, { u"platform"_s, u"macos"_s },
    };
    // A missing name stops the run, because an invalid QVariant would quietly turn into 0 or an
    // empty text on both sides of the comparison.
    if (!samples.contains(name))
        qFatal("no sample for argument %s", qUtf8Printable(name));
    return samples.value(name);
}

// The getters read their arguments by position, so the names in the fixture must stand in the
// order of the getter's parameters.
QVariantList sampleArgs(const FixtureRow &row)
{
    QVariantList args;
    for (const QString &name : row.argNames)
        args.append(sampleArg(name));
    return args;
}

QString expectedText(const FixtureRow &row)
{
    // Placeholders are filled one name at a time: "{current}/{max}" becomes "2/{max}" and then
    // "2/3". No sample contains braces, so a filled value cannot be mistaken for a later
    // placeholder.
    QString text = row.text;
    for (const QString &name : row.argNames)
        text.replace(u'{' + name + u'}', sampleArg(name).toString());
    return text;
}

} // namespace

class TestMessageCatalogue : public QObject
{
    Q_OBJECT

private:
    // Read when the test object is constructed, before any slot runs.
    QList<FixtureRow> m_fixture = readFixture();

    // Not a slot, so QtTest does not run it by itself; it serves the state before a load and the
    // state after one. A failing check returns from this helper only, though the calling test
    // still counts as failed.
    void compareGettersWithFixture()
    {
        const auto getters = test::gettersByKey();
        // Equal sizes together with the lookup of each row below show that both sides hold the
        // same keys. This relies on the fixture having no duplicates, which fixtureHasEveryKey
        // checks.
        QCOMPARE(getters.size(), m_fixture.size());
        for (const FixtureRow &row : m_fixture) {
            // Checked before the call, since value() returns an empty std::function for an unknown
            // key and calling that throws.
            QVERIFY2(getters.contains(row.key), qPrintable(u"no getter for "_s + row.key));
            QCOMPARE(getters.value(row.key)(sampleArgs(row)), expectedText(row));
        }
    }

private Q_SLOTS:
    void fixtureHasEveryKey()
    {
        // Adding or removing a message means changing the fixture, messageKeyCount and both
        // numbers here together.
        QCOMPARE(m_fixture.size(), 936);
        QCOMPARE(messageKeyCount, 936);
        // Strictly ascending by UTF-16 code units, the keys the program added
        // included: every table follows this order.
        for (qsizetype i = 1; i < m_fixture.size(); ++i) {
            // Strictly less also rules out duplicate keys. By code unit, capitals come before the
            // underscore and that before small letters: Z is 90, _ is 95, a is 97.
            QVERIFY2(QString::compare(m_fixture.at(i - 1).key, m_fixture.at(i).key, Qt::CaseSensitive) < 0,
                     qPrintable(m_fixture.at(i - 1).key + u" before "_s + m_fixture.at(i).key));
        }
    }

    // Runs first: nothing is loaded, so every getter answers with its own
    // English default.
    void gettersGiveEnglishBeforeAnyLoad()
    {
        // Guards the precondition: a slot that loads a locale must not be declared above this one.
        QVERIFY(!currentLocaleName());
        compareGettersWithFixture();
    }

    void englishTableMatchesFixture()
    {
        const MessageTable &table = messageTableEn();
        QCOMPARE(table.localeName, u"en"_s);

        QStringList expectedKeys;
        for (const FixtureRow &row : m_fixture)
            expectedKeys.append(row.key);
        // Compared as lists, so the order of the table counts as well as its contents.
        QCOMPARE(table.messages.keys(), expectedKeys);

        for (const FixtureRow &row : m_fixture) {
            const MessageFunction *message = table.messages.find(row.key);
            QVERIFY(message);
            QCOMPARE((*message)(sampleArgs(row)), expectedText(row));
        }
        // The address must stay the same, as the next slot recognises the active table by its
        // pointer.
        QVERIFY(&messageTableEn() == &table); // built once
    }

    void gettersReadTheEnglishTable()
    {
        AppLocalizations::load(Locale { u"en"_s, std::nullopt, std::nullopt });
        // The getters' own defaults give the same English texts, so matching texts alone could not
        // show that the table is in use; the pointer can.
        QVERIFY(currentMessageTable() == &messageTableEn());
        compareGettersWithFixture();
        // Each getter's key is found in the table: a lookup by key alone
        // never reaches the fallback.
        for (const FixtureRow &row : m_fixture)
            QCOMPARE(lookupMessage(u"\u0001"_s, row.key, sampleArgs(row)), expectedText(row));
    }

    void argumentTexts_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariantList>("args");
        QTest::addColumn<QString>("expected");
        const auto row = [](const char *name, const char *key, const QVariantList &args, const QString &expected) {
            QTest::newRow(name) << QString::fromUtf8(key) << args << expected;
        };
        // There are no plural forms: the number is simply put into the text, so 1 also reads
        // "days".
        row("daysAgo singular stays plural", "daysAgo", { qint64(1) }, u"1 days ago"_s);
        row("hoursAgo", "hoursAgo", { qint64(5) }, u"5 hours ago"_s);
        row("minutesAgo zero", "minutesAgo", { qint64(0) }, u"0 minutes ago"_s);
        row("monthsAgo", "monthsAgo", { qint64(11) }, u"11 months ago"_s);
        row("yearsAgo", "yearsAgo", { qint64(2) }, u"2 years ago"_s);
        row("selectedCountTitle", "selectedCountTitle", { qint64(3) }, u"3 items have been selected"_s);
        row("requestFailedRetries", "requestFailedRetries", { qint64(4) }, u"Request failed, retried 4 times"_s);
        row("pleaseWaitSeconds", "pleaseWaitSeconds", { qint64(60) }, u"Please wait 60 seconds before refreshing"_s);
        row("retryWithCount", "retryWithCount", { qint64(2), qint64(3) }, u"Retry (2/3)"_s);
        // The same two values swapped, which shows that each argument goes to its own place.
        row("retryWithCount keeps order", "retryWithCount", { qint64(3), qint64(2) }, u"Retry (3/2)"_s);
        // The days are passed as text, not as a number, here and in trafficResetDate.
        row("remainingDaysPrefix no blank after comma", "remainingDaysPrefix", { u"5"_s }, u"Remaining 5 days,renew now"_s);
        row("trafficResetDate", "trafficResetDate", { u"30"_s }, u"Traffic will reset in 30 days"_s);
        row("deleteMultipTip", "deleteMultipTip", { u"rules"_s }, u"Are you sure you want to delete the selected rules?"_s);
        row("deleteTip", "deleteTip", { u"profile"_s }, u"Are you sure you want to delete the current profile?"_s);
        row("details", "details", { u"Order"_s }, u"Order details"_s);
        // A null QString counts as empty text, and the blank after the label remains at the start.
        row("emptyTip empty label", "emptyTip", { QString() }, u" cannot be empty"_s);
        row("existsTip", "existsTip", { u"name"_s }, u"Current name already exists"_s);
        row("nullTip", "nullTip", { u"tickets"_s }, u"No tickets at the moment"_s);
        row("numberTip", "numberTip", { u"Port"_s }, u"Port must be a number"_s);
        row("portTip", "portTip", { u"Mixed Port"_s }, u"Mixed Port must be between 1024 and 49151"_s);
        row("urlTip", "urlTip", { u"Subscription"_s }, u"Subscription must be a url"_s);
        row("getCustomerServiceConfigFailed", "getCustomerServiceConfigFailed", { u"HTTP 500"_s },
            u"Failed to get customer service configuration: HTTP 500"_s);
        row("initCrispChatFailed", "initCrispChatFailed", { u"no id"_s }, u"Failed to initialize Crisp Chat: no id"_s);
        row("refreshFailed", "refreshFailed", { u"offline"_s }, u"Refresh failed: offline"_s);
        row("updateApiNoDownloadLink", "updateApiNoDownloadLink", { u"macos-arm64"_s },
            u"Update API did not provide download link for macos-arm64 platform"_s);
        // Braces and %1 inside an argument are ordinary text, and its outer blanks are kept; a
        // second round of substitution over the result would break this.
        row("text argument kept as given", "refreshFailed", { u"  {x} %1 "_s }, u"Refresh failed:   {x} %1 "_s);
    }

    // Each row goes through the getter and through the table's function. It also holds when run
    // alone: with nothing loaded, the getter answers with its English default.
    void argumentTexts()
    {
        QFETCH(QString, key);
        QFETCH(QVariantList, args);
        QFETCH(QString, expected);
        QCOMPARE(test::gettersByKey().value(key)(args), expected);
        const MessageFunction *message = messageTableEn().messages.find(key);
        QVERIFY(message);
        QCOMPARE((*message)(args), expected);
    }
};

// No GUI application is needed, as only texts are compared. The moc include supplies the
// meta-object code for the class defined in this .cpp.
QTEST_GUILESS_MAIN(TestMessageCatalogue)
#include "tst_messagecatalogue.moc"
