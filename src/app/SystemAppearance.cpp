/*
 * Reads the desktop's colour preference and accent over D-Bus and feeds brightness changes to the
 * provider container. The portal is asked with blocking calls, so the first read can run on a pool
 * thread and reach the first PortalAppearance as a future; for that, startEarlyRead() has to come
 * before the object is built. Afterwards the answers are cached until the portal reports a change.
 * Whether the first read reached the portal is kept for the object's lifetime and decides if the
 * portal is consulted at all or only the palette.
 */
#include "app/SystemAppearance.h"

#include "state/Providers.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QEvent>
#include <QGuiApplication>
#include <QPalette>
#include <QThreadPool>
#include <QTimer>
#include <cmath>
#include <future>
#include <memory>

namespace tv::app {

namespace {
const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString portalSettings = QStringLiteral("org.freedesktop.portal.Settings");
const QString appearanceGroup = QStringLiteral("org.freedesktop.appearance");
constexpr int portalTimeoutMs = 300;

// A reply's value without its variant wrappings (Read wraps it twice).
QVariant unwrap(QVariant value)
{
    // The type id is compared as well, so only a real QDBusVariant is opened. A value wrapped
    // twice takes two rounds, a plain one none.
    while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    return value;
}

// The answer of the read started at application start, taken once.
std::optional<std::future<PortalAppearance::Values>> &earlyRead()
{
    static std::optional<std::future<PortalAppearance::Values>> read;
    return read;
}
} // namespace

SystemAppearance &SystemAppearance::platform()
{
    // Created at the first call and owned by the application object, so the reference must not be
    // used once that is destroyed.
    static PortalAppearance *appearance = new PortalAppearance(qApp);
    return *appearance;
}

// ---- PortalAppearance

PortalAppearance::PortalAppearance(QObject *parent)
    : SystemAppearance(parent)
{
    // get() blocks until the pool thread has finished and empties the future. The reset then makes
    // a later PortalAppearance do its own read.
    if (earlyRead() && earlyRead()->valid()) {
        m_values = earlyRead()->get();
        earlyRead().reset();
    } else {
        m_values = readValues();
    }
    m_portal = m_values->reached;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        bus.connect(portalService, portalPath, portalSettings, QStringLiteral("SettingChanged"), this,
                    SLOT(settingChanged(QString, QString, QDBusVariant)));
    }
    // The platform theme's palette changes too (no portal, or a theme switch).
    if (qApp)
        qApp->installEventFilter(this);
}

void PortalAppearance::startEarlyRead()
{
    static bool started = false;
    if (started)
        return;
    started = true;
    // The pool's task is stored as a copyable function, while a promise can only be moved; hence
    // the shared pointer, which also keeps the promise alive until the task has run.
    auto promise = std::make_shared<std::promise<Values>>();
    earlyRead() = promise->get_future();
    QThreadPool::globalInstance()->start([promise] { promise->set_value(readValues()); });
}

void PortalAppearance::waitForEarlyRead()
{
    // wait() leaves the answer in place for a PortalAppearance built later. When one has already
    // taken it there is nothing to wait for.
    if (earlyRead() && earlyRead()->valid())
        earlyRead()->wait();
}

PortalAppearance::Values PortalAppearance::readValues()
{
    Values values;
    const std::optional<QVariant> scheme = readPortal(QStringLiteral("color-scheme"));
    // Without an answer here the accent is not asked for, which spares its time-outs: a silent
    // portal costs at most two calls of 300 ms, not four.
    if (!scheme)
        return values;
    values.reached = true;
    values.colorScheme = scheme->toUInt();
    const std::optional<QVariant> accent = readPortal(QStringLiteral("accent-color"));
    // The accent is a structure of three doubles, which Qt hands over undecoded, so it is taken
    // apart here in the order red, green, blue.
    if (accent && accent->canConvert<QDBusArgument>()) {
        const QDBusArgument arg = accent->value<QDBusArgument>();
        double r = -1, g = -1, b = -1;
        arg.beginStructure();
        arg >> r >> g >> b;
        arg.endStructure();
        values.accent = fromAccent(r, g, b);
    }
    return values;
}

