// The kit's composite views driven offscreen: the list and map editors, the
// popup menu, the document dialog (with images from a local server), the
// small animated views, and one rendering of every gallery entry.

#include "GalleryEntries.h"
#include "base/Clock.h"
#include "core/HttpClient.h"
#include "widgets/NetworkImageView.h"
#include "l10n/AppLocalizations.h"
#include "state/Provider.h"
#include "state/Providers.h"
#include "widgets/AnimatedViews.h"
#include "widgets/AppDialog.h"
#include "widgets/Buttons.h"
#include "widgets/Cards.h"
#include "widgets/Editors.h"
#include "widgets/HtmlView.h"
#include "widgets/InputDialogs.h"
#include "widgets/ListItems.h"
#include "state/Links.h"
#include "state/UserMessages.h"
#include "widgets/Navigator.h"
#include "widgets/PopupMenu.h"
#include "widgets/Scaffold.h"
#include "widgets/SmallViews.h"
#include "widgets/TextMetrics.h"

#include <QScrollBar>
#include <QBuffer>
#include <QLabel>
#include <QLineEdit>
#include <QSet>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace tv;
using namespace tv::widgets;

namespace {

// Answers /ok.png with a small PNG and everything else with 404.
class ImageServer : public QTcpServer
{
public:
    // Encodes the picture into m_png once, so each later request gets the same bytes. Everything
    // is done in slots on the thread that owns the server, which means a reply goes out only while
    // the test spins the event loop, as the QTRY macros and QSignalSpy::wait do.
    ImageServer()
    {
        QImage image(40, 30, QImage::Format_ARGB32);
        image.fill(Qt::red);
        QBuffer buffer(&m_png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        connect(this, &QTcpServer::newConnection, this, [this] {
            // One newConnection signal may stand for several queued connections, so the loop takes
            // sockets until nextPendingConnection returns null. The socket is also the context of
            // its readyRead connection, which therefore ends with the socket.
            while (QTcpSocket *socket = nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    const QByteArray request = socket->readAll();
                    const bool ok = request.startsWith("GET /ok.png");
                    const QByteArray body = ok ? m_png : QByteArray("missing");
                    socket->write(QByteArray(ok ? "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\n"
                                                : "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain\r\n")
                                  + "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n"
                                  + body);
                    // The close waits until the bytes just queued by write have been sent, so the
                    // body is not cut off.
                    socket->disconnectFromHost();
                });
            }
        });
        // With no port given, the system picks a free one, so parallel test runs do not collide.
        // url() reads that port and is meaningful only once this call has succeeded.
        listen(QHostAddress::LocalHost);
    }
    // The path goes in without a leading slash: url("ok.png") ends in "/ok.png", which is what the
    // request prefix test above looks for.
    QString url(const QString &path) const { return u"http://127.0.0.1:%1/%2"_s.arg(serverPort()).arg(path); }

private:
    QByteArray m_png;
};

// Samples every third pixel in both directions, so a 30 by 30 image costs 100 lookups instead of
// 900. A view that painted nothing but its background yields 1. Detail narrower than three pixels
// can be missed, so the result is a lower bound.
int distinctColours(const QImage &image)
{
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 3) {
        for (int x = 0; x < image.width(); x += 3)
            colours.insert(image.pixel(x, y));
    }
    return int(colours.size());
}

} // namespace

// Each private slot is one test, run by QtTest in declaration order, with init and cleanup around
// each one and around each data row. Tests share no window: m_nav is rebuilt every time, while
// m_messages lives as long as the class and is emptied in init. Widgets are driven with synthetic
// events and the results read back through their accessors.
class TestKitViews : public QObject
{
    Q_OBJECT

