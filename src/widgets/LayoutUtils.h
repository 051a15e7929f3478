#pragma once

// Sizes that follow the user's text scale, the dialog frame's measures and
// the title bar height; emptying a layout.

#include <QColor>
#include <QFont>

class QLayout;

namespace tv::widgets {

inline constexpr int titleBarHeight = 28;

// size × (1 + (textScale − 1) / 2): half of the text-scale change.
double scaleSize(double size);
double scaleSize(double size, double textScale);
// size × min(1, 1 + (textScale − 1) / 2): shrinks, never grows.
double scaleSizeNoGrow(double size);
double scaleSizeNoGrow(double size, double textScale);
// The width of n grid columns of 80 with gaps of 14 (none after the last); 0 when negative.
double columnsWidth(int n);
double columnsWidth(int n, double textScale);
// The top inset given to the content below the window's edge: an inset of
// more than 30 % of the view's height becomes 20 (a short window keeps room
// for its content).
double effectiveTopInset(double topInset, double viewHeight);
// The colour at alpha 204 (80 %); an invalid colour (a style without colour) stays as it is.
QColor softenTextColor(const QColor &color);

// Takes every item out of `layout` (nested layouts emptied likewise). Its
// widgets are hidden, leave their parent at once (a search of the page no
// longer finds them) and are deleted on the next turn of the event loop (one
// of them may be the button whose click is being handled).
void clearLayout(QLayout *layout);

} // namespace tv::widgets
