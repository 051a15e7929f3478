#pragma once

// The main window and the window service in front of it.
//
// The window is prepared at start-up (size, minimum size, close intercepted)
// but not shown; the controller shows or hides it after the first frame.
// Closing goes through closeRequested while prevent-close is on. Its events
// (minimised, restored, focused, a resize that has ended) go to whoever
// listens, which is the shell's window listener. GUI thread only.

#include "config/AppSettings.h"

#include <QSize>
#include <QTimer>
#include <QWidget>
#include <functional>

namespace tv::app {

inline constexpr QSize defaultWindowSize { 680, 580 };
inline constexpr QSize minimumWindowSize { 380, 400 };

// The stored size; 680 x 580 when either side is not positive.
QSize effectiveWindowSize(const config::WindowProps &props);
// The size the window opens with: effectiveWindowSize, or 680 x 580 when that
// is below 380 x 400 in either direction.
QSize startupWindowSize(const config::WindowProps &props);
// Whether the window's own title bar replaces the platform's: only on macOS
// from major version 11. Linux keeps its native decorations.
bool hidesTitleBar(int osMajorVersion);
// Whether a size the window reports after a resize is remembered.
bool isStorableWindowSize(const QSize &size);

class MainWindow : public QWidget
{
    Q_OBJECT

public:
    explicit MainWindow(QWidget *parent = nullptr);

    // The one content widget (the application view or the error view).
    void setContent(QWidget *content);
    QWidget *content() const { return m_content; }

    void setPreventClose(bool prevent) { m_preventClose = prevent; }
    bool preventClose() const { return m_preventClose; }
    bool isFirstPainted() const { return m_painted; }

    // How long the size must stay still before "resized" is reported.
    static constexpr int resizeSettleMs = 300;

Q_SIGNALS:
    void closeRequested();
    void minimized();
    void restored();
    void focused();
    void resized(QSize size); // the resize has ended
    void firstPainted(); // the whole first frame (the window and its children) is out
    // The pointer entered or moved over the window (drawing resumes).
    void hovered();

protected:
    bool event(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *m_content = nullptr;
    bool m_preventClose = false;
    bool m_wasMinimized = false;
    bool m_firstPaintSeen = false;
    bool m_painted = false;
    QTimer m_resizeSettle;
};

// The window operations of the shell, over one MainWindow.
class WindowService
{
public:
    explicit WindowService(MainWindow &window);

    MainWindow &window() const { return m_window; }

    // Leaves full screen, maximised and minimised states, sets the start-up
    // size and the minimum size, turns prevent-close on. Does not show.
    void setupWindow(int osMajorVersion, const config::WindowProps &stored);
    // Resumes drawing; a window below 380 x 400 is set to 680 x 580 and
    // centred; restores a minimised window, shows, raises and focuses it.
    void showWindow();
    // Schedules the render pause (5 s, throttled), then hides. Without a tray
    // to come back from (none, or no host yet), a shown window is minimised
    // to the task bar instead: a hidden one could be reached only by
    // starting the program again.
    void hideWindow();
    // Whether a tray icon can bring the window back; none: a tray host exists.
    void setTrayPresent(std::function<bool()> present) { m_trayPresent = std::move(present); }
    void setWindowSize(const QSize &size);
    // Turns prevent-close off and closes the window.
    void closeWindow();
    bool toggleMaximize();
    bool isMaximized() const;

    // The process-wide service; none until the start-up makes one (and on a
    // platform without windows).
    static WindowService *instance();
    static void setInstance(WindowService *service);

private:
    MainWindow &m_window;
    std::function<bool()> m_trayPresent;
};

} // namespace tv::app
