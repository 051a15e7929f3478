/*
 * Holds the process-wide login-start service and the XDG version of it, which reads, writes and
 * removes one desktop entry file. applyAutoLaunch compares the wanted state with isEnabled and
 * calls enable or disable only on a difference. Writing and checking both build the Exec value
 * through execValue, so the two must stay in step.
 */
#include "controller/LaunchAtLogin.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStringList>

namespace tv::controller {

namespace {

LaunchAtLogin *&slot()
{
    static LaunchAtLogin *service = nullptr;
    return service;
}

// Kept apart from the pointer because null is a valid choice: after setInstance(nullptr),
// instance() must not create the platform's service.
bool slotSet = false;

} // namespace

LaunchAtLogin *LaunchAtLogin::instance()
{
    if (!slotSet) {
        // The static owns the platform's service; the slot only points to it.
        static std::unique_ptr<LaunchAtLogin> platform = createPlatformLaunchAtLogin();
        slot() = platform.get();
        slotSet = true;
    }
    return slot();
}

void LaunchAtLogin::setInstance(LaunchAtLogin *service)
{
    slot() = service;
    slotSet = true;
}

void applyAutoLaunch(LaunchAtLogin *service, bool wanted)
{
    if (!service || service->isEnabled() == wanted)
        return;
    if (wanted)
        service->enable();
    else
        service->disable();
}

// ---- XDG autostart

QString XdgLaunchAtLogin::defaultAutostartDir()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/autostart");
}

XdgLaunchAtLogin::XdgLaunchAtLogin(QString autostartDir, QString executable)
    : m_dir(std::move(autostartDir))
    , m_executable(std::move(executable))
{
}

QString XdgLaunchAtLogin::filePath() const
{
    return QDir(m_dir).filePath(fileName());
}

QString XdgLaunchAtLogin::execArgument(const QString &path)
{
    // Inside double quotes the format reserves ", `, $ and \ (escaped with a
    // backslash); % starts a field code everywhere and is doubled.
    QString quoted;
    // For example, /a$b becomes "/a\$b" and /50% becomes "/50%%".
    for (const QChar c : path) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        if (c == u'%')
            quoted += u'%';
        quoted += c;
    }
    return u'"' + quoted + u'"';
}

QString XdgLaunchAtLogin::execValue() const
{
    // The value escapes of the format (\s \n \t \r \\) apply to the whole
    // Exec value, so the backslashes of the quoting are doubled once more.
    QString exec = execArgument(m_executable);
    // Backslashes must be doubled before the newline step, or the backslash that step adds would
    // be doubled too. "/a\$b" ends as "/a\\$b".
    exec.replace(u'\\', QStringLiteral("\\\\"));
    exec.replace(u'\n', QStringLiteral("\\n"));
    return exec;
}

QString XdgLaunchAtLogin::entryText() const
{
    const QString exec = execValue();
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=Tarnvale\n"
                          "Exec=%1\n"
                          "Terminal=false\n"
                          "X-GNOME-Autostart-enabled=true\n")
        .arg(exec);
}

// A missing or unreadable file counts as off. A switched-off line ends the search at once,
// wherever it stands; among several Exec lines the last one decides. The comparison is exact, so
// an entry for another path counts as off and applyAutoLaunch(…, true) writes it anew.
bool XdgLaunchAtLogin::isEnabled()
{
    QFile file(filePath());
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
    bool startsUs = false;
    for (const QString &raw : lines) {
        const QString line = raw.trimmed();
        if (line == u"Hidden=true" || line == u"X-GNOME-Autostart-enabled=false")
            return false;
        if (line.startsWith(u"Exec="))
            startsUs = line == QStringLiteral("Exec=") + execValue();
    }
    return startsUs;
}

bool XdgLaunchAtLogin::enable()
{
    if (!QDir().mkpath(m_dir))
        return false;
    // QSaveFile replaces the entry only at commit, so a failed write leaves the old one whole.
    QSaveFile file(filePath());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        return false;
    file.write(entryText().toUtf8());
    return file.commit();
}

bool XdgLaunchAtLogin::disable()
{
    QFile file(filePath());
    // No file is already the wanted result, hence true.
    return !file.exists() || file.remove();
}

} // namespace tv::controller