    std::unique_ptr<Navigator> m_nav;
    // Stands in for the user at confirmation dialogs: a test fills answers beforehand, and
    // afterwards reads the dialogs that were asked for.
    tv::state::RecordingUserMessages m_messages;

private Q_SLOTS:
    // Runs once before all tests. The English locale has to be loaded first because the tests
    // compare literal texts such as "No data".
    void initTestCase()
    {
        l10n::AppLocalizations::load(l10n::Locale { u"en"_s, std::nullopt, std::nullopt });
        setImageFetch(core::bytesFetchOver(nullptr)); // as the application sets it
    }
    // Gives each test a shown window of known size. The app-wide navigator is set again each time
    // because the one from the previous test has been destroyed.
    void init()
    {
        m_nav = std::make_unique<Navigator>();
        m_nav->resize(900, 700);
        m_nav->show();
        Navigator::setAppNavigator(m_nav.get());
        m_messages.clear();
        m_messages.answers.clear();
    }
    // QtTest calls this also after a failed check, so a window left open by one test does not
    // reach the next.
    void cleanup() { m_nav.reset(); }

    // Exercises the model without any widget. The first constructor argument selects the kind:
    // false for a list, where only the first string of an item counts, and true for a map of keys
    // to values.
    void editorModelOperations()
    {
        EditorModel list(false, { { u"a"_s, {} }, { u"b"_s, {} }, { u"c"_s, {} } });
        QVERIFY(!list.changed());
        // The target index is counted before the item is taken out. Moving a from 0 to 2 means
        // "before c"; once a is removed that place is index 1, giving b, a, c.
        list.move(0, 2); // j - 1 when i < j
        QCOMPARE(list.result().toStringList(), (QStringList { u"b"_s, u"a"_s, u"c"_s }));
        // Moving backwards needs no correction: c leaves index 2 and lands at 0, and the others
        // shift down.
        list.move(2, 0);
        QCOMPARE(list.result().toStringList(), (QStringList { u"c"_s, u"b"_s, u"a"_s }));
        QVERIFY(list.changed());
        list.reset();
        QVERIFY(!list.changed());
        // The second argument is the value being edited, which may keep its own name. Passing
        // nullopt means a new item, so the same a is then a duplicate.
        QVERIFY(!list.existsMessage(u"a"_s, u"a"_s)); // editing unchanged is valid
        QCOMPARE(*list.existsMessage(u"a"_s, std::nullopt), u"Current Value already exists"_s);
        list.toggle(u"a"_s);
        list.toggle(u"b"_s);
        // Leaving takes two steps while something is selected: the first call returns no value,
        // the second returns the list. listEditorPage checks the same rule through the back
        // action.
        QVERIFY(!list.leave().has_value()); // clears the selection only
        QVERIFY(list.selection().isEmpty());
        QCOMPARE(list.leave()->toStringList(), (QStringList { u"a"_s, u"b"_s, u"c"_s }));
        list.selectAll();
        list.deleteSelected();
        QVERIFY(list.items().isEmpty());

        EditorModel map(true, { { u"k1"_s, u"v1"_s }, { u"k2"_s, u"v2"_s } });
        QCOMPARE(*map.existsMessage(u"k2"_s, u"k1"_s), u"Current Key already exists"_s);
        map.add({ u"k3"_s, u"v3"_s });
        // A map's result is a list of two-string lists, key then value, with an added entry at the
        // end.
        QCOMPARE(map.result().toList().last().toStringList(), (QStringList { u"k3"_s, u"v3"_s }));

        // Two editors never share a selection, also through the providers.
        state::ProviderContainer container;
        // Both models have identical content and share one container, so only a page key that
        // differs per instance can keep their selections apart.
        EditorModel one(false, { { u"x"_s, {} } }, &container), two(false, { { u"x"_s, {} } }, &container);
        QVERIFY(one.pageKey() != two.pageKey());
        one.toggle(u"x"_s);
        QCOMPARE(container.read(state::selectedItemsProvider(one.pageKey())), QSet<QString> { u"x"_s });
        QVERIFY(two.selection().isEmpty());
    }

