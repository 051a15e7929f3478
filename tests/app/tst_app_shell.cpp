// The application view: routes, navigation entries over the width, the home
// page's page changes, the popup menu's place, the tray menus and switches,
// and pictures of the shell and the error view (offscreen).

#include "app/AppShell.h"
#include "app/AppView.h"
#include "app/ErrorApp.h"
#include "app/Navigation.h"
#include "app/NetworkInterfaces.h"
#include "app/PreReleaseBanner.h"
#include "app/Theme.h"
#include "app/Tray.h"
#include "base/AppLogger.h"
#include "controller/AppServices.h"
#include "l10n/AppLocalizations.h"
#include "state/AppState.h"
#include "state/DerivedProviders.h"
#include "state/Providers.h"
#include "widgets/AppDialog.h"
#include "widgets/ColorScheme.h"
#include "widgets/KitTheme.h"
#include "widgets/Navigator.h"
#include "widgets/PopupMenu.h"
#include "widgets/Scaffold.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QStyle>
#include <QTest>

using namespace tv;
using namespace tv::app;
using namespace Qt::StringLiterals;

namespace {

// Builds the state a test runs on: a light start state, the given configuration and the real
// navigation entries. The caller owns the container while the global services hold a plain pointer
// to it, so it must live as long as the pages that use it; the next call points the services at
// its own container.
std::unique_ptr<state::ProviderContainer> makeContainer(const config::Config &config = {})
{
    QList<state::Override> overrides = state::appStateOverrides(state::AppState::initial(14, state::Brightness::light));
    overrides.append(state::configOverrides(config));
    overrides.append(navigationItemsOverride());
    auto container = std::make_unique<state::ProviderContainer>(overrides);
    // As at start-up: the pages the navigation builds reach the container through the services.
    controller::AppServices services;
    services.container = container.get();
    controller::setAppServices(services);
    return container;
}

// Writes the view size into the state only; no widget is resized. Tests with real widgets resize
// those themselves, and the layout choice between narrow and wide follows this value.
void setWidth(state::ProviderContainer &c, double width)
{
    state::ViewSize size;
    size.width = width;
    size.height = 700;
    c.set(state::viewSizeProvider, size);
}

// Turns entries into their label names, so that a failed comparison prints readable words in
// order.
QStringList labels(const QList<state::NavigationItem> &items)
{
    QStringList out;
    for (const auto &item : items)
        out.append(enumName(item.label));
    return out;
}

// The pictures go to a folder beside the one of the binaries, which is created on demand because
// saving an image does not create folders.
QString shotDir()
{
    const QString dir = QDir(QStringLiteral(TV_BIN_DIR "/..")).absoluteFilePath(QStringLiteral("screenshots/app"));
    QDir().mkpath(dir);
    return dir;
}

} // namespace

