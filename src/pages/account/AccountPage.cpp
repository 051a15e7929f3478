/*
 * Runs the "My" page: AccountPageState holds the account data and carries out the user's actions,
 * and AccountPage draws that state. Each change of the state ends in the changed signal, on which
 * the page throws its body away and builds a new one. The data comes from the controller's flow,
 * copied in by pull, or from the state's own requests when there is no provider container. Taps go
 * back to the state, whose longer work runs in detached coroutines. After a wait these check that
 * the state still exists and is active, since the page may have closed meanwhile.
 */
#include "pages/account/AccountPage.h"

#include "base/AppLogger.h"
#include "base/Clock.h"
#include "controller/AccountActions.h"
#include "controller/AppServices.h"
#include "controller/RootManagers.h"
#include "l10n/AppLocalizations.h"
#include "l10n/Texts.h"
#include "pages/account/AccountSupport.h"
#include "pages/account/AccountWidgets.h"
#include "pages/account/PasswordAndTraffic.h"
#include "panel/AccountProviders.h"
#include "panel/PanelApiClient.h"
#include "panel/PanelError.h"
#include "panel/RemoteAppConfig.h"
#include "state/Notifiers.h"
#include "state/Providers.h"
#include "state/UserMessages.h"
#include "widgets/AppDialog.h"
#include "widgets/Buttons.h"
#include "widgets/KitTheme.h"
#include "widgets/LoadBody.h"
#include "widgets/Retranslate.h"
#include "widgets/Scaffold.h"
#include "widgets/Sheets.h"

#include <QCoroFuture>
#include <QFuture>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPromise>
#include <QScrollArea>
#include <QVBoxLayout>
#include <cmath>

