// Panel HTML from arrival to a laid-out document (a timed tool; prints its
// figures). The clock starts when the notice is to be shown, which is when
// the user's wait starts, and stops when the document is laid out at the
// dialog's width: the sanitizer (parse, nesting bound, allow-list) on its
// worker, then the rich-text import and the layout on the GUI thread. Each
// document is 100 KB of one shape the fuzz campaign found costly (nesting,
// wide rows, many images, line breaks, one long word) or of an ordinary
// notice; the figure that counts is the worst of them. Beside it: the GUI
// thread's CPU time (what the window cannot answer for; on a busy machine
// the wall clock also counts waiting for a core) and the sanitizer alone.
// Goal: 50 ms for 100 KB; the exit status fails when it is missed (not in a
// smoke run, which checks that the work was done).

#include "../BenchSmoke.h"
#include "richtext/HtmlSanitizer.h"
#include "widgets/HtmlView.h"
#include "widgets/KitTheme.h"
#include "../BenchGoals.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTextDocument>
#include <QThreadPool>
#include <algorithm>
#include <ctime>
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

// The notice view as the dialog shows it: the document set and laid out at
// the dialog's width (the images start loading and show placeholders).
double threadCpuMs()
{
    timespec ts {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

double g_cpuMs = 0;

double layoutOnce(const QString &html, const QString &styles, int &characters)
{
    widgets::HtmlDocumentView view;
    view.resize(720, 600);
    QElapsedTimer t;
    t.start();
    const double cpu = threadCpuMs();
    QEventLoop loop;
    QObject::connect(&view, &widgets::HtmlDocumentView::documentShown, &loop, &QEventLoop::quit);
    view.setDocumentHtml(html, styles);
    if (view.isLoading())
        loop.exec();
    view.document()->size();
    const double ms = double(t.nsecsElapsed()) / 1e6;
    g_cpuMs = threadCpuMs() - cpu;
    characters = view.document()->characterCount();
    return ms;
}

double g_sanitizerCpuMs = 0;

// The sanitizer alone.
double sanitizeOnce(const QString &html)
{
    QElapsedTimer t;
    t.start();
    const double cpu = threadCpuMs();
    const QString clean = richtext::sanitizePanelHtml(html);
    const double ms = double(t.nsecsElapsed()) / 1e6;
    g_sanitizerCpuMs = threadCpuMs() - cpu;
    return clean.isNull() ? -1 : ms;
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
        { "preformatted breaks", u"<pre>"_s + fill(u"\n"_s) + u"</pre>"_s },
        { "paragraphs", fill(u"<p>x</p>"_s) },
        { "line breaks", u"<p>"_s + fill(u"<br>"_s) + u"</p>"_s },
        { "one long word", u"<p>"_s + fill(u"w"_s) + u"</p>"_s },
        { "markup characters", fill(u"&gt;"_s) },
    };
    int warm = 0;
    layoutOnce(shapes.first().html, styles, warm);
    double worst = 0;
    // CPU time of the GUI thread and of the sanitizer together: the wait on
    // an idle machine, whatever the load of this one.
    double worstWork = 0;
    const char *worstName = "";
    bool done = true;
    for (const Shape &shape : shapes) {
        QList<double> times;
        QList<double> cpu;
        QList<double> sanitizer;
        QList<double> work;
        int characters = 0;
        for (int i = 0; i < 5; ++i) {
            times.append(layoutOnce(shape.html, styles, characters));
            cpu.append(g_cpuMs);
            sanitizer.append(sanitizeOnce(shape.html));
            work.append(cpu.last() + g_sanitizerCpuMs);
        }
        std::sort(times.begin(), times.end());
        std::sort(cpu.begin(), cpu.end());
        std::sort(sanitizer.begin(), sanitizer.end());
        std::sort(work.begin(), work.end());
        worstWork = std::max(worstWork, work.at(work.size() / 2));
        const double median = times.at(times.size() / 2);
        // The work was done: text came out of every document.
        done = done && characters > 0;
        std::printf("%-22s %4lld KB  median %7.2f ms  (thread CPU %6.2f ms; sanitizer alone %6.2f ms; %d characters)\n",
                    shape.name, qlonglong(shape.html.size() / 1024), median, cpu.at(cpu.size() / 2),
                    sanitizer.at(sanitizer.size() / 2), characters);
        if (median > worst) {
            worst = median;
            worstName = shape.name;
        }
    }
    QThreadPool::globalInstance()->waitForDone();
    std::printf("worst work (GUI thread CPU + sanitizer CPU): %.2f ms\n", worstWork);
    std::printf("worst document (%s): %.2f ms for 100 KB (goal: at most 50 ms) %s%s\n", worstName, worst,
                worst <= 50.0 ? "met" : "MISSED", done ? "" : "  (NOT DONE)");
    tv::bench::atMost("worst 100 KB document", worst, 50, "ms");
    return tv::bench::exitStatus(done);
}
