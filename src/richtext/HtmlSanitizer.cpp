#include "richtext/HtmlSanitizer.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QUrl>
#include <cstdlib>
#include <cstring>
#include <gumbo.h>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

namespace tv::richtext {

namespace {

// ---- the parser's memory: one arena, freed at once -------------------------
//
// gumbo frees its tree recursively (one stack frame per level of nesting);
// with every allocation in an arena the tree is dropped without walking it.

class Arena
{
public:
    ~Arena()
    {
        for (char *block : m_blocks)
            std::free(block);
    }

    void *allocate(size_t size)
    {
        size = (size + 15) & ~size_t(15);
        if (size > blockSize / 4) {
            char *own = static_cast<char *>(std::malloc(size));
            if (!own)
                throw std::bad_alloc();
            m_blocks.push_back(own);
            return own;
        }
        if (!m_current || m_used + size > blockSize) {
            m_current = static_cast<char *>(std::malloc(blockSize));
            if (!m_current)
                throw std::bad_alloc();
            m_blocks.push_back(m_current);
            m_used = 0;
        }
        void *out = m_current + m_used;
        m_used += size;
        return out;
    }

    static void *allocateFn(void *self, size_t size) { return static_cast<Arena *>(self)->allocate(size); }
    static void freeFn(void *, void *) {}

private:
    static constexpr size_t blockSize = 256 * 1024;
    std::vector<char *> m_blocks;
    char *m_current = nullptr;
    size_t m_used = 0;
};

// ---- bounding the nesting before the parse ---------------------------------
//
// The HTML5 tree construction looks through the stack of open elements at
// almost every tag, so a document nested n deep costs n² (100 KB of "<div>"
// takes about a second in gumbo). This pass tokenizes the input the way the
// parser does (tags with their attribute quoting, comments, raw text) and
// follows a model of the open elements that never closes more than the parser
// would: an element is ended only at the top of the model (under formatting
// elements, which the parser puts back, and one paragraph), since one the
// parser has already closed must never take real ones with it. A start tag that would open
// more than `cap` elements is left out, so the parser never holds more than a
// small multiple of `cap` (the parser adds at most the implied tbody/tr and
// one clone per misnested formatting end). <svg>, <math> and <frameset> start
// tags are left out as well: foreign content and frames change how the
// parser tokenizes, and this model does not follow them.

enum class Group { other, formatting, special, voidElement, root, dropTag };

struct TagInfo
{
    Group group = Group::other;
    bool closesP = false; // a start tag that ends an open <p>
    bool rawText = false; // RAWTEXT/RCDATA content up to its end tag
    bool script = false;
    bool plaintext = false;
};

TagInfo infoOf(const QByteArray &name)
{
    static const QHash<QByteArray, TagInfo> table = [] {
        QHash<QByteArray, TagInfo> t;
        for (const char *n : { "a", "b", "big", "code", "em", "font", "i", "nobr", "s", "small", "strike", "strong", "tt", "u" })
            t.insert(n, { Group::formatting });
        for (const char *n : { "area", "base", "basefont", "bgsound", "br", "col", "embed", "hr", "img", "image", "input",
                               "keygen", "link", "meta", "param", "source", "track", "wbr", "frame", "menuitem" })
            t.insert(n, { Group::voidElement });
        for (const char *n : { "html", "head", "body" })
            t.insert(n, { Group::root });
        for (const char *n : { "svg", "math", "frameset" })
            t.insert(n, { Group::dropTag });
        for (const char *n : { "applet", "caption", "center", "colgroup", "dir", "form", "iframe", "li", "listing", "marquee",
                               "noembed", "noframes", "noscript", "object", "plaintext", "pre", "script", "select",
                               "style", "table", "tbody", "td", "template", "textarea", "tfoot", "th", "thead", "title",
                               "tr", "xmp", "button", "fieldset", "dd", "dt", "p", "h1", "h2", "h3", "h4", "h5", "h6",
                               "address", "article", "aside", "blockquote", "details", "dialog", "div", "dl",
                               "figcaption", "figure", "footer", "header", "hgroup", "main", "menu", "nav", "ol",
                               "search", "section", "summary", "ul" })
            t.insert(n, { Group::special });
        for (const char *n : { "address", "article", "aside", "blockquote", "center", "details", "dialog", "dir", "div",
                               "dl", "fieldset", "figcaption", "figure", "footer", "header", "hgroup", "main", "menu",
                               "nav", "ol", "p", "search", "section", "summary", "ul", "h1", "h2", "h3", "h4", "h5",
                               "h6", "pre", "listing", "form", "li", "dd", "dt", "table", "xmp", "plaintext" })
            t[n].closesP = true;
        for (const char *n : { "title", "textarea", "style", "xmp", "iframe", "noembed", "noframes" })
            t[n].rawText = true;
        t["script"].script = true;
        t["plaintext"].plaintext = true;
        return t;
    }();
    return table.value(name);
}

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

bool isAlpha(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

class NestingBound
{
public:
    NestingBound(const QByteArray &in, int cap)
        : m_in(in)
        , m_cap(cap)
    {
    }

    QByteArray run()
    {
        const qsizetype n = m_in.size();
        m_out.reserve(n);
        qsizetype i = 0;
        while (i < n) {
            const qsizetype lt = m_in.indexOf('<', i);
            if (lt < 0) {
                m_out.append(m_in.constData() + i, n - i);
                break;
            }
            m_out.append(m_in.constData() + i, lt - i);
            i = lt;
            const char c1 = lt + 1 < n ? m_in[lt + 1] : '\0';
            if (isAlpha(c1)) {
                i = startTag(lt);
            } else if (c1 == '/') {
                const char c2 = lt + 2 < n ? m_in[lt + 2] : '\0';
                if (isAlpha(c2))
                    i = endTag(lt);
                else if (c2 == '>')
                    i = lt + 3; // "</>" is nothing
                else if (lt + 2 >= n)
                    i = copy(lt, n);
                else
                    i = copy(lt, until(lt + 2, '>')); // bogus comment
            } else if (c1 == '!') {
                if (m_in.mid(lt + 2, 2) == "--")
                    i = copy(lt, commentEnd(lt + 4));
                else
                    i = copy(lt, until(lt + 2, '>'));
            } else if (c1 == '?') {
                i = copy(lt, until(lt + 2, '>'));
            } else {
                m_out.append('<');
                i = lt + 1;
            }
            if (m_done) {
                m_out.append(m_in.constData() + i, n - i);
                break;
            }
        }
        return m_out;
    }

private:
    qsizetype copy(qsizetype from, qsizetype to)
    {
        m_out.append(m_in.constData() + from, to - from);
        return to;
    }

    // Just past the next `c` from `from`, or the end.
    qsizetype until(qsizetype from, char c) const
    {
        const qsizetype at = m_in.indexOf(c, from);
        return at < 0 ? m_in.size() : at + 1;
    }

    qsizetype commentEnd(qsizetype from) const
    {
        const qsizetype n = m_in.size();
        if (from < n && m_in[from] == '>')
            return from + 1;
        if (from + 1 < n && m_in[from] == '-' && m_in[from + 1] == '>')
            return from + 2;
        const qsizetype a = m_in.indexOf("-->", from);
        const qsizetype b = m_in.indexOf("--!>", from);
        if (a < 0 && b < 0)
            return n;
        if (b < 0 || (a >= 0 && a < b))
            return a + 3;
        return b + 4;
    }

    // Reads a tag from `lt` ("<name" or "</name") through its attributes the
    // way the tokenizer does; the end (just past ">", or the input's end with
    // `complete` false), the lower-case name and whether it ends in "/>".
    qsizetype readTag(qsizetype lt, QByteArray &name, bool &complete) const
    {
        const qsizetype n = m_in.size();
        qsizetype i = lt + 1;
        if (m_in[i] == '/')
            ++i;
        const qsizetype nameStart = i;
        while (i < n && !isSpace(m_in[i]) && m_in[i] != '/' && m_in[i] != '>')
            ++i;
        name = m_in.mid(nameStart, i - nameStart).toLower();
        enum { beforeName, attrName, afterName, beforeValue, afterValue } state = beforeName;
        while (i < n) {
            const char c = m_in[i];
            switch (state) {
            case beforeName:
                if (c == '>') {
                    complete = true;
                    return i + 1;
                }
                if (!isSpace(c) && c != '/')
                    state = attrName;
                ++i;
                break;
            case attrName:
                if (c == '>') {
                    complete = true;
                    return i + 1;
                }
                if (isSpace(c) || c == '/')
                    state = isSpace(c) ? afterName : beforeName;
                else if (c == '=')
                    state = beforeValue;
                ++i;
                break;
            case afterName:
                if (c == '>') {
                    complete = true;
                    return i + 1;
                }
                if (c == '=')
                    state = beforeValue;
                else if (c == '/')
                    state = beforeName;
                else if (!isSpace(c))
                    state = attrName;
                ++i;
                break;
            case beforeValue:
                if (isSpace(c)) {
                    ++i;
                } else if (c == '"' || c == '\'') {
                    const qsizetype close = m_in.indexOf(c, i + 1);
                    if (close < 0)
                        return n;
                    i = close + 1;
                    state = afterValue;
                } else if (c == '>') {
                    complete = true;
                    return i + 1;
                } else {
                    // Unquoted: to white space or ">".
                    while (i < n && !isSpace(m_in[i]) && m_in[i] != '>')
                        ++i;
                    state = beforeName;
                }
                break;
            case afterValue:
                if (c == '>') {
                    complete = true;
                    return i + 1;
                }
                state = beforeName;
                if (isSpace(c) || c == '/')
                    ++i;
                break;
            }
        }
        complete = false;
        return n;
    }

    qsizetype startTag(qsizetype lt)
    {
        QByteArray name;
        bool complete = false;
        const qsizetype end = readTag(lt, name, complete);
        if (!complete) {
            // The tokenizer drops a tag cut by the end of the input.
            m_done = true;
            return end;
        }
        const TagInfo info = infoOf(name);
        if (info.group == Group::dropTag)
            return leaveOut(end);
        if (info.group != Group::voidElement && info.group != Group::root && !ignoredOutsideTable(name)) {
            implicitEnds(name, info);
            if (int(m_stack.size()) >= m_cap)
                return leaveOut(end); // too deep
            push(name);
        }
        copy(lt, end);
        if (info.plaintext) {
            m_done = true;
            return end;
        }
        if (info.rawText || info.script)
            return rawText(end, name, info.script);
        return end;
    }

    // A start tag left out; a "<" of the text just before it must not join
    // the text after it into a new tag.
    qsizetype leaveOut(qsizetype end)
    {
        if (m_out.endsWith('<'))
            m_out.append(' ');
        return end;
    }

    // The content of a raw-text element up to its end tag (kept out of the
    // model). In a script, "<!" is broken up so that the parser never enters
    // the escaped states, whose end rules differ; the script goes anyway.
    qsizetype rawText(qsizetype from, const QByteArray &name, bool script)
    {
        const qsizetype n = m_in.size();
        qsizetype i = from;
        while (true) {
            const qsizetype at = m_in.indexOf("</", i);
            if (at < 0) {
                appendRaw(i, n, script);
                return n;
            }
            const qsizetype after = at + 2 + name.size();
            if (after <= n && m_in.mid(at + 2, name.size()).toLower() == name
                && (after == n || isSpace(m_in[after]) || m_in[after] == '/' || m_in[after] == '>')) {
                appendRaw(i, at, script);
                return at; // the end tag closes it in the model too
            }
            appendRaw(i, at + 2, script);
            i = at + 2;
        }
    }

    void appendRaw(qsizetype from, qsizetype to, bool script)
    {
        if (!script) {
            copy(from, to);
            return;
        }
        for (qsizetype i = from; i < to; ++i) {
            m_out.append(m_in[i]);
            if (m_in[i] == '<' && i + 1 < to && m_in[i + 1] == '!')
                m_out.append('_');
        }
    }

    qsizetype endTag(qsizetype lt)
    {
        QByteArray name;
        bool complete = false;
        const qsizetype end = readTag(lt, name, complete);
        if (!complete) {
            m_done = true;
            return end;
        }
        copy(lt, end);
        if (m_stack.empty())
            return end;
        const TagInfo info = infoOf(name);
        if (info.group == Group::formatting || name == "form") {
            if (m_stack.back() == name)
                pop();
            return end;
        }
        // The element itself, under formatting elements (the parser puts
        // them back) and at most one paragraph (which cannot nest).
        qsizetype k = belowFormatting();
        qsizetype paragraph = -1;
        if (k >= 0 && name != "p" && m_stack[size_t(k)] == "p") {
            paragraph = k;
            k = belowFormatting(k - 1);
        }
        if (k >= 0 && m_stack[size_t(k)] == name) {
            if (paragraph >= 0)
                removeAt(paragraph);
            removeAt(k);
        }
        return end;
    }

    // The index of the topmost element at or below `from` (default: the top)
    // that is not a formatting element; -1 when there is none.
    qsizetype belowFormatting(qsizetype from = -2) const
    {
        qsizetype k = from == -2 ? qsizetype(m_stack.size()) - 1 : from;
        while (k >= 0 && infoOf(m_stack[size_t(k)]).group == Group::formatting)
            --k;
        return k;
    }

    void removeAt(qsizetype k)
    {
        if (m_stack[size_t(k)] == "table")
            --m_tables;
        m_stack.erase(m_stack.begin() + k);
    }

    void push(const QByteArray &name)
    {
        if (name == "table")
            ++m_tables;
        m_stack.push_back(name);
    }

    void pop() { removeAt(qsizetype(m_stack.size()) - 1); }

    bool topIs(std::initializer_list<const char *> names) const
    {
        if (m_stack.empty())
            return false;
        for (const char *n : names)
            if (m_stack.back() == n)
                return true;
        return false;
    }

    // Ends the parser surely makes when `name` starts. Only the element at
    // the top (under formatting elements, which the parser puts back) is
    // ever ended: an element the model keeps but the parser has already
    // closed must never take real ones with it.
    void implicitEnds(const QByteArray &name, const TagInfo &info)
    {
        if (name == "li" || name == "dd" || name == "dt") {
            // The parser passes over a paragraph here (and ends it below).
            qsizetype k = belowFormatting();
            if (k >= 0 && m_stack[size_t(k)] == "p")
                k = belowFormatting(k - 1);
            if (k >= 0) {
                const QByteArray &node = m_stack[size_t(k)];
                if (name == "li" ? node == "li" : (node == "dd" || node == "dt"))
                    removeAt(k);
            }
        }
        if (info.closesP) {
            const qsizetype k = belowFormatting();
            if (k >= 0 && m_stack[size_t(k)] == "p")
                removeAt(k);
        }
        if (name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6'
            && topIs({ "h1", "h2", "h3", "h4", "h5", "h6" }))
            pop();
        if ((name == "option" || name == "optgroup") && topIs({ "option" }))
            pop();
        if (name == "td" || name == "th" || name == "tr" || name == "tbody" || name == "thead" || name == "tfoot") {
            if (topIs({ "td", "th" }))
                pop();
            if (name != "td" && name != "th" && topIs({ "tr" }))
                pop();
            if ((name == "tbody" || name == "thead" || name == "tfoot") && topIs({ "tbody", "thead", "tfoot" }))
                pop();
        }
        if (name == "a" && topIs({ "a" }))
            pop();
    }

    // Parts of a table outside any table are ignored by the parser, so the
    // model does not hold them either.
    bool ignoredOutsideTable(const QByteArray &name) const
    {
        static const QSet<QByteArray> parts { "caption", "colgroup", "tbody", "td", "tfoot", "th", "thead", "tr" };
        return m_tables == 0 && parts.contains(name);
    }

    const QByteArray &m_in;
    const int m_cap;
    QByteArray m_out;
    std::vector<QByteArray> m_stack;
    int m_tables = 0; // tables in m_stack
    bool m_done = false;
};

// ---- what is kept ----------------------------------------------------------

enum class Kind {
    drop, // the element and everything in it go
    unwrap, // the element goes, its content stays
    block, // written as <div>
    keep, // written as it is (allowed attributes only)
};

bool isTablePart(GumboTag tag)
{
    switch (tag) {
    case GUMBO_TAG_TABLE:
    case GUMBO_TAG_CAPTION:
    case GUMBO_TAG_THEAD:
    case GUMBO_TAG_TBODY:
    case GUMBO_TAG_TFOOT:
    case GUMBO_TAG_TR:
    case GUMBO_TAG_TD:
    case GUMBO_TAG_TH:
    case GUMBO_TAG_COLGROUP:
    case GUMBO_TAG_COL:
        return true;
    default:
        return false;
    }
}

Kind kindOf(GumboTag tag)
{
    switch (tag) {
    case GUMBO_TAG_P:
    case GUMBO_TAG_DIV:
    case GUMBO_TAG_SPAN:
    case GUMBO_TAG_BR:
    case GUMBO_TAG_HR:
    case GUMBO_TAG_H1:
    case GUMBO_TAG_H2:
    case GUMBO_TAG_H3:
    case GUMBO_TAG_H4:
    case GUMBO_TAG_H5:
    case GUMBO_TAG_H6:
    case GUMBO_TAG_A:
    case GUMBO_TAG_B:
    case GUMBO_TAG_STRONG:
    case GUMBO_TAG_I:
    case GUMBO_TAG_EM:
    case GUMBO_TAG_U:
    case GUMBO_TAG_S:
    case GUMBO_TAG_STRIKE:
    case GUMBO_TAG_DEL:
    case GUMBO_TAG_INS:
    case GUMBO_TAG_SUB:
    case GUMBO_TAG_SUP:
    case GUMBO_TAG_SMALL:
    case GUMBO_TAG_BIG:
    case GUMBO_TAG_MARK:
    case GUMBO_TAG_CODE:
    case GUMBO_TAG_KBD:
    case GUMBO_TAG_SAMP:
    case GUMBO_TAG_TT:
    case GUMBO_TAG_VAR:
    case GUMBO_TAG_CITE:
    case GUMBO_TAG_Q:
    case GUMBO_TAG_PRE:
    case GUMBO_TAG_BLOCKQUOTE:
    case GUMBO_TAG_UL:
    case GUMBO_TAG_OL:
    case GUMBO_TAG_LI:
    case GUMBO_TAG_DL:
    case GUMBO_TAG_DT:
    case GUMBO_TAG_DD:
    case GUMBO_TAG_TABLE:
    case GUMBO_TAG_CAPTION:
    case GUMBO_TAG_THEAD:
    case GUMBO_TAG_TBODY:
    case GUMBO_TAG_TFOOT:
    case GUMBO_TAG_TR:
    case GUMBO_TAG_TD:
    case GUMBO_TAG_TH:
    case GUMBO_TAG_IMG:
    case GUMBO_TAG_FONT:
    case GUMBO_TAG_CENTER:
        return Kind::keep;
    case GUMBO_TAG_SECTION:
    case GUMBO_TAG_ARTICLE:
    case GUMBO_TAG_HEADER:
    case GUMBO_TAG_FOOTER:
    case GUMBO_TAG_MAIN:
    case GUMBO_TAG_NAV:
    case GUMBO_TAG_ASIDE:
    case GUMBO_TAG_FIGURE:
    case GUMBO_TAG_FIGCAPTION:
    case GUMBO_TAG_DETAILS:
    case GUMBO_TAG_SUMMARY:
    case GUMBO_TAG_ADDRESS:
    case GUMBO_TAG_HGROUP:
        return Kind::block;
    case GUMBO_TAG_HEAD:
    case GUMBO_TAG_TITLE:
    case GUMBO_TAG_BASE:
    case GUMBO_TAG_LINK:
    case GUMBO_TAG_META:
    case GUMBO_TAG_STYLE:
    case GUMBO_TAG_SCRIPT:
    case GUMBO_TAG_NOSCRIPT:
    case GUMBO_TAG_TEMPLATE:
    case GUMBO_TAG_IFRAME:
    case GUMBO_TAG_FRAME:
    case GUMBO_TAG_FRAMESET:
    case GUMBO_TAG_NOFRAMES:
    case GUMBO_TAG_OBJECT:
    case GUMBO_TAG_EMBED:
    case GUMBO_TAG_APPLET:
    case GUMBO_TAG_PARAM:
    case GUMBO_TAG_AUDIO:
    case GUMBO_TAG_VIDEO:
    case GUMBO_TAG_SOURCE:
    case GUMBO_TAG_TRACK:
    case GUMBO_TAG_CANVAS:
    case GUMBO_TAG_MAP:
    case GUMBO_TAG_AREA:
    case GUMBO_TAG_SVG:
    case GUMBO_TAG_MATH:
    case GUMBO_TAG_INPUT:
    case GUMBO_TAG_SELECT:
    case GUMBO_TAG_OPTION:
    case GUMBO_TAG_OPTGROUP:
    case GUMBO_TAG_TEXTAREA:
    case GUMBO_TAG_BUTTON:
    case GUMBO_TAG_DATALIST:
    case GUMBO_TAG_KEYGEN:
    case GUMBO_TAG_OUTPUT:
    case GUMBO_TAG_PROGRESS:
    case GUMBO_TAG_METER:
    case GUMBO_TAG_COLGROUP:
    case GUMBO_TAG_COL:
    case GUMBO_TAG_XMP:
    case GUMBO_TAG_PLAINTEXT:
    case GUMBO_TAG_LISTING:
    case GUMBO_TAG_MARQUEE:
    case GUMBO_TAG_BLINK:
    case GUMBO_TAG_BGSOUND:
    case GUMBO_TAG_IMAGE:
    case GUMBO_TAG_MENUITEM:
        return Kind::drop;
    default:
        return Kind::unwrap;
    }
}

QString fromPiece(const char *text)
{
    return text ? QString::fromUtf8(text) : QString();
}

QString attribute(const GumboElement &element, const char *name)
{
    const GumboAttribute *a = gumbo_get_attribute(&element.attributes, name);
    return a ? fromPiece(a->value).trimmed() : QString();
}

bool isWebAddress(const QString &text)
{
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == u"http"_s || scheme == u"https"_s) && !url.host().isEmpty();
}

QString escaped(const QString &text)
{
    return text.toHtmlEscaped();
}

QString attr(const char *name, const QString &value)
{
    return u' ' + QLatin1StringView(name) + u"=\""_s + escaped(value) + u'"';
}

// Ids for footnote and heading anchors.
bool isSafeId(const QString &value)
{
    static const QRegularExpression pattern(u"^[A-Za-z0-9_:.\\-]{1,64}$"_s);
    return pattern.match(value).hasMatch();
}

bool isSafeAlign(const QString &value)
{
    const QString v = value.toLower();
    return v == u"left"_s || v == u"right"_s || v == u"center"_s || v == u"justify"_s;
}

// Colours: #rgb/#rrggbb or a name.
bool isSafeColor(const QString &value)
{
    static const QRegularExpression pattern(u"^(#[0-9A-Fa-f]{3,8}|[A-Za-z]{1,24}|rgba?\\([0-9., %]{1,40}\\))$"_s);
    return pattern.match(value).hasMatch();
}

// A number from 1 to `max`, or none.
QString boundedNumber(const QString &value, int max)
{
    bool ok = false;
    const int n = value.toInt(&ok);
    if (!ok || n < 1)
        return {};
    return QString::number(std::min(n, max));
}

// The inline style, reduced to colours, weight, slant, decoration and alignment.
QString safeStyle(const QString &style)
{
    static const QRegularExpression valuePattern(u"^[#A-Za-z0-9 ,.%()\\-]{1,64}$"_s);
    QString out;
    for (const QString &declaration : style.split(u';', Qt::SkipEmptyParts)) {
        const qsizetype colon = declaration.indexOf(u':');
        if (colon <= 0)
            continue;
        const QString name = declaration.left(colon).trimmed().toLower();
        const QString value = declaration.mid(colon + 1).trimmed();
        if (!valuePattern.match(value).hasMatch() || value.contains(u"url"_s, Qt::CaseInsensitive))
            continue;
        bool ok = false;
        if (name == u"color"_s || name == u"background-color"_s)
            ok = isSafeColor(value);
        else if (name == u"text-align"_s)
            ok = isSafeAlign(value);
        else if (name == u"font-weight"_s || name == u"font-style"_s || name == u"text-decoration"_s)
            ok = true;
        if (ok)
            out += name + u": "_s + value + u"; "_s;
    }
    return out.trimmed();
}

QString defaultImage(const HtmlImage &image)
{
    if (!isWebAddress(image.src))
        return {};
    return u"<img"_s + attr("src", image.src) + (image.alt.isEmpty() ? QString() : attr("alt", image.alt)) + u">"_s;
}

// The allowed attributes of a kept element, written out.
QString attributesOf(GumboTag tag, const GumboElement &e)
{
    QString out;
    const QString style = safeStyle(attribute(e, "style"));
    if (!style.isEmpty())
        out += attr("style", style);
    const QString id = attribute(e, "id");
    if (!id.isEmpty() && isSafeId(id))
        out += attr("id", id);
    switch (tag) {
    case GUMBO_TAG_A: {
        const QString href = attribute(e, "href");
        if (isWebAddress(href) || (href.startsWith(u'#') && isSafeId(href.mid(1))))
            out += attr("href", href);
        const QString name = attribute(e, "name");
        if (!name.isEmpty() && isSafeId(name))
            out += attr("name", name);
        break;
    }
    case GUMBO_TAG_P:
    case GUMBO_TAG_DIV:
    case GUMBO_TAG_H1:
    case GUMBO_TAG_H2:
    case GUMBO_TAG_H3:
    case GUMBO_TAG_H4:
    case GUMBO_TAG_H5:
    case GUMBO_TAG_H6:
    case GUMBO_TAG_TABLE:
    case GUMBO_TAG_TR: {
        const QString align = attribute(e, "align");
        if (isSafeAlign(align))
            out += attr("align", align.toLower());
        break;
    }
    case GUMBO_TAG_TD:
    case GUMBO_TAG_TH: {
        const QString align = attribute(e, "align");
        if (isSafeAlign(align))
            out += attr("align", align.toLower());
        const QString colspan = boundedNumber(attribute(e, "colspan"), 32);
        if (!colspan.isEmpty())
            out += attr("colspan", colspan);
        const QString rowspan = boundedNumber(attribute(e, "rowspan"), 64);
        if (!rowspan.isEmpty())
            out += attr("rowspan", rowspan);
        break;
    }
    case GUMBO_TAG_OL: {
        const QString start = boundedNumber(attribute(e, "start"), 1000000);
        if (!start.isEmpty())
            out += attr("start", start);
        break;
    }
    case GUMBO_TAG_FONT: {
        const QString color = attribute(e, "color");
        if (isSafeColor(color))
            out += attr("color", color);
        break;
    }
    default:
        break;
    }
    return out;
}

bool isVoid(GumboTag tag)
{
    return tag == GUMBO_TAG_BR || tag == GUMBO_TAG_HR || tag == GUMBO_TAG_IMG;
}

// Formatting within a line: a run of text goes on through these tags.
bool isInline(GumboTag tag)
{
    switch (tag) {
    case GUMBO_TAG_SPAN:
    case GUMBO_TAG_A:
    case GUMBO_TAG_B:
    case GUMBO_TAG_STRONG:
    case GUMBO_TAG_I:
    case GUMBO_TAG_EM:
    case GUMBO_TAG_U:
    case GUMBO_TAG_S:
    case GUMBO_TAG_STRIKE:
    case GUMBO_TAG_DEL:
    case GUMBO_TAG_INS:
    case GUMBO_TAG_SUB:
    case GUMBO_TAG_SUP:
    case GUMBO_TAG_SMALL:
    case GUMBO_TAG_BIG:
    case GUMBO_TAG_MARK:
    case GUMBO_TAG_CODE:
    case GUMBO_TAG_KBD:
    case GUMBO_TAG_SAMP:
    case GUMBO_TAG_TT:
    case GUMBO_TAG_VAR:
    case GUMBO_TAG_CITE:
    case GUMBO_TAG_Q:
    case GUMBO_TAG_FONT:
        return true;
    default:
        return false;
    }
}

// Where the parser puts only table parts (text and other elements written
// here would be moved out of the table when the output is parsed again).
bool isTableContext(GumboTag tag)
{
    return tag == GUMBO_TAG_TABLE || tag == GUMBO_TAG_TBODY || tag == GUMBO_TAG_THEAD || tag == GUMBO_TAG_TFOOT
        || tag == GUMBO_TAG_TR;
}

constexpr char16_t zeroWidthSpace = 0x200B;

// A place where the line breaker may end a line (white space that is not a
// no-break space, or a zero-width space).
bool breaksRun(QChar c)
{
    if (c == zeroWidthSpace)
        return true;
    return c.isSpace() && c != QChar(0x00A0) && c != QChar(0x2007) && c != QChar(0x202F);
}

// The written output is a fixed point: sanitizing it again gives it back.
// What the writer changes is therefore done so that a second pass sees the
// same thing: counters run in the order the output is read, content that
// lost its table tags never stays where the parser would move it, breaks are
// decided where they are written.
class Writer
{
public:
    explicit Writer(const HtmlSanitizeOptions &options)
        : m_options(options)
        , m_textLeft(options.maxTextLength)
    {
    }

