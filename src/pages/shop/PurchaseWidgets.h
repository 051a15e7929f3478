#pragma once

// Small views the shop pages share: the progress spinner, a rounded tinted
// box, a button that turns into a spinner while its action runs, a label
// helper, and the body switcher of a page (loading, error with Retry, empty,
// content).

#include "widgets/Buttons.h"
#include "widgets/KitTheme.h"

#include <QLabel>
#include <QWidget>
#include <functional>
#include <optional>

class QTimer;
class QStackedLayout;

namespace tv::widgets {
class Spinner;
}

namespace tv::pages::shop {

// A rounded panel with a fill and an optional border.
class PurchaseBox : public QWidget
{
    Q_OBJECT
public:
    explicit PurchaseBox(const QColor &fill, qreal radius = 12, const std::optional<QColor> &border = std::nullopt,
                         QWidget *parent = nullptr);
    void setFill(const QColor &fill);
    void setBorder(const std::optional<QColor> &border, qreal width = 1);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_fill;
    qreal m_radius;
    std::optional<QColor> m_border;
    qreal m_borderWidth = 1;
};

// A kit button that shows a small spinner (and takes no presses) while busy.
class BusyButton : public widgets::KitButton
{
    Q_OBJECT
public:
    BusyButton(Kind kind, const QString &text, QWidget *parent = nullptr);
    void setBusy(bool busy);
    bool isBusy() const { return m_busy; }
    // The label while not busy.
    void setLabel(const QString &text);
    QString label() const { return m_label; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    widgets::Spinner *m_spinner;
    QString m_label;
    bool m_busy = false;
};

// The title bar's refresh action: an icon button with the tooltip
// "Refresh"; while busy a 20 by 20 spinner that takes no presses.
class RefreshAction : public QWidget
{
    Q_OBJECT
public:
    explicit RefreshAction(std::function<void()> onPressed, QWidget *parent = nullptr);
    void setBusy(bool busy);
    bool isBusy() const { return m_busy; }
    widgets::KitButton *button() const { return m_button; }

private:
    widgets::KitButton *m_button;
    widgets::Spinner *m_spinner;
    bool m_busy = false;
};

// A label in a type-scale style and colour (invalid: the theme's on-surface).
QLabel *styledLabel(const QString &text, widgets::TextStyle style, const QColor &color = {}, bool bold = false,
                    QWidget *parent = nullptr);
void setLabelColor(QLabel *label, const QColor &color);

} // namespace tv::pages::shop
