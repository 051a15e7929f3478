/*
 * Builds the widgets that the account and start pages share, painting panels, badge, button and
 * backgrounds with QPainter in KitTheme colours. AuthFrame sets the form it is given on a
 * RoundedPanel in a scroll area, with a StartupBrandHeader beside it or above it. A start page is
 * meant to choose its first layout with startPageWide(), ask takeStartPageResize() whether a
 * resize needs a rebuild, and give the old content to retire(). Children are mostly created
 * without a parent and get one when a layout takes them. Colours copied during construction stay
 * fixed, while those read in a paintEvent() are current at each paint.
 */
#include "pages/account/AccountWidgets.h"

#include "l10n/AppLocalizations.h"
#include "l10n/Texts.h"
#include "widgets/Buttons.h"
#include "widgets/KitTheme.h"
#include "widgets/LoadBody.h"

#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace tv::pages::account {

using widgets::KitButton;
using widgets::KitTheme;

// Labels write in WindowText, fields in Text and buttons in ButtonText, so setting all three
// serves each kind. The colour applies to the disabled and inactive states too. It is copied once:
// a later change of scheme needs another call.
void setForeground(QWidget *widget, const QColor &color)
{
    QPalette palette = widget->palette();
    for (const QPalette::ColorRole role : { QPalette::WindowText, QPalette::Text, QPalette::ButtonText })
        palette.setColor(role, color);
    widget->setPalette(palette);
}

RoundedPanel::RoundedPanel(const QColor &fill, qreal radius, const std::optional<QColor> &border, QWidget *parent)
    : QWidget(parent)
    , m_fill(fill)
    , m_radius(radius)
    , m_border(border)
{
}

// With a border, a panel 100 wide gets a box from 0.5 to 99.5, so the one-pixel line covers
// exactly the outermost pixels. On the whole-number edge half of the line would fall outside the
// widget and be cut off.
void RoundedPanel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A border is drawn on the pixel centres inside the edge.
    const QRectF box = m_border ? QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5) : QRectF(rect());
    // The pen has to be switched off explicitly, because a new QPainter starts with a black one
    // that would outline a borderless panel.
    p.setPen(m_border ? QPen(*m_border, 1) : QPen(Qt::NoPen));
    p.setBrush(m_fill);
    p.drawRoundedRect(box, m_radius, m_radius);
}

// Stacks the caption, the box and the message line. The box's row holds the icon and then the
// edit, which alone has a stretch factor and so takes the spare width; a trailing widget added
// later lands to its right.
AccountField::AccountField(const QString &label, const QString &hint, char32_t icon, bool captionAbove, QWidget *parent)
    : QWidget(parent)
    , m_edit(new QLineEdit)
    , m_errorLabel(new QLabel)
    , m_box(new RoundedPanel(KitTheme::instance().palette().surfaceContainerLowest, 12, KitTheme::instance().palette().outline))
{
    const auto &pal = KitTheme::instance().palette();
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto *caption = new QLabel(label);
    widgets::useTextStyle(caption, widgets::TextStyle::labelLarge);
    column->addWidget(caption);
    Q_UNUSED(captionAbove); // the label stands above the box in both layouts; narrow ones draw it smaller
    if (!captionAbove)
        widgets::useTextStyle(caption, widgets::TextStyle::labelMedium);

    m_box->setObjectName(QStringLiteral("fieldBox"));
    auto *row = new QHBoxLayout(m_box);
    row->setContentsMargins(12, 4, 8, 4);
    auto *lead = new QLabel(KitTheme::iconText(icon));
    lead->setFont(KitTheme::iconFont(20));
    setForeground(lead, pal.onSurfaceVariant);
    row->addWidget(lead);
    m_edit->setPlaceholderText(hint);
    m_edit->setFrame(false);
    m_edit->setMinimumHeight(36);
    QPalette editPalette = m_edit->palette();
    // The edit's own background is made transparent so that the fill of the rounded box shows
    // through behind the text.
    editPalette.setColor(QPalette::Base, Qt::transparent);
    editPalette.setColor(QPalette::Text, pal.onSurface);
    m_edit->setPalette(editPalette);
    row->addWidget(m_edit, 1);
    column->addWidget(m_box);

    setForeground(m_errorLabel, pal.error);
    widgets::useTextStyle(m_errorLabel, widgets::TextStyle::bodySmall);
    // Messages are shown literally; text that looks like markup is not interpreted.
    m_errorLabel->setTextFormat(Qt::PlainText);
    m_errorLabel->hide();
    column->addWidget(m_errorLabel);
}

