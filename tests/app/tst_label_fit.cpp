// Texts fit where they are shown: the dialogs and pages a user reaches are
// laid out offscreen in Russian (the longest texts) and Chinese, and every
// visible label, button, navigation title and field hint is measured against
// the room it was given. A text cut at the edge, cut through its lines or
// ended with an ellipsis fails the case and is named in the message.

#include "GalleryEntries.h"
#include "app/AppShell.h"
#include "app/AppView.h"
#include "app/Navigation.h"
#include "base/AppLogger.h"
#include "base/Detach.h"
#include "controller/AppServices.h"
#include "l10n/AppLocalizations.h"
#include "l10n/MessageLookup.h"
#include "l10n/Texts.h"
#include "pages/account/AccountPage.h"
#include "pages/account/AccountPages.h"
#include "pages/account/LoginPage.h"
#include "pages/account/RegisterPage.h"
#include "pages/dashboard/DashboardCards.h"
#include "pages/dashboard/DashboardModel.h"
#include "pages/dashboard/LogsPage.h"
#include "pages/profiles/AddRuleDialog.h"
#include "pages/settings/PortsDialog.h"
#include "pages/shop/PaymentDialogs.h"
#include "pages/shop/TransferDialog.h"
#include "pages/shop/WithdrawDialog.h"
#include "pages/support/TicketListPage.h"
#include "pages/settings/ToolsPages.h"
#include "state/AppState.h"
#include "state/DerivedProviders.h"
#include "state/Providers.h"
#include "state/UserMessages.h"
#include "widgets/AppDialog.h"
#include "widgets/Buttons.h"
#include "widgets/ElidedLabel.h"
#include "widgets/InputDialogs.h"
#include "widgets/HtmlView.h"
#include "widgets/KitTheme.h"
#include "widgets/NamedRoutes.h"
#include "widgets/Navigator.h"
#include "widgets/Sheets.h"
#include "widgets/SmallViews.h"
#include "widgets/WidgetMessages.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QDir>
#include <QFontMetricsF>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTest>
#include <QTextDocument>

using namespace tv;
using namespace Qt::StringLiterals;

