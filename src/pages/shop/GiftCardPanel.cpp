/*
 * Shows a collapsible gift card form and sends its code to the server. GiftCardPageState holds the
 * expanded and busy flags and runs the redeem coroutine; GiftCardPage owns it as a child and
 * copies the flags into its widgets in apply(), which the changed signal triggers. A click on
 * Redeem or Enter in the field starts redeem(). The page may be deleted while the request is under
 * way, so the coroutine watches both objects through QPointer.
 */
#include "pages/shop/GiftCardPanel.h"

#include "controller/AppServices.h"
#include "l10n/Texts.h"
#include "pages/shop/InviteWidgets.h"
#include "pages/shop/PurchaseEnv.h"
#include "panel/PanelApiClient.h"
#include "panel/PanelError.h"
#include "panel/RemoteAppConfig.h"
#include "state/UserMessages.h"
#include "widgets/Buttons.h"
#include "widgets/KitTheme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QVBoxLayout>

namespace tv::pages::shop {

using widgets::KitTheme;

namespace {

constexpr char32_t giftGlyph = 0xE8F6; // card_giftcard
constexpr char32_t expandMore = 0xE5CF;
constexpr char32_t expandLess = 0xE5CE;

// The header row: a click anywhere on it opens or closes the panel.
class GiftCardHeader : public QWidget
{
public:
    std::function<void()> onClick;
    using QWidget::QWidget;

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // Releasing the button outside the header after pressing inside it does nothing, which
        // lets the user back out of a click.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onClick)
            onClick();
    }
};

} // namespace

GiftCardEndpoint giftCardEndpoint(qint64 exchange)
{
    // Only 2 selects the current endpoint; 0, 1 and 3, for example, all give legacy.
    return exchange == 2 ? GiftCardEndpoint::current : GiftCardEndpoint::legacy;
}

qint64 cachedExchange()
{
    const std::optional<panel::RemoteAppConfig> config = panel::cachedRemoteConfig();
    return config ? config->exchange : 0;
}

GiftCardPageState::GiftCardPageState(GiftCardPage *page)
    : QObject(page)
    , m_page(page)
{
}

void GiftCardPageState::startRedeeming()
{
    // Set before the request goes out: the flag blocks a second redeem() and, through changed,
    // puts the button into its busy look.
    busy = true;
    Q_EMIT changed();
}

void GiftCardPageState::endRedeeming()
{
    busy = false;
    Q_EMIT changed();
}

QCoro::Task<> GiftCardPageState::redeem()
{
    // Enter in the field can arrive while a request runs, so the busy flag is tested here and not
    // left to the button.
    if (busy || !m_page)
        co_return;
    // A local copy of the pointer, because this object and its members may be gone when the
    // coroutine resumes.
    QPointer<GiftCardPage> page = m_page;
    const QString code = page->codeField()->text().trimmed();
    if (code.isEmpty()) {
        controller::userMessages().showSnack(texts().pleaseInputGiftCardCode(), 4000, state::SnackTone::plain, page);
        co_return;
    }
    startRedeeming();
    QPointer<GiftCardPageState> self(this);
    try {
        panel::PanelApiClient &client = shopClient();
        // The exchange value is read for each attempt, so a configuration cached after the panel
        // was built still chooses the endpoint.
        const GiftCardEndpoint endpoint = giftCardEndpoint(cachedExchange());
        bool done = false;
        if (endpoint == GiftCardEndpoint::current)
            done = co_await client.redeemGiftCard(code);
        else
            done = co_await client.redeemGiftCardLegacy(code);
        Q_UNUSED(done); // the operations fail rather than answer false
        // The state is a child of the page, so without the page there is nothing left to update.
        if (!page)
            co_return;
        controller::userMessages().showSnack(texts().redeemGiftCardSuccess(), 4000, state::SnackTone::plain, page);
        page->codeField()->clear();
        // The account page may rebuild (and so delete this panel) in here.
        const std::function<void()> redeemed = page->onRedeemed();
        if (self)
            endRedeeming();
        if (redeemed)
            redeemed();
        co_return;
    } catch (...) {
        // A failure leaves the code in the field, ready for another try.
        const QString text = panel::failureText(std::current_exception());
        if (page)
            controller::userMessages().showSnack(text, 4000, state::SnackTone::plain, page);
    }
    // Reached only after a failure, as the success path and the path without a page have already
    // returned.
    if (self && page)
        endRedeeming();
}

