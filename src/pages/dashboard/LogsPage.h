#pragma once

// The logs page: the entries of logsProvider, newest at the top, searched and
// filtered by level keywords, following the newest entry while auto-scroll
// is on, one entry in a detail dialog, and the export of every entry (plain,
// unmasked) to a file chosen in the save dialog.
//
// The log stream may deliver thousands of entries a second: the page copies
// them at most once per 300 ms (the logs throttle) and after that frame; the
// list draws only the rows in view, and each shown payload is masked once
// and then taken from a cache.

#include "base/Enums.h"
#include "coremodel/Log.h"

#include <QAbstractListModel>
#include <QColor>
#include <QHash>
#include <QDateTime>
#include <QCoroTask>
#include <QPointer>
#include <QStringList>
#include <QStyledItemDelegate>
#include <QWidget>
#include <functional>
#include <optional>

class QListView;
class QStackedWidget;

namespace tv {
class Throttler;
}
namespace tv::widgets {
class AutoScrollListView;
class CommonScaffold;
class KitButton;
}

namespace tv::pages {

struct LogsState
{
    QList<core::Log> logs;
    QStringList keywords;
    QString query;
    bool autoScrollToEnd = true;
};

// The entries that pass: every keyword equals the level's name, and the
// payload or the level's name holds the query (both in lower case).
QList<core::Log> filterLogs(const QList<core::Log> &logs, const QStringList &keywords, const QString &query);

// The level's colour; none for info (the text's own colour).
std::optional<QColor> logLevelColor(LogLevel level);

// The text forms of the entries joined with "\n".
QString logsExportText(const QList<core::Log> &logs);
// "Quellon_<yyyy-MM-dd>.log" of the local time.
QString logsExportFileName(const QDateTime &now);

// The platform's save dialog: (dialog title, suggested name, initial folder)
// -> the chosen path, or none when cancelled. Tests put a fake in place.
using SaveFileDialog = std::function<std::optional<QString>(const QString &, const QString &, const QString &)>;
void setSaveFileDialog(SaveFileDialog dialog);

// Copies the scratch file to the path the save dialog gives, then deletes the
// scratch file; the chosen path or none (cancelled).
std::optional<QString> saveLogsFile(const QString &scratchPath, const QString &suggestedName);

// The export task: true when a path was chosen. Throws on write or copy failures.
QCoro::Task<bool> exportLogs(QList<core::Log> logs);

// The rows of the list, newest first, with the masked payloads cached.
class LogsModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Role { maskedPayloadRole = Qt::UserRole + 1, levelRole, dateTimeRole };

    using QAbstractListModel::QAbstractListModel;
    // `oldestFirst` as filtered; shown reversed.
    void setLogs(const QList<core::Log> &oldestFirst);
    const core::Log &logAt(int row) const;
    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    // How often a payload was masked (the cache's misses).
    int maskCount() const { return m_maskCount; }

private:
    QString masked(const QString &payload) const;

    QList<core::Log> m_rows; // newest first
    mutable QHash<QString, QString> m_maskCache;
    mutable int m_maskCount = 0;
};

class LogItemDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    static constexpr int rowHeight = 58;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    // The level chip's rectangle in a row of `rect`.
    static QRect chipRect(const QRect &rect, const QString &level);
};

class LogsPage : public QWidget
{
    Q_OBJECT
public:
    explicit LogsPage(QWidget *parent = nullptr);
    ~LogsPage() override;

    const LogsState &logsState() const { return m_state; }
    widgets::CommonScaffold *scaffold() const { return m_scaffold; }
    QListView *listView() const { return m_list; }
    LogsModel *model() const { return m_model; }
    bool showsEmptyState() const;

    void setQuery(const QString &query);
    void setKeywords(const QStringList &keywords);
    void setAutoScroll(bool on);
    // The level chip of a row (adds the level as a keyword).
    void clickLevel(const QString &level);
    // The detail dialog of a row.
    void openDetail(int row);
    // The export action (through the save-dialog seam).
    QCoro::Task<> runExport();

Q_SIGNALS:
    // The list took a new state (tests and the benchmark).
    void stateApplied();
    void exportFinished(bool saved);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void onLogsChanged();
    void throttledUpdate();
    void applyState(bool logsChanged);
    void updateFab();
    void onUserScroll();

    LogsState m_state;
    QList<core::Log> m_latest;
    bool m_latestDirty = false;
    widgets::CommonScaffold *m_scaffold;
    QStackedWidget *m_stack;
    QListView *m_list;
    LogsModel *m_model;
    QWidget *m_empty;
    widgets::KitButton *m_fab;
    Throttler *m_throttler;
    // Follows the newest entry (the top: the list is newest first).
    widgets::AutoScrollListView *m_autoScroll;
    // The entries the list shows, oldest first.
    QList<core::Log> m_shown;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// One entry in a dialog: the level badge, the time and the masked payload in
// a monospace font; "Confirm" closes it.
QWidget *makeLogDetailDialog(const core::Log &log);

} // namespace tv::pages
