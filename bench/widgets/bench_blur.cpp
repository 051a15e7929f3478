// A dialog's road from the ask to its first frame over a window of what a
// page holds (text, buttons, fields and a long list), in a navigator of
// 1600x1000 (a timed tool; prints its figures): the clock starts when the
// dialog is asked for, which is when the user's wait starts, and stops at
// the dialog route's first paint. Goal: 10 ms. The blurred snapshot of the
// window behind it, a part of that road, is timed alone too, at 1000x700 and
// 1600x1000.

#include "widgets/AppDialog.h"
#include "widgets/Navigator.h"
#include "../BenchGoals.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <algorithm>
#include <cstdio>

using namespace tv;

namespace {

QWidget *pageLikeWindow()
{
    auto *window = new QWidget;
    auto *grid = new QGridLayout(window);
    for (int row = 0; row < 6; ++row) {
        grid->addWidget(new QLabel(QStringLiteral("Subscription %1 — 12.5 GB of 100 GB used, renews on the 12th").arg(row)), row, 0);
        grid->addWidget(new QLineEdit(QStringLiteral("user%1@tarnvale.test").arg(row)), row, 1);
        grid->addWidget(new QPushButton(QStringLiteral("Connect")), row, 2);
    }
    auto *list = new QListWidget;
    for (int i = 0; i < 300; ++i)
        list->addItem(QStringLiteral("Node %1 · Hong Kong · 42 ms · 中文 名称").arg(i));
    grid->addWidget(list, 6, 0, 1, 3);
    return window;
}

struct Figure
{
    double median = 0;
    double worst = 0;
    double medianWithFrame = 0; // and the first frame of the route's background
    bool done = false;
};

Figure measure(QWidget *window, QSize size, int runs)
{
    window->resize(size);
    window->show();
    QApplication::processEvents();
    QList<double> times;
    QList<double> withFrame;
    bool done = true;
    QImage frame(size, QImage::Format_ARGB32_Premultiplied);
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        const QImage img = widgets::blurredSnapshot(window);
        times.append(double(t.nsecsElapsed()) / 1e6);
        // The route's first frame: the picture scaled up once and drawn.
        widgets::BlurredBackground background(img);
        QPainter p(&frame);
        background.draw(p, frame.rect());
        withFrame.append(double(t.nsecsElapsed()) / 1e6);
        // The work was done: a picture of the window, not one flat colour.
        done = done && !img.isNull() && img.width() * 4 >= size.width() && img.pixel(0, 0) != img.pixel(img.width() / 2, img.height() / 2);
    }
    std::sort(times.begin(), times.end());
    std::sort(withFrame.begin(), withFrame.end());
    return Figure { times.at(times.size() / 2), times.last(), withFrame.at(withFrame.size() / 2), done };
}

// Notes the first paint of the watched widget.
class FirstPaint : public QObject
{
public:
    qint64 paintNs = 0;
    const QElapsedTimer *clock = nullptr;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && paintNs == 0)
            paintNs = clock->nsecsElapsed();
        return false;
    }
};

// The road from the ask to the dialog's first frame: the medians of `runs`
// opens (and the first open apart), and whether each dialog painted.
struct Road
{
    double first = 0;
    double median = 0;
    double worst = 0;
    bool done = true;
};

Road dialogRoad(int runs)
{
    widgets::Navigator navigator;
    navigator.resize(1600, 1000);
    navigator.setContent(pageLikeWindow());
    widgets::Navigator::setAppNavigator(&navigator);
    navigator.show();
    QApplication::processEvents();
    Road road;
    QList<double> times;
    for (int i = 0; i <= runs; ++i) {
        QElapsedTimer t;
        FirstPaint watch;
        watch.clock = &t;
        t.start();
        auto *dialog = new widgets::CommonDialog(QStringLiteral("Delete the profile?"),
                                                 new QLabel(QStringLiteral("The profile and its rules go; this cannot be undone.")),
                                                 { new QPushButton(QStringLiteral("Cancel")), new QPushButton(QStringLiteral("Delete")) });
        widgets::DialogRoute *route = widgets::showAppDialog(dialog);
        if (route)
            route->installEventFilter(&watch);
        while (route && watch.paintNs == 0 && t.elapsed() < 5000)
            QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        road.done = road.done && route && watch.paintNs > 0;
        const double ms = double(watch.paintNs) / 1e6;
        if (i == 0)
            road.first = ms;
        else
            times.append(ms);
        if (route) {
            route->requestPop();
            QElapsedTimer closing;
            closing.start();
            while (navigator.findChildren<widgets::DialogRoute *>().size() > 0 && closing.elapsed() < 3000)
                QApplication::processEvents(QEventLoop::AllEvents, 20);
        }
    }
    widgets::Navigator::setAppNavigator(nullptr);
    std::sort(times.begin(), times.end());
    road.median = times.at(times.size() / 2);
    road.worst = times.last();
    return road;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QWidget *window = pageLikeWindow();
    measure(window, QSize(1600, 1000), 3); // fonts and caches warm
    const Figure small = measure(window, QSize(1000, 700), 20);
    const Figure large = measure(window, QSize(1600, 1000), 20);
    std::printf("blurred snapshot 1000x700:  median %6.2f ms, worst %6.2f ms%s\n", small.median, small.worst,
                small.done ? "" : "  (NOT DONE)");
    std::printf("  with the first background frame: median %6.2f ms\n", small.medianWithFrame);
    std::printf("blurred snapshot 1600x1000: median %6.2f ms, worst %6.2f ms (goal: at most 10 ms)%s %s\n", large.median,
                large.worst, large.done ? "" : "  (NOT DONE)", large.median <= 10.0 ? "met" : "MISSED");
    std::printf("  with the first background frame: median %6.2f ms\n", large.medianWithFrame);
    delete window;
    const Road road = dialogRoad(bench::sized(15, 2));
    std::printf("dialog over a 1600x1000 window, the ask -> its first frame: first %.2f ms, median %.2f ms, worst %.2f ms "
                "(goal: at most 10 ms; the blurred snapshot is %.2f ms of it)%s\n",
                road.first, road.median, road.worst, large.median, road.done ? "" : "  (NOT DONE)");
    bench::atMost("dialog over a 1600x1000 window: the ask -> its first frame, median", road.median, 10, "ms");
    return bench::exitStatus(small.done && large.done && road.done);
}
