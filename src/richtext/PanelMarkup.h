#pragma once

// Panel content (notice bodies, knowledge articles) is HTML, Markdown or
// plain text: the two Markdown tests (notices, articles) and the conversion
// to the HTML that the document views show (through the sanitizer after it).

#include <QString>
#include <functional>

namespace tv::richtext {

// White space in the panel content rules is the JavaScript set: ASCII
// blanks and line breaks, no-break space, the Unicode spaces U+1680,
// U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, the ideographic space
// U+3000 and U+FEFF. The panel's web front ends apply the same rules, so a
// notice is Markdown (or folds its blanks) the same way there and here.
// `panelPattern` writes every "\s" of a pattern source as that set.
QString panelPattern(QString source);
bool isPanelSpace(QChar c);
// The text without panel white space at either end.
QString trimPanelSpace(const QString &text);

// The notice test: twelve Markdown patterns, the first match answers.
bool looksLikeMarkdown(const QString &text);
// The article test: the first eleven patterns, else at least four lines and no "<".
bool looksLikeMarkdownArticle(const QString &text);
// Whether the text holds an HTML tag ("<" and a letter, a ">" later; any case).
bool containsHtmlTag(const QString &text);

// Markdown (GitHub dialect: tables, strikethrough, task lists, bare web and
// e-mail links; raw HTML kept) to HTML; the output ends with a line break.
// Beyond what the converter writes: every heading gets an id (GitHub's slug
// of its text, "-1", "-2" after repeats), a task item's check box becomes a
// box glyph (the document view draws no form controls), and a code span that
// holds only a colour ("#rgb", "#rrggbb", "rgb(r, g, b)", "hsl(h, s%, l%)")
// is followed inside the span by a dot in that colour.
QString markdownToHtml(const QString &markdown);

// GitHub's heading slug: lower case, everything but letters, digits, blanks,
// "-" and "_" removed, blanks made "-".
QString headingSlug(const QString &text);

// The HTML to show for panel content: Markdown converted when `test` accepts
// it, HTML as it is, plain text wrapped in one paragraph (not escaped).
QString panelContentToHtml(const QString &text, const std::function<bool(const QString &)> &test);

} // namespace tv::richtext