namespace tv::pages::account {

namespace {

// The plan detail, or a failure with the "request timeout" text after `ms`.
struct LimitedFetch
{
    // Carries no value, it only wakes the waiting coroutine; the outcome lies in result or error.
    QPromise<void> promise;
    std::optional<panel::PlanInfo> result;
    std::exception_ptr error;
    // Set by whichever comes first, the reply or the timer. The other one sees it and leaves the
    // outcome alone, so the promise is finished once.
    bool done = false;
};

// Holds the state by shared pointer, so a reply that comes after the timeout still finds it alive.
// Every failure is caught and passed on through the state, because the task is detached and the
// waiter could not catch it otherwise.
QCoro::Task<> feedFetch(std::shared_ptr<LimitedFetch> state, qint64 planId)
{
    std::optional<panel::PlanInfo> result;
    std::exception_ptr error;
    try {
        result = co_await fetchPlanDetail(planId);
    } catch (...) {
        error = std::current_exception();
    }
    if (state->done)
        co_return;
    // Outcome first, finish last: finishing lets the waiter continue, and it reads result and
    // error at once.
    state->done = true;
    state->result = std::move(result);
    state->error = error;
    state->promise.finish();
}

// Races the request against a timer. The limit ends only the waiting: the request itself goes on,
// and its late outcome is dropped by feedFetch.
QCoro::Task<panel::PlanInfo> fetchPlanDetailLimited(qint64 planId, qint64 limitMs)
{
    auto state = std::make_shared<LimitedFetch>();
    state->promise.start();
    QFuture<void> future = state->promise.future();
    const Clock::TimerId timer = defaultClock().startTimer(limitMs, [state] {
        if (state->done)
            return;
        state->done = true;
        state->error = std::make_exception_ptr(panel::PanelError(texts().requestTimeout()));
        state->promise.finish();
    });
    // A fetch that completes at once is no special case: the future is then already finished and
    // the wait below returns immediately.
    detach(feedFetch(state, planId));
    co_await future;
    // When the reply came first the timer is still pending, and its callback would keep the state
    // alive until it ran.
    defaultClock().cancelTimer(timer);
    if (state->error)
        std::rethrow_exception(state->error);
    // Without an error there is a result: the timer always sets an error, and feedFetch has either
    // a plan or an exception.
    co_return *state->result;
}

using widgets::KitPalette;

// The object name is also the selector of the style sheet, which limits the background and the
// round corners to the box and keeps them off its children. Names must therefore be valid in a
// selector.
QWidget *card(const QString &objectName)
{
    auto *box = new QWidget;
    box->setObjectName(objectName);
    // Lets a plain QWidget paint the background given by its style sheet.
    box->setAttribute(Qt::WA_StyledBackground);
    // The colour is read inside the callback and not captured, so each run of it uses the palette
    // of that moment.
    widgets::restyle(box, [box, objectName] {
        box->setStyleSheet(QStringLiteral("#%1 { background: %2; border-radius: 16px; }")
                               .arg(objectName, widgets::KitTheme::instance().palette().surfaceContainerLow.name()));
    });
    return box;
}

// A glyph in a role of the scheme; `extra` adds to its style sheet.
QLabel *iconLabel(char32_t glyph, int size, QColor KitPalette::*role, std::function<QString(const KitPalette &)> extra = {})
{
    auto *l = new QLabel(widgets::KitTheme::iconText(glyph));
    l->setFont(widgets::KitTheme::iconFont(size));
    // The role is a pointer to a palette member and not a colour, so the same label finds the
    // matching colour in whichever palette is current.
    widgets::restyle(l, [l, role, extra = std::move(extra)] {
        const KitPalette &pal = widgets::KitTheme::instance().palette();
        l->setStyleSheet(QStringLiteral("color: %1;").arg((pal.*role).name()) + (extra ? extra(pal) : QString()));
    });
    return l;
}

// One tappable entry row.
class EntryRow : public QAbstractButton
{
public:
    // Builds the row from left to right: icon, title, optional badge, optional trailing text,
    // arrow. The title takes the free width, which pushes the rest to the right edge. The labels
    // do not handle the mouse, so a click on them reaches the button.
    EntryRow(char32_t icon, const QString &title, std::optional<QString> badge, bool dot, const QString &trailing,
             QWidget *parent = nullptr)
        : QAbstractButton(parent)
    {
        setCursor(Qt::PointingHandCursor);
        setMinimumHeight(48);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(16, 6, 12, 6);
        auto *lead = iconLabel(icon, 22, &KitPalette::primary);
        if (dot) {
            // A child of the icon and not an item of the layout: it is placed by hand over the
            // icon's upper right and takes no room in the row.
            auto *d = new QWidget(lead);
            d->setObjectName(QStringLiteral("dot"));
            d->setFixedSize(8, 8);
            widgets::restyle(d, [d] {
                d->setStyleSheet(
                    QStringLiteral("background: %1; border-radius: 4px;").arg(widgets::KitTheme::instance().palette().error.name()));
            });
            d->move(16, 0);
        }
        row->addWidget(lead);
        auto *t = new QLabel(title);
        t->setTextFormat(Qt::PlainText);
        t->setObjectName(QStringLiteral("entryTitle"));
        row->addWidget(t, 1);
        if (badge) {
            auto *b = new QLabel(*badge);
            b->setTextFormat(Qt::PlainText);
            b->setObjectName(QStringLiteral("badge"));
            b->setAlignment(Qt::AlignCenter);
            b->setMinimumWidth(20);
            // Height 18 with a corner radius of 9 makes the ends half circles, and the minimum
            // width keeps a single digit from becoming a narrow strip.
            b->setFixedHeight(18);
            widgets::restyle(b, [b] {
                const KitPalette &pal = widgets::KitTheme::instance().palette();
                b->setStyleSheet(QStringLiteral("background: %1; color: %2; border-radius: 9px; padding: 1px 6px;")
                                     .arg(pal.error.name(), pal.onError.name()));
            });
            row->addWidget(b);
        }
        if (!trailing.isEmpty()) {
            auto *trailingLabel = new QLabel(trailing);
            trailingLabel->setTextFormat(Qt::PlainText);
            trailingLabel->setObjectName(QStringLiteral("trailing"));
            widgets::useKitColor(trailingLabel, QPalette::WindowText, &KitPalette::onSurfaceVariant);
            row->addWidget(trailingLabel);
        }
        row->addWidget(iconLabel(widgets::icons::chevronRight, 20, &KitPalette::onSurfaceVariant));
    }

protected:
    // QAbstractButton leaves all painting to its subclass. The child labels show the content, so
    // only the faint tint under the pointer is drawn here.
    void paintEvent(QPaintEvent *) override
    {
        if (underMouse()) {
            QPainter p(this);
            p.fillRect(rect(), widgets::withAlpha(widgets::KitTheme::instance().palette().onSurface, 14));
        }
    }
};

} // namespace

// The flow is created only when a provider container exists. Everything else in the class tests
// m_flow and takes its own way without it.
AccountPageState::AccountPageState(QWidget *context, QObject *parent)
    : QObject(parent)
    , m_context(context)
    , m_view(context)
{
    const controller::AccountServices services = accountFlowServices();
    if (services.container)
        m_flow = std::make_unique<controller::AccountPageState>(services, m_view);
    // The copy comes before the signal, because rebuild reads this object's fields and not the
    // flow's.
    m_view.onRedraw = [this] {
        if (!isActive)
            return;
        pull();
        Q_EMIT changed();
    };
}

// With a flow these four fields are only copies: the next redraw overwrites whatever was written
// to them here alone. Without one the fields are the data itself and stay untouched.
void AccountPageState::pull()
{
    if (!m_flow)
        return;
    userInfo = m_flow->userInfo;
    subscribeInfo = m_flow->subscribeInfo;
    loading = m_flow->loading;
    error = m_flow->error;
}

// Inactive first, so anything that runs while the dialog closes finds the page gone. The dialog
// has to be closed here because the user cannot dismiss it.
AccountPageState::~AccountPageState()
{
    isActive = false;
    closePlanInfoLoading();
}

// Without a container nothing announces changes, so account and badges are requested directly,
// once. Otherwise the listeners decide when to load, through the hooks.
void AccountPageState::start()
{
    state::ProviderContainer *c = providerContainer();
    if (!c) {
        detach(reload(false));
        detach(loadBadges());
        return;
    }
    // The hooks hold a guarded pointer and not this, so a call after the state's end does nothing.
    QPointer<AccountPageState> self(this);
    controller::AccountListeners::Hooks hooks;
    hooks.loadBadgeCounts = [self] {
        if (self)
            detach(self->loadBadges());
    };
    hooks.refreshAccountData = [self] {
        if (self && self->isActive)
            detach(self->reload(true));
    };
    hooks.isShown = [self] { return self && self->isActive; };
    hooks.takeHeldAccountData = [self, c] { return self && self->takeHeldAccountData(*c); };
    // The listeners end with the page's state (their parent).
    new controller::AccountListeners(*c, std::move(hooks), this);
}

// Shows the account the providers already hold, without a request. Both parts are needed; if one
// is missing it returns false and has changed nothing.
bool AccountPageState::takeHeldAccountData(state::ProviderContainer &c)
{
    const std::optional<panel::UserInfo> info = c.read(panel::userInfoProvider);
    const std::optional<panel::SubscribeInfo> subscribe = c.read(panel::subscribeInfoProvider);
    if (!info || !subscribe)
        return false;
    userInfo = info;
    subscribeInfo = subscribe;
    loading = false;
    error.reset();
    // The flow gets the same values, or its next redraw would let pull bring back the old ones.
    if (m_flow) {
        m_flow->userInfo = info;
        m_flow->subscribeInfo = subscribe;
        m_flow->loading = false;
        m_flow->error.reset();
    }
    Q_EMIT changed();
    QPointer<AccountPageState> self(this);
    // Queued, so the plan check runs from the event loop after this call has returned. By then the
    // page may have closed, hence the test at its start.
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (!self || !self->isActive)
                return;
            if (self->m_flow)
                self->m_flow->checkPlanValidity();
            else if (state::ProviderContainer *c2 = providerContainer())
                panel::checkPlanValidity(*c2, self->subscribeInfo);
        },
        Qt::QueuedConnection);
    return true;
}

