/*
 * Shows the campus mode switch and passes its clicks on without changing the settings itself. A
 * click goes through onChanged to runChange, which awaits the application's change function and
 * then reports the outcome. The switch is redrawn by build, which the two settings listeners call.
 */
#include "pages/settings/CampusModeItem.h"

#include "config/ClashConfig.h"
#include "controller/AppServices.h"
#include "core/CampusMode.h"
#include "l10n/Texts.h"
#include "pages/settings/ConfigRows.h"
#include "state/Providers.h"
#include "widgets/ListItems.h"
#include "widgets/Retranslate.h"

#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace tv::pages::settings {

namespace {

QCoro::Task<> runChange(QPointer<CampusModeItem> row, bool enable)
{
    // Copied first: a test may replace the seam meanwhile.
    const auto change = controller::appServices().changeCampusMode;
    // Stays empty when no change function is set; the signal is still sent then, provided the row
    // exists.
    std::optional<bool> outcome;
    if (change)
        outcome = co_await change(row.data(), enable);
    // The row may have been destroyed during the wait, for instance with its page.
    if (row)
        Q_EMIT row->changeFinished(enable, outcome);
}

} // namespace

CampusModeItem::CampusModeItem(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(u"campusModeRow"_s);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    state::ProviderContainer &container = configContainer();
    container.listen(state::select(state::patchClashConfigProvider, [](const config::ClashConfig &c) { return c.dns.useHosts; }),
                     this, [this](const std::optional<bool> &, const bool &) { build(); });
    container.listen(state::overrideDnsProvider, this, [this](const std::optional<bool> &, const bool &) { build(); });
    build();
}

bool CampusModeItem::value() const
{
    state::ProviderContainer &container = configContainer();
    return core::isCampusModeOn(container.read(state::patchClashConfigProvider), container.read(state::overrideDnsProvider));
}

widgets::ListItem *CampusModeItem::item() const
{
    return m_item;
}

void CampusModeItem::onChanged(bool value)
{
    runChange(QPointer<CampusModeItem>(this), value);
}

void CampusModeItem::build()
{
    const bool on = value();
    if (m_item) {
        const auto *shown = std::get_if<widgets::SwitchDelegate>(&m_item->delegate());
        // A changed setting need not change the mode: if the hosts table is turned on while the
        // DNS override is off, the value stays off and the row is kept.
        if (shown && shown->value == on)
            return;
        m_item->hide();
        m_item->deleteLater();
    }
    widgets::ListItemOptions options;
    options.title = texts().campusNetworkMode();
    options.delegate = widgets::SwitchDelegate { on, [this](bool next) { onChanged(next); } };
    m_item = new widgets::ListItem(std::move(options), this);
    // The title is bound separately because build returns early for an unchanged value and so
    // wouldn't renew the text.
    widgets::bindText(m_item->titleLabel(), [] { return texts().campusNetworkMode(); });
    layout()->addWidget(m_item);
}

} // namespace tv::pages::settings
