#include "pages/settings/CampusModeItem.h"

#include "config/ClashConfig.h"
#include "core/CampusMode.h"
#include "l10n/AppLocalizations.h"
#include "pages/settings/ConfigRows.h"
#include "state/Providers.h"
#include "widgets/ListItems.h"
#include "widgets/Retranslate.h"

#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace tv::pages::settings {

namespace {

CampusModeChange &campusModeChange()
{
    static CampusModeChange change;
    return change;
}

QCoro::Task<> runChange(QPointer<CampusModeItem> row, bool enable)
{
    const CampusModeChange change = campusModeChange();
    std::optional<bool> outcome;
    if (change)
        outcome = co_await change(QPointer<QWidget>(row.data()), enable);
    if (row)
        Q_EMIT row->changeFinished(enable, outcome);
}

} // namespace

void setCampusModeChange(CampusModeChange change)
{
    campusModeChange() = std::move(change);
}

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
        if (shown && shown->value == on)
            return;
        m_item->hide();
        m_item->deleteLater();
    }
    widgets::ListItemOptions options;
    options.title = l10n::AppLocalizations::instance().campusNetworkMode();
    options.delegate = widgets::SwitchDelegate { on, [this](bool next) { onChanged(next); } };
    m_item = new widgets::ListItem(std::move(options), this);
    widgets::bindText(m_item->titleLabel(), [] { return l10n::AppLocalizations::instance().campusNetworkMode(); });
    layout()->addWidget(m_item);
}

} // namespace tv::pages::settings