// With a flow it does the whole work. Without one this coroutine sets loading and error itself and
// signals twice: for the spinner at the start and for the outcome at the end.
QCoro::Task<> AccountPageState::reload(bool immediate)
{
    if (m_flow) {
        // The flow shows its progress and outcome through the view's redraws.
        co_await m_flow->refreshAccountData(immediate);
        co_return;
    }
    QPointer<AccountPageState> self(this);
    loading = true;
    error.reset();
    Q_EMIT changed();
    try {
        co_await refreshAccountData(immediate);
        // The order of the test matters: after the wait this object may be destroyed, and isActive
        // may be read only once self has shown that it is not.
        if (!self || !isActive)
            co_return;
        if (state::ProviderContainer *c = providerContainer()) {
            userInfo = c->read(panel::userInfoProvider);
            subscribeInfo = c->read(panel::subscribeInfoProvider);
        }
        loading = false;
    } catch (...) {
        const QString text = panel::failureText(std::current_exception());
        if (!self || !isActive)
            co_return;
        // The former account data stays in its fields, but rebuild looks at the error first and
        // shows that.
        error = text;
        loading = false;
    }
    Q_EMIT changed();
}

// Reads the counts for the order and ticket badges: a reply of 2, 1 means two unpaid orders and
// one open ticket. A missing or empty reply and a failure leave the former counts.
QCoro::Task<> AccountPageState::loadBadges()
{
    QPointer<AccountPageState> self(this);
    const std::optional<panel::RemoteAppConfig> config = panel::cachedRemoteConfig();
    // The ticket count is taken over only when a configuration is held and has tickets switched
    // on; otherwise the former count stays.
    const bool ticketsShown = config ? config->OnlineTicket != 0 : false;
    try {
        const std::optional<QList<qint64>> stat = co_await panelClient().getStat();
        if (stat && !stat->isEmpty()) {
            // The counters are shared and not part of this object, so they are updated even if the
            // page closed during the request. Only the signal below needs the page.
            state::BadgeCounters::instance().unpaidOrderCount = int(stat->at(0));
            if (ticketsShown && stat->size() > 1)
                state::BadgeCounters::instance().openTicketCount = int(stat->at(1));
        }
    } catch (...) {
        // The badges stay as they were.
    }
    if (self && isActive)
        Q_EMIT changed();
}

// Computed anew for each call with the current time, since days and expiry move on while the data
// stays the same.
std::optional<UserCardModel> AccountPageState::cardModel() const
{
    if (!subscribeInfo)
        return std::nullopt;
    return userCardModel(*subscribeInfo, defaultClock().now());
}

// Acts on a fresh model and not on the one the button was drawn from: on a page left open for
// long, the action follows the state at the time of the click.
void AccountPageState::onPlanAction()
{
    const std::optional<UserCardModel> m = cardModel();
    if (!m)
        return;
    switch (m->action) {
    case PlanAction::none:
        return;
    case PlanAction::buyPlan:
        toPlans();
        return;
    case PlanAction::renewPlan:
        detach(renewPlan(m->planId));
        return;
    case PlanAction::buyResetPackage:
        detach(buyResetPackage());
        return;
    }
}