namespace {

using Scene = std::function<QWidget *()>; // builds and shows; returns the root to measure

// Splits only zh_CN into a language and a region; any other name goes whole into the first field,
// which is right for "ru" and "en". A new case language that carries a region needs its own branch
// here, or the name with its underscore is passed on as the language.
l10n::Locale localeOf(const QString &name)
{
    if (name == u"zh_CN"_s)
        return l10n::Locale { u"zh"_s, std::nullopt, u"CN"_s };
    return l10n::Locale { name, std::nullopt, std::nullopt };
}

// Exactly one UTF-16 unit counts, so an empty text or an icon followed by a word is still measured
// as text. Both ends of the range belong to it.
bool isIconGlyph(const QString &text)
{
    // Material Icons glyphs live in the private use area.
    return text.size() == 1 && text.at(0).unicode() >= 0xE000 && text.at(0).unicode() <= 0xF8FF;
}

// Builds the name a failure message uses: the class, then the object name if one is set, so a
// QLabel called "title" reads "QLabel#title". Parents are not listed.
QString describe(const QWidget *w)
{
    QString path = QString::fromLatin1(w->metaObject()->className());
    if (!w->objectName().isEmpty())
        path += u"#"_s + w->objectName();
    return path;
}

// The part of `w` that its text covers: `wanted` wide, placed by `alignment`.
QRect textExtent(const QWidget *w, const QRect &room, double wanted, Qt::Alignment alignment)
{
    // Clamped to the room, so this rectangle never leaves it: text wider than its own widget is
    // caught by the width check in cutTexts(). In a room 100 px wide starting at x 10, a centred
    // text of 40.2 px becomes 41 px and starts at 10 + 59 / 2 = 39.
    const int width = std::min(room.width(), int(std::ceil(wanted)));
    QRect r(room.left(), room.top(), width, room.height());
    if (alignment & Qt::AlignHCenter)
        r.moveLeft(room.left() + (room.width() - width) / 2);
    else if (alignment & Qt::AlignRight)
        r.moveRight(room.right());
    Q_UNUSED(w);
    return r;
}

// A text whose extent reaches past the side of a widget it lies in is cut
// there (nothing in this program scrolls sideways).
std::optional<QString> outsideAncestor(const QWidget *w, const QRect &extent, const QWidget *root)
{
    // Starts at the parent and tests each ancestor up to and including `root`, since a text can
    // fit its own label while the label itself hangs over the side of a container further up. The
    // nearest ancestor that cuts it is the one returned.
    for (const QWidget *p = w->parentWidget(); p; p = p->parentWidget()) {
        const QRect inParent(w->mapTo(p, extent.topLeft()), extent.size());
        // Only the sides are compared; reaching past the top or bottom is left alone, as pages
        // scroll that way. The slack absorbs rounding: in a parent 200 px wide a right edge at x
        // 201 still passes and 202 is reported, on the left -1 passes and -2 is reported.
        if (inParent.left() < -1 || inParent.right() > p->width() + 1)
            return describe(p);
        if (p == root)
            break;
    }
    return std::nullopt;
}

// The texts under `root` that do not fit their widgets, one line each.
QStringList cutTexts(QWidget *root)
{
    QStringList cut;
    // findChildren() returns descendants only, so `root` is put in front by hand to be measured
    // too.
    QList<QWidget *> all = root->findChildren<QWidget *>();
    all.prepend(root);
    // The casts below are tried in order and the first that matches decides how the widget is
    // measured, so a class derived from QLabel is handled as a QLabel. One widget may add several
    // lines to the result, for example when it is both too wide and past the side of a parent.
    for (QWidget *w : all) {
        // isVisibleTo() asks whether the widget would show if `root` did, so it leaves out
        // anything hidden itself or inside a hidden parent below `root`. A widget without area has
        // no room to compare with and would only give false reports.
        if (!w->isVisibleTo(root) || w->width() <= 0 || w->height() <= 0)
            continue;
        // Only what is inside the window: a page scrolled out of sight is not cut.
        if (auto *label = qobject_cast<QLabel *>(w)) {
            const QString text = label->text();
            if (text.isEmpty() || isIconGlyph(text) || !label->pixmap().isNull())
                continue;
            // Follows the choice QLabel makes for itself: automatic format counts as rich text
            // only if the string looks like it. Measuring markup as plain text would count the
            // tags as visible width.
            const bool rich
                = label->textFormat() == Qt::RichText || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(text));
            // contentsRect() does not take off QLabel's own margin, so it is removed on all four
            // sides: a contents rectangle of 100x20 with a margin of 4 leaves 92x12 for the text.
            const QRect room
                = label->contentsRect().adjusted(label->margin(), label->margin(), -label->margin(), -label->margin());
            // The character is looked for anywhere in the text, so a label whose own wording holds
            // U+2026 is reported as well. Three separate dots do not count.
            if (text.contains(QChar(0x2026)))
                cut << describe(w) + u" ends with an ellipsis: "_s + text;
            // A wrapping label takes as many lines as it needs, so its height at the present width
            // is what can run short, not the width. With 60 px needed, 59 px passes and 58 px is
            // reported. Its lines may fill the whole room, which is why the full rectangle is
            // tested against the ancestors, and the single-line checks below are skipped.
            if (label->wordWrap()) {
                const int needed = label->heightForWidth(label->width());
                if (needed > label->height() + 1)
                    cut << describe(w) + u" needs %1 px of height, has %2: "_s.arg(needed).arg(label->height()) + text;
                if (const auto outside = outsideAncestor(w, room, root))
                    cut << describe(w) + u" reaches past the side of " + *outside + u": "_s + text;
                continue;
            }
            double wanted = 0;
            int lines = 1;
            // Rich text is laid out in a document of its own with the label's font, and
            // idealWidth() gives the width it really uses. The document margin is set to zero
            // because the default one would be added to the result. Only the width is measured for
            // rich text, not the height of its lines.
            if (rich) {
                QTextDocument doc;
                doc.setDefaultFont(label->font());
                doc.setHtml(text);
                doc.setDocumentMargin(0);
                wanted = doc.idealWidth();
            } else {
                // Plain text breaks only at its newlines here, so the widest part sets the width
                // and the number of parts the height. Two lines of 18 px need 36 px: a room of 34
                // px passes with the slack of 2, one of 33 px is reported.
                const QFontMetricsF fm(label->font());
                const QStringList parts = text.split(u'\n');
                lines = int(parts.size());
                for (const QString &line : parts)
                    wanted = std::max(wanted, fm.horizontalAdvance(line));
                if (lines * fm.height() > room.height() + 2)
                    cut << describe(w) + u" cut through its lines: "_s + text;
            }
            if (wanted > room.width() + 1)
                cut << describe(w) + u" needs %1 px, has %2: "_s.arg(std::ceil(wanted)).arg(room.width()) + text;
            if (const auto outside = outsideAncestor(w, textExtent(w, room, wanted, label->alignment()), root))
                cut << describe(w) + u" reaches past the side of " + *outside + u": "_s + text;
        } else if (auto *elided = qobject_cast<widgets::ElidedLabel *>(w)) {
            // The label is asked whether it shortens its text at the width it was given. The
            // height is compared only if it does not, so a shortened label is not reported a
            // second time for its lines.
            if (elided->isCutAt(elided->width()))
                cut << describe(w) + u" elided: "_s + elided->text();
            else if (elided->heightForWidth(elided->width()) > elided->height() + 1)
                cut << describe(w) + u" cut through its lines: "_s + elided->text();
            // The extent comes from the lines as they are broken at the present width, measured in
            // textFont() and taken from the left edge of the widget. The widest line decides
            // whether an ancestor cuts the text.
            const QFontMetricsF fm(elided->textFont());
            double wanted = 0;
            for (const QString &line : elided->linesAt(elided->width()))
                wanted = std::max(wanted, fm.horizontalAdvance(line));
            if (const auto outside = outsideAncestor(w, textExtent(w, w->rect(), wanted, Qt::AlignLeft), root))
                cut << describe(w) + u" reaches past the side of " + *outside + u": "_s + elided->text();
        } else if (auto *tooltip = qobject_cast<widgets::TooltipText *>(w)) {
            if (tooltip->needsTooltip(tooltip->width()))
                cut << describe(w) + u" elided: "_s + tooltip->text();
        } else if (auto *button = qobject_cast<widgets::KitButton *>(w)) {
            // The size hint stands for the room the button wants, with 1 px of slack: for a hint
            // of 100 px a width of 99 passes and 98 is reported. Buttons without text are left
            // out, as there is nothing to read in them.
            if (!button->text().isEmpty() && button->width() + 1 < button->sizeHint().width())
                cut << describe(w) + u" %1 px wide, needs %2: "_s.arg(button->width()).arg(button->sizeHint().width())
                        + button->text();
            if (!button->text().isEmpty())
                if (const auto outside = outsideAncestor(w, w->rect(), root))
                    cut << describe(w) + u" reaches past the side of " + *outside + u": "_s + button->text();
        } else if (auto *edit = qobject_cast<QLineEdit *>(w)) {
            // The hint shows only while the field is empty, so a field with text in it is not
            // measured, nor is one without a hint.
            if (!edit->text().isEmpty() || edit->placeholderText().isEmpty())
                continue;
            // QLineEdit fills in this option in a protected method, so the parts the style needs
            // are set up by hand. The frame width matters: the style takes it off the rectangle,
            // and without it a framed field would seem to have more room than it has.
            QStyleOptionFrame option;
            option.initFrom(edit);
            option.rect = edit->rect();
            option.lineWidth = edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit) : 0;
            QRect room = edit->style()->subElementRect(QStyle::SE_LineEditContents, &option, edit);
            room = room.marginsRemoved(edit->textMargins());
            // Each visible action takes 24 px from the hint; hidden ones take none. With a room of
            // 200 px and one visible action, 200 - 24 - 4 = 172 px are left, and the hint is
            // reported once it is wider than 173 px.
            int actions = 0;
            for (QAction *a : edit->actions())
                actions += a->isVisible() ? 24 : 0;
            const double wanted = QFontMetricsF(edit->font()).horizontalAdvance(edit->placeholderText());
            if (wanted > room.width() - actions - 4 + 1)
                cut << describe(w) + u" hint needs %1 px, has %2: "_s.arg(std::ceil(wanted)).arg(room.width() - actions - 4)
                        + edit->placeholderText();
        } else if (w->property("titleCut").toBool()) {
            // Reached by widgets that none of the casts above matched. They tell through the
            // dynamic lookup of "titleCut" that their title was shortened; a widget without that
            // property yields an invalid value, which reads as false.
            cut << describe(w) + u" title cut: "_s + w->property("title").toString();
        }
    }
    return cut;
}

