#pragma once

// Small views of the gift-card panel and the invite pages: a
// rounded card in the theme's colours, a label in the icon font, and a button
// whose icon turns into a spinner while its action runs.

#include <QAbstractButton>
#include <QColor>
#include <QWidget>

class QLabel;
class QTimer;

namespace tv::widgets {
class Spinner;
class KitButton;
} // namespace tv::widgets

namespace tv::pages::shop {

// A rounded panel filled with the surface-container-low colour (or `fill`).
class InviteCard : public QWidget
{
    Q_OBJECT
public:
    explicit InviteCard(const QString &objectName, QWidget *parent = nullptr, const QColor &fill = {});

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_fill;
};

// One glyph of the Material Icons font.
QLabel *inviteIconLabel(char32_t glyph, int px, const QColor &color = {}, QWidget *parent = nullptr);

// A button with a leading glyph; while busy it is disabled and the glyph is
// replaced by a small spinner.
class GlyphBusyButton : public QWidget
{
    Q_OBJECT
public:
    GlyphBusyButton(int kind, char32_t glyph, const QString &text, QWidget *parent = nullptr);
    widgets::KitButton *button() const { return m_button; }
    void setBusy(bool busy);
    bool isBusy() const { return m_busy; }
    // Enabled while not busy and `enabled`.
    void setAllowed(bool enabled);

Q_SIGNALS:
    void clicked();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void apply();
    widgets::KitButton *m_button;
    widgets::Spinner *m_spinner;
    char32_t m_glyph;
    bool m_busy = false;
    bool m_allowed = true;
};

} // namespace tv::pages::shop