    // Follows one editing session from opening to result: a rejected duplicate, an accepted value,
    // a reset, a selection and finally back. The page is opened as a route so that the closing
    // callback delivers the list.
    void listEditorPage()
    {
        RouteResult result;
        auto *page = makeListInputPage(u"Bypass"_s, { u"a"_s, u"b"_s });
        page->setUserMessages(&m_messages);
        Route *route = openAdaptivePage(page, m_nav.get(), [&](const RouteResult &r) { result = r; });
        QTRY_VERIFY(page->isVisible());
        // Reads the action names afresh on each call, since the set of actions changes with the
        // state: add alone when unchanged, reset joining it after a change, delete and selectAll
        // during a selection.
        auto names = [page] {
            QStringList list;
            for (QWidget *w : page->actionWidgets())
                list.append(w->objectName());
            return list;
        };
        QCOMPARE(names(), QStringList { u"add"_s });
        // Add a value that exists: the message shows and the dialog stays.
        page->openEditor(std::nullopt);
        auto *dialog = qobject_cast<KeyValueInputDialog *>(static_cast<DialogRoute *>(m_nav->topRoute())->child());
        QVERIFY(dialog);
        QTest::keyClicks(dialog->valueField()->edit(), u"a"_s);
        // A refused confirm leaves the dialog and its field alive, which is why the same pointer
        // can be used for the second attempt with c.
        dialog->confirm();
        QCOMPARE(dialog->valueField()->errorText(), u"Current Value already exists"_s);
        dialog->valueField()->edit()->setText(u"c"_s);
        dialog->confirm();
        QTRY_COMPARE(page->rows().size(), 3);
        QCOMPARE(names(), (QStringList { u"reset"_s, u"add"_s }));
        // Reset asks first; a cancel keeps the list.
        m_messages.answers = { false, true };
        page->askReset();
        QCOMPARE(page->model().items().size(), 3);
        // The second answer, true, is used here. The added c disappears, the list is back to two
        // items, and the reset action goes with the change.
        page->askReset();
        QCOMPARE(page->model().items().size(), 2);
        QCOMPARE(names(), QStringList { u"add"_s });
        QCOMPARE(m_messages.dialogs.first().message, u"The current page has changes, confirm reset?"_s);
        // Select two: back clears the selection only; a second back closes with the list.
        page->model().toggle(u"a"_s);
        page->model().toggle(u"b"_s);
        // The toggles went straight to the model, so the page has to be rebuilt before its actions
        // reflect the selection.
        page->rebuild();
        QCOMPARE(names(), (QStringList { u"delete"_s, u"selectAll"_s }));
        m_nav->handleBack();
        QVERIFY(!route->isClosing());
        QVERIFY(page->model().selection().isEmpty());
        m_nav->handleBack();
        QVERIFY(route->isClosing());
        // The reset undid the only edit, so the route hands over the original two values.
        QCOMPARE(result, std::optional<QVariant>(QStringList { u"a"_s, u"b"_s }));
    }

    // Here the page is the navigator's content instead of a route. Rebuilding after selectAll is
    // what brings up the delete button that is then looked up by object name.
    void deletingEverythingShowsNoData()
    {
        auto *page = makeMapInputPage(u"Hosts"_s, { { u"k"_s, u"v"_s } });
        m_nav->setContent(page);
        QVERIFY(!page->emptyState());
        page->model().selectAll();
        page->rebuild();
        QTest::mouseClick(page->findChild<QAbstractButton *>(u"delete"_s), Qt::LeftButton);
        QVERIFY(page->emptyState());
        QCOMPARE(static_cast<EmptyState *>(page->emptyState())->label(), u"No data"_s);
    }

