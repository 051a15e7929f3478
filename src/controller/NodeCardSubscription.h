#pragma once

// The node card's on-demand update of the account's subscription profile:
// the panel's subscription address is fetched, the profile downloaded from it
// (or created), applied, and the card waits for the proxy groups to appear.
// When the panel cannot be reached, the address stored in the profile is
// downloaded instead. Every outcome ends in the card's notice or a log line;
// nothing is raised to the card.
//
// Event loop only.

#include "controller/AccountServices.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace tv::controller {

// The card's notice: kind 1 success, 2 error, 3 in progress, others information.
struct NodeCardNotice
{
    enum Kind { info = 0, success = 1, error = 2, progress = 3 };
    QString text;
    int kind = info;

    friend bool operator==(const NodeCardNotice &, const NodeCardNotice &) = default;
};

using NoticeSlot = std::function<void(const NodeCardNotice &)>;

// The subscription profile of the list, or a new one (not in the list, no
// address) when there is none.
config::Profile findSubscriptionProfile(const QList<config::Profile> &profiles);

// Downloads `address` into the profile: the downloaded profile, its url the
// address on the API host when that differs; none on any failure (logged).
QCoro::Task<std::optional<config::Profile>> updateSubscriptionFromUrl(AccountServices services, config::Profile profile,
                                                                      QString address);

// The card's state: the card marks it mounted and disposed as it comes and
// goes; destroying it ends a running update at its next step.
class NodeCardState
{
public:
    explicit NodeCardState(AccountServices services);
    ~NodeCardState();
    NodeCardState(const NodeCardState &) = delete;
    NodeCardState &operator=(const NodeCardState &) = delete;

    bool mounted = true;
    bool disposed = false;
    qint64 settleMs = 150; // after the put, before the apply
    qint64 groupsPollMs = 500;
    int groupsPolls = 5;

    QCoro::Task<> updateSubscription(NoticeSlot notice);
    QCoro::Task<> afterSubscriptionUpdate(config::Profile profile, NoticeSlot notice);

private:
    bool shown() const { return mounted && !disposed; }
    QCoro::Task<> updateStored(config::Profile stored, QString panelAddress, NoticeSlot notice, std::shared_ptr<bool> alive);
    QCoro::Task<> importNew(QString panelAddress, NoticeSlot notice, std::shared_ptr<bool> alive);
    QCoro::Task<> updateLocal(std::exception_ptr panelFailure, NoticeSlot notice, std::shared_ptr<bool> alive);

    AccountServices m_s;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace tv::controller
