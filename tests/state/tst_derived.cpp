// The derived providers, one table per provider over its inputs.

#include "state/AppState.h"
#include "state/DerivedProviders.h"
#include "state/Notifiers.h"

#include <QTest>
#include <cmath>

using namespace tv;
using namespace tv::state;

namespace {

// The default type is that of an ordinary node. A test that wants a member standing for a group
// passes the group's type as text, such as "URLTest".
core::Proxy proxy(const QString &name, const QString &type = QStringLiteral("Shadowsocks"))
{
    core::Proxy p;
    p.name = name;
    p.type = type;
    return p;
}

// An unset hidden flag is not the same as false: in rule mode currentGroups() lists the group with
// false and leaves out those without a value. Tests that need a shown group therefore pass false
// explicitly.
core::Group group(const QString &name, GroupType type, QList<core::Proxy> all = {}, std::optional<QString> now = std::nullopt,
                  std::optional<QString> testUrl = std::nullopt, std::optional<bool> hidden = std::nullopt)
{
    core::Group g;
    g.name = name;
    g.type = type;
    g.all = std::move(all);
    g.now = std::move(now);
    g.testUrl = std::move(testUrl);
    g.hidden = hidden;
    return g;
}

// A container whose current profile (id 1) has the given selections.
struct Fixture
{
    explicit Fixture(QList<Override> extra = {})
        : c(std::move(extra))
    {
    }
    // The first call creates the profile and makes it current; later calls add to the same map,
    // and a repeated group name overwrites its selection. If a test has set profiles of its own,
    // the first of them is changed and the current id is left alone.
    void select(const QString &groupName, const QString &proxyName)
    {
        QList<config::Profile> profiles = c.read(profilesProvider);
        if (profiles.isEmpty()) {
            config::Profile p;
            p.id = 1;
            profiles.append(p);
            c.set(currentProfileIdProvider, std::optional<qint64>(1));
        }
        // The write detaches the local list from the one held by the provider. The following set()
        // therefore compares two different lists and can notify what depends on the selections.
        profiles[0].selectedMap.insert(groupName, proxyName);
        c.set(profilesProvider, profiles);
    }
    // The order of these two members matters: the context is destroyed first, while the container
    // still exists, so listeners bound to it end before the providers go away.
    ProviderContainer c;
    QObject context;
};

// The measured delay of `name` for `url`.
void storeDelay(ProviderContainer &c, const QString &url, const QString &name, std::optional<int> value)
{
    // A null value is stored as such, while 0 and -1 are ordinary values here and not signs of
    // absence.
    DelayDataSourceNotifier::setDelay(c, core::Delay { {}, name, url, value });
}

NavigationItem item(PageLabel label, QList<NavigationItemMode> modes)
{
    NavigationItem i;
    i.label = label;
    i.modes = std::move(modes);
    return i;
}

// The shell's entries in miniature: logs only with openLogs.
QList<NavigationItem> shellItems(bool openLogs, bool)
{
    using M = NavigationItemMode;
    // The logs entry stays in the list without modes when logs are off, so it is the mode filter
    // that has to leave it out. The second parameter is unnamed because this miniature does not
    // use it, yet computeNavigationItemsState expects a function of this shape.
    return {
        item(PageLabel::dashboard, { M::mobile, M::desktop }),
        item(PageLabel::resources, { M::more }),
        item(PageLabel::logs, openLogs ? QList<M> { M::desktop, M::more } : QList<M> {}),
        item(PageLabel::plans, { M::desktop, M::mobile }),
        item(PageLabel::profile, { M::desktop, M::mobile }),
    };
}

// Reducing the entries to their labels keeps their order, so a comparison also catches entries
// that come out in the wrong sequence.
QList<PageLabel> labels(const QList<NavigationItem> &items)
{
    QList<PageLabel> out;
    for (const auto &i : items)
        out << i.label;
    return out;
}

} // namespace

