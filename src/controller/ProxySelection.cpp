/*
 * Carries a user's choice of a group member into the current profile and on to the core. onSelect
 * stores the choice at once, then asks for a debounced switch, which changeProxyAndRefresh sends
 * and judges. m_before links the two ends: it holds what was stored before the first unsent
 * choice, so a refused switch can be undone. Profile changes, messages and the group refresh go
 * out through hooks, and an unset hook is skipped.
 */
#include "controller/ProxySelection.h"

#include "core/CoreController.h"
#include "coremodel/CoreParams.h"
#include "l10n/AppLocalizations.h"
#include "state/DerivedProviders.h"

#include <QTimer>

namespace tv::controller {

namespace {

const QString kGlobal = QStringLiteral("GLOBAL");

bool isDirectOrReject(const QString &name)
{
    return name == QLatin1String("DIRECT") || name == QLatin1String("REJECT");
}

} // namespace

// Gives a real node in place of DIRECT or REJECT in GLOBAL. With members DIRECT, REJECT, A, B,
// asking for DIRECT gives A, the first in the list's present order; asking for B gives nothing, as
// does a group with only DIRECT and REJECT.
std::optional<QString> globalSubstitute(const QList<core::Group> &groups, const QString &groupName, const QString &proxyName)
{
    if (groupName != kGlobal || !isDirectOrReject(proxyName))
        return std::nullopt;
    for (const core::Group &g : groups) {
        if (g.name != kGlobal)
            continue;
        for (const core::Proxy &p : g.all) {
            if (!isDirectOrReject(p.name))
                return p.name;
        }
        return std::nullopt;
    }
    return std::nullopt;
}

ProxySelection::ProxySelection(state::ProviderContainer &container, core::CoreController &core, Debouncer &debouncer,
                               ProxySelectionHooks hooks, QObject *parent)
    : QObject(parent)
    , m_container(container)
    , m_core(core)
    , m_debouncer(debouncer)
    , m_hooks(std::move(hooks))
{
}

// Pending debounced calls and a switch awaiting its answer hold copies of this flag, and test it
// before they touch the object again.
ProxySelection::~ProxySelection()
{
    *m_alive = false;
}

QString ProxySelection::failureText(const QString &groupName, const QString &proxyName, const QString &reason)
{
    // The name is empty when a fixed choice was being cleared, so the message shows "*" for the
    // node.
    const QString node = proxyName.isEmpty() ? QStringLiteral("*") : proxyName;
    return groupName + QStringLiteral(" → ") + node + QStringLiteral(": ") + reason;
}

std::optional<QString> ProxySelection::storedChoice(const QString &groupName) const
{
    return m_container.read(state::getProxyNameProvider(groupName));
}

void ProxySelection::onSelect(const QString &groupName, GroupType groupType, const QString &proxyName)
{
    QString choice;
    switch (groupType) {
    case GroupType::Selector:
        choice = proxyName;
        break;
    case GroupType::URLTest:
    case GroupType::Fallback:
        // Picking the stored node again clears it: with A stored, A gives an empty choice and B
        // gives B. A Selector has no such toggle.
        choice = storedChoice(groupName) == proxyName ? QString() : proxyName;
        break;
    case GroupType::LoadBalance:
    case GroupType::Relay:
        if (m_hooks.showMessage)
            m_hooks.showMessage(l10n::AppLocalizations::current().notSelectedTip());
        return;
    }
    // Only the first choice since the last answer is noted. With A stored, picking B and then C
    // keeps A, because the core never confirmed B.
    if (!m_before.contains(groupName))
        m_before.insert(groupName, storedChoice(groupName));
    // Storing comes first, so the new choice is in the profile while the switch waits, and the
    // failure path can compare against it.
    updateCurrentSelectedMap(groupName, choice);
    changeProxyDebounce(groupName, choice);
}

void ProxySelection::updateCurrentSelectedMap(const QString &groupName, const QString &proxyName)
{
    QString name = proxyName;
    if (const std::optional<QString> substitute
        = globalSubstitute(m_container.read(state::groupsProvider), groupName, proxyName)) {
        // If DIRECT is picked in GLOBAL and A is the substitute, A is stored, onSelect asks for
        // DIRECT, and the timer then asks for A. From applyGlobalModeSelection the timer's request
        // is the only one.
        name = *substitute;
        // After the caller's own switch request, so it replaces that one.
        auto alive = m_alive;
        QTimer::singleShot(0, this, [this, alive, name] {
            if (*alive)
                changeProxyDebounce(kGlobal, name);
        });
    }
    store(groupName, name);
}

// No value removes the group's entry, while an empty text is stored as an entry, which is how a
// cleared choice is kept.
void ProxySelection::store(const QString &groupName, const std::optional<QString> &proxyName)
{
    const std::optional<config::Profile> profile = m_container.read(state::currentProfileProvider);
    if (!profile)
        return;
    const QString *stored = profile->selectedMap.find(groupName);
    // Nothing is written when the profile already says the same: an equal stored name, or no entry
    // when one is to be removed.
    if (proxyName ? (stored && *stored == *proxyName) : !stored)
        return;
    config::Profile next = *profile;
    if (proxyName)
        next.selectedMap.insert(groupName, *proxyName);
    else
        next.selectedMap.remove(groupName);
    if (m_hooks.setProfile)
        m_hooks.setProfile(next);
}

void ProxySelection::changeProxyDebounce(const QString &groupName, const QString &proxyName)
{
    auto alive = m_alive;
    // All groups share this one tag. Picking X in one group and Y in another before the delay ends
    // sends only Y, though X stays stored in the profile.
    m_debouncer.call(FunctionTag::changeProxy, [this, alive, groupName, proxyName] {
        if (*alive)
            changeProxyAndRefresh(groupName, proxyName);
    });
}

void ProxySelection::updateCurrentGroupName(const QString &groupName)
{
    const std::optional<config::Profile> profile = m_container.read(state::currentProfileProvider);
    if (!profile || profile->currentGroupName == std::optional<QString>(groupName))
        return;
    config::Profile next = *profile;
    next.currentGroupName = groupName;
    if (m_hooks.setProfile)
        m_hooks.setProfile(next);
}

// In global mode a selected DIRECT or REJECT is exchanged for a real node. If GLOBAL has no other
// member, the selected name itself is stored and no switch is sent.
void ProxySelection::applyGlobalModeSelection()
{
    const Mode mode = m_container.read(state::patchClashConfigProvider).mode;
    if (mode != Mode::global)
        return;
    const QList<core::Group> groups = m_container.read(state::groupsProvider);
    for (const core::Group &g : groups) {
        if (g.name != kGlobal)
            continue;
        const std::optional<QString> selected = m_container.read(state::getSelectedProxyNameProvider(kGlobal));
        if (selected && isDirectOrReject(*selected))
            updateCurrentSelectedMap(kGlobal, *selected);
    }
}

// The names are taken by value because the coroutine uses them after the await, when a caller's
// strings may be gone.
QCoro::Task<bool> ProxySelection::changeProxyAndRefresh(QString groupName, QString proxyName)
{
    auto alive = m_alive;
    core::ChangeProxyParams params;
    params.groupName = groupName;
    params.proxyName = proxyName;
    Json data = dumpJsonStd(params.toJson());
    std::optional<core::ActionResult> answer;
    answer = co_await m_core.client().invokeResult(ActionMethod::changeProxy, std::move(data), changeProxyTimeoutMs);
    if (!*alive)
        co_return false;

    // The earlier choices of the other groups were never sent (one pending
    // switch for all): only this group's earlier choice is restored.
    const std::optional<QString> before = m_before.value(groupName);
    // value() gives nothing both for a missing entry and for a group that had no stored choice, so
    // presence is asked separately, and before the clear.
    const bool hadBefore = m_before.contains(groupName);
    m_before.clear();

    QString reason;
    if (!answer)
        reason = l10n::AppLocalizations::current().requestTimeout();
    else {
        const QString text = core::jsonAsMessage(answer->data);
        // Success needs both the success code and an empty text; a success code with a message
        // still counts as a refusal and shows that message.
        if (answer->code != ResultType::success)
            reason = text.isEmpty() ? l10n::AppLocalizations::current().serverReturnedError() : text;
        else if (!text.isEmpty())
            reason = text;
    }
    // If A was stored and B is refused, A comes back, or the entry is removed when there was none.
    // If C was picked during the wait, C stays.
    if (!reason.isEmpty()) {
        // Only when the stored choice is still the one that failed.
        if (hadBefore && storedChoice(groupName) == std::optional<QString>(proxyName))
            store(groupName, before);
        if (m_hooks.showMessage)
            m_hooks.showMessage(failureText(groupName, proxyName, reason));
        Q_EMIT changeFailed(groupName, proxyName, reason);
    } else {
        if (m_container.read(state::appSettingProvider).closeConnections)
            m_core.closeConnections();
        else
            m_core.resetConnections();
        // Counted up and not set to a fixed number, so each accepted switch gives the provider a
        // new value.
        m_container.update(state::checkIpNumProvider, [](int n) { return n + 1; });
    }
    // The display falls back to what the core reports in any case.
    if (m_hooks.scheduleUpdateGroups)
        m_hooks.scheduleUpdateGroups();
    // True means the core accepted the switch; false covers a refusal, a timeout and, above, this
    // object's end during the wait.
    co_return reason.isEmpty();
}

} // namespace tv::controller
