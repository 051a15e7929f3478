// The code area on QScintilla: highlighting, line numbers, folding, brace
// matching, undo, and the page's context menu instead of the editor's own.

#include "codearea/CodeAreaModule.h"

#include <QContextMenuEvent>
// QScintilla's headers use Qt's plain keywords, which this project switches off.
#define slots Q_SLOTS
#define signals Q_SIGNALS
#include <Qsci/qscilexerjavascript.h>
#include <Qsci/qscilexerjson.h>
#include <Qsci/qscilexeryaml.h>
#include <Qsci/qsciscintilla.h>
#undef slots
#undef signals

namespace tv::codearea {

namespace {

// Style -1 stands for all styles of the lexer, so the common font, paper and text colour go first
// and the entries of `colors` then override single styles; the reverse order would wipe them out.
// A style not listed keeps `style.text`.
void styleLexer(QsciLexer *lexer, const Style &style, const QList<std::pair<int, QColor>> &colors)
{
    lexer->setDefaultFont(style.font);
    lexer->setFont(style.font, -1);
    lexer->setDefaultPaper(style.paper);
    lexer->setPaper(style.paper, -1);
    lexer->setDefaultColor(style.text);
    lexer->setColor(style.text, -1);
    for (const auto &[id, color] : colors)
        lexer->setColor(color, id);
}

// The lexer becomes a child of `parent` and is deleted with it, since QScintilla's setLexer()
// takes no ownership.
QsciLexer *makeLexer(const Style &s, QObject *parent)
{
    switch (s.language) {
    case Language::yaml: {
        auto *lexer = new QsciLexerYAML(parent);
        styleLexer(lexer, s,
                   { { QsciLexerYAML::Comment, s.comment }, { QsciLexerYAML::Identifier, s.name },
                     { QsciLexerYAML::Keyword, s.keyword }, { QsciLexerYAML::Number, s.number },
                     { QsciLexerYAML::Reference, s.function }, { QsciLexerYAML::DocumentDelimiter, s.keyword },
                     { QsciLexerYAML::Operator, s.operator_ } });
        return lexer;
    }
    case Language::json: {
        auto *lexer = new QsciLexerJSON(parent);
        styleLexer(lexer, s,
                   { { QsciLexerJSON::Number, s.number }, { QsciLexerJSON::String, s.string },
                     { QsciLexerJSON::Property, s.name }, { QsciLexerJSON::Keyword, s.keyword },
                     { QsciLexerJSON::Operator, s.operator_ }, { QsciLexerJSON::CommentLine, s.comment },
                     { QsciLexerJSON::CommentBlock, s.comment } });
        return lexer;
    }
    // Leaves the switch for the code below it, so a value outside the enumeration also gets the
    // JavaScript lexer.
    case Language::javaScript:
        break;
    }
    auto *lexer = new QsciLexerJavaScript(parent);
    styleLexer(lexer, s,
               { { QsciLexerJavaScript::Comment, s.comment }, { QsciLexerJavaScript::CommentLine, s.comment },
                 { QsciLexerJavaScript::CommentDoc, s.comment }, { QsciLexerJavaScript::Keyword, s.keyword },
                 { QsciLexerJavaScript::DoubleQuotedString, s.string },
                 { QsciLexerJavaScript::SingleQuotedString, s.string }, { QsciLexerJavaScript::Number, s.number },
                 { QsciLexerJavaScript::Operator, s.operator_ }, { QsciLexerJavaScript::Identifier, s.text } });
    return lexer;
}

// Joins the widget and the page's interface in one object. Edits go to QScintilla's own methods,
// while positions go through raw Scintilla messages, because those count bytes where
// QsciScintilla's selection calls take lines and indexes.
class QsciCodeArea final : public QsciScintilla, public CodeArea
{
public:
    QsciCodeArea(const Style &style, QWidget *parent)
        : QsciScintilla(parent)
    {
        // Makes Scintilla hold the document as UTF-8, on which the byte offsets of the interface
        // rest: "é" counts as 2.
        setUtf8(true);
        setLexer(makeLexer(style, this));
        setFont(style.font);
        setMarginsFont(style.font);
        setMarginLineNumbers(0, true);
        // Measured as five digits in the margin's font, so it follows setMarginsFont().
        setMarginWidth(0, QStringLiteral("00000"));
        setMarginsBackgroundColor(style.paper);
        setMarginsForegroundColor(style.comment);
        setFolding(QsciScintilla::BoxedTreeFoldStyle, 2);
        // Must follow setFolding(), which gives the margin a width of its own.
        setMarginWidth(2, 20);
        setFoldMarginColors(style.paper, style.paper);
        setPaper(style.paper);
        setCaretLineVisible(false);
        setAutoIndent(true);
        setIndentationsUseTabs(false);
        setTabWidth(2);
        setBraceMatching(QsciScintilla::SloppyBraceMatch);
        setSelectionBackgroundColor(style.selectionBackground);
        setSelectionForegroundColor(style.text);
        setFrameShape(QFrame::NoFrame);
        // The horizontal scroll bar only for lines that are wider than the view.
        SendScintilla(SCI_SETSCROLLWIDTH, 1L);
        // Tracking widens the range from 1 pixel as longer lines are displayed and never narrows
        // it; Scintilla's default start of 2000 pixels would show the bar for short lines too.
        SendScintilla(SCI_SETSCROLLWIDTHTRACKING, 1L);
        // The callback is looked up at each change, so it may be set after construction; while it
        // is empty, changes go unreported.
        QObject::connect(this, &QsciScintilla::textChanged, this, [this] {
            if (onTextChanged)
                onTextChanged();
        });
    }

