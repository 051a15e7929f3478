#pragma once

// The developer page (reachable while developer mode is on): the developer
// mode switch itself, whether the logs page is offered, the core's log level,
// a test toast, a burst of test log entries, a forced crash of the core (in a
// pre-release only), wiping all data, and pruning the files that belong to no
// profile or script any more.

#include <QCoroTask>
#include <QSet>
#include <QStringList>
#include <QWidget>
#include <functional>

namespace tv::state {
class ProviderContainer;
}
namespace tv::widgets {
class ListItem;
}

namespace tv::pages::settings {

// Appends the files directly in `directory` whose id (the name up to its
// first ".") is not kept; subdirectories are never touched, a missing
// directory adds nothing.
void collectUnusedFiles(const QString &directory, const QSet<qint64> &keep, QStringList &result);

// 20 to 200 characters, each a letter or digit, or a CJK ideograph.
QString generateRandomText();

// Appends 1,000 info entries "[0]…" to "[999]…" to the log list.
void runLogsTest(state::ProviderContainer &container);

// The controller's operations behind the rows; empty ones reach the running
// AppController (tests put recorders here).
struct DeveloperActions
{
    std::function<QCoro::Task<>()> cleanUnusedFiles;
    std::function<QCoro::Task<>()> clearAllData;
    std::function<QCoro::Task<>()> forceCrashCore;
};
DeveloperActions &developerActions();

// A titled group of rows, each in its own card, the group rounded as one.
QWidget *buildCardSection(const QList<QWidget *> &rows, const QString &title);

class DeveloperPage : public QWidget
{
    Q_OBJECT
public:
    explicit DeveloperPage(QWidget *parent = nullptr);
    // The titles of the Options rows, in order.
    QStringList optionTitles() const;
    widgets::ListItem *option(const QString &title) const;
    widgets::ListItem *developerModeRow() const;

    // The prune row's action: asks, then prunes, or says the core is down.
    void prune();

private:
    void rebuild();
    QWidget *m_content = nullptr;
};

} // namespace tv::pages::settings
