/*
 * Connects the proxies area to the program's services and builds its two widgets.
 * installProxiesArea creates the node selection and the delay tester, keeps them in a static owner
 * and hands out plain pointers through AppServices. The page's callbacks look the services up at
 * each press instead of holding them, so they follow whatever is set at that moment. Tearing down
 * has a fixed order: the sink and the pointers are cleared before the objects go.
 */
#include "pages/dashboard/ProxiesPages.h"

#include "base/Debouncer.h"
#include "controller/AccountServices.h"
#include "controller/AppController.h"
#include "controller/AppServices.h"
#include "controller/DelayTests.h"
#include "controller/NodeCardSubscription.h"
#include "controller/ProxyGroups.h"
#include "controller/ProxySelection.h"
#include "core/CoreManager.h"
#include "pages/dashboard/NodeCard.h"
#include "pages/dashboard/ProxiesPage.h"
#include "profiles/ProfileList.h"
#include "state/UserMessages.h"

#include <QLabel>
#include <memory>

namespace tv::pages::dashboard {

namespace {

// The parts installProxiesArea makes, for the rest of the run.
struct ProxiesArea
{
    // Sole owner of both objects; the pointers in AppServices and in the delay sink only borrow
    // them.
    std::unique_ptr<controller::ProxySelection> selection;
    std::unique_ptr<controller::DelayTester> delays;
};

ProxiesArea &area()
{
    static ProxiesArea a;
    return a;
}

} // namespace

// The node card's renewal of the subscription, over the account flows'
// services as they are when it starts.
QCoro::Task<> renewSubscription(std::function<void(const QString &, int)> notify)
{
    // The state and the slot live in the coroutine's frame, so they stay valid while the renewal
    // is suspended. For the same reason notify is taken by value.
    controller::NodeCardState state(controller::appAccountServices());
    const controller::NoticeSlot slot = [notify](const controller::NodeCardNotice &notice) {
        if (notify)
            notify(notice.text, notice.kind);
    };
    co_await state.updateSubscription(slot);
}

void installProxiesArea(controller::AppServices &app)
{
    ProxiesArea &a = area();
    // The earlier parts go first, and nothing points at them any more.
    core::setDelaySink({});
    app.selection = nullptr;
    app.delays = nullptr;
    // The sink's callback captures the tester as a plain pointer, so destroying the tester before
    // clearing the sink would leave a later delay result writing into freed memory.
    a.selection.reset();
    a.delays.reset();
    // Returning here leaves both service pointers null, and the page's select and test actions
    // then do nothing.
    if (!app.container || !app.core)
        return;

    state::ProviderContainer &container = *app.container;
    core::CoreController &core = *app.core;
    controller::installGroupsComputer(core);

    // A hook is set only if its service exists. Each captures a plain pointer, so the services
    // must outlive the selection made below.
    controller::ProxySelectionHooks hooks;
    if (profiles::ProfilesNotifier *profiles = app.profiles)
        hooks.setProfile = [profiles](const config::Profile &profile) { profiles->setProfile(profile); };
    if (state::UserMessages *messages = app.messages)
        hooks.showMessage = [messages](const QString &text) { messages->showMessage(text); };
    if (core::CoreActions *actions = app.actions)
        hooks.scheduleUpdateGroups = [actions] { actions->scheduleUpdateGroups(); };
    // Without a debouncer of its own the selection uses the shared instance.
    Debouncer &debouncer = app.debouncer ? *app.debouncer : Debouncer::instance();
    a.selection = std::make_unique<controller::ProxySelection>(container, core, debouncer, hooks);
    a.delays = std::make_unique<controller::DelayTester>(container, core);

    // The core's own results join the tests' results in the batched store.
    controller::DelayTester *delays = a.delays.get();
    core::setDelaySink([delays](const core::Delay &delay) { delays->store().setDelay(delay); });

    app.selection = a.selection.get();
    app.delays = delays;
}

QWidget *buildProxiesPage(QWidget *parent)
{
    // Without a container there is no state to show, and the caller gets an empty label so that it
    // still has a widget to place.
    state::ProviderContainer *container = controller::appServices().container;
    if (!container)
        return new QLabel(parent);
    ProxiesPageActions actions;
    actions.select = [](const core::Group &group, const core::Proxy &proxy) {
        if (controller::ProxySelection *s = controller::appServices().selection)
            s->onSelect(group.name, group.type, proxy.name);
    };
    actions.testDelay = [](const core::Group &group, const core::Proxy &proxy) {
        // The group's own test URL goes along, so a node that sits in several groups is tested for
        // the group it was pressed in.
        if (controller::DelayTester *d = controller::appServices().delays)
            d->testDelay(proxy.name, group.testUrl);
    };
    actions.updateCurrentGroupName = [](const QString &name) {
        if (controller::ProxySelection *s = controller::appServices().selection)
            s->updateCurrentGroupName(name);
    };
    return new ProxiesPage(*container, actions, parent);
}

QWidget *buildNodeCard(QWidget *parent)
{
    state::ProviderContainer *container = controller::appServices().container;
    if (!container)
        return new QLabel(parent);
    return new NodeCard(*container, parent);
}

} // namespace tv::pages::dashboard
