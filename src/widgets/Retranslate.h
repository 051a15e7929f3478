#pragma once

// How the open views follow a language change: a view reads its message texts
// in one retranslate step, which runs once when it is registered and again
// after every change of the current language (AppLocalizations::localeChanged),
// for as long as its owner lives. Steps run in the order they were registered,
// so a page's own step runs before those of the children it builds later.
//
// A page whose texts all come from one build function registers that function
// (or its rebuild) as its step; a page with a few fixed texts registers a step
// that sets them. bindText is the shorthand for one label or button.

#include <QString>
#include <functional>

class QObject;
class QLabel;
class QAbstractButton;
class QWidget;

namespace tv::widgets {

// Runs `step` now and after each language change while `owner` lives.
void retranslate(QObject *owner, std::function<void()> step);
// The same without the first run (the owner has just set its texts).
void retranslateLater(QObject *owner, std::function<void()> step);

// The label's (button's, widget tooltip's) text from `text`, now and after each language change.
void bindText(QLabel *label, std::function<QString()> text);
void bindText(QAbstractButton *button, std::function<QString()> text);
void bindToolTip(QWidget *widget, std::function<QString()> text);

} // namespace tv::widgets
