#pragma once

// The small menus of the login page's top bar (language and theme): a
// rounded card (corner radius 16, a soft shadow) that opens 10 below its
// button, aligned with the button's right edge, and closes on a choice, a tap
// outside or Escape. Rows are 48 high.

#include "widgets/Navigator.h"

#include <QAbstractButton>
#include <QColor>
#include <QPointer>
#include <functional>
#include <optional>

namespace tv::pages::settings {

class LoginMenuRow : public QAbstractButton
{
    Q_OBJECT
public:
    // `leading`: a glyph (0: an empty space of the same width); `marked`: the
    // row is the current choice (primary colour, bold, a check at the end
    // when `trailingCheck`, else the leading glyph is the check itself).
    LoginMenuRow(char32_t leading, const QString &label, bool marked, QWidget *trailing = nullptr, QWidget *parent = nullptr);
    bool isMarked() const { return m_marked; }
    QString label() const { return text(); }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    char32_t m_leading;
    bool m_marked;
    bool m_hovered = false;
};

class LoginMenuRoute : public widgets::Route
{
    Q_OBJECT
public:
    // `panel` holds the rows; `anchor` is the button it opens from.
    LoginMenuRoute(QWidget *panel, const QWidget *anchor, QWidget *parent = nullptr);
    QWidget *panel() const { return m_panel; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void place();
    QWidget *m_panel;
    QPointer<const QWidget> m_anchor;
};

// Opens `panel` as a menu below `anchor`; none without a navigator.
LoginMenuRoute *openLoginMenu(const QWidget *anchor, QWidget *panel);

// The top bar's round button in a frosted box: a white glyph, an optional
// white bold text to its right, and an optional dot at the glyph's corner.
class FrostedMenuButton : public QAbstractButton
{
    Q_OBJECT
public:
    FrostedMenuButton(char32_t glyph, QWidget *parent = nullptr);
    void setDot(const std::optional<QColor> &dot);
    std::optional<QColor> dot() const { return m_dot; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    char32_t m_glyph;
    std::optional<QColor> m_dot;
};

} // namespace tv::pages::settings