// Parts of a dialog laid over one another: a dialog held below the height
// its layout needs draws its rows (the action row, a field) across each
// other. Every box layout inside a dialog route is measured; a dialog that
// reaches past its route's edges is cut there.
QStringList overlaps(QWidget *root)
{
    QStringList found;
    // As in cutTexts(), `root` is not among its own descendants, so a root that is itself a dialog
    // route is added by hand.
    QList<widgets::DialogRoute *> routes = root->findChildren<widgets::DialogRoute *>();
    if (auto *route = qobject_cast<widgets::DialogRoute *>(root))
        routes.prepend(route);
    for (widgets::DialogRoute *route : routes) {
        if (!route->isVisibleTo(root))
            continue;
        QWidget *dialog = route->child();
        // There is no slack here, unlike the text checks: a dialog that leaves the route by a
        // single pixel is reported. One that fills the route exactly is still contained in it.
        if (!route->rect().contains(dialog->geometry()))
            found << describe(dialog) + u" reaches past its window: %1,%2 %3x%4 in %5x%6"_s.arg(dialog->x())
                         .arg(dialog->y())
                         .arg(dialog->width())
                         .arg(dialog->height())
                         .arg(route->width())
                         .arg(route->height());
        QList<QWidget *> all = dialog->findChildren<QWidget *>();
        all.prepend(dialog);
        for (QWidget *w : all) {
            // Looks at the top layout of each widget if it is a box layout; grids and widgets
            // without a layout are passed over. A layout nested in the box is compared as one
            // rectangle, and its own items are not looked into.
            auto *box = qobject_cast<QBoxLayout *>(w->layout());
            if (!box || !w->isVisibleTo(root))
                continue;
            QList<QRect> placed;
            QList<QString> names;
            for (int i = 0; i < box->count(); ++i) {
                QLayoutItem *item = box->itemAt(i);
                QRect r;
                QString name;
                // Hidden children keep the geometry they last had, which may lie under a visible
                // neighbour, so they must not be compared. Items that are neither a widget nor a
                // layout, such as stretches and spacers, draw nothing and are skipped.
                if (QWidget *child = item->widget()) {
                    if (!child->isVisibleTo(root))
                        continue;
                    r = child->geometry();
                    name = describe(child);
                } else if (item->layout()) {
                    r = item->layout()->geometry();
                    name = u"a row of "_s + describe(w);
                } else {
                    continue;
                }
                if (r.isEmpty())
                    continue;
                // Each item is compared with all those placed before it, so a pair is looked at
                // once. Sharing one pixel row or column is allowed: if one item covers rows 0 to
                // 39, the next may start at row 39, but starting at 38 shares two rows and is
                // reported.
                for (int j = 0; j < placed.size(); ++j) {
                    const QRect both = placed.at(j).intersected(r);
                    if (both.width() > 1 && both.height() > 1)
                        found << name + u" drawn over "_s + names.at(j) + u" in "_s + describe(w);
                }
                placed << r;
                names << name;
            }
            // Catches a squeezed widget even where its items do not yet touch: the layout states
            // the least height it can work with, and the widget has fallen more than 1 px short of
            // it.
            if (box->minimumSize().height() > w->height() + 1)
                found << describe(w) + u" needs %1 px of height, has %2"_s.arg(box->minimumSize().height()).arg(w->height());
        }
    }
    return found;
}

