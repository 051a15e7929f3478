/*
 * Shows a user's invite codes, balances, statistics and commission records, and lets the user
 * create, copy and save codes. InvitePageState starts requests as detached coroutines, puts each
 * result or error text into its fields and emits changed; InvitePage::apply then redraws every
 * part from those fields. After an await the coroutines check that the state still exists and is
 * active before they touch it. Codes and user info load together, whereas records wait until their
 * tab is first opened.
 */
#include "pages/shop/InvitePage.h"

#include "base/AppPaths.h"
#include "base/Clock.h"
#include "controller/AppServices.h"
#include "l10n/Texts.h"
#include "pages/shop/InviteLink.h"
#include "pages/shop/InviteQrDialog.h"
#include "pages/shop/InviteWidgets.h"
#include "pages/shop/PurchaseEnv.h"
#include "panel/PanelApiClient.h"
#include "panel/PanelContent.h"
#include "panel/PanelError.h"
#include "panel/RemoteAppConfig.h"
#include "profiles/ProfileFiles.h"
#include "state/UserMessages.h"
#include "widgets/Buttons.h"
#include "widgets/KitTheme.h"
#include "widgets/LayoutUtils.h"
#include "widgets/LoadBody.h"
#include "widgets/Retranslate.h"
#include "widgets/Scaffold.h"
#include "widgets/Sheets.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTabBar>
#include <QVBoxLayout>

namespace tv::pages::shop {

using panel::formatMoney;
using widgets::KitButton;
using widgets::KitTheme;

namespace {

// Used for the create throttle, where only the difference between two readings counts.
qint64 nowMs()
{
    return defaultClock().elapsedMs();
}

// A card of the codes list: a click outside its buttons copies the code.
class CodeCard : public InviteCard
{
public:
    std::function<void()> onClick;
    using InviteCard::InviteCard;

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // The buttons on the card accept their own mouse events, so a click on them does not
        // arrive here as well. A release outside the card is ignored.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onClick)
            onClick();
    }
};

QLabel *textLabel(const QString &text, const QString &name, widgets::TextStyle style, const QColor &color = {})
{
    auto *label = new QLabel(text);
    label->setObjectName(name);
    widgets::useTextStyle(label, style);
    // The default colour is invalid and leaves the label's palette as it is.
    if (color.isValid()) {
        QPalette pal = label->palette();
        pal.setColor(QPalette::WindowText, color);
        label->setPalette(pal);
    }
    return label;
}

// A label over its value.
QWidget *tile(const QString &label, QLabel *value)
{
    auto *box = new QWidget;
    auto *v = new QVBoxLayout(box);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(2);
    v->addWidget(textLabel(label, QStringLiteral("tileLabel"), widgets::TextStyle::bodySmall,
                           KitTheme::instance().palette().onSurfaceVariant));
    // The caller creates the value label and keeps the pointer to fill it in later; the box only
    // takes it over as a child.
    widgets::useTextStyle(value, widgets::TextStyle::titleMedium);
    v->addWidget(value);
    return box;
}

// The error text in the error colour over a Retry button.
QWidget *errorView(QLabel *&text, const QString &name, std::function<void()> retry, QObject *context)
{
    auto *box = new QWidget;
    box->setObjectName(name);
    auto *v = new QVBoxLayout(box);
    v->addStretch(1);
    // The label goes back through the reference, so the page can set the message when an error
    // occurs. Child names are built from the given one: "inviteError" yields "inviteErrorText" and
    // "inviteErrorRetry".
    text = textLabel(QString(), name + QStringLiteral("Text"), widgets::TextStyle::bodyMedium,
                     KitTheme::instance().palette().error);
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignCenter);
    v->addWidget(text);
    auto *button = new KitButton(KitButton::Kind::filled, texts().retry());
    button->setGlyph(0xE5D5);
    button->setObjectName(name + QStringLiteral("Retry"));
    // The context object ends the connection when it is destroyed, so retry cannot run on a state
    // that is gone.
    QObject::connect(button, &QAbstractButton::clicked, context, std::move(retry));
    v->addWidget(button, 0, Qt::AlignCenter);
    v->addStretch(1);
    return box;
}

