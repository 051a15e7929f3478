#pragma once

// Small views the support pages share: a spinner, the refresh action of a
// title bar (a spinner in its place while busy), the centred error and empty
// views, a rounded panel and a chip.

#include <QColor>
#include <QWidget>
#include <functional>

class QLabel;
class QMouseEvent;
class QScrollArea;
class QStackedWidget;
class QTimer;
class QStackedLayout;

namespace tv::widgets {
class KitButton;
}

namespace tv::pages::support {

// A frameless vertical scroll area around `content`, both transparent.
QScrollArea *makeScroll(QWidget *content);

// Shows a page's body state in `body`: "loading", "error", "empty" (when the
// page has an empty view) or else `content`. The error view is made afresh
// with `errorTitle`, `errorText` and its Retry action `retry`; the one shown
// before goes in any state.
void showBodyState(QStackedWidget *body, QWidget *&errorView, const QString &state, QWidget *loading, QWidget *empty,
                   QWidget *content, const QString &errorTitle, const QString &errorText, std::function<void()> retry);

// A view that runs `onTap` when the left button is released inside it.
class Tappable : public QWidget
{
public:
    std::function<void()> onTap;
    using QWidget::QWidget;

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
};

// A turning arc; it turns only while shown.
class Spinner : public QWidget
{
    Q_OBJECT
public:
    explicit Spinner(int size = 20, QWidget *parent = nullptr);
    QSize sizeHint() const override { return { m_size, m_size }; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    int m_size;
    int m_angle = 0;
    QTimer *m_timer;
};

// An icon button with a spinner standing in for it while busy (then disabled).
class BusyIconButton : public QWidget
{
    Q_OBJECT
public:
    BusyIconButton(char32_t glyph, const QString &tooltip, std::function<void()> action, QWidget *parent = nullptr);
    void setBusy(bool busy);
    bool isBusy() const { return m_busy; }
    widgets::KitButton *button() const { return m_button; }

private:
    widgets::KitButton *m_button;
    Spinner *m_spinner;
    QStackedLayout *m_stack;
    bool m_busy = false;
};

// A rounded panel filled with `fill` (and a border when given).
class RoundedBox : public QWidget
{
public:
    RoundedBox(QColor fill, double radius, QColor border = {}, QWidget *parent = nullptr);
    void setFill(const QColor &fill);
    void setBorder(const QColor &border);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_fill;
    QColor m_border;
    double m_radius;
};

// One line in the label's own font (bold titles), cut with an ellipsis to its width.
class ElidingLabel : public QWidget
{
public:
    ElidingLabel(const QString &text, const QFont &font, const QColor &color, QWidget *parent = nullptr);
    QString text() const { return m_text; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
    QColor m_color;
};

// A label on a rounded fill.
QWidget *makeChip(const QString &text, const QColor &fill, const QColor &ink, char32_t glyph = 0, QWidget *parent = nullptr);

// Centred: an error icon, an optional title, the text in the error colour and
// a "Retry" button with a refresh icon.
QWidget *makeErrorView(const QString &title, const QString &text, std::function<void()> retry, QWidget *parent = nullptr);
// Centred: a large faded icon, a title and an optional description.
QWidget *makeEmptyView(char32_t glyph, const QString &title, const QString &description, QWidget *parent = nullptr);
// Centred spinner.
QWidget *makeLoadingView(QWidget *parent = nullptr);

// A label whose text colour is set once from the palette.
QLabel *makeLabel(const QString &text, const QColor &color, const QFont &font, QWidget *parent = nullptr);

namespace glyph {
inline constexpr char32_t refresh = 0xE5D5; // refresh
inline constexpr char32_t error = 0xE000; // error_outline
inline constexpr char32_t notifications = 0xE7F4; // notifications
inline constexpr char32_t campaign = 0xEF49; // campaign
inline constexpr char32_t schedule = 0xE8B5; // schedule
inline constexpr char32_t expandMore = 0xE5CF; // expand_more
inline constexpr char32_t expandLess = 0xE5CE; // expand_less
inline constexpr char32_t touch = 0xE913; // touch_app
inline constexpr char32_t imageMissing = 0xE3AD; // broken_image
inline constexpr char32_t book = 0xE865; // book
inline constexpr char32_t article = 0xEF42; // article
inline constexpr char32_t folder = 0xE2C7; // folder
inline constexpr char32_t chevronRight = 0xE5CC; // chevron_right
inline constexpr char32_t flag = 0xE153; // flag (priority)
inline constexpr char32_t add = 0xE145; // add
inline constexpr char32_t close = 0xE5CD; // close
inline constexpr char32_t done = 0xE876; // done
inline constexpr char32_t inbox = 0xE156; // inbox
inline constexpr char32_t info = 0xE88E; // info
} // namespace glyph

} // namespace tv::pages::support