void settle(QWidget *root)
{
    // Entrance animations end, layouts settle, painted views paint.
    (void)QTest::qWaitFor(
        [root] {
            // Every route must have reached the end of its entrance; a root without routes passes
            // at once. After a second the wait gives up, and its result is dropped, so a route
            // that stays short of 1.0 does not fail the case at this point.
            for (const widgets::Route *route : root->findChildren<widgets::Route *>()) {
                if (route->progress() < 1.0)
                    return false;
            }
            return true;
        },
        1000);
    QTest::qWait(20);
    QCoreApplication::processEvents();
    // The picture is thrown away. grab() is called because it renders the whole tree, which brings
    // layouts up to date and runs the paint code although nothing is on the screen.
    root->grab();
}

QString shotDir()
{
    // The pictures go beside the binary directory, in a folder made on demand. They are an aid for
    // reading a failure: neither this call nor the saving of a picture is checked, so a folder
    // that cannot be written does not fail a case.
    const QString dir = QDir(QStringLiteral(TV_BIN_DIR "/..")).absoluteFilePath(QStringLiteral("screenshots/labelfit"));
    QDir().mkpath(dir);
    return dir;
}

// A navigator of `size` holding `content`, shown offscreen.
widgets::Navigator *host(const QSize &size, QWidget *content = nullptr)
{
    // The navigator has no parent and belongs to the caller, which must delete it. The attribute
    // has to be set before show() to keep the window off the screen, and size and content are set
    // first too, so that the first layout is already made at the size under test.
    auto *nav = new widgets::Navigator;
    nav->setAttribute(Qt::WA_DontShowOnScreen);
    nav->resize(size);
    if (content)
        nav->setContent(content);
    nav->show();
    return nav;
}

widgets::Navigator *confirmDialog(const QSize &size, const state::ConfirmDialogModel &model)
{
    auto *nav = host(size, new QWidget);
    // This helper has no owner in the calling case, so its life is tied to the navigator: it stays
    // while the dialog is open and is deleted when the navigator emits destroyed().
    auto *messages = new widgets::WidgetUserMessages(nav);
    messages->askConfirm(model, {});
    QObject::connect(nav, &QObject::destroyed, nav, [messages] { delete messages; });
    return nav;
}

// `dialog` shown over a navigator of `size` (the window of the dialog).
widgets::Navigator *dialogOver(const QSize &size, QWidget *dialog)
{
    auto *nav = host(size, new QWidget);
    widgets::AppDialogOptions options;
    options.context = nav;
    widgets::showAppDialog(dialog, options);
    return nav;
}

using DialogScene = std::function<QWidget *(const QSize &)>;