    QString write(const GumboNode *root)
    {
        struct Frame
        {
            const GumboNode *node;
            unsigned next = 0; // the next child to visit
            Opened opened;
        };
        std::vector<Frame> stack;
        stack.push_back({ root, 0, {} });
        while (!stack.empty()) {
            Frame &top = stack.back();
            const GumboVector *children = top.node->type == GUMBO_NODE_DOCUMENT ? &top.node->v.document.children
                                                                                : &top.node->v.element.children;
            if (top.next >= children->length) {
                close(top.opened);
                stack.pop_back();
                continue;
            }
            const GumboNode *child = static_cast<const GumboNode *>(children->data[top.next++]);
            switch (child->type) {
            case GUMBO_NODE_TEXT:
            case GUMBO_NODE_WHITESPACE:
            case GUMBO_NODE_CDATA:
                if (inTableContext() && child->type != GUMBO_NODE_WHITESPACE)
                    m_spills.back() += text(fromPiece(child->v.text.text));
                else
                    m_out += text(fromPiece(child->v.text.text));
                break;
            case GUMBO_NODE_COMMENT:
            case GUMBO_NODE_DOCUMENT:
                break;
            case GUMBO_NODE_ELEMENT:
            case GUMBO_NODE_TEMPLATE: {
                Frame frame { child, 0, {} };
                if (open(child, frame.opened))
                    stack.push_back(std::move(frame));
                break;
            }
            }
        }
        return m_out;
    }

private:
    struct Opened
    {
        QString close; // what ends it in the output
        bool kept = false;
        bool inlineTag = false;
        bool table = false; // a table element (kept or not)
        bool row = false;
        bool lineBreak = false; // unwrapped: a line break (or a space past the budget) at its end
        bool spill = false; // its output goes after the table it stood in
    };