    // Covers placement, row states, the sub-menu and the order of closing and acting. Each action
    // appends to ran, so both which actions ran and when can be checked.
    void popupMenu()
    {
        QStringList ran;
        // The three items cover the three cases: an action alone, an action together with
        // children, and neither. The last one must come out dimmed and disabled.
        QList<ActionMenuItem> items {
            ActionMenuItem { u"First"_s, [&] { ran << u"first"_s; }, icons::search, {} },
            ActionMenuItem { u"Sub"_s,
                             [&] { ran << u"sub action"_s; },
                             0,
                             { ActionMenuItem { u"Leaf"_s, [&] { ran << u"leaf"_s; }, 0, {} } } },
            ActionMenuItem { u"Nothing"_s, {}, 0, {} },
        };
        PopupMenuAnchor *anchor = nullptr;
        auto *page = new QWidget;
        anchor = new PopupMenuAnchor([](PopupMenuAnchor::Open) { return new KitButton(icons::moreVert); },
                                     [items] { return new PopupMenuPanel(items); }, page);
        anchor->move(100, 50);
        m_nav->setContent(page);
        // The point is relative to the anchor. The anchor sits at (100, 50), so (0, 40) becomes
        // (100, 90) in the window.
        anchor->open(QPointF(0, 40));
        QVERIFY(anchor->isOpen());
        QCOMPARE(anchor->anchorPosition(), QPointF(100, 90));
        auto *route = anchor->route();
        auto *panel = static_cast<PopupMenuPanel *>(route->menu());
        // The menu's top-right corner sits 48 right of and 8 above the anchor.
        QCOMPARE(panel->geometry().topLeft(),
                 popupMenuTopLeft(QPointF(100, 90), panel->sizeHint(), route->size()));
        QVERIFY(!route->id().isEmpty());
        const auto rows = panel->list()->rows();
        QCOMPARE(rows.size(), 3);
        QCOMPARE(rows[0]->text(), u"First"_s);
        QCOMPARE(rows[2]->text(), u"Nothing"_s);
        QVERIFY(rows[0]->sizeHint().width() >= 200);
        QVERIFY(rows[2]->isDimmed());
        QVERIFY(!rows[2]->isEnabled());
        // Children first: the sub-menu opens, the item's own action does not run.
        QTest::mouseClick(rows[1], Qt::LeftButton);
        QVERIFY(panel->list()->showingSub());
        QCOMPARE(panel->list()->subTitle(), u"Sub"_s);
        QVERIFY(ran.isEmpty());
        // Back returns to the column without closing.
        QTest::mouseClick(panel->list()->subBackButton(), Qt::LeftButton);
        QVERIFY(!panel->list()->showingSub());
        QVERIFY(anchor->isOpen());
        // A leaf inside the sub-menu closes the whole popup before its action runs.
        QTest::mouseClick(rows[1], Qt::LeftButton);
        bool closedFirst = false;
        auto *leaf = panel->list()->subList()->rows().first();
        // Must be connected before the click. When the route finishes, ran is still empty only if
        // the leaf's action has not run yet, so closedFirst records the order and not merely that
        // both happened.
        QObject::connect(route, &Route::finished, route, [&] { closedFirst = ran.isEmpty(); });
        QTest::mouseClick(leaf, Qt::LeftButton);
        QVERIFY(closedFirst);
        // An exact comparison, so it also proves that the parent's "sub action" stayed silent
        // throughout.
        QCOMPARE(ran, QStringList { u"leaf"_s });
        QVERIFY(!anchor->isOpen());
    }