// The presence of a value decides, not its text: std::nullopt hides the line, while an empty
// string still shows it and takes up its height.
void AccountField::setError(const std::optional<QString> &error)
{
    m_error = error;
    m_errorLabel->setText(error.value_or(QString()));
    m_errorLabel->setVisible(error.has_value());
}

void AccountField::setTrailing(QWidget *widget)
{
    // The cast relies on the constructor giving m_box a QHBoxLayout; change the two together. The
    // layout makes the widget a child of the box, which then owns it.
    static_cast<QHBoxLayout *>(m_box->layout())->addWidget(widget);
}

// The edit's echo mode is the only record of the state, so the click handler reads it back instead
// of keeping a flag. The glyph shows the present state rather than what a click will do, and
// `changed` gets the state after the flip. It is not called for the starting state.
void AccountField::addEyeToggle(bool obscured, std::function<void(bool)> changed)
{
    m_edit->setEchoMode(obscured ? QLineEdit::Password : QLineEdit::Normal);
    auto *eye = new KitButton(obscured ? char32_t(0xE8F5) : char32_t(0xE8F4)); // visibility_off / visibility
    eye->setGlyphSize(20);
    connect(eye, &KitButton::clicked, this, [this, eye, changed] {
        const bool nowObscured = m_edit->echoMode() != QLineEdit::Password;
        m_edit->setEchoMode(nowObscured ? QLineEdit::Password : QLineEdit::Normal);
        eye->setGlyph(nowObscured ? char32_t(0xE8F5) : char32_t(0xE8F4));
        if (changed)
            changed(nowObscured);
    });
    setTrailing(eye);
}

// The banner is returned without a place in any layout; with a null parent the caller has to give
// it one or delete it.
QWidget *errorBanner(const QString &text, char32_t icon, QWidget *parent)
{
    const auto &pal = KitTheme::instance().palette();
    auto *box = new RoundedPanel(widgets::withAlpha(pal.error, 26), 10, widgets::withAlpha(pal.error, 80), parent);
    box->setObjectName(QStringLiteral("errorBanner"));
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(12, 10, 12, 10);
    auto *glyph = new QLabel(KitTheme::iconText(icon));
    glyph->setFont(KitTheme::iconFont(20));
    setForeground(glyph, pal.error);
    // Top alignment keeps the icon beside the first line when a long text wraps onto several.
    row->addWidget(glyph, 0, Qt::AlignTop);
    auto *label = new QLabel(text);
    label->setObjectName(QStringLiteral("errorText"));
    label->setWordWrap(true);
    setForeground(label, pal.error);
    row->addWidget(label, 1);
    return box;
}

namespace {

// The translucent white disc of the brand header.
class BrandBadge : public QWidget
{
public:
    explicit BrandBadge(QWidget *parent = nullptr)
        : QWidget(parent)
    {
        // The shadow is drawn around the disc, inside this box.
        setFixedSize(StartupBrandHeader::badgeSize + 2 * shadow, StartupBrandHeader::badgeSize + 2 * shadow);
    }
    // Room left on each side of the disc for its shadow: 160 + 2 * 12 makes the widget 184 square.
    // The header takes the same value off the space below the badge.
    static constexpr int shadow = 12;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF disc(shadow, shadow, StartupBrandHeader::badgeSize, StartupBrandHeader::badgeSize);
        // A soft shadow: rings of falling alpha, a little below the disc.
        p.setPen(Qt::NoPen);
        // Six ellipses are drawn, for i from 12 down to 2. Each has an alpha of only 4, but they
        // overlap, so the shadow is darkest near the disc and fades outwards. The shift of 4 moves
        // them down: for i = 12 the ellipse reaches 8 above the disc and 16 below it.
        for (int i = shadow; i > 0; i -= 2) {
            p.setBrush(QColor(0, 0, 0, 4));
            p.drawEllipse(disc.adjusted(-i, -i + 4, i, i + 4));
        }
        // Alpha 38 of 255 is about 15 % white for the disc, and 77 about 30 % for its rim, so the
        // background stays visible through the badge.
        p.setBrush(QColor(255, 255, 255, 38));
        p.setPen(QPen(QColor(255, 255, 255, 77), 1.5));
        p.drawEllipse(disc);
    }
};

} // namespace

