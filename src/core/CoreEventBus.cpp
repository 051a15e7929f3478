/*
 * Queues the core's events and hands them to the registered listeners later, from the event loop,
 * so the code that adds an event never runs a listener itself. The first event added posts one
 * flush, which empties the queue in order and decodes each event for each listener. The queue, the
 * flags and the listener list have no lock, so all calls belong on the bus's own thread.
 */
#include "core/CoreEventBus.h"

#include "base/AppLogger.h"

#include <QMetaObject>

namespace tv::core {

CoreEventBus::CoreEventBus(QObject *parent)
    : QObject(parent)
{
}

CoreEventBus &CoreEventBus::instance()
{
    static CoreEventBus *bus = new CoreEventBus();
    return *bus;
}

void CoreEventBus::add(CoreEvent event)
{
    if (m_closed)
        return;
    m_queue.append(std::move(event));
    // One posted flush serves every event added before it runs: three quick adds post a single
    // call.
    if (!m_flushScheduled) {
        m_flushScheduled = true;
        QMetaObject::invokeMethod(this, &CoreEventBus::flush, Qt::QueuedConnection);
    }
}

void CoreEventBus::close()
{
    // There is no reopening: later adds are dropped, and a flush under way stops after the event
    // it is delivering.
    m_closed = true;
    m_queue.clear();
}

void CoreEventBus::addListener(CoreEventListener *listener)
{
    // A null or repeated listener is ignored, so nobody gets an event twice.
    if (listener && !m_listeners.contains(listener))
        m_listeners.append(listener);
}

void CoreEventBus::removeListener(CoreEventListener *listener)
{
    m_listeners.removeAll(listener);
}

void CoreEventBus::flush()
{
    // Cleared before the loop, so an event added during the pass posts another flush. That one
    // finds the queue empty, unless a listener runs a nested event loop, where it delivers the
    // event.
    m_flushScheduled = false;
    // Events added by a listener during the flush join this same pass, in order.
    while (!m_queue.isEmpty() && !m_closed)
        dispatch(m_queue.takeFirst());
}

void CoreEventBus::dispatch(const CoreEvent &event)
{
    // A copy: listeners that come or go meanwhile do not disturb this delivery.
    const QList<CoreEventListener *> listeners = m_listeners;
    for (CoreEventListener *listener : listeners) {
        // Compares only the pointer, since a removed listener may already be deleted. One added
        // during this event is not in the copy and starts with the next event.
        if (!m_listeners.contains(listener))
            continue; // removed by an earlier listener of this event
        // The try is inside the loop, so a listener that throws, or data that cannot be decoded,
        // does not keep the event from the remaining listeners.
        try {
            switch (event.type) {
            case CoreEventType::log:
                // A log record that is already decoded is used as it is; only without one is the
                // JSON read.
                listener->onLog(event.log ? *event.log : Log::fromJson(event.data));
                break;
            case CoreEventType::delay:
                listener->onDelay(Delay::fromJson(event.data));
                break;
            case CoreEventType::request:
                listener->onRequest(TrackerInfo::fromJson(event.data));
                break;
            case CoreEventType::loaded:
                listener->onLoaded(ValueTraits<QString>::decode(event.data));
                break;
            case CoreEventType::crash:
                listener->onCrash(ValueTraits<QString>::decode(event.data));
                break;
            }
        } catch (const std::exception &e) {
            AppLogger::instance().log(QStringLiteral("core event ") + enumName(event.type) + QStringLiteral(" not delivered: ")
                                          + QString::fromUtf8(e.what()),
                                      LogLevel::debug);
        } catch (...) {
        }
    }
}

} // namespace tv::core
