#pragma once

// A small menu of actions that pops up at a control: PopupMenuAnchor opens
// it at the control's position, PopupMenuPanel is the menu card, and
// ActionMenuList shows the rows, switching to an item's sub-menu in place
// with CrossSlide.

#include "widgets/Navigator.h"

#include <QAbstractButton>
#include <QPointer>
#include <functional>

class QVariantAnimation;

namespace tv::widgets {

struct ActionMenuItem
{
    QString label;
    std::function<void()> onPressed; // none: shown disabled (unless it has children)
    char32_t icon = 0;
    QList<ActionMenuItem> children;
};

// One row of the menu.
class ActionMenuRow : public QAbstractButton
{
    Q_OBJECT
public:
    ActionMenuRow(const ActionMenuItem &item, int minWidth, int spacing, double fontSize, QWidget *parent = nullptr);
    const ActionMenuItem &item() const { return m_item; }
    bool isDimmed() const { return !m_item.onPressed && m_item.children.isEmpty(); }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    ActionMenuItem m_item;
    int m_minWidth, m_spacing;
    double m_fontSize;
};

// Two children that slide and fade across each other; the one below ignores input.
class CrossSlide : public QWidget
{
    Q_OBJECT
public:
    enum class State { showFirst, showSecond };
    CrossSlide(QWidget *first, QWidget *second, State state, int durationMs, QWidget *parent = nullptr);
    void setState(State state);
    State state() const { return m_state; }
    void setSecond(QWidget *second);
    QWidget *first() const { return m_first; }
    QWidget *second() const { return m_second; }
    // The child on top (the one that takes input).
    QWidget *topChild() const;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void apply();
    QWidget *m_first;
    QPointer<QWidget> m_second;
    State m_state;
    double m_value;
    QVariantAnimation *m_animation;
};

class ActionMenuList : public QWidget
{
    Q_OBJECT
public:
    ActionMenuList(QList<ActionMenuItem> items, int minWidth = 200, int spacing = 16, double fontSize = 15,
                   QWidget *parent = nullptr);
    QList<ActionMenuRow *> rows() const { return m_rows; }
    bool showingSub() const { return m_showingSub; }
    QString subTitle() const { return m_subTitle; }
    ActionMenuList *subList() const { return m_subList; }
    CrossSlide *slide() const { return m_slide; }
    void showSub(const ActionMenuItem &item);
    void hideSub();
    QAbstractButton *subBackButton() const { return m_subBack; }

private:
    QList<ActionMenuItem> m_items;
    int m_minWidth, m_spacing;
    double m_fontSize;
    QList<ActionMenuRow *> m_rows;
    bool m_showingSub = false;
    QString m_subTitle;
    QPointer<ActionMenuList> m_subList;
    QPointer<QAbstractButton> m_subBack;
    CrossSlide *m_slide;
};

class PopupMenuPanel : public QWidget
{
    Q_OBJECT
public:
    explicit PopupMenuPanel(QList<ActionMenuItem> items, QWidget *parent = nullptr);
    ActionMenuList *list() const { return m_list; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    ActionMenuList *m_list;
};

// Where the menu's top-left corner goes: its top-right corner at the anchor
// moved 48 right and 8 up, then held inside `available` with at least 16 to
// spare on the right and at the bottom (and never above or left of 0).
QPoint popupMenuTopLeft(QPointF anchor, QSize menu, QSize available);

class PopupMenuRoute : public Route
{
    Q_OBJECT
public:
    PopupMenuRoute(QWidget *menu, QPointF anchor, QWidget *parent = nullptr);
    QString id() const { return m_id; }
    QWidget *menu() const { return m_menu; }
    void setAnchor(QPointF anchor);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void place();
    QWidget *m_menu;
    QPointF m_anchor;
    QString m_id;
};

class PopupMenuAnchor : public QWidget
{
    Q_OBJECT
public:
    using Open = std::function<void(QPointF offset)>;
    PopupMenuAnchor(std::function<QWidget *(Open open)> builder, std::function<QWidget *()> menu, QWidget *parent = nullptr);
    bool isOpen() const { return m_open; }
    QPointF anchorPosition() const { return m_anchorPosition; }
    void open(QPointF offset = {});
    PopupMenuRoute *route() const { return m_route; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void moveEvent(QMoveEvent *event) override;

private:
    void recompute();
    std::function<QWidget *()> m_menu;
    bool m_open = false;
    QPointF m_anchorPosition;
    QPointF m_openOffset;
    QPointer<PopupMenuRoute> m_route;
};

} // namespace tv::widgets