    // Loads one document with four kinds of image: one that arrives, one answered with 404, one
    // with an empty src and one with no src. Only the 404 may leave a failure text, made of a
    // fixed prefix and the image's alt.
    void htmlNormalisationAndImages()
    {
        ImageServer server;
        QVERIFY(server.isListening());
        state::RecordingUrlLauncher launcher;
        state::setUrlLauncher(&launcher);
        const QString content = u"<p>See <a href=\"https://example.com/x\">this</a></p>"_s + u"<img src=\""_s
            + server.url(u"ok.png"_s) + u"\" alt=\"fine\"><img src=\""_s + server.url(u"gone.png"_s)
            + u"\" alt=\"banner\"><img src=\"\" alt=\"none\"><img alt=\"no src\">"_s;
        auto *view = new HtmlView(u"Notice"_s, content);
        AppDialogOptions options;
        showAppDialog(view, options);
        HtmlDocumentView *doc = view->document();
        QSignalSpy settled(doc, &HtmlDocumentView::imagesSettled);
        // The images may settle before the spy is connected, in which case wait times out and
        // returns false; the pending count then decides.
        QVERIFY(settled.wait(10000) || doc->pendingImages() == 0);
        QTRY_COMPARE(doc->pendingImages(), 0);
        const QString shown = doc->shownHtml();
        QVERIFY(shown.contains(u"图片加载失败: banner"_s));
        QVERIFY(!shown.contains(u"图片加载失败: fine"_s));
        QVERIFY(!shown.contains(u"none"_s)); // no src: no space, no text
        QVERIFY(!shown.contains(u"no src"_s));
        QVERIFY(shown.contains(server.url(u"ok.png"_s)));
        QVERIFY(doc->toPlainText().contains(u"图片加载失败: banner"_s));
        // Links go to the launcher.
        Q_EMIT doc->anchorClicked(QUrl(u"https://example.com/x"_s));
        QCOMPARE(launcher.opened, QList<QUrl> { QUrl(u"https://example.com/x"_s) });
        // An empty link must be ignored: the launcher still holds just the one address from the
        // click.
        openLinkExternally(QString());
        QCOMPARE(launcher.opened.size(), 1);
        // The launcher is a local object, so the global pointer to it has to be cleared before it
        // goes out of scope.
        state::setUrlLauncher(nullptr);
        QCOMPARE(imageFailureText(QString()), u"图片加载失败: "_s);
    }

    // A short notice fits its dialog without a scroll bar, also after a failed
    // image has put its failure text in, at the smallest window and a wide one.
    void shortNoticeNeedsNoScrollBar_data()
    {
        QTest::addColumn<QSize>("window");
        QTest::newRow("680x580") << QSize(680, 580);
        QTest::newRow("1400x900") << QSize(1400, 900);
    }
    void shortNoticeNeedsNoScrollBar()
    {
        QFETCH(QSize, window);
        // init has already made the window 900 by 700; the row's size has to be applied before the
        // dialog is shown.
        m_nav->resize(window);
        ImageServer server;
        const QString content = u"<p>Nodes in <b>Tokyo</b> restart tonight at 02:00&nbsp;UTC.</p><p><img src=\""_s
            + server.url(u"missing.png"_s) + u"\" alt=\"map\"></p>"_s;
        auto *view = new HtmlView(u"Scheduled maintenance"_s, content);
        showAppDialog(view, AppDialogOptions());
        HtmlDocumentView *doc = view->document();
        QTRY_COMPARE(doc->pendingImages(), 0);
        // The word "map" occurs only in the alt text, so finding it shows that the failure text
        // has replaced the image and the final height can be judged.
        QTRY_VERIFY(doc->toPlainText().contains(u"map"_s));
        QCoreApplication::processEvents();
        // The dialog must stay under 80 percent of the window height: 464 of 580 in the small row,
        // 720 of 900 in the wide one. A scroll bar maximum of 0 then means nothing is left to
        // scroll.
        QVERIFY(view->height() < window.height() * 0.8);
        QTRY_COMPARE(doc->verticalScrollBar()->maximum(), 0);
    }

