/*
 * Refreshes the subscription profile for the node card and reports the outcome through notices.
 * updateSubscription asks the panel for the address, then goes one of three ways: update the
 * stored profile, import a new one, or fall back to the stored address when the panel fails. A way
 * that obtains a profile ends in afterSubscriptionUpdate, which stores, selects and applies it and
 * waits for its groups. These coroutines share the m_alive flag, which the destructor clears, so
 * they can tell after a wait whether the object is gone.
 */
#include "controller/NodeCardSubscription.h"

#include "base/AppLogger.h"
#include "base/Debouncer.h"
#include "controller/SubscriptionSync.h"
#include "core/Completer.h"
#include "l10n/Texts.h"
#include "panel/PanelApiClient.h"
#include "state/Providers.h"

namespace tv::controller {

namespace {

void logInfo(const QString &text)
{
    AppLogger::instance().log(text, LogLevel::info);
}

// An empty slot drops the notice.
void post(const NoticeSlot &slot, const QString &text, int kind)
{
    if (slot)
        slot(NodeCardNotice { text, kind });
}

} // namespace

// Always yields a profile: with none in the list it is a new one with an empty URL, which callers
// test to tell "nothing stored" from a stored subscription.
config::Profile findSubscriptionProfile(const QList<config::Profile> &profiles)
{
    if (std::optional<config::Profile> found = subscriptionProfileOf(profiles))
        return *found;
    return newSubscriptionProfile(QString());
}

// A failed download is logged and becomes nullopt instead of an exception, so callers can go on to
// their next address.
QCoro::Task<std::optional<config::Profile>> updateSubscriptionFromUrl(AccountServices services, config::Profile profile,
                                                                      QString address)
{
    logInfo(QStringLiteral("尝试使用订阅URL更新配置: ") + address);
    std::exception_ptr failure;
    std::optional<config::Profile> updated;
    try {
        profile.url = address;
        updated = co_await services.downloadProfile(profile);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        logInfo(QStringLiteral("使用订阅URL更新失败: ") + failureTextOf(failure));
        co_return std::nullopt;
    }
    logInfo(QStringLiteral("使用订阅URL更新成功"));
    // The download came from the given address, but the profile keeps the replaced one, when there
    // is one, as its URL for later updates.
    const QString replaced = replaceSubscriptionHost(address);
    if (!replaced.isEmpty() && replaced != address)
        updated->url = replaced;
    co_return updated;
}

NodeCardState::NodeCardState(AccountServices services)
    : m_s(std::move(services))
{
}

NodeCardState::~NodeCardState()
{
    *m_alive = false;
}

QCoro::Task<> NodeCardState::updateSubscription(NoticeSlot notice)
{
    // This copy lives in the coroutine's frame and so outlasts the object. After a wait it must be
    // tested before shown(), which needs the object.
    const std::shared_ptr<bool> alive = m_alive;
    if (!shown())
        co_return;

    QString panelAddress;
    config::Profile stored;
    // C++ forbids co_await inside a catch block, so the error is kept here and updateLocal is
    // awaited after it.
    std::exception_ptr panelFailure;
    try {
        const panel::SubscribeResponse response = co_await m_s.panel->getSubscribeShared();
        panelAddress = response.data.subscribeUrl.value_or(QString());
        if (*alive)
            stored = findSubscriptionProfile(m_s.container->read(state::profilesProvider));
    } catch (...) {
        panelFailure = std::current_exception();
    }
    if (!*alive || !shown())
        co_return;

    if (panelFailure) {
        co_await updateLocal(panelFailure, notice, alive);
        co_return;
    }
    if (panelAddress.isEmpty()) {
        post(notice, texts().noFoundSubscription(), NodeCardNotice::error);
        co_return;
    }
    if (!stored.url.isEmpty())
        co_await updateStored(stored, panelAddress, notice, alive);
    else
        co_await importNew(panelAddress, notice, alive);
}

// Tries up to three addresses in turn until one download succeeds: the panel's, the panel's with
// its host replaced, then the stored one. Errors, including the one thrown when all fail, end in
// one notice.
QCoro::Task<> NodeCardState::updateStored(config::Profile stored, QString panelAddress, NoticeSlot notice,
                                          std::shared_ptr<bool> alive)
{
    std::exception_ptr failure;
    try {
        std::optional<config::Profile> result = co_await updateSubscriptionFromUrl(m_s, stored, panelAddress);
        const QString replacedPanel = replaceSubscriptionHost(panelAddress);
        if (!result && !replacedPanel.isEmpty() && replacedPanel != panelAddress)
            result = co_await updateSubscriptionFromUrl(m_s, stored, replacedPanel);
        if (!result && stored.url != panelAddress) {
            const QString replacedStored = replaceSubscriptionHost(stored.url);
            // Skips the stored address when its replaced form equals a panel address already
            // tried. If both addresses turn into the same one after replacement, they differ only
            // by host, and a third attempt is left out.
            if (replacedStored != panelAddress && replacedStored != replacedPanel)
                result = co_await updateSubscriptionFromUrl(m_s, stored, stored.url);
        }
        if (!result)
            throw MessageError(texts().cannotGetConfigError());
        if (*alive)
            co_await afterSubscriptionUpdate(*result, notice);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && *alive && shown())
        post(notice, QStringLiteral("更新配置失败: ") + failureTextOf(failure), NodeCardNotice::error);
}

QCoro::Task<> NodeCardState::importNew(QString panelAddress, NoticeSlot notice, std::shared_ptr<bool> alive)
{
    std::exception_ptr failure;
    try {
        const config::Profile fresh = newSubscriptionProfile(panelAddress);
        std::optional<config::Profile> result = co_await updateSubscriptionFromUrl(m_s, fresh, panelAddress);
        if (!result) {
            // Tried even when it is the same address: a second chance.
            const QString replaced = replaceSubscriptionHost(panelAddress);
            result = co_await updateSubscriptionFromUrl(m_s, fresh, replaced);
        }
        // Nothing has been added to the profile list at this point, so a failed import leaves the
        // list as it was.
        if (!result)
            throw MessageError(texts().cannotGetConfig());
        if (*alive) {
            if (m_s.addProfile)
                m_s.addProfile(*result);
            co_await afterSubscriptionUpdate(*result, notice);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && *alive && shown())
        post(notice, QStringLiteral("导入配置失败: ") + failureTextOf(failure), NodeCardNotice::error);
}

// Keeps the panel's error text from the start: it is the whole notice when no address is stored,
// and the first half of it when the local update fails as well.
QCoro::Task<> NodeCardState::updateLocal(std::exception_ptr panelFailure, NoticeSlot notice, std::shared_ptr<bool> alive)
{
    const QString firstText = failureTextOf(panelFailure);
    const config::Profile stored = findSubscriptionProfile(m_s.container->read(state::profilesProvider));
    if (stored.url.isEmpty()) {
        if (shown())
            post(notice, QStringLiteral("获取订阅信息失败: ") + firstText, NodeCardNotice::error);
        co_return;
    }
    logInfo(QStringLiteral("获取订阅信息失败，尝试使用本地配置更新: ") + stored.url);
    std::exception_ptr failure;
    try {
        if (m_s.updateProfile)
            co_await m_s.updateProfile(stored);
        if (!*alive)
            co_return;
        // The profile as the update left it in the list, with the new download.
        const config::Profile current = findSubscriptionProfile(m_s.container->read(state::profilesProvider));
        co_await afterSubscriptionUpdate(current, notice);
        if (*alive && shown())
            post(notice, QStringLiteral("使用本地配置更新成功（网络请求失败）"), NodeCardNotice::success);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && *alive && shown())
        post(notice,
             QStringLiteral("获取订阅信息失败: ") + firstText + QStringLiteral("，本地配置更新也失败: ") + failureTextOf(failure),
             NodeCardNotice::error);
}

// The order matters: store and select the profile, let things settle, apply, then poll for groups.
// Exceptions from these steps are not caught here; each caller turns them into its own error
// notice.
QCoro::Task<> NodeCardState::afterSubscriptionUpdate(config::Profile profile, NoticeSlot notice)
{
    const std::shared_ptr<bool> alive = m_alive;
    Clock &clock = m_s.clockRef();
    if (m_s.putProfile)
        m_s.putProfile(profile);
    m_s.container->set(state::currentProfileIdProvider, std::optional<qint64>(state::subscriptionProfileId));
    co_await core::sleepFor(settleMs, clock);
    // Leaving here keeps the profile stored and selected, and a debounced apply stays scheduled
    // because the cancel below is not reached.
    if (!*alive || !shown())
        co_return;
    // The put may have scheduled a debounced apply: the profile is applied
    // once, here.
    m_s.debouncerRef().cancel(FunctionTag::applyProfile);
    co_await m_s.apply(true, true);
    if (!*alive)
        co_return;

    bool hasGroups = false;
    // Sleeps before each look, so the wait is at least one groupsPollMs and about groupsPolls
    // times that at most. Without a getCurrentGroups callback it runs to the end and reports the
    // error.
    for (int i = 0; i < groupsPolls; ++i) {
        co_await core::sleepFor(groupsPollMs, clock);
        if (!*alive || !shown())
            co_return;
        if (m_s.getCurrentGroups && !m_s.getCurrentGroups().isEmpty()) {
            hasGroups = true;
            break;
        }
    }
    if (!shown())
        co_return;
    if (hasGroups)
        post(notice, texts().updateNodeSubscriptionSuccess(), NodeCardNotice::success);
    else
        post(notice, QStringLiteral("配置已更新，但未能加载代理节点，请重试"), NodeCardNotice::error);
}

} // namespace tv::controller
