// updateSystemBrightness: a reported change is read after the frame and set
// in systemBrightnessProvider, and the applied theme follows it while the
// theme mode is Auto; the portal's values as brightness and accent colour.

#include "app/SystemAppearance.h"
#include "app/Theme.h"
#include "state/Providers.h"
#include "widgets/ColorScheme.h"
#include "widgets/KitTheme.h"

#include <QGuiApplication>
#include <QPalette>
#include <QTest>

using namespace tv;
using namespace tv::app;

Q_DECLARE_METATYPE(std::optional<state::Brightness>)
Q_DECLARE_METATYPE(tv::config::ThemeMode)

namespace {

class FakeAppearance final : public SystemAppearance
{
public:
    state::Brightness value = state::Brightness::light;
    int reads = 0;
    state::Brightness brightness() const override
    {
        ++const_cast<FakeAppearance *>(this)->reads;
        return value;
    }
    std::optional<QRgb> accentColor() const override { return std::nullopt; }
    void report() { Q_EMIT changed(); }
};

} // namespace

class TestSystemAppearance : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void followsWhileAuto_data()
    {
        QTest::addColumn<config::ThemeMode>("mode");
        QTest::addColumn<bool>("darkAfter"); // the kit's palette after the desktop turned dark
        QTest::newRow("auto follows") << config::ThemeMode::system << true;
        QTest::newRow("light stays") << config::ThemeMode::light << false;
    }
    void followsWhileAuto()
    {
        QFETCH(config::ThemeMode, mode);
        QFETCH(bool, darkAfter);
        config::ThemeProps theme;
        theme.themeMode = mode;
        state::ProviderContainer c({ state::overrideWithValue(state::themeSettingProvider, theme) });
        FakeAppearance appearance;
        QObject owner;
        c.listen(state::systemBrightnessProvider, &owner,
                 [&c](const std::optional<state::Brightness> &, const state::Brightness &) { applyTheme(c); });
        BrightnessObserver observer(c, appearance);
        // The current value at once.
        QCOMPARE(c.read(state::systemBrightnessProvider), state::Brightness::light);
        applyTheme(c);
        QVERIFY(!widgets::KitTheme::instance().isDark());
        // A change is read after the frame, not taken from the report.
        appearance.value = state::Brightness::dark;
        appearance.report();
        appearance.report();
        QCOMPARE(c.read(state::systemBrightnessProvider), state::Brightness::light);
        const int readsBefore = appearance.reads;
        QTRY_COMPARE(c.read(state::systemBrightnessProvider), state::Brightness::dark);
        QCOMPARE(appearance.reads, readsBefore + 1); // two reports, one read
        QCOMPARE(widgets::KitTheme::instance().isDark(), darkAfter);
    }

    void portalValues()
    {
        QCOMPARE(PortalAppearance::fromColorScheme(0), std::optional<state::Brightness>());
        QCOMPARE(PortalAppearance::fromColorScheme(1), std::optional<state::Brightness>(state::Brightness::dark));
        QCOMPARE(PortalAppearance::fromColorScheme(2), std::optional<state::Brightness>(state::Brightness::light));
        QCOMPARE(PortalAppearance::fromAccent(0.0, 0.5, 1.0), std::optional<QRgb>(qRgb(0, 128, 255)));
        QCOMPARE(PortalAppearance::fromAccent(-1, -1, -1), std::optional<QRgb>()); // unset
    }

    // The read started at the application's creation is taken by the first
    // appearance only; later ones (and the same one after a change) ask
    // anew, and all give what a read on the spot gives. Without a bus the
    // palette decides and there is no accent.
    void earlyReadTakenOnce()
    {
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tarnvale-test-bus");
        PortalAppearance::startEarlyRead();
        PortalAppearance::startEarlyRead(); // once per process
        const PortalAppearance::Values fresh = PortalAppearance::readValues();
        QVERIFY(!fresh.reached);
        const QColor window = QGuiApplication::palette().color(QPalette::Window);
        const state::Brightness expected = window.lightnessF() < 0.5 ? state::Brightness::dark : state::Brightness::light;
        PortalAppearance first;
        PortalAppearance second;
        for (const PortalAppearance *appearance : { &first, &second }) {
            QCOMPARE(appearance->brightness(), expected);
            QCOMPARE(appearance->accentColor(), std::optional<QRgb>());
        }
    }
};

QTEST_MAIN(TestSystemAppearance)
#include "tst_system_appearance.moc"
