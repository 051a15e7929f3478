#pragma once

// Small views the profiles pages share: the action
// menu of a card's menu button, and the message dialogs of the script flows
// and the landing proxy page (an icon above the title, a content block, the
// buttons at the end) with their progress form.

#include "widgets/AppDialog.h"
#include "widgets/PopupMenu.h"

#include <QColor>
#include <QWidget>
#include <optional>

class QLabel;
class QVariantAnimation;

namespace tv::pages::profiles {

// Opens the menu of `items` at the button (on its navigator).
widgets::Route *openActionMenu(QWidget *button, QList<widgets::ActionMenuItem> items);

struct MessageDialogButton
{
    QString label;
    bool filled = false;
    QVariant result; // invalid: closes with none
};

// A centred modal dialog: an optional icon glyph in `iconColor`, an optional
// title, then `content`, then the buttons (none: a progress dialog).
class MessageDialog : public QWidget
{
    Q_OBJECT
public:
    MessageDialog(char32_t icon, const QColor &iconColor, const QString &title, QWidget *content,
                  QList<MessageDialogButton> buttons, QWidget *parent = nullptr);
    QString title() const { return m_title; }
    QString text() const; // every label's text, joined by new lines (tests)

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_title;
};

// A progress dialog: the ring and the texts under it; not dismissible.
widgets::DialogRoute *showProgressDialog(const QWidget *context, const QString &text, const QString &detail = {});

// The dialog with a content text, awaited: the chosen button's result, or none.
QCoro::Task<widgets::RouteResult> execMessageDialog(const QWidget *context, char32_t icon, QColor iconColor, QString title,
                                                     QWidget *content, QList<MessageDialogButton> buttons,
                                                     bool dismissible = true);

// A label for a dialog's content (word-wrapped, selectable).
QLabel *dialogText(const QString &text, const QColor &color = {}, bool bold = false, bool small = false);

} // namespace tv::pages::profiles
