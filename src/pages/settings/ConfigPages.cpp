/*
 * Puts together the configuration pages, the rows that open them and the short row lists for the
 * dashboard cards. Pages are assembled from row functions and wrapped by titledPage, while openRow
 * keeps a function that makes the next page instead of the page itself. The DNS page adds a reset
 * button, whose click runs a coroutine that asks first and then changes the stored configuration.
 */
#include "pages/settings/ConfigPages.h"

#include "base/Detach.h"
#include "controller/AppServices.h"
#include "l10n/AppLocalizations.h"
#include "l10n/Texts.h"
#include "pages/settings/CampusModeItem.h"
#include "pages/settings/ConfigRows.h"
#include "pages/settings/DnsSettingsView.h"
#include "state/Providers.h"
#include "state/UserMessages.h"
#include "widgets/Buttons.h"
#include "widgets/KitTheme.h"
#include "widgets/ListItems.h"
#include "widgets/Scaffold.h"

#include <QPointer>

using namespace Qt::StringLiterals;

namespace tv::pages::settings {

using widgets::ListItemOptions;
using widgets::OpenDelegate;

namespace {

// The parent is set only when there is one; otherwise the page is returned without further
// ownership and the caller has to take it.
QWidget *titledPage(const QString &objectName, const QString &title, QList<QWidget *> actions, QWidget *body, QWidget *parent)
{
    QWidget *page = widgets::makeSubPage(title, std::move(actions), body);
    page->setObjectName(objectName);
    if (parent)
        page->setParent(parent);
    return page;
}

QWidget *openRow(const QString &objectName, const QString &title, const QString &subtitle, std::function<QWidget *()> page)
{
    ListItemOptions o;
    o.title = title;
    o.subtitle = subtitle;
    OpenDelegate d;
    // The row keeps the function, so building the list of rows doesn't build the pages behind
    // them.
    d.pageView = std::move(page);
    d.width = 400;
    o.delegate = d;
    auto *row = new WatchedRow(objectName);
    row->show(o);
    return row;
}

// Ends without a change when there is nowhere to ask the question, so the DNS settings are never
// reset unconfirmed.
QCoro::Task<> runDnsReset()
{
    state::UserMessages *messages = configMessages();
    if (!messages)
        co_return;
    state::ConfirmDialogModel question = state::buildConfirmDialog(texts().resetTip(), texts().reset());
    const std::optional<bool> answer = co_await messages->showConfirmDialog(std::move(question));
    // The answer has three states, and both a refusal and a missing answer stop here.
    if (answer != true)
        co_return;
    // Only the DNS part goes back to its default values; the rest of the configuration is copied
    // over unchanged.
    configContainer().update(state::patchClashConfigProvider, [](config::ClashConfig c) {
        c.dns = config::Dns();
        return c;
    });
}

} // namespace

QWidget *buildBasicConfigPage(QWidget *parent)
{
    return titledPage(u"basicConfigPage"_s, texts().basicConfig(), {}, buildItemListView(widgets::generateSection(basicConfigRows())),
                      parent);
}

QWidget *buildAdvancedConfigPage(QWidget *parent)
{
    // The rules and scripts pages live in the profiles area; until the
    // start-up hands them over their rows open a page with the title only.
    auto external = [](std::function<QWidget *()> controller::AppServices::*member, QString title) {
        // The member is looked up when the page is opened, not when the row is built, so a
        // function set in between is used. An unset function and one that returns null both lead
        // to the page with the title only.
        return [member, title]() -> QWidget * {
            const std::function<QWidget *()> build = controller::appServices().*member;
            if (QWidget *page = build ? build() : nullptr)
                return page;
            return widgets::makeSubPage(title, {}, new QWidget);
        };
    };
    const QList<QWidget *> rows = {
        openRow(u"networkRow"_s, texts().network(), texts().networkDesc(), [] { return buildNetworkPage(); }),
        openRow(u"dnsRow"_s, u"DNS"_s, texts().dnsDesc(), [] { return buildDnsPage(); }),
        openRow(u"addedRulesRow"_s, texts().addedRules(), texts().controlGlobalAddedRules(),
                external(&controller::AppServices::addedRulesPage, texts().addedRules())),
        openRow(u"scriptRow"_s, texts().script(), texts().overrideScript(),
                external(&controller::AppServices::overwriteScriptsPage, texts().script())),
    };
    return titledPage(u"advancedConfigPage"_s, texts().advancedConfig(), {}, buildItemListView(widgets::generateSection(rows)), parent);
}

QWidget *buildNetworkPage(QWidget *parent)
{
    // Two sections are joined into one flat list, so the system proxy rows come before the tunnel
    // and DNS options.
    QList<QWidget *> entries = widgets::generateSection({ systemProxyRow(), bypassDomainRow() }, texts().system());
    entries
        += widgets::generateSection({ tunRow(), autoSetSystemDnsRow(), stackModeRow(), new CampusModeItem }, texts().options());
    return titledPage(u"networkPage"_s, texts().network(), {}, buildItemListView(entries), parent);
}

void askDnsReset(const QWidget *context)
{
    Q_UNUSED(context);
    // The coroutine is detached so that the click handler returns at once while the question is
    // still open. It doesn't use the widget passed in, so closing the page leaves it nothing
    // dangling.
    detach(runDnsReset());
}

QWidget *buildDnsPage(QWidget *parent)
{
    auto *reset = new widgets::KitButton(widgets::icons::replay);
    reset->setObjectName(u"dnsReset"_s);
    reset->setToolTip(texts().reset());
    QObject::connect(reset, &widgets::KitButton::clicked, reset, [reset] { askDnsReset(reset); });
    return titledPage(u"dnsPage"_s, u"DNS"_s, { reset }, buildDnsSettingsView(), parent);
}

// Picks the settings rows that belong to a dashboard card, reusing the row functions of the
// network page where they overlap.
QList<QWidget *> quickSettingRows(DashboardWidget card)
{
    switch (card) {
    case DashboardWidget::tunButton:
        return { tunRow(), autoSetSystemDnsRow(), stackModeRow() };
    case DashboardWidget::systemProxyButton:
        return { systemProxyRow(), bypassDomainRow() };
    case DashboardWidget::vpnButton:
        return { vpnEnableRow(), vpnSystemProxyRow(), stackModeRow() };
    // Other cards have no quick settings, so callers must expect an empty list.
    default:
        return {};
    }
}

} // namespace tv::pages::settings
