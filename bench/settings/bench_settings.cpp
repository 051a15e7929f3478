// The settings pages' three waits (a timed tool; prints its figures beside
// their goals and checks the work was done). A wait ends with the window
// system's own paint of the frame (bench/PaintWait.h), never a render by hand.
//
// 1. Text scale: a drag of 2 s with a pointer move every 4 ms, in virtual
//    time. Counted: the application's relayouts (the kit's text-scale
//    changes) and the writes of the settings record (each one a save of the
//    settings document). Goal: at most 120 relayouts, 1 save.
// 2. Theme page: from the tap on the tools page's row (the page is built) to
//    its first painted frame, with 16 colour boxes: the first open as the
//    user meets it (the tools page painted; the schemes computed on a worker
//    after start-up, as the program does), and again (schemes cached by seed,
//    brightness and variant). Goal: 60 ms for both. Also printed: a first
//    open with nothing computed ahead.
// 3. Language: from the language change to the dashboard painted with every
//    text in the new language. Goal: 150 ms.

#include "../BenchGoals.h"
#include "../PaintWait.h"
#include "../../tests/support/TestAppServices.h"
#include "base/Clock.h"
#include "base/Debouncer.h"
#include "controller/AccountServices.h"
#include "controller/GlobalState.h"
#include "l10n/AppLocalizations.h"
#include "pages/dashboard/DashboardPage.h"
#include "controller/AppServices.h"
#include "pages/settings/ThemePage.h"
#include "pages/settings/ToolsPages.h"
#include "pages/settings/ToolsServices.h"
#include "panel/PanelApiClient.h"
#include "state/Providers.h"
#include "widgets/Buttons.h"
#include "widgets/ColorScheme.h"
#include "widgets/KitTheme.h"
#include "widgets/Navigator.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QSlider>
#include <algorithm>
#include <cstdio>

using namespace tv;
using namespace tv::pages;

namespace {

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values[values.size() / 2];
}

void settle()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

bool textScaleDrag()
{
    state::ProviderContainer container;
    tv::test::TestAppServices seam;
    seam.setContainer(&container);
    config::ThemeProps theme;
    theme.textScale.enable = true;
    container.set(state::themeSettingProvider, theme);
    VirtualClock clock;
    int relayouts = 0;
    QObject::connect(&widgets::KitTheme::instance(), &widgets::KitTheme::textScaleChanged, [&relayouts] { ++relayouts; });
    int saves = 0;
    QObject counter;
    container.listen(state::themeSettingProvider, &counter,
                     [&saves](const std::optional<config::ThemeProps> &, const config::ThemeProps &) { ++saves; });
    {
        settings::TextScaleSection section(&clock);
        section.resize(360, 120);
        section.show();
        QSlider *slider = section.slider();
        slider->setSliderDown(true);
        for (int i = 0; i < 500; ++i) {
            slider->setValue((i * 3) % settings::TextScaleSection::sliderSteps + 1);
            clock.advance(4);
        }
        slider->setSliderDown(false);
    }
    QObject::disconnect(&widgets::KitTheme::instance(), &widgets::KitTheme::textScaleChanged, nullptr, nullptr);
    std::printf("text scale drag 2 s (500 moves): %d relayouts (goal <= 120), %d saves (goal 1)\n", relayouts, saves);
    const bool few = bench::atMost("text scale drag 2 s: relayouts", relayouts, 120, "", bench::GoalKind::work);
    const bool saved = bench::goal("text scale drag 2 s: saves == 1", std::to_string(saves), saves == 1, bench::GoalKind::work);
    return relayouts > 0 && few && saved;
}

