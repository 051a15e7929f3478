// The panel's loose value readers, the panel time format, the two Markdown
// tests and the normalisation of content to HTML.

#include "panel/PanelContent.h"

#include <QTest>

using namespace Qt::StringLiterals;
using namespace tv;
using namespace tv::panel;

// Checks the functions that read loosely typed panel values as numbers and text, and those that
// turn panel content into HTML. Each data slot fills a table, and the slot of the same name
// without the suffix runs once per row and fetches the columns by name. The slots share no state,
// so a row can be added or run alone. The normalisation slot hands looksLikeMarkdown to the
// converter as the test that picks out Markdown, so a change to that rule can move rows in two
// tables.
class TestPanelContent : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void valueReaders_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<qint64>("orZero");
        QTest::addColumn<bool>("hasInt");
        QTest::addColumn<QString>("text");
        // Digits inside a text count as an integer, while the letters two rows of numbers further
        // down give none and read as zero.
        QTest::newRow("text 12") << u"\"12\""_s << qint64(12) << true << u"12"_s;
        QTest::newRow("12.9") << u"12.9"_s << qint64(12) << true << u"12.9"_s;
        // Fractions are cut toward zero: -12.9 gives -12, where rounding down would give -13.
        QTest::newRow("-12.9") << u"-12.9"_s << qint64(-12) << true << u"-12.9"_s;
        QTest::newRow("letters") << u"\"abc\""_s << qint64(0) << false << u"abc"_s;
        // A bool is not taken for 1 or 0: it yields no integer, although it has the text form
        // "true".
        QTest::newRow("bool") << u"true"_s << qint64(0) << false << u"true"_s;
        QTest::newRow("null") << u"null"_s << qint64(0) << false << QString();
        QTest::newRow("5") << u"5"_s << qint64(5) << true << u"5"_s;
        QTest::newRow("list") << u"[1]"_s << qint64(0) << false << u"[1]"_s;
        // 1e300 lies far outside the range of qint64, so the readers must report no integer
        // instead of converting it.
        QTest::newRow("huge float") << u"1e300"_s << qint64(0) << false << u"1e+300"_s;
    }
    void valueReaders()
    {
        QFETCH(QString, json);
        QFETCH(qint64, orZero);
        QFETCH(bool, hasInt);
        QFETCH(QString, text);
        const Json value = Json::parse(json.toStdString());
        QCOMPARE(asIntOrZero(value), orZero);
        QCOMPARE(asIntOrNull(value).has_value(), hasInt);
        // The optional may be dereferenced only when it holds a value; then both integer readers
        // must agree.
        if (hasInt)
            QCOMPARE(*asIntOrNull(value), orZero);
        QCOMPARE(asTextOrEmpty(value), text);
    }

    void panelTimeIsLocal()
    {
        // The test runs with TZ eight hours east of UTC.
        QCOMPARE(formatPanelTime(0), u"1970-01-01 08:00"_s);
        // 1700000000 is 22:13:20 UTC on 14 November 2023, so eight hours more give 06:13 on the
        // next day. The seconds are dropped.
        QCOMPARE(formatPanelTime(1700000000), u"2023-11-15 06:13"_s);
    }

    // One table serves both tests: "notice" is the answer due from looksLikeMarkdown, "article"
    // the one due from looksLikeMarkdownArticle. They part on a lone table row and on plain text
    // of four lines.
    void markdownTests_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("notice");
        QTest::addColumn<bool>("article");
        QTest::newRow("heading") << u"# Title"_s << true << true;
        QTest::newRow("hash without blank") << u"#Title"_s << false << false;
        QTest::newRow("table row") << u"| a | b |"_s << true << false;
        QTest::newRow("four plain lines") << u"a\nb\nc\nd"_s << false << true;
        // Same line count as the row above, but one less-than sign stops the article test from
        // taking the lines for Markdown.
        QTest::newRow("four lines with <") << u"a\nb <\nc\nd"_s << false << false;
        QTest::newRow("html with italic word") << u"<p>an *important* note</p>"_s << true << true;
        QTest::newRow("empty") << QString() << false << false;
        QTest::newRow("blank") << u"  \n "_s << false << false;
        QTest::newRow("bold") << u"some **bold** text"_s << true << true;
        QTest::newRow("link") << u"see [here](https://x)"_s << true << true;
        QTest::newRow("numbered") << u"1. first"_s << true << true;
        QTest::newRow("rule") << u"text\n---\nmore"_s << true << true;
        QTest::newRow("fence") << u"```\ncode\n```"_s << true << true;
        QTest::newRow("inline code over lines") << u"a `b\nc` d"_s << true << true;
        QTest::newRow("quote") << u"> said"_s << true << true;
        QTest::newRow("plain") << u"Hello there"_s << false << false;
        // White space in these rules is the JavaScript set the panel's web
        // front ends use: it takes line breaks and the Unicode spaces too.
        QTest::newRow("\\s: hash, ideographic space") << u"#\u3000标题"_s << true << true;
        QTest::newRow("\\s: bullet, no-break space") << u"-\u00A0item"_s << true << true;
        QTest::newRow("\\s: lone hash before a line break") << u"#\nnext"_s << true << true;
        QTest::newRow("\\s: blank of ideographic spaces only") << u"\u3000\u3000"_s << false << false;
        QTest::newRow("\\s: quote, tab") << u">\tsaid"_s << true << true;
        // U+200D is a format character and not white space, so no blank follows the hash and there
        // is no heading.
        QTest::newRow("\\s: hash, zero-width joiner is no space") << u"#\u200Dx"_s << false << false;
    }
    void markdownTests()
    {
        QFETCH(QString, text);
        QFETCH(bool, notice);
        QFETCH(bool, article);
        QCOMPARE(looksLikeMarkdown(text), notice);
        QCOMPARE(looksLikeMarkdownArticle(text), article);
    }

    void normalisation_data()
    {
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("html");
        QTest::newRow("plain text: one paragraph") << u"Hello\nworld"_s << u"<p>Hello\nworld</p>"_s;
        QTest::newRow("less-than and blank: not a tag") << u"a < b"_s << u"<p>a < b</p>"_s;
        QTest::newRow("upper-case tag: HTML as it is") << u"<DIV>x</DIV>"_s << u"<DIV>x</DIV>"_s;
        QTest::newRow("html") << u"<p>hi</p>"_s << u"<p>hi</p>"_s;
        // Empty content still yields a paragraph element, not an empty string.
        QTest::newRow("empty") << QString() << u"<p></p>"_s;
        QTest::newRow("markdown") << u"# Title"_s << u"<h1 id=\"title\">Title</h1>\n"_s;
        // "Hello, World!" and "Hello World" both reduce to hello-world, so the second id gets the
        // suffix -1. The line of equals signs makes the text above it a first-level heading.
        QTest::newRow("heading ids: GitHub slugs, repeats numbered")
            << u"# Hello, World!\n\n## Hello World\n\nSetext\n===="_s
            << u"<h1 id=\"hello-world\">Hello, World!</h1>\n<h2 id=\"hello-world-1\">Hello World</h2>\n<h1 id=\"setext\">Setext</h1>\n"_s;
        QTest::newRow("heading id of CJK and inline markup")
            << u"## 安装 `v2` *now*"_s << u"<h2 id=\"安装-v2-now\">安装 <code>v2</code> <em>now</em></h2>\n"_s;
        // The swatch colour is written as lower-case hex: rgb(255, 0, 0) becomes #ff0000, and
        // hsl(120, 100%, 25%) is green at half strength, 127.5 rounded to 128, which gives
        // #008000. Five hex digits or a colour name get no swatch.
        QTest::newRow("colour swatch in a code span")
            << u"`#0969DA` `rgb(255, 0, 0)` `hsl(120, 100%, 25%)` `#12345` `red`"_s
            << u"<p><code>#0969DA <span style=\"color: #0969da;\">\u25CF</span></code> "
               u"<code>rgb(255, 0, 0) <span style=\"color: #ff0000;\">\u25CF</span></code> "
               u"<code>hsl(120, 100%, 25%) <span style=\"color: #008000;\">\u25CF</span></code> "
               u"<code>#12345</code> <code>red</code></p>\n"_s;
        QTest::newRow("no swatch in a code block") << u"```\n#ffffff\n```"_s << u"<pre><code>#ffffff\n</code></pre>\n"_s;
        QTest::newRow("markdown keeps inline html")
            << u"**bold** <span>x</span>"_s << u"<p><strong>bold</strong> <span>x</span></p>\n"_s;
        QTest::newRow("table")
            << u"| a | b |\n|---|---|\n| 1 | 2 |"_s
            << u"<table>\n<thead>\n<tr>\n<th>a</th>\n<th>b</th>\n</tr>\n</thead>\n<tbody>\n<tr>\n<td>1</td>\n<td>2</td>\n</tr>\n</tbody>\n</table>\n"_s;
    }
    void normalisation()
    {
        QFETCH(QString, content);
        QFETCH(QString, html);
        QCOMPARE(panelContentToHtml(content, looksLikeMarkdown), html);
    }

    void markdownExtensions()
    {
        const QString html = markdownToHtml(u"- [x] done\n- [ ] open\n\n~~old~~ www.example.com"_s);
        // The document view draws no form controls: task boxes are glyphs.
        QVERIFY(!html.contains(u"<input"_s));
        QVERIFY(html.contains(u"\u2611 done"_s));
        QVERIFY(html.contains(u"\u2610 open"_s));
        QVERIFY(html.contains(u"<del>old</del>"_s));
        // A bare www address becomes a link, and the scheme http is put in front because the text
        // has none.
        QVERIFY(html.contains(u"href=\"http://www.example.com\""_s));
        QVERIFY(html.endsWith(u'\n'));
    }
};

QTEST_MAIN(TestPanelContent)
#include "tst_panel_content.moc"
