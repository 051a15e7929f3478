// The program at rest (a timed tool; prints its figures). Each page is shown
// in a window of the program's default size (680x580) and left alone for
// TV_BENCH_SECONDS (5 s; 0.5 s in a smoke run) while the process's CPU time
// (every thread) is measured:
//   1. the login page's form, the panel's configuration at hand (nothing
//      animating): goal at most 0.5 % of a core;
//   2. the dashboard, not connected (nothing animating): the same goal;
//   3. the login page while the panel cannot be reached and its retry
//      countdown runs: each second changes the pill's text and nothing else
//      (no widget built; goal 0, judged in every run). Its spinner turns, so
//      its CPU share is printed without a goal.

#include "../BenchGoals.h"
#include "app/AppView.h"
#include "app/Navigation.h"
#include "controller/AppServices.h"
#include "controller/GlobalState.h"
#include "l10n/AppLocalizations.h"
#include "pages/account/LoginPage.h"
#include "pages/dashboard/ProxiesPages.h"
#include "state/AppState.h"
#include "state/Providers.h"
#include "widgets/NamedRoutes.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <cstdio>
#include <ctime>

#include "../BenchClock.h"

using namespace tv;
using tv::bench::cpuSeconds;
using tv::bench::processCpuSeconds;
using tv::bench::spinFor;
using tv::bench::threadCpuSeconds;
using namespace Qt::StringLiterals;

namespace {

// The process's CPU share of one core, in %, over `ms` of the event loop.
double idleShare(qint64 ms)
{
    const double cpu0 = processCpuSeconds();
    QElapsedTimer wall;
    wall.start();
    spinFor(ms);
    return 100.0 * (processCpuSeconds() - cpu0) / (double(wall.elapsed()) / 1000.0);
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qapp(argc, argv);
    l10n::AppLocalizations::load(l10n::Locale { u"en"_s, std::nullopt, std::nullopt });
    const qint64 ms = qEnvironmentVariableIsSet("TV_BENCH_SECONDS") ? qEnvironmentVariable("TV_BENCH_SECONDS").toLongLong() * 1000
                                                                    : bench::sized(5000, 500);
    bool done = true;

    // 1. The login form, the configuration at hand: nothing moves.
    {
        pages::account::LoginPage page(nullptr, false);
        page.resize(680, 580);
        pages::account::LoginPageState *s = page.state();
        s->configReady = true;
        s->showConfigPanel = false;
        Q_EMIT s->changed();
        page.show();
        spinFor(500); // the first frames, fonts and pictures
        const double share = idleShare(ms);
        std::printf("login page, the form alone, %.1f s: CPU %.2f %% of one core\n", double(ms) / 1000, share);
        bench::atMost("idle: login page, the form alone, whole process CPU", share, 0.5, "% of a core");
    }

    // 2. The dashboard, not connected, in the program's window.
    {
        QList<state::Override> overrides = state::appStateOverrides(state::AppState::initial(14, state::Brightness::light));
        overrides.append(state::configOverrides(config::Config {}));
        overrides.append(app::navigationItemsOverride());
        state::ProviderContainer container(overrides);
        controller::GlobalState global;
        controller::AppServices services;
        services.container = &container;
        services.global = &global;
        services.nodeCard = [](QWidget *parent) { return pages::dashboard::buildNodeCard(parent); };
        // No notices are fetched (none is set).
        controller::setAppServices(services);
        container.set(state::initProvider, true);
        container.set(state::profilesProvider, QList<config::Profile> { config::Profile {} });
        {
            app::AppView view(container);
            view.resize(680, 580);
            view.show();
            widgets::replaceAllWithNamedRoute(widgets::routes::home());
            spinFor(500);
            const double share = idleShare(ms);
            std::printf("dashboard, not connected, %.1f s: CPU %.2f %% of one core\n", double(ms) / 1000, share);
            bench::atMost("idle: dashboard, not connected, whole process CPU", share, 0.5, "% of a core");
        }
        controller::setAppServices({});
    }

    // 3. The login page counting down to its next try (the panel out of
    // reach): the pill's text changes each second, nothing is built.
    {
        pages::account::LoginPage page(nullptr, false);
        page.resize(680, 580);
        page.show();
        pages::account::LoginPageState *s = page.state();
        s->retryCount = 4; // the next try in 32 s: never reached here
        s->scheduleRetry();
        spinFor(300);
        const QPointer<QLabel> pill = page.findChild<QLabel *>(u"retryPillText"_s);
        const QString firstText = pill ? pill->text() : QString();
        const QList<QWidget *> before = page.findChildren<QWidget *>();
        const QSet<QWidget *> widgets(before.begin(), before.end());
        const qint64 seconds = std::max<qint64>(ms, 2200);
        const double share = idleShare(seconds);
        const bool moved = pill && pill->text() != firstText;
        qsizetype built = 0; // widgets there now that were not before
        for (QWidget *w : page.findChildren<QWidget *>())
            built += widgets.contains(w) ? 0 : 1;
        std::printf("login page counting down, %.1f s: CPU %.2f %% of one core (its spinner turns; no goal); the pill %s\n",
                    double(seconds) / 1000, share, moved ? "counted down" : "DID NOT MOVE");
        bench::goal("login page countdown: widgets built by its seconds == 0", std::to_string(built), pill && built == 0,
                    bench::GoalKind::work);
        done = done && moved;
        s->cancelAutoRetry();
    }
    return bench::exitStatus(done);
}