bool themePageOpen()
{
    state::ProviderContainer container;
    tv::test::TestAppServices seam;
    seam.setContainer(&container);
    config::ThemeProps theme;
    theme.primaryColors.clear();
    for (int i = 0; i < 15; ++i)
        theme.primaryColors.append(0xFF000000 | ((i * 0x10a3f7) & 0xFFFFFF));
    container.set(state::themeSettingProvider, theme);
    // Watched as the program's theme listener watches it: an unwatched
    // setting is released on a later turn of the event loop.
    QObject watcher;
    container.listen(state::themeSettingProvider, &watcher,
                     [](const std::optional<config::ThemeProps> &, const config::ThemeProps &) {});
    widgets::KitTheme &kit = widgets::KitTheme::instance();
    kit.setSchemeFactory({}); // nothing cached yet

    // One open: the tools page painted (what the user sees before the tap),
    // then from the tap to the theme page's first painted frame.
    int boxes = 0;
    const auto open = [&boxes] {
        widgets::Navigator navigator;
        navigator.resize(350, 900);
        navigator.setContent(settings::buildToolsPage(nullptr));
        navigator.show();
        bench::PaintWait paint(&navigator);
        paint.wait(2000); // the tools page's frame, before the tap
        QElapsedTimer t;
        t.start();
        auto *page = new settings::ThemePage;
        paint.setRoot(page);
        paint.arm();
        navigator.setContent(page);
        paint.wait();
        const double ms = t.nsecsElapsed() / 1e6;
        boxes = int(page->colorSection()->boxes().size());
        return ms;
    };

    // 1. The first open as the user meets it: the program computes the
    // schemes on a worker once its window has painted (start-up), and the
    // user reaches the page through two other pages later. The worker's time
    // is printed: it must be far below the time that path takes.
    QElapsedTimer sinceStart;
    sinceStart.start();
    double prefetchMs = -1;
    settings::prefetchThemeSchemes([&] { prefetchMs = sinceStart.nsecsElapsed() / 1e6; });
    while (prefetchMs < 0 && sinceStart.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    const double first = open();
    const int firstBoxes = boxes;

    // 2. A first open with nothing computed ahead (the colour list or the
    // variant changed a moment ago): the schemes are computed on the way.
    kit.setSchemeFactory({});
    const double uncomputed = open();

    // 3. Again, the schemes cached by seed, brightness and variant.
    QList<double> times;
    for (int run = 0; run < 5; ++run)
        times.append(open());
    const double again = median(times);
    const bool ok = firstBoxes == 16 && boxes == 16 && prefetchMs >= 0;
    std::printf("theme page open with %d colour boxes: first open %.1f ms (schemes computed on a worker in %.1f ms after "
                "start-up), %.1f ms median again (goal 60 ms)%s\n",
                boxes, first, prefetchMs, again, ok ? "" : "  NOT DONE");
    bench::atMost("theme page: schemes computed on a worker after start-up", prefetchMs, 500, "ms");
    bench::atMost("theme page: first open to its first frame", first, 60, "ms");
    bench::atMost("theme page: open again, median", again, 60, "ms");
    std::printf("theme page open with nothing computed ahead: %.1f ms (no goal of its own)\n", uncomputed);
    return ok;
}

bool languageSwitch()
{
    l10n::AppLocalizations::load(*l10n::localeFromString(QStringLiteral("en")));
    VirtualClock clock(QDateTime(QDate(2025, 3, 1), QTime(12, 0)));
    state::ProviderContainer container;
    controller::GlobalState global(&clock);
    Debouncer debouncer(&clock);
    panel::setApiBaseUrl(QStringLiteral("http://127.0.0.1:9/api/v1"));
    panel::PanelApiClient client;
    client.applyBaseUrl();
    // No notices are fetched (none is set).
    controller::AppServices s;
    s.accountServices = [&] {
        controller::AccountServices a;
        a.container = &container;
        a.panel = &client;
        a.clock = &clock;
        a.debouncer = &debouncer;
        a.isOffline = [] { return true; };
        return a;
    };
    s.container = &container;
    s.global = &global;
    s.clock = &clock;
    controller::setAppServices(s);
    QList<double> times;
    bool changed = true;
    {
        widgets::Navigator navigator;
        navigator.resize(1200, 800);
        auto *page = new DashboardPage(&debouncer);
        navigator.setContent(page);
        navigator.show();
        settle();
        bench::PaintWait paint(page);
        auto *quick = page->findChild<QLabel *>(QStringLiteral("quickConnectText"));
        const QStringList names { QStringLiteral("zh_CN"), QStringLiteral("ja"), QStringLiteral("ru"),    QStringLiteral("en"),
                                  QStringLiteral("ko"),    QStringLiteral("vi"), QStringLiteral("zh_TW"), QStringLiteral("en") };
        for (const QString &name : names) {
            paint.wait(200); // nothing left to paint from the last switch
            paint.arm();
            QElapsedTimer t;
            t.start();
            l10n::AppLocalizations::load(*l10n::localeFromString(name));
            changed = paint.wait() && changed;
            times.append(t.nsecsElapsed() / 1e6);
            changed = changed && quick->text() == l10n::AppLocalizations::current().openConnect()
                && page->modeButton(Mode::rule)->text() == l10n::AppLocalizations::current().rule();
        }
    }
    controller::setAppServices({});
    panel::setApiBaseUrl(std::nullopt);
    const double m = median(times);
    const double worst = *std::max_element(times.begin(), times.end());
    std::printf("language switch with the dashboard open: %.1f ms median, %.1f ms worst of %lld (goal 150 ms)%s\n", m, worst,
                qlonglong(times.size()), changed ? "" : "  TEXTS NOT CHANGED");
    bench::atMost("language switch with the dashboard open, worst", worst, 150, "ms");
    return changed;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    l10n::AppLocalizations::load(*l10n::localeFromString(QStringLiteral("en")));
    const bool a = textScaleDrag();
    const bool b = themePageOpen();
    const bool c = languageSwitch();
    return bench::exitStatus(a && b && c);
}
