/*
 * Shows the account's plan and traffic, or an offline, loading or failed view in its place, and
 * acts as the view of a separate logic object. The logic holds the data and calls back through the
 * card's redraw, dialog, message and navigation methods. A redraw doesn't patch widgets: it builds
 * a complete new view from the current state and drops the old one. Loading starts with the first
 * show event, not in the constructor. After that the refresh signal and the retry, reconnect and
 * plan buttons start the logic's flows.
 */
#include "pages/dashboard/SubscriptionCard.h"

#include "base/AppLogger.h"
#include "base/Detach.h"
#include "controller/AppServices.h"
#include "controller/GlobalState.h"
#include "controller/SubscriptionCardState.h"
#include "l10n/AppLocalizations.h"
#include "l10n/Texts.h"
#include "pages/dashboard/DashboardSupport.h"
#include "panel/AccountProviders.h"
#include "state/Providers.h"
#include "widgets/AppDialog.h"
#include "widgets/Buttons.h"
#include "widgets/KitTheme.h"
#include "widgets/NamedRoutes.h"
#include "widgets/Retranslate.h"
#include "widgets/SmallViews.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace tv::pages {

using namespace widgets;

namespace {

constexpr QRgb orangeBanner = 0xFFFF9800;
constexpr QRgb orangeUsage = 0xFFFB8C00;

namespace glyph {
constexpr char32_t wifiOff = 0xE648; // signal_wifi_off
constexpr char32_t refresh = 0xE5D5; // refresh
constexpr char32_t email = 0xE0BE; // email
constexpr char32_t plan = 0xE8F6; // card_membership
constexpr char32_t visibility = 0xE8F4; // visibility
constexpr char32_t visibilityOff = 0xE8F5; // visibility_off
constexpr char32_t schedule = 0xE8B5; // schedule
constexpr char32_t autorenew = 0xE863; // autorenew
constexpr char32_t cart = 0xE8CC; // shopping_cart
} // namespace glyph

// Maps the roles named by the subscription facts to real colours. Orange is a fixed value that
// doesn't follow the theme; the others come from the palette.
QColor roleColor(CardColorRole role, const KitPalette &pal)
{
    switch (role) {
    case CardColorRole::primary:
        return pal.primary;
    case CardColorRole::error:
        return pal.error;
    case CardColorRole::orange:
        return QColor::fromRgba(orangeUsage);
    case CardColorRole::primaryContainer:
        return pal.primaryContainer;
    case CardColorRole::errorContainer:
        return pal.errorContainer;
    }
    return pal.primary;
}

QLabel *glyphLabel(char32_t glyph, const QColor &color, int size, QWidget *parent)
{
    auto *label = new QLabel(KitTheme::iconText(glyph), parent);
    label->setFont(KitTheme::iconFont(size));
    // HexArgb keeps the colour's alpha, which the plain name() would drop.
    label->setStyleSheet(QStringLiteral("color: %1;").arg(color.name(QColor::HexArgb)));
    return label;
}

QLabel *textLabel(const QString &text, TextStyle style, const QColor &color, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    // Plain text keeps Qt from reading a string that contains tags as rich text.
    label->setTextFormat(Qt::PlainText);
    widgets::useTextStyle(label, style);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(color.name(QColor::HexArgb)));
    return label;
}

// A busy bar where the card shows a spinner.
QProgressBar *busyBar(int width, QWidget *parent)
{
    auto *bar = new QProgressBar(parent);
    // An empty range of 0 to 0 is how QProgressBar is told to show a busy animation instead of a
    // value.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedSize(width, 4);
    return bar;
}

// The card's logic needs the providers and the panel client; a card made
// without them shows the failed view instead of loading.
bool canLoad(const controller::AccountServices &services)
{
    return services.container && services.panel;
}

} // namespace

SubscriptionCard::SubscriptionCard(QWidget *parent)
    : SubscriptionCard(dashboardAccountServices(), parent)
{
}

