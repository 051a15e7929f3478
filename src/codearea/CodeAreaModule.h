#pragma once

// The code area of the code editor page: the module libtarnvale-codearea.so,
// which alone links QScintilla (and through it Qt Print Support). The page
// creates an area through createCodeArea(); the module is loaded then, on the
// first use of the editor, so a start maps neither library.
//
// Positions are byte offsets in the UTF-8 document, as the editor keeps them.
// GUI thread only. The area is a QWidget owned by its parent; deleting the
// widget deletes the area.

#include "base/LateModule.h"

#include <QColor>
#include <QFont>
#include <QString>
#include <functional>

QT_BEGIN_NAMESPACE
class QPoint;
class QWidget;
QT_END_NAMESPACE

namespace tv::codearea {

inline constexpr char moduleName[] = "tarnvale-codearea";
inline constexpr char createSymbol[] = "tarnvale_codearea_create";

enum class Language { yaml, javaScript, json };

// The look: the highlighting of `language` in these colours, on `paper`.
struct Style
{
    Language language = Language::yaml;
    QFont font;
    QColor paper, text, comment, keyword, string, number, name, function, operator_;
    QColor selectionBackground;
};

class CodeArea
{
public:
    virtual ~CodeArea() = default;

    // The area's widget (this object itself).
    virtual QWidget *widget() = 0;

    virtual QString text() const = 0;
    // Replaces the whole text (an undoable edit).
    virtual void setText(const QString &text) = 0;
    // The document's length in bytes, and its bytes.
    virtual int length() const = 0;
    virtual QByteArray bytes() const = 0;

    // The selection (the caret when empty), in bytes.
    virtual int selectionStart() const = 0;
    virtual int selectionEnd() const = 0;
    virtual void setSelection(int start, int end) = 0;
    // The caret to the start, nothing selected.
    virtual void moveCaretToStart() = 0;

    virtual void clearUndoHistory() = 0;
    virtual void undo() = 0;
    virtual void redo() = 0;
    virtual bool isUndoAvailable() const = 0;
    virtual bool isRedoAvailable() const = 0;
    virtual void copy() = 0;
    virtual void cut() = 0;
    virtual void paste() = 0;
    virtual void selectAll() = 0;

    // The text changed (typing, setText, undo, ...).
    std::function<void()> onTextChanged;
    // The user asked for the context menu at this global position.
    std::function<void(const QPoint &globalPos)> onContextMenu;
};

} // namespace tv::codearea

extern "C" {
using TvCodeAreaCreate = tv::codearea::CodeArea *(*)(const tv::codearea::Style &style, QWidget *parent);
}

namespace tv::codearea {

// A new area inside `parent`; none (with *error set) when the module is not
// installed or does not load.
inline CodeArea *createCodeArea(const Style &style, QWidget *parent, QString *error = nullptr)
{
    const auto create = LateModule::resolveAs<TvCodeAreaCreate>(moduleName, createSymbol, error);
    return create ? create(style, parent) : nullptr;
}

} // namespace tv::codearea
