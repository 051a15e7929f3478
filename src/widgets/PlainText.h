#pragma once

// Outside text (proxy and group names, log payloads, panel messages, notice
// titles, release notes, addresses from the remote configuration) is shown
// as it is, never as markup: a label takes Qt::PlainText, a tool tip goes
// through plainToolTip. Rich text would lay out hostile markup (22 nested
// tables freeze the window) and read the files it names as pictures or style
// sheets.

#include <QString>

namespace tv::widgets {

// A tool tip that shows `text` as it is (tool tips take markup when the text
// looks like it); empty for an empty text.
QString plainToolTip(const QString &text);

} // namespace tv::widgets