void AccountPageState::showPlanInfoLoading()
{
    // One loading dialog at a time: a second renewal takes over the first's.
    closePlanInfoLoading();
    auto *box = new QWidget;
    auto *v = new QVBoxLayout(box);
    v->setContentsMargins(24, 24, 24, 24);
    v->addWidget(new widgets::Spinner(32), 0, Qt::AlignHCenter);
    v->addWidget(new QLabel(texts().gettingPlanInfo()), 0, Qt::AlignHCenter);
    widgets::AppDialogOptions options;
    options.context = m_context;
    // The user cannot close this dialog, so each way out of renewPlan has to, and the destructor
    // does it for a page that closes meanwhile.
    options.barrierDismissible = false;
    m_loadingDialog = widgets::showAppDialog(box, options);
}

// Does nothing when no dialog is open, which both the destructor and showPlanInfoLoading make use
// of.
void AccountPageState::closePlanInfoLoading()
{
    if (m_loadingDialog)
        m_loadingDialog->close();
    m_loadingDialog = nullptr;
}

void AccountPageState::showPlanInfoError(const QString &text)
{
    controller::userMessages().showSnack(texts().gettingPlanInfoFailed() + QStringLiteral(": ") + text,
                                         4000, state::SnackTone::error, m_context);
}

// Fetches the plan under the time limit and opens its detail page. planId is passed by value
// because the caller's model is gone by the time the request returns.
QCoro::Task<> AccountPageState::renewPlan(qint64 planId)
{
    QPointer<AccountPageState> self(this);
    showPlanInfoLoading();
    try {
        const panel::PlanInfo plan = co_await fetchPlanDetailLimited(planId, planDetailLimitMs);
        // The dialog cannot be dismissed by the user: it goes whatever follows.
        if (self)
            self->closePlanInfoLoading();
        if (!self || !isActive)
            co_return;
        openPlanDetail(m_context, plan);
    } catch (...) {
        // Kept in a variable because it is examined twice: first for a plan that no longer exists,
        // then for its text.
        const std::exception_ptr failure = std::current_exception();
        if (self)
            self->closePlanInfoLoading();
        if (!self || !isActive)
            co_return;
        // A missing plan is no error to the user but a reason to choose another: the plans page
        // opens and a plain message says why. Every other failure leaves the page where it is.
        if (isPlanMissingError(failure)) {
            toPlans();
            controller::userMessages().showSnack(texts().planNotExistRedirectToPlans(), 4000, state::SnackTone::plain, m_context);
        } else {
            showPlanInfoError(renewFailureText(panel::failureText(failure)));
        }
    }
}

// Takes the same way as a renewal, through the plan's detail page. Nothing here is touched after
// the wait, so no check for a closed page is needed.
QCoro::Task<> AccountPageState::buyResetPackage()
{
    if (subscribeInfo && subscribeInfo->plan.id != 0)
        co_await renewPlan(subscribeInfo->plan.id);
}

// The clicked signal needs an ordinary slot; this one starts the coroutine and lets it run.
void AccountPageState::confirmLogout()
{
    detach(confirmLogoutAsync());
}

QCoro::Task<> AccountPageState::confirmLogoutAsync()
{
    QPointer<AccountPageState> self(this);
    state::ConfirmDialogModel dialog;
    dialog.title = texts().logout();
    dialog.message = texts().logoutConfirm();
    dialog.actions = { { texts().cancel(), false }, { texts().confirmLogout(), true } };
    state::UserMessages *messages = controller::appServices().messages;
    if (!messages)
        co_return;
    const std::optional<bool> answer = co_await messages->showConfirmDialog(dialog);
    // The answer may be missing as well as false, and only an explicit yes logs out.
    if (!self || answer != true)
        co_return;
    // Guarded, because the page can be destroyed while the logout is still running.
    QPointer<const QWidget> context(m_context.data());
    co_await logout(context);
}

// configuredLink puts the text to show into its PanelError, so a missing link becomes a message.
// Exceptions of other types are not caught here.
void AccountPageState::openConfiguredLink(const QString &kind)
{
    try {
        const QString link = configuredLink(panel::cachedRemoteConfig(), kind);
        openRemoteLink(m_context, link);
    } catch (const panel::PanelError &e) {
        if (isActive)
            controller::userMessages().showSnack(e.text(), 4000, state::SnackTone::plain, m_context);
    }
}

