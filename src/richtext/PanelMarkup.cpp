/*
 * Decides whether panel text is Markdown, HTML or plain text and produces the HTML for it. A
 * caller hands one of the two Markdown tests to panelContentToHtml, which converts accepted text
 * with md4c and otherwise passes HTML through or wraps the text in a paragraph. The converter's
 * output then runs through string passes for headings, check boxes and colours, which copy the
 * stretches between their matches unchanged. Both tests share one list of patterns, compiled on
 * first use, and differ in how many they try.
 */
#include "richtext/PanelMarkup.h"

#include <QHash>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <limits>
#include <md4c-html.h>

using namespace Qt::StringLiterals;

namespace tv::richtext {

namespace {

// The patterns in test order; the notice test uses all twelve, the article test the first eleven.
const QList<QRegularExpression> &markdownPatterns()
{
    static const QList<QRegularExpression> patterns = [] {
        // The tests choose patterns by position through the counts 12 and 11, so the table row,
        // which only the notice test uses, has to stay last.
        const char *sources[] = {
            R"(^#{1,6}\s)", R"(\*\*.*\*\*)", R"(\*[^*\n]+\*)", R"(\[.*?\]\(.*?\))", R"(!\[.*?\]\(.*?\))",
            R"(^[-*+]\s)",  R"(^\d+\.\s)",   R"(^---+$)",      R"(^```)",           R"(`[^`]+`)",
            R"(^>\s)",      R"(^\|.*\|$)",
        };
        QList<QRegularExpression> list;
        for (const char *source : sources) {
            // Multiline lets ^ and $ match at every line, so a heading or list item in the middle
            // of a text is found too.
            QRegularExpression re(panelPattern(QString::fromLatin1(source)), QRegularExpression::MultilineOption);
            re.optimize();
            list.append(re);
        }
        return list;
    }();
    return patterns;
}

bool matchesAny(const QString &text, int count)
{
    const auto &patterns = markdownPatterns();
    for (int i = 0; i < count; ++i) {
        if (patterns[i].match(text).hasMatch())
            return true;
    }
    return false;
}

void appendOutput(const MD_CHAR *text, MD_SIZE size, void *userdata)
{
    static_cast<QByteArray *>(userdata)->append(text, qsizetype(size));
}

QString decodeBasicEntities(QString s)
{
    s.replace(u"&quot;"_s, u"\""_s);
    s.replace(u"&lt;"_s, u"<"_s);
    s.replace(u"&gt;"_s, u">"_s);
    // Ampersands come last: "&amp;lt;" has to end as the text "&lt;", while decoding them first
    // would turn it into "<".
    s.replace(u"&amp;"_s, u"&"_s);
    return s;
}

// "<hN>" of the converter's output with GitHub's ids.
QString addHeadingIds(const QString &html)
{
    // The back reference pairs a heading with the end tag of its own level. Only bare start tags
    // match, so a raw HTML heading with attributes stays as written.
    static const QRegularExpression heading(u"<h([1-6])>(.*?)</h\\1>"_s, QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression tag(u"<[^>]*>"_s);
    QHash<QString, int> seen;
    QString out;
    qsizetype last = 0;
    for (auto it = heading.globalMatch(html); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        out += QStringView(html).mid(last, m.capturedStart() - last);
        last = m.capturedEnd();
        QString inner = m.captured(2);
        // Tags go before entities are decoded, or an escaped "&lt;b&gt;" in the text would be
        // taken for a tag. "A &amp; B" gives "a--b": the "&" drops out and both blanks become "-".
        QString slug = headingSlug(decodeBasicEntities(inner.remove(tag)));
        // Counted under the slug without its suffix: three headings "Setup" become setup, setup-1
        // and setup-2.
        const int count = seen.value(slug, 0);
        seen.insert(slug, count + 1);
        if (count > 0)
            slug += u"-"_s + QString::number(count);
        out += u"<h"_s + m.captured(1) + u" id=\""_s + slug.toHtmlEscaped() + u"\">"_s + m.captured(2) + u"</h"_s
            + m.captured(1) + u">"_s;
    }
    out += QStringView(html).mid(last);
    return out;
}

QString replaceTaskBoxes(QString html)
{
    static const QRegularExpression box(u"<input\\b[^>]*\\btype=\"checkbox\"[^>]*>"_s);
    QString out;
    qsizetype last = 0;
    for (auto it = box.globalMatch(html); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        out += QStringView(html).mid(last, m.capturedStart() - last);
        last = m.capturedEnd();
        out += m.capturedView().contains(u" checked") ? u"\u2611 "_s : u"\u2610 "_s;
    }
    out += QStringView(html).mid(last);
    return out;
}

QString hexColor(int r, int g, int b)
{
    return u"#%1%2%3"_s.arg(r, 2, 16, QLatin1Char('0')).arg(g, 2, 16, QLatin1Char('0')).arg(b, 2, 16, QLatin1Char('0'));
}

// The colour a code span names as "#rrggbb", or none.
std::optional<QString> codeSpanColor(const QString &code)
{
    static const QRegularExpression hex(u"^#(?:[0-9a-fA-F]{3}|[0-9a-fA-F]{6})$"_s);
    static const QRegularExpression rgb(u"^rgb\\(\\s*(\\d{1,3})\\s*,\\s*(\\d{1,3})\\s*,\\s*(\\d{1,3})\\s*\\)$"_s);
    static const QRegularExpression hsl(
        u"^hsl\\(\\s*(\\d{1,3})\\s*,\\s*(\\d{1,3})%\\s*,\\s*(\\d{1,3})%\\s*\\)$"_s);
    if (hex.match(code).hasMatch()) {
        if (code.size() == 7)
            return code.toLower();
        const QString c = code.toLower();
        return u"#"_s + c[1] + c[1] + c[2] + c[2] + c[3] + c[3];
    }
    if (const auto m = rgb.match(code); m.hasMatch()) {
        const int r = m.captured(1).toInt(), g = m.captured(2).toInt(), b = m.captured(3).toInt();
        // The expression lets three digits reach 999, so the range is checked here: rgb(300, 0, 0)
        // is no colour.
        if (r <= 255 && g <= 255 && b <= 255)
            return hexColor(r, g, b);
        return std::nullopt;
    }
    if (const auto m = hsl.match(code); m.hasMatch()) {
        const int h = m.captured(1).toInt(), s = m.captured(2).toInt(), l = m.captured(3).toInt();
        if (h > 360 || s > 100 || l > 100)
            return std::nullopt;
        // The CSS conversion.
        const double sf = s / 100.0, lf = l / 100.0;
        const double a = sf * std::min(lf, 1 - lf);
        // The offsets 0, 8 and 4 select red, green and blue. For hsl(120, 100%, 50%) a is 0.5 and
        // k is 4, 0 and 8, which gives 0, 1 and 0, so "#00ff00".
        auto channel = [&](int n) {
            const double k = std::fmod(n + h / 30.0, 12.0);
            const double v = lf - a * std::max(-1.0, std::min({k - 3, 9 - k, 1.0}));
            return int(std::lround(v * 255));
        };
        return hexColor(channel(0), channel(8), channel(4));
    }
    return std::nullopt;
}

QString addColorSwatches(const QString &html)
{
    static const QRegularExpression span(u"<code>([^<\\n]{4,40})</code>"_s);
    QString out;
    qsizetype last = 0;
    for (auto it = span.globalMatch(html); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const std::optional<QString> color = codeSpanColor(m.captured(1));
        // Since last stays put, the skipped span goes out untouched with the next stretch or the
        // tail.
        if (!color)
            continue;
        out += QStringView(html).mid(last, m.capturedStart() - last);
        last = m.capturedEnd();
        out += u"<code>"_s + m.captured(1) + u" <span style=\"color: "_s + *color + u";\">\u25CF</span></code>"_s;
    }
    out += QStringView(html).mid(last);
    return out;
}

} // namespace

bool looksLikeMarkdown(const QString &text)
{
    if (trimPanelSpace(text).isEmpty())
        return false;
    return matchesAny(text, 12);
}

bool looksLikeMarkdownArticle(const QString &text)
{
    if (trimPanelSpace(text).isEmpty())
        return false;
    if (matchesAny(text, 11))
        return true;
    // Three line breaks make four parts, and a break at the very end counts as one of them.
    return text.split(QLatin1Char('\n')).size() > 3 && !text.contains(QLatin1Char('<'));
}

bool containsHtmlTag(const QString &text)
{
    static const QRegularExpression tag(u"<[a-z][\\s\\S]*>"_s, QRegularExpression::CaseInsensitiveOption);
    return tag.match(text).hasMatch();
}

QString markdownToHtml(const QString &markdown)
{
    const QByteArray input = markdown.toUtf8();
    QByteArray output;
    md_html(input.constData(), MD_SIZE(input.size()), appendOutput, &output, MD_DIALECT_GITHUB, 0);
    if (!output.endsWith('\n'))
        output.append('\n');
    QString html = QString::fromUtf8(output);
    // Headings come first: a dot already added to a code span would leave its blank in the slug,
    // and a heading of the code span "#fff" would get the id "fff-" instead of "fff".
    if (html.contains(u"<h"))
        html = addHeadingIds(html);
    if (html.contains(u"<input"))
        html = replaceTaskBoxes(html);
    if (html.contains(u"<code>"))
        html = addColorSwatches(html);
    return html;
}

QString headingSlug(const QString &text)
{
    QString slug;
    for (const QChar c : text.toLower()) {
        // "What's New?" gives "whats-new". Combining marks stay with their letters, and a tab is
        // dropped, since only U+0020 becomes "-".
        if (c.isLetterOrNumber() || c == u'_' || c == u'-' || c.isMark())
            slug.append(c);
        else if (c == u' ')
            slug.append(u'-');
    }
    return slug;
}

QString panelPattern(QString source)
{
    static const QString set = u"[\\t\\n\\x{0B}\\f\\r \\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}\\x{FEFF}]"_s;
    // The set is a whole bracket expression, so a source may use "\s" only outside brackets of its
    // own.
    return source.replace(u"\\s"_s, set);
}

bool isPanelSpace(QChar c)
{
    // Has to name the same characters as the set in panelPattern, or trimming and matching would
    // disagree.
    const char16_t u = c.unicode();
    return u == u' ' || (u >= 0x09 && u <= 0x0D) || u == 0xA0 || u == 0x1680 || (u >= 0x2000 && u <= 0x200A) || u == 0x2028
        || u == 0x2029 || u == 0x202F || u == 0x205F || u == 0x3000 || u == 0xFEFF;
}

QString trimPanelSpace(const QString &text)
{
    qsizetype begin = 0, end = text.size();
    while (begin < end && isPanelSpace(text.at(begin)))
        ++begin;
    while (end > begin && isPanelSpace(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

QString panelContentToHtml(const QString &text, const std::function<bool(const QString &)> &test)
{
    // Markdown is tested first, so that Markdown with raw HTML in it is still converted. Without a
    // test the text can only be HTML or plain.
    if (test && test(text))
        return markdownToHtml(text);
    if (containsHtmlTag(text))
        return text;
    return u"<p>"_s + text + u"</p>"_s;
}

} // namespace tv::richtext
