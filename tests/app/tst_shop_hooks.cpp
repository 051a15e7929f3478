// The plan detail behind the subscription card's plan button and the "My"
// page's renewal: put into the pages' seam by the start-up, fetched from the
// panel, failing with the panel's texts (never "no plan source").

#include "../panel/PanelSimProcess.h"

#include "app/ShopHooks.h"
#include "config/Preferences.h"
#include "config/SecretStore.h"
#include "controller/RouteRegistry.h"
#include "l10n/AppLocalizations.h"
#include "pages/account/AccountPages.h"
#include "pages/account/AccountSupport.h"
#include "pages/shop/OrdersPage.h"
#include "pages/shop/PlanDetailPage.h"
#include "panel/PanelApiClient.h"
#include "support/TestAppServices.h"
#include "widgets/Navigator.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>

using namespace tv;
using namespace tv::panel::test;

class TstShopHooks : public QObject
{
    Q_OBJECT

    std::unique_ptr<PanelSimProcess> sim;
    QTemporaryDir dir;
    std::unique_ptr<config::Preferences> prefs;

private Q_SLOTS:
    void initTestCase()
    {
        l10n::AppLocalizations::load(l10n::Locale{QStringLiteral("en"), std::nullopt, std::nullopt});
        sim = std::make_unique<PanelSimProcess>(QStringLiteral(TV_TEST_DATA_DIR "/../panel/shop-seed.json"));
        QVERIFY(sim->started());
        const QString file = dir.filePath(QStringLiteral("preferences.json"));
        prefs = std::make_unique<config::Preferences>([file] { return config::Preferences::openFile(file); },
                                                      std::make_shared<config::MemorySecretStore>());
        panel::PanelApiClient &client = panel::PanelApiClient::instance();
        client.setPreferences(prefs.get());
        panel::setApiBaseUrl(sim->base() + QStringLiteral("/api/v1"));
        client.applyBaseUrl();
        run(client.login(QStringLiteral("buyer@tarnvale.test"), QStringLiteral("secret123")));
    }

    void hooksFetchThePlan()
    {
        tv::test::TestAppServices seam;
        QVERIFY(!seam->fetchPlanDetail);
        app::addShopServices(seam.services());
        seam.apply();
        QVERIFY(seam->openPlanPurchase);

        const panel::PlanInfo fromCard = run(controller::appServices().fetchPlanDetail(1));
        QCOMPARE(fromCard.name, QStringLiteral("Gold"));
        QCOMPARE(fromCard.resetPrice, std::optional<qint64>(500));
        const panel::PlanInfo fromMyPage = run(pages::account::fetchPlanDetail(2));
        QCOMPARE(fromMyPage.onetimePrice, std::optional<qint64>(3000));
        QCOMPARE(sim->countOf(QStringLiteral("/api/v1/user/plan/fetch")), 2);

        // A plan the panel no longer has fails with the panel's own marker.
        try {
            run(controller::appServices().fetchPlanDetail(99));
            QFAIL("a missing plan was fetched");
        } catch (const core::HttpError &e) {
            QVERIFY(e.reply());
            QCOMPARE(QString::fromStdString(e.reply()->object()->at("message").get<std::string>()),
                     panel::PanelApiClient::planNotFoundMarker());
        }
    }

    // The subscription card's and the "My" page's purchase open the plan
    // detail page (the reset package first when asked); the "My" page's
    // orders entry opens the orders page.
    void hooksOpenTheShopPages()
    {
        tv::test::TestAppServices seam;
        app::addShopServices(seam.services());
        app::addShopRoutes(seam.routes());
        seam.apply();
        widgets::Navigator navigator;
        navigator.resize(900, 700);
        navigator.setContent(new QWidget);
        navigator.show();
        const panel::PlanInfo plan = run(controller::appServices().fetchPlanDetail(1));
        controller::appServices().openPlanPurchase(navigator.content(), plan, true);
        QCOMPARE(navigator.routes().size(), 1);
        auto *route = qobject_cast<widgets::PageRoute *>(navigator.routes().at(0));
        QVERIFY(route);
        auto *detail = qobject_cast<pages::shop::PlanDetailPage *>(route->page());
        QVERIFY(detail);
        QCOMPARE(detail->view()->plan().name, QStringLiteral("Gold"));
        QCOMPARE(detail->view()->selectedOption()->type, QStringLiteral("reset_price"));

        pages::account::openPlanDetail(navigator.content(), plan);
        QTRY_COMPARE(navigator.routes().size(), 1); // one purchase view at a time

        QVERIFY(
            controller::openRoute(navigator.content(), pages::account::routes::orders, { QStringLiteral("Orders"), 450, true, {} }));
        QTRY_VERIFY(navigator.findChild<pages::shop::OrdersPage *>());
    }
};

QTEST_MAIN(TstShopHooks)
#include "tst_shop_hooks.moc"