// The tests write input providers, such as the view size, the groups or the settings, and read the
// derived provider computed from them. A table slot runs once per row with a fresh container, so
// rows cannot influence each other. Where a provider would depend on the shell or on stored data,
// an override supplies it. Tests about reactions listen first and then count the calls or builds
// that a change causes.
class TestDerived : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void viewMode_data()
    {
        QTest::addColumn<double>("width");
        QTest::addColumn<ViewMode>("mode");
        // The limits belong to the smaller mode: 600 is still mobile and 840 still laptop. The row
        // with 600.5 shows that the width is compared as a fraction and is not cut to a whole
        // number first.
        QTest::newRow("600") << 600.0 << ViewMode::mobile;
        QTest::newRow("600.5") << 600.5 << ViewMode::laptop;
        QTest::newRow("601") << 601.0 << ViewMode::laptop;
        QTest::newRow("840") << 840.0 << ViewMode::laptop;
        QTest::newRow("841") << 841.0 << ViewMode::desktop;
        // Comparisons with NaN are false, so a width that is not a number passes both upper limits
        // and ends in the last case, desktop.
        QTest::newRow("not a number") << std::nan("") << ViewMode::desktop;
    }
    void viewMode()
    {
        QFETCH(double, width);
        QFETCH(ViewMode, mode);
        ProviderContainer c;
        c.set(viewSizeProvider, ViewSize { {}, width, 500 });
        QCOMPARE(c.read(viewModeProvider), mode);
        // The mobile flag is checked against the expected mode in the same row, so the two
        // providers cannot disagree on where the limit lies.
        QCOMPARE(c.read(isMobileViewProvider), mode == ViewMode::mobile);
    }

    void overlayTopOffset_data()
    {
        QTest::addColumn<int>("version");
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("offset");
        // The larger offset of 84 needs both version 13 and a mobile width. The rows change one
        // condition at a time: version 10 at 400 gives 56, and so does version 13 at 700.
        QTest::newRow("10, mobile") << 10 << 400.0 << 56.0;
        QTest::newRow("10, desktop") << 10 << 1000.0 << 56.0;
        QTest::newRow("13, mobile") << 13 << 400.0 << 84.0;
        QTest::newRow("13, laptop") << 13 << 700.0 << 56.0;
        QTest::newRow("13, desktop") << 13 << 1000.0 << 56.0;
    }
    void overlayTopOffset()
    {
        QFETCH(int, version);
        QFETCH(double, width);
        QFETCH(double, offset);
        // The version enters through the start-up overrides; a plain container would report 0 and
        // the rows for 13 could not be reached.
        ProviderContainer c(appStateOverrides(AppState::initial(version, Brightness::light)));
        c.set(viewSizeProvider, ViewSize { {}, width, 500 });
        QCOMPARE(c.read(overlayTopOffsetProvider), offset);
        QCOMPARE(c.read(versionProvider), version);
    }

    void proxiesColumns_data()
    {
        QTest::addColumn<double>("contentWidth");
        QTest::addColumn<ProxiesLayout>("layout");
        QTest::addColumn<int>("columns");
        // At 600 the loose, standard and tight layouts give 1, 2 and 3 columns. One unit wider,
        // loose rises to 2 while tight falls to 2, so the column count does not simply grow with
        // the width.
        QTest::newRow("601 loose") << 601.0 << ProxiesLayout::loose << 2;
        QTest::newRow("601 tight") << 601.0 << ProxiesLayout::tight << 2;
        QTest::newRow("600 loose") << 600.0 << ProxiesLayout::loose << 1;
        QTest::newRow("600 standard") << 600.0 << ProxiesLayout::standard << 2;
        QTest::newRow("600 tight") << 600.0 << ProxiesLayout::tight << 3;
    }
    void proxiesColumns()
    {
        QFETCH(double, contentWidth);
        QFETCH(ProxiesLayout, layout);
        QFETCH(int, columns);
        ProviderContainer c;
        // The side width is added here because the content width is the view minus the side: 601 +
        // 80 = 681, and 681 - 80 gives 601 again. Setting the view to 601 would test the wrong
        // side of the limit.
        c.set(viewSizeProvider, ViewSize { {}, contentWidth + 80, 500 });
        c.set(sideWidthProvider, 80.0);
        config::ProxiesStyleProps style;
        style.layout = layout;
        c.set(proxiesStyleSettingProvider, style);
        QCOMPARE(c.read(contentWidthProvider), contentWidth);
        QCOMPARE(c.read(getProxiesColumnsProvider), columns);
    }

    void navigation_data()
    {
        QTest::addColumn<double>("width");
        QTest::addColumn<bool>("openLogs");
        QTest::addColumn<PageLabel>("page");
        QTest::addColumn<QList<PageLabel>>("shown");
        QTest::addColumn<QList<PageLabel>>("more");
        QTest::addColumn<int>("currentIndex");
        using P = PageLabel;
        // Resources has the mode `more` alone and moves to the tools list, so plans is second
        // among the shown entries and has index 1.
        QTest::newRow("wide, no logs") << 1000.0 << false << P::plans << QList<P> { P::dashboard, P::plans, P::profile }
                                       << QList<P> { P::resources } << 1;
        QTest::newRow("narrow, no logs") << 500.0 << false << P::profile << QList<P> { P::dashboard, P::plans, P::profile }
                                         << QList<P> { P::resources } << 2;
        // Logs carries both the desktop and the more mode. On a wide view it is shown among the
        // main entries and is not repeated in the tools list.
        QTest::newRow("wide, logs") << 1000.0 << true << P::logs << QList<P> { P::dashboard, P::logs, P::plans, P::profile }
                                    << QList<P> { P::resources } << 1;
        // On a narrow view logs has no mobile mode and appears under the tools alone. The current
        // page is then missing from the shown entries, and the index falls back to 0 instead of
        // -1.
        QTest::newRow("narrow, logs: the page is not shown")
            << 500.0 << true << P::logs << QList<P> { P::dashboard, P::plans, P::profile } << QList<P> { P::resources, P::logs }
            << 0;
    }
    void navigation()
    {
        QFETCH(double, width);
        QFETCH(bool, openLogs);
        QFETCH(PageLabel, page);
        QFETCH(QList<PageLabel>, shown);
        QFETCH(QList<PageLabel>, more);
        QFETCH(int, currentIndex);
        // The override swaps the shell's entries for the miniature list but keeps the real
        // computation, so the filtering under test is the one the application uses.
        ProviderContainer c({ overrideWith(navigationItemsStateProvider, [](Ref &ref) {
            return computeNavigationItemsState(ref, &shellItems, [] { return false; });
        }) });
        c.set(viewSizeProvider, ViewSize { {}, width, 500 });
        config::AppSettingProps settings;
        settings.openLogs = openLogs;
        settings.locale = QStringLiteral("zh_CN");
        c.set(appSettingProvider, settings);
        c.set(currentPageLabelProvider, page);
        // The inputs are in place before this first read, so the state is computed from the final
        // width, settings and page.
        const NavigationState nav = c.read(navigationStateProvider);
        QCOMPARE(labels(nav.navigationItems), shown);
        QCOMPARE(nav.currentIndex, currentIndex);
        QCOMPARE(nav.locale, std::optional<QString>(QStringLiteral("zh_CN")));
        QCOMPARE(labels(c.read(moreToolsSelectorStateProvider).navigationItems), more);
    }

    // The navigation entries are recomputed on a change of the settings, the
    // first profile, the first group and the start-up flag only.
    void navigationInputs()
    {
        // The counter is raised inside the override's build, so it counts recomputations, even
        // those whose result would equal the previous one.
        int builds = 0;
        ProviderContainer c({ overrideWith(navigationItemsStateProvider, [&builds](Ref &ref) {
            ++builds;
            return computeNavigationItemsState(ref, &shellItems, [] { return false; });
        }) });
        QObject context;
        // The listener keeps the provider observed, so a change of an input leads to a rebuild
        // without a further read. The first build happens here and accounts for the 1 below.
        c.listen(navigationItemsStateProvider, &context, [](const auto &, const auto &) {});
        QCOMPARE(builds, 1);
        config::Profile p;
        p.id = 1;
        c.set(profilesProvider, QList<config::Profile> { p });
        QCOMPARE(builds, 2);
        p.label = QStringLiteral("renamed");
        // The renamed profile is a real change of the profile list, but the number of profiles
        // stays at one, so the entries are not computed again.
        c.set(profilesProvider, QList<config::Profile> { p }); // still one profile
        QCOMPARE(builds, 2);
        // A shown group (the core reports the hidden flag of every group).
        c.set(groupsProvider,
              QList<core::Group> { group(QStringLiteral("G"), GroupType::Selector, {}, std::nullopt, std::nullopt, false) });
        QCOMPARE(builds, 3);
        // Builds so far: 1 for the listener, 2 for the first profile, 3 for the first group. The
        // start-up flag makes it 4, and the sort number set afterwards leaves it there.
        c.set(initProvider, true);
        QCOMPARE(builds, 4);
        c.set(sortNumProvider, 3);
        QCOMPARE(builds, 4);
    }

    void dashboardState()
    {
        ProviderContainer c;
        // The width available to the dashboard is the view less the side bar: 900 - 100 = 800.
        c.set(viewSizeProvider, ViewSize { {}, 900, 500 });
        c.set(sideWidthProvider, 100.0);
        config::AppSettingProps s;
        s.dashboardWidgets = { DashboardWidget::trafficUsage };
        c.set(appSettingProvider, s);
        const DashboardState d = c.read(dashboardStateProvider);
        QCOMPARE(d.dashboardWidgets, QList<DashboardWidget> { DashboardWidget::trafficUsage });
        QCOMPARE(d.contentWidth, 800.0);
    }

    void realTestUrl_data()
    {
        QTest::addColumn<std::optional<QString>>("given");
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QString>("url");
        // The given address is trimmed and used unless nothing is left of it; then the setting is
        // trimmed and used. With both blank the result is an empty string and not a null value.
        QTest::newRow("given wins") << std::optional<QString>(QStringLiteral(" http://a ")) << "http://s"
                                    << "http://a";
        QTest::newRow("blank given: the setting trimmed") << std::optional<QString>(QStringLiteral("   ")) << " http://s "
                                                          << "http://s";
        QTest::newRow("none given") << std::optional<QString>() << "http://s"
                                    << "http://s";
        QTest::newRow("both blank") << std::optional<QString>(QStringLiteral(" ")) << "  "
                                    << "";
    }
    void realTestUrl()
    {
        QFETCH(std::optional<QString>, given);
        QFETCH(QString, setting);
        QFETCH(QString, url);
        ProviderContainer c;
        config::AppSettingProps s;
        s.testUrl = setting;
        c.set(appSettingProvider, s);
        QCOMPARE(c.read(realTestUrlProvider(given)), url);
    }

    // Following selections through nested groups, with the cases that end early.
    void selectedProxy_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("proxyName");
        // The flag is true even for a plain node and for a name that is not a group. Of these
        // rows, the empty name alone makes it false.
        QTest::addColumn<bool>("isGroup");
        QTest::addColumn<std::optional<QString>>("testUrl");
        using S = std::optional<QString>;
        // A is a Selector with B selected, and B is a URLTest whose current member is HK-01. HK-01
        // is no group, so the walk ends there. The test URL comes from B, the group that named the
        // node.
        QTest::newRow("Selector to URLTest to node") << "A"
                                                     << "HK-01" << true << S(QStringLiteral("http://b"));
        QTest::newRow("URLTest prefers its current member") << "B"
                                                            << "HK-01" << true << S(QStringLiteral("http://b"));
        // F has neither a current member nor a test URL, so the selection stored in the profile,
        // JP-01, is followed and the URL stays null.
        QTest::newRow("Fallback without current member takes the proposal") << "F"
                                                                            << "JP-01" << true << S();
        QTest::newRow("no selection, no current member: the group itself") << "E"
                                                                           << "E" << true << S();
        QTest::newRow("not a group") << "HK-01"
                                     << "HK-01" << true << S();
        QTest::newRow("empty name") << ""
                                    << "" << false << S();
        QTest::newRow("a cycle ends at the last group before the repeat") << "C1"
                                                                          << "C2" << true << S(QStringLiteral("http://c1"));
        // The repeat is found on the first step, so the group's own name is returned. Without a
        // check for visited groups this selection would never end.
        QTest::newRow("a group that selects itself") << "L"
                                                     << "L" << true << S();
    }
    void selectedProxy()
    {
        QFETCH(QString, start);
        QFETCH(QString, proxyName);
        QFETCH(bool, isGroup);
        QFETCH(std::optional<QString>, testUrl);
        Fixture f;
        f.c.set(groupsProvider,
                QList<core::Group> {
                    group(QStringLiteral("A"), GroupType::Selector, { proxy(QStringLiteral("B"), QStringLiteral("URLTest")) }),
                    group(QStringLiteral("B"), GroupType::URLTest, { proxy(QStringLiteral("HK-01")) }, QStringLiteral("HK-01"),
                          QStringLiteral("http://b")),
                    group(QStringLiteral("F"), GroupType::Fallback, { proxy(QStringLiteral("JP-01")) }),
                    group(QStringLiteral("E"), GroupType::Selector),
                    group(QStringLiteral("C1"), GroupType::Selector, {}, std::nullopt, QStringLiteral("http://c1")),
                    group(QStringLiteral("C2"), GroupType::Selector, {}, std::nullopt, QStringLiteral("http://c2")),
                    group(QStringLiteral("L"), GroupType::Selector),
                });
        // The selections are the same in each row; the start name alone decides which of these
        // chains is followed.
        f.select(QStringLiteral("A"), QStringLiteral("B"));
        f.select(QStringLiteral("B"), QStringLiteral("XX")); // ignored: URLTest has a current member
        f.select(QStringLiteral("F"), QStringLiteral("JP-01"));
        f.select(QStringLiteral("C1"), QStringLiteral("C2"));
        f.select(QStringLiteral("C2"), QStringLiteral("C1"));
        f.select(QStringLiteral("L"), QStringLiteral("L"));
        const SelectedProxyState s = f.c.read(realSelectedProxyStateProvider(start));
        QCOMPARE(s.proxyName, proxyName);
        QCOMPARE(s.group, isGroup);
        QCOMPARE(s.testUrl, testUrl);
    }

    void selectedProxyName()
    {
        Fixture f;
        f.c.set(groupsProvider,
                QList<core::Group> { group(QStringLiteral("S"), GroupType::Selector, {}, QStringLiteral("N1")),
                                     group(QStringLiteral("U"), GroupType::URLTest, {}, QStringLiteral("N2")) });
        // No selection is stored yet, so the Selector reports the member given by the core, N1.
        QCOMPARE(f.c.read(getSelectedProxyNameProvider(QStringLiteral("S"))), std::optional<QString>(QStringLiteral("N1")));
        f.select(QStringLiteral("S"), QStringLiteral("N3"));
        f.select(QStringLiteral("U"), QStringLiteral("N3"));
        QCOMPARE(f.c.read(getProxyNameProvider(QStringLiteral("S"))), std::optional<QString>(QStringLiteral("N3")));
        // For a Selector the profile's choice beats the current member: N3 replaces N1 although
        // the group itself still says N1.
        QCOMPARE(f.c.read(getSelectedProxyNameProvider(QStringLiteral("S"))), std::optional<QString>(QStringLiteral("N3")));
        // For a URLTest the order is reversed. The group picks its member itself, so N2 stands and
        // the stored N3 is passed over.
        QCOMPARE(f.c.read(getSelectedProxyNameProvider(QStringLiteral("U"))), std::optional<QString>(QStringLiteral("N2")));
        // An unknown group gives null in both providers, so a caller can tell it from a group with
        // an empty name.
        QCOMPARE(f.c.read(getSelectedProxyNameProvider(QStringLiteral("missing"))), std::optional<QString>());
        QCOMPARE(f.c.read(getProxyNameProvider(QStringLiteral("missing"))), std::optional<QString>());
    }

    void proxyDescription_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("text");
        // The text is built from the proxy's type and the group found under its name. G yields its
        // current member, while H has neither member nor selection and falls back to its own name,
        // giving Selector(H).
        QTest::newRow("group with a current member") << "G"
                                                     << "URLTest"
                                                     << "URLTest(HK-01)";
        QTest::newRow("group without selection or member") << "H"
                                                           << "Selector"
                                                           << "Selector(H)";
        // The type alone does not make a group: without an entry named Z the bare type is
        // returned, as for an ordinary proxy.
        QTest::newRow("group type but no such group") << "Z"
                                                      << "Selector"
                                                      << "Selector";
        QTest::newRow("ordinary proxy") << "HK-01"
                                        << "Shadowsocks"
                                        << "Shadowsocks";
        // The nameless group is found, but the name to be shown in brackets is empty, so an
        // asterisk takes its place.
        QTest::newRow("empty name of an existing group") << ""
                                                         << "Selector"
                                                         << "Selector(*)";
    }
    void proxyDescription()
    {
        QFETCH(QString, name);
        QFETCH(QString, type);
        QFETCH(QString, text);
        ProviderContainer c;
        c.set(groupsProvider,
              QList<core::Group> { group(QStringLiteral("G"), GroupType::URLTest, {}, QStringLiteral("HK-01")),
                                   group(QStringLiteral("H"), GroupType::Selector), group(QString(), GroupType::Selector) });
        QCOMPARE(c.read(getProxyDescProvider(proxy(name, type))), text);
    }

    // The delay shown is the measured one, under the test URL of the group
    // that chose the node, else the given or default URL.
    void delay_data()
    {
        QTest::addColumn<QString>("proxyName");
        // An empty `stored` means that nothing is written to the delay map, whereas 0 and -1 are
        // written and have to come back unchanged.
        QTest::addColumn<std::optional<int>>("stored");
        QTest::addColumn<std::optional<int>>("shown");
        using D = std::optional<int>;
        QTest::newRow("measured 201") << "N" << D(201) << D(201);
        QTest::newRow("measured 1") << "N" << D(1) << D(1);
        QTest::newRow("never tested") << "N" << D() << D();
        QTest::newRow("testing") << "N" << D(0) << D(0);
        QTest::newRow("failed") << "N" << D(-1) << D(-1);
        // B leads to HK-01 through its current member, so the delay is looked up under that node
        // and the group's URL, not under B and the default URL.
        QTest::newRow("through a group with its own test URL") << "B" << D(300) << D(300);
    }
    void delay()
    {
        QFETCH(QString, proxyName);
        QFETCH(std::optional<int>, stored);
        QFETCH(std::optional<int>, shown);
        Fixture f;
        // The group's URL has blanks around it while the delay is stored under the trimmed form,
        // so the last row also needs the provider to trim before the lookup.
        f.c.set(groupsProvider,
                QList<core::Group> { group(QStringLiteral("B"), GroupType::URLTest, {}, QStringLiteral("HK-01"),
                                           QStringLiteral(" http://group ")) });
        config::AppSettingProps s;
        s.testUrl = QStringLiteral("http://default");
        f.c.set(appSettingProvider, s);
        const bool viaGroup = proxyName == u"B";
        // This asks whether the optional holds a value, not whether the value is non-zero, so the
        // "testing" row with 0 does store its delay.
        if (stored)
            storeDelay(f.c, viaGroup ? QStringLiteral("http://group") : QStringLiteral("http://default"),
                       viaGroup ? QStringLiteral("HK-01") : proxyName, stored);
        // The query carries no URL of its own, so an ordinary node is looked up under the default
        // from the settings.
        QCOMPARE(f.c.read(getDelayProvider(DelayQuery { {}, proxyName, std::nullopt })), shown);
    }

    void delayFollowsChanges()
    {
        Fixture f;
        std::optional<int> last;
        int calls = 0;
        // The query names its URL, so no setting is needed. The listener keeps the last value to
        // show that the second call brought 80 and not the earlier 0.
        f.c.listen(getDelayProvider(DelayQuery { {}, QStringLiteral("N"), QStringLiteral("http://u") }), &f.context,
                   [&](const auto &, const std::optional<int> &next) {
                       ++calls;
                       last = next;
                   });
        // The delay goes from null to 0, which is a change and makes the first call. The entry for
        // the other node alters the same map, yet the value derived for N stays equal and the
        // listener is not run.
        storeDelay(f.c, QStringLiteral("http://u"), QStringLiteral("N"), 0);
        storeDelay(f.c, QStringLiteral("http://u"), QStringLiteral("other"), 10); // another node: no call
        storeDelay(f.c, QStringLiteral("http://u"), QStringLiteral("N"), 80);
        QCOMPARE(calls, 2);
        QCOMPARE(last, std::optional<int>(80));
    }

    void currentGroups_data()
    {
        QTest::addColumn<Mode>("mode");
        QTest::addColumn<QStringList>("names");
        // Direct mode shows no groups and global mode shows GLOBAL alone. Rule mode shows the
        // group whose hidden flag is false: Auto and Backup have no flag, Hidden has true, and
        // GLOBAL is left out as well.
        QTest::newRow("direct") << Mode::direct << QStringList {};
        QTest::newRow("global") << Mode::global << QStringList { QStringLiteral("GLOBAL") };
        QTest::newRow("rule") << Mode::rule << QStringList { QStringLiteral("Proxy") };
    }
    void currentGroups()
    {
        QFETCH(Mode, mode);
        QFETCH(QStringList, names);
        ProviderContainer c;
        c.set(groupsProvider,
              QList<core::Group> {
                  group(QStringLiteral("GLOBAL"), GroupType::Selector),
                  group(QStringLiteral("Proxy"), GroupType::Selector, {}, std::nullopt, std::nullopt, false),
                  group(QStringLiteral("Auto"), GroupType::URLTest),
                  group(QStringLiteral("Backup"), GroupType::Fallback),
                  group(QStringLiteral("Hidden"), GroupType::Selector, {}, std::nullopt, std::nullopt, true),
              });
        config::ClashConfig patch;
        patch.mode = mode;
        c.set(patchClashConfigProvider, patch);
        QStringList got;
        for (const auto &g : c.read(currentGroupsStateProvider).value)
            got << g.name;
        QCOMPARE(got, names);
    }

    void filterGroups()
    {
        ProviderContainer c;
        c.set(groupsProvider,
              QList<core::Group> {
                  group(QStringLiteral("A"), GroupType::Selector,
                        { proxy(QStringLiteral("HK-01")), proxy(QStringLiteral("JP-01")) }, std::nullopt, std::nullopt, false),
                  group(QStringLiteral("B"), GroupType::Selector, { proxy(QStringLiteral("US-01")) }, std::nullopt, std::nullopt,
                        false),
              });
        // An empty query filters nothing, so both groups remain.
        const auto all = c.read(filterGroupsStateProvider(QString()));
        QCOMPARE(all.value.size(), 2);
        // The match ignores case, as "hk" finds HK-01. It works on the members: JP-01 is removed
        // from A, and B disappears because none of its members is left.
        const auto hk = c.read(filterGroupsStateProvider(QStringLiteral("hk")));
        QCOMPARE(hk.value.size(), 1);
        QCOMPARE(hk.value.at(0).all.size(), 1);
        QCOMPARE(hk.value.at(0).all.at(0).name, QStringLiteral("HK-01"));

        // The tab takes its query from the provider for its tag instead of an argument. With "us"
        // group A has no matching member, and B remains through US-01.
        c.set(queryProvider(QueryTag::proxies), QStringLiteral("us"));
        Fixture f;
        const ProxiesTabState tab = c.read(proxiesTabStateProvider);
        QCOMPARE(tab.groups.size(), 1);
        QCOMPARE(tab.groups.at(0).name, QStringLiteral("B"));
        QCOMPARE(c.read(proxiesTabControllerStateProvider).a, QStringList { QStringLiteral("B") });
    }

    // The inputs of the side effects react to their selected parts only.
    void sideEffectInputs()
    {
        Fixture f;
        ProviderContainer &c = f.c;
        int updates = 0;
        c.listen(updateParamsProvider, &f.context, [&](const auto &, const auto &) { ++updates; });
        // This is a copy, so editing it has no effect until it is set. The rule list is changed
        // first, since the update parameters do not include it; the port, which they do include,
        // then makes the one call.
        config::ClashConfig patch = c.read(patchClashConfigProvider);
        patch.rule = { QStringLiteral("MATCH,DIRECT") };
        c.set(patchClashConfigProvider, patch);
        QCOMPARE(updates, 0);
        patch.mixedPort = 7000;
        c.set(patchClashConfigProvider, patch);
        QCOMPARE(updates, 1);
        QCOMPARE(c.read(updateParamsProvider).mixedPort, 7000);
        QVERIFY(c.read(updateParamsProvider).tun.autoRoute);

        QCOMPARE(c.read(proxyStateProvider).isStart, false);
        // The proxy counts as started as soon as a run time exists. The second value stands for a
        // clock that moves on, and the state remains started.
        c.set(runTimeProvider, std::optional<qint64>(1000));
        c.set(runTimeProvider, std::optional<qint64>(2000));
        const ProxyState ps = c.read(proxyStateProvider);
        QVERIFY(ps.isStart);
        // The port comes from the patch set earlier in this slot, so the steps here build on one
        // another and cannot be reordered freely.
        QCOMPARE(ps.port, 7000);
        QCOMPARE(ps.bassDomain, c.read(networkSettingProvider).bypassDomain);

        // The proxy is running, but the first part stays false until the real TUN flag is set as
        // well.
        QCOMPARE(c.read(autoSetSystemDnsStateProvider), (VM2<bool, bool>(false, true)));
        c.set(realTunEnableProvider, true);
        QCOMPARE(c.read(autoSetSystemDnsStateProvider), (VM2<bool, bool>(true, true)));
        // Clearing the run time turns the first part false again although the TUN flag is still
        // true, so both conditions are needed.
        c.set(runTimeProvider, std::optional<qint64>());
        QCOMPARE(c.read(autoSetSystemDnsStateProvider), (VM2<bool, bool>(false, true)));

        QCOMPARE(c.read(trayTitleStateProvider).traffic, core::Traffic {});
        // Before this list is set there are no samples and the tray shows a zero traffic value.
        // With one sample in the list, that sample is shown.
        FixedList<core::Traffic> samples(30);
        samples.add(core::Traffic { {}, 5, 6 });
        c.set(trafficsProvider, samples);
        QCOMPARE(c.read(trayTitleStateProvider).traffic, (core::Traffic { {}, 5, 6 }));

        // The page is set because the first part of the result tells whether the groups are wanted
        // there; the sort number is passed through as 2.
        c.set(currentPageLabelProvider, PageLabel::proxies);
        c.set(sortNumProvider, 2);
        QCOMPARE(c.read(needUpdateGroupsProvider), (VM3<bool, int, ProxiesSortType>(true, 2, ProxiesSortType::none)));

        // The tray combines state left by earlier steps: the port 7000 from the patch, this
        // selection, and a stopped proxy because the run time was cleared above.
        f.select(QStringLiteral("G"), QStringLiteral("N"));
        const TrayState tray = c.read(trayStateProvider);
        QCOMPARE(tray.port, 7000);
        // The result of find() is dereferenced directly, which requires the key to be present; the
        // select() call above stored it.
        QCOMPARE(*tray.selectedMap.find(QStringLiteral("G")), QStringLiteral("N"));
        QCOMPARE(tray.isStart, false);
    }

    // The setup state waits for the script list and the profile's rules.
    void setupState()
    {
        // The function is filled when the rules provider is built for the current profile. It must
        // not be called before that, because an empty std::function throws.
        std::function<void(QList<config::Rule>)> emitRules;
        ProviderContainer c({
            overrideWith(scriptsProvider,
                         [](Ref &) {
                             // The script list is available at once, so the rules are the one
                             // input still missing in the first part of the test. Its id of 9 has
                             // to match the scriptId of the profile below.
                             config::Script s;
                             s.id = 9;
                             return AsyncValue<QList<config::Script>>::data({ s });
                         }),
            overrideWith(addedRuleStreamProvider,
                         [&emitRules](Ref &ref, const qint64 &) {
                             // The family argument is ignored, so one function serves whichever
                             // profile is asked for. Building a second member would replace it,
                             // and the first could no longer be fed.
                             auto emitter = ref.emitter<AsyncValue<QList<config::Rule>>>();
                             emitRules = [emitter](QList<config::Rule> rules) {
                                 emitter(AsyncValue<QList<config::Rule>>::data(rules));
                             };
                             return AsyncValue<QList<config::Rule>>::loading();
                         }),
        });
        QObject context;
        QList<std::optional<qint64>> ids;
        // Listening goes through the profile id alone, so later changes inside the setup state,
        // such as the DNS section, do not add to the list. A missing state is mapped to a null id.
        c.listen(select(currentSetupStateProvider,
                        [](const std::optional<SetupState> &s) { return s ? s->profileId : std::optional<qint64>(); }),
                 &context, [&](const auto &, const std::optional<qint64> &id) { ids << id; });

        config::Profile p;
        p.id = 4;
        p.scriptId = 9;
        p.overwriteType = OverwriteType::script;
        // The date is given in UTC milliseconds so that the setup state must return exactly
        // 1234567, whatever the time zone of the machine.
        p.lastUpdateDate = QDateTime::fromMSecsSinceEpoch(1234567, Qt::UTC);
        c.set(profilesProvider, QList<config::Profile> { p });
        c.set(currentProfileIdProvider, std::optional<qint64>(4));
        QVERIFY(!c.read(currentSetupStateProvider).has_value()); // rules still loading
        // With the rules delivered, the script and rule inputs are complete and the state appears
        // without any further change to the profile.
        emitRules({ config::Rule { {}, 1, QStringLiteral("DOMAIN,a,DIRECT"), std::nullopt } });
        const auto s = c.read(currentSetupStateProvider);
        QVERIFY(s.has_value());
        QCOMPARE(s->profileId, std::optional<qint64>(4));
        QCOMPARE(s->profileLastUpdateDate, std::optional<qint64>(1234567));
        QCOMPARE(s->script->id, qint64(9));
        QCOMPARE(s->addedRules.size(), 1);
        // One entry is recorded, for the step from null to 4. The wait for the rules was null
        // before and after, so it caused no call.
        QCOMPARE(ids, (QList<std::optional<qint64>> { 4 }));

        // A change of the DNS section is seen; a change of another patch field is not.
        const quint64 builds = c.buildCount();
        config::ClashConfig patch;
        patch.mixedPort = 1;
        c.set(patchClashConfigProvider, patch);
        QCOMPARE(c.read(currentSetupStateProvider)->dns, config::Dns {});
        // The count includes the whole container, so an unchanged value proves that neither the
        // port change nor the read above recomputed a provider.
        QCOMPARE(c.buildCount(), builds);
        // The same patch is used with its port kept, which leaves the DNS switch as the one
        // difference from the value set before.
        patch.dns.enable = false;
        c.set(patchClashConfigProvider, patch);
        QCOMPARE(c.read(currentSetupStateProvider)->dns.enable, false);

        // No profile: empty rules, standard, no script.
        const auto none = c.read(setupStateProvider(std::nullopt));
        // A null id needs no rules from the stream, so the result has its value at once instead of
        // waiting in the loading state.
        QVERIFY(none.hasValue());
        QCOMPARE(none.value().overwriteType, OverwriteType::standard);
        QVERIFY(none.value().addedRules.isEmpty());
        QVERIFY(!none.value().script.has_value());
    }

    void selectionsOfTheCurrentProfile()
    {
        Fixture f;
        // Without a current profile the selections are an empty map, so readers need no separate
        // case for a missing profile.
        QVERIFY(f.c.read(selectedMapProvider).isEmpty());
        f.select(QStringLiteral("G"), QStringLiteral("N"));
        QCOMPARE(*f.c.read(selectedMapProvider).find(QStringLiteral("G")), QStringLiteral("N"));
        QCOMPARE(f.c.read(currentProfileProvider)->id, qint64(1));
        // The profile list still holds id 1 alone, so id 2 finds nothing. The current profile
        // becomes null and the selections of profile 1 are not carried over.
        f.c.set(currentProfileIdProvider, std::optional<qint64>(2));
        QVERIFY(!f.c.read(currentProfileProvider).has_value());
        QVERIFY(f.c.read(selectedMapProvider).isEmpty());
    }
};

// This test program has its own main() and runs without a GUI, since view sizes are plain values
// set on a provider and no window is opened.
QTEST_GUILESS_MAIN(TestDerived)
#include "tst_derived.moc"