    void htmlFrameAndStyles()
    {
        // 720 is 80 percent of 900. For 1400 that share would be 1120, yet 800 is expected, so
        // wide windows do not stretch the frame further.
        QCOMPARE(HtmlView::frameFor(QSize(900, 700)).width(), 720);
        QCOMPARE(HtmlView::frameFor(QSize(1400, 900)).width(), 800);
        QCOMPARE(HtmlView::normalise(u"plain text"_s), u"<p>plain text</p>"_s);
        const QString notice = noticeHtmlStyles(KitPalette::fixedLight());
        const QString article = articleHtmlStyles(KitPalette::fixedLight());
        QVERIFY(!notice.contains(u"h5 "_s));
        QVERIFY(article.contains(u"h5 "_s));
        QVERIFY(notice.contains(u"h1 { font-size: 24px"_s));
        QVERIFY(notice.contains(u"margin: 16px 0 8px 0"_s));
        QVERIFY(article.contains(u"margin: 24px 0 12px 0"_s));
    }

    // Five taps fire the action if no gap exceeds a second. The first four are 900 ms apart, but
    // the fifth comes 900 + 200 = 1100 ms after the fourth and starts a new count at 1. Four more
    // at 990 ms make five, so the action runs once and the count returns to 0.
    void tapCountTrigger()
    {
        VirtualClock clock;
        int ran = 0;
        TapCountTrigger trigger(
            nullptr, [&] { ++ran; }, &clock);
        for (int i = 0; i < 4; ++i) {
            trigger.tap();
            clock.advance(900);
        }
        clock.advance(200); // more than a second since the fourth tap
        trigger.tap();
        QCOMPARE(ran, 0);
        for (int i = 0; i < 4; ++i) {
            clock.advance(990);
            trigger.tap();
        }
        QCOMPARE(ran, 1);
        QCOMPARE(trigger.count(), 0);
    }

    // A long press on a child that takes its own taps (a button): held for
    // 500 ms it shrinks the child and runs the action, and the release that
    // ends it is no tap; a short press is the child's own tap.
    void scaleOnLongPressOverAButton()
    {
        VirtualClock clock;
        int longPresses = 0;
        auto *button = new KitButton(KitButton::Kind::filled, u"tile"_s);
        ScaleOnLongPress holder(button, [&] { ++longPresses; }, &clock);
        holder.resize(120, 60);
        holder.show();
        QSignalSpy taps(button, &QAbstractButton::clicked);
        const QPoint centre = button->rect().center();
        QTest::mousePress(button, Qt::LeftButton, {}, centre);
        // The virtual clock allows an exact edge: nothing at 499 ms, the action at 500.
        clock.advance(499);
        QCOMPARE(longPresses, 0);
        clock.advance(1);
        QCOMPARE(longPresses, 1);
        QCOMPARE(holder.targetScale(), 0.95);
        QVERIFY(button->isVisible()); // drawn smaller, still there under the pointer
        QTest::mouseRelease(button, Qt::LeftButton, {}, centre);
        QCOMPARE(taps.size(), 0);
        // The target returns to 1.0 on release at once, while the drawn scale animates towards it,
        // hence the waiting comparison that follows.
        QCOMPARE(holder.targetScale(), 1.0);
        QTRY_COMPARE(holder.scale(), 1.0);

        QTest::mouseClick(button, Qt::LeftButton, {}, centre);
        // Running the clock well past 500 ms shows that the release cancelled the pending long
        // press.
        clock.advance(1000);
        QCOMPARE(taps.size(), 1);
        QCOMPARE(longPresses, 1);
    }

