/*
 * Shows one text in a code area under an editable title and hands changes to the opener's
 * callbacks. The code area counts in UTF-8 bytes while Qt strings count in UTF-16 units, so find
 * results and character ranges pass through ByteMapper before they reach it. Each text change runs
 * updateSave and, while the find bar is open, refreshMatches, which rebuilds the match list that
 * findNext and findPrevious step through. A back request ends in onBack, which may wait for onPop
 * before it closes the route. Work that can outlast the page (menu entries, dialogs, coroutines)
 * holds a QPointer and checks it before touching the page again.
 */
#include "pages/profiles/CodeEditorPage.h"

#include "base/AppPaths.h"
#include "codearea/CodeAreaModule.h"
#include "l10n/AppLocalizations.h"
#include "l10n/Texts.h"
#include "pages/profiles/ProfilesSupport.h"
#include "pages/profiles/ProfilesWidgets.h"
#include "widgets/Buttons.h"
#include "widgets/InputDialogs.h"
#include "widgets/KitTheme.h"
#include "widgets/Navigator.h"
#include "widgets/PopupMenu.h"
#include "widgets/Scaffold.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QTimer>
#include <QVBoxLayout>

namespace tv::pages::profiles {

using namespace widgets;

namespace {

namespace glyph {
constexpr char32_t save = 0xE161; // save
constexpr char32_t up = 0xE5D8; // arrow_upward
constexpr char32_t down = 0xE5DB; // arrow_downward
} // namespace glyph

// Atom One Light.
const QColor kPaper(0xFA, 0xFA, 0xFA);
const QColor kText(0x38, 0x3A, 0x42);
const QColor kComment(0xA0, 0xA1, 0xA7);
const QColor kKeyword(0xA6, 0x26, 0xA4);
const QColor kString(0x50, 0xA1, 0x4F);
const QColor kNumber(0x98, 0x68, 0x01);
const QColor kName(0xE4, 0x56, 0x49);
const QColor kFunction(0x40, 0x78, 0xF2);
const QColor kOperator(0x01, 0x84, 0xBC);

// Points are pixels * 72 / 96, so a style of 16 px gives 12 pt. The style hint lets Qt pick
// another monospaced font where the named family is not installed.
QFont codeFont()
{
    QFont font(QStringLiteral("JetBrains Mono"));
    font.setStyleHint(QFont::Monospace);
    // Scintilla sizes its text in points: the large body text's pixels at 96 dpi.
    font.setPointSizeF(textStyleSpec(TextStyle::bodyLarge).sizePx * 0.75);
    return font;
}

// The syntax colours are the fixed light set above. Only the selection background comes from the
// current theme, and it is read once, when the style is built.
codearea::Style codeStyle(CodeLanguage language)
{
    codearea::Style style;
    switch (language) {
    case CodeLanguage::yaml:
        style.language = codearea::Language::yaml;
        break;
    case CodeLanguage::javaScript:
        style.language = codearea::Language::javaScript;
        break;
    case CodeLanguage::json:
        style.language = codearea::Language::json;
        break;
    }
    style.font = codeFont();
    style.paper = kPaper;
    style.text = kText;
    style.comment = kComment;
    style.keyword = kKeyword;
    style.string = kString;
    style.number = kNumber;
    style.name = kName;
    style.function = kFunction;
    style.operator_ = kOperator;
    style.selectionBackground = withAlpha(KitTheme::instance().palette().primary, 70);
    return style;
}

// A plain text area in place of the code area when its module does not load
// (a broken installation): no highlighting, the same editing.
class PlainCodeArea final : public QPlainTextEdit, public codearea::CodeArea
{
public:
    // The CodeArea interface speaks in UTF-8 byte offsets but QPlainTextEdit in UTF-16 positions,
    // so the overrides that take or return offsets convert through byteOf and charOf.
    explicit PlainCodeArea(const codearea::Style &style)
    {
        setFont(style.font);
        setLineWrapMode(QPlainTextEdit::NoWrap);
        setFrameShape(QFrame::NoFrame);
        // The callback is looked up at each change, because its owner assigns it some time after
        // construction and it may still be empty.
        connect(this, &QPlainTextEdit::textChanged, this, [this] {
            if (onTextChanged)
                onTextChanged();
        });
    }