SubscriptionCard::SubscriptionCard(controller::AccountServices services, QWidget *parent)
    : QWidget(parent)
    , m_services(std::move(services))
    , m_layout(new QVBoxLayout(this))
    , m_press(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("subscriptionCard"));
    // Must come before the first rebuild(), which reads the state without a null check.
    m_state = std::make_unique<controller::SubscriptionCardState>(m_services, *this);
    m_state->fetchPlanDetail = controller::appServices().fetchPlanDetail;
    // Nothing is loaded until the card is first shown.
    m_state->isLoading = true;
    m_layout->setContentsMargins(16, 12, 16, 12);
    m_press->setDuration(150);
    // Played forwards the scale goes from 1.0 to 0.95 for a press; eventFilter() plays the same
    // animation backwards for the release.
    m_press->setStartValue(1.0);
    m_press->setEndValue(0.95);
    m_press->setEasingCurve(QEasingCurve::InOutCubic);
    connect(m_press, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_pressScale = v.toDouble();
        // There is no button when the facts give no action label.
        if (m_action) {
            // Shrinks the button about its centre through its margins.
            const int inset = int((1.0 - m_pressScale) * m_action->width() / 2);
            m_action->setContentsMargins(inset, 0, inset, 0);
        }
    });
    // Label colours are written into style sheets when a view is built, so a new theme needs a new
    // view, not just a repaint.
    connect(&KitTheme::instance(), &KitTheme::changed, this, &SubscriptionCard::rebuild);
    widgets::retranslateLater(this, [this] { rebuild(); });
    rebuild();
}

SubscriptionCard::~SubscriptionCard()
{
    // The logic's running flows see the card gone from here on.
    m_mounted = false;
    closeLoadingDialog();
    // The logic holds a reference to this card as its view, so it is destroyed here, while the
    // card's members and its QWidget base still exist.
    m_state.reset();
}

void SubscriptionCard::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Hiding and showing the card again doesn't load a second time. The flag is set before load()
    // runs, so a show event arriving during the load can't start another one, and load() adds its
    // listener just once.
    if (!m_loaded) {
        m_loaded = true;
        load();
    }
}

// Takes one of three ways: without services it ends in the failed view, with both the user and the
// subscription already in the providers it shows them at once, and otherwise it asks the logic to
// fetch them.
void SubscriptionCard::load()
{
    if (!canLoad(m_services)) {
        AppLogger::instance().log(QStringLiteral("subscription card: no account services"), LogLevel::warning);
        // rebuild() tests isLoading before errorText, so the flag has to be cleared for the failed
        // view to appear.
        m_state->isLoading = false;
        m_state->errorText = texts().loadUserInfoFailed();
        rebuild();
        return;
    }
    state::ProviderContainer &container = *m_services.container;
    // The account refresh signal reloads the card at once.
    container.listen(state::accountRefreshSignalProvider, this,
                     [this](const std::optional<bool> &, const bool &) { detach(m_state->refreshAccount(true)); });
    const std::optional<panel::UserInfo> user = container.read(panel::userInfoProvider);
    const std::optional<panel::SubscribeInfo> subscription = container.read(panel::subscribeInfoProvider);
    // Half of the data is not enough: if either value is absent, both are left unused. isLoading
    // is still true from the constructor, so the loading view stands while the fetch begins.
    if (!user || !subscription) {
        detach(m_state->refreshAccount());
        return;
    }
    m_state->userInfo = user;
    m_state->subscription = subscription;
    m_state->isLoading = false;
    m_state->errorText.reset();
    rebuild();
    // Comes last, when the state is filled and the account view has been built from it.
    m_state->checkPlanValidity();
}

// ---- the logic's view -------------------------------------------------------------------

void SubscriptionCard::redraw()
{
    rebuild();
}

// The card is the timer's context object, so an action still waiting when the card is destroyed is
// dropped instead of running on a dead widget.
void SubscriptionCard::afterFrame(std::function<void()> action)
{
    // The next turn of the event loop comes after the pending paint.
    QTimer::singleShot(0, this, std::move(action));
}

