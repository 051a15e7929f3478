#include "pages/dashboard/SubscriptionCard.h"

#include "controller/AppServices.h"
#include "l10n/AppLocalizations.h"
#include "pages/dashboard/DashboardServices.h"
#include "panel/AccountProviders.h"
#include "panel/ApiHostResolver.h"
#include "panel/PanelApiClient.h"
#include "panel/PanelError.h"
#include "state/Providers.h"
#include "widgets/Buttons.h"
#include "widgets/KitTheme.h"
#include "widgets/SmallViews.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QVariantAnimation>
#include <QVBoxLayout>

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

const l10n::AppLocalizations &t()
{
    return l10n::AppLocalizations::current();
}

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
    label->setStyleSheet(QStringLiteral("color: %1;").arg(color.name(QColor::HexArgb)));
    return label;
}

QLabel *textLabel(const QString &text, TextStyle style, const QColor &color, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setFont(KitTheme::instance().font(style));
    label->setStyleSheet(QStringLiteral("color: %1;").arg(color.name(QColor::HexArgb)));
    return label;
}

} // namespace

SubscriptionCard::SubscriptionCard(SubscriptionCardSource *source, QWidget *parent)
    : QWidget(parent)
    , m_source(source ? source : new SubscriptionCardFallbackSource(this))
    , m_layout(new QVBoxLayout(this))
    , m_press(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("subscriptionCard"));
    if (!m_source->parent())
        m_source->setParent(this);
    m_layout->setContentsMargins(16, 12, 16, 12);
    m_press->setDuration(150);
    m_press->setStartValue(1.0);
    m_press->setEndValue(0.95);
    m_press->setEasingCurve(QEasingCurve::InOutCubic);
    connect(m_press, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_pressScale = v.toDouble();
        if (m_action) {
            // Shrinks the button about its centre through its margins.
            const int inset = int((1.0 - m_pressScale) * m_action->width() / 2);
            m_action->setContentsMargins(inset, 0, inset, 0);
        }
    });
    connect(m_source, &SubscriptionCardSource::changed, this, &SubscriptionCard::rebuild);
    connect(&KitTheme::instance(), &KitTheme::changed, this, &SubscriptionCard::rebuild);
    rebuild();
}

void SubscriptionCard::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_initialised) {
        m_initialised = true;
        m_source->init();
    }
}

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

