// Locale names: the stored text to the loaded name, the name rules of the
// lookup, the table a name leads to and the name given to outside services.

#include "l10n/AppLocalizations.h"
#include "l10n/LocaleNames.h"
#include "l10n/MessageLookup.h"
#include "l10n/MessagesEn.h"

#include <QTest>

using namespace Qt::StringLiterals;
using namespace tv::l10n;

// Checks how a locale text becomes a loaded locale name, then a message table and a name for
// outside services, and tests the parsing and choosing functions along that path one by one. Most
// checks are table-driven: a slot ending in _data fills named columns, and the slot of the same
// name runs once per row and fetches them by name and type. Only startupLoad loads a locale here;
// that state belongs to the process and outlives a row, so its rows load first and check
// afterwards. The metatype declarations let optional texts and Locale values travel as column
// data.
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(tv::l10n::Locale)

namespace {

// The full set of names a lookup may lead to, whether or not a table is built in. Plain zh is not
// among them, so a Chinese name without an exact match finds nothing.
const QStringList tableNames { u"en"_s, u"ja"_s, u"ko"_s, u"ru"_s, u"vi"_s, u"zh_CN"_s, u"zh_TW"_s };

// The order is language, script, country, so a country without a script needs an explicit nullopt
// in the middle. The parts are stored as given, with no change of case.
Locale loc(const QString &language, std::optional<QString> script = std::nullopt, std::optional<QString> country = std::nullopt)
{
    return Locale { language, std::move(script), std::move(country) };
}

} // namespace

namespace QTest {
// QCOMPARE prints a failing Locale through this specialization, which has to be declared before
// the first comparison that uses it. QTest releases the returned text with delete[], hence the
// qstrdup copy.
template<> char *toString(const Locale &locale)
{
    return qstrdup(qPrintable(u"Locale(%1, %2, %3)"_s.arg(locale.languageCode, locale.scriptCode.value_or(u"<none>"_s),
                                                          locale.countryCode.value_or(u"<none>"_s))));
}
} // namespace QTest

