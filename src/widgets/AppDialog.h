#pragma once

// The common modal dialog: showAppDialog presents a view over a dimmed and
// (by default) blurred barrier and completes with the value the dialog closes
// itself with (Route::closeFrom(widget, value)), or with none when it is
// dismissed by a tap on the barrier or Escape. CommonDialog is the frame
// (title, scrolling content, action row) that the kit's dialogs put around
// their content.

#include "widgets/Navigator.h"

#include <QCoroTask>
#include <QImage>
#include <QMargins>
#include <QPixmap>

class QLabel;
class QScrollArea;
class QHBoxLayout;

namespace tv::widgets {

struct AppDialogOptions
{
    bool blurBackground = true;
    // The context whose navigator shows the dialog; the application navigator when none.
    const QWidget *context = nullptr;
    bool barrierDismissible = true;
};

class DialogRoute : public Route
{
    Q_OBJECT
public:
    static constexpr int enterMs = 150;
    static constexpr int exitMs = 75;
    static constexpr QRgb barrierColor = 0x61000000;
    // Room kept between an expanding dialog and the window's sides.
    static constexpr int sideMargin = 20;

    DialogRoute(QWidget *child, const AppDialogOptions &options, QWidget *parent = nullptr);
    QWidget *child() const { return m_child; }
    bool barrierDismissible() const { return m_dismissible; }
    bool blurred() const { return !m_background.isNull(); }
    const QImage &backgroundPicture() const { return m_background.picture(); }
    // The blurred picture behind the dialog; taken again from what lies
    // beneath after a language change.
    void setBackground(const QImage &background);

    // Entrance opacity and scale, and exit opacity, at route progress t.
    static double enterOpacity(double t);
    static double enterScale(double t);
    // Centres the dialog at its wanted size (after the content changed).
    void relayout();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void progressChanged() override;
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *m_child;
    bool m_dismissible;
    BlurredBackground m_background;
    QPixmap m_snapshot;
    bool m_animating = false;
};

// Shows `child` as a modal dialog. Returns the route, or none (and deletes the
// child) when there is no navigator to show it on.
DialogRoute *showAppDialog(QWidget *child, const AppDialogOptions &options = {}, RouteCallback done = {});
// The same, awaited.
QCoro::Task<RouteResult> execAppDialog(QWidget *child, AppDialogOptions options = {});

// The dialog frame: title, content in a vertically scrolling area, actions.
class CommonDialog : public QWidget
{
    Q_OBJECT
public:
    CommonDialog(const QString &title, QWidget *content, QList<QWidget *> actions = {},
                 QMargins contentPadding = QMargins(24, 16, 24, 0), QWidget *parent = nullptr);

    QWidget *content() const { return m_content; }
    QString title() const;
    void setTitle(const QString &title);
    QScrollArea *scrollArea() const { return m_scroll; }
    // Actions at the right of the row; `leading` ones at its left.
    void setActions(const QList<QWidget *> &actions, const QList<QWidget *> &leading = {});
    // A lower bound than the window's for the content area's height (0: none).
    void setContentMaxHeight(int height);

    // Width and maximum height of the content area in a window of `window` size.
    static QSize contentBox(const QSize &window);
    // Room kept above and below the whole dialog in its window.
    static constexpr int windowMargin = 20;

protected:
    // Sizes the content area for the window and the content shown now
    // (after fields were shown or hidden).
    void applyWindowSize();
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    int contentHeightAt(int width) const;
    // Height of the title, the action row and the margins at `width`.
    int chromeHeight(int width) const;

    QLabel *m_title;
    QWidget *m_content;
    QScrollArea *m_scroll;
    QHBoxLayout *m_actions;
    QPointer<QWidget> m_watched;
    bool m_applying = false;
    int m_contentMaxHeight = 0;
};

} // namespace tv::widgets