// The dialogs a user opens from the pages, in the state with the most text:
// the forms with their messages showing.
QMap<QString, DialogScene> dialogScenes()
{
    // The key is both the row's data and the way back to the scene, so a renamed scene must be
    // renamed wherever it is looked up: value() with an unknown key returns an empty function, and
    // calling that throws. The scenes read their texts when they are called, so the language has
    // to be loaded before that.
    QMap<QString, DialogScene> list;
    list[u"ports, expanded with errors"_s] = [](const QSize &size) {
        auto *nav = dialogOver(size, new pages::settings::PortsDialog(config::ClashConfig {}));
        // The fields are looked up only once the dialog is up, all are given the same value, and a
        // real click on Submit then brings the messages out as it would for a user.
        auto *dialog = nav->findChild<pages::settings::PortsDialog *>();
        for (widgets::ValidatedField *field : dialog->findChildren<widgets::ValidatedField *>())
            field->edit()->setText(u"80"_s);
        QTest::mouseClick(dialog->findChild<QAbstractButton *>(u"submit"_s), Qt::LeftButton);
        return nav;
    };
    list[u"add rule, with errors"_s] = [](const QSize &size) {
        auto *dialog = new pages::profiles::AddRuleDialog(std::nullopt);
        auto *nav = dialogOver(size, dialog);
        dialog->submit();
        return nav;
    };
    list[u"withdraw, with its error"_s] = [](const QSize &size) {
        auto *content = new pages::shop::WithdrawDialog(123456, { u"Alipay"_s, u"USDT (TRC20)"_s });
        auto *frame = new widgets::CommonDialog(texts().withdraw(), content, { content->cancelButton(), content->confirmButton() });
        auto *nav = dialogOver(size, frame);
        // Set after the dialog is shown, so the case covers a layout that has to make room for a
        // message arriving later.
        content->setAccountError(texts().pleaseInputCollectionAccount());
        return nav;
    };
    list[u"transfer"_s] = [](const QSize &size) {
        auto *content = new pages::shop::TransferDialog(123456);
        auto *frame = new widgets::CommonDialog(texts().transferToBalance(), content,
                                                { content->cancelButton(), content->confirmButton() });
        return dialogOver(size, frame);
    };
    list[u"new ticket, with errors"_s] = [](const QSize &size) {
        auto *nav = host(size, new QWidget);
        // The form is asked for through the page's own askForm, so this navigator is registered as
        // the program's one first. dialogsFit() takes it back after the scene, as the pointer
        // would otherwise outlive the navigator.
        widgets::Navigator::setAppNavigator(nav);
        auto *page = new pages::support::TicketListPage(widgets::SheetType::page, nav->content());
        page->hide();
        // The coroutine can outlive this scene function, because the form stays open after it
        // returns. The lambda therefore captures nothing and takes the function by value: a
        // parameter is kept in the coroutine's frame, while a capture would be gone together with
        // the lambda.
        const auto ask = [](decltype(page->askForm) form) -> QCoro::Task<> { (void)co_await form(pages::support::TicketForm {}); };
        detach(ask(page->askForm));
        // Gives the form a chance to open before its button is searched for. Clicking it with the
        // form still empty is what makes the errors show.
        QCoreApplication::processEvents();
        if (auto *create = nav->findChild<QAbstractButton *>(u"createTicketConfirm"_s))
            QTest::mouseClick(create, Qt::LeftButton);
        return nav;
    };
    list[u"log detail"_s] = [](const QSize &size) {
        core::Log log;
        log.logLevel = LogLevel::warning;
        log.dateTime = u"2024-01-31 09:05:03"_s;
        log.payload = u"[TCP] dial DIRECT (match RuleSet/private) 192.168.1.10:53214 --> "
                      u"very-long-host-name.example-cdn.tarnvale.test:443 error: connect failed: "
                      u"dial tcp 203.0.113.7:443: i/o timeout"_s;
        return dialogOver(size, pages::makeLogDetailDialog(log));
    };
    list[u"cancel order"_s] = [](const QSize &size) {
        const controller::ChoiceQuestion question { texts().cancelOrderConfirm(), texts().cancelOrderDesc(),
                                                    texts().confirmReturn(), texts().continueCancel() };
        return dialogOver(size, new pages::shop::PaymentChoiceDialog(question));
    };
    list[u"payment confirmation"_s] = [](const QSize &size) {
        auto *nav = host(size, new QWidget);
        pages::shop::showPaymentConfirmDialog(
            nav, new pages::shop::PaymentConfirmDialog(u"2024013109050312345"_s, false, std::nullopt, {}, {}, {}));
        return nav;
    };
    list[u"payment confirmation, QR code"_s] = [](const QSize &size) {
        auto *nav = host(size, new QWidget);
        pages::shop::showPaymentConfirmDialog(nav, new pages::shop::PaymentConfirmDialog(u"2024013109050312345"_s, true,
                                                                                         u"https://pay.tarnvale.test/qr/1"_s,
                                                                                         {}, {}, {}));
        return nav;
    };
    return list;
}

} // namespace

// Each fitting case runs the same way: load the language, build a scene by its name, let it
// settle, save a picture, measure, take the scene down, go back to English and only then judge.
// The data functions use the scene maps just for their names, so no scene is built until its own
// row runs.
class TstLabelFit : public QObject
{
    Q_OBJECT

    std::unique_ptr<state::ProviderContainer> m_container;

    // Call it after the language is loaded, because the current locale is copied into the
    // settings, and before anything is built that reads the container. It replaces the container
    // of an earlier call, so widgets that use the old one must be gone by then.
    void useContainer(config::Config config = {})
    {
        // The shell loads the language of the settings: the case's language.
        config.appSettingProps.locale = l10n::currentLocaleName();
        QList<state::Override> overrides = state::appStateOverrides(state::AppState::initial(14, state::Brightness::light));
        overrides.append(state::configOverrides(config));
        overrides.append(app::navigationItemsOverride());
        m_container = std::make_unique<state::ProviderContainer>(overrides);
        // The services hold a plain pointer to the container; m_container keeps the ownership.
        // This is why cleanup() empties the services first.
        controller::AppServices services;
        services.container = m_container.get();
        controller::setAppServices(services);
    }

