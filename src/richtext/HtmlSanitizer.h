#pragma once

// Panel HTML (notice bodies, articles, Markdown output with raw HTML in it) is
// outside input: before it reaches a rich-text view it is parsed by a real
// HTML parser (gumbo, the HTML5 tree construction) and written out again from
// an allow-list of tags and attributes. Everything else goes: scripts, styles,
// forms, frames, links to local files, style sheets and any attribute that
// names a resource other than an image's web address.
//
// Rich-text layout is far from linear in some shapes (each nested table
// doubles the cost), so the output is also bounded: elements nested deeper
// than maxDepth, tables inside more than maxTableDepth tables and cells past
// the limits lose their tags and keep their text (text that would then stand
// directly in a table follows the table). The text is bounded too: a length
// in all, and no run without a place to break a line longer than
// maxTextRun (the line breaker costs the square of an unbroken run). The
// parse is iterative and its tree lives in one arena, so no input depth can
// exhaust the stack.
//
// The output is a fixed point: sanitizing it again (with the same options and
// no image hook) gives it back unchanged.

#include <QString>
#include <functional>

namespace tv::richtext {

struct HtmlImage
{
    QString src; // as written (trimmed), any scheme
    QString alt;
};

struct HtmlSanitizeOptions
{
    // Elements deeper than this keep only their content.
    int maxDepth = 12;
    // Tables inside this many tables keep only their text.
    int maxTableDepth = 3;
    // Cells of one row, rows of one table; the rest keep only their text.
    int maxTableColumns = 32;
    int maxTableRows = 1000;
    // Elements and line breaks (of <pre> text too) written in all: the
    // rich-text import costs about the same for each. Later elements keep
    // only their content, later breaks become spaces.
    int maxElements = 2000;
    // Images handed to `image`; later ones leave only their alt text.
    int maxImages = 100;
    // Start tags that would open more elements than this are left out before
    // the parse (the parser's cost grows with the square of the nesting).
    int maxParseDepth = 128;
    // Longer input is cut here (in UTF-16 units) before it is parsed.
    qsizetype maxInputLength = 2 * 1024 * 1024;
    // Characters of text written in all (UTF-16 units, zero-width spaces not
    // counted); the text past it is left out, an ellipsis marking the cut.
    // 100,000 is about forty printed pages, far beyond any notice or article.
    qsizetype maxTextLength = 100000;
    // A run of text this long without a place to break a line (white space
    // or a zero-width space) gets a zero-width space; 0: runs stay as they are.
    int maxTextRun = 200;
    // The HTML put in place of each image, in document order; it is inserted
    // as it is and counts as one element. It must be inline and at most one
    // element deep (an <img>, or a <span> holding text): it is never a block
    // or a table, which would escape the bounds above. At the depth limit an
    // image leaves its alt text instead. None: an <img> with its src when
    // that is an http(s) address (and its alt), nothing otherwise.
    std::function<QString(const HtmlImage &)> image;
};

QString sanitizePanelHtml(const QString &html, const HtmlSanitizeOptions &options = {});

namespace detail {
// The input with the start tags left out that the parse-depth bound drops.
QByteArray boundHtmlNesting(const QByteArray &html, int cap);
// The deepest element of the parser's tree of `html` (the document's root is 0).
int parsedDepth(const QByteArray &html);
} // namespace detail

} // namespace tv::richtext