StartupBrandHeader::StartupBrandHeader(bool onDark, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("startupBrandHeader"));
    const auto &pal = KitTheme::instance().palette();
    const QColor content = onDark ? QColor(Qt::white) : pal.primary;
    auto *column = new QVBoxLayout(this);
    column->setAlignment(Qt::AlignCenter);
    column->setSpacing(0);
    m_badge = new BrandBadge;
    m_badge->setObjectName(QStringLiteral("brandBadge"));
    // The icon is a real child centred by this layout, so it is painted over the disc without the
    // badge's paintEvent() knowing about it.
    auto *badgeLayout = new QVBoxLayout(m_badge);
    badgeLayout->setContentsMargins(0, 0, 0, 0);
    m_icon = new QLabel(KitTheme::iconText(0xE80B)); // public: the application's mark
    m_icon->setObjectName(QStringLiteral("brandIcon"));
    m_icon->setFont(KitTheme::iconFont(iconSize));
    m_icon->setFixedSize(iconSize, iconSize);
    m_icon->setAlignment(Qt::AlignCenter);
    setForeground(m_icon, content);
    badgeLayout->addWidget(m_icon, 0, Qt::AlignCenter);
    column->addWidget(m_badge, 0, Qt::AlignHCenter);
    // The shadow's margin below the disc counts towards the 24 of space.
    column->addSpacing(std::max(0, 24 - BrandBadge::shadow));
    // The name is a narrow string constant, so its bytes have to be decoded as UTF-8 to give the
    // right characters.
    m_title = new QLabel(QString::fromUtf8(brandName));
    m_title->setObjectName(QStringLiteral("brandTitle"));
    QFont font = KitTheme::instance().font(widgets::TextStyle::headlineSmall);
    font.setPixelSize(57); // the large display style
    font.setBold(true);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 1.5);
    m_title->setFont(font);
    m_title->setAlignment(Qt::AlignCenter);
    setForeground(m_title, content);
    column->addWidget(m_title);
}

StartupActionButton *StartupActionButton::busy(QWidget *parent)
{
    return new StartupActionButton(Phase::busy, QString(), {}, parent);
}

StartupActionButton *StartupActionButton::loadingConfig(QWidget *parent)
{
    return new StartupActionButton(Phase::loadingConfig, QString(), {}, parent);
}

StartupActionButton *StartupActionButton::ready(const QString &label, std::function<void()> action, QWidget *parent)
{
    return new StartupActionButton(Phase::ready, label, std::move(action), parent);
}

// The phase is fixed for the button's lifetime: its children are built here once, and a page
// changes phase by creating another button. Both waiting phases are disabled and connect no click
// handler.
StartupActionButton::StartupActionButton(Phase phase, const QString &label, std::function<void()> action, QWidget *parent)
    : QAbstractButton(parent)
    , m_phase(phase)
    , m_action(std::move(action))
{
    setObjectName(QStringLiteral("startupActionButton"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(buttonHeight);
    setCursor(Qt::PointingHandCursor);
    // The label, arrow and spinner stand on the primary colour: they take its
    // "on" colour (white on the light scheme's blue, dark on the dark
    // scheme's light blue), and follow a change of scheme.
    const QColor onPrimary = KitTheme::instance().palette().onPrimary;
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 0, 16, 0);
    row->setSpacing(0);
    row->setAlignment(Qt::AlignCenter);
    switch (phase) {
    case Phase::busy:
        row->addWidget(new widgets::Spinner(24, onPrimary, 2.5));
        setEnabled(false);
        break;
    case Phase::loadingConfig: {
        row->addWidget(new widgets::Spinner(16, onPrimary, 2));
        row->addSpacing(8);
        auto *text = new QLabel(texts().loadingConfig());
        QFont font = KitTheme::instance().font(widgets::TextStyle::labelLarge);
        font.setPixelSize(14);
        font.setWeight(QFont::Medium);
        text->setFont(font);
        widgets::useKitColor(text, QPalette::WindowText, &widgets::KitPalette::onPrimary);
        row->addWidget(text);
        // paintEvent() draws only the background, so this text does not appear twice. It gives
        // text() and accessibility tools the wording that the child label shows.
        setText(text->text());
        setEnabled(false);
        break;
    }
    case Phase::ready: {
        auto *text = new QLabel(label);
        QFont font = KitTheme::instance().font(widgets::TextStyle::labelLarge);
        font.setPixelSize(18);
        font.setBold(true);
        font.setLetterSpacing(QFont::AbsoluteSpacing, 1);
        text->setFont(font);
        widgets::useKitColor(text, QPalette::WindowText, &widgets::KitPalette::onPrimary);
        row->addWidget(text);
        row->addSpacing(8);
        auto *arrow = new QLabel(KitTheme::iconText(0xE5C8)); // arrow_forward
        arrow->setFont(KitTheme::iconFont(20));
        widgets::useKitColor(arrow, QPalette::WindowText, &widgets::KitPalette::onPrimary);
        row->addWidget(arrow);
        setText(label);
        // A ready button without an action stays disabled, and paintEvent() then shows it half
        // transparent.
        setEnabled(bool(m_action));
        connect(this, &QAbstractButton::clicked, this, [this] {
            if (m_action)
                m_action();
        });
        break;
    }
    }
    // Presses on the label, arrow or spinner must reach the button itself, or parts of its surface
    // would depend on how a child treats the mouse. The loop covers only children that exist
    // already, so it has to follow the switch.
    for (QWidget *child : findChildren<QWidget *>())
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
}

// The width never falls below 120: a content width of 90 gives 120, while 210 stays 210. The
// layout is asked because the base class knows nothing of the child widgets.
QSize StartupActionButton::sizeHint() const
{
    return { std::max(120, layout()->sizeHint().width()), buttonHeight };
}

// Only the ready phase varies its fill: darker while pressed, half transparent when disabled. The
// busy and loading phases are disabled as well but keep the full colour, so that they look at work
// rather than unavailable.
void StartupActionButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    QColor fill = KitTheme::instance().palette().primary;
    if (m_phase == Phase::ready && isEnabled() && isDown())
        fill = fill.darker(115);
    else if (m_phase == Phase::ready && !isEnabled())
        fill.setAlphaF(0.5);
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(rect()), 12, 12);
}

