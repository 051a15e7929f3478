#pragma once

// The added rules page: the global rules in list order, each a check-box card
// with its line in a monospaced font. The user selects, selects all, deletes,
// adds, edits (the rule editor) and reorders (a long press picks a rule up,
// the drop stores its order key). The list is a view over a model, so a list
// of thousands of rules paints at once.
//
// The selection (rule ids) lives in selectedItemsProvider under a key unique
// to the page. A back request first empties the selection, then closes.

#include "config/Rule.h"
#include "widgets/Sheets.h"

#include <QAbstractListModel>
#include <QCoroTask>
#include <QListView>
#include <QPointer>
#include <QSet>
#include <QWidget>
#include <optional>

namespace tv::state {
class ProviderContainer;
class UserMessages;
} // namespace tv::state

namespace tv::pages::profiles {

class GlobalRulesState;

class RulesListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Role { selectedRole = Qt::UserRole + 1, idRole };
    using QAbstractListModel::QAbstractListModel;
    void setRules(const QList<config::Rule> &rules);
    void setSelection(const QSet<QString> &selection);
    const QList<config::Rule> &rules() const { return m_rules; }
    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    QList<config::Rule> m_rules;
    QSet<QString> m_selection;
};

// The list: a press on the check box toggles the rule's selection, a press
// elsewhere edits it; a long press and a move drag it, the release drops it.
class RulesListView : public QListView
{
    Q_OBJECT
public:
    static constexpr int longPressMs = 400;
    explicit RulesListView(QWidget *parent = nullptr);
    // The check box's rectangle in an item's rectangle.
    static QRect checkboxRect(const QRect &item);
    bool isDragging() const { return m_dragging; }
    // The drop slot (counted before the move) under a point of the viewport.
    int dropSlot(const QPoint &pos) const;

Q_SIGNALS:
    void toggleRequested(int row);
    void editRequested(int row);
    void moveRequested(int from, int to);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    int m_pressRow = -1;
    QPoint m_pressPos;
    qint64 m_pressAtMs = 0;
    bool m_dragging = false;
    int m_dropSlot = -1;
};

class GlobalRulesPage : public QWidget
{
    Q_OBJECT
public:
    explicit GlobalRulesPage(widgets::SheetType type, QWidget *parent = nullptr);
    ~GlobalRulesPage() override;

    QString selectionKey() const { return m_selectionKey; }
    QSet<QString> selection() const;
    QList<config::Rule> rules() const;

    // The user actions, also used by tests.
    void toggleSelected(qint64 ruleId);
    void selectAll();
    QCoro::Task<> deleteSelected();
    QCoro::Task<> editRule(std::optional<config::Rule> rule);
    void reorder(int oldIndex, int newIndex);
    // A back request: empties the selection (true: handled, the page stays)
    // or closes the page.
    bool onBack();

    RulesListView *listView() const { return m_list; }
    RulesListModel *model() const { return m_model; }
    QWidget *emptyState() const { return m_empty; }
    QList<QWidget *> actionWidgets() const;

private:
    void refresh();
    void rebuildActions();
    state::UserMessages &messages();

    state::ProviderContainer &m_container;
    std::unique_ptr<GlobalRulesState> m_state;
    QString m_selectionKey;
    QWidget *m_actions;
    RulesListModel *m_model;
    RulesListView *m_list;
    QWidget *m_empty;
    bool m_hadSelection = false;
    bool m_actionsBuilt = false;
    std::unique_ptr<state::UserMessages> m_ownMessages;
};

} // namespace tv::pages::profiles