    void marqueeAndArrowAndGrey()
    {
        QCOMPARE(marqueeOffset(10'000'000, 300), 0.0);
        QCOMPARE(marqueeOffset(2'000'000, 300), 80.0);
        QCOMPARE(marqueeOffset(0, 0), 0.0);
        TurningArrow arrow(true);
        // A turn is a fraction of a full circle, so 0.5 is 180 degrees.
        QCOMPARE(arrow.turn(), 0.5); // upside down without animating
        QCOMPARE(TurningArrow(false).turn(), 0.0);
        // Black is lifted to 30 while white stays 255, and the alpha of 200 passes through
        // unchanged.
        QCOMPARE(GreyscaleBox::greyPixel(qRgba(0, 0, 0, 200)), qRgba(30, 30, 30, 200));
        QCOMPARE(GreyscaleBox::greyPixel(qRgb(255, 255, 255)), qRgb(255, 255, 255));
        auto *edit = new QLineEdit(u"kept"_s);
        GreyscaleBox box(edit, false);
        // Switching grey on must keep the same child widget, or typed text and other state in it
        // would be lost.
        box.setGrey(true);
        QCOMPARE(box.child(), edit);
        QCOMPARE(edit->text(), u"kept"_s);
    }

    // The card and its checkbox have separate callbacks. A click on the card body raises only
    // pressed, one on the checkbox only selected; the second pair of checks would catch a click
    // that reaches both.
    void cardsBehaviour()
    {
        int pressed = 0, selected = 0;
        CheckboxCard card(
            false, new QLabel(u"t"_s), [&] { ++selected; }, [&] { ++pressed; });
        card.resize(300, 80);
        card.show();
        QTest::mouseClick(card.card(), Qt::LeftButton, {}, QPoint(20, 20));
        QCOMPARE(pressed, 1);
        QCOMPARE(selected, 0);
        QTest::mouseClick(card.checkbox(), Qt::LeftButton);
        QCOMPARE(selected, 1);
        QCOMPARE(pressed, 1);

        CommonCard plain(tv::widgets::CommonCardType::plain, 14, new QLabel(u"x"_s));
        QVERIFY(!plain.isPressable());
        // Setting the select view does not show it; it appears only once the card is selected.
        plain.setSelectView(new QLabel(u"badge"_s));
        QVERIFY(!plain.selectViewShown());
        plain.setSelected(true);
        QVERIFY(plain.selectViewShown());
        // A box without a colour carries the corner icon and one with a colour does not. Both the
        // flag and the actual child label are checked.
        ColorSchemeBox system(std::nullopt, false, [] {});
        ColorSchemeBox seeded(QColor(Qt::red), false, [] {});
        QVERIFY(system.showsCornerIcon() && system.findChild<QLabel *>(u"cornerIcon"_s));
        QVERIFY(!seeded.showsCornerIcon() && !seeded.findChild<QLabel *>(u"cornerIcon"_s));
    }

    // The limit is exact: at the measured single-line width the text fits, and one unit less calls
    // for the tooltip.
    void tooltipText()
    {
        TooltipText text(u"Some label"_s, TextStyle::titleSmall);
        const double w = TextMetrics::current().computeTextSize(u"Some label"_s, TextStyle::titleSmall, 1).width();
        QVERIFY(!text.needsTooltip(w));
        QVERIFY(text.needsTooltip(w - 1));
    }

    // Paints each entry in light and dark, in a window of its own that is destroyed at the end of
    // the pass. The entry's name is the failure message, since one test covers them all. More than
    // two colours are required, so a blank surface, or one with a single flat shape, fails.
    void everyGalleryEntryPaints()
    {
        for (const bool dark : { false, true }) {
            KitTheme::instance().setDark(dark);
            for (const auto &entry : tv::gallery::galleryEntries()) {
                Navigator host;
                host.resize(entry.size);
                host.show();
                entry.build(&host);
                QTest::qWait(320); // entrance animations end
                const QImage image = host.grab().toImage();
                QVERIFY2(image.size() == entry.size, qPrintable(entry.name));
                QVERIFY2(distinctColours(image) > 2, qPrintable(entry.name));
            }
        }
        // The theme is one shared instance and the last pass leaves it dark, so light is restored
        // for whatever runs afterwards.
        KitTheme::instance().setDark(false);
    }
};

// Supplies main with a QApplication, which widgets need. The moc include after it is required
// because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(TestKitViews)
#include "tst_kit_views.moc"