    bool inTableContext() const { return !m_parents.empty() && isTableContext(m_parents.back()); }

    // Output that would stand directly in a table is collected and written
    // after that table's end (where the parser would have put it before).
    void beginSpill()
    {
        m_saved.push_back(std::move(m_out));
        m_out = QString();
        m_parents.push_back(GUMBO_TAG_UNKNOWN); // no table context inside
    }

    void endSpill()
    {
        m_parents.pop_back();
        QString spilled = std::move(m_out);
        m_out = std::move(m_saved.back());
        m_saved.pop_back();
        m_spills.back() += spilled;
    }

    void close(Opened &o)
    {
        m_out += o.close;
        if (!o.close.isEmpty() && !o.inlineTag)
            m_run = 0;
        if (o.lineBreak) {
            m_out += m_elements++ < m_options.maxElements ? u"<br>"_s : u" "_s;
            m_run = 0;
        }
        if (o.kept) {
            --m_depth;
            m_parents.pop_back();
        }
        if (o.kept && o.close == u"</pre>"_s)
            --m_pre;
        if (o.table) {
            // What lost its table tags inside follows the table.
            m_tables.pop_back();
            m_tableRows.pop_back();
            QString spilled = std::move(m_spills.back());
            m_spills.pop_back();
            if (!spilled.isEmpty()) {
                m_run = 0;
                m_out += spilled;
            }
        }
        if (o.row && !m_rowCells.empty())
            m_rowCells.pop_back();
        if (o.spill)
            endSpill();
    }