// `wide` is both input and output: it already holds the new layout when true is returned, so the
// caller can build from it directly. With `wide` false, a width of 600 only fits the content,
// while 601 sets it to true and asks for a rebuild.
bool takeStartPageResize(QWidget *content, bool &wide, const QSize &size)
{
    const bool nowWide = size.width() > 600;
    if (!content || nowWide != wide) {
        wide = nowWide;
        return true;
    }
    // The position is relative to the content's parent, so the content is expected to be a direct
    // child of the page, filling it from its top left corner.
    content->setGeometry(QRect(QPoint(), size));
    return false;
}

// Measures the parent's window because the new page has no useful size of its own yet. The limit
// must stay equal to the one in takeStartPageResize(), or the first resize would build the page a
// second time.
bool startPageWide(const QWidget *parent)
{
    return parent && parent->window()->width() > 600;
}

// The busy state is set at creation: the button is disabled and has neither text nor glyph, which
// leaves its middle free for the spinner. An icon of 0 means a button with text only.
KitButton *wideButton(const QString &text, char32_t icon, bool busy, QWidget *parent)
{
    auto *button = new KitButton(KitButton::Kind::filled, busy ? QString() : text, parent);
    if (!busy && icon)
        button->setGlyph(icon);
    button->setMinimumHeight(48);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    button->setEnabled(!busy);
    if (busy) {
        auto *layout = new QHBoxLayout(button);
        layout->setAlignment(Qt::AlignCenter);
        layout->addWidget(new widgets::Spinner(20, KitTheme::instance().palette().onPrimary, 0, button));
    }
    return button;
}

namespace {

// `box` as wide as the row allows up to its maximum width, centred: the
// form's fields (and their hints) get the room the window has.
QHBoxLayout *centredRow(QWidget *box)
{
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch(1);
    box->setSizePolicy(QSizePolicy::Expanding, box->sizePolicy().verticalPolicy());
    // The stretch of 1000 against 1 on either side gives the box nearly the whole row until it
    // reaches its maximum. A box limited to 400 in a row of 1000 leaves 600, shared as 300 on each
    // side. Equal factors would hold it to about a third of the row.
    row->addWidget(box, 1000);
    row->addStretch(1);
    return row;
}

} // namespace

