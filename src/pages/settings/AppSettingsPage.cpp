/*
 * Builds the application settings page from a table of member pointers, so that one piece of code
 * serves every row. The constructor makes a fixed slot per table entry and listens to that entry's
 * field. A flipped switch writes the field into the settings record, and the listener then has
 * buildRow put a fresh row into the slot. The slots, rows and build counts are parallel lists that
 * share the table's index.
 */
#include "pages/settings/AppSettingsPage.h"

#include "controller/AppController.h"
#include "controller/AppServices.h"
#include "controller/GlobalState.h"
#include "l10n/Texts.h"
#include "pages/settings/ToolsPages.h"
#include "pages/settings/ToolsServices.h"
#include "state/Providers.h"
#include "widgets/ListItems.h"
#include "widgets/Retranslate.h"

#include <QVBoxLayout>

namespace tv::pages::settings {

using L = l10n::AppLocalizations;
using P = config::AppSettingProps;

const QList<AppSettingRow> &appSettingRows()
{
    // An entry added here gets its row, switch and listener without further code, and its place in
    // the list is its place on the page.
    static const QList<AppSettingRow> rows {
        { &L::minimizeOnExit, &L::minimizeOnExitDesc, &P::minimizeOnExit },
        { &L::autoLaunch, &L::autoLaunchDesc, &P::autoLaunch },
        { &L::silentLaunch, &L::silentLaunchDesc, &P::silentLaunch },
        { &L::autoRun, &L::autoRunDesc, &P::autoRun },
        { &L::tabAnimation, &L::tabAnimationDesc, &P::isAnimateToPage },
        { &L::autoCloseConnections, &L::autoCloseConnectionsDesc, &P::closeConnections },
        { &L::onlyStatisticsProxy, &L::onlyStatisticsProxyDesc, &P::onlyStatisticsProxy },
        { &L::autoCheckUpdate, &L::autoCheckUpdateDesc, &P::autoCheckUpdate },
    };
    return rows;
}

ApplicationSettingsPage::ApplicationSettingsPage(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("applicationSettingsPage"));
    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 16);
    column->setSpacing(0);
    const QList<AppSettingRow> &rows = appSettingRows();
    state::ProviderContainer &c = settingsContainer();
    for (int i = 0; i < rows.size(); ++i) {
        // The slot stays in the column for the page's lifetime while the row inside it is
        // replaced, so a rebuilt row keeps its position.
        auto *slot = new QWidget;
        auto *slotLayout = new QVBoxLayout(slot);
        slotLayout->setContentsMargins(0, 0, 0, 0);
        column->addWidget(slot);
        m_slots.append(slot);
        m_rows.append(nullptr);
        m_builds.append(0);
        // Only this row's field: a change of another field leaves the row alone.
        bool P::*field = rows[i].field;
        // The field pointer is captured by value because the loop variable is gone when the
        // listener runs. The callback ignores the values it is given, as buildRow reads the
        // current one itself.
        c.listen(state::select(state::appSettingProvider, [field](const P &s) { return s.*field; }), slot,
                 [this, i](const std::optional<bool> &, const bool &) { buildRow(i); });
    }
    column->addStretch(1);
    settingsFrame(
        this, [] { return texts().application(); }, body);
    // Rows hold finished strings, so a change of language means building them all again.
    widgets::retranslate(this, [this] {
        for (int i = 0; i < m_slots.size(); ++i)
            buildRow(i);
    });
}

void ApplicationSettingsPage::buildRow(int index)
{
    const AppSettingRow &def = appSettingRows()[index];
    bool P::*field = def.field;
    widgets::SwitchDelegate delegate;
    delegate.value = settingsContainer().read(state::appSettingProvider).*field;
    // The callback captures the field alone and neither the page nor the row, so it doesn't depend
    // on their lifetime.
    delegate.onChanged = [field](bool value) {
        settingsContainer().update(state::appSettingProvider, [field, value](P s) {
            s.*field = value;
            return s;
        });
    };
    widgets::ListItemOptions o;
    o.title = (texts().*def.label)();
    o.subtitle = (texts().*def.description)();
    o.delegate = delegate;
    auto *row = new widgets::ListItem(o);
    QWidget *slot = m_slots[index];
    if (m_rows[index]) {
        // replaceWidget returns the layout item of the old row and leaves it to the caller.
        // Deleting it frees that item only, not the row widget.
        delete slot->layout()->replaceWidget(m_rows[index], row);
        m_rows[index]->hide();
        // The rebuild can stem from a click on this very row, so it must survive until control is
        // back in the event loop. It is hidden first so that the two rows don't show together.
        m_rows[index]->deleteLater();
    } else {
        slot->layout()->addWidget(row);
    }
    m_rows[index] = row;
    ++m_builds[index];
}

QList<widgets::ListItem *> ApplicationSettingsPage::rows() const
{
    return m_rows;
}

QWidget *buildApplicationSettingsPage(QWidget *parent)
{
    auto *page = new ApplicationSettingsPage;
    page->setParent(parent);
    return page;
}

} // namespace tv::pages::settings
