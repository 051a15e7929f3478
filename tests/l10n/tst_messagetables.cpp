// Lint of every registered table other than English: each holds every key of
// the catalogue in catalogue order with a non-empty text, the rows quoted in
// tests/l10n/messages_<locale>.tsv exactly, argument texts that use their
// arguments, and no English text outside english_rows_<locale>.txt. A new
// language is covered by registering its table and adding those two files.

#include "l10n/AppLocalizations.h"
#include "l10n/GetterTable.h"
#include "l10n/MessageFixture.h"
#include "l10n/MessageLookup.h"
#include "l10n/MessagesEn.h"

#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace tv::l10n;
using namespace tv::l10n::test;

namespace {

// The names of the registered tables other than English, in table order.
QStringList translatedLocales()
{
    QStringList names;
    for (const auto &entry : messageLoaders()) {
        // English is the reference the others are measured against; kept in the list, it would
        // fail the tests that demand a text different from English.
        if (entry.first != u"en"_s)
            names.append(entry.first);
    }
    return names;
}

// The catalogue with its argument names, in table order.
const QList<FixtureRow> &catalogue()
{
    // The lambda runs on the first call, and later calls return the same list. quotedRowsExact
    // relies on that: the begin() and end() it takes from separate calls must belong to one list.
    static const QList<FixtureRow> rows = [] {
        // Without the English rows the loops over the catalogue would have nothing to check and
        // would pass, so a fixture that cannot be read ends the whole run.
        auto en = readMessageFixture(u"en"_s);
        if (!en)
            qFatal("cannot open the English message fixture");
        return *en;
    }();
    return rows;
}

// Calls the table's function for the row's key with sample values made from the row's argument
// names; the row's text is not used, so callers may leave it empty. A key missing from the table
// gives an empty string, which everyKeyInCatalogueOrder reports. variant selects the set of sample
// values.
QString renderMessage(const MessageTable &table, const FixtureRow &row, int variant = 0)
{
    const MessageFunction *message = table.messages.find(row.key);
    return message ? (*message)(sampleArgs(row.argNames, variant)) : QString();
}

void addLocaleColumn()
{
    QTest::addColumn<QString>("locale");
    for (const QString &locale : translatedLocales())
        QTest::newRow(qPrintable(locale)) << locale;
}

} // namespace