const PortalAppearance::Values &PortalAppearance::values() const
{
    // Blocks the caller for a fresh read when a change has dropped the cached values.
    if (!m_values)
        m_values = readValues();
    return *m_values;
}

std::optional<QVariant> PortalAppearance::readPortal(const QString &key)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return std::nullopt;
    // Older portals know only Read, so an error, a time-out or an empty reply to ReadOne leads to
    // the second call.
    for (const QString &method : { QStringLiteral("ReadOne"), QStringLiteral("Read") }) {
        QDBusMessage call = QDBusMessage::createMethodCall(portalService, portalPath, portalSettings, method);
        call << appearanceGroup << key;
        const QDBusMessage reply = bus.call(call, QDBus::Block, portalTimeoutMs);
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
            return unwrap(reply.arguments().constFirst());
    }
    return std::nullopt;
}

std::optional<state::Brightness> PortalAppearance::fromColorScheme(uint value)
{
    if (value == 1)
        return state::Brightness::dark;
    if (value == 2)
        return state::Brightness::light;
    return std::nullopt;
}

std::optional<QRgb> PortalAppearance::fromAccent(double red, double green, double blue)
{
    for (double c : { red, green, blue }) {
        // Written as a negated range test so that NaN, for which every comparison is false, is
        // refused too.
        if (!(c >= 0.0 && c <= 1.0))
            return std::nullopt; // the portal's "unset" is out of range
    }
    // Rounds to the nearest step instead of cutting off: 0.5 * 255 = 127.5 becomes 128.
    return qRgb(int(std::lround(red * 255)), int(std::lround(green * 255)), int(std::lround(blue * 255)));
}

state::Brightness PortalAppearance::brightness() const
{
    // A portal that answers with neither 1 nor 2 also ends at the palette below.
    if (m_portal) {
        if (const std::optional<uint> scheme = values().colorScheme) {
            if (const auto b = fromColorScheme(*scheme))
                return *b;
        }
    }
    // No preference published: the palette's window colour decides.
    const QColor window = QGuiApplication::palette().color(QPalette::Window);
    return window.lightnessF() < 0.5 ? state::Brightness::dark : state::Brightness::light;
}

std::optional<QRgb> PortalAppearance::accentColor() const
{
    if (!m_portal)
        return std::nullopt;
    return values().accent;
}

void PortalAppearance::settingChanged(const QString &group, const QString &key, const QDBusVariant &)
{
    if (group != appearanceGroup)
        return;
    // Dropped before changed() goes out, so a slot that reads brightness() directly gets the new
    // answer. Other keys of the group drop the values too, without the signal.
    m_values.reset(); // asked anew at the next question
    if (key == QStringLiteral("color-scheme"))
        Q_EMIT changed();
}

bool PortalAppearance::eventFilter(QObject *watched, QEvent *event)
{
    // The application palette changes with the platform theme; our own
    // palette changes (the applied scheme) come from the settings, not here.
    if (watched == qApp && event->type() == QEvent::ThemeChange && !m_portal)
        Q_EMIT changed();
    return SystemAppearance::eventFilter(watched, event);
}

// ---- BrightnessObserver

BrightnessObserver::BrightnessObserver(state::ProviderContainer &container, SystemAppearance &appearance, QObject *parent)
    : QObject(parent)
    , m_container(container)
    , m_appearance(appearance)
{
    m_container.set(state::systemBrightnessProvider, m_appearance.brightness());
    connect(&m_appearance, &SystemAppearance::changed, this, &BrightnessObserver::updateSystemBrightness);
}

void BrightnessObserver::updateSystemBrightness()
{
    if (m_pending)
        return;
    // Several changes before the timer fires share one read.
    m_pending = true;
    // After the frame: the value is read then, not taken from the event.
    QTimer::singleShot(0, this, [this] {
        // Cleared before the provider is set, so a change reported during that set schedules
        // another read.
        m_pending = false;
        m_container.set(state::systemBrightnessProvider, m_appearance.brightness());
    });
}

} // namespace tv::app
