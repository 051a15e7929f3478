#pragma once

// Small routines over the panel's loosely typed data and free-text content:
// value readers that never fail, the one format of a panel time, the two
// Markdown tests (notices, knowledge articles) and the conversion of content
// to the HTML that the document views show.

#include "base/Json.h"

#include <QString>
#include <functional>
#include <optional>

namespace tv::panel {

// An integer as it is, another number truncated toward zero, a text holding an
// integer parsed; anything else (none, bool, list, object, other text) 0.
qint64 asIntOrZero(const Json &value);
// Like asIntOrZero, but none where that gives 0 for a value that is not a number.
std::optional<qint64> asIntOrNull(const Json &value);
// None → ""; a text as it is; anything else its text form (12 → "12").
QString asTextOrEmpty(const Json &value);

// The local time of `seconds` since the epoch as "yyyy-MM-dd HH:mm".
QString formatPanelTime(qint64 seconds);

// The notice test: twelve Markdown patterns, the first match answers.
bool looksLikeMarkdown(const QString &text);
// The article test: the first eleven patterns, else at least four lines and no "<".
bool looksLikeMarkdownArticle(const QString &text);
// Whether the text holds an HTML tag ("<" and a letter, a ">" later; any case).
bool containsHtmlTag(const QString &text);

// Markdown (GitHub dialect, raw HTML kept) to HTML; the output ends with a line break.
QString markdownToHtml(const QString &markdown);

// The HTML to show for panel content: Markdown converted when `test` accepts
// it, HTML as it is, plain text wrapped in one paragraph (not escaped).
QString panelContentToHtml(const QString &text, const std::function<bool(const QString &)> &test);

} // namespace tv::panel