GiftCardPage::GiftCardPage(bool visible, std::function<void()> onRedeemed, QWidget *parent)
    : QWidget(parent)
    , m_state(new GiftCardPageState(this))
    , m_onRedeemed(std::move(onRedeemed))
{
    setObjectName(QStringLiteral("giftCardPanel"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    if (!visible) {
        // Takes no space and shows nothing.
        setFixedHeight(0);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        // The hidden field keeps codeField() valid for redeem(). m_content stays null, which tells
        // apply() that there is nothing to update.
        m_field = new QLineEdit(this);
        m_field->hide();
        return;
    }
    const auto &pal = KitTheme::instance().palette();
    const auto &msg = texts();

    auto *header = new GiftCardHeader(this);
    header->setObjectName(QStringLiteral("giftCardHeader"));
    header->setCursor(Qt::PointingHandCursor);
    header->onClick = [this] { setExpanded(!m_state->expanded); };
    auto *row = new QHBoxLayout(header);
    // Lined up with the account page's entry rows it stands among: the same
    // margins, spacing and icon colour.
    header->setMinimumHeight(48);
    row->setContentsMargins(16, 6, 12, 6);
    row->addWidget(inviteIconLabel(giftGlyph, 22, pal.primary));
    auto *title = new QLabel(msg.redeemGiftCard());
    title->setObjectName(QStringLiteral("giftCardTitle"));
    row->addWidget(title, 1);
    m_chevron = inviteIconLabel(expandMore, 20, pal.onSurfaceVariant);
    m_chevron->setObjectName(QStringLiteral("giftCardChevron"));
    row->addWidget(m_chevron);
    outer->addWidget(header);

    m_content = new QWidget(this);
    m_content->setObjectName(QStringLiteral("giftCardContent"));
    auto *v = new QVBoxLayout(m_content);
    v->setContentsMargins(16, 4, 16, 12);
    v->setSpacing(10);
    m_field = new QLineEdit(m_content);
    m_field->setObjectName(QStringLiteral("giftCardCode"));
    m_field->setPlaceholderText(msg.pleaseInputGiftCardCode());
    m_field->setClearButtonEnabled(true);
    m_field->setMinimumHeight(40);
    v->addWidget(m_field);
    m_redeem = new GlyphBusyButton(int(widgets::KitButton::Kind::filled), giftGlyph, msg.redeem(), m_content);
    m_redeem->setObjectName(QStringLiteral("giftCardRedeem"));
    v->addWidget(m_redeem);
    // Button and Enter key start the same coroutine, detached because a signal handler cannot wait
    // for it.
    connect(m_redeem, &GlyphBusyButton::clicked, m_state, [this] { detach(m_state->redeem()); });
    connect(m_field, &QLineEdit::returnPressed, m_state, [this] { detach(m_state->redeem()); });
    outer->addWidget(m_content);

    connect(m_state, &GiftCardPageState::changed, this, &GiftCardPage::apply);
    // Brings the widgets in line with the initial flags; with expanded false, the panel starts
    // closed.
    apply();
}

void GiftCardPage::setExpanded(bool expanded)
{
    // Opening and closing calls apply() directly and leaves changed to the busy flag.
    m_state->expanded = expanded;
    apply();
}

void GiftCardPage::apply()
{
    if (!m_content)
        return;
    m_content->setVisible(m_state->expanded);
    m_chevron->setText(KitTheme::iconText(m_state->expanded ? expandLess : expandMore));
    m_redeem->setBusy(m_state->busy);
}

QWidget *buildGiftCardPanel(QWidget *parent, std::function<void()> onRedeemed)
{
    // Visibility is settled here, once per panel: a later change of the cached exchange value
    // shows only when the panel is built again.
    return new GiftCardPage(cachedExchange() != 0, std::move(onRedeemed), parent);
}

} // namespace tv::pages::shop
