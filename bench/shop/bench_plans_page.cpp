// The plans page with 60 plans, half of them with HTML content and half with
// a feature list (a timed tool; prints its figures). The clock starts when
// the panel's answer is in hand, which is where the user's wait goes on from
// the network to us, and stops when the window system's own paint of the
// page's first frame is out (nothing grabbed by hand).
// The work was done: 60 cards on the All tab, each distinct content converted
// once, and none again when the same answer arrives a second time.
// Goal: 100 ms.

#include "l10n/AppLocalizations.h"
#include "pages/shop/PlanCard.h"
#include "pages/shop/PlansPage.h"
#include "../BenchGoals.h"
#include "../PaintWait.h"

#include <QApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>

using namespace tv;
using namespace tv::pages::shop;

namespace {

QList<panel::Plan> samplePlans()
{
    QList<panel::Plan> plans;
    for (int i = 0; i < 60; ++i) {
        panel::Plan p;
        p.id = i + 1;
        p.name = QStringLiteral("Plan %1 · 套餐").arg(i + 1);
        p.transferEnable = 100 + i;
        p.deviceLimit = 3;
        if (i % 3 == 0)
            p.onetimePrice = 3000 + i;
        else
            p.monthPrice = 1000 + i;
        if (i % 2 == 0) {
            p.content = QStringLiteral("<p>Plan %1: <strong>fast</strong> lines in 20 regions.</p><ul><li>Streaming</li>"
                                       "<li>Games</li><li>No logs</li></ul><p><a href=\"https://example.test/%1\">Terms</a></p>")
                            .arg(i);
        } else {
            p.content
                = QStringLiteral("[{\"feature\":\"Plan %1 lines\",\"support\":true},{\"feature\":\"Streaming\",\"support\":true},"
                                 "{\"feature\":\"Dedicated IP\",\"support\":false}]")
                      .arg(i);
        }
        plans.append(p);
    }
    return plans;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    l10n::AppLocalizations::load(l10n::Locale { QStringLiteral("en"), std::nullopt, std::nullopt });
    const QList<panel::Plan> plans = samplePlans();

    QList<double> times;
    QList<double> built; // the cards made, before layout and paint
    bool done = true;
    int conversionsFirst = 0;
    for (int run = 0; run < 7; ++run) {
        PlansPage page;
        page.resize(1100, 800);
        page.show();
        QApplication::processEvents();
        tv::bench::PaintWait paint(&page);
        paint.wait(2000); // the empty page's first frame
        paint.arm();
        const int before = planContentConversions();
        QElapsedTimer t;
        t.start();
        page.storePlans(plans);
        built.append(double(t.nsecsElapsed()) / 1e6);
        const bool painted = paint.wait();
        times.append(double(t.nsecsElapsed()) / 1e6);
        const int converted = planContentConversions() - before;
        if (run == 0)
            conversionsFirst = converted;
        else
            done = done && converted == 0;
        done = done && page.shownCards().size() == 60 && painted;
    }
    std::sort(times.begin(), times.end());
    std::sort(built.begin(), built.end());
    std::printf("plans page, 60 plans (30 HTML): first paint median %.1f ms, worst %.1f ms (goal 100 ms; cards built in "
                "%.1f ms of it); contents converted %d on the first answer, 0 after: %s; work done: %s\n",
                times.at(times.size() / 2), times.last(), built.at(built.size() / 2), conversionsFirst, done ? "yes" : "no",
                done ? "yes" : "no");
    tv::bench::atMost("plans page, 60 plans: first paint, median", times.at(times.size() / 2), 100, "ms");
    return tv::bench::exitStatus(done && conversionsFirst == 60);
}