QWidget *centred(QWidget *child)
{
    auto *box = new QWidget;
    auto *v = new QVBoxLayout(box);
    v->addStretch(1);
    v->addWidget(child, 0, Qt::AlignCenter);
    v->addStretch(1);
    return box;
}

QScrollArea *scrolling(QWidget *content)
{
    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(content);
    scroll->viewport()->setAutoFillBackground(false);
    // This has to follow setWidget, which switches the content's background fill on; with it off,
    // the card or page behind shows through.
    content->setAutoFillBackground(false);
    return scroll;
}

} // namespace

// ---- state ------------------------------------------------------------------------------

InvitePageState::InvitePageState(QWidget *context, QObject *parent)
    : QObject(parent)
    , m_context(context)
{
}

qint64 InvitePageState::stat(int index) const
{
    // A shorter list than the card reads shows the missing figures as 0.
    if (!inviteCodes || index < 0 || index >= inviteCodes->stat.size())
        return 0;
    return inviteCodes->stat.at(index);
}

QCoro::Task<> InvitePageState::loadInviteCodes()
{
    QPointer<InvitePageState> self(this);
    // Loads can overlap, for instance a retry with a create, so they are counted instead of being
    // marked by a single flag.
    ++m_codeLoads;
    codesLoading = true;
    codesError.reset();
    Q_EMIT changed();
    try {
        panel::PanelApiClient &client = shopClient();
        const panel::InviteCodeResponse codes = co_await client.fetchInviteCodes();
        // Nothing is given back on this path: the page is going away and its state will not be
        // shown again.
        if (!self || !isActive)
            co_return;
        const panel::UserInfoResponse user = co_await client.getUserInfo();
        if (!self || !isActive)
            co_return;
        // Both answers are stored together, after the second request has succeeded. If either one
        // fails, the earlier codes and user info stay as they were and only the error is set.
        inviteCodes = codes;
        userInfo = user.data;
    } catch (...) {
        const QString text = panel::failureText(std::current_exception());
        if (!self || !isActive)
            co_return;
        codesError = text;
    }
    // With two loads under way the first to finish takes the count from 2 to 1 and the spinner
    // stays; the second takes it to 0 and ends the loading state.
    codesLoading = --m_codeLoads > 0;
    Q_EMIT changed();
}

QCoro::Task<> InvitePageState::loadCommissionRecords()
{
    QPointer<InvitePageState> self(this);
    // Stays true from here on and tells refresh() that the records are in use.
    recordsRequested = true;
    recordsLoading = true;
    recordsError.reset();
    Q_EMIT changed();
    try {
        const panel::CommissionRecordsResponse records = co_await shopClient().fetchCommissionRecords();
        if (!self || !isActive)
            co_return;
        commissionRecords = records;
    } catch (...) {
        const QString text = panel::failureText(std::current_exception());
        if (!self || !isActive)
            co_return;
        recordsError = text;
    }
    recordsLoading = false;
    Q_EMIT changed();
}

void InvitePageState::refresh()
{
    detach(loadInviteCodes());
    // Records that nobody has opened yet are not fetched; their tab loads them on its first visit.
    if (recordsRequested)
        detach(loadCommissionRecords());
}

void InvitePageState::onTabChanged(int index)
{
    // Also after a failed first load, unless one runs.
    if (index == 1 && !commissionRecords && !(recordsRequested && recordsLoading))
        detach(loadCommissionRecords());
}