    // Writes the start of an element; false when its content is not visited.
    bool open(const GumboNode *node, Opened &o)
    {
        const GumboElement &e = node->v.element;
        if (node->type == GUMBO_NODE_TEMPLATE || e.tag_namespace != GUMBO_NAMESPACE_HTML)
            return false;
        const GumboTag tag = e.tag;
        Kind kind = kindOf(tag);
        if (kind == Kind::drop)
            return false;
        const bool tableContext = inTableContext();
        if (tag == GUMBO_TAG_IMG) {
            image(e, tableContext ? m_spills.back() : m_out);
            return false;
        }
        if (kind == Kind::block)
            kind = Kind::keep;
        // Past the depth or the element budget an element keeps its content.
        if (kind == Kind::keep && ((m_depth >= m_options.maxDepth && !isVoid(tag)) || m_elements >= m_options.maxElements))
            kind = Kind::unwrap;
        // Table structure: a table beyond the table depth, or a part of a
        // table that lost its tags, keeps its text only.
        bool table = false;
        if (tag == GUMBO_TAG_TABLE) {
            const int keptTables = int(std::count(m_tables.begin(), m_tables.end(), true));
            if (keptTables >= m_options.maxTableDepth)
                kind = Kind::unwrap;
            table = true;
        } else if (isTablePart(tag)) {
            const bool inKeptTable = !m_tables.empty() && m_tables.back();
            if (!inKeptTable)
                kind = Kind::unwrap;
            if (tag == GUMBO_TAG_TR) {
                if (inKeptTable && ++m_tableRows.back() > m_options.maxTableRows)
                    kind = Kind::unwrap;
                m_rowCells.push_back(kind == Kind::keep ? 0 : m_options.maxTableColumns);
                o.row = true;
            } else if (tag == GUMBO_TAG_TD || tag == GUMBO_TAG_TH) {
                if (m_rowCells.empty() || ++m_rowCells.back() > m_options.maxTableColumns)
                    kind = Kind::unwrap;
            }
        }
        if (tableContext && !(kind == Kind::keep && isTablePart(tag))) {
            o.spill = true;
            beginSpill();
        }
        if (table) {
            m_tables.push_back(kind == Kind::keep);
            m_tableRows.push_back(0);
            m_spills.emplace_back();
            o.table = true;
        }
        if (kind == Kind::unwrap) {
            // Cells and rows that lost their tags stay apart.
            if (tag == GUMBO_TAG_TD || tag == GUMBO_TAG_TH)
                o.close = u" "_s;
            else if (table || tag == GUMBO_TAG_TR || tag == GUMBO_TAG_P || tag == GUMBO_TAG_LI || tag == GUMBO_TAG_DIV)
                o.lineBreak = true;
            return true;
        }
        const char *name = gumbo_normalized_tagname(tag);
        const bool asDiv = kindOf(tag) == Kind::block;
        const QString tagName = asDiv ? u"div"_s : QString::fromLatin1(name);
        ++m_elements;
        m_out += u'<' + tagName + attributesOf(tag, e) + u'>';
        o.inlineTag = isInline(tag);
        if (!o.inlineTag)
            m_run = 0;
        if (isVoid(tag)) {
            if (o.spill)
                endSpill();
            return false;
        }
        o.close = u"</"_s + tagName + u'>';
        o.kept = true;
        ++m_depth;
        m_parents.push_back(tag);
        if (tag == GUMBO_TAG_PRE) {
            ++m_pre;
            // The parser drops one line break right after <pre>: a text that
            // starts with one gets another, so that it keeps its own.
            if (e.children.length > 0) {
                const auto *first = static_cast<const GumboNode *>(e.children.data[0]);
                if ((first->type == GUMBO_NODE_TEXT || first->type == GUMBO_NODE_WHITESPACE) && first->v.text.text
                    && first->v.text.text[0] == '\n')
                    m_out += u'\n';
            }
        }
        return true;
    }