void SubscriptionCard::showSnack(const QString &text, int durationMs, state::SnackTone tone)
{
    // Messages set on the global state take precedence over the controller's general ones. The
    // card goes along as the last argument in either case.
    state::UserMessages *messages = controller::appGlobal().userMessages();
    (messages ? *messages : controller::userMessages()).showSnack(text, durationMs, tone, this);
}

void SubscriptionCard::replaceAllRoutes(const QString &route)
{
    // A failed replacement has no other effect than the log entry; the current page stays.
    if (!replaceAllWithNamedRoute(route))
        AppLogger::instance().log(QStringLiteral("No route table for ") + route, LogLevel::warning);
}

void SubscriptionCard::showPlansTab()
{
    controller::appToPage(PageLabel::plans);
}

void SubscriptionCard::showLoadingDialog(const QString &text)
{
    // Closes an earlier dialog first, so the card has no more than one and m_loadingDialog refers
    // to the latest.
    closeLoadingDialog();
    const KitPalette &pal = KitTheme::instance().palette();
    auto *box = new QWidget;
    box->setObjectName(QStringLiteral("planInfoLoading"));
    box->setAttribute(Qt::WA_StyledBackground);
    // The id selector limits the background to the box itself; a bare rule would also apply to the
    // label and the bar inside it.
    box->setStyleSheet(QStringLiteral("#planInfoLoading { background: %1; border-radius: 16px; }")
                           .arg(pal.surfaceContainerHigh.name(QColor::HexArgb)));
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);
    column->addWidget(busyBar(36, box), 0, Qt::AlignHCenter);
    column->addWidget(textLabel(text, TextStyle::bodyMedium, pal.onSurface, box), 0, Qt::AlignHCenter);
    AppDialogOptions options;
    options.context = this;
    // The user can't dismiss the dialog by pressing beside it, so a flow that opens it has to call
    // closeLoadingDialog() on each of its ways out.
    options.barrierDismissible = false;
    m_loadingDialog = showAppDialog(box, options);
}

void SubscriptionCard::closeLoadingDialog()
{
    if (m_loadingDialog)
        m_loadingDialog->close();
    // Clearing the pointer makes a repeated call harmless, which matters because
    // showLoadingDialog() and the destructor call this without knowing whether a dialog is open.
    m_loadingDialog = nullptr;
}

void SubscriptionCard::openPlanPurchase(const panel::PlanInfo &plan, bool canBuyResetPackage)
{
    // The purchase page is a hook in the app services. It may be unset, and then the press leaves
    // only a log entry.
    if (const auto open = controller::appServices().openPlanPurchase)
        open(this, plan, canBuyResetPackage);
    else
        AppLogger::instance().log(QStringLiteral("No plan purchase page"), LogLevel::warning);
}

// ---- drawing --------------------------------------------------------------------------------

void SubscriptionCard::paintEvent(QPaintEvent *)
{
    const KitPalette &pal = KitTheme::instance().palette();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()).adjusted(4, 4, -4, -4), 14, 14);
    p.fillPath(path, m_view == View::offline ? withAlpha(QColor::fromRgba(orangeBanner), 28) : pal.surfaceContainerLow);
    p.setPen(QPen(m_view == View::offline ? withAlpha(QColor::fromRgba(orangeBanner), 120) : pal.outlineVariant, 1));
    p.drawPath(path);
}

