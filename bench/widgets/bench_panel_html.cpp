// Panel HTML from arrival to a laid-out document (a timed tool; prints its
// figures). The clock starts when the notice is to be shown, which is when
// the user's wait starts: the sanitizer (parse, nesting bound, allow-list),
// the rich-text import and the layout at the dialog's width, as the notice
// view does it. Each document is 100 KB of one shape the fuzz campaign found
// costly (nesting, wide rows, many images) or of an ordinary notice; the
// figure that counts is the worst of them. Goal: 50 ms for 100 KB.

#include "panel/HtmlSanitizer.h"
#include "widgets/HtmlView.h"
#include "widgets/KitTheme.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTextDocument>
#include <algorithm>
#include <cstdio>

using namespace Qt::StringLiterals;
using namespace tv;

namespace {

QString fill(const QString &unit, qsizetype bytes = 100 * 1024)
{
    QString out;
    while (out.size() < bytes)
        out += unit;
    return out;
}

struct Shape
{
    const char *name;
    QString html;
};

double g_sanitizeMs = 0;
double g_importMs = 0;

double layoutOnce(const QString &html, const QString &styles, int &characters)
{
    QElapsedTimer t;
    t.start();
    panel::HtmlSanitizeOptions options;
    // As the view does while images load: a small placeholder each.
    options.image = [](const panel::HtmlImage &image) -> QString {
        return u"<img src=\""_s + image.src.toHtmlEscaped() + u"\" width=\"24\" height=\"24\">"_s;
    };
    const QString clean = panel::sanitizePanelHtml(html, options);
    g_sanitizeMs = double(t.nsecsElapsed()) / 1e6;
    QTextDocument doc;
    doc.setDefaultStyleSheet(styles);
    doc.setHtml(clean);
    g_importMs = double(t.nsecsElapsed()) / 1e6 - g_sanitizeMs;
    doc.setTextWidth(672);
    doc.size();
    const double ms = double(t.nsecsElapsed()) / 1e6;
    characters = doc.characterCount();
    return ms;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString styles = widgets::noticeHtmlStyles(widgets::KitTheme::instance().palette());
    const QList<Shape> shapes = {
        { "ordinary notice", fill(u"<h2>Title</h2><p>Text with <b>bold</b>, <em>slant</em> and a "
                                  u"<a href=\"https://e.example/x\">link</a>.</p><ul><li>one</li><li>two</li></ul>"_s) },
        { "nested tables", fill(u"<table><tr><td>x"_s) },
        { "nested divs", fill(u"<div>"_s) },
        { "nested lists", fill(u"<ul><li>"_s) },
        { "nested blockquotes", fill(u"<blockquote>"_s) },
        { "misnested formatting", fill(u"<b><div></b>"_s) },
        { "items in definitions", fill(u"<li><dd>"_s) },
        { "formatting with ids", fill(u"<div><b id=x></div>t"_s) },
        { "one wide row", u"<table><tr>"_s + fill(u"<td>c"_s) },
        { "many small tables", fill(u"<table><tr><td>a</td><td>b</td></tr></table>"_s) },
        { "many images", fill(u"<img src=\"https://img.invalid/a.png\" alt=\"a\">"_s) },
        { "styled spans", fill(u"<span style=\"color: red; font-weight: 700\">x"_s) },
        { "preformatted", u"<pre>"_s + fill(u"line of code with    spaces\n"_s) + u"</pre>"_s },
    };
    int warm = 0;
    layoutOnce(shapes.first().html, styles, warm);
    double worst = 0;
    const char *worstName = "";
    bool done = true;
    for (const Shape &shape : shapes) {
        QList<double> times;
        int characters = 0;
        for (int i = 0; i < 5; ++i)
            times.append(layoutOnce(shape.html, styles, characters));
        std::sort(times.begin(), times.end());
        const double median = times.at(times.size() / 2);
        // The work was done: text came out of every document.
        done = done && characters > 1;
        std::printf("%-22s %6lld KB  median %7.2f ms  (sanitizer %.2f ms, import %.2f ms; %d characters)\n", shape.name,
                    qlonglong(shape.html.size() / 1024), median, g_sanitizeMs, g_importMs, characters);
        if (median > worst) {
            worst = median;
            worstName = shape.name;
        }
    }
    std::printf("worst document (%s): %.2f ms for 100 KB (goal: at most 50 ms) %s%s\n", worstName, worst,
                worst <= 50.0 ? "met" : "MISSED", done ? "" : "  (NOT DONE)");
    return done ? 0 : 1;
}