// Tests the view in two ways: by reading providers after a change of the state, and by driving
// real widgets and looking at their visibility, routes or pixels. Each test that needs state makes
// its own container, so settings changed by one do not carry over to the next.
class TstAppShell : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A pause that ended in the last test's final turn has its coroutine's
    // resumption queued; it runs (and ends, its page gone) before the
    // application does, as the program's main does at exit.
    void cleanupTestCase() { QCoreApplication::sendPostedEvents(); }
    // The log writer is replaced by one that drops its text. English has to be loaded before the
    // tests run, since several compare shown words such as "My Profile" or "Show".
    void initTestCase()
    {
        AppLogger::instance().setWriter([](const QString &) {});
        l10n::AppLocalizations::load(l10n::Locale { QStringLiteral("en"), {}, {} });
    }

    // The narrow view includes a width of exactly 600, and 600.5 is already wide; the pairs of
    // rows sit on both sides of that edge. Logs switched off appear in neither list. Switched on,
    // they stand between dashboard and plans when wide and move to the "more" section behind
    // resources when narrow.
    void navigationEntriesFollowTheWidth_data()
    {
        QTest::addColumn<bool>("openLogs");
        QTest::addColumn<double>("width");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QStringList>("moreSection");
        const QStringList three { u"dashboard"_s, u"plans"_s, u"profile"_s };
        QTest::newRow("logs off, 600.5 wide") << false << 600.5 << three << QStringList { u"resources"_s };
        QTest::newRow("logs off, 600 (mobile)") << false << 600.0 << three << QStringList { u"resources"_s };
        QTest::newRow("logs on, 600.5 wide")
            << true << 600.5 << QStringList { u"dashboard"_s, u"logs"_s, u"plans"_s, u"profile"_s }
            << QStringList { u"resources"_s };
        QTest::newRow("logs on, 600 (mobile)") << true << 600.0 << three << QStringList { u"resources"_s, u"logs"_s };
    }

    void navigationEntriesFollowTheWidth()
    {
        QFETCH(bool, openLogs);
        QFETCH(double, width);
        QFETCH(QStringList, shown);
        QFETCH(QStringList, moreSection);
        config::Config config;
        config.appSettingProps.openLogs = openLogs;
        auto c = makeContainer(config);
        setWidth(*c, width);
        // Both lists come from the same settings and width, so an entry that is dropped from the
        // bar without reaching the "more" section shows up here.
        QCOMPARE(labels(c->read(state::currentNavigationItemsStateProvider).value), shown);
        QCOMPARE(labels(c->read(state::moreToolsSelectorStateProvider).navigationItems), moreSection);
        // The six entries always exist, in their order.
        QCOMPARE(labels(c->read(state::navigationItemsStateProvider).value),
                 (QStringList { u"dashboard"_s, u"resources"_s, u"logs"_s, u"plans"_s, u"more"_s, u"profile"_s }));
    }

    void entryTitlesAndMoreContent()
    {
        // The second argument decides about the "More" entry: true gives it both the desktop and
        // the mobile mode, false leaves its modes empty. The entry itself stays in the list at
        // index 4 either way, so the indexes used here do not shift.
        const auto items = buildNavigationItems(false, true);
        QCOMPARE(navigationTitle(items.at(0)), u"Home"_s);
        QCOMPARE(navigationTitle(items.at(5)), u"My Profile"_s);
        // The dashboard's page may be dropped when it is left; goToPageJumpsOrAnimates relies on
        // this.
        QCOMPARE(items.at(0).keep, false);
        QCOMPARE(items.at(4).modes, (QList<NavigationItemMode> { NavigationItemMode::desktop, NavigationItemMode::mobile }));
        QVERIFY(buildNavigationItems(false, false).at(4).modes.isEmpty());
        // Without any remote configuration there is no "More" content.
        QVERIFY(!hasMoreContent());
        // Two builds of the same entries are equal (plain-function builders).
        QCOMPARE(buildNavigationItems(true, false), buildNavigationItems(true, false));
    }

    // A move is animated only when three things hold: the setting is on, the view is narrow and
    // the caller did not ask to jump. The rows turn off one condition at a time, and the last one
    // turns off two.
    void goToPageJumpsOrAnimates_data()
    {
        QTest::addColumn<bool>("animateSetting");
        QTest::addColumn<double>("width");
        QTest::addColumn<bool>("jump");
        QTest::addColumn<PageTransition>("expected");
        QTest::newRow("narrow, animations on") << true << 500.0 << false << PageTransition::animate;
        QTest::newRow("narrow, asked to jump") << true << 500.0 << true << PageTransition::jump;
        QTest::newRow("narrow, animations off") << false << 500.0 << false << PageTransition::jump;
        QTest::newRow("wide, animations on") << true << 1000.0 << false << PageTransition::jump;
        QTest::newRow("wide, animations off") << false << 1000.0 << false << PageTransition::jump;
    }

    void goToPageJumpsOrAnimates()
    {
        QFETCH(bool, animateSetting);
        QFETCH(double, width);
        QFETCH(bool, jump);
        QFETCH(PageTransition, expected);
        config::Config config;
        config.appSettingProps.isAnimateToPage = animateSetting;
        auto c = makeContainer(config);
        setWidth(*c, width);
        HomePage home(*c);
        home.resize(int(width), 600);
        // Starting on the dashboard makes the move to the profile a real page change, so a
        // transition is recorded.
        QCOMPARE(home.currentIndex(), 0);
        home.goToPage(PageLabel::profile, jump);
        QCOMPARE(home.lastTransition(), expected);
        // The label is compared through the slot instead of the bare index, because the index of
        // an entry depends on which entries are shown.
        QCOMPARE(home.slotAt(home.currentIndex())->item().label, PageLabel::profile);
        // The dashboard is not kept: leaving it drops its page.
        QVERIFY(!home.slotAt(0)->page());
        // A label that is not among the current entries changes nothing.
        home.goToPage(PageLabel::logs, jump);
        // Logs are switched off in the default settings used here, so there is no slot to go to
        // and the profile stays selected.
        QCOMPARE(home.slotAt(home.currentIndex())->item().label, PageLabel::profile);
    }

    // The current page label in the state is the shared source: toPage and clicks on entries write
    // it, and the home page, the rail and the bottom navigation follow. The test goes through both
    // directions and then changes the width to see that the selection survives.
    void theLabelDrivesTheHomePage()
    {
        auto c = makeContainer();
        setWidth(*c, 1000);
        AppShell shell(*c);
        shell.resize(1000, 700);
        toPage(*c, PageLabel::plans);
        QCOMPARE(shell.homePage()->slotAt(shell.homePage()->currentIndex())->item().label, PageLabel::plans);
        // The index counts the entries shown at this width: dashboard 0, plans 1, profile 2.
        QCOMPARE(c->read(state::navigationStateProvider).currentIndex, 1);
        // Wide: the rail with the entries; its page sits in a navigator of its own.
        QVERIFY(!shell.sideNavigation()->isHidden());
        QVERIFY(shell.bottomNavigation()->isHidden());
        QCOMPARE(shell.sideNavigation()->entries().size(), 3);
        // Index 1 is the plans page that toPage has just opened; the narrow check further down
        // looks at index 2, the profile, which the click selected.
        QVERIFY(shell.homePage()->slotAt(1)->isWrapped());
        // Selecting an entry writes the label.
        shell.sideNavigation()->entries().at(2)->click();
        QCOMPARE(c->read(state::currentPageLabelProvider), PageLabel::profile);
        // The label toggle inverts showLabel.
        shell.sideNavigation()->labelToggle()->click();
        QCOMPARE(c->read(state::appSettingProvider).showLabel, false);
        // Narrow: the bottom navigation, pages unwrapped, the same selection.
        setWidth(*c, 500);
        QVERIFY(shell.sideNavigation()->isHidden());
        QVERIFY(!shell.bottomNavigation()->isHidden());
        QCOMPARE(shell.bottomNavigation()->entries().size(), 3);
        // The profile has no routes pushed on it, so nothing holds its navigator back and the page
        // is unwrapped at once. A tab with open routes keeps its navigator, as the next test
        // shows.
        QVERIFY(!shell.homePage()->slotAt(2)->isWrapped());
        QCOMPARE(shell.homePage()->slotAt(shell.homePage()->currentIndex())->item().label, PageLabel::profile);
    }

    // What a tab pushed in a wide window (a page and a dialog over it)
    // outlives crossing into the narrow view and back; once the last of it
    // has closed, the narrow view's page stands unwrapped again.
    void aTabKeepsItsRoutesAcrossTheNarrowWidth()
    {
        auto c = makeContainer();
        setWidth(*c, 1000);
        AppShell shell(*c);
        shell.resize(1000, 700);
        shell.show();
        toPage(*c, PageLabel::plans);
        // The same slot pointer is used to the end, so the test also needs the slot to survive the
        // width changes.
        PageSlot *slot = shell.homePage()->slotAt(shell.homePage()->currentIndex());
        QVERIFY(slot->isWrapped());
        // Counts both routes' closing callbacks. It must stay 0 while the width changes and reach
        // 2 at the end, which tells a kept route from one that was closed and opened again.
        int finished = 0;
        // QPointer turns null when the route is destroyed, so the later check on both pointers
        // sees a route lost on the way without touching freed memory.
        QPointer<widgets::Route> page = widgets::openAdaptivePage(new QLabel(u"payment"_s), slot->page(),
                                                                  [&finished](const widgets::RouteResult &) { ++finished; });
        QVERIFY(page);
        widgets::AppDialogOptions options;
        // With the page as its context the dialog lands on the same tab's navigator, above the
        // page, which makes two routes there.
        options.context = page;
        options.blurBackground = false;
        QPointer<widgets::Route> dialog = widgets::showAppDialog(new QLabel(u"Confirm to cancel order?"_s), options,
                                                                 [&finished](const widgets::RouteResult &) { ++finished; });
        QVERIFY(dialog);
        QCOMPARE(widgets::Navigator::of(slot->page())->routes().size(), 2);

        // Crosses the 600 limit three times and ends narrow, which the back requests after the
        // loop need.
        for (const double width : { 500.0, 1000.0, 500.0 }) {
            setWidth(*c, width);
            shell.resize(int(width), 700);
            // Runs work queued by the width change before the checks, so that a late rebuild of
            // the tab cannot go unnoticed.
            QCoreApplication::sendPostedEvents();
            QVERIFY2(page && dialog, qPrintable(QString::number(width)));
            QCOMPARE(finished, 0);
            QVERIFY(dialog->isVisible());
            // Compares the pointers and their order: the same two routes, with the dialog still on
            // top.
            QCOMPARE(widgets::Navigator::of(slot->page())->routes(), (QList<widgets::Route *> { page, dialog }));
        }
        // Narrow now: a back request closes the dialog, then the page; the
        // tab lets its navigator go once both are gone.
        shell.handleBack({});
        shell.handleBack({});
        // Closing may take several turns of the event loop, so the counts and the unwrapping are
        // waited for instead of checked at once.
        QTRY_COMPARE(finished, 2);
        QTRY_VERIFY(!slot->isWrapped());
        QVERIFY(slot->page()->isVisible());
        // With the navigator gone, the lookup from the page finds none above it; the home page
        // here stands in a shell without an outer navigator.
        QCOMPARE(widgets::Navigator::of(slot->page()), nullptr);
    }

    void theCheckingOverlayHidesOnATapOutsideTheCard()
    {
        auto c = makeContainer();
        setWidth(*c, 500);
        HomePage home(*c);
        home.resize(500, 600);
        home.show();
        home.showOverlay();
        QVERIFY(home.isOverlayShown());
        // The point (5, 5) is in the overlay's top left corner, away from the card in a view of
        // 500 by 600.
        QTest::mouseClick(home.overlay(), Qt::LeftButton, {}, QPoint(5, 5));
        QVERIFY(!home.isOverlayShown());
    }

    // Walks the named routes through the free functions, which act on the router of the view that
    // is alive. Pushing, popping and replacing report success as a bool, and a refused call must
    // leave the stack as it was.
    void routesAreNamedAndStacked()
    {
        auto c = makeContainer();
        AppView view(*c);
        AppRouter *router = view.router();
        QCOMPARE(router->currentRouteName(), u"/"_s);
        for (const QString &name :
             { u"/"_s, u"/login"_s, u"/home"_s, u"/register"_s, u"/reset_password"_s, u"/change_password"_s })
            QVERIFY2(router->hasRoute(name), qPrintable(name));
        // The unknown name is refused without an entry of its own: the next stack comparison finds
        // just "/" and "/register".
        QVERIFY(!widgets::pushNamedRoute(u"/nowhere"_s));
        QVERIFY(widgets::pushNamedRoute(u"/register"_s));
        QCOMPARE(router->routeStack(), (QStringList { u"/"_s, u"/register"_s }));
        QVERIFY(widgets::popNamedRoute());
        // The first pop removed "/register"; the one route left cannot be popped, so the stack
        // does not run empty.
        QVERIFY(!widgets::popNamedRoute());
        QVERIFY(widgets::replaceAllWithNamedRoute(u"/home"_s));
        QCOMPARE(router->routeStack(), QStringList { u"/home"_s });
        // The shell is checked after "/home" has replaced the stack, since it belongs to that
        // route.
        QVERIFY(view.shell());
        // A theme change keeps the stack.
        c->update(state::themeSettingProvider, [](config::ThemeProps t) {
            t.themeMode = config::ThemeMode::dark;
            return t;
        });
        QVERIFY(widgets::KitTheme::instance().isDark());
        QCOMPARE(router->routeStack(), QStringList { u"/home"_s });
    }

    // A shown block scope (an open search) reaches backBlockProvider, which
    // the back and close handling reads; it clears when the scope goes.
    void backBlockReachesTheProvider()
    {
        auto c = makeContainer();
        AppView view(*c);
        view.resize(800, 600);
        view.show();
        QVERIFY(!c->read(state::backBlockProvider));
        // The scope is a child of the view, and deleting it by hand takes it out of the view's
        // children, so it is not deleted twice.
        auto *scope = new widgets::BackBlockScope(&view);
        scope->show();
        // The provider is waited for, because the change need not arrive in the same turn in which
        // the scope is shown or deleted.
        QTRY_VERIFY(c->read(state::backBlockProvider));
        delete scope;
        QTRY_VERIFY(!c->read(state::backBlockProvider));
    }

    // A pre-release build carries the "PRE" banner in the top-end corner over
    // the whole view, letting clicks through; a normal start shows the view as it is.
    void preReleaseBanner()
    {
        QWidget content;
        // Without the banner the same pointer comes back, so no wrapper is made and the widget on
        // the stack stays the test's own.
        QCOMPARE(wrapInPreReleaseBanner(&content, false), &content);
        auto *view = new QWidget;
        view->setAutoFillBackground(true);
        QPalette pal = view->palette();
        // A plain white ground gives the corner pixels a known colour, whatever palette the
        // application has.
        pal.setColor(QPalette::Window, Qt::white);
        view->setPalette(pal);
        std::unique_ptr<QWidget> holder(wrapInPreReleaseBanner(view, true));
        QVERIFY(holder.get() != view);
        holder->resize(400, 300);
        holder->show();
        QVERIFY(QTest::qWaitForWindowExposed(holder.get()));
        QWidget *banner = holder->findChild<QWidget *>(u"preReleaseBanner"_s);
        QVERIFY(banner);
        // The banner spans the whole holder, not just its corner; this is why it has to be
        // transparent for the mouse.
        QCOMPARE(banner->geometry(), holder->rect());
        QVERIFY(banner->testAttribute(Qt::WA_TransparentForMouseEvents));
        const QImage shot = holder->grab().toImage();
        // Red ribbon across the top-right corner, nothing in the other corners.
        const QColor ribbon(shot.pixel(380, 20));
        QVERIFY2(ribbon.red() > ribbon.green() + 40, qPrintable(ribbon.name()));
        QCOMPARE(QColor(shot.pixel(5, 5)), QColor(Qt::white));
        QCOMPARE(QColor(shot.pixel(5, 295)), QColor(Qt::white));
        QCOMPARE(QColor(shot.pixel(395, 295)), QColor(Qt::white));
    }

    void pureBlackDarkTheme()
    {
        config::Config config;
        config.themeProps.themeMode = config::ThemeMode::dark;
        config.themeProps.pureBlack = true;
        auto c = makeContainer(config);
        const widgets::ColorScheme scheme = currentScheme(*c);
        // Dark mode alone is not enough for this colour: the pureBlack setting set above makes the
        // surface fully black.
        QCOMPARE(scheme.color(widgets::ColorRole::surface), QColor(Qt::black));
        config::TextScale scale;
        scale.enable = true;
        scale.scale = 2.0;
        // The scale is clamped: 2.0 becomes 1.4 and 0.5 becomes 0.8. When it is switched off, the
        // stored 0.5 is ignored and the second argument is returned, here 1.2.
        QCOMPARE(effectiveTextScale(scale), 1.4);
        scale.scale = 0.5;
        QCOMPARE(effectiveTextScale(scale), 0.8);
        scale.enable = false;
        QCOMPARE(effectiveTextScale(scale, 1.2), 1.2);
    }

    // A result of -1 puts the first interface ahead and 1 puts it behind. The names carry weight
    // before the addresses: en0 has just IPv6 addresses here and still precedes utun3 with an IPv4
    // one, and "Wi-Fi" and "WLAN1" do so with no address at all.
    void networkInterfaceOrder()
    {
        const InterfaceAddresses en0 { u"en0"_s, { u"fe80::1:2"_s, u"2001:db8::5"_s } };
        const InterfaceAddresses utun3 { u"utun3"_s, { u"10.0.0.2"_s } };
        const InterfaceAddresses bridge0 { u"bridge0"_s, { u"192.168.2.1"_s } };
        const InterfaceAddresses awdl0 { u"awdl0"_s, { u"2001:db8::9"_s } };
        QCOMPARE(compareNetworkInterfaces(en0, utun3), -1);
        QCOMPARE(compareNetworkInterfaces(awdl0, bridge0), 1);
        QCOMPARE(compareNetworkInterfaces({ u"Wi-Fi"_s, {} }, utun3), -1);
        QCOMPARE(compareNetworkInterfaces({ u"WLAN1"_s, {} }, utun3), -1);
        QCOMPARE(compareInterfacesByIPv4(u"2001:db8::1"_s, u"10.0.0.1"_s), 1);
        // The interface order wins over the list order, and within eth0 the IPv4 address is taken
        // although an IPv6 one stands before it.
        QCOMPARE(localIpAddressOf({ utun3, { u"eth0"_s, { u"2001:db8::7"_s, u"192.168.1.9"_s } } }), u"192.168.1.9"_s);
        // An interface without addresses is passed over, so the result comes from utun3; an empty
        // list gives an empty string.
        QCOMPARE(localIpAddressOf({ { u"eth0"_s, {} }, utun3 }), u"10.0.0.2"_s);
        QCOMPARE(localIpAddressOf({}), QString());
    }

    // The menu is 100 by 80 in an area of 800 by 600. With room, its corner lies 52 left of and 8
    // above the anchor: (100, 200) gives (48, 192). At the far corner a margin of 16 holds it: 800
    // - 100 - 16 = 684 and 600 - 80 - 16 = 504. Near the origin 10 - 52 and 2 - 8 are negative and
    // become 0.
    void popupMenuPlace_data()
    {
        QTest::addColumn<QPointF>("anchor");
        QTest::addColumn<QPoint>("expected");
        QTest::newRow("room enough") << QPointF(100, 200) << QPoint(48, 192);
        QTest::newRow("pushed back from the corner") << QPointF(790, 580) << QPoint(684, 504);
        QTest::newRow("held at the top left") << QPointF(10, 2) << QPoint(0, 0);
    }

    // Checks the bare calculation first and then the same anchor through a real route, so a route
    // that places its menu in some other way fails here.
    void popupMenuPlace()
    {
        QFETCH(QPointF, anchor);
        QFETCH(QPoint, expected);
        QCOMPARE(widgets::popupMenuTopLeft(anchor, QSize(100, 80), QSize(800, 600)), expected);

        widgets::Navigator navigator;
        navigator.resize(800, 600);
        navigator.show();
        auto *menu = new QWidget;
        // The same size as in the calculation above; the expected places hold for this size alone.
        menu->setFixedSize(100, 80);
        auto *route = new widgets::PopupMenuRoute(menu, anchor);
        navigator.push(route);
        route->resize(800, 600);
        QCOMPARE(menu->geometry().topLeft(), expected);
    }

    // Follows the tray from state to menu and back: update() builds a menu in the recording
    // backend, choose() triggers an entry by its key, and the action changes the settings or a
    // counter. The actions capture locals by reference, so those must outlive the tray manager.
    void trayMenusAndSwitches()
    {
        config::Config config;
        config.patchClashConfig.mixedPort = 7892;
        auto c = makeContainer(config);
        RecordingTrayBackend backend;
        int shows = 0, exits = 0;
        QList<int> copied;
        TrayActions actions;
        actions.show = [&] { ++shows; };
        actions.toggleShowTrayTitle = [&] { toggleShowTrayTitle(*c); };
        actions.toggleTun = [&] { toggleTun(*c); };
        // The running program's switch is the controller's toggleSystemProxy.
        actions.toggleSystemProxy = [&] {
            c->update(state::networkSettingProvider, [](config::NetworkProps n) {
                n.systemProxy = !n.systemProxy;
                return n;
            });
        };
        actions.toggleAutoLaunch = [&] { toggleAutoLaunch(*c); };
        actions.copyEnvVar = [&](int port) { copied.append(port); };
        actions.exit = [&] { ++exits; };
        TrayManager tray(backend, actions);

        // Separators have no key to compare, so they are written as "-" and their places are
        // checked along with the entries.
        auto keys = [](const QList<TrayMenuItem> &menu) {
            QStringList out;
            for (const auto &item : menu)
                out.append(item.type == TrayMenuItem::Type::separator ? u"-"_s : item.key);
            return out;
        };
        state::TrayState stopped = c->read(state::trayStateProvider);
        // The tray's port is the configured mixed port, not a default; copyEnvVar hands on this
        // number further down.
        QCOMPARE(stopped.port, 7892);
        tray.update(stopped, {});
        // While stopped, the tun and system proxy switches are left out together with the
        // separator that closes their group.
        QCOMPARE(keys(backend.menus.last()),
                 (QStringList { u"show"_s, u"speedStatistics"_s, u"autoLaunch"_s, u"copyEnvVar"_s, u"-"_s, u"exit"_s }));
        QCOMPARE(backend.menus.last().at(0).label, u"Show"_s);
        state::TrayState running = stopped;
        running.isStart = true;
        running.tunEnable = true;
        tray.update(running, {});
        // Copied, so the indexes below refer to this menu even if the backend records another one.
        const auto menu = backend.menus.last();
        QCOMPARE(keys(menu),
                 (QStringList { u"show"_s, u"speedStatistics"_s, u"tun"_s, u"systemProxy"_s, u"-"_s, u"autoLaunch"_s,
                                u"copyEnvVar"_s, u"-"_s, u"exit"_s }));
        QVERIFY(menu.at(2).checked);
        // Index 4 is the separator after the system proxy entry; separators count as disabled.
        QVERIFY(menu.at(4).disabled);

        // Each switch inverts exactly one field of the settings.
        const config::Config before = c->read(state::configProvider);
        QVERIFY(backend.choose(u"tun"_s));
        // Starts from the settings before the first switch and gathers one inverted field after
        // another. Comparing whole configurations also catches a switch that changes a field it
        // should leave alone.
        config::Config expected = before;
        expected.patchClashConfig.tun.enable = !before.patchClashConfig.tun.enable;
        QCOMPARE(c->read(state::configProvider), expected);
        QVERIFY(backend.choose(u"systemProxy"_s));
        expected.networkProps.systemProxy = !before.networkProps.systemProxy;
        QCOMPARE(c->read(state::configProvider), expected);
        QVERIFY(backend.choose(u"autoLaunch"_s));
        expected.appSettingProps.autoLaunch = !before.appSettingProps.autoLaunch;
        QCOMPARE(c->read(state::configProvider), expected);
        QVERIFY(backend.choose(u"speedStatistics"_s));
        expected.appSettingProps.showTrayTitle = !before.appSettingProps.showTrayTitle;
        QCOMPARE(c->read(state::configProvider), expected);

        QVERIFY(backend.choose(u"copyEnvVar"_s));
        // The port comes from the last tray state given to update(), so the action needs no look
        // at the settings.
        QCOMPARE(copied, QList<int> { 7892 });
        QCOMPARE(proxyCommand(7892), u"export all_proxy=http://127.0.0.1:7892"_s);
        QVERIFY(backend.choose(u"show"_s));
        QVERIFY(backend.choose(u"exit"_s));
        QCOMPARE(shows, 1);
        QCOMPARE(exits, 1);

        // Without a title beside the icon the speeds join the tool tip.
        core::Traffic traffic;
        traffic.up = 2048;
        traffic.down = 1024;
        // The first argument says whether the speeds are to be shown, the second carries them.
        tray.updateTrayTitle(true, traffic);
        QVERIFY(backend.toolTips.last().startsWith(u"Quellon\n"_s));
        // "Quellon" and the line break make 8 characters, so a longer text means that something
        // follows on the second line.
        QVERIFY(backend.toolTips.last().size() > 8);
        tray.updateTrayTitle(false, traffic);
        QCOMPARE(backend.toolTips.last(), u"Quellon"_s);
        QCOMPARE(backend.titles.last(), QString());
    }

    // The tray menu's check boxes show on the dark scheme's menu surface,
    // ticked and not.
    void trayMenuCheckBoxesShowInDark()
    {
        // The kit palette and the application palette are global, so both are kept here and put
        // back at the end for the tests that follow.
        const widgets::KitPalette before = widgets::KitTheme::instance().palette();
        const widgets::ColorScheme scheme
            = widgets::generateColorScheme(0xFF1976D2, state::Brightness::dark, config::SchemeVariant::content);
        widgets::KitTheme::instance().setPalette(widgets::KitPalette::fromScheme(scheme, true));
        const QPalette appPalette = QApplication::palette();
        QApplication::setPalette(widgets::toPalette(scheme));
        QMenu menu;
        // The style is set before the menu is shown and measured, since it takes part in the size
        // and the drawing of the check boxes.
        menu.setStyle(trayMenuStyle());
        QAction *off = menu.addAction(u"Off"_s);
        off->setCheckable(true);
        QAction *on = menu.addAction(u"On"_s);
        on->setCheckable(true);
        on->setChecked(true);
        // The menu is laid out as if shown but no window appears; the action rectangles used below
        // need that layout.
        menu.setAttribute(Qt::WA_DontShowOnScreen);
        menu.show();
        QCoreApplication::processEvents();
        const QImage picture = menu.grab().toImage();
        QVERIFY(picture.save(shotDir() + u"/tray-menu-dark.png"_s));
        // Two pixels from the left edge and halfway down the row lies plain menu surface, which
        // serves as the reference for both rows.
        const QColor surface = picture.pixelColor(2, menu.actionGeometry(off).center().y());
        // Some pixel left of each label stands out from the menu's surface.
        auto standsOut = [&](QAction *action) {
            // Searches the first 40 pixels of the row, where the box is drawn. Lightness runs from
            // 0 to 255, and a difference above 60 is a clear contrast; for the unticked row the
            // outline of the box alone must reach it.
            const QRect row = menu.actionGeometry(action);
            for (int x = row.left(); x < row.left() + 40; ++x) {
                for (int y = row.top(); y <= row.bottom(); ++y) {
                    const QColor c = picture.pixelColor(x, y);
                    if (std::abs(c.lightness() - surface.lightness()) > 60)
                        return true;
                }
            }
            return false;
        };
        QVERIFY(standsOut(off));
        QVERIFY(standsOut(on));
        menu.hide();
        QApplication::setPalette(appPalette);
        widgets::KitTheme::instance().setPalette(before);
    }

    // One width on each side of the 600 limit, each in light and dark, so both navigation forms
    // are pictured in both themes.
    void screenshots_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("dark");
        QTest::newRow("500-light") << 500 << false;
        QTest::newRow("500-dark") << 500 << true;
        QTest::newRow("1000-light") << 1000 << false;
        QTest::newRow("1000-dark") << 1000 << true;
    }

    void screenshots()
    {
        QFETCH(int, width);
        QFETCH(bool, dark);
        config::Config config;
        config.themeProps.themeMode = dark ? config::ThemeMode::dark : config::ThemeMode::light;
        auto c = makeContainer(config);
        AppView view(*c);
        view.resize(width, 640);
        view.show();
        // The shell exists once "/home" is open, so this has to come before it is read or grabbed.
        QVERIFY(widgets::replaceAllWithNamedRoute(u"/home"_s));
        // Here the width comes from the real view and not from setWidth; the wait lets the resize
        // reach the state before the layout is judged.
        QTRY_COMPARE(c->read(state::viewSizeProvider).width, double(width));
        QCoreApplication::processEvents();
        AppShell *shell = view.shell();
        QVERIFY(shell);
        QCOMPARE(shell->sideNavigation()->isHidden(), width <= 600);
        QCOMPARE(shell->bottomNavigation()->isHidden(), width > 600);
        // The name is made of the row's values, such as shell-500-dark.png, so the four rows do
        // not overwrite each other.
        QVERIFY(view.grab().save(shotDir() + QStringLiteral("/shell-%1-%2.png").arg(width).arg(dark ? u"dark"_s : u"light"_s)));
    }

    void errorViewScreenshot()
    {
        // The error view runs in a bare application with the toolkit's own look.
        QApplication::setPalette(QApplication::style()->standardPalette());
        ErrorApp view(u"Local data is damaged. A reset is required to fix this issue."_s,
                      u"#0 bootstrap step 6: Migration.migrateIfNeeded\n#1 main step 4: bootstrapProviderContainer"_s);
        // This view is built without a container or the localizations' help from a test, so its
        // size is set directly on the widget.
        view.resize(680, 580);
        view.show();
        QCoreApplication::processEvents();
        QVERIFY(view.grab().save(shotDir() + QStringLiteral("/error-app.png")));
        view.copyDetails();
        // The copied text begins with a heading line and the message; the details given as the
        // second argument are not compared here.
        QVERIFY(QGuiApplication::clipboard()->text().startsWith(u"=== ERROR ===\nLocal data is damaged."_s));
    }
};

// Creates the application object and runs the slots above in the order of their declaration. The
// class is declared in a source file, so its generated meta-object code has to be included after
// it.
QTEST_MAIN(TstAppShell)
#include "tst_app_shell.moc"
