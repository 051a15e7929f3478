// The common scaffold's way back, by where its page is opened: as the page
// of a page route, a side sheet (with and without actions of its own), a
// bottom sheet, the navigator's own content, inside the adaptive sheet frame,
// and as a named route above another or as the home route. The button must
// be shown and must leave the page.

#include "l10n/AppLocalizations.h"
#include "widgets/Buttons.h"
#include "widgets/KitTheme.h"
#include "widgets/NamedRoutes.h"
#include "widgets/Navigator.h"
#include "widgets/Scaffold.h"
#include "widgets/Sheets.h"

#include <QPointer>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace tv::widgets;

namespace {

// A named-route host over one view: the route `name` above another.
class OneRouteHost final : public NamedRouteHost
{
public:
    QString name;
    // Answers both canPopNamed() and popNamed(), so the two cannot disagree: with false the host
    // says there is nothing below and also refuses the pop.
    bool poppable = true;
    // Counts refused pops too. The named-route row has no Route object to watch, so this counter
    // is its proof that the button did something.
    int pops = 0;
    bool pushNamed(const QString &) override { return false; }
    bool replaceAllNamed(const QString &) override { return false; }
    bool popNamed() override
    {
        ++pops;
        return poppable;
    }
    QString currentRouteName() const override { return name; }
    bool canPopNamed() const override { return poppable; }
};

enum class Place {
    content,
    pageRoute,
    sideSheet,
    sideSheetWithAction,
    bottomSheet,
    insideSheetFrame,
    namedRoute,
    homeRoute,
    onlyRoute
};

} // namespace

// QTest keeps the cells of a data table by meta-type, so both enums are declared for addColumn and
// QFETCH.
Q_DECLARE_METATYPE(Place)
Q_DECLARE_METATYPE(CommonScaffold::ImpliedLeave)