    // The functions capture `this`, so they must not outlive the test object. A scene that does
    // not call useContainer() is built without a container, since cleanup() has dropped the
    // previous one. What is returned may be a part of a window, and textsFit() then measures that
    // part alone.
    QMap<QString, Scene> scenes()
    {
        QMap<QString, Scene> list;
        list[u"rail, 1000 wide"_s] = [this] {
            useContainer();
            auto *view = new app::AppView(*m_container);
            view->setAttribute(Qt::WA_DontShowOnScreen);
            // The wait below looks for this same width in the provider, so the two numbers must be
            // changed together. Measuring before the width has arrived there could catch the shell
            // in the layout of another size.
            view->resize(1000, 700);
            view->show();
            widgets::replaceAllWithNamedRoute(u"/home"_s);
            (void)QTest::qWaitFor([&] { return m_container->read(state::viewSizeProvider).width == 1000; });
            QCoreApplication::processEvents();
            return static_cast<QWidget *>(view->shell()->sideNavigation());
        };
        list[u"bottom bar, 380 wide"_s] = [this] {
            useContainer();
            auto *view = new app::AppView(*m_container);
            view->setAttribute(Qt::WA_DontShowOnScreen);
            view->resize(380, 600);
            view->show();
            widgets::replaceAllWithNamedRoute(u"/home"_s);
            (void)QTest::qWaitFor([&] { return m_container->read(state::viewSizeProvider).width == 380; });
            QCoreApplication::processEvents();
            return static_cast<QWidget *>(view->shell()->bottomNavigation());
        };
        list[u"force-restart confirmation"_s] = [] {
            return confirmDialog({ 680, 580 }, state::buildConfirmDialog(texts().forceRestartCoreTip()));
        };
        list[u"force-restart confirmation, 380 wide"_s] = [] {
            return confirmDialog({ 380, 500 }, state::buildConfirmDialog(texts().forceRestartCoreTip()));
        };
        list[u"logout confirmation"_s] = [] {
            state::ConfirmDialogModel dialog;
            dialog.title = texts().logout();
            dialog.message = texts().logoutConfirm();
            dialog.actions = { { texts().cancel(), false }, { texts().confirmLogout(), true } };
            return confirmDialog({ 680, 580 }, dialog);
        };
        list[u"change password, 450 wide"_s] = [] {
            return host({ 450, 800 }, pages::account::buildChangePasswordPage(nullptr));
        };
        list[u"login, 1400x900"_s] = [] { return host({ 1400, 900 }, new pages::account::LoginPage(nullptr, false)); };
        list[u"login, 680x580"_s] = [] { return host({ 680, 580 }, new pages::account::LoginPage(nullptr, false)); };
        list[u"login, 420x700"_s] = [] { return host({ 420, 700 }, new pages::account::LoginPage(nullptr, false)); };
        list[u"register, 1400x900"_s] = [] {
            auto *page = new pages::account::RegisterPage(nullptr, false);
            // The page is built without a service here, so the state that loading would produce is
            // written by hand. The fields are plain members: the page learns of the new values
            // only through changed(), which must come after the last of them.
            page->state()->isLoadingConfig = false;
            Q_EMIT page->state()->changed();
            return host({ 1400, 900 }, page);
        };
        list[u"register, 420x800"_s] = [] {
            auto *page = new pages::account::RegisterPage(nullptr, false);
            page->state()->isLoadingConfig = false;
            // Both switches are turned on to have the form at its fullest in the narrow window,
            // where its texts have the least room.
            page->state()->isInviteForce = true;
            page->state()->isEmailVerify = true;
            Q_EMIT page->state()->changed();
            return host({ 420, 800 }, page);
        };
        list[u"my page"_s] = [] {
            auto *page = new pages::account::AccountPage(nullptr, false);
            pages::account::AccountPageState *s = page->state();
            panel::UserInfo user;
            user.email = u"user@tarnvale.test"_s;
            user.commissionBalance = 560;
            panel::SubscribeInfo subscribe;
            // The amounts are bytes: 10 shifted by 30 is 10737418240, or 10 GiB, with 1 GiB used.
            // The LL suffix is needed because that value does not fit a 32-bit int.
            subscribe.transferEnable = 10LL << 30;
            subscribe.u = 1LL << 30;
            subscribe.plan.id = 1;
            subscribe.plan.name = u"Standard"_s;
            s->userInfo = user;
            s->subscribeInfo = subscribe;
            s->loading = false;
            Q_EMIT s->changed();
            return host({ 450, 1100 }, page);
        };
        list[u"my page, refresh failed"_s] = [] {
            auto *page = new pages::account::AccountPage(nullptr, false);
            page->state()->loading = false;
            page->state()->error = texts().networkConnectionFailed();
            Q_EMIT page->state()->changed();
            return host({ 450, 700 }, page);
        };
        list[u"feature sheet, 360 wide"_s] = [this] {
            useContainer();
            auto *sheet = new widgets::AdaptiveSheetScaffold(
                widgets::SheetType::sideSheet, pages::makeFeatureGrid(pages::featureSheetWidgets()), texts().feature());
            return host({ 360, 700 }, sheet);
        };
        list[u"tools, 350 wide"_s] = [this] {
            useContainer();
            return host({ 350, 900 }, pages::settings::buildToolsPage(nullptr));
        };
        for (const gallery::GalleryEntry &entry : gallery::galleryEntries()) {
            if (entry.name == u"info-header-actions"_s || entry.name == u"toast-and-snack"_s)
                continue; // show a cut header and a three-line toast on purpose
            // The entry is copied into the function, as the loop's reference is no longer valid
            // when the scene runs. The "gallery " prefix is also a switch: textsFit_data() uses it
            // to leave these scenes out in Chinese.
            list[u"gallery "_s + entry.name] = [entry] {
                widgets::Navigator *nav = host(entry.size);
                entry.build(nav);
                return nav;
            };
        }
        return list;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Log lines are dropped so that they do not mix with the test's own output.
        AppLogger::instance().setWriter([](const QString &) {});
    }

