#pragma once

// The invite management page: the account card (balances, Transfer and
// Withdraw), the invite statistics, and a card with two tabs: the user's
// invite codes (create, copy, QR image) and the commission records.
//
// InvitePageState holds what the page shows and runs its actions; every
// action checks after each wait that the page still exists (`isActive`).
// The page opens from the "My" page as a side sheet of 450 (a page on narrow
// windows) through openInvitePage.

#include "panel/AccountData.h"
#include "panel/ShopRecords.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QStackedWidget;
class QTabBar;
class QVBoxLayout;

namespace tv::widgets {
class KitButton;
}

namespace tv::pages::shop {

class GlyphBusyButton;

class InvitePageState : public QObject
{
    Q_OBJECT
public:
    static constexpr int maxInviteCodes = 10;
    static constexpr qint64 createThrottleMs = 3000;
    static constexpr qint64 dialogThrottleMs = 2000;

    // `context` is where snack bars and dialogs show.
    explicit InvitePageState(QWidget *context, QObject *parent = nullptr);

    // The codes with the statistics and the balances.
    bool codesLoading = true;
    std::optional<QString> codesError;
    std::optional<panel::InviteCodeResponse> inviteCodes;
    std::optional<panel::UserInfo> userInfo;
    std::optional<qint64> lastCreateAtMs; // the clock's elapsed time

    // The commission records: "loading" until their first load has ended.
    bool recordsLoading = true;
    std::optional<QString> recordsError;
    std::optional<panel::CommissionRecordsResponse> commissionRecords;
    bool recordsRequested = false;

    std::optional<qint64> lastWithdrawAtMs;
    std::optional<qint64> lastTransferAtMs;
    bool withdrawBusy = false;
    bool transferBusy = false;

    bool isActive = true;

    // The stat figure at `index` (invite count, total and pending commission,
    // rate); 0 when the panel sent fewer.
    qint64 stat(int index) const;
    qint64 commissionBalance() const { return userInfo ? userInfo->commissionBalance : 0; }
    int codeCount() const { return inviteCodes ? int(inviteCodes->codes.size()) : 0; }
    bool canCreate() const { return codeCount() < maxInviteCodes; }
    bool refreshEnabled() const { return !codesLoading && !recordsLoading; }

    QCoro::Task<> loadInviteCodes();
    QCoro::Task<> loadCommissionRecords();
    // The title bar's action: both loads at once (the records only once their tab was shown).
    void refresh();
    // The tab bar's listener: the records load the first time tab 1 is shown.
    void onTabChanged(int index);
    QCoro::Task<> createInviteCode();
    void copyInviteCode(const QString &code);
    // Opens the QR dialog of `code`.
    void showQrDialog(const QString &code);
    // The dialog's Save: the picture of `box` as PNG through the save dialog.
    QCoro::Task<> saveQrImage(QPointer<QWidget> dialog, QPointer<QWidget> box, QString code);

    QCoro::Task<> onWithdrawPressed();
    QCoro::Task<> onTransferPressed();

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<> openWithdraw();
    QCoro::Task<> openTransfer();
    // A press on Withdraw or Transfer: at most one dialog each 2 s and never
    // two at once; `busy` stands while the dialog is open.
    QCoro::Task<> openThrottled(std::optional<qint64> InvitePageState::*lastAtMs, bool InvitePageState::*busy,
                                QCoro::Task<> (InvitePageState::*open)());

    QPointer<QWidget> m_context;
    int m_codeLoads = 0; // loads running (refresh may overlap a reload)
};

// Saves `bytes` under a path the user picks in the save dialog (the
// downloads folder first, `name` suggested): the path, or none when the user
// cancelled. Throws on a failed write.
std::optional<QString> saveBytesWithDialog(const QString &name, const QByteArray &bytes);

class InvitePage : public QWidget
{
    Q_OBJECT
public:
    explicit InvitePage(QWidget *parent = nullptr, bool start = true);
    ~InvitePage() override;
    InvitePageState *state() const { return m_state; }
    QTabBar *tabBar() const { return m_tabBar; }

private:
    void apply();
    void applyAccount();
    void applyStatistics();
    void applyCodes();
    void applyRecords();
    QWidget *buildAccountCard();
    QWidget *buildStatistics();
    QWidget *buildTabsCard();

    InvitePageState *m_state;
    widgets::KitButton *m_refresh = nullptr;
    QStackedWidget *m_body = nullptr;
    QLabel *m_error = nullptr;
    QWidget *m_accountCard = nullptr;
    QLabel *m_balance = nullptr;
    QLabel *m_commission = nullptr;
    GlyphBusyButton *m_transfer = nullptr;
    GlyphBusyButton *m_withdraw = nullptr;
    QWidget *m_statistics = nullptr;
    QList<QLabel *> m_statLabels;
    QTabBar *m_tabBar = nullptr;
    QStackedWidget *m_tabs = nullptr;
    QLabel *m_codesHeader = nullptr;
    widgets::KitButton *m_create = nullptr;
    QStackedWidget *m_codesStack = nullptr;
    QVBoxLayout *m_codeList = nullptr;
    QList<panel::InviteCode> m_shownCodes;
    QStackedWidget *m_recordsStack = nullptr;
    QLabel *m_recordsError = nullptr;
    QLabel *m_recordsHeader = nullptr;
    QVBoxLayout *m_recordList = nullptr;
    std::optional<QList<panel::CommissionRecord>> m_shownRecords;
};

QWidget *buildInvitePage(QWidget *parent);
// Opens the page beside `context`: a side sheet of 450 on wide windows, a page on narrow ones.
void openInvitePage(const QWidget *context, std::function<void()> closed = {});

} // namespace tv::pages::shop