// `content` must not be null. The panel's layout makes it a child, so it is destroyed with the
// frame unless it is taken out first.
AuthFrame::AuthFrame(bool wide, QWidget *content, QWidget *parent)
    : QWidget(parent)
    , m_wide(wide)
{
    const auto &pal = KitTheme::instance().palette();
    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // The frame's own background shows through the scrolling column.
    scroll->viewport()->setAutoFillBackground(false);
    auto *holder = new QWidget;
    auto *holderLayout = new QVBoxLayout(holder);
    holderLayout->setAlignment(Qt::AlignCenter);
    // The form may grow to its card's width (a form of fixed-width fields
    // would keep the card at its narrowest and cut the fields' hints).
    content->setSizePolicy(QSizePolicy::Expanding, content->sizePolicy().verticalPolicy());
    if (wide) {
        // The limits fit together: 420 of content and 28 of margin on both sides make 476, just
        // inside the panel's maximum of 480.
        content->setMaximumWidth(420);
        auto *panel = new RoundedPanel(widgets::withAlpha(pal.surface, 235), 20);
        panel->setObjectName(QStringLiteral("wideCard"));
        auto *panelLayout = new QVBoxLayout(panel);
        panelLayout->setContentsMargins(28, 28, 28, 28);
        panelLayout->addWidget(content);
        panel->setMaximumWidth(480);
        holderLayout->addLayout(centredRow(panel));
        scroll->setWidget(holder);
        // This must come after setWidget(), which turns the automatic background fill on for the
        // widget it takes. Left on, it would cover what the frame paints.
        holder->setAutoFillBackground(false);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        // The factors 2 and 3 divide the width like the veil in paintEvent(), which darkens the
        // left two fifths. Change them together, or the white brand content will no longer stand
        // on the dark part.
        row->addWidget(new StartupBrandHeader(true), 2);
        row->addWidget(scroll, 3);
    } else {
        holderLayout->addWidget(new StartupBrandHeader(false), 0, Qt::AlignHCenter);
        auto *card = new RoundedPanel(pal.surfaceContainerLow, 20);
        card->setObjectName(QStringLiteral("narrowCard"));
        // At its maximum the card leaves the form 360, since 20 of margin is taken on either side.
        card->setMaximumWidth(400);
        auto *cardLayout = new QVBoxLayout(card);
        cardLayout->setContentsMargins(20, 20, 20, 20);
        cardLayout->addWidget(content);
        holderLayout->addLayout(centredRow(card));
        scroll->setWidget(holder);
        // As in the wide layout, setWidget() has switched the background fill on, so it is
        // switched off afterwards.
        holder->setAutoFillBackground(false);
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(scroll);
    }
}

void AuthFrame::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const auto &pal = KitTheme::instance().palette();
    if (m_wide) {
        // Without the picture among the resources the gradient stands in; no
        // image reader (and no scan of the image format plugins) is started
        // for a file that is not there.
        static const QImage picture = [] {
            // The lookup runs once per process, at the first wide paint, and its result is kept
            // for all frames. A null image is kept as well, so a missing file is not looked for
            // again.
            const QString path = QStringLiteral(":/assets/images/bgm.jpg");
            return QFile::exists(path) ? QImage(path) : QImage();
        }();
        if (!picture.isNull()) {
            p.drawImage(rect(), picture.scaled(size(), Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation));
        } else {
            QLinearGradient g(rect().topLeft(), rect().bottomRight());
            g.setColorAt(0, pal.primary.darker(160));
            g.setColorAt(1, pal.tertiary.darker(130));
            p.fillRect(rect(), g);
        }
        // Drawn last so that it darkens the picture and the gradient alike. At a width of 1000 it
        // covers the left 400 pixels.
        p.fillRect(QRect(0, 0, width() * 2 / 5, height()), QColor(0, 0, 0, 110));
        return;
    }
    // A dark scheme gets the flat surface colour; the vertical gradient below is for light schemes
    // only.
    if (pal.dark) {
        p.fillRect(rect(), pal.surface);
        return;
    }
    QLinearGradient g(rect().topLeft(), rect().bottomLeft());
    g.setColorAt(0, pal.primaryContainer);
    g.setColorAt(1, pal.surface);
    p.fillRect(rect(), g);
}

// Accepts null, so a page can call it before anything has been built. Afterwards the caller should
// drop its pointer, since the widget lives only until the event loop carries out the deferred
// deletion.
void retire(QWidget *widget)
{
    if (!widget)
        return;
    widget->hide();
    // Without a parent the widget is no longer found among the page's children or placed by its
    // layout, so the replacement can be added at once. It is also no longer destroyed with the
    // page, which makes the deleteLater() below necessary.
    widget->setParent(nullptr);
    widget->deleteLater();
}

} // namespace tv::pages::account