bool SubscriptionCard::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_action) {
        if (event->type() == QEvent::MouseButtonPress) {
            m_press->setDirection(QAbstractAnimation::Forward);
            m_press->start();
        } else if (event->type() == QEvent::MouseButtonRelease || event->type() == QEvent::Leave) {
            if (m_pressScale < 1.0) {
                m_press->setDirection(QAbstractAnimation::Backward);
                m_press->start();
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

void SubscriptionCard::rebuild()
{
    const SubscriptionCardData data = m_source->data();
    QWidget *next = nullptr;
    if (data.offline) {
        m_view = View::offline;
        next = buildOffline(data);
    } else if (data.isLoading) {
        m_view = View::loading;
        next = buildLoading();
    } else if (data.error) {
        m_view = View::failed;
        next = buildFailed();
    } else {
        m_view = View::account;
        next = buildAccount(data);
    }
    if (m_content) {
        // Out of the card at once; deleted later, since a button of it may be
        // the one that asked for this rebuild.
        m_layout->removeWidget(m_content);
        m_content->hide();
        m_content->setParent(nullptr);
        m_content->deleteLater();
    }
    m_content = next;
    m_layout->addWidget(next);
    update();
}

QWidget *SubscriptionCard::buildOffline(const SubscriptionCardData &data)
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
    icon->setStyleSheet(QStringLiteral("color: white; background: %1; border-radius: 18px;")
                            .arg(QColor::fromRgba(orangeBanner).name()));
    row->addWidget(icon);
    auto *texts = new QVBoxLayout;
    auto *title = textLabel(QStringLiteral("离线模式"), TextStyle::titleMedium, pal.onSurface, box);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    texts->addWidget(title);
    texts->addWidget(textLabel(QStringLiteral("当前为离线模式运行中"), TextStyle::bodySmall, pal.onSurfaceVariant, box));
    row->addLayout(texts, 1);
    column->addLayout(row);
    auto *button = new KitButton(KitButton::Kind::filled,
                                 data.isReconnecting ? QStringLiteral("正在连接...") : QStringLiteral("重新连接"), box);
    button->setObjectName(QStringLiteral("reconnectButton"));
    button->setColors(QColor::fromRgba(orangeBanner), Qt::white);
    if (!data.isReconnecting)
        button->setGlyph(glyph::refresh);
    button->setEnabled(!data.isReconnecting);
    connect(button, &QAbstractButton::clicked, this, [this] { m_source->reconnect(); });
    column->addWidget(button);
    return box;
}

QWidget *SubscriptionCard::buildLoading()
{
    const KitPalette &pal = KitTheme::instance().palette();
    auto *box = new QWidget(this);
    box->setObjectName(QStringLiteral("subscriptionLoading"));
    box->setFixedHeight(120);
    auto *column = new QVBoxLayout(box);
    column->addStretch(1);
    auto *spinner = new QProgressBar(box);
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(36, 4);
    column->addWidget(spinner, 0, Qt::AlignHCenter);
    column->addWidget(textLabel(t().loading(), TextStyle::bodyMedium, pal.onSurfaceVariant, box), 0, Qt::AlignHCenter);
    column->addStretch(1);
    return box;
}

QWidget *SubscriptionCard::buildFailed()
{
    const KitPalette &pal = KitTheme::instance().palette();
    auto *box = new QWidget(this);
    box->setObjectName(QStringLiteral("subscriptionFailed"));
    auto *column = new QVBoxLayout(box);
    column->addWidget(glyphLabel(icons::error, pal.error, 32, box), 0, Qt::AlignHCenter);
    column->addWidget(textLabel(t().loadUserInfoFailed(), TextStyle::bodyMedium, pal.onSurface, box), 0, Qt::AlignHCenter);
    auto *retry = new KitButton(KitButton::Kind::tonal, t().retry(), box);
    retry->setObjectName(QStringLiteral("retryButton"));
    retry->setGlyph(glyph::refresh);
    connect(retry, &QAbstractButton::clicked, this, [this] { m_source->refreshAccount(); });
    column->addWidget(retry, 0, Qt::AlignHCenter);
    return box;
}

QWidget *SubscriptionCard::buildAccount(const SubscriptionCardData &data)
{
    const KitPalette &pal = KitTheme::instance().palette();
    m_facts = subscriptionFacts(data.subscribeInfo, dashboardClock().now());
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
    const QString email = data.userInfo ? data.userInfo->email : QString();
    auto *emailText = new TooltipText(m_showFullEmail ? email : maskEmail(email), TextStyle::bodyMedium, box);
    emailText->setObjectName(QStringLiteral("emailText"));
    emailRow->addWidget(emailText, 1);
    auto *eye = new KitButton(m_showFullEmail ? glyph::visibility : glyph::visibilityOff, box);
    eye->setObjectName(QStringLiteral("emailEye"));
    eye->setGlyphSize(16);
    eye->setCompact(true);
    connect(eye, &QAbstractButton::clicked, this, [this] {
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
    expiryHeader->addWidget(textLabel(t().expirationTime(), TextStyle::labelSmall, pal.onSurfaceVariant, box));
    right->addLayout(expiryHeader);
    const QColor chipColor = roleColor(f.expiryChipColor, pal);
    auto *chip = textLabel(f.expiryText, TextStyle::labelMedium, chipColor, box);
    chip->setObjectName(QStringLiteral("expiryChip"));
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
    usedRow->addWidget(textLabel(t().alreadyTraffic(), TextStyle::bodySmall, pal.onSurfaceVariant, traffic));
    usedRow->addStretch(1);
    auto *usedText = textLabel(formatGigabytes(f.used) + QStringLiteral(" / ") + formatGigabytes(f.total),
                               TextStyle::labelMedium, usage, traffic);
    usedText->setObjectName(QStringLiteral("usedText"));
    usedRow->addWidget(usedText);
    trafficColumn->addLayout(usedRow);
    auto *bar = new QProgressBar(traffic);
    bar->setObjectName(QStringLiteral("usageBar"));
    bar->setRange(0, 1000);
    bar->setValue(int(f.progress * 1000));
    bar->setTextVisible(false);
    bar->setFixedHeight(4);
    bar->setStyleSheet(QStringLiteral("QProgressBar { border: none; border-radius: 2px; background: %1; }"
                                      "QProgressBar::chunk { border-radius: 2px; background: %2; }")
                           .arg(withAlpha(usage, 40).name(QColor::HexArgb), usage.name()));
    trafficColumn->addWidget(bar);
    if (f.resetLine) {
        auto *resetRow = new QHBoxLayout;
        resetRow->addWidget(glyphLabel(glyph::autorenew, pal.onSurfaceVariant, 14, traffic));
        auto *reset = textLabel(*f.resetLine, TextStyle::bodySmall, pal.onSurfaceVariant, traffic);
        reset->setObjectName(QStringLiteral("resetLine"));
        resetRow->addWidget(reset, 1);
        trafficColumn->addLayout(resetRow);
    }
    column->addWidget(traffic);

    m_action = nullptr;
    if (f.actionLabel) {
        auto *action = new KitButton(KitButton::Kind::filled, *f.actionLabel, box);
        action->setObjectName(QStringLiteral("planActionButton"));
        action->setGlyph(glyph::cart);
        const bool error = f.actionColors == CardColorRole::errorContainer;
        action->setColors(error ? pal.errorContainer : pal.primaryContainer,
                          error ? pal.onErrorContainer : pal.onPrimaryContainer);
        action->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        action->installEventFilter(this);
        const SubscriptionFacts facts = f;
        connect(action, &QAbstractButton::clicked, this, [this, facts] { m_source->onActionPressed(facts); });
        column->addWidget(action);
        m_action = action;
    }
    return box;
}

// ---- the fallback source --------------------------------------------------------------

SubscriptionCardFallbackSource::SubscriptionCardFallbackSource(QObject *parent)
    : SubscriptionCardSource(parent)
{
    auto &container = dashboardContainer();
    container.listen(state::accountRefreshSignalProvider, this, [this](const std::optional<bool> &, const bool &) {
        refresh(false);
    });
}

SubscriptionCardData SubscriptionCardFallbackSource::data() const
{
    SubscriptionCardData d = m_data;
    d.offline = panel::ApiHostResolver::instance().offline();
    return d;
}

void SubscriptionCardFallbackSource::init()
{
    auto &container = dashboardContainer();
    const auto user = container.read(panel::userInfoProvider);
    const auto subscription = container.read(panel::subscribeInfoProvider);
    if (user && subscription) {
        m_data.userInfo = user;
        m_data.subscribeInfo = subscription;
        m_data.isLoading = false;
        m_data.error.reset();
        panel::checkPlanValidity(container, subscription);
        Q_EMIT changed();
        return;
    }
    refresh(false);
}

void SubscriptionCardFallbackSource::refreshAccount()
{
    refresh(false);
}

void SubscriptionCardFallbackSource::reconnect()
{
    if (m_data.isReconnecting)
        return;
    runReconnect();
}

void SubscriptionCardFallbackSource::onActionPressed(const SubscriptionFacts &facts)
{
    if (onPlanButton)
        onPlanButton(facts);
}

QCoro::Task<> SubscriptionCardFallbackSource::refresh(bool silent)
{
    QPointer<SubscriptionCardFallbackSource> self(this);
    if (panel::ApiHostResolver::instance().offline()) {
        m_data.isLoading = false;
        m_data.error.reset();
        Q_EMIT changed();
        co_return;
    }
    if (!silent) {
        m_data.isLoading = true;
        m_data.error.reset();
        Q_EMIT changed();
    }
    panel::PanelApiClient *client = controller::appServices().panel;
    if (!client)
        client = &panel::PanelApiClient::instance();
    std::optional<QString> failure;
    try {
        const panel::UserInfoResponse user = co_await client->getUserInfo();
        const panel::SubscribeResponse subscription = co_await client->getSubscribeShared();
        auto &container = dashboardContainer();
        container.set(panel::userInfoProvider, std::optional<panel::UserInfo>(user.data));
        container.set(panel::subscribeInfoProvider, std::optional<panel::SubscribeInfo>(subscription.data));
        if (!self)
            co_return;
        m_data.userInfo = user.data;
        m_data.subscribeInfo = subscription.data;
        panel::checkPlanValidity(container, subscription.data);
    } catch (...) {
        failure = panel::failureText(std::current_exception());
    }
    if (!self)
        co_return;
    if (failure && !silent)
        m_data.error = failure;
    m_data.isLoading = false;
    Q_EMIT changed();
}

QCoro::Task<> SubscriptionCardFallbackSource::runReconnect()
{
    QPointer<SubscriptionCardFallbackSource> self(this);
    m_data.isReconnecting = true;
    Q_EMIT changed();
    bool back = false;
    try {
        back = co_await panel::ApiHostResolver::instance().recheck();
    } catch (...) {
        back = false;
    }
    if (!self)
        co_return;
    if (back)
        co_await refresh(false);
    if (!self)
        co_return;
    m_data.isReconnecting = false;
    Q_EMIT changed();
}

} // namespace tv::pages
