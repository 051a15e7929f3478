#pragma once

// Small views the support pages share: the refresh action of a title bar (a
// spinner in its place while busy), a rounded panel and a chip; a page's body
// state shown in the kit's load body.

#include <QColor>
#include <QWidget>
#include <functional>

class QLabel;
class QMouseEvent;
class QScrollArea;
class QTimer;
class QStackedLayout;
class QVBoxLayout;

namespace tv::widgets {
class KitButton;
class LoadBody;
class Spinner;
enum class SheetType;
} // namespace tv::widgets

namespace tv::pages::support {

class BusyIconButton;

// A frameless vertical scroll area around `content`, both transparent.
QScrollArea *makeScroll(QWidget *content);

// A page's body state as its bodyState() tells it: "loading" while loading,
// else "error" after a failure, else "empty" without items, else `content`.
QString bodyStateText(bool loading, bool failed, bool empty, const QString &content);
// Shows a page's body state (its bodyState() text) in `body`: "loading",
// "error" (`errorText` under `errorTitle`), "empty", or else the content.
void showBodyState(widgets::LoadBody *body, const QString &state, const QString &errorText, const QString &errorTitle = {});

// The frame of a support list page, filling `page`: cards in a column (12
// apart, ending in a stretch) inside a scroll area, shown by a load body
// with `empty`, in the adaptive frame for `type` titled `title` whose one
// action is a refresh button. `load` runs on the first show and on Retry,
// `refresh` on the button.
struct ListPageFrame
{
    QScrollArea *scroll = nullptr;
    QWidget *list = nullptr;
    QVBoxLayout *column = nullptr;
    widgets::LoadBody *body = nullptr;
    BusyIconButton *refresh = nullptr;
};
ListPageFrame buildListPageFrame(QWidget *page, widgets::SheetType type, const QString &title, QWidget *empty,
                                 std::function<void()> load, std::function<void()> refresh);

// A view that runs `onTap` when the left button is released inside it.
class Tappable : public QWidget
{
public:
    std::function<void()> onTap;
    using QWidget::QWidget;

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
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
    widgets::Spinner *m_spinner;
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
