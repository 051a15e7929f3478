/*
 * Turns a list of notices into one line of plain text for scrolling. Title and content of each
 * notice are cleaned separately by stripHtmlForMarquee, then paired, and the items that are not
 * empty are joined. The cleaning steps depend on their order, since each works on the output of
 * the one before.
 */
#include "panel/NoticeMarqueeText.h"

#include "panel/PanelContent.h"

#include <QRegularExpression>
#include <QStringList>

using namespace Qt::StringLiterals;

namespace tv::panel {

namespace {

bool keptCodePoint(char32_t c)
{
    return (c >= 0x20 && c <= 0x7E) || (c >= 0xA0 && c <= 0x24F) || (c >= 0x2000 && c <= 0x206F) || (c >= 0x2E80 && c <= 0x9FFF)
        || (c >= 0x3000 && c <= 0x30FF) || (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xF900 && c <= 0xFAFF)
        || (c >= 0xFF00 && c <= 0xFFEF);
}

QString keepPrintable(const QString &text)
{
    QString out;
    out.reserve(text.size());
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < n && text.at(i + 1).isLowSurrogate()) {
            // Every kept range lies in the basic plane: a pair is always dropped.
            ++i;
            continue;
        }
        // Half a pair on its own is no character and is dropped as well.
        if (c.isSurrogate())
            continue;
        if (keptCodePoint(c.unicode()))
            out.append(c);
    }
    return out;
}

QString textOf(const Json &notice, const char *key)
{
    if (!notice.is_object())
        return QString();
    const auto it = notice.find(key);
    // A value of another type, such as a number or null, counts as missing.
    if (it == notice.end() || !it->is_string())
        return QString();
    return QString::fromStdString(it->get<std::string>());
}

} // namespace

QString noticeMarqueeSeparator()
{
    return u"\u3000\u3000\u25C6\u3000\u3000"_s;
}

QString stripHtmlForMarquee(const QString &text)
{
    static const QRegularExpression lineBreak(panelPattern(u"<br\\s*/?>"_s));
    static const QRegularExpression tag(u"<[^>]*>"_s);
    static const QRegularExpression numeric(u"&#x?[0-9a-fA-F]+;"_s);
    static const QRegularExpression spaces(panelPattern(u"\\s+"_s));

    QString s = text;
    s.replace(lineBreak, u" "_s);
    // Tags go before the entities are decoded, so an escaped "&lt;b&gt;" is not taken for a tag
    // and ends up as the visible text "<b>".
    s.remove(tag);
    // Numeric references go, except the apostrophe, which the entity step decodes.
    QString kept;
    // `last` is the end of the previous match, and the text between matches is copied.
    // "a&#8212;b&#39;c" becomes "ab&#39;c" here and "ab'c" further down.
    qsizetype last = 0;
    for (auto it = numeric.globalMatch(s); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        kept += QStringView(s).mid(last, m.capturedStart() - last);
        if (m.capturedView() == u"&#39;")
            kept += m.capturedView();
        last = m.capturedEnd();
    }
    // Adds the text after the last match, or the whole string when nothing matched.
    kept += QStringView(s).mid(last);
    s = kept;
    s.replace(u"&nbsp;"_s, u" "_s);
    s.replace(u"&amp;"_s, u"&"_s);
    s.replace(u"&lt;"_s, u"<"_s);
    s.replace(u"&gt;"_s, u">"_s);
    s.replace(u"&quot;"_s, u"\""_s);
    s.replace(u"&#39;"_s, u"'"_s);
    s.replace(u"&apos;"_s, u"'"_s);
    s = keepPrintable(s);
    s.replace(spaces, u" "_s);
    return trimPanelSpace(s);
}

QString noticeMarqueeText(const QList<Json> &notices)
{
    QStringList items;
    for (const Json &notice : notices) {
        const QString title = stripHtmlForMarquee(textOf(notice, "title"));
        const QString content = stripHtmlForMarquee(textOf(notice, "content"));
        QString item;
        // Judged after cleaning: a title made only of tags is empty, so the content stands alone
        // without a colon.
        if (!title.isEmpty() && !content.isEmpty())
            item = title + u"\uFF1A"_s + content;
        else
            item = title.isEmpty() ? content : title;
        if (!item.isEmpty())
            items.append(item);
    }
    // The separator stands only between items; a single notice has none and no notices give an
    // empty string.
    return items.join(noticeMarqueeSeparator());
}

} // namespace tv::panel
