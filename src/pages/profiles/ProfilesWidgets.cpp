/*
 * Builds the popup menus and message dialogs of the pages on the kit's routes. A MessageDialog
 * lays itself out once, in its constructor; a clicked button closes the route around it with that
 * button's result, which execMessageDialog awaits and passes to its caller. The progress form is
 * the same class without buttons and with a barrier that does not dismiss it, so its caller gets
 * the route back to close it.
 */
#include "pages/profiles/ProfilesWidgets.h"

#include "widgets/Buttons.h"
#include "widgets/KitTheme.h"
#include "widgets/LoadBody.h"
#include "widgets/Navigator.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace tv::pages::profiles {

using namespace widgets;

Route *openActionMenu(QWidget *button, QList<ActionMenuItem> items)
{
    // Without a navigator above the button the items are dropped and null is returned, so callers
    // must check the route before using it.
    Navigator *nav = Navigator::of(button);
    if (!nav)
        return nullptr;
    // The anchor is the middle of the button's right edge in the navigator's coordinates: a 40 by
    // 40 button at (100, 200) gives (140, 220). Dividing by 2.0 keeps the half pixel of odd
    // heights.
    const QPointF anchor = button->mapTo(nav, QPointF(button->width(), button->height() / 2.0));
    auto *route = new PopupMenuRoute(new PopupMenuPanel(std::move(items)), anchor);
    nav->push(route);
    return route;
}

QLabel *dialogText(const QString &text, const QColor &color, bool bold, bool small)
{
    auto *label = new QLabel(text);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont font = KitTheme::instance().font(small ? TextStyle::bodySmall : TextStyle::bodyMedium);
    font.setBold(bold);
    label->setFont(font);
    // The default colour is invalid and sets no style sheet, so the label keeps its inherited
    // colour. name() writes #rrggbb, which drops any alpha.
    if (color.isValid())
        label->setStyleSheet(QStringLiteral("color: %1;").arg(color.name()));
    return label;
}

MessageDialog::MessageDialog(char32_t icon, const QColor &iconColor, const QString &title, QWidget *content,
                             QList<MessageDialogButton> buttons, QWidget *parent)
    : QWidget(parent)
    , m_title(title)
{
    setObjectName(QStringLiteral("MessageDialog"));
    setFixedWidth(buttons.isEmpty() ? 260 : 340);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, buttons.isEmpty() ? 24 : 16);
    column->setSpacing(12);
    if (icon) {
        auto *glyph = new QLabel(KitTheme::iconText(icon));
        glyph->setFont(KitTheme::iconFont(40));
        glyph->setStyleSheet(QStringLiteral("color: %1;").arg(iconColor.name()));
        column->addWidget(glyph, 0, Qt::AlignHCenter);
    }
    if (!title.isEmpty()) {
        auto *label = new QLabel(title);
        label->setObjectName(QStringLiteral("dialogTitle"));
        widgets::useTextStyle(label, TextStyle::titleLarge);
        label->setAlignment(Qt::AlignCenter);
        column->addWidget(label);
    }
    // The layout makes the dialog the parent of `content`, so it is deleted with the dialog and
    // the caller must not delete it.
    if (content)
        column->addWidget(content);
    if (buttons.isEmpty())
        return;
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    for (const MessageDialogButton &b : buttons) {
        auto *button = new KitButton(b.filled ? KitButton::Kind::filled : KitButton::Kind::text, b.label);
        button->setObjectName(QStringLiteral("dialogButton"));
        // Copied out because `b` refers into the constructor's own list, which is gone by the time
        // a click arrives.
        const QVariant result = b.result;
        connect(button, &KitButton::clicked, this, [this, result] {
            // An invalid result closes with none, so a button whose choice must be told apart from
            // closing without one needs a valid QVariant.
            Route::closeFrom(this, result.isValid() ? RouteResult(result) : std::nullopt);
        });
        row->addWidget(button);
    }
    column->addLayout(row);
}

QString MessageDialog::text() const
{
    QStringList texts;
    // The search reaches labels nested inside `content` too. The icon glyph is also a label, and
    // its font family is what keeps it out; the size 10 plays no part in the comparison.
    for (const QLabel *label : findChildren<QLabel *>()) {
        if (label->font().family() != KitTheme::iconFont(10).family())
            texts << label->text();
    }
    return texts.join(u'\n');
}

void MessageDialog::paintEvent(QPaintEvent *)
{
    // Only the rounded shape is filled, so the corners outside the radius of 28 are left
    // unpainted.
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 28, 28);
    p.fillPath(path, KitTheme::instance().palette().surfaceContainerHigh);
}

DialogRoute *showProgressDialog(const QWidget *context, const QString &text, const QString &detail)
{
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(new widgets::Spinner(40), 0, Qt::AlignHCenter);
    QLabel *main = dialogText(text);
    main->setAlignment(Qt::AlignCenter);
    column->addWidget(main);
    if (!detail.isEmpty()) {
        QLabel *sub = dialogText(detail, KitTheme::instance().palette().onSurfaceVariant, false, true);
        sub->setAlignment(Qt::AlignCenter);
        column->addWidget(sub);
    }
    auto *dialog = new MessageDialog(0, {}, QString(), content, {});
    // Replaces the object name the constructor gave, so a lookup by name can tell progress dialogs
    // from those with buttons.
    dialog->setObjectName(QStringLiteral("ProgressDialog"));
    AppDialogOptions options;
    options.context = context;
    options.barrierDismissible = false;
    return showAppDialog(dialog, options);
}

QCoro::Task<RouteResult> execMessageDialog(const QWidget *context, char32_t icon, QColor iconColor, QString title,
                                           QWidget *content, QList<MessageDialogButton> buttons, bool dismissible)
{
    auto *dialog = new MessageDialog(icon, iconColor, title, content, std::move(buttons));
    AppDialogOptions options;
    options.context = context;
    options.barrierDismissible = dismissible;
    RouteResult result;
    result = co_await execAppDialog(dialog, options);
    co_return result;
}

} // namespace tv::pages::profiles