// Opens what belongs to a row. The official website and the group are links from the
// configuration; the other entries lead to sheets, pages or the chat.
void AccountPageState::openEntry(AccountEntry entry)
{
    QWidget *context = m_context;
    // The orders and tickets lists count what waits (unpaid orders, open
    // tickets) and their pages change it: the badges are read again once
    // the list has closed.
    QPointer<AccountPageState> self(this);
    const auto reloadBadges = [self] {
        if (self && self->isActive)
            detach(self->loadBadges());
    };
    switch (entry) {
    case AccountEntry::orders:
        openSheetRoute(context, routes::orders, texts().orders(), 450, true, reloadBadges);
        return;
    case AccountEntry::trafficDetail: {
        widgets::PageOrSideSheetOptions options;
        options.width = 450;
        widgets::showPageOrSideSheet(
            context, [](widgets::SheetType) { return buildTrafficDetailPage(nullptr); }, options);
        return;
    }
    case AccountEntry::myTickets:
        // The dot goes as soon as the list opens, and the signal redraws the row. The number stays
        // until reloadBadges has read it again after the list has closed.
        state::BadgeCounters::instance().openTicket = false;
        Q_EMIT changed();
        openSheetRoute(context, routes::tickets, texts().myTickets(), 450, false, reloadBadges);
        return;
    case AccountEntry::onlineCustomerService: {
        // A service supplied by the application goes first; the configured chat is opened only
        // when there is none.
        if (const auto openService = controller::appServices().openCustomerService) {
            openService(context, true);
            return;
        }
        const std::optional<panel::RemoteAppConfig> config = panel::cachedRemoteConfig();
        // Without a configuration the empty text gives the kind none, which shows a message and
        // opens nothing.
        const ChatChoice chat = chooseChat(config ? config->crisp : QString());
        if (chat.kind == ChatChoice::Kind::formatError)
            controller::userMessages().showSnack(chat.error, 4000, state::SnackTone::plain, context);
        else if (chat.kind == ChatChoice::Kind::none)
            controller::userMessages().showSnack(texts().noFoundSubscription(), 4000, state::SnackTone::plain, context);
        else
            openChat(context,
                     chat.kind == ChatChoice::Kind::chatwoot          ? QStringLiteral("chatwoot")
                         : chat.kind == ChatChoice::Kind::salesmartly ? QStringLiteral("salesmartly")
                                                                      : QStringLiteral("crisp"),
                     chat.baseUrl, chat.token);
        return;
    }
    case AccountEntry::officialWebsite:
        openConfiguredLink(QStringLiteral("website"));
        return;
    case AccountEntry::joinGroup:
        openConfiguredLink(QStringLiteral("group"));
        return;
    case AccountEntry::inviteCodeManagement:
        openSheetRoute(context, routes::invite, texts().inviteCodeManagement(), 450, false);
        return;
    case AccountEntry::knowledgeCenter:
        openSheetRoute(context, routes::knowledge, texts().knowledgeCenter(), 450, true);
        return;
    // supportCard places the gift card as a panel and makes no row for it, so no click arrives
    // with this value. The case keeps the switch complete.
    case AccountEntry::giftCard:
        return;
    case AccountEntry::changePassword: {
        widgets::PageOrSideSheetOptions options;
        options.width = 450;
        widgets::showPageOrSideSheet(
            context, [](widgets::SheetType) { return buildChangePasswordPage(nullptr); }, options);
        return;
    }
    case AccountEntry::tools:
        openSheetRoute(context, routes::tools, texts().tools(), 350, false);
        return;
    }
}

// ---- page ----------------------------------------------------------------------------