QCoro::Task<> InvitePageState::createInviteCode()
{
    // The first call finds no earlier time and passes. Later ones within createThrottleMs get a
    // message and send nothing.
    if (lastCreateAtMs && nowMs() - *lastCreateAtMs < createThrottleMs) {
        controller::userMessages().showSnack(texts().createInviteCodeBusy(), 4000, state::SnackTone::plain, m_context);
        co_return;
    }
    // Noted before the request is sent, so a failed attempt also starts the waiting time.
    lastCreateAtMs = nowMs();
    QPointer<InvitePageState> self(this);
    // Creating counts as a code load, which keeps the spinner up from the create request to the
    // end of the reload.
    ++m_codeLoads;
    codesLoading = true;
    codesError.reset();
    Q_EMIT changed();
    try {
        co_await shopClient().createInviteCode();
        if (!self || !isActive)
            co_return;
        // Hands the count over to loadInviteCodes, which raises it again before it first suspends.
        // For a lone create it goes 1, 0, 1, and since changed is not emitted in between, the page
        // never sees the gap.
        --m_codeLoads;
        co_await loadInviteCodes();
        if (!self || !isActive)
            co_return;
        // loadInviteCodes keeps its own failure in codesError and does not throw, so this message
        // speaks for the creation and not for the reload.
        controller::userMessages().showSnack(texts().createInviteCodeSuccess(), 4000, state::SnackTone::plain, m_context);
    } catch (...) {
        const QString text = panel::failureText(std::current_exception());
        if (!self || !isActive)
            co_return;
        codesError = text;
        // A failed create arrives here before the handover above, so its count is still held and
        // has to be given back.
        codesLoading = --m_codeLoads > 0;
        Q_EMIT changed();
        controller::userMessages().showSnack(texts().createInviteCodeFailed() + QStringLiteral(": ") + text, 4000,
                                             state::SnackTone::plain, m_context);
    }
}

void InvitePageState::copyInviteCode(const QString &code)
{
    try {
        const std::optional<panel::RemoteAppConfig> config = panel::cachedRemoteConfig();
        // Throwing leads a missing configuration into the same failure message as other errors.
        if (!config)
            throw panel::PanelError(texts().cannotGetConfigError());
        // With prefix "P=" and code "X" the clipboard gets "P=X". Without a prefix it gets the
        // bare "X", although inviteLink could still build a link from the API base URL.
        const QString text = config->InviteLink.isEmpty() ? code : inviteLink(code);
        QGuiApplication::clipboard()->setText(text);
        controller::userMessages().showSnack(texts().copyInviteCodeSuccess(), 4000, state::SnackTone::plain, m_context);
    } catch (...) {
        controller::userMessages().showSnack(texts().copyInviteCodeFailed() + QStringLiteral(": ")
                                                 + panel::failureText(std::current_exception()),
                                             4000, state::SnackTone::plain, m_context);
    }
}

void InvitePageState::showQrDialog(const QString &code)
{
    openInviteQrDialog(this, m_context, code);
}

std::optional<QString> saveBytesWithDialog(const QString &name, const QByteArray &bytes)
{
    const QString directory = AppPaths::instance().getDownloadsDirPath().value_or(QString());
    const std::optional<QString> path = saveFileDialog(name, directory);
    // Empty when the user cancels the file dialog, in which case nothing is written.
    if (!path)
        return std::nullopt;
    profiles::writeBytesEnsuringExists(*path, bytes);
    return path;
}