class TestScaffoldLeave : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { tv::l10n::AppLocalizations::load(tv::l10n::Locale { u"en"_s, std::nullopt, std::nullopt }); }
    void cleanup()
    {
        // The navigator and the host are locals of the test that set them, so the application-wide
        // pointers must be cleared before the next row. QTest calls cleanup even when a failed
        // check returned early.
        setNamedRouteHost(nullptr);
        Navigator::setAppNavigator(nullptr);
        KitTheme::instance().setMobileView(false);
    }

    void wayBackFollowsWhereThePageOpens_data()
    {
        QTest::addColumn<Place>("place");
        QTest::addColumn<CommonScaffold::ImpliedLeave>("leave");
        using L = CommonScaffold::ImpliedLeave;
        QTest::newRow("navigator content") << Place::content << L::none;
        QTest::newRow("page route") << Place::pageRoute << L::back;
        QTest::newRow("side sheet") << Place::sideSheet << L::close;
        // The same sheet as the row above; the page's one action alone turns the expected button
        // from close into back.
        QTest::newRow("side sheet with an action") << Place::sideSheetWithAction << L::back;
        QTest::newRow("bottom sheet") << Place::bottomSheet << L::none;
        QTest::newRow("inside the sheet frame") << Place::insideSheetFrame << L::none;
        QTest::newRow("named route over another") << Place::namedRoute << L::back;
        QTest::newRow("home route") << Place::homeRoute << L::none;
        QTest::newRow("the only named route") << Place::onlyRoute << L::none;
    }
    void wayBackFollowsWhereThePageOpens()
    {
        QFETCH(Place, place);
        QFETCH(CommonScaffold::ImpliedLeave, leave);
        Navigator nav;
        nav.resize(800, 600);
        Navigator::setAppNavigator(&nav);
        auto *contentHolder = new QWidget;
        nav.setContent(contentHolder);
        OneRouteHost host;
        // Installed for each row, with an empty name and poppable true unless the row is about
        // named routes. The plain content row thus also checks that a poppable host alone does not
        // bring a back button.
        setNamedRouteHost(&host);

        QList<QWidget *> actions;
        if (place == Place::sideSheetWithAction)
            actions << new KitButton(icons::search);
        auto *scaffold = new CommonScaffold(u"Traffic"_s, new QWidget, actions);
        // Turns null once the route is deleted, which is how leaving is noticed at the end. It
        // stays null in the rows that open no route.
        QPointer<Route> route;
        switch (place) {
        case Place::content:
            scaffold->setParent(contentHolder);
            break;
        case Place::pageRoute:
            route = openAdaptivePage(scaffold, contentHolder);
            break;
        case Place::sideSheet:
        case Place::sideSheetWithAction:
            // The builder hands over the scaffold made above instead of making one, so the test
            // keeps a pointer to the very page that is shown.
            route = showSideSheet([scaffold] { return scaffold; }, 400, contentHolder, false);
            break;
        case Place::bottomSheet:
            route = openBottomSheet(
                contentHolder, [scaffold] { return scaffold; }, false);
            break;
        case Place::insideSheetFrame:
            route = openAdaptivePage(new AdaptiveSheetScaffold(SheetType::page, scaffold, u"Frame"_s), contentHolder);
            break;
        case Place::namedRoute:
        case Place::homeRoute:
        case Place::onlyRoute:
            // Name and poppable are varied apart: the home route is poppable and still expects no
            // button, while the only route has the other name but nothing below it. Both are set
            // before the scaffold gets its parent.
            host.name = place == Place::homeRoute ? routes::home() : routes::changePassword();
            host.poppable = place != Place::onlyRoute;
            contentHolder->setProperty("routeName", host.name);
            scaffold->setParent(contentHolder);
            break;
        }
        nav.show();
        QTRY_VERIFY(scaffold->isVisible());
        QCOMPARE(scaffold->impliedLeave(), leave);

        // The buttons are found by object name. A page without a title bar yields two null
        // pointers, which is right just for the rows that expect none.
        auto *back = scaffold->titleBar() ? scaffold->titleBar()->findChild<KitButton *>(u"back"_s) : nullptr;
        auto *close = scaffold->titleBar() ? scaffold->titleBar()->findChild<KitButton *>(u"close"_s) : nullptr;
        QCOMPARE(back != nullptr, leave == CommonScaffold::ImpliedLeave::back);
        QCOMPARE(close != nullptr, leave == CommonScaffold::ImpliedLeave::close);
        // This search covers the whole route, frame and inner page together, so a second back
        // added by the page would make it two.
        if (place == Place::insideSheetFrame) // the frame's own back only
            QCOMPARE(route->findChildren<KitButton *>(u"back"_s).size(), 1);
        KitButton *button = back ? back : close;
        if (!button)
            return;
        QVERIFY(button->isVisible());
        // The close button sits at the end of the bar, after the actions.
        if (close)
            QVERIFY(close->x() > scaffold->titleBar()->width() / 2);
        QTest::qWait(350); // the entrance
        // A route may take its time to go, so its deletion is waited for. The named pop is
        // compared without waiting and must therefore happen within the click.
        button->click();
        if (route)
            QTRY_VERIFY(!route);
        else
            QCOMPARE(host.pops, 1);
    }

    // While searching, the search's own back arrow stands in the page's back.
    void searchModeKeepsItsOwnBack()
    {
        Navigator nav;
        nav.resize(800, 600);
        Navigator::setAppNavigator(&nav);
        nav.setContent(new QWidget);
        auto *scaffold = new CommonScaffold(u"Logs"_s, new QWidget);
        AppBarSearchState search;
        scaffold->setSearchState(search);
        QPointer<Route> route = openAdaptivePage(scaffold, nav.content());
        nav.show();
        QTRY_VERIFY(scaffold->isVisible());
        QVERIFY(scaffold->titleBar()->findChild<KitButton *>(u"back"_s));
        scaffold->enterSearch();
        // Checked with no turn of the event loop in between: the old button has to leave the bar's
        // object tree at once, and one merely marked for later deletion would still be found here.
        QVERIFY(!scaffold->titleBar()->findChild<KitButton *>(u"back"_s));
        QVERIFY(scaffold->titleBar()->findChild<KitButton *>(u"searchBack"_s));
        scaffold->leaveSearch();
        QVERIFY(scaffold->titleBar()->findChild<KitButton *>(u"back"_s));
    }
};

QTEST_MAIN(TestScaffoldLeave)
#include "tst_scaffold_leave.moc"