    // An image: handed to the caller (or written as a web image) while the
    // budgets last, its alt text after them. The caller's form counts as one
    // element; it may be one level deep, so it is not used at the depth limit.
    void image(const GumboElement &e, QString &out)
    {
        const HtmlImage image { attribute(e, "src"), attribute(e, "alt") };
        const bool hook = bool(m_options.image);
        if (++m_images > m_options.maxImages || m_elements >= m_options.maxElements
            || (hook && m_depth >= m_options.maxDepth)) {
            out += text(image.alt);
            return;
        }
        const QString html = hook ? m_options.image(image) : defaultImage(image);
        if (html.isEmpty())
            return;
        ++m_elements;
        m_run = 0;
        out += html;
    }

    // Text, escaped. In preformatted text each line break costs like an
    // element, and past the budget it becomes a space; past the text budget
    // the text ends in an ellipsis; a run longer than maxTextRun without a
    // place to break a line gets a zero-width space (the line breaker costs
    // the square of an unbroken run).
    QString text(QString value)
    {
        if (m_pre > 0) {
            for (qsizetype i = value.indexOf(u'\n'); i >= 0; i = value.indexOf(u'\n', i + 1)) {
                if (m_elements++ >= m_options.maxElements)
                    value[i] = u' ';
            }
        }
        qsizetype counted = 0;
        for (const QChar c : std::as_const(value))
            counted += c != zeroWidthSpace;
        if (counted > m_textLeft) {
            // Cut where the count of the kept characters reaches the budget
            // less one, then the ellipsis.
            qsizetype keep = 0;
            qsizetype i = 0;
            while (i < value.size() && keep < m_textLeft - 1) {
                if (value[i] != zeroWidthSpace)
                    ++keep;
                ++i;
            }
            value.truncate(i);
            if (m_textLeft > 0)
                value += QChar(0x2026);
            m_textLeft = 0;
        } else {
            m_textLeft -= counted;
        }
        if (m_options.maxTextRun > 0) {
            QString broken;
            bool changed = false;
            for (qsizetype i = 0; i < value.size(); ++i) {
                const QChar c = value[i];
                if (breaksRun(c)) {
                    m_run = 0;
                } else if (++m_run > m_options.maxTextRun) {
                    if (!changed) {
                        broken.reserve(value.size() + value.size() / m_options.maxTextRun + 1);
                        broken = value.left(i);
                        changed = true;
                    }
                    broken += QChar(zeroWidthSpace);
                    m_run = 1;
                }
                if (changed)
                    broken += c;
            }
            if (changed)
                value = std::move(broken);
        }
        return escaped(value);
    }

