#pragma once

// The desktop's appearance: whether it prefers light or dark, and its accent
// colour where it publishes one. One interface, with the Linux implementation
// (the XDG desktop portal's appearance settings over D-Bus, else the
// brightness of the application palette the platform theme gives) and a fake
// for tests.
//
// BrightnessObserver is the shell's `updateSystemBrightness`: on a change it
// reads the brightness after the next frame and sets systemBrightnessProvider,
// which the theme follows while its mode is Auto. GUI thread only.

#include "state/StateRecords.h"

#include <QDBusVariant>
#include <QObject>
#include <QRgb>
#include <optional>

namespace tv::state {
class ProviderContainer;
}

namespace tv::app {

class SystemAppearance : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    // The process-wide platform implementation.
    static SystemAppearance &platform();

    // The desktop's current preference (the platform implementation asks
    // the portal again after each change it reports).
    virtual state::Brightness brightness() const = 0;
    virtual std::optional<QRgb> accentColor() const = 0;

Q_SIGNALS:
    // The desktop's preference may have changed; read brightness() again.
    void changed();
};

// The Linux desktop: the portal's "color-scheme" (1 dark, 2 light) and
// "accent-color"; without a portal answer the palette decides.
class PortalAppearance final : public SystemAppearance
{
    Q_OBJECT
public:
    explicit PortalAppearance(QObject *parent = nullptr);
    state::Brightness brightness() const override;
    std::optional<QRgb> accentColor() const override;

    // The portal's "color-scheme" value as a brightness; none for "no preference".
    static std::optional<state::Brightness> fromColorScheme(uint value);
    // The portal's accent colour (red, green, blue in 0..1); none when out of range.
    static std::optional<QRgb> fromAccent(double red, double green, double blue);

    // What the portal answered for the appearance settings; reached is false
    // when there is no session bus or no portal answered "color-scheme".
    struct Values
    {
        bool reached = false;
        std::optional<uint> colorScheme;
        std::optional<QRgb> accent;
    };
    // Asks the portal for both settings, blocking (up to the calls' time-outs);
    // any thread.
    static Values readValues();
    // Starts readValues() on a pool thread (once per process): connecting to
    // the session bus and the portal's answers (or their time-outs where
    // there is no portal) then pass beside the start's other work instead of
    // on the GUI thread before the first frame. The first PortalAppearance
    // takes that answer.
    static void startEarlyRead();
    // Returns once that read (if it started) has ended: the session bus's
    // connection must not outlive the application (see waitForFontWarmUp).
    static void waitForEarlyRead();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private Q_SLOTS:
    void settingChanged(const QString &group, const QString &key, const QDBusVariant &value);

private:
    static std::optional<QVariant> readPortal(const QString &key);
    // The values read last; dropped when the portal reports a change, so the
    // next question asks it anew.
    const Values &values() const;
    bool m_portal = false;
    mutable std::optional<Values> m_values;
};

class BrightnessObserver : public QObject
{
    Q_OBJECT
public:
    // Sets the current brightness at once, then follows `appearance`.
    BrightnessObserver(state::ProviderContainer &container, SystemAppearance &appearance, QObject *parent = nullptr);
    // A change was reported: the value is read after the next frame.
    void updateSystemBrightness();

private:
    state::ProviderContainer &m_container;
    SystemAppearance &m_appearance;
    bool m_pending = false;
};

} // namespace tv::app
