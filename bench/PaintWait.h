#pragma once
// Waits for the window system's own paint of a widget (or of one inside it),
// as the user's frame comes: nothing is rendered or grabbed by hand. The
// frame is out when the turn of the event loop in which the paint began has
// ended (the other widgets of the frame paint in that turn, and the backing
// store is flushed at its end).

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace tv::bench {

class PaintWait : public QObject
{
public:
    explicit PaintWait(QWidget *root)
        : m_root(root)
    {
        qApp->installEventFilter(this);
    }
    ~PaintWait() override { qApp->removeEventFilter(this); }

    // Forgets the paints seen so far.
    void arm() { m_painted = false; }
    void setRoot(QWidget *root) { m_root = root; }
    bool painted() const { return m_painted; }

    // Runs the event loop until the root or a widget inside it has painted,
    // and the turn of that paint has ended; false after `timeoutMs` without.
    bool wait(int timeoutMs = 10000)
    {
        QElapsedTimer waited;
        waited.start();
        QTimer tick; // wakes the loop now and then
        tick.start(20);
        while (!m_painted && waited.elapsed() < timeoutMs)
            QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        return m_painted;
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && m_root && watched->isWidgetType()) {
            auto *widget = static_cast<QWidget *>(watched);
            if (widget == m_root || m_root->isAncestorOf(widget))
                m_painted = true;
        }
        return false;
    }

private:
    QPointer<QWidget> m_root;
    bool m_painted = false;
};

} // namespace tv::bench
