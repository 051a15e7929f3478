#include "pages/dashboard/ProxiesPages.h"

#include "controller/AppServices.h"
#include "controller/DelayTests.h"
#include "controller/ProxySelection.h"
#include "pages/dashboard/NodeCard.h"
#include "pages/dashboard/ProxiesPage.h"

#include <QLabel>

namespace tv::pages::dashboard {

namespace {

ProxiesServices &services()
{
    static ProxiesServices s;
    return s;
}

state::ProviderContainer *containerOf(const ProxiesServices &s)
{
    return s.container ? s.container : controller::appServices().container;
}

} // namespace

void setProxiesServices(const ProxiesServices &s)
{
    services() = s;
}

const ProxiesServices &proxiesServices()
{
    return services();
}

QWidget *buildProxiesPage(QWidget *parent)
{
    state::ProviderContainer *container = containerOf(services());
    if (!container)
        return new QLabel(parent);
    ProxiesPageActions actions;
    actions.select = [](const core::Group &group, const core::Proxy &proxy) {
        if (controller::ProxySelection *s = proxiesServices().selection)
            s->onSelect(group.name, group.type, proxy.name);
    };
    actions.testDelay = [](const core::Group &group, const core::Proxy &proxy) {
        if (controller::DelayTester *d = proxiesServices().delays)
            d->testDelay(proxy.name, group.testUrl);
    };
    actions.updateCurrentGroupName = [](const QString &name) {
        if (controller::ProxySelection *s = proxiesServices().selection)
            s->updateCurrentGroupName(name);
    };
    return new ProxiesPage(*container, actions, parent);
}

QWidget *buildNodeCard(QWidget *parent)
{
    state::ProviderContainer *container = containerOf(services());
    if (!container)
        return new QLabel(parent);
    return new NodeCard(*container, parent);
}

} // namespace tv::pages::dashboard