    QWidget *widget() override { return this; }
    QString text() const override { return toPlainText(); }
    void setText(const QString &text) override { setPlainText(text); }
    // Counted in bytes to agree with the selection offsets and with the page's comparison against
    // its initial bytes: a text of one "é" has length 2.
    int length() const override { return int(bytes().size()); }
    QByteArray bytes() const override { return toPlainText().toUtf8(); }
    int selectionStart() const override { return byteOf(textCursor().selectionStart()); }
    int selectionEnd() const override { return byteOf(textCursor().selectionEnd()); }
    void setSelection(int start, int end) override
    {
        // The first position sets the anchor and the second moves only the caret, so the caret
        // ends up at `end` with the range selected. Equal offsets give a bare caret.
        QTextCursor cursor = textCursor();
        cursor.setPosition(charOf(start));
        cursor.setPosition(charOf(end), QTextCursor::KeepAnchor);
        setTextCursor(cursor);
    }
    void moveCaretToStart() override { setSelection(0, 0); }
    void clearUndoHistory() override { document()->clearUndoRedoStacks(); }
    void undo() override { QPlainTextEdit::undo(); }
    void redo() override { QPlainTextEdit::redo(); }
    bool isUndoAvailable() const override { return document()->isUndoAvailable(); }
    bool isRedoAvailable() const override { return document()->isRedoAvailable(); }
    void copy() override { QPlainTextEdit::copy(); }
    void cut() override { QPlainTextEdit::cut(); }
    void paste() override { QPlainTextEdit::paste(); }
    void selectAll() override { QPlainTextEdit::selectAll(); }

protected:
    void contextMenuEvent(QContextMenuEvent *event) override
    {
        if (onContextMenu)
            onContextMenu(event->globalPos());
        // The base class is not called, so its standard menu does not open. Accepting the event
        // also stops it from travelling on to the parent widgets.
        event->accept();
    }

private:
    // Encodes the text before the position and counts its bytes: in "aéb", character 2 is byte 3.
    int byteOf(int character) const { return int(toPlainText().left(character).toUtf8().size()); }
    // The reverse of byteOf: decodes the bytes before the offset and counts the characters, so
    // byte 3 of "aéb" is character 2. The offset has to lie between two encoded characters, not
    // inside one.
    int charOf(int byte) const { return int(QString::fromUtf8(bytes().left(byte)).size()); }
};

// The code area of the module, loaded here on first use (or the plain one).
codearea::CodeArea *newCodeArea(CodeLanguage language)
{
    // The same style serves both areas, so the font and the paper do not depend on which one is
    // built. The area has no parent yet; the page's layout adopts its widget.
    const codearea::Style style = codeStyle(language);
    QString error;
    if (codearea::CodeArea *area = codearea::createCodeArea(style, nullptr, &error))
        return area;
    return new PlainCodeArea(style);
}

// Byte offsets in the document of character offsets of `text`, in one pass.
class ByteMapper
{
public:
    // Only a reference is kept, so the string must outlive the mapper. Pass a named local, not a
    // temporary.
    explicit ByteMapper(const QString &text)
        : m_text(text)
    {
    }
    // Encodes just the stretch between the last position and this one, so ascending calls cost one
    // pass over the text in total. In "aéb" the calls 1, 2, 3 return 1, 3, 4.
    int byteAt(int character)
    {
        // A step backwards cannot be answered from the running count, so it starts again at the
        // beginning: still right, but it costs a fresh pass.
        if (character < m_char) {
            m_char = 0;
            m_byte = 0;
        }
        m_byte += int(QStringView(m_text).mid(m_char, character - m_char).toUtf8().size());
        m_char = character;
        return m_byte;
    }

private:
    const QString &m_text;
    int m_char = 0;
    int m_byte = 0;
};

} // namespace

// Gives no text at all on malformed input, where QString::fromUtf8 would put in replacement
// characters. Empty input is valid and gives an empty text.
std::optional<QString> decodeStrictUtf8(const QByteArray &bytes)
{
    // Stateless makes a sequence cut off at the end of the input an error. A stateful decoder
    // would keep it and wait for more bytes.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The declared type matters: decode returns a lazy proxy and the work happens on conversion to
    // QString. With auto, hasError would be asked before anything was decoded.
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// All three numbers must be in the same unit; the callers here pass bytes. With length 10, [2, 5)
// gives copy, paste, cut, selectAll, while [0, 10) drops selectAll and a bare caret leaves only
// paste.
QStringList codeContextMenuKeys(int length, int from, int to)
{
    const bool selected = to > from;
    QStringList keys;
    if (selected)
        keys << QStringLiteral("copy");
    keys << QStringLiteral("paste");
    if (selected)
        keys << QStringLiteral("cut");
    if (selected && !(from == 0 && to == length))
        keys << QStringLiteral("selectAll");
    return keys;
}

// `current` counts from 0 and the display from 1, so index 0 of 3 reads "1/3".
QString findCounterText(std::optional<int> current, int total)
{
    if (!current || total == 0)
        return texts().none();
    return QString::number(*current + 1) + u'/' + QString::number(total);
}

// The initialisers depend on the order of the members in the class: m_options is filled first, and
// m_view and m_initialBytes then read from it. Only the first language is used, and an empty list
// falls back to YAML.
CodeEditorPage::CodeEditorPage(widgets::SheetType type, CodeEditorOptions options, QWidget *parent)
    : QWidget(parent)
    , m_options(std::move(options))
    , m_view(newCodeArea(m_options.languages.value(0, CodeLanguage::yaml)))
    , m_initialBytes(m_options.text.toUtf8())
{
    setObjectName(QStringLiteral("CodeEditorPage"));
    const KitPalette &pal = KitTheme::instance().palette();

    // The code area.
    m_view->widget()->setObjectName(QStringLiteral("codeArea"));
    // The text goes in before onTextChanged is assigned, because that handler uses the save button
    // and the find bar, which do not exist yet.
    m_view->setText(m_options.text);
    // Without this the first undo could take the user back to an empty editor.
    m_view->clearUndoHistory();
    m_view->moveCaretToStart();
    m_view->onContextMenu = [this](const QPoint &pos) { showContextMenu(pos); };

    // The bar: the title field, save and the menu.
    m_title = new QLineEdit(m_options.title);
    m_title->setObjectName(QStringLiteral("titleField"));
    m_title->setPlaceholderText(texts().unnamed());
    m_title->setFrame(false);
    widgets::useTextStyle(m_title, TextStyle::titleLarge);
    m_title->setReadOnly(!m_options.titleEditable);
    m_save = new KitButton(glyph::save);
    m_save->setObjectName(QStringLiteral("save"));
    connect(m_save, &KitButton::clicked, this, &CodeEditorPage::save);
    m_menu = new KitButton(icons::moreVert);
    m_menu->setObjectName(QStringLiteral("menu"));
    connect(m_menu, &KitButton::clicked, this, [this] {
        // The entries are built anew on each click, so undo and redo reflect the history at that
        // moment. Their actions may run after the page is gone, hence the guarded pointer in each.
        QPointer<CodeEditorPage> self(this);
        QList<ActionMenuItem> items;
        items.append({ texts().search(),
                       [self] {
                           if (self)
                               self->openFind();
                       },
                       icons::search,
                       {} });
        // With nothing to undo the entry gets an empty function in place of an action; redo below
        // works the same way.
        items.append({ texts().undo(),
                       canUndo() ? std::function<void()>([self] {
                           if (self)
                               self->undo();
                       })
                                 : std::function<void()>(),
                       0xE166,
                       {} });
        items.append({ texts().redo(),
                       canRedo() ? std::function<void()>([self] {
                           if (self)
                               self->redo();
                       })
                                 : std::function<void()>(),
                       0xE15A,
                       {} });
        if (m_options.externalFetch) {
            ActionMenuItem fetch { texts().externalFetch(), {}, 0xE2C4, {} };
            fetch.children.append({ texts().importUrl(),
                                    [self] {
                                        if (!self)
                                            return;
                                        TextInputDialog::Options o;
                                        o.title = texts().import();
                                        o.labelText = texts().url();
                                        // The same check that importFromUrl makes, so an address
                                        // the dialog accepts is not turned down there for its
                                        // form.
                                        o.validator = &CodeEditorPage::validateImportUrl;
                                        AppDialogOptions options;
                                        options.context = self;
                                        // The dialog answers later through this callback. Without
                                        // a result nothing is fetched.
                                        showAppDialog(new TextInputDialog(o), options, [self](const RouteResult &r) {
                                            if (self && r)
                                                self->importFromUrl(r->toString());
                                        });
                                    },
                                    0xE157,
                                    {} });
            fetch.children.append({ texts().importFile(),
                                    [self] {
                                        if (!self)
                                            return;
                                        const QString start = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
                                        const QString path = QFileDialog::getOpenFileName(self, texts().importFile(), start);
                                        // The file dialog runs its own event loop, in which the
                                        // page may be deleted, so the pointer is checked a second
                                        // time. An empty path means the user cancelled.
                                        if (self && !path.isEmpty())
                                            self->importFromFile(path);
                                    },
                                    0xE24D,
                                    {} });
            items.append(fetch);
        }
        openActionMenu(m_menu, items);
    });
    auto *actions = new QWidget;
    auto *actionsRow = new QHBoxLayout(actions);
    actionsRow->setContentsMargins(0, 0, 0, 0);
    actionsRow->setSpacing(4);
    actionsRow->addWidget(m_save);
    actionsRow->addWidget(m_menu);

    // The find bar (hidden until a search is opened).
    m_findBar = new QWidget;
    m_findBar->setObjectName(QStringLiteral("findBar"));
    auto *findRow = new QHBoxLayout(m_findBar);
    findRow->setContentsMargins(12, 8, 8, 8);
    findRow->setSpacing(4);
    m_findField = new QLineEdit;
    m_findField->setObjectName(QStringLiteral("findField"));
    m_findField->setMaximumWidth(360);
    // The right padding keeps typed text clear of the toggles laid out inside the field: two of 28
    // px, 2 px between them and a 2 px margin make 60, within the 64 reserved.
    m_findField->setStyleSheet(QStringLiteral("QLineEdit { border: 1px solid %1; border-radius: 4px; padding: 4px 64px 4px 8px; }")
                                   .arg(pal.outline.name()));
    auto makeToggle = [this](const QString &text, const QString &name) {
        auto *toggle = new KitButton(KitButton::Kind::text, text, m_findField);
        toggle->setObjectName(name);
        toggle->setCheckable(true);
        toggle->setFixedSize(28, 28);
        toggle->setCursor(Qt::PointingHandCursor);
        toggle->setCompact(true);
        return toggle;
    };
    m_case = makeToggle(QStringLiteral("Aa"), QStringLiteral("caseToggle"));
    m_regex = makeToggle(QStringLiteral(".*"), QStringLiteral("regexToggle"));
    auto *toggles = new QHBoxLayout(m_findField);
    toggles->setContentsMargins(0, 0, 2, 0);
    toggles->setSpacing(2);
    toggles->addStretch(1);
    toggles->addWidget(m_case);
    toggles->addWidget(m_regex);
    // A click reaches the search through the same setters that code may call; they see the button
    // already in the wanted state and just search again.
    connect(m_case, &KitButton::toggled, this, [this](bool on) { setCaseSensitive(on); });
    connect(m_regex, &KitButton::toggled, this, [this](bool on) { setRegex(on); });
    connect(m_findField, &QLineEdit::textChanged, this, [this] { refreshMatches(); });
    // Stepping to a match must not cost the user the field: focus is put back so that Enter can be
    // pressed repeatedly.
    connect(m_findField, &QLineEdit::returnPressed, this, [this] {
        if (m_current)
            findNext();
        m_findField->setFocus();
    });
    findRow->addWidget(m_findField, 1);
    findRow->addSpacing(12);
    m_counter = new QLabel(findCounterText(std::nullopt, 0));
    m_counter->setObjectName(QStringLiteral("counter"));
    findRow->addWidget(m_counter);
    findRow->addStretch(0);
    m_prev = new KitButton(glyph::up);
    m_prev->setObjectName(QStringLiteral("previous"));
    m_next = new KitButton(glyph::down);
    m_next->setObjectName(QStringLiteral("next"));
    connect(m_prev, &KitButton::clicked, this, &CodeEditorPage::findPrevious);
    connect(m_next, &KitButton::clicked, this, &CodeEditorPage::findNext);
    auto *close = new KitButton(KitButton::Kind::filled, QString());
    close->setObjectName(QStringLiteral("closeFind"));
    close->setGlyph(icons::close);
    close->setFixedSize(32, 32);
    connect(close, &KitButton::clicked, this, &CodeEditorPage::closeFind);
    findRow->addWidget(m_prev);
    findRow->addWidget(m_next);
    findRow->addWidget(close);
    m_findBar->hide();

    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(m_findBar);
    // Adding the widget to the layout gives it a parent. From here on the page's widget tree owns
    // the code area, and m_view is a plain pointer into it.
    column->addWidget(m_view->widget(), 1);

    // The bar: back, the title field, save and the menu.
    auto *bar = new QWidget;
    bar->setObjectName(QStringLiteral("editorBar"));
    bar->setFixedHeight(CommonScaffold::titleBarHeight);
    auto *barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(4, 0, 8, 0);
    barRow->setSpacing(4);
    auto *back = new KitButton(type == widgets::SheetType::sideSheet ? icons::close : icons::arrowBack);
    back->setObjectName(QStringLiteral("back"));
    connect(back, &KitButton::clicked, this, [this] {
        if (Route *route = Route::of(this))
            route->requestPop();
    });
    barRow->addWidget(back);
    barRow->addWidget(m_title, 1);
    barRow->addWidget(actions);
    auto *scaffold = new CommonScaffold(QString(), body);
    scaffold->setAppBar(bar);
    // The answer is false in each case because the decision may come much later: onBack waits for
    // onPop and then closes the route itself. Its task can be dropped here, since a QCoro task
    // starts at once and runs on without its handle.
    auto *guard = new LeaveGuard(scaffold, [this](QWidget *, LeaveGuard::Answer answer) {
        onBack();
        answer(false);
    });
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(guard);

    connect(m_title, &QLineEdit::textChanged, this, &CodeEditorPage::updateSave);
    // Matches are byte ranges in the text, so an edit makes them stale. They are rebuilt at once
    // while the bar is open; openFind does it otherwise.
    m_view->onTextChanged = [this] {
        updateSave();
        if (findOpen())
            refreshMatches();
    };
    // Neither handler has run yet, so the button gets its first state here.
    updateSave();
}

CodeEditorPage::~CodeEditorPage()
{
    // The menu's panel was pushed on the navigator and is not a child of the page, so it would
    // stay on screen after the page. The pointer is null once the panel has been deleted.
    if (m_contextMenu)
        Route::closeFrom(m_contextMenu);
}

QString CodeEditorPage::title() const
{
    return m_title->text();
}

QString CodeEditorPage::text() const
{
    return m_view->text();
}

void CodeEditorPage::setTitle(const QString &title)
{
    m_title->setText(title);
}

QWidget *CodeEditorPage::editorWidget() const
{
    return m_view->widget();
}

// The baseline in m_initialBytes stays as it was, so a replaced text counts as a change to be
// saved unless it equals the text the page was opened with.
void CodeEditorPage::replaceText(const QString &text)
{
    m_view->setText(text);
    m_view->moveCaretToStart();
}

bool CodeEditorPage::saveEnabled() const
{
    return m_save->isEnabled();
}

void CodeEditorPage::updateSave()
{
    // The lengths first: while typing they differ, and no text is copied.
    const long length = m_view->length();
    const QByteArray &initial = m_initialBytes;
    // Equal lengths prove nothing ("ab" changed to "cd"), so only then are the bytes compared.
    // Typing back to the initial text and title disables the button again.
    bool textChanged = length != initial.size();
    if (!textChanged)
        textChanged = m_view->bytes() != initial;
    m_save->setEnabled(textChanged || m_title->text() != m_options.title);
}

// The button state is tested here too, since save can be called directly. The baseline is not
// moved, so the page still compares with what it was opened with after a save.
void CodeEditorPage::save()
{
    if (!saveEnabled() || !m_options.onSave)
        return;
    m_options.onSave(this, title(), text());
}

// Without an onPop the page closes straight away. The result is the decision itself, also when the
// page has disappeared in the meantime and there is no route left to close.
QCoro::Task<bool> CodeEditorPage::onBack()
{
    QPointer<CodeEditorPage> self(this);
    bool close = true;
    if (m_options.onPop) {
        // Taken before the wait, so onPop judges the title and text as they were when back was
        // pressed.
        const QString currentTitle = title();
        const QString currentText = text();
        close = co_await m_options.onPop(this, currentTitle, currentText);
    }
    // The wait may have outlived the page, so `self` comes before any further use of it.
    if (close && self) {
        if (Route *route = Route::of(self))
            route->close();
    }
    co_return close;
}

// The text is replaced only after the whole input has decoded, so a failure leaves the editor as
// it was. The bytes are taken by value because a coroutine must not rely on a caller's reference.
QCoro::Task<bool> CodeEditorPage::importFromBytes(QByteArray bytes)
{
    const std::optional<QString> text = decodeStrictUtf8(bytes);
    if (!text)
        co_return false;
    replaceText(*text);
    co_return true;
}

QCoro::Task<bool> CodeEditorPage::importFromFile(QString path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        co_return false;
    const QByteArray bytes = file.readAll();
    bool done = false;
    done = co_await importFromBytes(bytes);
    co_return done;
}

std::optional<QString> CodeEditorPage::validateImportUrl(const QString &text)
{
    if (text.isEmpty())
        return texts().emptyTip(texts().value());
    static const QRegularExpression url(QStringLiteral("^(http|https|ftp)://"));
    if (!url.match(text).hasMatch())
        return texts().urlTip(texts().value());
    return std::nullopt;
}

QCoro::Task<bool> CodeEditorPage::importFromUrl(QString url)
{
    QPointer<CodeEditorPage> self(this);
    // A value here is an error message, so the condition is true for a bad address. The check is
    // repeated because callers need not come through the dialog.
    if (validateImportUrl(url))
        co_return false;
    QByteArray bytes;
    try {
        const QUrl address(url);
        // A failed download throws and ends as false. The page may also be destroyed during this
        // wait, which is why `self` is tested before the text is replaced. A body of exactly
        // 2097152 bytes still passes the limit.
        bytes = co_await profilesFetchBytes(address);
    } catch (const std::exception &) {
        co_return false;
    }
    // A large body is refused whole; the text is only shown, never run.
    if (!self || bytes.size() > codeImportLimitBytes)
        co_return false;
    bool done = false;
    done = co_await importFromBytes(bytes);
    co_return done;
}

// ---- find

void CodeEditorPage::openFind()
{
    m_findBar->show();
    m_findField->setFocus();
    // The text may have changed while the bar was hidden, when edits do not update the matches.
    refreshMatches();
}

void CodeEditorPage::closeFind()
{
    m_findBar->hide();
    // Clearing a filled field triggers refreshMatches, which also resets the counter and disables
    // the arrows.
    m_findField->clear();
    m_matches.clear();
    m_current.reset();
    m_view->widget()->setFocus();
}

bool CodeEditorPage::findOpen() const
{
    // isHidden reports only an explicit hide. isVisible would also be false while the page itself
    // is not on screen.
    return !m_findBar->isHidden();
}

void CodeEditorPage::setFindText(const QString &text)
{
    if (!findOpen())
        openFind();
    m_findField->setText(text);
}

// Serves both the toggle's signal and direct calls. The comparison ends the loop: setChecked emits
// toggled, which calls back in here with the state already equal.
void CodeEditorPage::setCaseSensitive(bool on)
{
    if (m_case->isChecked() != on)
        m_case->setChecked(on);
    refreshMatches();
}

void CodeEditorPage::setRegex(bool on)
{
    if (m_regex->isChecked() != on)
        m_regex->setChecked(on);
    refreshMatches();
}

void CodeEditorPage::refreshMatches()
{
    // Starts from nothing each time, so an empty needle or an invalid pattern leaves no matches
    // and no current one. It only marks a match as current; the selection moves in findNext and
    // findPrevious.
    m_matches.clear();
    m_current.reset();
    const QString needle = m_findField->text();
    if (!needle.isEmpty()) {
        // Makes classes such as \w and \d follow Unicode, so \w also matches "é".
        QRegularExpression::PatternOptions options = QRegularExpression::UseUnicodePropertiesOption;
        if (!m_case->isChecked())
            options |= QRegularExpression::CaseInsensitiveOption;
        // A plain search is escaped, so "a.b" finds just that text and not "axb".
        const QRegularExpression re(m_regex->isChecked() ? needle : QRegularExpression::escape(needle), options);
        // A half-typed pattern such as "(" is invalid and simply counts as no result.
        if (re.isValid()) {
            // Must be a named local, since the mapper below refers to it.
            const QString haystack = text();
            ByteMapper bytes(haystack);
            QRegularExpressionMatchIterator it = re.globalMatch(haystack);
            while (it.hasNext()) {
                const QRegularExpressionMatch m = it.next();
                // A pattern such as "x*" also matches the empty string at many places; those
                // ranges would select nothing and only inflate the counter.
                if (m.capturedLength() == 0)
                    continue;
                // Matches arrive in ascending order, so the mapper never has to start over. In
                // "é=1" the "1" is characters 2 to 3 and becomes bytes 3 to 4.
                const int start = bytes.byteAt(int(m.capturedStart()));
                const int end = bytes.byteAt(int(m.capturedEnd()));
                m_matches.append({ start, end });
            }
        }
    }
    if (!m_matches.isEmpty()) {
        // The first match at or after the caret.
        const long caret = m_view->selectionStart();
        int index = 0;
        while (index < m_matches.size() && m_matches[index].first < caret)
            ++index;
        // Wraps to the first match if none follows the caret. With matches starting at 5, 20 and
        // 40, a caret at 12 gives index 1 ("2/3") and a caret at 50 gives index 0.
        m_current = index < m_matches.size() ? index : 0;
    }
    m_counter->setText(findCounterText(m_current, int(m_matches.size())));
    m_prev->setEnabled(m_current.has_value());
    m_next->setEnabled(m_current.has_value());
}

void CodeEditorPage::findNext()
{
    if (!m_current)
        return;
    // Wraps from the last match to the first: with 3 matches, index 2 becomes 3 % 3 = 0. A current
    // match exists only while the list is not empty, so the divisor is not zero.
    m_current = (*m_current + 1) % int(m_matches.size());
    const auto [start, end] = m_matches[*m_current];
    m_view->setSelection(start, end);
    m_counter->setText(findCounterText(m_current, int(m_matches.size())));
}

void CodeEditorPage::findPrevious()
{
    if (!m_current)
        return;
    // The size is added before 1 is taken off to keep the value from going negative: index 0 of 3
    // becomes (0 + 3 - 1) % 3 = 2.
    m_current = (*m_current + int(m_matches.size()) - 1) % int(m_matches.size());
    const auto [start, end] = m_matches[*m_current];
    m_view->setSelection(start, end);
    m_counter->setText(findCounterText(m_current, int(m_matches.size())));
}

QString CodeEditorPage::counterText() const
{
    return m_counter->text();
}

// ---- editing

void CodeEditorPage::undo()
{
    m_view->undo();
}

void CodeEditorPage::redo()
{
    m_view->redo();
}

bool CodeEditorPage::canUndo() const
{
    return m_view->isUndoAvailable();
}

bool CodeEditorPage::canRedo() const
{
    return m_view->isRedoAvailable();
}

// Takes positions in the QString and converts them to the byte offsets the code area expects. With
// `from` not after `to` the mapper needs a single pass.
void CodeEditorPage::selectRange(int from, int to)
{
    const QString all = text();
    ByteMapper bytes(all);
    const int start = bytes.byteAt(from);
    const int end = bytes.byteAt(to);
    m_view->setSelection(start, end);
}

QStringList CodeEditorPage::contextMenuItems() const
{
    const long length = m_view->length();
    const long from = m_view->selectionStart();
    const long to = m_view->selectionEnd();
    QStringList labels;
    // The last branch takes each key not named above it, so a new key in codeContextMenuKeys needs
    // its own branch both here and in showContextMenu.
    for (const QString &key : codeContextMenuKeys(int(length), int(from), int(to))) {
        if (key == u"copy")
            labels << texts().copy();
        else if (key == u"paste")
            labels << texts().paste();
        else if (key == u"cut")
            labels << texts().cut();
        else
            labels << texts().selectAll();
    }
    return labels;
}

QWidget *CodeEditorPage::showContextMenu(const QPoint &globalPos)
{
    // At most one context menu is open at a time; an earlier one is closed first.
    if (m_contextMenu)
        Route::closeFrom(m_contextMenu);
    Navigator *nav = Navigator::of(this);
    if (!nav)
        return nullptr;
    const long length = m_view->length();
    const long from = m_view->selectionStart();
    const long to = m_view->selectionEnd();
    // The raw `view` pointer cannot tell whether the code area still exists, so the actions test
    // its widget instead and do nothing once that is gone.
    QPointer<QWidget> alive(m_view->widget());
    codearea::CodeArea *view = m_view;
    QList<ActionMenuItem> items;
    for (const QString &key : codeContextMenuKeys(int(length), int(from), int(to))) {
        if (key == u"copy")
            items.append({ texts().copy(),
                           [alive, view] {
                               if (alive)
                                   view->copy();
                           },
                           0xE14D,
                           {} });
        else if (key == u"paste")
            items.append({ texts().paste(),
                           [alive, view] {
                               if (alive)
                                   view->paste();
                           },
                           0xE14F,
                           {} });
        else if (key == u"cut")
            items.append({ texts().cut(),
                           [alive, view] {
                               if (alive)
                                   view->cut();
                           },
                           0xE14E,
                           {} });
        else
            items.append({ texts().selectAll(),
                           [alive, view] {
                               if (alive)
                                   view->selectAll();
                           },
                           0xE162,
                           {} });
    }
    auto *panel = new PopupMenuPanel(items);
    panel->setObjectName(QStringLiteral("codeContextMenu"));
    // The navigator places the menu in its own coordinates, hence the mapping; the menu is then
    // moved 48 px to the right of the pointer.
    auto *route = new PopupMenuRoute(panel, nav->mapFromGlobal(QPointF(globalPos)) + QPointF(48, 0));
    nav->push(route);
    m_contextMenu = panel;
    return panel;
}

} // namespace tv::pages::profiles