QCoro::Task<> InvitePageState::saveQrImage(QPointer<QWidget> dialog, QPointer<QWidget> box, QString code)
{
    // The arguments are taken by value and the objects watched by QPointer, because the coroutine
    // goes on after its caller has returned.
    QPointer<InvitePageState> self(this);
    try {
        co_await controller::appDelay(100);
        // The QR box may have been destroyed during the delay, and without it there is nothing to
        // draw.
        if (!box)
            co_return;
        // At pixel ratio 1, whatever the screen's.
        QImage image(box->size(), QImage::Format_ARGB32);
        // A new QImage holds undefined pixels, which would show wherever the box paints nothing.
        image.fill(Qt::transparent);
        box->render(&image);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        std::optional<QString> path;
        if (!bytes.isEmpty() && dialog)
            path = saveBytesWithDialog(inviteQrFileName(code), bytes);
        // Tested again, as the page or the QR dialog may have gone since the last check.
        if (!self || !isActive || !dialog)
            co_return;
        closeInviteQrDialog(dialog);
        // A save the user cancelled is no failure: nothing to say.
        if (path)
            controller::userMessages().showSnack(texts().save() + QStringLiteral("成功"), 4000, state::SnackTone::plain,
                                                 m_context);
    } catch (...) {
        const QString text = panel::failureText(std::current_exception());
        // A failure closes the QR dialog too, and its message appears on the page.
        if (self && isActive && dialog) {
            closeInviteQrDialog(dialog);
            controller::userMessages().showSnack(texts().save() + QStringLiteral("失败: ") + text, 4000, state::SnackTone::plain,
                                                 m_context);
        }
    }
}

// ---- page -------------------------------------------------------------------------------

InvitePage::InvitePage(QWidget *parent, bool start)
    : QWidget(parent)
    , m_state(new InvitePageState(this, this))
{
    setObjectName(QStringLiteral("invitePage"));
    m_refresh = new KitButton(char32_t(0xE5D5));
    m_refresh->setObjectName(QStringLiteral("refresh"));
    m_refresh->setToolTip(texts().refresh());
    connect(m_refresh, &QAbstractButton::clicked, m_state, [this] {
        // Asks the state itself at the time of the click, whatever the button looked like.
        if (m_state->refreshEnabled())
            m_state->refresh();
    });

    m_body = new QStackedWidget;
    m_body->setObjectName(QStringLiteral("inviteBody"));
    // The order of the addWidget calls matters, because apply() selects by index: 0 spinner, 1
    // error, 2 no data, 3 content.
    m_body->addWidget(centred(new widgets::Spinner(32)));
    m_body->addWidget(errorView(
        m_error, QStringLiteral("inviteError"), [this] { detach(m_state->loadInviteCodes()); }, m_state));
    auto *none = textLabel(texts().noMessage(), QStringLiteral("noMessage"), widgets::TextStyle::bodyLarge);
    m_body->addWidget(centred(none));

    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(16, 8, 16, 16);
    column->setSpacing(12);
    // The cards must exist before the first apply(), which writes into their labels.
    m_accountCard = buildAccountCard();
    column->addWidget(m_accountCard);
    m_statistics = buildStatistics();
    column->addWidget(m_statistics);
    column->addWidget(buildTabsCard());
    column->addStretch(1);
    m_body->addWidget(scrolling(content));

    auto *scaffold = new widgets::CommonScaffold(texts().inviteCodeManagement(), m_body, { m_refresh });
    widgets::retranslateLater(scaffold, [scaffold] { scaffold->setTitle(texts().inviteCodeManagement()); });
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scaffold);

    connect(m_state, &InvitePageState::changed, this, &InvitePage::apply);
    // Puts the widgets into a state that matches the fields before any request has been made.
    apply();
    // With start false the page sends no request by itself and waits for a refresh or a direct
    // call on the state.
    if (start)
        detach(m_state->loadInviteCodes());
}

InvitePage::~InvitePage()
{
    // The state is a child and is destroyed only after this body has run. Clearing the flag stops
    // a coroutine that resumes in the meantime from updating a page that is half torn down.
    m_state->isActive = false;
}

