// Loading scenarios in the order a process meets them. The lookup state is
// process-wide, so the functions below run in their declared order and each
// starts from the state the previous one left.

#include "l10n/AppLocalizations.h"
#include "l10n/LocaleNames.h"
#include "l10n/MessageLookup.h"
#include "l10n/MessagesEn.h"

#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace tv::l10n;

namespace {

Locale loc(const QString &language, std::optional<QString> script = std::nullopt, std::optional<QString> country = std::nullopt)
{
    return Locale { language, std::move(script), std::move(country) };
}

} // namespace

class TestMessageLoading : public QObject
{
    Q_OBJECT

    AppLocalizations &l10n = AppLocalizations::instance();
    QSignalSpy m_changed { &l10n, &AppLocalizations::localeChanged };

private Q_SLOTS:
    void init() { m_changed.clear(); }

    void lookupBeforeAnyLoad()
    {
        QVERIFY(!currentLocaleName());
        QVERIFY(!currentMessageTable());
        QCOMPARE(currentMessageLocaleName(), u"en"_s);
        QCOMPARE(lookupMessage(u"fallback"_s, u"about"_s), u"fallback"_s);
        QCOMPARE(lookupMessage(u"rule"_s), u"rule"_s);
        QCOMPARE(l10n.about(), u"About"_s);
        QCOMPARE(l10n.rule(), u"Smart"_s);
        QCOMPARE(l10n.daysAgo(3), u"3 days ago"_s);
        QCOMPARE(l10n.retryWithCount(1, 5), u"Retry (1/5)"_s);
        QTest::ignoreMessage(QtWarningMsg, "l10n: AppLocalizations::current() read before the first load; English texts show");
        QCOMPARE(AppLocalizations::current().about(), u"About"_s);
    }

    // A platform locale without a table at start-up: the name is taken, the
    // placeholder stays, English shows.
    void firstLoadWithoutTable()
    {
        QVERIFY(!initializeMessages(u"de_DE"_s));
        AppLocalizations &loaded = AppLocalizations::load(loc(u"de"_s, std::nullopt, u"DE"_s));
        QCOMPARE(&loaded, &l10n);
        QCOMPARE(&AppLocalizations::current(), &l10n);
        QCOMPARE(m_changed.count(), 1);
        QCOMPARE(currentLocaleName(), std::optional<QString>(u"de_DE"_s));
        QVERIFY(!currentMessageTable());
        QCOMPARE(lookupMessage(u"fallback"_s, u"about"_s), u"fallback"_s);
        QCOMPARE(l10n.about(), u"About"_s);
        QCOMPARE(currentMessageLocaleName(), u"en"_s);
    }

    void loadWithTable()
    {
        AppLocalizations::load(loc(u"en"_s, std::nullopt, u"US"_s));
        QCOMPARE(m_changed.count(), 1);
        QCOMPARE(currentLocaleName(), std::optional<QString>(u"en_US"_s));
        QVERIFY(currentMessageTable() == &messageTableEn());
        QCOMPARE(currentMessageLocaleName(), u"en"_s);

        QCOMPARE(lookupMessage(u"fallback"_s, u"about"_s), u"About"_s);
        QCOMPARE(lookupMessage(u"fallback"_s, u"daysAgo"_s, { qint64(4) }), u"4 days ago"_s);
        QCOMPARE(lookupMessage(u"x"_s, u"retryWithCount"_s, { qint64(2), qint64(3) }), u"Retry (2/3)"_s);
        // Texts formed at run time are their own key.
        QCOMPARE(lookupMessage(u"rule"_s), u"Smart"_s);
        QCOMPARE(lookupMessage(u"dashboard"_s, QString()), u"Home"_s);
        QCOMPARE(lookupMessage(u"zh_TW"_s), u"中文繁体"_s);
        // A key the table lacks shows the caller's text, so a table missing
        // a key leaves the English default of the getter.
        QCOMPARE(lookupMessage(u"Default"_s), u"Default"_s);
        QCOMPARE(lookupMessage(u"English default"_s, u"noSuchKey"_s), u"English default"_s);
        // Keys that differ only in case stay apart.
        QVERIFY(lookupMessage(QString(), u"scanCodeToPay"_s) != lookupMessage(QString(), u"scancodetopay"_s));
        QCOMPARE(l10n.scancodetopay(), u"After scanning the QR code, click \"I have paid\""_s);
    }

