// The program's window at the sizes users give it (offscreen):
// - the dashboard shows every card (notice bar, subscription card, node card,
//   connect button with its clock and speeds, mode switch) at its own height,
//   in one column at every width, each reachable by scrolling where the
//   window is too short;
// - a pushed page has a back button that leaves it, a side sheet a close or
//   back button.
// Pictures of each go to TV_SCREENSHOT_DIR.

#include "app/AppShell.h"
#include "app/AppView.h"
#include "app/MainWindow.h"
#include "app/Navigation.h"
#include "base/AppLogger.h"
#include "base/Json.h"
#include "controller/AccountServices.h"
#include "controller/AppServices.h"
#include "controller/GlobalState.h"
#include "l10n/AppLocalizations.h"
#include "pages/account/PasswordAndTraffic.h"
#include "pages/dashboard/DashboardConnectButton.h"
#include "pages/dashboard/DashboardNotices.h"
#include "pages/dashboard/DashboardPage.h"
#include "pages/dashboard/ProxiesPages.h"
#include "pages/dashboard/NodeCard.h"
#include "pages/dashboard/SpeedRow.h"
#include "pages/dashboard/SubscriptionCard.h"
#include "panel/AccountProviders.h"
#include "panel/PanelApiClient.h"
#include "panel/RemoteAppConfig.h"
#include "state/AppState.h"
#include "state/DerivedProviders.h"
#include "state/Providers.h"
#include "widgets/AnimatedViews.h"
#include "widgets/Buttons.h"
#include "widgets/KitTheme.h"
#include "widgets/LayoutUtils.h"
#include "widgets/NamedRoutes.h"
#include "widgets/Navigator.h"
#include "widgets/Scaffold.h"
#include "widgets/Sheets.h"

#include <QDir>
#include <QScrollArea>
#include <QScrollBar>
#include <QTcpServer>
#include <QTest>

using namespace tv;
using namespace Qt::StringLiterals;

namespace {

QString shotPath(const QString &name)
{
    QString dir = qEnvironmentVariable("TV_SCREENSHOT_DIR");
    if (dir.isEmpty())
        return {};
    QDir().mkpath(dir);
    return QDir(dir).filePath(name + u".png"_s);
}

void saveShot(QWidget *widget, const QString &name)
{
    const QString path = shotPath(name);
    if (!path.isEmpty())
        widget->grab().save(path);
}

// A port on 127.0.0.1 that nothing listens on.
quint16 closedPort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    const quint16 port = server.serverPort();
    server.close();
    return port;
}

