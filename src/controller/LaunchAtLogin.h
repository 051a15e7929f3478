#pragma once

// Starting the application when the user logs in: on Linux an XDG autostart
// entry (~/.config/autostart/tarnvale.desktop), on macOS the application's
// login item. The platform's implementation is chosen by the build.

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <memory>

namespace tv::controller {

class LaunchAtLogin
{
public:
    virtual ~LaunchAtLogin() = default;

    virtual bool isEnabled() = 0;
    // True when launch at login is on (off) afterwards.
    virtual bool enable() = 0;
    virtual bool disable() = 0;

    // The process-wide service; none where the platform has none.
    static LaunchAtLogin *instance();
    // Puts `service` (may be none) in place of the platform's, for tests.
    static void setInstance(LaunchAtLogin *service);
};

// The platform's implementation for this build.
std::unique_ptr<LaunchAtLogin> createPlatformLaunchAtLogin();

// The freedesktop.org autostart entry of `executable` in `autostartDir`.
class XdgLaunchAtLogin final : public LaunchAtLogin
{
public:
    // Default folder: $XDG_CONFIG_HOME/autostart (~/.config/autostart).
    static QString defaultAutostartDir();
    static QString fileName() { return QStringLiteral("tarnvale.desktop"); }

    XdgLaunchAtLogin(QString autostartDir, QString executable);

    // Enabled: the entry exists, starts this executable and is not hidden
    // or switched off.
    bool isEnabled() override;
    bool enable() override;
    bool disable() override;

    QString filePath() const;
    // The desktop entry written by enable().
    QString entryText() const;
    // `path` as one argument of an Exec line (quoted and escaped as the
    // Desktop Entry format wants).
    static QString execArgument(const QString &path);

private:
    QString execValue() const;

    QString m_dir;
    QString m_executable;
};

// Remembers its state and counts the calls.
class RecordingLaunchAtLogin final : public LaunchAtLogin
{
public:
    bool isEnabled() override
    {
        ++checks;
        return enabled;
    }
    bool enable() override
    {
        calls.append(QStringLiteral("enable"));
        enabled = true;
        return true;
    }
    bool disable() override
    {
        calls.append(QStringLiteral("disable"));
        enabled = false;
        return true;
    }

    bool enabled = false;
    int checks = 0;
    QStringList calls;
};

// Makes launch at login match `wanted`: nothing when it already does.
void applyAutoLaunch(LaunchAtLogin *service, bool wanted);

} // namespace tv::controller