class TestMessageTables : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void tablesAreRegistered()
    {
        // With no translated table the data functions would add no rows; this failure keeps such a
        // run from looking like a pass. The next line ties the fixture's length to the key count
        // known to the program.
        QVERIFY(!translatedLocales().isEmpty());
        QCOMPARE(catalogue().size(), messageKeyCount);
    }

    void everyKeyInCatalogueOrder_data() { addLocaleColumn(); }
    void everyKeyInCatalogueOrder()
    {
        QFETCH(QString, locale);
        const MessageTable *table = findMessageTable(locale);
        QVERIFY(table);
        QCOMPARE(table->localeName, locale);
        // Both key lists are compared in order, so a missing, extra or moved key fails here before
        // a text is rendered.
        QCOMPARE(table->messages.keys(), messageTableEn().messages.keys());
        for (const FixtureRow &row : catalogue()) {
            const QString text = renderMessage(*table, row);
            QVERIFY2(!text.trimmed().isEmpty(), qPrintable(u"empty text: "_s + row.key));
        }
        QVERIFY(findMessageTable(locale) == table); // built once, then kept
    }

    void quotedRowsExact_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QStringList>("argNames");
        QTest::addColumn<QString>("text");
        for (const QString &locale : translatedLocales()) {
            const auto rows = readMessageFixture(locale);
            if (!rows) {
                // A language without a fixture still gets one row, with an empty key.
                // quotedRowsExact fails on that key and names the file to add, where skipping the
                // language would hide the gap.
                QTest::newRow(qPrintable(locale + u"/no fixture"_s)) << locale << QString() << QStringList() << QString();
                continue;
            }
            for (const FixtureRow &row : *rows)
                QTest::newRow(qPrintable(locale + u'/' + row.key)) << locale << row.key << row.argNames << row.text;
        }
    }
    void quotedRowsExact()
    {
        QFETCH(QString, locale);
        QFETCH(QString, key);
        QFETCH(QStringList, argNames);
        QFETCH(QString, text);
        QVERIFY2(!key.isEmpty(), qPrintable(u"no tests/l10n/messages_"_s + locale + u".tsv"_s));
        const MessageTable *table = findMessageTable(locale);
        QVERIFY(table);
        const auto it = std::find_if(catalogue().begin(), catalogue().end(), [&](const FixtureRow &r) { return r.key == key; });
        QVERIFY2(it != catalogue().end(), qPrintable(u"fixture key not in the catalogue: "_s + key));
        // renderMessage below takes its arguments from these names, so a fixture row that names
        // them otherwise than the catalogue is stopped first.
        QCOMPARE(argNames, it->argNames);
        const FixtureRow row { key, argNames, text };
        for (int variant : { 0, 1 })
            QCOMPARE(renderMessage(*table, row, variant), expectedText(row, variant));
    }

    // Each argument enters the text once, by its text form, and the text is
    // not the English one; a second set of values shows it is not fixed.
    void argumentTexts_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QStringList>("argNames");
        for (const QString &locale : translatedLocales()) {
            for (const FixtureRow &row : catalogue()) {
                // Rows without arguments stay out: their two variants render alike, and the last
                // check of argumentTexts needs them to differ.
                if (!row.argNames.isEmpty())
                    QTest::newRow(qPrintable(locale + u'/' + row.key)) << locale << row.key << row.argNames;
            }
        }
    }
    void argumentTexts()
    {
        QFETCH(QString, locale);
        QFETCH(QString, key);
        QFETCH(QStringList, argNames);
        const MessageTable *table = findMessageTable(locale);
        QVERIFY(table);
        const FixtureRow row { key, argNames, {} };
        for (int variant : { 0, 1 }) {
            const QString text = renderMessage(*table, row, variant);
            for (const QString &name : argNames) {
                const QString value = sampleArg(name, variant).toString();
                // A dropped argument counts 0 and a repeated one 2, and both fail. The sample
                // values therefore must not occur in a message's fixed words.
                QVERIFY2(text.count(value) == 1, qPrintable(key + u": "_s + text + u" should hold "_s + value + u" once"_s));
            }
            QVERIFY2(!text.contains(u'{') && !text.contains(u"%1"_s), qPrintable(text));
            QVERIFY2(text != renderMessage(messageTableEn(), row, variant), qPrintable(key + u" is English: "_s + text));
        }
        QVERIFY(renderMessage(*table, row, 0) != renderMessage(*table, row, 1));
    }

    void englishOnlyInAllowedRows_data() { addLocaleColumn(); }
    void englishOnlyInAllowedRows()
    {
        QFETCH(QString, locale);
        const MessageTable *table = findMessageTable(locale);
        QVERIFY(table);
        const QStringList allowed = readKeyList(u"english_rows_"_s + locale + u".txt"_s);
        // Allowed keys are checked against the table first, so an entry left behind after a key is
        // renamed or removed fails instead of staying unnoticed.
        for (const QString &key : allowed)
            QVERIFY2(table->messages.contains(key), qPrintable(u"allowed list names an unknown key: "_s + key));
        QStringList english;
        for (const FixtureRow &row : catalogue()) {
            if (renderMessage(*table, row) == renderMessage(messageTableEn(), row) && !allowed.contains(row.key))
                english.append(row.key);
        }
        QVERIFY2(english.isEmpty(), qPrintable(u"rows left in English: "_s + english.join(u", "_s)));
    }

    // Loading a language answers every getter from its table, after exactly
    // one change signal.
    void loadingSwitchesEveryGetter_data() { addLocaleColumn(); }
    void loadingSwitchesEveryGetter()
    {
        QFETCH(QString, locale);
        AppLocalizations &l10n = AppLocalizations::instance();
        // English is loaded before the spy exists, so its own signal is not counted and the load
        // under test is a change of language.
        AppLocalizations::load(Locale { u"en"_s, std::nullopt, std::nullopt });
        QSignalSpy changed(&l10n, &AppLocalizations::localeChanged);

        const std::optional<Locale> parsed = localeFromString(locale);
        QVERIFY(parsed);
        AppLocalizations::load(*parsed);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(currentLocaleName(), std::optional<QString>(locale));
        const MessageTable *table = findMessageTable(locale);
        QVERIFY(currentMessageTable() == table);
        QCOMPARE(currentMessageLocaleName(), locale);

        const auto getters = gettersByKey();
        // Equal sizes together with the lookup of each catalogue key below rule out getters that
        // have no row as well as rows that have no getter.
        QCOMPARE(getters.size(), catalogue().size());
        for (const FixtureRow &row : catalogue()) {
            QVERIFY2(getters.contains(row.key), qPrintable(row.key));
            QCOMPARE(getters.value(row.key)(sampleArgs(row.argNames)), renderMessage(*table, row));
        }
        // Texts formed at run time find their rows too.
        QCOMPARE(lookupMessage(u"rule"_s), renderMessage(*table, { u"rule"_s, {}, {} }));
        QCOMPARE(lookupMessage(u"dashboard"_s), renderMessage(*table, { u"dashboard"_s, {}, {} }));
        // Reading the getters and looking messages up must not announce another change.
        QCOMPARE(changed.count(), 1);
    }
};

QTEST_GUILESS_MAIN(TestMessageTables)
#include "tst_messagetables.moc"
