// Panel HTML through the sanitizer: what an allow-list keeps and drops, the
// images handed to the caller, and the bounds that keep hostile nesting from
// costing the parser (and the rich-text layout after it) more than linear time.

#include "richtext/HtmlSanitizer.h"

#include <QRegularExpression>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace tv::richtext;

namespace {

QString repeat(const QString &unit, int times)
{
    QString out;
    out.reserve(unit.size() * times);
    for (int i = 0; i < times; ++i)
        out += unit;
    return out;
}

struct AllowListCase
{
    const char *name;
    QString input;
    QString output;
};

QList<AllowListCase> allowListCases()
{
    return {
        { "plain formatting", u"<p>Hi <b>there</b> <em>you</em></p>"_s, u"<p>Hi <b>there</b> <em>you</em></p>"_s },
        { "script and style go with their text", u"<style>p{}</style><p>a</p><script>alert(1)</script>"_s, u"<p>a</p>"_s },
        { "style sheet link", u"<link rel=stylesheet href=/dev/zero><p>x</p>"_s, u"<p>x</p>"_s },
        { "local image", u"<p><img src=\"/dev/zero\">x</p>"_s, u"<p>x</p>"_s },
        { "file image", u"<img src=\"file:///etc/passwd\" alt=\"a\">"_s, QString() },
        { "web image", u"<img src=\"https://cdn.example/a.png\" alt=\"A &amp; B\" onerror=\"x()\">"_s, u"<img src=\"https://cdn.example/a.png\" alt=\"A &amp; B\">"_s },
        { "web link", u"<a href=\"https://example.com/?a=1&amp;b=2\" onclick=\"x()\">go</a>"_s, u"<a href=\"https://example.com/?a=1&amp;b=2\">go</a>"_s },
        { "file link", u"<a href=\"file:///etc/passwd\">f</a>"_s, u"<a>f</a>"_s },
        { "script link", u"<a href=\"javascript:alert(1)\">j</a>"_s, u"<a>j</a>"_s },
        { "smb link", u"<a href=\"smb://host/share\">s</a>"_s, u"<a>s</a>"_s },
        { "footnote anchor", u"<sup><a href=\"#fn1\" id=\"fnref1\">1</a></sup>"_s, u"<sup><a id=\"fnref1\" href=\"#fn1\">1</a></sup>"_s },
        { "inline style reduced", u"<span style=\"color: red; background-image: url(/dev/zero); font-size: 900px\">r</span>"_s, u"<span style=\"color: red;\">r</span>"_s },
        { "forms and frames go", u"<iframe src=\"https://x\">i</iframe><form><input value=v><textarea>t</textarea></form>ok"_s, u"ok"_s },
        { "unknown element unwrapped", u"<blink2>text</blink2>"_s, u"text"_s },
        { "section as div", u"<section><h2>T</h2></section>"_s, u"<div><h2>T</h2></div>"_s },
        { "text escaped", u"a &lt;img src=x&gt; &amp; b"_s, u"a &lt;img src=x&gt; &amp; b"_s },
        { "svg dropped", u"<svg><style>@import url(/dev/zero)</style></svg>x"_s, u"x"_s },
        { "table kept", u"<table><tr><td colspan=\"999\">a</td></tr></table>"_s, u"<table><tbody><tr><td colspan=\"32\">a</td></tr></tbody></table>"_s },
        { "comment", u"a<!-- <img src=/dev/zero> -->b"_s, u"ab"_s },
    };
}

struct NestingCase
{
    const char *name;
    QString input;
    QString tag;
    int most;
};

// 22 nested tables took the rich-text layout minutes; what is written
// holds three at most, and no element deeper than the depth limit. The
// rich-text import costs about the same for every element or line: a budget
// for the whole document.
QList<NestingCase> nestingCases()
{
    return {
        { "22 tables", repeat(u"<table><tr><td>x"_s, 22), u"<table"_s, 3 },
        { "2000 divs", repeat(u"<div>"_s, 2000) + u"deep"_s, u"<div"_s, 12 },
        { "row of 500 cells", u"<table><tr>"_s + repeat(u"<td>c"_s, 500), u"<td"_s, 32 },
        { "2000 blockquotes", repeat(u"<blockquote>"_s, 2000), u"<blockquote"_s, 12 },
        { "12000 paragraphs", repeat(u"<p>x</p>"_s, 12000), u"<p>"_s, 2000 },
        { "12000 line breaks", repeat(u"x<br>"_s, 12000), u"<br>"_s, 2000 },
        { "preformatted lines", u"<pre>"_s + repeat(u"x\n"_s, 12000) + u"</pre>"_s, u"\n"_s, 2000 },
        { "400 images", repeat(u"<img src=\"https://e.example/a.png\">"_s, 400), u"<img"_s, 100 },
    };
}

// Units that nest when repeated (the parser's cost grows with the square of
// the depth).
QList<std::pair<const char *, QString>> nestingUnits()
{
    return {
        { "div", u"<div>"_s },
        { "list", u"<ul><li>"_s },
        { "formatting in blocks", u"<b><div>"_s },
        { "misnested formatting", u"<b><div></b>"_s },
        { "li dd", u"<li><dd>"_s },
        { "close hidden in comment", u"<div><!--</div>-->"_s },
        { "close hidden in attribute", u"<div title=\"</div>\">"_s },
        { "close across a cell", u"<div><table><td></div>"_s },
        { "close across a block", u"<span><div></span>"_s },
        { "reconstructed formatting", u"<div><b id=x></div>t"_s },
        { "style ends early", u"<style><!--</style><div>"_s },
        { "svg style", u"<svg><style><!--</style></div>--><div>"_s },
        { "script escape", u"<script><!--<script></script></div><div>"_s },
        { "quote in attribute name", u"<div a\"b><div>\""_s },
        { "option in bold", u"<option><b>"_s },
        { "button p", u"<p><button>"_s },
    };
}

// Documents at the limits: what a second pass could see differently.
struct LimitCase
{
    const char *name;
    QString input;
};

QList<LimitCase> limitCases()
{
    return {
        { "cells past the column limit", u"<table><tr>"_s + repeat(u"<td>c<b>d</b></td>"_s, 40) + u"</tr></table>"_s },
        { "rows past the row limit", u"<table>"_s + repeat(u"<tr><td>r</td></tr>"_s, 1010) + u"</table>"_s },
        { "tables past the element budget", repeat(u"<table><tr><td>a</td><td>b</td></tr></table>"_s, 600) },
        { "cells past the budget", u"<p>"_s + repeat(u"<b>x</b>"_s, 1998) + u"</p><table><tr><td>a</td><td>b</td><td>c</td></tr></table>"_s },
        { "blocks past the budget", repeat(u"<div>d</div>"_s, 2100) + u"<p>x</p>"_s },
        { "preformatted leading break", u"<pre>\n\nfirst\nsecond</pre>"_s },
        { "preformatted lines past the budget", u"<pre>"_s + repeat(u"a\n"_s, 2100) + u"</pre><pre>\n\nb</pre>"_s },
        { "images past the limit", repeat(u"<img src=\"https://e.example/a.png\" alt=\"alt\">"_s, 120) },
        { "long word", u"<p>"_s + QString(5000, u'w') + u"</p>"_s },
        { "long word across tags", u"<p>"_s + repeat(u"<i>ww</i><b>ww</b>"_s, 300) + u"</p>"_s },
        { "no-break spaces", u"<p>"_s + repeat(u"a&nbsp;"_s, 500) + u"</p>"_s },
        { "text past the cap", repeat(u"<p>"_s + QString(990, u'y') + u" </p>"_s, int(100000 / 990) + 5) },
        { "text in a table", u"<table>stray<tr><td>a</td>more</tr></table>"_s },
        { "deep table", repeat(u"<div>"_s, 11) + u"<table><tr><td>x</td></tr></table>"_s },
    };
}

} // namespace