QWidget *InvitePage::buildAccountCard()
{
    auto *card = new InviteCard(QStringLiteral("accountCard"));
    auto *v = new QVBoxLayout(card);
    v->setContentsMargins(16, 14, 16, 14);
    v->setSpacing(10);
    v->addWidget(textLabel(texts().accountInfo(), QStringLiteral("accountTitle"), widgets::TextStyle::titleSmall));
    auto *tiles = new QHBoxLayout;
    // The labels start empty and are filled by applyAccount once the user info is there.
    m_balance = new QLabel;
    m_balance->setObjectName(QStringLiteral("balance"));
    m_commission = new QLabel;
    m_commission->setObjectName(QStringLiteral("commissionBalance"));
    tiles->addWidget(tile(texts().balance(), m_balance), 1);
    tiles->addWidget(tile(texts().commissionBalance(), m_commission), 1);
    v->addLayout(tiles);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    m_transfer = new GlyphBusyButton(int(KitButton::Kind::tonal), 0xE8D4, texts().transfer()); // swap_horiz
    m_transfer->setObjectName(QStringLiteral("transfer"));
    // The state is the context object and does the work; the card only forwards the click.
    connect(m_transfer, &GlyphBusyButton::clicked, m_state, [this] { detach(m_state->onTransferPressed()); });
    buttons->addWidget(m_transfer, 1);
    m_withdraw = new GlyphBusyButton(int(KitButton::Kind::filled), 0xE850, texts().withdraw()); // account_balance_wallet
    m_withdraw->setObjectName(QStringLiteral("withdraw"));
    connect(m_withdraw, &GlyphBusyButton::clicked, m_state, [this] { detach(m_state->onWithdrawPressed()); });
    buttons->addWidget(m_withdraw, 1);
    v->addLayout(buttons);
    return card;
}

QWidget *InvitePage::buildStatistics()
{
    auto *card = new InviteCard(QStringLiteral("statisticsCard"));
    auto *v = new QVBoxLayout(card);
    v->setContentsMargins(16, 14, 16, 14);
    v->setSpacing(10);
    v->addWidget(textLabel(texts().inviteStatistics(), QStringLiteral("statisticsTitle"), widgets::TextStyle::titleSmall));
    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(10);
    // Both lists and m_statLabels share one order, on which applyStatistics relies when it
    // addresses the labels by index.
    const QStringList labels { texts().inviteCount(), texts().commissionRate(), texts().totalCommission(),
                               texts().pendingCommission() };
    const QStringList names { QStringLiteral("inviteCount"), QStringLiteral("commissionRate"), QStringLiteral("totalCommission"),
                              QStringLiteral("pendingCommission") };
    for (int i = 0; i < 4; ++i) {
        auto *value = new QLabel;
        value->setObjectName(names[i]);
        m_statLabels.append(value);
        // Fills a grid of two columns row by row: i = 2 lands in row 1, column 0.
        grid->addWidget(tile(labels[i], value), i / 2, i % 2);
    }
    v->addLayout(grid);
    return card;
}

