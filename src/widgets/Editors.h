#pragma once

// Editor pages for a list of texts (ListInputPage) and for an ordered map of
// texts (MapInputPage). The user adds, edits, deletes, reorders and resets
// entries; leaving the page with nothing selected closes it with the edited
// list (a QStringList) or map (a QVariantList of {key, value} QStringLists, in
// order). Leaving with a selection only clears the selection.
//
// The selection lives in selectedItemsProvider under a key unique to the page
// when a provider container is given, else in the page itself.

#include "state/UserMessages.h"
#include "widgets/Navigator.h"

#include <QPointer>
#include <QSet>
#include <QWidget>
#include <functional>
#include <optional>

namespace tv::state {
class ProviderContainer;
}

namespace tv::widgets {

class CommonScaffold;

// The working list of an editor and its operations, apart from the view.
class EditorModel
{
public:
    using Entry = std::pair<QString, QString>; // list editor: the text in first, second empty

    EditorModel(bool isMap, QList<Entry> items, tv::state::ProviderContainer *container = nullptr);

    bool isMap() const { return m_isMap; }
    const QList<Entry> &items() const { return m_items; }
    const QList<Entry> &initialItems() const { return m_initial; }
    QString pageKey() const { return m_pageKey; }
    // The selection key of an entry: the item (list) or the key (map).
    static QString keyOf(const Entry &entry) { return entry.first; }

    QSet<QString> selection() const;
    void setSelection(const QSet<QString> &selection);
    void toggle(const QString &key);
    void selectAll();
    void deleteSelected();

    // The working list differs from the initial one, element by element.
    bool changed() const { return m_items != m_initial; }
    void reset() { m_items = m_initial; }
    void add(const Entry &entry) { m_items.append(entry); }
    // Replaces the entry at `index` (list) or the one with `oldKey`'s key (map).
    void replace(int index, const Entry &entry);
    // Moves the entry at `from` to the slot `to` counted before the removal.
    void move(int from, int to);
    // The message for a new or edited key/value, or none when it is free.
    std::optional<QString> existsMessage(const QString &text, const std::optional<QString> &editing) const;

    // A leave request: with a selection it clears it and answers none; else the result.
    std::optional<QVariant> leave();
    QVariant result() const;

private:
    bool m_isMap;
    QList<Entry> m_items;
    QList<Entry> m_initial;
    QString m_pageKey;
    tv::state::ProviderContainer *m_container;
    QSet<QString> m_localSelection;
};

class InputEditorPage : public QWidget
{
    Q_OBJECT
public:
    using TitleBuilder = std::function<QString(const EditorModel::Entry &)>;

    InputEditorPage(bool isMap, const QString &title, QList<EditorModel::Entry> items, TitleBuilder titleBuilder,
                    TitleBuilder subtitleBuilder = {}, tv::state::ProviderContainer *container = nullptr,
                    QWidget *parent = nullptr);
    ~InputEditorPage() override;

    EditorModel &model() { return m_model; }
    CommonScaffold *scaffold() const { return m_scaffold; }
    // Where the reset confirmation is asked (default: the kit's dialog).
    void setUserMessages(state::UserMessages *messages) { m_messages = messages; }
    // A further check of the typed value (the list's item, the map's value),
    // after the list's own check for an item that exists already.
    void setValueValidator(std::function<std::optional<QString>(const QString &)> validator)
    {
        m_valueValidator = std::move(validator);
    }

    // The user actions, also used by tests.
    void openEditor(std::optional<int> index);
    void askReset();
    QCoro::Task<> confirmReset();
    void rebuild();
    QList<QWidget *> rows() const { return m_rows; }
    QWidget *emptyState() const { return m_empty; }
    QList<QWidget *> actionWidgets() const;

private:
    EditorModel m_model;
    QString m_title;
    TitleBuilder m_titleBuilder;
    TitleBuilder m_subtitleBuilder;
    CommonScaffold *m_scaffold;
    QWidget *m_listHolder;
    QList<QWidget *> m_rows;
    QPointer<QWidget> m_empty;
    QWidget *m_actions;
    state::UserMessages *m_messages = nullptr;
    std::unique_ptr<state::UserMessages> m_ownMessages;
    std::function<std::optional<QString>(const QString &)> m_valueValidator;
};

// The two editors, as pages to push (openAdaptivePage / showPageOrSideSheet).
InputEditorPage *makeListInputPage(const QString &title, const QStringList &items,
                                   std::function<QString(const QString &)> titleBuilder = {},
                                   tv::state::ProviderContainer *container = nullptr);
InputEditorPage *makeMapInputPage(const QString &title, const QList<std::pair<QString, QString>> &items,
                                  InputEditorPage::TitleBuilder titleBuilder = {},
                                  InputEditorPage::TitleBuilder subtitleBuilder = {},
                                  tv::state::ProviderContainer *container = nullptr);

} // namespace tv::widgets
