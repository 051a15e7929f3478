#pragma once

// The code editor page for configuration and script texts: an editable title,
// a code area (QScintilla: highlighting, line numbers, folding), a find bar
// with case and regular-expression toggles and an "i/n" counter, a context
// menu, undo and redo, and import of a text from a file (strict UTF-8) or an
// address (at most 2 MB, strict UTF-8; shown, never run). It stores nothing:
// the opener gets the title and text through onSave and decides through
// onPop whether the page may close.
//
// The code area is the module codearea (QScintilla), loaded when the first
// editor opens (codearea/CodeAreaModule.h).

#include "widgets/Sheets.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QLineEdit;
class QLabel;

namespace tv::codearea {
class CodeArea;
}

namespace tv::widgets {
class KitButton;
}

namespace tv::pages::profiles {

enum class CodeLanguage { yaml, javaScript, json };

struct CodeEditorOptions
{
    QString title;
    QString text;
    QList<CodeLanguage> languages;
    bool titleEditable = true; // the title is a field (else a plain title)
    bool externalFetch = true; // the menu offers the imports
    std::function<void(QWidget *context, QString title, QString text)> onSave;
    std::function<QCoro::Task<bool>(QWidget *context, QString title, QString text)> onPop;
};

// The most an address import reads.
inline constexpr qint64 codeImportLimitBytes = 2 * 1024 * 1024;
// Bytes as strict UTF-8; none for malformed input.
std::optional<QString> decodeStrictUtf8(const QByteArray &bytes);

// The context menu's items for a text of `length` with the selection
// [from, to): copy, paste, cut, selectAll (by message key).
QStringList codeContextMenuKeys(int length, int from, int to);
// The counter: "i/n", or the text of `none` without a result.
QString findCounterText(std::optional<int> current, int total);

class CodeEditorPage : public QWidget
{
    Q_OBJECT
public:
    CodeEditorPage(widgets::SheetType type, CodeEditorOptions options, QWidget *parent = nullptr);
    ~CodeEditorPage() override;

    QString title() const;
    QString text() const;
    void setTitle(const QString &title);
    // Replaces the whole text; the caret goes to the start with no selection.
    void replaceText(const QString &text);
    bool saveEnabled() const;
    void save();
    // A back request: asks onPop; closes when it answers true.
    QCoro::Task<bool> onBack();

    // Imports (the text stays unchanged on any failure).
    QCoro::Task<bool> importFromBytes(QByteArray bytes);
    QCoro::Task<bool> importFromFile(QString path);
    QCoro::Task<bool> importFromUrl(QString url);
    // The URL dialog's validator.
    static std::optional<QString> validateImportUrl(const QString &text);

    // Find.
    void openFind();
    void closeFind();
    bool findOpen() const;
    void setFindText(const QString &text);
    void setCaseSensitive(bool on);
    void setRegex(bool on);
    void findNext();
    void findPrevious();
    QString counterText() const;

    // Editing.
    void undo();
    void redo();
    bool canUndo() const;
    bool canRedo() const;
    void selectRange(int from, int to); // character positions
    // The context menu's item labels for the current selection.
    QStringList contextMenuItems() const;
    QWidget *showContextMenu(const QPoint &globalPos);

    QWidget *editorWidget() const;
    widgets::KitButton *saveButton() const { return m_save; }
    widgets::KitButton *menuButton() const { return m_menu; }
    QWidget *findBar() const { return m_findBar; }

private:
    void updateSave();
    void refreshMatches();

    CodeEditorOptions m_options;
    codearea::CodeArea *m_view; // its widget is a child of the page
    QByteArray m_initialBytes;
    QLineEdit *m_title;
    widgets::KitButton *m_save;
    widgets::KitButton *m_menu;
    QWidget *m_findBar;
    QLineEdit *m_findField;
    QLabel *m_counter;
    widgets::KitButton *m_case, *m_regex, *m_prev, *m_next;
    QList<std::pair<int, int>> m_matches; // byte ranges in the document
    std::optional<int> m_current;
    QPointer<QWidget> m_contextMenu;
};

} // namespace tv::pages::profiles
