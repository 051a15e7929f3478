#pragma once

// The container transform of a list row: in mobile view the row's card grows
// from its own rectangle to the whole navigator area while the page fades in
// over it, and shrinks back into the row when the page closes.

#include "widgets/Navigator.h"

#include <QColor>
#include <QPointer>
#include <QRectF>
#include <functional>

namespace tv::widgets {

enum class ContainerTransitionType { fade };

// The opacity schedules over the route's progress t (0 .. 1, uncurved). While
// closing the schedules are flipped (weights 0.6, 0.2, 0.2) unless the
// transition was interrupted.
double containerPageOpacity(double t, bool flipped);
// The blend from the closed to the open container colour (0 .. 1).
double containerColorBlend(double t, bool flipped);
// The container's rectangle between `begin` and `end` at progress t (curved
// with fast-out-slow-in; its flipped form while closing).
QRectF containerRect(const QRectF &begin, const QRectF &end, double t, bool closing, bool interrupted = false);

class ContainerTransitionRoute : public Route
{
    Q_OBJECT
public:
    static constexpr int durationMs = 300;
    ContainerTransitionRoute(QWidget *page, const QRectF &begin, QWidget *parent = nullptr);
    QWidget *page() const { return m_page; }

protected:
    void progressChanged() override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *m_page;
    QRectF m_begin;
    bool m_wasClosing = false;
    bool m_interrupted = false;
};

// Holds the closed row; its open action pushes the page with the container
// transform on the row's own navigator and hands the page's result to onClosed.
class ContainerTransition : public QWidget
{
    Q_OBJECT
public:
    ContainerTransition(QWidget *closed, std::function<QWidget *()> openBuilder,
                        std::function<void(const RouteResult &)> onClosed = {}, QWidget *parent = nullptr);
    QWidget *closedWidget() const { return m_closed; }
    Route *open();

private:
    QWidget *m_closed;
    std::function<QWidget *()> m_openBuilder;
    std::function<void(const RouteResult &)> m_onClosed;
    QPointer<Route> m_route;
};

// Opens `page` with the container transform from `from`'s rectangle.
Route *openContainerPage(QWidget *from, QWidget *page, RouteCallback done = {});

} // namespace tv::widgets