QWidget *InvitePage::buildTabsCard()
{
    auto *card = new InviteCard(QStringLiteral("tabsCard"));
    auto *v = new QVBoxLayout(card);
    v->setContentsMargins(8, 8, 8, 8);
    v->setSpacing(4);
    m_tabBar = new QTabBar;
    m_tabBar->setObjectName(QStringLiteral("inviteTabs"));
    m_tabBar->setExpanding(true);
    m_tabBar->setDrawBase(false);
    const auto &pal = KitTheme::instance().palette();
    m_tabBar->setStyleSheet(QStringLiteral("QTabBar::tab { background: transparent; border: none; padding: 10px 12px;"
                                           " color: %1; border-bottom: 2px solid transparent; }"
                                           "QTabBar::tab:selected { color: %2; border-bottom: 2px solid %2; }")
                                .arg(pal.onSurfaceVariant.name(), pal.primary.name()));
    m_tabBar->addTab(texts().inviteCodeList());
    m_tabBar->addTab(texts().commissionRecords());
    v->addWidget(m_tabBar);
    m_tabs = new QStackedWidget;
    // The fixed height makes the lists scroll inside the card instead of stretching the whole
    // page.
    m_tabs->setFixedHeight(380);
    v->addWidget(m_tabs);

    // Tab 0: the codes.
    auto *codes = new QWidget;
    auto *cv = new QVBoxLayout(codes);
    cv->setContentsMargins(8, 8, 8, 0);
    auto *head = new QHBoxLayout;
    m_codesHeader = textLabel(QString(), QStringLiteral("codesHeader"), widgets::TextStyle::titleSmall);
    head->addWidget(m_codesHeader, 1);
    m_create = new KitButton(KitButton::Kind::tonal, texts().createInviteCode());
    m_create->setObjectName(QStringLiteral("createInviteCode"));
    m_create->setGlyph(0xE145);
    connect(m_create, &QAbstractButton::clicked, m_state, [this] { detach(m_state->createInviteCode()); });
    head->addWidget(m_create);
    cv->addLayout(head);
    m_codesStack = new QStackedWidget;
    // Index 0 is the note for an empty list and index 1 the list itself; applyCodes selects
    // between them.
    m_codesStack->addWidget(centred(textLabel(texts().noInviteCode(), QStringLiteral("noInviteCode"),
                                              widgets::TextStyle::bodyMedium, KitTheme::instance().palette().onSurfaceVariant)));
    auto *list = new QWidget;
    m_codeList = new QVBoxLayout(list);
    m_codeList->setContentsMargins(0, 0, 0, 0);
    m_codeList->setSpacing(8);
    // A few cards keep their natural height at the top rather than spreading over the area.
    m_codeList->setAlignment(Qt::AlignTop);
    m_codesStack->addWidget(scrolling(list));
    cv->addWidget(m_codesStack, 1);
    m_tabs->addWidget(codes);

    // Tab 1: the commission records.
    m_recordsStack = new QStackedWidget;
    m_recordsStack->setObjectName(QStringLiteral("recordsStack"));
    // applyRecords depends on this order: 0 spinner, 1 error, 2 list, 3 no records.
    m_recordsStack->addWidget(centred(new widgets::Spinner(28)));
    m_recordsStack->addWidget(errorView(
        m_recordsError, QStringLiteral("recordsError"), [this] { detach(m_state->loadCommissionRecords()); }, m_state));
    auto *records = new QWidget;
    auto *rv = new QVBoxLayout(records);
    rv->setContentsMargins(8, 8, 8, 0);
    m_recordsHeader = textLabel(QString(), QStringLiteral("recordsHeader"), widgets::TextStyle::titleSmall);
    rv->addWidget(m_recordsHeader);
    auto *recordList = new QWidget;
    m_recordList = new QVBoxLayout(recordList);
    m_recordList->setContentsMargins(0, 0, 0, 0);
    m_recordList->setSpacing(8);
    m_recordList->setAlignment(Qt::AlignTop);
    rv->addWidget(scrolling(recordList), 1);
    m_recordsStack->addWidget(records);
    m_recordsStack->addWidget(
        centred(textLabel(texts().noCommissionRecords(), QStringLiteral("noCommissionRecords"), widgets::TextStyle::bodyMedium,
                          KitTheme::instance().palette().onSurfaceVariant)));
    m_tabs->addWidget(m_recordsStack);

    // Connected last, because QTabBar emits currentChanged as soon as its first tab is added, when
    // m_tabs does not exist yet. Tab and stack indexes are the same.
    connect(m_tabBar, &QTabBar::currentChanged, this, [this](int index) {
        m_tabs->setCurrentIndex(index);
        m_state->onTabChanged(index);
    });
    return card;
}

void InvitePage::apply()
{
    const InvitePageState &s = *m_state;
    m_refresh->setEnabled(s.refreshEnabled());
    // Loading goes before an error, and an error before data. A failed refresh therefore shows the
    // error page even though the earlier codes are still held.
    if (s.codesLoading)
        m_body->setCurrentIndex(0);
    else if (s.codesError) {
        m_error->setText(*s.codesError);
        m_body->setCurrentIndex(1);
    } else if (!s.inviteCodes)
        m_body->setCurrentIndex(2);
    else
        m_body->setCurrentIndex(3);
    // These run whichever page of the stack is showing, so the content is already up to date when
    // it comes to the front.
    applyAccount();
    applyStatistics();
    applyCodes();
    applyRecords();
}

