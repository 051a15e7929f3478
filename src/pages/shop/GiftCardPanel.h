#pragma once

// The "Redeem gift card" panel of the "My" page: a collapsible card with the
// code field and the Redeem button. The remote configuration's `exchange`
// decides both whether the panel shows (not 0) and which of the panel's two
// redeem endpoints is used (2: "/user/gift-card/redeem", any other value:
// "/user/redeemgiftcard").

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>

class QLineEdit;
class QLabel;

namespace tv::pages::shop {

class GlyphBusyButton;

// The redeem endpoint's kind for an `exchange` value.
enum class GiftCardEndpoint { legacy, current };
GiftCardEndpoint giftCardEndpoint(qint64 exchange);
// The cached configuration's `exchange` (0 without a configuration).
qint64 cachedExchange();

class GiftCardPage;

class GiftCardPageState : public QObject
{
    Q_OBJECT
public:
    explicit GiftCardPageState(GiftCardPage *page);

    bool expanded = false;
    bool busy = false;

    // The Redeem action: the trimmed code to the endpoint the configuration
    // names; a success empties the field and runs the page's onRedeemed.
    QCoro::Task<> redeem();
    void startRedeeming();
    void endRedeeming();

Q_SIGNALS:
    void changed();

private:
    QPointer<GiftCardPage> m_page;
};

class GiftCardPage : public QWidget
{
    Q_OBJECT
public:
    // `visible` false: the panel takes no space and shows nothing.
    GiftCardPage(bool visible, std::function<void()> onRedeemed, QWidget *parent = nullptr);

    GiftCardPageState *state() const { return m_state; }
    QLineEdit *codeField() const { return m_field; }
    const std::function<void()> &onRedeemed() const { return m_onRedeemed; }
    void setExpanded(bool expanded);

private:
    void apply();

    GiftCardPageState *m_state;
    std::function<void()> m_onRedeemed;
    QLabel *m_chevron = nullptr;
    QWidget *m_content = nullptr;
    QLineEdit *m_field = nullptr;
    GlyphBusyButton *m_redeem = nullptr;
};

// The panel as the "My" page places it: shown while the cached configuration's
// `exchange` is not 0.
QWidget *buildGiftCardPanel(QWidget *parent, std::function<void()> onRedeemed);

} // namespace tv::pages::shop
