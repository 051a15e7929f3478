#pragma once

// Small views the account pages share: the labelled text field with its
// message line, the error banner, the brand block and the
// frame of the start pages (wide: picture with the brand on the left; narrow:
// a card on a coloured background).

#include <QLineEdit>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QVBoxLayout;
class QTimer;

namespace tv::widgets {
class KitButton;
}

namespace tv::pages::account {

// The start pages draw their colours and rounded panels themselves instead of
// through style sheets: a style sheet makes every widget under it go through
// the style-sheet engine, which was a good part of building the login page.

// Sets the colour a label, a field or a button writes its text in.
void setForeground(QWidget *widget, const QColor &color);

// A rounded panel: a fill, an optional one-pixel border.
class RoundedPanel : public QWidget
{
public:
    RoundedPanel(const QColor &fill, qreal radius, const std::optional<QColor> &border = std::nullopt,
                 QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_fill;
    qreal m_radius;
    std::optional<QColor> m_border;
};

// A caption (wide layouts) or the field's own label (narrow ones), the field
// with a leading icon and an optional trailing widget, and the field's message.
class AccountField : public QWidget
{
    Q_OBJECT
public:
    AccountField(const QString &label, const QString &hint, char32_t icon, bool captionAbove, QWidget *parent = nullptr);

    QLineEdit *edit() const { return m_edit; }
    QString text() const { return m_edit->text(); }
    void setText(const QString &text) { m_edit->setText(text); }
    void setError(const std::optional<QString> &error);
    std::optional<QString> error() const { return m_error; }
    void setTrailing(QWidget *widget);
    // An eye button that flips the dots; `obscured` is the start.
    void addEyeToggle(bool obscured, std::function<void(bool obscured)> changed = {});

private:
    QLineEdit *m_edit;
    QLabel *m_errorLabel;
    QWidget *m_box;
    std::optional<QString> m_error;
};

// The red-tinted box with an icon and the text.
QWidget *errorBanner(const QString &text, char32_t icon = 0xE000, QWidget *parent = nullptr);
// The round emblem and the brand name "岚桥云".
QWidget *brandBlock(bool onDark, QWidget *parent = nullptr);
// A full-width filled button 48 high showing a progress circle while busy.
widgets::KitButton *wideButton(const QString &text, char32_t icon, bool busy, QWidget *parent = nullptr);

// Takes a resize of a start page whose `content` was built for `wide`: true
// when the layout changes (wide is more than 600) or nothing is built yet, and
// the page must be built again; otherwise `content` is fitted to the new size,
// so that a window drag does not build the page at every step.
bool takeStartPageResize(QWidget *content, bool &wide, const QSize &size);
// The layout a start page is first built for: that of the window it is built
// into (wide when more than 600), so that its first resize only fits it. A
// page without a parent starts narrow.
bool startPageWide(const QWidget *parent);

// The start pages' frame. Wide (more than 600): the background picture (a
// gradient when the asset is missing), the brand on a dark veil in the left
// two fifths and `content` in the right three fifths (at most 420 wide).
// Narrow: a coloured background and a card (90 % of the width, at most 400).
class AuthFrame : public QWidget
{
    Q_OBJECT
public:
    AuthFrame(bool wide, QWidget *content, QWidget *parent = nullptr);
    bool wide() const { return m_wide; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_wide;
};

inline constexpr const char *brandName = "岚桥云";

// Takes a page's previous content out at once (hidden, without parent) and
// deletes it later, so a rebuild started from inside it is safe.
void retire(QWidget *widget);

} // namespace tv::pages::account
