#pragma once

// Small routines over the panel's loosely typed data: value readers that
// never fail and the one format of a panel time. The Markdown tests and the
// conversion of content to HTML are richtext's (named here as well).

#include "base/Json.h"
#include "richtext/PanelMarkup.h"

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

// The content conversion lives below the kit (richtext/PanelMarkup.h); the
// panel's code and its pages name it here too.
using tv::richtext::containsHtmlTag;
using tv::richtext::headingSlug;
using tv::richtext::isPanelSpace;
using tv::richtext::looksLikeMarkdown;
using tv::richtext::looksLikeMarkdownArticle;
using tv::richtext::markdownToHtml;
using tv::richtext::panelContentToHtml;
using tv::richtext::panelPattern;
using tv::richtext::trimPanelSpace;

} // namespace tv::panel