void settle(int rounds = 5)
{
    for (int i = 0; i < rounds; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// The height a widget needs at its present width.
int neededHeight(const QWidget *w)
{
    return w->hasHeightForWidth() ? w->heightForWidth(w->width()) : w->sizeHint().height();
}

} // namespace

class TstWindowSizes : public QObject
{
    Q_OBJECT

    std::unique_ptr<state::ProviderContainer> container;
    std::unique_ptr<controller::GlobalState> global;
    std::unique_ptr<panel::PanelApiClient> panelClient;
    std::unique_ptr<app::AppView> view;

    // The program's window with the home page shown, at `width` x `height`.
    app::AppView *openWindow(int width, int height)
    {
        view = std::make_unique<app::AppView>(*container);
        view->resize(width, height);
        view->show();
        if (!widgets::replaceAllWithNamedRoute(widgets::routes::home()))
            return nullptr;
        if (!QTest::qWaitFor([&] { return container->read(state::viewSizeProvider).width == double(width); }, 2000))
            return nullptr;
        settle();
        return view.get();
    }

private Q_SLOTS:
    void initTestCase()
    {
        AppLogger::instance().setWriter([](const QString &) {});
        l10n::AppLocalizations::load(l10n::Locale { u"en"_s, std::nullopt, std::nullopt });
    }

    void init()
    {
        QList<state::Override> overrides = state::appStateOverrides(state::AppState::initial(14, state::Brightness::light));
        overrides.append(state::configOverrides(config::Config {}));
        overrides.append(app::navigationItemsOverride());
        container = std::make_unique<state::ProviderContainer>(overrides);
        global = std::make_unique<controller::GlobalState>();
        controller::AppServices services;
        services.container = container.get();
        services.global = global.get();
        services.nodeCard = [](QWidget *parent) { return pages::dashboard::buildNodeCard(parent); };
        // Nothing here may reach the operator's hosts: the panel is a closed
        // port on loopback, the remote configuration is empty and no notice
        // is fetched.
        services.remoteConfig = []() -> QCoro::Task<panel::RemoteAppConfig> { co_return panel::RemoteAppConfig {}; };
        panel::setApiBaseUrl(u"http://127.0.0.1:%1/api/v1"_s.arg(closedPort()));
        panelClient = std::make_unique<panel::PanelApiClient>();
        panelClient->retryPauseUnit = std::chrono::milliseconds(1);
        panelClient->applyBaseUrl();
        services.accountServices = [this] {
            controller::AccountServices a;
            a.container = container.get();
            a.panel = panelClient.get();
            a.isOffline = [] { return false; };
            a.recheck = []() -> QCoro::Task<bool> { co_return false; };
            return a;
        };
        controller::setAppServices(services);
        pages::DashboardNoticeState::instance().reset();
    }

    void cleanup()
    {
        view.reset();
        settle();
        controller::setAppServices({});
        panelClient.reset();
        panel::setApiBaseUrl(std::nullopt);
        global.reset();
        container.reset();
    }

    // ---- the dashboard ---------------------------------------------------------

    void dashboardShowsEveryCardAtEverySize_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<bool>("running");
        QTest::newRow("420x580 running") << 420 << 580 << true;
        QTest::newRow("680x580 running") << 680 << 580 << true;
        QTest::newRow("680x580 stopped") << 680 << 580 << false;
        QTest::newRow("1000x800 running") << 1000 << 800 << true;
        QTest::newRow("1400x900 running") << 1400 << 900 << true;
    }
    void dashboardShowsEveryCardAtEverySize()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(bool, running);
        // Everything the dashboard can show: a notice, an account with a
        // plan, a profile after start-up, and the run time while running.
        pages::DashboardNoticeState::instance().setShownNotices(
            { parseJson(QByteArray("{'show':1,'title':'Maintenance','content':'<p>Tonight at 02:00</p>'}").replace('\'', '"')) });
        panel::UserInfo user;
        user.email = u"alice@example.com"_s;
        panel::SubscribeInfo info;
        info.plan.id = 2;
        info.plan.name = u"Standard"_s;
        info.transferEnable = 200LL * 1073741824;
        info.u = 40LL * 1073741824;
        info.expiredAt = QDateTime::currentSecsSinceEpoch() + 20 * 86400;
        container->set(panel::userInfoProvider, std::optional<panel::UserInfo>(user));
        container->set(panel::subscribeInfoProvider, std::optional<panel::SubscribeInfo>(info));
        container->set(state::initProvider, true);
        container->set(state::profilesProvider, QList<config::Profile> { config::Profile {} });
        container->set(state::runTimeProvider, running ? std::optional<qint64>(65000) : std::nullopt);

        QVERIFY(openWindow(width, height));
        auto *page = view->findChild<pages::DashboardPage *>();
        QVERIFY(page);
        QVERIFY(page->isVisible());
        auto *scroll = page->findChild<QScrollArea *>(u"dashboardScroll"_s);
        QVERIFY(scroll);
        QVERIFY(scroll->viewport()->height() > 100);
        auto *node = page->findChild<pages::dashboard::NodeCard *>();
        QVERIFY(node);
        QWidget *topCard = page->findChild<QWidget *>(u"topCard"_s);
        QWidget *connectArea = page->findChild<QWidget *>(u"connectArea"_s);
        QWidget *modeSwitch = page->findChild<QWidget *>(u"modeSwitch"_s);
        QWidget *status
            = running ? page->findChild<QWidget *>(u"runTimeText"_s) : page->findChild<QWidget *>(u"quickConnectText"_s);
        QVERIFY(topCard && connectArea && modeSwitch && status);
        QCOMPARE(page->connectButton()->isRunning(), running);
        const QList<std::pair<const char *, QWidget *>> cards {
            { "notice bar", page->noticeBar() },
            { "subscription card", page->subscriptionCard() },
            { "node card", node },
            { "connect button", page->connectButton() },
            { "status line", status },
            { "mode switch", modeSwitch },
        };
        if (running)
            QVERIFY(page->speedRow()->isVisibleTo(page));

        // One column at every width, in the page's order: the notice bar, the
        // subscription card and the node card inside the top card, then the
        // connect area under it.
        QVERIFY2(topCard->geometry().bottom() < connectArea->geometry().top(), "the connect area is not under the top card");
        QVERIFY(page->noticeBar()->y() < page->subscriptionCard()->y());
        QVERIFY(page->subscriptionCard()->y() < node->y());
        // The node card has the row's height: never nothing, never stretched.
        QCOMPARE(node->height(), static_cast<QWidget *>(node)->sizeHint().height());
        QVERIFY(node->height() >= 64);

        for (const auto &[name, card] : cards) {
            QVERIFY2(card->isVisibleTo(page), name);
            QVERIFY2(card->height() >= neededHeight(card),
                     qPrintable(u"%1 squeezed: %2 of %3"_s.arg(QLatin1String(name)).arg(card->height()).arg(neededHeight(card))));
            // Scrolled to, it lies wholly inside the visible part of the body.
            scroll->ensureWidgetVisible(card, 0, 0);
            settle(2);
            const QRect inViewport(card->mapTo(scroll->viewport(), QPoint(0, 0)), card->size());
            QVERIFY2(scroll->viewport()->rect().contains(inViewport),
                     qPrintable(u"%1 out of sight at %2,%3 %4x%5"_s.arg(QLatin1String(name))
                                    .arg(inViewport.x())
                                    .arg(inViewport.y())
                                    .arg(inViewport.width())
                                    .arg(inViewport.height())));
        }
        // The tall column scrolls where it does not fit, and only then.
        const bool fits = scroll->widget()->minimumSizeHint().height() <= scroll->viewport()->height();
        QCOMPARE(scroll->verticalScrollBar()->maximum() > 0, !fits);

        scroll->verticalScrollBar()->setValue(0);
        settle(2);
        saveShot(view.get(), u"dashboard-%1x%2-%3"_s.arg(width).arg(height).arg(running ? u"running"_s : u"stopped"_s));
        if (!fits) {
            scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
            settle(2);
            saveShot(view.get(),
                     u"dashboard-%1x%2-%3-scrolled"_s.arg(width).arg(height).arg(running ? u"running"_s : u"stopped"_s));
        }
    }

    // The pulse moves only while it can be seen.
    void pulseStopsWhileHiddenOrMinimised()
    {
        container->set(state::initProvider, true);
        container->set(state::profilesProvider, QList<config::Profile> { config::Profile {} });
        container->set(state::runTimeProvider, std::optional<qint64>(1000));
        QVERIFY(openWindow(680, 580));
        auto *button = view->findChild<pages::DashboardConnectButton *>();
        QVERIFY(button);
        QVERIFY(button->isAnimating());
        // Frames come at the pulse's pace and the layers are drawn once.
        const int frames = button->framesPainted();
        QTest::qWait(400);
        QVERIFY2(button->framesPainted() - frames >= 4, qPrintable(QString::number(button->framesPainted() - frames)));
        QVERIFY(button->framesPainted() - frames <= 14);
        QCOMPARE(button->layersMade(), 1);
        QVERIFY(button->values().scale > 1.0);

        view->showMinimized();
        QTRY_VERIFY(!button->isAnimating());
        const int whileMinimised = button->framesPainted();
        QTest::qWait(200);
        QCOMPARE(button->framesPainted(), whileMinimised);
        view->showNormal();
        QTRY_VERIFY(button->isAnimating());

        view->hide();
        QVERIFY(!button->isAnimating());
        view->show();
        QTRY_VERIFY(button->isAnimating());

        // Another tab hides the dashboard (the home page may also let it go).
        QPointer<pages::DashboardConnectButton> shown(button);
        container->set(state::currentPageLabelProvider, PageLabel::plans);
        QTRY_VERIFY(!shown || !shown->isVisible());
        QVERIFY(!shown || !shown->isAnimating());
        container->set(state::currentPageLabelProvider, PageLabel::dashboard);
        QTRY_VERIFY((button = view->findChild<pages::DashboardConnectButton *>()) && button->isVisible());
        QTRY_VERIFY(button->isAnimating());

        // Stopping rests the button at its start.
        container->set(state::runTimeProvider, std::nullopt);
        QVERIFY(!button->isAnimating());
        QCOMPARE(button->values().scale, 1.0);
    }

    // ---- ways back -------------------------------------------------------------

    void narrowPushedPageHasABackButton()
    {
        QVERIFY(openWindow(420, 580));
        QVERIFY(container->read(state::isMobileViewProvider));
        // A page pushed by name ("My" -> change password).
        QVERIFY(widgets::pushNamedRoute(widgets::routes::changePassword()));
        settle();
        QCOMPARE(view->router()->currentRouteName(), widgets::routes::changePassword());
        QWidget *route = view->router()->currentWidget();
        auto *back = route->findChild<widgets::KitButton *>(u"back"_s);
        QVERIFY(back);
        QVERIFY(back->isVisible());
        saveShot(view.get(), u"pushed-page-420x580-change-password"_s);
        back->click();
        settle();
        QCOMPARE(view->router()->currentRouteName(), widgets::routes::home());

        // A page opened over the home page in the narrow window (the traffic detail).
        widgets::PageOrSideSheetOptions options;
        options.width = 450;
        widgets::Route *page = widgets::showPageOrSideSheet(
            view->shell(), [](widgets::SheetType) { return new pages::account::TrafficDetailPage(nullptr, false); }, options);
        QVERIFY(qobject_cast<widgets::PageRoute *>(page));
        QTest::qWait(400); // the page's entrance
        back = page->findChild<widgets::KitButton *>(u"back"_s);
        QVERIFY(back);
        QVERIFY(back->isVisible());
        QVERIFY(!page->findChild<widgets::KitButton *>(u"close"_s));
        saveShot(view.get(), u"pushed-page-420x580-traffic-detail"_s);
        QPointer<widgets::Route> gone(page);
        back->click();
        QTRY_VERIFY(!gone);
    }

    void wideSideSheetHasAWayBack()
    {
        QVERIFY(openWindow(1000, 700));
        QVERIFY(!container->read(state::isMobileViewProvider));
        // The traffic detail has an action of its own (refresh): a back button before its title.
        widgets::PageOrSideSheetOptions options;
        options.width = 450;
        widgets::Route *sheet = widgets::showPageOrSideSheet(
            view->shell(), [](widgets::SheetType) { return new pages::account::TrafficDetailPage(nullptr, false); }, options);
        QVERIFY(qobject_cast<widgets::SideSheetRoute *>(sheet));
        QTest::qWait(400);
        auto *back = sheet->findChild<widgets::KitButton *>(u"back"_s);
        QVERIFY(back);
        QVERIFY(back->isVisible());
        saveShot(view.get(), u"side-sheet-1000x700-traffic-detail"_s);
        QPointer<widgets::Route> gone(sheet);
        back->click();
        QTRY_VERIFY(!gone);
    }

    // ---- the window's own title bar ----------------------------------------------

    // A window without the platform's frame (macOS from 11) draws its own
    // title bar over a band above the pages, only in the narrow layout; a
    // framed window (Linux) never does.
    void titleBarOfAFramelessWindow_data()
    {
        QTest::addColumn<bool>("frameless");
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("barShown");
        QTest::newRow("frameless, narrow") << true << 420 << true;
        QTest::newRow("frameless, wide") << true << 1000 << false;
        QTest::newRow("framed, narrow") << false << 420 << false;
    }
    void titleBarOfAFramelessWindow()
    {
        QFETCH(bool, frameless);
        QFETCH(int, width);
        QFETCH(bool, barShown);
        QVERIFY(openWindow(width, 580));
        view->setHiddenTitleBar(frameless);
        settle();
        auto *bar = view->findChild<widgets::WindowTitleBar *>();
        QVERIFY(bar);
        QCOMPARE(bar->isVisible(), barShown);
        const int navigatorTop = view->navigator()->mapTo(view.get(), QPoint()).y();
        QCOMPARE(navigatorTop, barShown ? widgets::titleBarHeight : 0);
        QCOMPARE(view->navigator()->height(), 580 - navigatorTop);
        if (!barShown)
            return;
        QCOMPARE(bar->mapTo(view.get(), QPoint()), QPoint(0, 0));
        QCOMPARE(bar->size(), QSize(width, widgets::titleBarHeight));
        saveShot(view.get(), u"frameless-%1x580-title-bar"_s.arg(width));
        // The strip is drawn: the surface under the secondary colour at 38 of 255.
        const auto &pal = widgets::KitTheme::instance().palette();
        const double a = 38 / 255.0;
        const auto mix = [a](int under, int over) { return int(std::lround(under * (1 - a) + over * a)); };
        const QColor shown = view->grab().toImage().pixelColor(3, 3);
        QVERIFY2(std::abs(shown.red() - mix(pal.surface.red(), pal.secondary.red())) <= 2, qPrintable(shown.name()));
        QVERIFY2(std::abs(shown.green() - mix(pal.surface.green(), pal.secondary.green())) <= 2, qPrintable(shown.name()));
        QVERIFY2(std::abs(shown.blue() - mix(pal.surface.blue(), pal.secondary.blue())) <= 2, qPrintable(shown.name()));

        // Widening the window takes the bar and its band away.
        view->resize(1000, 580);
        QTRY_VERIFY(!bar->isVisible());
        QCOMPARE(view->navigator()->mapTo(view.get(), QPoint()).y(), 0);
    }

    // The first frame is told once it is whole: the window paints before its
    // content, and what waits for the frame must not run in between.
    void firstPaintedAfterTheContent()
    {
        struct Content : QWidget
        {
            bool painted = false;
            void paintEvent(QPaintEvent *) override { painted = true; }
        };
        app::MainWindow window;
        auto *content = new Content;
        window.setContent(content);
        int told = 0;
        bool contentPainted = false;
        connect(&window, &app::MainWindow::firstPainted, this, [&] {
            ++told;
            contentPainted = content->painted;
        });
        window.resize(400, 300);
        window.show();
        QTRY_COMPARE(told, 1);
        QVERIFY(contentPainted);
        QVERIFY(window.isFirstPainted());
        window.update();
        QTest::qWait(50);
        QCOMPARE(told, 1);
    }
};

QTEST_MAIN(TstWindowSizes)
#include "tst_window_sizes.moc"
