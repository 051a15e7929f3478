/*
 * Turns raw window events into the few signals the shell needs, and offers the operations that
 * prepare, show, hide and close the window. The window holds the state behind those signals: the
 * close guard, the last minimised state, the first-paint flags and the resize timer. The service
 * sets that guard during set-up and lifts it only to close for real. Showing and hiding also
 * resume and pause drawing through the render controller when there is one.
 */
#include "app/MainWindow.h"

#include "base/RenderController.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QVBoxLayout>

namespace tv::app {

QSize effectiveWindowSize(const config::WindowProps &props)
{
    // One bad side discards both: 900 x 0 gives 680 x 580, not 900 x 580.
    if (!(props.width > 0) || !(props.height > 0))
        return defaultWindowSize;
    return { int(props.width), int(props.height) };
}

// A stored size that is too small is replaced as a whole, not raised to the minimum: 1000 x 300
// opens as 680 x 580.
QSize startupWindowSize(const config::WindowProps &props)
{
    const QSize size = effectiveWindowSize(props);
    if (size.width() < minimumWindowSize.width() || size.height() < minimumWindowSize.height())
        return defaultWindowSize;
    return size;
}

bool hidesTitleBar(int osMajorVersion)
{
#ifdef Q_OS_MACOS
    return osMajorVersion > 10;
#else
    Q_UNUSED(osMajorVersion);
    return false;
#endif
}

// Uses the same inclusive limits as the start-up check, so a size accepted here is also accepted
// at the next start; 380 x 400 itself passes.
bool isStorableWindowSize(const QSize &size)
{
    return size.width() >= minimumWindowSize.width() && size.height() >= minimumWindowSize.height();
}

MainWindow::MainWindow(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("mainWindow"));
    // Makes the toolkit send hover events to this widget, which the event handler needs to report
    // pointer movement with no button pressed.
    setAttribute(Qt::WA_Hover);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_resizeSettle.setSingleShot(true);
    m_resizeSettle.setInterval(resizeSettleMs);
    connect(&m_resizeSettle, &QTimer::timeout, this, [this] { Q_EMIT resized(size()); });
}

void MainWindow::setContent(QWidget *content)
{
    // Deleted later rather than at once, so the old content may still be running one of its own
    // handlers when it is replaced.
    if (m_content)
        m_content->deleteLater();
    m_content = content;
    // Adding it to the layout makes the window its parent and so its owner; null just leaves the
    // window empty.
    if (content)
        layout()->addWidget(content);
}

bool MainWindow::event(QEvent *event)
{
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::Enter || event->type() == QEvent::HoverEnter || event->type() == QEvent::HoverMove)
        Q_EMIT hovered();
    if (event->type() == QEvent::Paint && !m_firstPaintSeen) {
        // Set at once, apart from the flag set in the queued call, so a second paint arriving
        // before that call runs can't queue the signal twice.
        m_firstPaintSeen = true;
        // The window paints before its children, and the frame reaches the
        // window system after them, in this same pass: a queued call runs once
        // the whole first frame is out, so that nothing started on it (the
        // controller's start, the keyring) holds that frame back.
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_painted = true;
                Q_EMIT firstPainted();
            },
            Qt::QueuedConnection);
    }
    return handled;
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    if (m_preventClose) {
        // Ignoring the event keeps the window open; the listener decides whether to hide it or end
        // the program.
        event->ignore();
        Q_EMIT closeRequested();
        return;
    }
    QWidget::closeEvent(event);
}

void MainWindow::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::WindowStateChange) {
        // Compared with the previous state so that only real transitions are reported: going from
        // normal to maximised also arrives here but emits neither signal.
        const bool minimizedNow = windowState().testFlag(Qt::WindowMinimized);
        if (minimizedNow && !m_wasMinimized)
            Q_EMIT minimized();
        else if (!minimizedNow && m_wasMinimized)
            Q_EMIT restored();
        m_wasMinimized = minimizedNow;
    } else if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
        Q_EMIT focused();
    }
    QWidget::changeEvent(event);
}

