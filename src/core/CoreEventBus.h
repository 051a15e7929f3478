#pragma once

// Hands the core's events to the registered listeners, in order and always on a
// later turn of the event loop than the call that added them. A listener that
// throws, or an event whose data cannot be read, costs only that delivery.

#include "coremodel/CoreMessages.h"
#include "coremodel/Delay.h"
#include "coremodel/Log.h"
#include "coremodel/TrackerInfo.h"

#include <QList>
#include <QObject>

namespace tv::core {

class CoreEventListener
{
public:
    virtual ~CoreEventListener() = default;

    virtual void onLog(const Log &log) = 0;
    virtual void onDelay(const Delay &delay) = 0;
    virtual void onRequest(const TrackerInfo &connection) = 0;
    virtual void onLoaded(const QString &providerName) = 0;
    virtual void onCrash(const QString &message) = 0;
};

// Lives on the GUI thread for the whole run.
class CoreEventBus : public QObject
{
    Q_OBJECT

public:
    explicit CoreEventBus(QObject *parent = nullptr);

    // The process-wide bus.
    static CoreEventBus &instance();

    // Queues an event for delivery, unless the bus has been closed.
    void add(CoreEvent event);
    void close();
    bool isClosed() const { return m_closed; }
    // Events added and not yet delivered to the listeners.
    bool hasQueued() const { return !m_queue.isEmpty(); }

    void addListener(CoreEventListener *listener);
    void removeListener(CoreEventListener *listener);

private:
    void flush();
    void dispatch(const CoreEvent &event);

    QList<CoreEventListener *> m_listeners;
    QList<CoreEvent> m_queue;
    bool m_flushScheduled = false;
    bool m_closed = false;
};

} // namespace tv::core