// Only watches the action button and passes the events on, so the button still handles its own
// press and click.
bool SubscriptionCard::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_action) {
        if (event->type() == QEvent::MouseButtonPress) {
            m_press->setDirection(QAbstractAnimation::Forward);
            m_press->start();
        } else if (event->type() == QEvent::MouseButtonRelease || event->type() == QEvent::Leave) {
            // Leave also arrives when the pointer merely passes over the button. Started backwards
            // from rest, the animation would jump to 0.95 first, so a button that isn't shrunk is
            // left alone. If the shrink is still running, the new direction turns it round from
            // where it is.
            if (m_pressScale < 1.0) {
                m_press->setDirection(QAbstractAnimation::Backward);
                m_press->start();
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Picks the view in a fixed order: offline wins over loading, loading over an error, and the
// account is shown when none of them applies. So an error left in the state stays hidden while a
// new load is running. The constructor, redraw(), theme changes and the email button all come
// through here.
void SubscriptionCard::rebuild()
{
    const controller::SubscriptionCardState &st = *m_state;
    QWidget *next = nullptr;
    if (m_services.offline()) {
        m_view = View::offline;
        next = buildOffline();
    } else if (st.isLoading) {
        m_view = View::loading;
        next = buildLoading();
    } else if (st.errorText) {
        m_view = View::failed;
        next = buildFailed();
    } else {
        m_view = View::account;
        next = buildAccount();
    }
    if (m_content) {
        // Out of the card at once; deleted later, since a button of it may be
        // the one that asked for this rebuild.
        m_layout->removeWidget(m_content);
        m_content->hide();
        // Once detached, the old view is no longer found when the card's children are searched by
        // object name, although it lives on until the event loop deletes it.
        m_content->setParent(nullptr);
        m_content->deleteLater();
    }
    m_content = next;
    m_layout->addWidget(next);
    // The new content repaints itself, but the frame's colours depend on m_view and need the
    // card's own repaint.
    update();
}

// The reconnecting state is read once, while building. The button's text, its enabled state and
// the busy bar therefore change only with the next rebuild.
QWidget *SubscriptionCard::buildOffline()
{
    const KitPalette &pal = KitTheme::instance().palette();
    auto *box = new QWidget(this);
    box->setObjectName(QStringLiteral("offlineBanner"));
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(4, 4, 4, 4);
    auto *row = new QHBoxLayout;
    auto *icon = glyphLabel(glyph::wifiOff, Qt::white, 20, box);
    icon->setFixedSize(36, 36);
    icon->setAlignment(Qt::AlignCenter);
    // Replaces the style sheet that glyphLabel() set, so the colour has to be repeated. A radius
    // of 18 on the 36 by 36 label makes a circle.
    icon->setStyleSheet(
        QStringLiteral("color: white; background: %1; border-radius: 18px;").arg(QColor::fromRgba(orangeBanner).name()));
    row->addWidget(icon);
    // From here on this local hides the texts() function used by the other views, so a translated
    // string in this function would need another name for the layout.
    auto *texts = new QVBoxLayout;
    auto *title = textLabel(QStringLiteral("离线模式"), TextStyle::titleMedium, pal.onSurface, box);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    texts->addWidget(title);
    texts->addWidget(textLabel(QStringLiteral("当前为离线模式运行中"), TextStyle::bodySmall, pal.onSurfaceVariant, box));
    row->addLayout(texts, 1);
    column->addLayout(row);
    const bool reconnecting = m_state->isReconnecting;
    auto *button
        = new KitButton(KitButton::Kind::filled, reconnecting ? QStringLiteral("正在连接...") : QStringLiteral("重新连接"), box);
    button->setObjectName(QStringLiteral("reconnectButton"));
    button->setColors(QColor::fromRgba(orangeBanner), Qt::white);
    if (!reconnecting)
        button->setGlyph(glyph::refresh);
    button->setEnabled(!reconnecting);
    connect(button, &QAbstractButton::clicked, this, [this] {
        // The offline view is chosen before the services are looked at, so it can be on screen
        // without a container or panel client; a press then does nothing.
        if (canLoad(m_services))
            detach(m_state->reconnect());
    });
    column->addWidget(button);
    if (reconnecting)
        column->addWidget(busyBar(16, box), 0, Qt::AlignHCenter);
    return box;
}

QWidget *SubscriptionCard::buildLoading()
{
    const KitPalette &pal = KitTheme::instance().palette();
    auto *box = new QWidget(this);
    box->setObjectName(QStringLiteral("subscriptionLoading"));
    // The stretches above and below centre the bar and its text within this height.
    box->setFixedHeight(120);
    auto *column = new QVBoxLayout(box);
    column->addStretch(1);
    column->addWidget(busyBar(36, box), 0, Qt::AlignHCenter);
    column->addWidget(textLabel(texts().loading(), TextStyle::bodyMedium, pal.onSurfaceVariant, box), 0, Qt::AlignHCenter);
    column->addStretch(1);
    return box;
}

// The presence of errorText selects this view, but its content isn't shown: the label has the same
// general message for each failure.
QWidget *SubscriptionCard::buildFailed()
{
    const KitPalette &pal = KitTheme::instance().palette();
    auto *box = new QWidget(this);
    box->setObjectName(QStringLiteral("subscriptionFailed"));
    auto *column = new QVBoxLayout(box);
    column->addWidget(glyphLabel(icons::error, pal.error, 32, box), 0, Qt::AlignHCenter);
    column->addWidget(textLabel(texts().loadUserInfoFailed(), TextStyle::bodyMedium, pal.onSurface, box), 0, Qt::AlignHCenter);
    auto *retry = new KitButton(KitButton::Kind::tonal, texts().retry(), box);
    retry->setObjectName(QStringLiteral("retryButton"));
    retry->setGlyph(glyph::refresh);
    connect(retry, &QAbstractButton::clicked, this, [this] {
        // load() also ends here when the services are absent, and in that case there is nothing to
        // retry with.
        if (canLoad(m_services))
            detach(m_state->refreshAccount());
    });
    column->addWidget(retry, 0, Qt::AlignHCenter);
    return box;
}

QWidget *SubscriptionCard::buildAccount()
{
    const KitPalette &pal = KitTheme::instance().palette();
    // Worked out afresh for each build, because the facts depend on the current time as well as on
    // the subscription. Texts such as the expiry therefore stay as they are until the next
    // rebuild.
    m_facts = subscriptionFacts(m_state->subscription, m_services.clockRef().now());
    const SubscriptionFacts &f = m_facts;
    auto *box = new QWidget(this);
    box->setObjectName(QStringLiteral("subscriptionAccount"));
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    auto *top = new QHBoxLayout;
    auto *left = new QVBoxLayout;
    auto *emailRow = new QHBoxLayout;
    emailRow->addWidget(glyphLabel(glyph::email, pal.primary, 18, box));
    // Without user data the row remains, with an empty address.
    const QString email = m_state->userInfo ? m_state->userInfo->email : QString();
    auto *emailText = new TooltipText(m_showFullEmail ? email : maskEmail(email), TextStyle::bodyMedium, box);
    emailText->setObjectName(QStringLiteral("emailText"));
    emailRow->addWidget(emailText, 1);
    // The glyph shows the present state, not what a press will do: the open eye stands beside the
    // full address.
    auto *eye = new KitButton(m_showFullEmail ? glyph::visibility : glyph::visibilityOff, box);
    eye->setObjectName(QStringLiteral("emailEye"));
    eye->setGlyphSize(16);
    eye->setCompact(true);
    connect(eye, &QAbstractButton::clicked, this, [this] {
        // The flag belongs to the card and not to the view, so the choice outlives the rebuild
        // that follows and later ones.
        m_showFullEmail = !m_showFullEmail;
        rebuild();
    });
    emailRow->addWidget(eye);
    left->addLayout(emailRow);
    auto *planRow = new QHBoxLayout;
    planRow->addWidget(glyphLabel(glyph::plan, pal.primary, 18, box));
    auto *planName = new TooltipText(f.planName, TextStyle::titleSmall, box);
    planName->setObjectName(QStringLiteral("planName"));
    planRow->addWidget(planName, 1);
    left->addLayout(planRow);
    top->addLayout(left, 1);

    auto *right = new QVBoxLayout;
    auto *expiryHeader = new QHBoxLayout;
    expiryHeader->addWidget(glyphLabel(glyph::schedule, pal.onSurfaceVariant, 14, box));
    expiryHeader->addWidget(textLabel(texts().expirationTime(), TextStyle::labelSmall, pal.onSurfaceVariant, box));
    right->addLayout(expiryHeader);
    const QColor chipColor = roleColor(f.expiryChipColor, pal);
    auto *chip = textLabel(f.expiryText, TextStyle::labelMedium, chipColor, box);
    chip->setObjectName(QStringLiteral("expiryChip"));
    // Sets the complete style again, since it replaces the one from textLabel(). The background is
    // the chip's own colour with a low alpha, so text and background follow the same role.
    chip->setStyleSheet(QStringLiteral("color: %1; background: %2; border-radius: 8px; padding: 2px 8px;")
                            .arg(chipColor.name(), withAlpha(chipColor, 31).name(QColor::HexArgb)));
    right->addWidget(chip, 0, Qt::AlignRight);
    top->addLayout(right);
    column->addLayout(top);

    // Traffic box.
    const QColor usage = roleColor(f.usageColor, pal);
    auto *traffic = new QWidget(box);
    traffic->setObjectName(QStringLiteral("trafficBox"));
    auto *trafficColumn = new QVBoxLayout(traffic);
    trafficColumn->setContentsMargins(0, 0, 0, 0);
    auto *usedRow = new QHBoxLayout;
    usedRow->addWidget(textLabel(texts().alreadyTraffic(), TextStyle::bodySmall, pal.onSurfaceVariant, traffic));
    usedRow->addStretch(1);
    auto *usedText = textLabel(formatGigabytes(f.used) + QStringLiteral(" / ") + formatGigabytes(f.total), TextStyle::labelMedium,
                               usage, traffic);
    usedText->setObjectName(QStringLiteral("usedText"));
    usedRow->addWidget(usedText);
    trafficColumn->addLayout(usedRow);
    auto *bar = new QProgressBar(traffic);
    bar->setObjectName(QStringLiteral("usageBar"));
    // A thousand steps let the bar move in tenths of a percent: a progress of 0.4567 becomes 456.
    // QProgressBar ignores a value outside its range, so the progress has to lie between 0 and 1.
    bar->setRange(0, 1000);
    bar->setValue(int(f.progress * 1000));
    bar->setTextVisible(false);
    bar->setFixedHeight(4);
    bar->setStyleSheet(QStringLiteral("QProgressBar { border: none; border-radius: 2px; background: %1; }"
                                      "QProgressBar::chunk { border-radius: 2px; background: %2; }")
                           .arg(withAlpha(usage, 40).name(QColor::HexArgb), usage.name()));
    trafficColumn->addWidget(bar);
    // Without a reset text the whole row is left out, icon included.
    if (f.resetLine) {
        auto *resetRow = new QHBoxLayout;
        resetRow->addWidget(glyphLabel(glyph::autorenew, pal.onSurfaceVariant, 14, traffic));
        auto *reset = textLabel(*f.resetLine, TextStyle::bodySmall, pal.onSurfaceVariant, traffic);
        reset->setObjectName(QStringLiteral("resetLine"));
        resetRow->addWidget(reset, 1);
        trafficColumn->addLayout(resetRow);
    }
    column->addWidget(traffic);

    // The earlier button belongs to the view about to be replaced. Clearing the pointer first
    // means that, without an action label, neither the event filter nor the press animation refers
    // to it any more.
    m_action = nullptr;
    if (f.actionLabel) {
        auto *action = new KitButton(KitButton::Kind::filled, *f.actionLabel, box);
        action->setObjectName(QStringLiteral("planActionButton"));
        action->setGlyph(glyph::cart);
        // Only the errorContainer role selects the error pair; any other value gets the primary
        // pair. Background and text colour are switched together so that they stay readable on
        // each other.
        const bool error = f.actionColors == CardColorRole::errorContainer;
        action->setColors(error ? pal.errorContainer : pal.primaryContainer,
                          error ? pal.onErrorContainer : pal.onPrimaryContainer);
        action->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // Needed for each new button, since a filter is tied to the object it was installed on;
        // without it the press animation would not start.
        action->installEventFilter(this);
        // The card doesn't decide what the button does; the logic does, and it comes back through
        // methods such as openPlanPurchase() or showPlansTab().
        connect(action, &QAbstractButton::clicked, this, [this] { m_state->onPlanButton(); });
        column->addWidget(action);
        m_action = action;
    }
    return box;
}

} // namespace tv::pages
