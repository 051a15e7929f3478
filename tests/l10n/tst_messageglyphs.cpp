// The Chinese and Japanese texts on screen: a small widget showing translated
// texts is grabbed offscreen, and every character of every row of those
// tables is laid out with the application font (and the fonts it falls back
// on) to make sure none shows as a missing glyph.

#include "l10n/AppLocalizations.h"
#include "l10n/MessageFixture.h"
#include "l10n/MessageLookup.h"

#include <QApplication>
#include <QDir>
#include <QFontDatabase>
#include <QGlyphRun>
#include <QImage>
#include <QLabel>
#include <QRawFont>
#include <QTest>
#include <QTextLayout>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;
using namespace tv::l10n;
using namespace tv::l10n::test;

namespace {

// The characters of `text` that no font can show: laid out with `font` and
// its fallbacks, a glyph run that maps a character to glyph 0 (.notdef) or
// whose font lacks the character means a missing glyph.
QString missingCharacters(const QString &text, const QFont &font)
{
    QTextLayout layout(text, font);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(1e6);
    layout.endLayout();

    const QList<QGlyphRun> runs = layout.glyphRuns();
    QString missing;
    for (const QGlyphRun &run : runs) {
        for (quint32 glyph : run.glyphIndexes()) {
            if (glyph == 0)
                missing += u"[.notdef in "_s + run.rawFont().familyName() + u']';
        }
    }
    for (const uint ucs4 : text.toUcs4()) {
        if (QChar::isSpace(ucs4))
            continue;
        const bool shown
            = std::any_of(runs.begin(), runs.end(), [&](const QGlyphRun &run) { return run.rawFont().supportsCharacter(ucs4); });
        if (!shown)
            missing += QString::fromUcs4(reinterpret_cast<const char32_t *>(&ucs4), 1);
    }
    return missing;
}

QStringList allTexts(const QString &locale)
{
    const MessageTable *table = findMessageTable(locale);
    const auto catalogue = readMessageFixture(u"en"_s);
    if (!table || !catalogue)
        qFatal("no table or fixture for %s", qUtf8Printable(locale));
    QStringList texts;
    for (const FixtureRow &row : *catalogue)
        texts.append((*table->messages.find(row.key))(sampleArgs(row.argNames)));
    return texts;
}

} // namespace

class TestMessageGlyphs : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cjkFontInstalled()
    {
        const QStringList families = QFontDatabase::families(QFontDatabase::SimplifiedChinese)
            + QFontDatabase::families(QFontDatabase::TraditionalChinese) + QFontDatabase::families(QFontDatabase::Japanese);
        QVERIFY2(families.filter(u"CJK"_s).size() > 0, "no CJK font found (the package fonts-noto-cjk provides one)");
        // The check itself sees a character that no installed font has (a
        // Tangut ideograph).
        QVERIFY(!missingCharacters(u"\U00017000"_s, QApplication::font()).isEmpty());
        QVERIFY(missingCharacters(u"设置 設定 設定"_s, QApplication::font()).isEmpty());
    }

    void screenshot_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("country");
        QTest::newRow("zh_CN") << u"zh_CN"_s << u"zh"_s << u"CN"_s;
        QTest::newRow("zh_TW") << u"zh_TW"_s << u"zh"_s << u"TW"_s;
        QTest::newRow("ja") << u"ja"_s << u"ja"_s << QString();
    }
    void screenshot()
    {
        QFETCH(QString, locale);
        QFETCH(QString, language);
        QFETCH(QString, country);
        AppLocalizations::load(
            Locale { language, std::nullopt, country.isEmpty() ? std::nullopt : std::optional<QString>(country) });
        QVERIFY(currentMessageTable() == findMessageTable(locale));
        const AppLocalizations &l10n = AppLocalizations::current();

        // A settings-like page: a title, a few items with descriptions, a
        // message with arguments and the language list.
        QWidget page;
        page.setObjectName(u"messagePage"_s);
        auto *layout = new QVBoxLayout(&page);
        const QStringList lines {
            l10n.settings(),
            l10n.language() + u"  "_s + l10n.defaultText(),
            l10n.tun() + u" — "_s + l10n.tunDesc(),
            l10n.systemProxy() + u" — "_s + l10n.systemProxyDesc(),
            l10n.outboundMode() + u": "_s + l10n.rule() + u" / "_s + l10n.global() + u" / "_s + l10n.direct(),
            l10n.deleteTip(l10n.profile()),
            l10n.retryWithCount(1, 3) + u"  "_s + l10n.loading(),
            l10n.paymentConfirmDescription(),
            l10n.en() + u" · "_s + l10n.ja() + u" · "_s + l10n.ko() + u" · "_s + l10n.ru() + u" · "_s + l10n.vi() + u" · "_s
                + l10n.zh_CN() + u" · "_s + l10n.zh_TW(),
        };
        for (const QString &text : lines)
            layout->addWidget(new QLabel(text, &page));
        page.resize(page.sizeHint());

        const QImage shot = page.grab().toImage();
        QVERIFY(!shot.isNull());
        QVERIFY(shot.width() > 100 && shot.height() > 100);
        // Text was drawn: the picture is not one colour.
        const QRgb background = shot.pixel(0, 0);
        qsizetype inked = 0;
        for (int y = 0; y < shot.height(); ++y) {
            for (int x = 0; x < shot.width(); ++x)
                inked += shot.pixel(x, y) != background;
        }
        QVERIFY(inked > 1000);
        const QString dir = qEnvironmentVariable("HOME", QDir::tempPath());
        shot.save(dir + u"/messages_"_s + locale + u".png"_s);

        for (const QString &text : lines)
            QCOMPARE(missingCharacters(text, page.font()), QString());
    }

    // Every character of every row, not only those on the page above.
    void everyRowHasGlyphs_data()
    {
        QTest::addColumn<QString>("locale");
        for (const char *locale : { "zh_CN", "zh_TW", "ja" })
            QTest::newRow(locale) << QString::fromLatin1(locale);
    }
    void everyRowHasGlyphs()
    {
        QFETCH(QString, locale);
        const QFont font = QApplication::font();
        QStringList failures;
        for (const QString &text : allTexts(locale)) {
            const QString missing = missingCharacters(text, font);
            if (!missing.isEmpty())
                failures.append(text + u": "_s + missing);
        }
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join(u'\n')));
    }
};

QTEST_MAIN(TestMessageGlyphs)
#include "tst_messageglyphs.moc"
