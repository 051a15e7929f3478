#pragma once

// The rows of the configuration pages: the twelve network rows of the basic
// page, the TUN, stack, system-proxy, bypass, system-DNS and VPN rows, and the
// row holder they share. Each row watches only the value it shows (a selection
// of one field of its provider) and is rebuilt only when that value changes;
// a change replaces one field of the record through the container.
//
// Object names (tests and screenshots find rows by them) end in "Row":
// keepAliveIntervalRow, testUrlRow, portRow, hostsRow, ipv6Row, allowLanRow,
// unifiedDelayRow, appendSystemDnsRow, findProcessRow, tcpConcurrentRow,
// geodataLoaderRow, externalControllerRow, tunRow, stackModeRow,
// systemProxyRow, bypassDomainRow, autoSetSystemDnsRow, vpnEnableRow,
// vpnSystemProxyRow.

#include "state/Provider.h"
#include "widgets/ListItems.h"

#include <QPointer>
#include <QScrollArea>
#include <QWidget>
#include <functional>
#include <optional>

class QVBoxLayout;

namespace tv::state {
class UserMessages;
}

namespace tv::pages::settings {

// The container and user messages of the pages' seam.
state::ProviderContainer &configContainer();
state::UserMessages *configMessages();

// Holds one ListItem and replaces it whenever the watched value changes.
class WatchedRow : public QWidget
{
    Q_OBJECT
public:
    explicit WatchedRow(const QString &objectName, QWidget *parent = nullptr);
    widgets::ListItem *item() const { return m_item; }
    // How many times the row was built (the first time included).
    int builds() const { return m_builds; }
    void show(widgets::ListItemOptions options);

private:
    QPointer<widgets::ListItem> m_item;
    int m_builds = 0;
};

template<typename T, typename S>
WatchedRow *watchedRow(const QString &objectName, const state::Selection<T, S> &selection,
                       std::function<widgets::ListItemOptions(const S &)> build)
{
    auto *row = new WatchedRow(objectName);
    configContainer().listen(selection, row, [row, build](const std::optional<S> &, const S &value) { row->show(build(value)); },
                             { .fireImmediately = true });
    return row;
}

// ---- validation

// "^(http|https|ftp)://", case-sensitive.
bool isUrl(const QString &text);
// Keep-alive interval: empty, not a whole number, or not above 0.
std::optional<QString> keepAliveError(const QString &text);
// Test URL: empty, or not an http, https or ftp URL.
std::optional<QString> testUrlError(const QString &text);

// ---- the basic page's rows (in page order)

QWidget *keepAliveIntervalRow();
QWidget *testUrlRow();
QWidget *portRow();
QWidget *hostsRow();
QWidget *ipv6Row();
QWidget *allowLanRow();
QWidget *unifiedDelayRow();
QWidget *appendSystemDnsRow();
QWidget *findProcessRow();
QWidget *tcpConcurrentRow();
QWidget *geodataLoaderRow();
QWidget *externalControllerRow();

QList<QWidget *> basicConfigRows();

// ---- TUN, system proxy, VPN

QWidget *tunRow();
QWidget *stackModeRow();
QWidget *systemProxyRow();
QWidget *bypassDomainRow();
QWidget *autoSetSystemDnsRow();
QWidget *vpnEnableRow();
QWidget *vpnSystemProxyRow();

// The scrolling list of the settings pages: the entries one under the other
// with 16 px below the last, each built when it first comes near the visible
// part of the list.
class ItemListView : public QScrollArea
{
    Q_OBJECT
public:
    explicit ItemListView(QList<std::function<QWidget *()>> entries, QWidget *parent = nullptr);
    int builtCount() const { return m_built; }
    int entryCount() const { return int(m_entries.size()); }
    // Builds entries until the visible part (and a screen below it) is filled.
    void fill();
    // Builds every entry (pictures of the whole page, tests).
    void buildAll();

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QList<std::function<QWidget *()>> m_entries;
    QVBoxLayout *m_column;
    int m_built = 0;
    int m_builtHeight = 0;
};

ItemListView *buildItemListView(QList<std::function<QWidget *()>> entries);
// The same over rows that are already built.
ItemListView *buildItemListView(const QList<QWidget *> &rows);

} // namespace tv::pages::settings