    void cleanup()
    {
        // Runs after each row, failed ones included. The order matters: the services point at the
        // container, so they are emptied before it is destroyed.
        controller::setAppServices({});
        m_container.reset();
    }

    // A dialog is as tall as its text up to the window: a message that fits
    // shows whole, without a scroll bar; a notice popup with a short notice
    // too; only text taller than the window scrolls (downward).
    void dialogsGrowToTheirText_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<int>("repeat"); // copies of the text
        QTest::addColumn<bool>("scrolls");
        QTest::newRow("ru, one message") << u"ru"_s << 1 << false;
        QTest::newRow("zh_CN, one message") << u"zh_CN"_s << 1 << false;
        QTest::newRow("ru, a message taller than the dialog") << u"ru"_s << 12 << true;
    }

    void dialogsGrowToTheirText()
    {
        QFETCH(QString, locale);
        QFETCH(int, repeat);
        QFETCH(bool, scrolls);
        l10n::AppLocalizations::load(localeOf(locale));
        QStringList copies;
        for (int i = 0; i < repeat; ++i)
            copies << texts().forceRestartCoreTip();
        // Held by a smart pointer because the checks below return from the function when they
        // fail, and the window has to be freed then as well.
        std::unique_ptr<QWidget> nav(confirmDialog({ 380, 560 }, state::buildConfirmDialog(copies.join(u' '))));
        settle(nav.get());
        auto *dialog = nav->findChild<widgets::CommonDialog *>();
        QVERIFY(dialog);
        QScrollBar *bar = dialog->scrollArea()->verticalScrollBar();
        // A maximum above zero means that the content is taller than the viewport, so this one
        // comparison covers both directions: a single message must not scroll, twelve joined
        // copies must.
        QCOMPARE(bar->maximum() > 0, scrolls);
        QCOMPARE(dialog->scrollArea()->horizontalScrollBar()->maximum(), 0);
        QVERIFY(dialog->scrollArea()->height() <= 200); // the confirm dialog's bound

        // The notice popup: a short notice, no scroll bar; a long one scrolls.
        QStringList paragraphs;
        // One copy in the row stands for a short notice of 2 paragraphs, twelve for a long one of
        // 30. Each paragraph is a heading with a list item, so the height comes from block spacing
        // as well as from text.
        for (int i = 0; i < (repeat == 1 ? 2 : 30); ++i)
            paragraphs << u"## "_s + texts().forceRestartCoreTip() + u"\n\n- **20 %** "_s + texts().logoutConfirm();
        std::unique_ptr<widgets::Navigator> popup(host({ 680, 580 }, new QWidget));
        widgets::AppDialogOptions options;
        options.context = popup.get();
        auto *view = new widgets::HtmlView(texts().tip(), paragraphs.join(u"\n\n"_s));
        widgets::showAppDialog(view, options);
        // Must come before settle(): while the document is still loading there is no final height,
        // and the scroll bar would be judged on an unfinished view.
        QTRY_VERIFY(!view->document()->isLoading()); // prepared on a worker
        settle(popup.get());
        QCOMPARE(view->document()->verticalScrollBar()->maximum() > 0, repeat > 1);
        QCOMPARE(view->document()->horizontalScrollBar()->maximum(), 0);
        l10n::AppLocalizations::load(localeOf(u"en"_s));
    }

    // The dialogs at the three window sizes a user meets, in English and in
    // Russian: every text fits, and no part of a dialog is drawn over another.
    void dialogsFit_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("scene");
        QTest::addColumn<QSize>("size");
        l10n::AppLocalizations::load(localeOf(u"en"_s));
        const QStringList names = dialogScenes().keys();
        for (const QString &locale : { u"en"_s, u"ru"_s }) {
            // Two languages, three sizes and nine scenes make 54 rows. The widths differ from one
            // another, and dialogsFit() relies on that when it names the pictures by width alone.
            for (const QSize &size : { QSize(420, 580), QSize(680, 580), QSize(1400, 900) }) {
                for (const QString &name : names)
                    QTest::newRow(qPrintable(u"%1: %2, %3x%4"_s.arg(locale, name).arg(size.width()).arg(size.height())))
                        << locale << name << size;
            }
        }
    }

    void dialogsFit()
    {
        QFETCH(QString, locale);
        QFETCH(QString, scene);
        QFETCH(QSize, size);
        // Comes before useContainer(), which copies the current locale into the settings; the
        // other way round the container would carry the language of the previous case.
        l10n::AppLocalizations::load(localeOf(locale));
        useContainer();
        QWidget *root = dialogScenes().value(scene)(size);
        QVERIFY(root);
        settle(root);
        // The width keeps the three sizes apart. Each run of other characters then becomes one
        // dash, so "dialog-ru-add rule, with errors-420" is saved as
        // "dialog-ru-add-rule-with-errors-420.png". The picture is taken before the verdict, so a
        // failed row has one too.
        QString file = u"dialog-"_s + locale + u"-"_s + scene + u"-"_s + QString::number(size.width());
        file.replace(QRegularExpression(u"[^A-Za-z0-9_-]+"_s), u"-"_s);
        root->grab().save(shotDir() + u"/"_s + file + u".png"_s);
        const QStringList cut = cutTexts(root) + overlaps(root);
        // All of this is undone before the verdict, because QVERIFY2 returns from the function on
        // failure and would leave the window, the registered navigator and the language to the
        // next row.
        delete root;
        widgets::Navigator::setAppNavigator(nullptr);
        l10n::AppLocalizations::load(localeOf(u"en"_s));
        QVERIFY2(cut.isEmpty(), qPrintable(u"\n  "_s + cut.join(u"\n  "_s)));
    }

    // The ports dialog's expand arrow stands at the left of its action row,
    // in the same place in every language; Reset and Submit at the right.
    void portsExpandStandsAtTheLeft()
    {
        QList<int> places;
        for (const QString &locale : { u"en"_s, u"ru"_s }) {
            l10n::AppLocalizations::load(localeOf(locale));
            useContainer();
            std::unique_ptr<QWidget> root(dialogScenes().value(u"ports, expanded with errors"_s)(QSize(680, 580)));
            settle(root.get());
            auto *dialog = root->findChild<pages::settings::PortsDialog *>();
            QVERIFY(dialog);
            auto *expand = dialog->findChild<QWidget *>(u"expand"_s);
            auto *submit = dialog->findChild<QWidget *>(u"submit"_s);
            // Both edges are mapped into the dialog's coordinates. For Submit the point lies at
            // its full width, that is just past its last column, so in a dialog 400 px wide it has
            // to be at 376, as far from the right side as the arrow is from the left.
            const int left = expand->mapTo(dialog, QPoint(0, 0)).x();
            QCOMPARE(left, 24);
            QCOMPARE(submit->mapTo(dialog, QPoint(submit->width(), 0)).x(), dialog->width() - 24);
            places << left;
        }
        l10n::AppLocalizations::load(localeOf(u"en"_s));
        QCOMPARE(places.first(), places.last());
    }

    void textsFit_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("scene");
        l10n::AppLocalizations::load(localeOf(u"en"_s));
        const QStringList names = scenes().keys();
        for (const QString &locale : { u"ru"_s, u"zh_CN"_s }) {
            for (const QString &name : names) {
                // The gallery's own texts are English; its kit texts are measured in Russian.
                if (locale != u"ru"_s && name.startsWith(u"gallery "_s))
                    continue;
                QTest::newRow(qPrintable(locale + u": "_s + name)) << locale << name;
            }
        }
    }

    void textsFit()
    {
        QFETCH(QString, locale);
        QFETCH(QString, scene);
        l10n::AppLocalizations::load(localeOf(locale));
        QWidget *root = scenes().value(scene)();
        QVERIFY(root);
        // The scene may have returned a part of the window, such as the navigation rail. The whole
        // window is settled, pictured and deleted, while cutTexts() is given only the part, so
        // texts elsewhere in the window do not count.
        QWidget *top = root->window();
        settle(top);
        QString file = locale + u"-"_s + scene;
        file.replace(QRegularExpression(u"[^A-Za-z0-9_-]+"_s), u"-"_s);
        top->grab().save(shotDir() + u"/"_s + file + u".png"_s);
        const QStringList cut = cutTexts(root);
        delete top;
        l10n::AppLocalizations::load(localeOf(u"en"_s));
        QVERIFY2(cut.isEmpty(), qPrintable(u"\n  "_s + cut.join(u"\n  "_s)));
    }
};

// Supplies main() with an application object and runs the slots of the class. The generated file
// is included below because the class with Q_OBJECT is declared in this source file and not in a
// header.
QTEST_MAIN(TstLabelFit)
#include "tst_label_fit.moc"
