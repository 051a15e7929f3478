#pragma once

// The one line of text that the dashboard's notice bar scrolls: every notice's
// title and content made plain (tags out, entities decoded, characters that
// the bar's fonts cannot be relied on to draw dropped), joined with a
// full-width colon inside a notice and a diamond between notices.

#include "base/Json.h"

#include <QList>
#include <QString>

namespace tv::panel {

// The separator between two notices: two ideographic spaces, a black
// diamond, two ideographic spaces.
QString noticeMarqueeSeparator();

// One title or content made plain, in this order: "<br>" (lower case, with
// optional blanks and slash) becomes a space; other tags go; numeric
// references go, except "&#39;"; the named entities &nbsp; &amp; &lt; &gt;
// &quot; &#39; &apos; are decoded one after another (so "&amp;lt;" gives
// "<"); characters outside the kept ranges (printable ASCII, Latin, general
// punctuation, CJK, kana, Hangul, full-width forms) are dropped; runs of
// white space fold to one space and the ends are trimmed.
QString stripHtmlForMarquee(const QString &text);

// Title "：" content per notice (or the one that is not empty), empty items
// dropped, joined with noticeMarqueeSeparator().
QString noticeMarqueeText(const QList<Json> &notices);

} // namespace tv::panel