void InvitePage::applyAccount()
{
    const std::optional<panel::UserInfo> &user = m_state->userInfo;
    m_accountCard->setVisible(user.has_value());
    // Without user info the card is hidden and its labels keep their previous text.
    if (!user)
        return;
    m_balance->setText(formatMoney(user->balance));
    m_commission->setText(formatMoney(user->commissionBalance));
    // Both actions depend on the commission balance, so at zero neither button is allowed, however
    // large the ordinary balance is.
    const bool movable = user->commissionBalance != 0;
    m_transfer->setAllowed(movable);
    m_transfer->setBusy(m_state->transferBusy);
    m_withdraw->setAllowed(movable);
    m_withdraw->setBusy(m_state->withdrawBusy);
}

void InvitePage::applyStatistics()
{
    m_statistics->setVisible(m_state->inviteCodes.has_value());
    if (!m_state->inviteCodes)
        return;
    // The figures arrive in another order than they are shown. With a stat list of 5, 1200, 300,
    // 10 the invite count is 5, the rate is 10%, and 1200 and 300 go through formatMoney as total
    // and pending commission.
    m_statLabels[0]->setText(QString::number(m_state->stat(0)));
    m_statLabels[1]->setText(QString::number(m_state->stat(3)) + u'%');
    m_statLabels[2]->setText(formatMoney(m_state->stat(1)));
    m_statLabels[3]->setText(formatMoney(m_state->stat(2)));
}

void InvitePage::applyCodes()
{
    const InvitePageState &s = *m_state;
    m_codesHeader->setText(texts().inviteCodeList() + QStringLiteral(" (") + QString::number(s.codeCount()) + u')');
    m_create->setVisible(s.canCreate());
    m_create->setEnabled(!s.codesLoading);
    const QList<panel::InviteCode> codes = s.inviteCodes ? s.inviteCodes->codes : QList<panel::InviteCode>();
    m_codesStack->setCurrentIndex(codes.isEmpty() ? 0 : 1);
    // apply() runs on each change of the state, so unchanged codes keep their cards instead of
    // having them built anew each time. Header and buttons above are updated in either case.
    if (codes == m_shownCodes)
        return;
    m_shownCodes = codes;
    widgets::clearLayout(m_codeList);
    const auto &pal = KitTheme::instance().palette();
    for (const panel::InviteCode &code : codes) {
        auto *card = new CodeCard(QStringLiteral("codeCard"), nullptr, pal.surfaceContainerHigh);
        card->setProperty("codeId", code.id);
        card->setCursor(Qt::PointingHandCursor);
        // The handlers capture this copy, since the loop's reference is no longer valid when a
        // click comes.
        const QString text = code.code;
        card->onClick = [this, text] { m_state->copyInviteCode(text); };
        auto *row = new QHBoxLayout(card);
        row->setContentsMargins(14, 10, 8, 10);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto *codeLabel = textLabel(code.code, QStringLiteral("codeText"), widgets::TextStyle::titleMedium);
        QFont mono = codeLabel->font();
        mono.setFamilies({ QStringLiteral("monospace") });
        mono.setStyleHint(QFont::Monospace);
        codeLabel->setFont(mono);
        // With text interaction off, the label leaves mouse events to the card, and a click on the
        // code copies it.
        codeLabel->setTextInteractionFlags(Qt::NoTextInteraction);
        texts->addWidget(codeLabel);
        texts->addWidget(textLabel(panel::formatPanelTime(code.createdAt), QStringLiteral("codeTime"),
                                   widgets::TextStyle::bodySmall, pal.onSurfaceVariant));
        row->addLayout(texts, 1);
        auto *qr = new KitButton(char32_t(0xEF6B)); // qr_code_2
        qr->setObjectName(QStringLiteral("codeQr"));
        qr->setToolTip(tv::texts().qrcode()); // the layout above is named texts
        connect(qr, &QAbstractButton::clicked, m_state, [this, text] { m_state->showQrDialog(text); });
        row->addWidget(qr);
        auto *copy = new KitButton(char32_t(0xE14D)); // content_copy
        copy->setObjectName(QStringLiteral("codeCopy"));
        connect(copy, &QAbstractButton::clicked, m_state, [this, text] { m_state->copyInviteCode(text); });
        row->addWidget(copy);
        m_codeList->addWidget(card);
    }
}

