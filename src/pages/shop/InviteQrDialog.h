#pragma once

// The QR dialog of an invite code: the QR code of the code's invite link in
// a box of its own (the picture Save writes), the hint to scan or save it,
// and Cancel and Save.

#include <QPointer>
#include <QString>
#include <QWidget>

namespace tv::pages::shop {

class InvitePageState;

// The dialog's content; `box` is what Save renders.
class InviteQrContent : public QWidget
{
    Q_OBJECT
public:
    explicit InviteQrContent(const QString &link, QWidget *parent = nullptr);
    QWidget *box() const { return m_box; }
    bool generated() const { return m_generated; }

private:
    QWidget *m_box;
    bool m_generated = false;
};

// Opens the dialog over `context`; a tap outside closes it.
void openInviteQrDialog(InvitePageState *state, const QWidget *context, const QString &code);
// Closes the dialog that holds `widget`.
void closeInviteQrDialog(QWidget *widget);

} // namespace tv::pages::shop