class TestLocaleNames : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // From the stored AppSettingProps.locale text, through the start-up load
    // (the platform's locale being ko_KR), to the name, the table and the
    // language told to outside services. `knownName` is the table name the
    // locale name leads to among all seven languages; the lookup uses it when
    // that language's table is built in.
    void startupLoad_data()
    {
        // Optional, because no stored text and an empty stored text are separate inputs, even
        // though both end at the platform's locale.
        QTest::addColumn<std::optional<QString>>("stored");
        QTest::addColumn<QString>("localeName");
        QTest::addColumn<QString>("languagePart");
        QTest::addColumn<QString>("knownName");
        QTest::addColumn<QString>("chatName");
        // The typed parameters make each value match its column type; a bare string literal
        // streamed into the optional column would not. The order of the << chain must follow the
        // addColumn calls.
        const auto row = [](const char *tag, std::optional<QString> stored, const char *localeName, const char *language,
                            const char *known, const char *chat) {
            QTest::newRow(tag) << stored << QString::fromUtf8(localeName) << QString::fromUtf8(language)
                               << QString::fromUtf8(known) << QString::fromUtf8(chat);
        };
        // This and the next two rows cannot be parsed into a locale, so the ko_KR given as the
        // platform's locale is loaded.
        row("none: platform", std::nullopt, "ko_KR", "ko", "ko", "ko");
        row("empty: platform", u""_s, "ko_KR", "ko", "ko", "ko");
        row("four parts: platform", u"a_b_c_d"_s, "ko_KR", "ko", "ko", "ko");
        row("C", u"C"_s, "en_ISO", "en", "en", "en");
        row("en", u"en"_s, "en", "en", "en", "en");
        row("en_US", u"en_US"_s, "en_US", "en", "en", "en");
        // The hyphen turns into an underscore and the two-letter region into upper case, so this
        // ends like en_US.
        row("en-us", u"en-us"_s, "en_US", "en", "en", "en");
        row("zh has no table", u"zh"_s, "zh", "zh", "", "zh_CN");
        // Case matters for a short name: ZH is loaded unchanged and its chat name is en, while zh
        // gives zh_CN. Only the language part is lowered.
        row("ZH", u"ZH"_s, "ZH", "zh", "", "en");
        row("zh_cn", u"zh_cn"_s, "zh_CN", "zh", "zh_CN", "zh_CN");
        row("zh_CN", u"zh_CN"_s, "zh_CN", "zh", "zh_CN", "zh_CN");
        // The script stays in the name, so neither zh_Hans_CN nor its language zh is a table name
        // and English is shown. The chat name still falls to zh_CN, for zh_Hant_TW and zh_HK too.
        row("zh_Hans_CN", u"zh_Hans_CN"_s, "zh_Hans_CN", "zh", "", "zh_CN");
        row("zh_Hant_TW", u"zh_Hant_TW"_s, "zh_Hant_TW", "zh", "", "zh_CN");
        row("zh_HK", u"zh_HK"_s, "zh_HK", "zh", "", "zh_CN");
        row("zh_TW", u"zh_TW"_s, "zh_TW", "zh", "zh_TW", "zh_TW");
        row("empty script left out", u"zh__TW"_s, "zh_TW", "zh", "zh_TW", "zh_TW");
        row("ja_JP", u"ja_JP"_s, "ja_JP", "ja", "ja", "ja");
        row("ja with empty country", u"ja_"_s, "ja", "ja", "ja", "ja");
        row("de_DE", u"de_DE"_s, "de_DE", "de", "", "en");
        row("ko_KR", u"ko_KR"_s, "ko_KR", "ko", "ko", "ko");
        row("ru", u"ru"_s, "ru", "ru", "ru", "ru");
        row("vi_VN", u"vi_VN"_s, "vi_VN", "vi", "vi", "vi");
        // The whole language part is compared, not its beginning: kok must not lead to ko.
        row("language beginning like ko", u"kok_IN"_s, "kok_IN", "kok", "", "en");
    }

    void startupLoad()
    {
        QFETCH(std::optional<QString>, stored);
        QFETCH(QString, localeName);
        QFETCH(QString, languagePart);
        QFETCH(QString, knownName);
        QFETCH(QString, chatName);

        // The load has to come first, since currentLocaleName and currentMessageLocaleName below
        // report on the locale loaded last.
        AppLocalizations::load(startupLocale(stored, loc(u"ko"_s, std::nullopt, u"KR"_s)));
        QCOMPARE(currentLocaleName(), std::optional<QString>(localeName));
        QCOMPARE(localeLanguagePart(localeName), languagePart);
        const auto isTableName = [](const QString &n) { return tableNames.contains(n); };
        // The full name is tried as well as its language: ko_KR is not in the list but ko is,
        // while zh_HK and zh both miss. The miss becomes an empty string, written "" in the rows.
        QCOMPARE(knownLocaleName(localeName, isTableName).value_or(QString()), knownName);
        QCOMPARE(currentMessageLocaleName(), chatName);

        // The table that answers: the known name's, where that language is
        // built in; otherwise none, and the getters show English.
        const bool served = !knownName.isEmpty() && hasMessageLoader(knownName);
        QCOMPARE(initializeMessages(localeName), served);
        const MessageTable *table = currentMessageTable();
        if (served) {
            QVERIFY(table);
            QCOMPARE(table->localeName, knownName);
        } else {
            // A table from an earlier row must not linger: de_DE comes after ja_JP and still has
            // to find none. The getter then gives its English default, and the lookup hands back
            // its first argument.
            QVERIFY(!table);
            QCOMPARE(AppLocalizations::current().rule(), u"Smart"_s);
            QCOMPARE(lookupMessage(u"fallback"_s, u"rule"_s), u"fallback"_s);
        }
    }

    void canonicalAndLanguagePart_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("canonical");
        QTest::addColumn<QString>("language");
        QTest::newRow("empty") << QString() << QString() << QString();
        QTest::newRow("one letter") << u"e"_s << u"e"_s << u"e"_s;
        QTest::newRow("short upper") << u"ZH"_s << u"ZH"_s << u"zh"_s;
        // Without a separator, a four-letter name counts as no language code, so even the language
        // part keeps its case.
        QTest::newRow("four letters, no separator") << u"Abcd"_s << u"Abcd"_s << u"Abcd"_s;
        QTest::newRow("three-letter language") << u"fil-ph"_s << u"fil_PH"_s << u"fil"_s;
        // A region longer than three letters keeps its case; only the separator changes. The next
        // row shows three letters still being raised.
        QTest::newRow("long region unchanged") << u"EN-latn"_s << u"EN_latn"_s << u"en"_s;
        QTest::newRow("three-letter region") << u"en-abc"_s << u"en_ABC"_s << u"en"_s;
        QTest::newRow("numeric region") << u"es-419"_s << u"es_419"_s << u"es"_s;
        QTest::newRow("short with separator") << u"en_u"_s << u"en_u"_s << u"en"_s;
        // A separator is recognised after two or three letters. Here it stands at index 4, so the
        // language part is the whole name.
        QTest::newRow("separator at 4 only") << u"abcd_ef"_s << u"abcd_ef"_s << u"abcd_ef"_s;
    }

    void canonicalAndLanguagePart()
    {
        QFETCH(QString, name);
        QFETCH(QString, canonical);
        QFETCH(QString, language);
        QCOMPARE(canonicalLocaleName(name), canonical);
        QCOMPARE(localeLanguagePart(name), language);
    }

    void localeFromString_data()
    {
        QTest::addColumn<std::optional<QString>>("text");
        QTest::addColumn<std::optional<Locale>>("expected");
        QTest::newRow("none") << std::optional<QString>() << std::optional<Locale>();
        QTest::newRow("empty") << std::optional<QString>(u""_s) << std::optional<Locale>();
        QTest::newRow("language") << std::optional<QString>(u"zh"_s) << std::optional<Locale>(loc(u"zh"_s));
        QTest::newRow("country") << std::optional<QString>(u"zh_CN"_s)
                                 << std::optional<Locale>(loc(u"zh"_s, std::nullopt, u"CN"_s));
        QTest::newRow("script and country") << std::optional<QString>(u"zh_Hans_CN"_s)
                                            << std::optional<Locale>(loc(u"zh"_s, u"Hans"_s, u"CN"_s));
        // Parts are taken as they come: an empty language is accepted and x is not raised to X.
        QTest::newRow("not validated") << std::optional<QString>(u"_x"_s)
                                       << std::optional<Locale>(loc(QString(), std::nullopt, u"x"_s));
        QTest::newRow("four parts") << std::optional<QString>(u"a_b_c_d"_s) << std::optional<Locale>();
    }

    void localeFromString()
    {
        QFETCH(std::optional<QString>, text);
        QFETCH(std::optional<Locale>, expected);
        // Qualified because the slot of the same name hides the function inside this class.
        QCOMPARE(tv::l10n::localeFromString(text), expected);
    }

    void languageTags_data()
    {
        QTest::addColumn<QString>("tag");
        QTest::addColumn<Locale>("expected");
        QTest::newRow("bcp47") << u"zh-Hans-CN"_s << loc(u"zh"_s, u"Hans"_s, u"CN"_s);
        // The encoding after the dot and the modifier after @ are both dropped before the parts
        // are read.
        QTest::newRow("posix") << u"de_DE.UTF-8@euro"_s << loc(u"de"_s, std::nullopt, u"DE"_s);
        QTest::newRow("numeric region") << u"es-419"_s << loc(u"es"_s, std::nullopt, u"419"_s);
        // C stays C at this step; only the loaded name in startupLoad turns it into en_ISO.
        QTest::newRow("C") << u"C"_s << loc(u"C"_s);
        QTest::newRow("variant ignored") << u"ca-ES-valencia"_s << loc(u"ca"_s, std::nullopt, u"ES"_s);
        QTest::newRow("modifier only") << u"sr_RS@latin"_s << loc(u"sr"_s, std::nullopt, u"RS"_s);
        // The text has to be cut at @ even when a dot follows; cutting at the dot alone would
        // leave en@x.
        QTest::newRow("modifier before a dot") << u"en@x.y"_s << loc(u"en"_s);
        QTest::newRow("posix script") << u"zh_Hant_TW.UTF-8"_s << loc(u"zh"_s, u"Hant"_s, u"TW"_s);
        QTest::newRow("mixed separators") << u"zh-Hans_CN"_s << loc(u"zh"_s, u"Hans"_s, u"CN"_s);
        QTest::newRow("empty part") << u"en--US"_s << loc(u"en"_s, std::nullopt, u"US"_s);
        QTest::newRow("encoding only") << u".UTF-8"_s << loc(QString());
    }

    void languageTags()
    {
        QFETCH(QString, tag);
        QFETCH(Locale, expected);
        QCOMPARE(localeFromLanguageTag(tag), expected);
    }

    void delegate()
    {
        // Only the language decides: zh_HK and en_Latn_GB pass without being supported locales
        // themselves, and pt fails.
        QVERIFY(AppLocalizationsDelegate::supportsLocale(loc(u"zh"_s, std::nullopt, u"HK"_s)));
        QVERIFY(AppLocalizationsDelegate::supportsLocale(loc(u"en"_s, u"Latn"_s, u"GB"_s)));
        QVERIFY(!AppLocalizationsDelegate::supportsLocale(loc(u"pt"_s, std::nullopt, u"BR"_s)));

        const Locale en = loc(u"en"_s);
        const Locale zhCN = loc(u"zh"_s, std::nullopt, u"CN"_s);
        const Locale zhTW = loc(u"zh"_s, std::nullopt, u"TW"_s);
        using D = AppLocalizationsDelegate;
        // The first argument is the stored choice, the second the platform's list. An exact match
        // comes first; otherwise the language's default is taken, as zh_HK gives zh_CN.
        QCOMPARE(D::resolve(loc(u"zh"_s, std::nullopt, u"TW"_s), { en }), zhTW);
        QCOMPARE(D::resolve(loc(u"zh"_s, std::nullopt, u"HK"_s), {}), zhCN);
        QCOMPARE(D::resolve(loc(u"zh"_s), { zhTW }), zhCN); // the stored choice wins over the platform
        QCOMPARE(D::resolve(loc(u"en"_s, std::nullopt, u"US"_s), {}), en);
        // An unsupported stored choice goes straight to English; the platform's zh_TW is not
        // tried.
        QCOMPARE(D::resolve(loc(u"pt"_s, std::nullopt, u"BR"_s), { zhTW }), en);
        // With nothing stored, the platform's list is searched in order: de is unsupported and
        // passed over, then ja_JP gives ja.
        QCOMPARE(D::resolve(std::nullopt, { loc(u"de"_s, std::nullopt, u"DE"_s), loc(u"ja"_s, std::nullopt, u"JP"_s) }),
                 loc(u"ja"_s));
        // The script does not stop a match by country here, unlike the table lookup in
        // startupLoad, where zh_Hant_TW finds no table.
        QCOMPARE(D::resolve(std::nullopt, { loc(u"zh"_s, u"Hant"_s, u"TW"_s) }), zhTW);
        QCOMPARE(D::resolve(std::nullopt, {}), en);
        for (const Locale &supported : supportedLocales())
            QCOMPARE(D::resolve(supported, {}), supported);
    }
};

// Runs on a QCoreApplication, so no display is needed. The moc include below is required because
// the Q_OBJECT class is defined in this .cpp.
QTEST_GUILESS_MAIN(TestLocaleNames)
#include "tst_localenames.moc"