void InvitePage::applyRecords()
{
    const InvitePageState &s = *m_state;
    // A running load hides earlier records and errors alike, so a retry gives way to the spinner
    // at once.
    if (s.recordsLoading && s.recordsRequested) {
        m_recordsStack->setCurrentIndex(0);
        return;
    }
    if (s.recordsError) {
        m_recordsError->setText(*s.recordsError);
        m_recordsStack->setCurrentIndex(1);
        return;
    }
    // Covers an answer without entries as well as the time before any request was made.
    if (!s.commissionRecords || s.commissionRecords->data.isEmpty()) {
        m_recordsStack->setCurrentIndex(3);
        return;
    }
    const QList<panel::CommissionRecord> &records = s.commissionRecords->data;
    m_recordsStack->setCurrentIndex(2);
    m_recordsHeader->setText(texts().commissionRecords() + QStringLiteral(" (") + QString::number(records.size()) + u')');
    // As with the codes, an unchanged list keeps its cards, while the heading with the count has
    // already been refreshed.
    if (m_shownRecords == records)
        return;
    m_shownRecords = records;
    widgets::clearLayout(m_recordList);
    const auto &pal = KitTheme::instance().palette();
    for (const panel::CommissionRecord &record : records) {
        auto *card = new InviteCard(QStringLiteral("recordCard"), nullptr, pal.surfaceContainerHigh);
        card->setProperty("recordId", record.id);
        auto *v = new QVBoxLayout(card);
        v->setContentsMargins(14, 10, 14, 10);
        v->setSpacing(6);
        v->addWidget(textLabel(panel::formatPanelTime(record.createdAt), QStringLiteral("recordTime"),
                               widgets::TextStyle::bodySmall, pal.onSurfaceVariant));
        auto *row = new QHBoxLayout;
        auto *order = new QLabel(formatMoney(record.orderAmount));
        order->setObjectName(QStringLiteral("recordOrderAmount"));
        auto *earned = new QLabel(formatMoney(record.getAmount));
        earned->setObjectName(QStringLiteral("recordCommission"));
        row->addWidget(tile(texts().orderAmount(), order), 1);
        row->addWidget(tile(texts().commissionAmount(), earned), 1);
        // tile() styles the label without colouring it, so the earned amount gets its accent here
        // and the order amount keeps the usual text colour.
        QPalette p = earned->palette();
        p.setColor(QPalette::WindowText, pal.primary);
        earned->setPalette(p);
        v->addLayout(row);
        m_recordList->addWidget(card);
    }
}

QWidget *buildInvitePage(QWidget *parent)
{
    return new InvitePage(parent);
}

void openInvitePage(const QWidget *context, std::function<void()> closed)
{
    widgets::PageOrSideSheetOptions options;
    options.width = 450;
    // The page is created without a parent and handed to the sheet or route that shows it.
    widgets::showPageOrSideSheet(
        context, [](widgets::SheetType) { return buildInvitePage(nullptr); }, options,
        [closed = std::move(closed)](const widgets::RouteResult &) {
            // Runs when the route closes, whatever its result; callers that need no notice may
            // pass an empty function.
            if (closed)
                closed();
        });
}

} // namespace tv::pages::shop