    const HtmlSanitizeOptions &m_options;
    QString m_out;
    int m_depth = 0;
    int m_elements = 0;
    int m_images = 0;
    int m_pre = 0; // open <pre> elements
    qsizetype m_textLeft;
    int m_run = 0; // characters since the last place a line may break
    std::vector<bool> m_tables; // the table ancestors: kept or not
    std::vector<int> m_tableRows;
    std::vector<int> m_rowCells;
    std::vector<QString> m_spills; // per table ancestor: what follows its end
    std::vector<QString> m_saved; // the output around each spill being written
    std::vector<GumboTag> m_parents; // the kept elements the output is in
};

// Parses `input` with the tree in `arena` (never gumbo_destroy_output: the
// arena holds the whole tree and goes at once).
const GumboOutput *parse(const QByteArray &input, Arena &arena)
{
    GumboOptions gumbo = kGumboDefaultOptions;
    gumbo.allocator = &Arena::allocateFn;
    gumbo.deallocator = &Arena::freeFn;
    gumbo.userdata = &arena;
    gumbo.max_errors = 0;
    return gumbo_parse_with_options(&gumbo, input.constData(), size_t(input.size()));
}

} // namespace

QString sanitizePanelHtml(const QString &html, const HtmlSanitizeOptions &options)
{
    const QByteArray input = NestingBound(html.left(options.maxInputLength).toUtf8(), options.maxParseDepth).run();
    Arena arena;
    const GumboOutput *output = parse(input, arena);
    if (!output || !output->document)
        return {};
    Writer writer(options);
    QString out = writer.write(output->document);
    // A parser drops white space before the first content of a document, so
    // leading white space would not survive the view's own parse (and is not
    // drawn anyway): leave it out, so the output reads back as itself.
    qsizetype start = 0;
    while (start < out.size() && QStringView(u" \t\n\f\r").contains(out.at(start)))
        ++start;
    if (start > 0)
        out.remove(0, start);
    return out;
}

namespace detail {

QByteArray boundHtmlNesting(const QByteArray &html, int cap)
{
    return NestingBound(html, cap).run();
}

int parsedDepth(const QByteArray &html)
{
    Arena arena;
    const GumboOutput *output = parse(html, arena);
    if (!output || !output->document)
        return 0;
    int deepest = 0;
    std::vector<std::pair<const GumboNode *, int>> stack { { output->document, 0 } };
    while (!stack.empty()) {
        const auto [node, depth] = stack.back();
        stack.pop_back();
        deepest = std::max(deepest, depth);
        const GumboVector *children = node->type == GUMBO_NODE_DOCUMENT ? &node->v.document.children
            : (node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE) ? &node->v.element.children
                                                                                      : nullptr;
        if (!children)
            continue;
        for (unsigned i = 0; i < children->length; ++i)
            stack.push_back({ static_cast<const GumboNode *>(children->data[i]), depth + 1 });
    }
    return deepest;
}

} // namespace detail

} // namespace tv::richtext
