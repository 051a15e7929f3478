#pragma once

// The "PRE" corner banner over the whole application while
// GlobalState.isPreRelease is set (a development build); a normal start
// clears the flag before the view is built and shows none.

class QWidget;

namespace tv::app {

// `content` inside a holder whose top-end corner carries the banner when
// `preRelease` is set; `content` itself otherwise. The banner lets every
// click through.
QWidget *wrapInPreReleaseBanner(QWidget *content, bool preRelease);

} // namespace tv::app
