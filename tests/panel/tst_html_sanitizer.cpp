// Panel HTML through the sanitizer: what an allow-list keeps and drops, the
// images handed to the caller, and the bounds that keep hostile nesting from
// costing the parser (and the rich-text layout after it) more than linear time.

#include "panel/HtmlSanitizer.h"

#include <QElapsedTimer>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace tv::panel;

namespace {

// The space is reserved up front, since the tests build inputs of about 100 KB from units of a few
// characters.
QString repeat(const QString &unit, int times)
{
    QString out;
    out.reserve(unit.size() * times);
    for (int i = 0; i < times; ++i)
        out += unit;
    return out;
}

} // namespace

// The tests work at two levels. The first ones compare or count what sanitizePanelHtml() writes;
// the last two call the detail functions directly, to see how deep the parser's tree gets and that
// ordinary documents pass the bound unchanged.
class TestHtmlSanitizer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The output is compared as a whole string, so the order of attributes, the quotes and the
    // escaping count as well as the elements.
    void allowList_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("output");
        QTest::newRow("plain formatting") << u"<p>Hi <b>there</b> <em>you</em></p>"_s << u"<p>Hi <b>there</b> <em>you</em></p>"_s;
        QTest::newRow("script and style go with their text")
            << u"<style>p{}</style><p>a</p><script>alert(1)</script>"_s << u"<p>a</p>"_s;
        QTest::newRow("style sheet link") << u"<link rel=stylesheet href=/dev/zero><p>x</p>"_s << u"<p>x</p>"_s;
        QTest::newRow("local image") << u"<p><img src=\"/dev/zero\">x</p>"_s << u"<p>x</p>"_s;
        // The image goes without a trace: its alt text is not left behind in its place.
        QTest::newRow("file image") << u"<img src=\"file:///etc/passwd\" alt=\"a\">"_s << QString();
        QTest::newRow("web image") << u"<img src=\"https://cdn.example/a.png\" alt=\"A &amp; B\" onerror=\"x()\">"_s
                                   << u"<img src=\"https://cdn.example/a.png\" alt=\"A &amp; B\">"_s;
        QTest::newRow("web link") << u"<a href=\"https://example.com/?a=1&amp;b=2\" onclick=\"x()\">go</a>"_s
                                  << u"<a href=\"https://example.com/?a=1&amp;b=2\">go</a>"_s;
        // Only the address is dropped. The element and its text stay, so the reader loses no
        // words.
        QTest::newRow("file link") << u"<a href=\"file:///etc/passwd\">f</a>"_s << u"<a>f</a>"_s;
        QTest::newRow("script link") << u"<a href=\"javascript:alert(1)\">j</a>"_s << u"<a>j</a>"_s;
        QTest::newRow("smb link") << u"<a href=\"smb://host/share\">s</a>"_s << u"<a>s</a>"_s;
        // A target inside the document, `#fn1`, is kept. The attributes come out in the
        // sanitizer's own order, with `id` before `href`, although the input has them the other
        // way round.
        QTest::newRow("footnote anchor") << u"<sup><a href=\"#fn1\" id=\"fnref1\">1</a></sup>"_s
                                         << u"<sup><a id=\"fnref1\" href=\"#fn1\">1</a></sup>"_s;
        // Declarations are judged one by one: the colour stays, while the one with a url() and the
        // oversized font go.
        QTest::newRow("inline style reduced")
            << u"<span style=\"color: red; background-image: url(/dev/zero); font-size: 900px\">r</span>"_s
            << u"<span style=\"color: red;\">r</span>"_s;
        // These elements go together with their content, so `i` and `t` vanish too, unlike the
        // text of the unknown element in the next row.
        QTest::newRow("forms and frames go") << u"<iframe src=\"https://x\">i</iframe><form><input value=v><textarea>t</textarea></form>ok"_s
                                             << u"ok"_s;
        QTest::newRow("unknown element unwrapped") << u"<blink2>text</blink2>"_s << u"text"_s;
        QTest::newRow("section as div") << u"<section><h2>T</h2></section>"_s << u"<div><h2>T</h2></div>"_s;
        QTest::newRow("text escaped") << u"a &lt;img src=x&gt; &amp; b"_s << u"a &lt;img src=x&gt; &amp; b"_s;
        QTest::newRow("svg dropped") << u"<svg><style>@import url(/dev/zero)</style></svg>x"_s << u"x"_s;
        // The parser adds the `tbody` that the input leaves out, and a column span of 999 is cut
        // to 32.
        QTest::newRow("table kept") << u"<table><tr><td colspan=\"999\">a</td></tr></table>"_s
                                    << u"<table><tbody><tr><td colspan=\"32\">a</td></tr></tbody></table>"_s;
        QTest::newRow("comment") << u"a<!-- <img src=/dev/zero> -->b"_s << u"ab"_s;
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
        // With a callback set, its return value is written in place of the image. It is also asked
        // about sources that would be dropped without one, such as a relative path or none at all.
        options.image = [&seen](const HtmlImage &image) {
            seen.append(image);
            return u"[img]"_s;
        };
        const QString out = sanitizePanelHtml(u"<p><img src=\" https://a/1.png \" alt=x><img src=/rel.png><img></p>"_s, options);
        QCOMPARE(out, u"<p>[img][img][img]</p>"_s);
        QCOMPARE(seen.size(), 3);
        // The spaces around the address in the input are gone by the time the caller sees it.
        QCOMPARE(seen[0].src, u"https://a/1.png"_s);
        QCOMPARE(seen[0].alt, u"x"_s);
        QCOMPARE(seen[1].src, u"/rel.png"_s);
        QVERIFY(seen[2].src.isEmpty());
    }

    // 22 nested tables took the rich-text layout minutes; what is written
    // holds three at most, and no element deeper than the depth limit.
    void nestingBounded_data()
    {
        // `most` is an upper limit for how often `tag` may occur in the output, not the exact
        // number expected.
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("tag");
        QTest::addColumn<int>("most");
        QTest::newRow("22 tables") << repeat(u"<table><tr><td>x"_s, 22) << u"<table"_s << 3;
        QTest::newRow("2000 divs") << repeat(u"<div>"_s, 2000) + u"deep"_s << u"<div"_s << 12;
        // The cells are siblings and not nested, so this row tests the limit on width: 500 cells
        // come down to 32 at most.
        QTest::newRow("row of 500 cells") << u"<table><tr>"_s + repeat(u"<td>c"_s, 500) << u"<td"_s << 32;
        QTest::newRow("2000 blockquotes") << repeat(u"<blockquote>"_s, 2000) << u"<blockquote"_s << 12;
        // The rich-text import costs about the same for every element or
        // line: a budget for the whole document.
        QTest::newRow("12000 paragraphs") << repeat(u"<p>x</p>"_s, 12000) << u"<p>"_s << 2000;
        QTest::newRow("12000 line breaks") << repeat(u"x<br>"_s, 12000) << u"<br>"_s << 2000;
        // Line breaks inside `pre` are plain characters, so they are counted as such and fall
        // under the same budget as paragraphs.
        QTest::newRow("preformatted lines") << u"<pre>"_s + repeat(u"x\n"_s, 12000) + u"</pre>"_s << u"\n"_s << 2000;
        QTest::newRow("400 images") << repeat(u"<img src=\"https://e.example/a.png\">"_s, 400) << u"<img"_s << 100;
    }
    void nestingBounded()
    {
        QFETCH(QString, input);
        QFETCH(QString, tag);
        QFETCH(int, most);
        const QString out = sanitizePanelHtml(input);
        QVERIFY(out.count(tag) <= most);
        // Without this, a sanitizer that dropped everything would pass the limit above.
        QVERIFY(out.count(tag) > 0);
        // The text stays.
        if (input.contains(u"deep"_s))
            QVERIFY(out.contains(u"deep"_s));
    }

    // The parse itself: before the bound, 100 KB nested this way took the
    // parser about a second (the cost grows with the square of the depth);
    // after it, the tree stays within a small multiple of the bound.
    void parseDepthBounded_data()
    {
        // Each unit is repeated until it fills about 100 KB. Many rows hold an end tag that closes
        // nothing for the parser, so a bound that simply counted start and end tags would believe
        // the depth stays level while it grows.
        QTest::addColumn<QString>("unit");
        QTest::newRow("div") << u"<div>"_s;
        QTest::newRow("list") << u"<ul><li>"_s;
        QTest::newRow("formatting in blocks") << u"<b><div>"_s;
        QTest::newRow("misnested formatting") << u"<b><div></b>"_s;
        QTest::newRow("li dd") << u"<li><dd>"_s;
        // The `</div>` stands in a comment, so each repetition opens one more div and closes none.
        QTest::newRow("close hidden in comment") << u"<div><!--</div>-->"_s;
        QTest::newRow("close hidden in attribute") << u"<div title=\"</div>\">"_s;
        // An end tag inside a table cell does not reach a div opened outside the table, so that
        // div stays open.
        QTest::newRow("close across a cell") << u"<div><table><td></div>"_s;
        QTest::newRow("close across a block") << u"<span><div></span>"_s;
        QTest::newRow("reconstructed formatting") << u"<div><b id=x></div>t"_s;
        // Style content is raw text that ends at the first `</style>`, even after `<!--`, so the
        // div behind it is a real element. Inside svg, in the next row, the same `<!--` does start
        // a comment.
        QTest::newRow("style ends early") << u"<style><!--</style><div>"_s;
        QTest::newRow("svg style") << u"<svg><style><!--</style></div>--><div>"_s;
        QTest::newRow("script escape") << u"<script><!--<script></script></div><div>"_s;
        QTest::newRow("quote in attribute name") << u"<div a\"b><div>\""_s;
        QTest::newRow("option in bold") << u"<option><b>"_s;
        QTest::newRow("button p") << u"<p><button>"_s;
    }
    void parseDepthBounded()
    {
        QFETCH(QString, unit);
        const int cap = 128;
        // The division rounds down, so the input stays within 100 KB. For `<div>` with 5
        // characters it gives 102400 / 5 = 20480 copies.
        const QByteArray input = repeat(unit, int(100 * 1024 / unit.size())).toUtf8();
        const QByteArray bounded = detail::boundHtmlNesting(input, cap);
        QElapsedTimer timer;
        timer.start();
        // Only the parse of the bounded text is timed, not the bounding before it.
        const int depth = detail::parsedDepth(bounded);
        const qint64 ms = timer.elapsed();
        // The limit is 3 * 128 + 8 = 392 levels. It is above the cap because the parser adds
        // elements of its own, and still tiny beside thousands of nested units.
        QVERIFY2(depth <= 3 * cap + 8, qPrintable(u"depth %1"_s.arg(depth)));
        QVERIFY2(ms < 400, qPrintable(u"%1 ms"_s.arg(ms)));
    }

    // A well-formed document keeps all of its structure.
    void wellFormedUntouched()
    {
        // 300 repetitions are more than the cap of 128, but they stand side by side. The
        // comparison is byte for byte, so the bound must not rewrite what it lets through.
        QString doc;
        for (int i = 0; i < 300; ++i)
            doc += u"<p>Paragraph <b>bold</b> and <a href=\"https://e.example/\">link</a></p><ul><li>one</li><li>two</li></ul>"_s;
        QCOMPARE(detail::boundHtmlNesting(doc.toUtf8(), 128), doc.toUtf8());
        // Sloppy but common: unclosed paragraphs and items.
        const QString sloppy = repeat(u"<p>para<li>item<p>more"_s, 400);
        // The parser closes an open paragraph or item when the next one starts, so these 1200
        // start tags without end tags stay shallow. A bound that took each of them as one more
        // level would cut the text at 128.
        QCOMPARE(detail::boundHtmlNesting(sloppy.toUtf8(), 128), sloppy.toUtf8());
    }
};

// The sanitizer needs no widgets, so a QCoreApplication is enough and the test runs without a
// display.
QTEST_GUILESS_MAIN(TestHtmlSanitizer)
#include "tst_html_sanitizer.moc"