void MainWindow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Restarts the running timer, so a drag reports once: resizes at 0, 100 and 250 ms give a
    // single signal at about 550 ms, with the size at that moment.
    m_resizeSettle.start();
}

namespace {
WindowService *g_windowService = nullptr;
}

WindowService::WindowService(MainWindow &window)
    : m_window(window)
{
}

WindowService *WindowService::instance()
{
    return g_windowService;
}

// Stores the pointer without taking ownership, so it must be reset to null before the service is
// destroyed.
void WindowService::setInstance(WindowService *service)
{
    g_windowService = service;
}

void WindowService::setupWindow(int osMajorVersion, const config::WindowProps &stored)
{
    QSize size = startupWindowSize(stored);
    // The default size never runs off a screen smaller than it (a stored size
    // is the user's own and is kept); never below the minimum.
    QScreen *screen = m_window.screen() ? m_window.screen() : QGuiApplication::primaryScreen();
    // With 600 x 500 available the default shrinks to 600 x 500; with 360 x 500 the width is
    // lifted back to 380, even though it then exceeds the screen.
    if (screen && size == defaultWindowSize)
        size = size.boundedTo(screen->availableGeometry().size()).expandedTo(minimumWindowSize);
    if (hidesTitleBar(osMajorVersion))
        m_window.setWindowFlag(Qt::FramelessWindowHint, true);
    // Not maximizable: the maximise button is left out of the frame.
    m_window.setWindowFlag(Qt::WindowMaximizeButtonHint, false);
    Qt::WindowStates state = m_window.windowState();
    state &= ~(Qt::WindowFullScreen | Qt::WindowMaximized | Qt::WindowMinimized);
    m_window.setWindowState(state);
    m_window.resize(size);
    m_window.setMinimumSize(minimumWindowSize);
    // From here on an ordinary close only emits closeRequested.
    m_window.setPreventClose(true);
}

void WindowService::showWindow()
{
    // Undoes the pause scheduled by hiding, so that drawing is active again before the window
    // appears.
    if (auto *render = RenderController::instance())
        render->cancelPauseAndResume();
    const QSize size = m_window.size();
    if (size.width() < minimumWindowSize.width() || size.height() < minimumWindowSize.height()) {
        m_window.resize(defaultWindowSize);
        if (QScreen *screen = m_window.screen() ? m_window.screen() : QGuiApplication::primaryScreen()) {
            QRect frame(QPoint(), defaultWindowSize);
            frame.moveCenter(screen->availableGeometry().center());
            m_window.move(frame.topLeft());
        }
    }
    // Clears only the minimised flag, so a window that was maximised before comes back maximised.
    if (m_window.windowState().testFlag(Qt::WindowMinimized))
        m_window.setWindowState(m_window.windowState() & ~Qt::WindowMinimized);
    m_window.show();
    m_window.raise();
    m_window.activateWindow();
}

void WindowService::hideWindow()
{
    if (auto *render = RenderController::instance())
        render->schedulePause();
    const bool tray = m_trayPresent ? m_trayPresent() : QSystemTrayIcon::isSystemTrayAvailable();
    // The visibility test leaves an already hidden window alone; minimising it would make it
    // appear in the task bar.
    if (!tray && m_window.isVisible()) {
        m_window.showMinimized();
        return;
    }
    // A hidden window has no task-bar entry; nothing else to switch off.
    m_window.hide();
}

void WindowService::setWindowSize(const QSize &size)
{
    m_window.resize(size);
}

void WindowService::closeWindow()
{
    // Must come before the close, or closeEvent would ignore it and merely emit closeRequested.
    m_window.setPreventClose(false);
    m_window.close();
}

bool WindowService::toggleMaximize()
{
    if (m_window.isMaximized())
        m_window.showNormal();
    else
        m_window.showMaximized();
    // Reads the state back after the change instead of assuming that the request took effect.
    return m_window.isMaximized();
}

bool WindowService::isMaximized() const
{
    return m_window.isMaximized();
}

} // namespace tv::app
