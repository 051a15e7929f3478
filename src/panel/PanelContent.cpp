#include "panel/PanelContent.h"

#include <QDateTime>
#include <QRegularExpression>
#include <cmath>
#include <limits>
#include <md4c-html.h>

using namespace Qt::StringLiterals;

namespace tv::panel {

namespace {

std::optional<qint64> readInteger(const Json &value)
{
    if (value.is_number_integer())
        return value.is_number_unsigned() ? qint64(value.get<quint64>()) : value.get<qint64>();
    if (value.is_number_float()) {
        const double d = value.get<double>();
        if (!std::isfinite(d) || std::abs(d) >= 9.2e18)
            return std::nullopt;
        return qint64(std::trunc(d));
    }
    if (value.is_string()) {
        bool ok = false;
        const qint64 n = QString::fromStdString(value.get<std::string>()).trimmed().toLongLong(&ok);
        if (ok)
            return n;
    }
    return std::nullopt;
}

// The patterns in test order; the notice test uses all twelve, the article test the first eleven.
const QList<QRegularExpression> &markdownPatterns()
{
    static const QList<QRegularExpression> patterns = [] {
        const char *sources[] = {
            R"(^#{1,6}\s)", R"(\*\*.*\*\*)", R"(\*[^*\n]+\*)", R"(\[.*?\]\(.*?\))", R"(!\[.*?\]\(.*?\))",
            R"(^[-*+]\s)",  R"(^\d+\.\s)",   R"(^---+$)",      R"(^```)",           R"(`[^`]+`)",
            R"(^>\s)",      R"(^\|.*\|$)",
        };
        QList<QRegularExpression> list;
        for (const char *source : sources) {
            QRegularExpression re(QString::fromLatin1(source), QRegularExpression::MultilineOption);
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

} // namespace

qint64 asIntOrZero(const Json &value)
{
    return readInteger(value).value_or(0);
}

std::optional<qint64> asIntOrNull(const Json &value)
{
    return readInteger(value);
}

QString asTextOrEmpty(const Json &value)
{
    if (value.is_null())
        return QString();
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    return QString::fromStdString(value.dump());
}

QString formatPanelTime(qint64 seconds)
{
    return QDateTime::fromSecsSinceEpoch(seconds).toLocalTime().toString(u"yyyy-MM-dd HH:mm"_s);
}

bool looksLikeMarkdown(const QString &text)
{
    if (text.trimmed().isEmpty())
        return false;
    return matchesAny(text, 12);
}

bool looksLikeMarkdownArticle(const QString &text)
{
    if (text.trimmed().isEmpty())
        return false;
    if (matchesAny(text, 11))
        return true;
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
    return QString::fromUtf8(output);
}

QString panelContentToHtml(const QString &text, const std::function<bool(const QString &)> &test)
{
    if (test && test(text))
        return markdownToHtml(text);
    if (containsHtmlTag(text))
        return text;
    return u"<p>"_s + text + u"</p>"_s;
}

} // namespace tv::panel
