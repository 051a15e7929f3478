#pragma once

// The application settings page: eight switches for how the application
// behaves around the proxy (exit, launch at login, silent start, start of the
// proxy, page animation, open connections after a node change, counted
// traffic, update check at start). Each row is bound to one bool of
// AppSettingProps and redraws only when that field changes; the page replaces
// the record and does nothing else (the shell saves it and the readers act).

#include "base/Enums.h"
#include "config/AppSettings.h"
#include "l10n/AppLocalizations.h"

#include <QCoroTask>
#include <QWidget>
#include <functional>
#include <optional>

namespace tv::controller {
class GlobalState;
}
namespace tv::state {
class ProviderContainer;
}
namespace tv::widgets {
class ListItem;
}

namespace tv::pages::settings {

// One row of the page: message keys of its label and description, and its field.
struct AppSettingRow
{
    QString (l10n::AppLocalizations::*label)() const;
    QString (l10n::AppLocalizations::*description)() const;
    bool config::AppSettingProps::*field;
};
// The eight rows in page order.
const QList<AppSettingRow> &appSettingRows();

class ApplicationSettingsPage : public QWidget
{
    Q_OBJECT
public:
    explicit ApplicationSettingsPage(QWidget *parent = nullptr);
    // The current row widgets, in page order.
    QList<widgets::ListItem *> rows() const;
    // How often each row was built (a row rebuilds only for its own field).
    const QList<int> &buildCounts() const { return m_builds; }

private:
    void buildRow(int index);
    QList<QWidget *> m_slots;
    QList<widgets::ListItem *> m_rows;
    QList<int> m_builds;
};

} // namespace tv::pages::settings