AccountPage::AccountPage(QWidget *parent, bool start)
    : QWidget(parent)
    , m_state(new AccountPageState(this, this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Connected before start, so the very first change already redraws the page.
    connect(m_state, &AccountPageState::changed, this, &AccountPage::rebuild);
    widgets::retranslateLater(this, [this] {
        // A new panel in the new language, with the code typed so far.
        QLineEdit *field = m_giftCard ? m_giftCard->findChild<QLineEdit *>() : nullptr;
        const QString typed = field ? field->text() : QString();
        // Has to come before rebuild, which would otherwise carry the old panel over with its old
        // texts.
        dropGiftCardPanel();
        rebuild();
        if (QLineEdit *next = m_giftCard ? m_giftCard->findChild<QLineEdit *>() : nullptr)
            next->setText(typed);
    });
    rebuild();
    if (start)
        m_state->start();
}

// The state is a child object and is destroyed only after this body, so it is marked inactive
// first and coroutines that resume in between stop at their check.
AccountPage::~AccountPage()
{
    m_state->isActive = false;
}

// Requires a loaded subscription: both the model and subscribeInfo are read without a test.
// rebuild calls it only after checking for that.
QWidget *AccountPage::userCard()
{
    const UserCardModel m = *m_state->cardModel();
    auto *box = card(QStringLiteral("userCard"));
    auto *v = new QVBoxLayout(box);
    v->setContentsMargins(18, 16, 18, 16);
    v->setSpacing(10);

    auto *emailRow = new QHBoxLayout;
    auto *person = iconLabel(0xE7FD, 22, &KitPalette::onPrimaryContainer, [](const KitPalette &pal) { // person
        return QStringLiteral("background: %1; border-radius: 18px;").arg(pal.primaryContainer.name());
    });
    person->setFixedSize(36, 36);
    person->setAlignment(Qt::AlignCenter);
    emailRow->addWidget(person);
    const QString address = m_state->userInfo ? m_state->userInfo->email : QString();
    auto *email = new QLabel(m_state->showEmail ? address : maskEmail(address));
    email->setTextFormat(Qt::PlainText);
    email->setObjectName(QStringLiteral("email"));
    email->setWordWrap(true);
    widgets::useTextStyle(email, widgets::TextStyle::titleMedium);
    emailRow->addWidget(email, 1);
    auto *eye = new widgets::KitButton(m_state->showEmail ? char32_t(0xE8F4) : char32_t(0xE8F5));
    eye->setObjectName(QStringLiteral("emailEye"));
    // The choice lies in the state and not in the button, because the signal rebuilds the whole
    // body and this button with it.
    connect(eye, &QAbstractButton::clicked, m_state, [this] {
        m_state->showEmail = !m_state->showEmail;
        Q_EMIT m_state->changed();
    });
    emailRow->addWidget(eye);
    v->addLayout(emailRow);

    auto *plan = new QLabel(m_state->subscribeInfo->plan.name);
    // The name comes from the panel and is shown literally: as plain text, any tags in it are not
    // interpreted.
    plan->setTextFormat(Qt::PlainText);
    plan->setObjectName(QStringLiteral("planName"));
    plan->setWordWrap(true);
    widgets::useTextStyle(plan, widgets::TextStyle::titleSmall);
    v->addWidget(plan);

    v->addWidget(new QLabel(texts().expirationTime()));
    auto *chip = new QLabel(m.expiryText);
    chip->setTextFormat(Qt::PlainText);
    chip->setObjectName(QStringLiteral("expiryChip"));
    widgets::restyle(chip, [chip] {
        const KitPalette &pal = widgets::KitTheme::instance().palette();
        chip->setStyleSheet(QStringLiteral("background: %1; color: %2; border-radius: 8px; padding: 2px 10px;")
                                .arg(pal.secondaryContainer.name(), pal.onSecondaryContainer.name()));
    });
    v->addWidget(chip, 0, Qt::AlignLeft);

    // Copies the tone and not a reference to the model, since the restyle callbacks outlive this
    // function. The warning is a fixed orange; the other two colours come from the current
    // palette.
    const auto tone = [toneOf = m.tone] {
        const KitPalette &pal = widgets::KitTheme::instance().palette();
        return toneOf == TrafficTone::error ? pal.error
            : toneOf == TrafficTone::warning ? QColor::fromRgba(0xFFFB8C00)
                                             : pal.primary;
    };
    auto *trafficRow = new QHBoxLayout;
    trafficRow->addWidget(new QLabel(texts().alreadyTraffic()));
    trafficRow->addStretch(1);
    // The figures are not clamped, unlike the bar: 60 GB used of 50 reads "60.00 GB / 50.00 GB"
    // beside a full bar.
    auto *figures = new QLabel(formatGigabytes(m.used) + QStringLiteral(" / ") + formatGigabytes(m.total));
    figures->setObjectName(QStringLiteral("trafficFigures"));
    widgets::restyle(figures, [figures, tone] { figures->setStyleSheet(QStringLiteral("color: %1;").arg(tone().name())); });
    trafficRow->addWidget(figures);
    v->addLayout(trafficRow);
    auto *bar = new QProgressBar;
    bar->setObjectName(QStringLiteral("trafficBar"));
    bar->setRange(0, 1000);
    // QProgressBar counts in whole numbers, so the ratio is shown in thousandths: 0.8236 becomes
    // 824.
    bar->setValue(int(std::lround(m.ratio * 1000)));
    bar->setTextVisible(false);
    bar->setFixedHeight(4);
    widgets::restyle(bar, [bar, tone] {
        bar->setStyleSheet(QStringLiteral("QProgressBar { background: %1; border: none; border-radius: 2px; }"
                                          "QProgressBar::chunk { background: %2; border-radius: 2px; }")
                               .arg(widgets::KitTheme::instance().palette().surfaceContainerHighest.name(), tone().name()));
    });
    v->addWidget(bar);

    if (m.resetNotice) {
        auto *notice = new QLabel(*m.resetNotice);
        notice->setTextFormat(Qt::PlainText);
        notice->setObjectName(QStringLiteral("resetNotice"));
        widgets::useKitColor(notice, QPalette::WindowText, &KitPalette::onSurfaceVariant);
        v->addWidget(notice);
    }
    if (m.action != PlanAction::none) {
        auto *action = new widgets::KitButton(widgets::KitButton::Kind::filled, m.actionLabel);
        action->setObjectName(QStringLiteral("planAction"));
        action->setMinimumHeight(44);
        action->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // The model sets this for a plan that has expired or is about to; otherwise the button
        // keeps its default colours.
        if (m.actionInErrorColour) {
            widgets::restyle(action, [action] {
                const KitPalette &pal = widgets::KitTheme::instance().palette();
                action->setColors(pal.error, pal.onError);
            });
        }
        connect(action, &QAbstractButton::clicked, m_state, &AccountPageState::onPlanAction);
        v->addWidget(action);
    }
    return box;
}

// Makes one row for each entry that accountEntries allows, in its order. Badges come from the
// shared counters and are read as they stand now, so a new count appears only with the next
// rebuild.
QWidget *AccountPage::supportCard()
{
    const std::optional<panel::RemoteAppConfig> config = panel::cachedRemoteConfig();
    const state::BadgeCounters &badges = state::BadgeCounters::instance();
    auto *box = card(QStringLiteral("supportCard"));
    auto *v = new QVBoxLayout(box);
    v->setContentsMargins(0, 12, 0, 12);
    v->setSpacing(0);
    auto *headerLabel = new QLabel(texts().helpAndSupport());
    headerLabel->setContentsMargins(16, 0, 16, 6);
    widgets::useTextStyle(headerLabel, widgets::TextStyle::titleSmall);
    v->addWidget(headerLabel);
    for (AccountEntry entry : accountEntries(config)) {
        char32_t icon = 0;
        QString title;
        std::optional<QString> badge;
        bool dot = false;
        QString trailing;
        switch (entry) {
        case AccountEntry::orders:
            icon = 0xE8CC, title = texts().orders(), badge = badgeText(badges.unpaidOrderCount);
            break;
        case AccountEntry::trafficDetail:
            icon = 0xE6E1, title = texts().trafficDetail();
            break;
        case AccountEntry::myTickets:
            icon = 0xE0C9, title = texts().myTickets(), badge = badgeText(badges.openTicketCount);
            // The dot is only a substitute: with open tickets the number says more and the dot is
            // left out.
            dot = badges.openTicket && !badge;
            break;
        case AccountEntry::onlineCustomerService:
            icon = 0xF0E2, title = texts().onlineCustomerService();
            break;
        case AccountEntry::officialWebsite:
            icon = 0xE894, title = texts().officialWebsite();
            break;
        case AccountEntry::joinGroup:
            icon = 0xE7EF, title = texts().joinGroup();
            break;
        case AccountEntry::inviteCodeManagement:
            icon = 0xE7FE, title = texts().inviteCodeManagement();
            // The balance needs the user's data, and formatMoney expects it in hundredths.
            if (m_state->userInfo)
                trailing = texts().commissionBalance() + QLatin1Char(':') + formatMoney(m_state->userInfo->commissionBalance);
            break;
        case AccountEntry::knowledgeCenter:
            icon = 0xE865, title = texts().knowledgeCenter();
            break;
        case AccountEntry::giftCard:
            // Two things are needed: a configuration that switches the exchange on, and an
            // application that supplies the panel. If either is missing, a panel from an earlier
            // rebuild is given up, along with what was typed in it.
            if (giftCardShown(config) && controller::appServices().giftCardPanel)
                v->addWidget(giftCardPanel());
            else
                dropGiftCardPanel();
            // Skips the row below, as the panel has already taken its place in the layout.
            continue;
        case AccountEntry::changePassword:
            icon = 0xE897, title = texts().changePassword();
            break;
        case AccountEntry::tools:
            icon = 0xE869, title = toolsEntryTitle();
            break;
        }
        auto *row = new EntryRow(icon, title, badge, dot, trailing);
        row->setProperty("entry", int(entry));
        // entry is captured by value: the loop variable is gone when the click comes.
        connect(row, &QAbstractButton::clicked, m_state, [this, entry] { m_state->openEntry(entry); });
        v->addWidget(row);
    }
    return box;
}

QWidget *AccountPage::giftCardPanel()
{
    // One panel for the page's life: the account's reloads rebuild the cards
    // around it, and a code being typed stays in its field.
    if (!m_giftCard) {
        QPointer<AccountPageState> s = m_state;
        // The callback reloads this page if its state still exists, and flips the shared refresh
        // signal in either case, so others that listen to it learn of the change.
        m_giftCard = controller::appServices().giftCardPanel(this, [s] {
            if (s)
                detach(s->reload(true));
            if (state::ProviderContainer *c = providerContainer())
                state::BoolSignalNotifier::toggle(*c, state::accountRefreshSignalProvider);
        });
    }
    // Undoes the hiding by keepGiftCardPanel; for a new panel it makes sure that it is visible.
    m_giftCard->show();
    return m_giftCard;
}

void AccountPage::keepGiftCardPanel()
{
    // Out of the body that is about to go, hidden until the next body takes it.
    if (m_giftCard && m_giftCard->parentWidget() != this) {
        m_giftCard->hide();
        m_giftCard->setParent(this);
    }
}

// Clearing the pointer makes the next giftCardPanel call create a new panel.
void AccountPage::dropGiftCardPanel()
{
    if (m_giftCard)
        retire(m_giftCard);
    m_giftCard = nullptr;
}

// Used by the management card and by the bodies shown when the account could not be loaded, so a
// logout is possible in each of these states.
QWidget *AccountPage::logoutButton()
{
    auto *button = new widgets::KitButton(widgets::KitButton::Kind::outlined, texts().logout());
    button->setObjectName(QStringLiteral("logout"));
    button->setGlyph(0xE9BA); // logout
    widgets::restyle(button,
                     [button] { button->setColors(Qt::transparent, widgets::KitTheme::instance().palette().error); });
    connect(button, &QAbstractButton::clicked, m_state, &AccountPageState::confirmLogout);
    return button;
}

QWidget *AccountPage::toolsCard()
{
    // The tools and settings (language, theme, network) need no answer of the
    // panel, and this page is their only way in: a page that could not load
    // the account keeps the entry.
    auto *box = card(QStringLiteral("toolsCard"));
    box->setMinimumWidth(240);
    box->setMaximumWidth(420);
    auto *v = new QVBoxLayout(box);
    v->setContentsMargins(0, 4, 0, 4);
    auto *row = new EntryRow(0xE869, toolsEntryTitle(), std::nullopt, false, QString());
    row->setProperty("entry", int(AccountEntry::tools));
    connect(row, &QAbstractButton::clicked, m_state, [this] { m_state->openEntry(AccountEntry::tools); });
    v->addWidget(row);
    return box;
}

QWidget *AccountPage::managementCard()
{
    auto *box = card(QStringLiteral("managementCard"));
    auto *v = new QVBoxLayout(box);
    v->setContentsMargins(16, 12, 16, 16);
    auto *headerLabel = new QLabel(texts().accountManagement());
    widgets::useTextStyle(headerLabel, widgets::TextStyle::titleSmall);
    v->addWidget(headerLabel);
    QWidget *logout = logoutButton();
    // Stretches the button over the card's width; in the error and empty bodies it keeps its own
    // size in the centre.
    logout->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    v->addWidget(logout);
    return box;
}

// Replaces the whole body according to the state, tested in this order: loading, error, missing
// data, account. An error therefore hides data that is still held, and loading hides both.
void AccountPage::rebuild()
{
    // Must come before the body is retired: the panel is a child of that body and would go with
    // it. While no support card is shown, it waits hidden as a child of the page.
    keepGiftCardPanel();
    retire(m_body);
    AccountPageState *s = m_state;
    // The spinner stands alone, without the frame and its refresh button, so no second reload can
    // be started from here.
    if (s->loading) {
        m_body = new QWidget;
        auto *v = new QVBoxLayout(m_body);
        v->addWidget(new widgets::Spinner(32), 0, Qt::AlignCenter);
        layout()->addWidget(m_body);
        return;
    }
    auto *content = new QWidget;
    auto *v = new QVBoxLayout(content);
    if (s->error) {
        v->addStretch(1);
        auto *text = new QLabel(*s->error);
        text->setTextFormat(Qt::PlainText);
        text->setObjectName(QStringLiteral("errorText"));
        text->setWordWrap(true);
        text->setAlignment(Qt::AlignCenter);
        widgets::useKitColor(text, QPalette::WindowText, &KitPalette::error);
        v->addWidget(text);
        auto *retry = new widgets::KitButton(widgets::KitButton::Kind::filled, texts().retry());
        retry->setGlyph(0xE5D5);
        connect(retry, &QAbstractButton::clicked, s, [s] { detach(s->reload(true)); });
        v->addWidget(retry, 0, Qt::AlignHCenter);
        // The logout is local (session and remembered account): it works while
        // the panel cannot be reached, and nobody is stuck on a failed page.
        v->addSpacing(8);
        v->addWidget(logoutButton(), 0, Qt::AlignHCenter);
        v->addSpacing(16);
        v->addWidget(toolsCard(), 0, Qt::AlignHCenter);
        v->addStretch(1);
    } else if (!s->userInfo || !s->subscribeInfo) {
        v->addStretch(1);
        // Nothing failed, yet user or subscription is missing. The page offers the same ways out
        // as after an error, with refresh in the title bar in place of the retry button.
        auto *text = new QLabel(texts().noMessage());
        text->setObjectName(QStringLiteral("noMessage"));
        v->addWidget(text, 0, Qt::AlignCenter);
        v->addSpacing(8);
        v->addWidget(logoutButton(), 0, Qt::AlignHCenter);
        v->addSpacing(16);
        v->addWidget(toolsCard(), 0, Qt::AlignHCenter);
        v->addStretch(1);
    } else {
        auto *scroll = new QScrollArea;
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        auto *list = new QWidget;
        auto *lv = new QVBoxLayout(list);
        lv->setContentsMargins(16, 8, 16, 16);
        lv->setSpacing(14);
        // Both userInfo and subscribeInfo are present in this branch, as userCard requires.
        lv->addWidget(userCard());
        lv->addWidget(supportCard());
        lv->addWidget(managementCard());
        lv->addStretch(1);
        scroll->setWidget(list);
        v->setContentsMargins(0, 0, 0, 0);
        v->addWidget(scroll);
    }
    // Shared by the error, empty and account bodies.
    auto *refresh = new widgets::KitButton(char32_t(0xE5D5));
    refresh->setObjectName(QStringLiteral("refresh"));
    refresh->setToolTip(texts().refresh());
    connect(refresh, &QAbstractButton::clicked, s, [s] { detach(s->reload(true)); });
    m_body = new widgets::CommonScaffold(texts().my(), content, { refresh });
    layout()->addWidget(m_body);
}

QWidget *buildAccountPage(QWidget *parent)
{
    // Ownership follows Qt's parent rule: with a parent the page is deleted along with it, without
    // one the caller has to see to that.
    return new AccountPage(parent);
}

} // namespace tv::pages::account