class TestHtmlSanitizer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void allowList_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("output");
        for (const AllowListCase &c : allowListCases())
            QTest::newRow(c.name) << c.input << c.output;
    }
    void allowList()
    {
        QFETCH(QString, input);
        QFETCH(QString, output);
        QCOMPARE(sanitizePanelHtml(input), output);
    }

    void imagesGoToTheCaller()
    {
        QList<HtmlImage> seen;
        HtmlSanitizeOptions options;
        options.image = [&seen](const HtmlImage &image) {
            seen.append(image);
            return u"[img]"_s;
        };
        const QString out = sanitizePanelHtml(u"<p><img src=\" https://a/1.png \" alt=x><img src=/rel.png><img></p>"_s, options);
        QCOMPARE(out, u"<p>[img][img][img]</p>"_s);
        QCOMPARE(seen.size(), 3);
        QCOMPARE(seen[0].src, u"https://a/1.png"_s);
        QCOMPARE(seen[0].alt, u"x"_s);
        QCOMPARE(seen[1].src, u"/rel.png"_s);
        QVERIFY(seen[2].src.isEmpty());
    }

    void nestingBounded_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("tag");
        QTest::addColumn<int>("most");
        for (const NestingCase &c : nestingCases())
            QTest::newRow(c.name) << c.input << c.tag << c.most;
    }
    void nestingBounded()
    {
        QFETCH(QString, input);
        QFETCH(QString, tag);
        QFETCH(int, most);
        const QString out = sanitizePanelHtml(input);
        QVERIFY(out.count(tag) <= most);
        QVERIFY(out.count(tag) > 0);
        // The text stays.
        if (input.contains(u"deep"_s))
            QVERIFY(out.contains(u"deep"_s));
    }

    // The parse itself: before the bound, 100 KB nested this way took the
    // parser about a second (the cost grows with the square of the depth);
    // after it, the tree stays within a small multiple of the bound, which is
    // what keeps the parse linear (its time is the HTML benchmark's to judge).
    void parseDepthBounded_data()
    {
        QTest::addColumn<QString>("unit");
        for (const auto &[name, unit] : nestingUnits())
            QTest::newRow(name) << unit;
    }
    void parseDepthBounded()
    {
        QFETCH(QString, unit);
        const int cap = 128;
        const QByteArray input = repeat(unit, int(100 * 1024 / unit.size())).toUtf8();
        const QByteArray bounded = detail::boundHtmlNesting(input, cap);
        const int depth = detail::parsedDepth(bounded);
        QVERIFY2(depth <= 3 * cap + 8, qPrintable(u"depth %1"_s.arg(depth)));
    }

    // The output is a fixed point: sanitized again it stays as it is. Cell
    // text past the column limit used to be written directly inside <tr>,
    // and the second parse moved it out of the table.
    void outputIsAFixedPoint_data()
    {
        QTest::addColumn<QString>("input");
        for (const AllowListCase &c : allowListCases())
            QTest::newRow(c.name) << c.input;
        for (const NestingCase &c : nestingCases())
            QTest::newRow(c.name) << c.input;
        for (const auto &[name, unit] : nestingUnits())
            QTest::newRow(name) << repeat(unit, int(20 * 1024 / unit.size()));
        for (const LimitCase &c : limitCases())
            QTest::newRow(c.name) << c.input;
        // Found by the fuzz test: the unknown tag goes, leaving white space
        // first, which a second parse dropped.
        QTest::newRow("white space first") << QString::fromUtf8("<s\xbe\x85\xf8\xf6" "9223372036854775807 </div> -->");
    }
    void outputIsAFixedPoint()
    {
        QFETCH(QString, input);
        const QString once = sanitizePanelHtml(input);
        const QString twice = sanitizePanelHtml(once);
        if (twice != once) {
            qsizetype at = 0;
            while (at < once.size() && at < twice.size() && once[at] == twice[at])
                ++at;
            QFAIL(qPrintable(u"differs at %1: \"%2\" then \"%3\""_s.arg(at).arg(once.mid(std::max<qsizetype>(0, at - 40), 100),
                                                                                   twice.mid(std::max<qsizetype>(0, at - 40), 100))));
        }
    }

    // Cells past the column limit, rows past the row limit and table parts
    // past the element budget keep their text after their table, never
    // directly inside it.
    void lostTableTagsKeepTheirText()
    {
        const QString row = u"<table><tr>"_s + repeat(u"<td>c</td>"_s, 40) + u"<td>last</td></tr></table>after"_s;
        const QString out = sanitizePanelHtml(row);
        QCOMPARE(out.count(u"<td>"_s), 32);
        QVERIFY(out.contains(u"last"_s));
        QVERIFY(out.indexOf(u"last"_s) > out.indexOf(u"</table>"_s));
        QVERIFY(out.endsWith(u"after"_s));
        HtmlSanitizeOptions few;
        few.maxTableRows = 2;
        const QString rows = sanitizePanelHtml(u"<table><tr><td>1</td></tr><tr><td>2</td></tr><tr><td>3</td></tr></table>"_s, few);
        QCOMPARE(rows.count(u"<tr>"_s), 2);
        QVERIFY(rows.indexOf(u'3') > rows.indexOf(u"</table>"_s));
    }

    // A run of text without a place to break a line costs the layout the
    // square of its length: long runs get a zero-width space, and the text
    // in all stops at its cap with an ellipsis.
    void textIsBounded()
    {
        const QString word = sanitizePanelHtml(u"<p>"_s + QString(1000, u'x') + u"</p>"_s);
        QCOMPARE(word.count(QChar(0x200B)), 4);
        QCOMPARE(word.size(), 1000 + 4 + 7);
        // Runs go on through inline tags, not through blocks.
        const QString marked = sanitizePanelHtml(u"<p>"_s + repeat(u"<b>xxxxxxxxx</b>"_s, 30) + u"</p>"_s);
        QCOMPARE(marked.count(QChar(0x200B)), 1);
        const QString cells = sanitizePanelHtml(u"<table><tr>"_s + repeat(u"<td>xxxxxxxxx</td>"_s, 30) + u"</tr></table>"_s);
        QCOMPARE(cells.count(QChar(0x200B)), 0);
        HtmlSanitizeOptions small;
        small.maxTextLength = 50;
        const QString cut = sanitizePanelHtml(repeat(u"<p>ten chars</p>"_s, 20), small);
        QCOMPARE(cut.count(u"<p>"_s), 20);
        QVERIFY(cut.contains(QChar(0x2026)));
        QCOMPARE(QString(cut).remove(QRegularExpression(u"<[^>]*>"_s)).size(), 50);
    }

    // A well-formed document keeps all of its structure.
    void wellFormedUntouched()
    {
        QString doc;
        for (int i = 0; i < 300; ++i)
            doc += u"<p>Paragraph <b>bold</b> and <a href=\"https://e.example/\">link</a></p><ul><li>one</li><li>two</li></ul>"_s;
        QCOMPARE(detail::boundHtmlNesting(doc.toUtf8(), 128), doc.toUtf8());
        // Sloppy but common: unclosed paragraphs and items.
        const QString sloppy = repeat(u"<p>para<li>item<p>more"_s, 400);
        QCOMPARE(detail::boundHtmlNesting(sloppy.toUtf8(), 128), sloppy.toUtf8());
    }
};

QTEST_GUILESS_MAIN(TestHtmlSanitizer)
#include "tst_html_sanitizer.moc"
