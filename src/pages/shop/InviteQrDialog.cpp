/*
 * Builds the content of the QR dialog and shows it with its two buttons. openInviteQrDialog turns
 * the code into its invite link, the content draws that link into a box, and Save hands the dialog
 * and that box to InvitePageState::saveQrImage. Cancel and closeInviteQrDialog both close through
 * Route::closeFrom.
 */
#include "pages/shop/InviteQrDialog.h"

#include "l10n/Texts.h"
#include "pages/shop/InviteLink.h"
#include "pages/shop/InvitePage.h"
#include "pages/shop/InviteWidgets.h"
#include "pages/shop/PurchaseEnv.h"
#include "widgets/AppDialog.h"
#include "widgets/Buttons.h"
#include "widgets/KitTheme.h"
#include "widgets/QrImage.h"

#include <QLabel>
#include <QVBoxLayout>

namespace tv::pages::shop {

using widgets::KitButton;
using widgets::KitTheme;

InviteQrContent::InviteQrContent(const QString &link, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("qrContent"));
    const auto &pal = KitTheme::instance().palette();
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 8);
    v->setSpacing(12);

    // Dark modules on white in the light theme; white ones on the surface in the dark theme.
    widgets::QrImageOptions options;
    if (KitTheme::instance().isDark()) {
        options.dark = Qt::white;
        options.light = pal.surface;
    }
    auto *qr = new widgets::QrView(link, options);
    qr->setFixedSize(200, 200);
    // Both branches set m_box to a 200 by 200 widget named qrBox, so box() has a widget even on
    // failure and the layout keeps its size; only generated() tells a real code from the error
    // panel.
    if (qr->isValid()) {
        qr->setObjectName(QStringLiteral("qrBox"));
        m_box = qr;
        m_generated = true;
    } else {
        // The view has no parent and is in no layout yet, so nothing else would free it.
        delete qr;
        auto *failed = new QWidget;
        failed->setObjectName(QStringLiteral("qrBox"));
        failed->setFixedSize(200, 200);
        auto *fv = new QVBoxLayout(failed);
        fv->addStretch(1);
        auto *icon = inviteIconLabel(0xE000, 40, pal.error); // error
        icon->setAlignment(Qt::AlignCenter);
        fv->addWidget(icon);
        auto *text = new QLabel(texts().qrCodeGenerationFailed());
        text->setObjectName(QStringLiteral("qrFailed"));
        text->setAlignment(Qt::AlignCenter);
        text->setWordWrap(true);
        QPalette p = text->palette();
        p.setColor(QPalette::WindowText, pal.error);
        text->setPalette(p);
        fv->addWidget(text);
        fv->addStretch(1);
        m_box = failed;
    }
    v->addWidget(m_box, 0, Qt::AlignHCenter);
    auto *hint = new QLabel(texts().scanQrCodeOrSaveImage());
    hint->setObjectName(QStringLiteral("qrHint"));
    hint->setAlignment(Qt::AlignCenter);
    hint->setWordWrap(true);
    QPalette p = hint->palette();
    p.setColor(QPalette::WindowText, pal.onSurfaceVariant);
    hint->setPalette(p);
    v->addWidget(hint);
}

void openInviteQrDialog(InvitePageState *state, const QWidget *context, const QString &code)
{
    const auto &msg = texts();
    auto *content = new InviteQrContent(inviteLink(code));
    auto *cancel = new KitButton(KitButton::Kind::text, msg.cancel());
    cancel->setObjectName(QStringLiteral("qrCancel"));
    auto *save = new KitButton(KitButton::Kind::filled, msg.save());
    save->setObjectName(QStringLiteral("qrSave"));
    auto *dialog = new widgets::CommonDialog(msg.qrcode(), content, { cancel, save });
    dialog->setObjectName(QStringLiteral("qrDialog"));
    QObject::connect(cancel, &QAbstractButton::clicked, dialog, [dialog] { widgets::Route::closeFrom(dialog); });
    // The page state can be destroyed while the dialog is open, so the Save handler holds it
    // weakly and does nothing once it is gone.
    QPointer<InvitePageState> s = state;
    QObject::connect(save, &QAbstractButton::clicked, dialog, [s, dialog, content, save, code] {
        if (!s)
            return;
        save->setEnabled(false); // one save per dialog
        // The save goes on after this handler returns: the guarded pointers turn null if the
        // dialog or box is destroyed meanwhile, and the code is captured by value because the
        // reference parameter may not outlive openInviteQrDialog.
        detach(s->saveQrImage(QPointer<QWidget>(dialog), QPointer<QWidget>(content->box()), code));
    });
    widgets::AppDialogOptions options;
    options.context = context;
    widgets::showAppDialog(dialog, options);
}

void closeInviteQrDialog(QWidget *widget)
{
    // Null is accepted, so a caller may pass a guarded pointer whose widget is already gone.
    if (widget)
        widgets::Route::closeFrom(widget);
}

} // namespace tv::pages::shop