    void sameLocaleAgainChangesNothing()
    {
        const MessageTable *before = currentMessageTable();
        AppLocalizations::load(loc(u"en"_s, std::nullopt, u"US"_s));
        QCOMPARE(m_changed.count(), 0);
        QVERIFY(currentMessageTable() == before);
    }

    // A name without a table after a table was registered: English again,
    // while outside services still hear the language.
    void changeToLocaleWithoutTable()
    {
        AppLocalizations::load(loc(u"zh"_s, u"Hans"_s, u"CN"_s));
        QCOMPARE(m_changed.count(), 1);
        QCOMPARE(currentLocaleName(), std::optional<QString>(u"zh_Hans_CN"_s));
        QVERIFY(!currentMessageTable());
        QCOMPARE(lookupMessage(u"fallback"_s, u"about"_s), u"fallback"_s);
        QCOMPARE(l10n.remainingDaysPrefix(u"3"_s), u"Remaining 3 days,renew now"_s);
        QCOMPARE(currentMessageLocaleName(), u"zh_CN"_s);

        // A present but empty country loads the bare language, script and all.
        AppLocalizations::load(loc(u"zh"_s, u"Hant"_s, u""_s));
        QCOMPARE(m_changed.count(), 2);
        QCOMPARE(currentLocaleName(), std::optional<QString>(u"zh"_s));
        QVERIFY(!currentMessageTable());
        QCOMPARE(currentMessageLocaleName(), u"zh_CN"_s);
    }

    void returnToLanguageReusesItsTable()
    {
        const MessageTable *english = &messageTableEn();
        AppLocalizations::load(loc(u"en"_s));
        QCOMPARE(m_changed.count(), 1);
        QVERIFY(currentMessageTable() == english);
        QVERIFY(resolveMessageTable(u"en_GB"_s) == english);
        QVERIFY(findMessageTable(u"en"_s) == english);
        QVERIFY(!findMessageTable(u"en_US"_s)); // exact names only
        QVERIFY(hasMessageTable(u"en"_s));
        QVERIFY(!hasMessageTable(u"EN"_s));
        QCOMPARE(messageLoaders().first().first, u"en"_s);
    }

    void startupHook()
    {
        AppLocalizations::load(loc(u"en"_s));
        m_changed.clear();
        loadStartupLocale(u"zh_TW"_s);
        QCOMPARE(currentLocaleName(), std::optional<QString>(u"zh_TW"_s));
        QCOMPARE(currentMessageLocaleName(), u"zh_TW"_s);
        QCOMPARE(m_changed.count(), 1);

        // No stored text, or an empty one: the platform's first preferred
        // locale.
        const Locale platform = platformPreferredLocale();
        const QString platformName = canonicalLocaleName(
            platform.countryCode && platform.countryCode->isEmpty() ? platform.languageCode : platform.toString());
        loadStartupLocale(std::nullopt);
        QCOMPARE(currentLocaleName(), std::optional<QString>(platformName));
        loadStartupLocale(u""_s);
        QCOMPARE(currentLocaleName(), std::optional<QString>(platformName));
    }

    // After start-up the stored choice is resolved among the supported
    // locales before it is loaded, so a country the tables lack still finds
    // its language.
    void settingChangeLoadsResolvedLocale()
    {
        AppLocalizationsDelegate::applyLocaleSetting(u"en_GB"_s);
        QCOMPARE(currentLocaleName(), std::optional<QString>(u"en"_s));
        QVERIFY(currentMessageTable() == &messageTableEn());
        m_changed.clear();
        AppLocalizationsDelegate::applyLocaleSetting(u"zh_HK"_s);
        QCOMPARE(currentLocaleName(), std::optional<QString>(u"zh_CN"_s));
        QCOMPARE(m_changed.count(), 1);
        AppLocalizationsDelegate::applyLocaleSetting(u"zh_CN"_s);
        QCOMPARE(m_changed.count(), 1);
    }
};

QTEST_GUILESS_MAIN(TestMessageLoading)
#include "tst_messageloading.moc"