    using QsciScintilla::selectAll;
    using QsciScintilla::setSelection;

    QWidget *widget() override { return this; }
    // The qualified name calls the base version; a plain text() would call this override again
    // without end.
    QString text() const override { return QsciScintilla::text(); }
    void setText(const QString &text) override { QsciScintilla::setText(text); }
    int length() const override { return int(SendScintilla(SCI_GETLENGTH)); }
    QByteArray bytes() const override
    {
        const int n = length();
        // bytes() carries the range's terminating zero.
        QByteArray all = QsciScintilla::bytes(0, n);
        // For "é1", n is 3 and the range comes back as 4 bytes; the cut leaves the 3 of the text.
        all.truncate(n);
        return all;
    }
    int selectionStart() const override { return int(SendScintilla(SCI_GETSELECTIONSTART)); }
    int selectionEnd() const override { return int(SendScintilla(SCI_GETSELECTIONEND)); }
    // `start` becomes the anchor and `end` the caret, which is scrolled into view. After
    // setSelection(5, 2) the caret is at 2, yet selectionStart() gives 2 and selectionEnd() 5.
    void setSelection(int start, int end) override { SendScintilla(SCI_SETSEL, long(start), long(end)); }
    void moveCaretToStart() override
    {
        SendScintilla(SCI_GOTOPOS, 0L);
        SendScintilla(SCI_SETEMPTYSELECTION, 0L);
    }
    // Also makes the current text Scintilla's save point, so the document counts as unmodified.
    void clearUndoHistory() override { SendScintilla(SCI_EMPTYUNDOBUFFER); }
    void undo() override { QsciScintilla::undo(); }
    void redo() override { QsciScintilla::redo(); }
    bool isUndoAvailable() const override { return QsciScintilla::isUndoAvailable(); }
    bool isRedoAvailable() const override { return QsciScintilla::isRedoAvailable(); }
    void copy() override { QsciScintilla::copy(); }
    void cut() override { QsciScintilla::cut(); }
    void paste() override { QsciScintilla::paste(); }
    void selectAll() override { QsciScintilla::selectAll(true); }

protected:
    // The base handler is not called, so QScintilla's own menu stays away; accepting the event
    // keeps it from the parent widget even when no callback is set.
    void contextMenuEvent(QContextMenuEvent *event) override
    {
        if (onContextMenu)
            onContextMenu(event->globalPos());
        event->accept();
    }
};

} // namespace

} // namespace tv::codearea

// C linkage keeps the name unmangled, so that createCodeArea() can find it by `createSymbol`; the
// name, parameters and result must stay in step with that constant and TvCodeAreaCreate. With a
// null `parent` the caller must delete the area.
extern "C" Q_DECL_EXPORT tv::codearea::CodeArea *tarnvale_codearea_create(const tv::codearea::Style &style,
                                                                          QWidget *parent)
{
    return new tv::codearea::QsciCodeArea(style, parent);
}
