#pragma once

// Small views the account pages share: the labelled text field with its
// message line, the error banner, the brand block and the
// frame of the start pages (wide: picture with the brand on the left; narrow:
// a card on a coloured background).

#include <QAbstractButton>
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
// The brand header of the start screens, a centred column: a round badge 160
// across (a translucent white disc with a light border and a soft shadow)
// holding the application's icon at 80, 24 of space, then the brand name
// "岚桥云" large, bold, letter spacing 1.5. Its content is white over the
// dark picture (`onDark`); over the light narrow background it takes the
// primary colour, where white would not be seen.
class StartupBrandHeader : public QWidget
{
    Q_OBJECT
public:
    static constexpr int badgeSize = 160;
    static constexpr int iconSize = 80;

    explicit StartupBrandHeader(bool onDark, QWidget *parent = nullptr);
    QWidget *badge() const { return m_badge; }
    QLabel *icon() const { return m_icon; }
    QLabel *title() const { return m_title; }

private:
    QWidget *m_badge;
    QLabel *m_icon;
    QLabel *m_title;
};

// The sign-in screen's wide action button: full width, 56 high, corners 12,
// white content on the primary colour. Busy: disabled, a white spinner (24,
// stroke 2.5) only. Loading the configuration: disabled, a small spinner (16,
// stroke 2), 8 of space and "Loading config...". Ready: the label (18, bold,
// letter spacing 1), 8 of space and a forward arrow (20); enabled exactly
// when an action is given, which a press runs.
class StartupActionButton : public QAbstractButton
{
    Q_OBJECT
public:
    enum class Phase { busy, loadingConfig, ready };
    static constexpr int buttonHeight = 56;

    static StartupActionButton *busy(QWidget *parent = nullptr);
    static StartupActionButton *loadingConfig(QWidget *parent = nullptr);
    static StartupActionButton *ready(const QString &label, std::function<void()> action, QWidget *parent = nullptr);

    Phase phase() const { return m_phase; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    StartupActionButton(Phase phase, const QString &label, std::function<void()> action, QWidget *parent);
    Phase m_phase;
    std::function<void()> m_action;
};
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
