// Toasts and snack bars in virtual time: order, timing, the bounded queue,
// manual dismissal, layout limits and the message interface.

#include "base/AppLogger.h"
#include "base/Clock.h"
#include "l10n/AppLocalizations.h"
#include "widgets/ElidedLabel.h"
#include "widgets/KitTheme.h"
#include "widgets/MessageManager.h"
#include "widgets/Navigator.h"
#include "widgets/WidgetMessages.h"

#include <QAbstractButton>
#include <QRegularExpression>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace tv;
using namespace tv::widgets;

namespace {

// Both references are used again after the suspension, so they must outlive the task. In `out` an
// empty outer optional means not resumed yet, and an empty inner one means the dialog was
// dismissed without an answer.
QCoro::Task<> askLeave(tv::widgets::WidgetUserMessages &messages, std::optional<std::optional<bool>> &out)
{
    out = co_await messages.showConfirmDialog(tv::state::buildConfirmDialog(u"Leave?"_s));
}

} // namespace

class TestToasts : public QObject
{
    Q_OBJECT

    QStringList m_logged;
    // Shared by all the tests and never reset, so they measure by advancing it, not by absolute
    // times. Tests that show something run it on past their last message, so that no timer is
    // carried into the next one.
    VirtualClock m_clock;

    // A shown manager over an empty child widget, driven by the virtual clock. The caller owns it,
    // and child() serves the tests as a context inside the host.
    std::unique_ptr<MessageManager> host(QSize size = { 800, 600 })
    {
        auto manager = std::make_unique<MessageManager>(new QWidget, &m_clock);
        manager->resize(size);
        manager->show();
        return manager;
    }
    // Gives an empty string when nothing is on screen, so a wrong state fails a comparison instead
    // of reading the first element of an empty list.
    QString shownText(const MessageManager &m)
    {
        return m.shownMessages().isEmpty() ? QString() : m.shownMessages().first().text;
    }

private Q_SLOTS:
    void initTestCase()
    {
        l10n::AppLocalizations::load(l10n::Locale { u"en"_s, std::nullopt, std::nullopt });
        // The writer stays installed for the whole run and collects lines from whichever test is
        // running.
        AppLogger::instance().setWriter([this](const QString &line) { m_logged.append(line); });
    }
    // Runs before each test; without it, lines of earlier tests would break the exact comparison
    // of the log and the check that it is empty.
    void init() { m_logged.clear(); }

    void showsOneAtATimeInOrderForThreeSecondsEach()
    {
        auto m = host();
        m->message(u"one"_s);
        m->message(u"two"_s);
        m->message(u"three"_s);
        // Logged at request time, all three.
        QCOMPARE(m_logged, (QStringList { u"[APP] message: one"_s, u"[APP] message: two"_s, u"[APP] message: three"_s }));
        QCOMPARE(shownText(*m), u"one"_s);
        QCOMPARE(m->queuedMessages().size(), 2);
        // One millisecond short of the end, then the last one: this pins the limit at exactly
        // 3000. "one" ends at 3000, "two" at 6000 and "three" at 9000, counted from the first
        // request.
        m_clock.advance(2999);
        QCOMPARE(shownText(*m), u"one"_s);
        m_clock.advance(1);
        QCOMPARE(shownText(*m), u"two"_s);
        m_clock.advance(3000);
        QCOMPARE(shownText(*m), u"three"_s);
        m_clock.advance(3000);
        QVERIFY(m->shownMessages().isEmpty());
        // An empty screen is not enough: a timer still pending here would mean the queue keeps
        // waiting with nothing to show.
        QCOMPARE(m_clock.pendingTimers(), 0);
    }

    void messagesHaveFreshIdsAndTextForm()
    {
        auto m = host();
        m->message(u"same"_s);
        const QString first = m->shownMessages().first().id;
        // The first message must be gone before the same text is sent again, since a repeat of
        // what is on screen is skipped and no second id would exist.
        m_clock.advance(3000);
        m->message(u"same"_s);
        const QString second = m->shownMessages().first().id;
        QVERIFY(first != second);
        // The shape of a random UUID in lower case: the third group starts with the version digit
        // 4, the fourth with one of the variant digits 8, 9, a or b.
        static const QRegularExpression uuid(u"^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"_s);
        QVERIFY(uuid.match(first).hasMatch());
        // The 3000 ms are written as hours, minutes, seconds and six decimals, and a message
        // without an action says null.
        QCOMPARE(m->shownMessages().first().toString(),
                 u"CommonMessage(id: "_s + second + u", text: same, duration: 0:00:03.000000, actionState: null)"_s);
        m_clock.advance(3000);
    }

    void queueIsBoundedAndSkipsRepeats()
    {
        auto m = host();
        m->message(u"error"_s);
        m->message(u"error"_s); // on screen already
        // Eight different texts, e0 to e7, compete for the waiting places. e3 to e7 remain, so e0,
        // e1 and e2 were pushed out. Had the repeats been accepted, the first one waiting would be
        // e5.
        for (int i = 0; i < 8; ++i) {
            m->message(u"e%1"_s.arg(i));
            m->message(u"e%1"_s.arg(i)); // waiting already
        }
        QCOMPARE(m->queuedMessages().size(), MessageManager::maxWaiting);
        // The oldest waiting ones gave way.
        QCOMPARE(m->queuedMessages().first().text, u"e3"_s);
        QCOMPARE(m->queuedMessages().last().text, u"e7"_s);
        // One message on screen and five waiting, at three seconds each, need 18000 ms to run out.
        m_clock.advance(3000 * 6);
        QVERIFY(m->shownMessages().isEmpty());
    }

    void dismissShowsNextAtOnceAndCancelsTheTimer()
    {
        auto m = host();
        m->message(u"first"_s);
        m->message(u"second"_s);
        m_clock.advance(1000);
        // Kept by value, because the entry it comes from is gone after the dismissal and the id is
        // used once more below.
        const QString id = m->shownMessages().first().id;
        m->dismissMessage(id);
        QCOMPARE(shownText(*m), u"second"_s);
        // The id belongs to "first", so a late second press must not take down the message that
        // followed it.
        m->dismissMessage(id); // a second dismissal does nothing
        QCOMPARE(shownText(*m), u"second"_s);
        // "second" got its full three seconds from now, not two.
        m_clock.advance(2500);
        // The clock stands 3500 ms after the start. The timer of "first" was due at 3000, so if it
        // were still alive, "second" would already be gone.
        QCOMPARE(shownText(*m), u"second"_s);
        m_clock.advance(500);
        QVERIFY(m->shownMessages().isEmpty());
    }

    void actionButtonDismissesThenRuns()
    {
        auto m = host();
        int ran = 0;
        // The callback looks at the queue while it runs: "next" is on screen already, so the
        // dismissal comes before the action. A failed comparison leaves just the lambda, ran stays
        // 0, and the check after the click reports it.
        m->message(u"with action"_s, state::MessageAction { u"Undo"_s, [&] {
                                                             QCOMPARE(shownText(*m), u"next"_s);
                                                             ++ran;
                                                         } });
        m->message(u"next"_s);
        QVERIFY(m->toast());
        // The card draws the host's one toast queue.
        QCOMPARE(m->toastState().shown().size(), 1);
        // Compared by id, not by text, so the card is known to draw this very entry and not one
        // that happens to read the same.
        QCOMPARE(m->toast()->message().id, m->toastState().shown().first().id);
        QCOMPARE(m->toastState().queued(), 1);
        auto *button = m->toast()->findChild<QAbstractButton *>();
        QVERIFY(button);
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(ran, 1);
        // The press went through the queue: the next message is shown at once
        // with its own three seconds.
        QCOMPARE(shownText(*m), u"next"_s);
        QCOMPARE(m->toastState().queued(), 0);
        QCOMPARE(m->toast()->message().text, u"next"_s);
        // The clock has not moved since both requests, so these three seconds start with the
        // press. No timer may be left afterwards, neither that of the dismissed message nor that
        // of the next.
        m_clock.advance(2999);
        QCOMPARE(shownText(*m), u"next"_s);
        m_clock.advance(1);
        QVERIFY(m->shownMessages().isEmpty());
        QCOMPARE(m_clock.pendingTimers(), 0);
    }

    void toastWidthAndLines_data()
    {
        QTest::addColumn<int>("windowWidth");
        QTest::addColumn<int>("expectedWidth");
        // The card is 500 wide unless the window less 24 is smaller: 1200 gives 500, 400 gives
        // 376. At 524 both limits meet, as 524 - 24 is 500.
        QTest::newRow("wide") << 1200 << 500;
        QTest::newRow("exactly 524") << 524 << 500;
        QTest::newRow("narrow") << 400 << 376;
    }
    void toastWidthAndLines()
    {
        QFETCH(int, windowWidth);
        QFETCH(int, expectedWidth);
        auto m = host({ windowWidth, 600 });
        // Long enough to overflow three lines even at the full width of 500, so the line limit and
        // the ellipsis are put to the test in each row.
        m->message(QString(u"a very long message "_s).repeated(60));
        QVERIFY(m->toast());
        // The toast widget is larger than the visible card by the shadow on each side. The limits
        // below are meant for the card, so the shadow is taken off first.
        const QRect card
            = m->toast()->geometry().adjusted(ToastCard::shadow, ToastCard::shadow, -ToastCard::shadow, -ToastCard::shadow);
        QCOMPARE(card.width(), expectedWidth);
        // QRect::right() is the last pixel inside, one less than left plus width, hence the + 1.
        // The card ends 12 before the window's right edge.
        QCOMPARE(card.right() + 1, windowWidth - 12);
        QCOMPARE(card.top(), 8);
        QVERIFY(card.height() >= 54);
        ElidedLabel *label = m->toast()->label();
        const QStringList lines = label->linesAt(label->width());
        QCOMPARE(lines.size(), 3);
        // The last of the three lines carries the ellipsis character, which shows that the text
        // was cut and did not just happen to fit.
        QVERIFY(lines.last().endsWith(QChar(0x2026)));
        m_clock.advance(3000);
    }

    void overlayOffsetMovesTheToast()
    {
        auto m = host();
        KitTheme::instance().setOverlayTopOffset(40);
        m->message(u"offset"_s);
        // The offset of 40 is added to the usual top of 8. The widget starts one shadow width
        // above its card, so that is added back before comparing.
        QCOMPARE(m->toast()->geometry().top() + ToastCard::shadow, 48);
        // Changed while the toast is on screen: the card must move at once, without a new message.
        // This also puts the shared theme back for the tests that follow.
        KitTheme::instance().setOverlayTopOffset(0);
        QCOMPARE(m->toast()->geometry().top() + ToastCard::shadow, 8);
        m_clock.advance(3000);
    }

    void noHostDoesNothing()
    {
        QWidget lonely;
        WidgetUserMessages messages(nullptr);
        messages.showMessage(u"nobody hears"_s);
        // Neither the messages object nor the given context leads to a manager. The empty log
        // below shows that a request is written down when a host accepts it, not when it is made.
        messages.showSnack(u"nobody sees"_s, 4000, state::SnackTone::plain, &lonely);
        QVERIFY(m_logged.isEmpty());
    }

    void snackBarsQueueWithTheirOwnDurations()
    {
        auto m = host();
        // Shown above the context the message comes from.
        WidgetUserMessages messages(nullptr);
        // The messages object was given no root, so the host has to be found from the context
        // widget, here the manager's own child.
        messages.showSnack(u"copied"_s, 1000, state::SnackTone::plain, m->child());
        messages.showSnack(u"saved"_s, 4000, state::SnackTone::plain, m->child());
        messages.showSnack(u"saved"_s, 4000, state::SnackTone::plain, m->child());
        QCOMPARE(m->shownSnack()->text, u"copied"_s);
        // The second "saved" repeats the one already waiting and is dropped, which leaves one in
        // the queue.
        QCOMPARE(m->queuedSnacks().size(), 1);
        // bottom() is the last pixel inside, so one is added; the bar then ends 12 above the lower
        // edge of the 600 high host.
        QVERIFY(m->snackBar()->geometry().bottom() + 1 == 600 - 12);
        m_clock.advance(1000);
        QCOMPARE(m->shownSnack()->text, u"saved"_s);
        // "copied" had its own 1000 ms, and "saved" starts its 4000 when it appears. One
        // millisecond before the end it must still be there.
        m_clock.advance(3999);
        QVERIFY(m->shownSnack());
        m_clock.advance(1);
        QVERIFY(!m->shownSnack());
    }

    // A message about a dialog that closed while it waited is never shown:
    // after the transfer went through, its old validation message does not
    // follow the success.
    void waitingSnacksOfAClosedContextAreDropped()
    {
        auto m = host();
        WidgetUserMessages messages(nullptr);
        auto *dialog = new QWidget(m->child());
        // Takes the screen first, so that the two messages about the dialog have to wait and are
        // still waiting when the dialog is deleted.
        messages.showSnack(u"earlier"_s, 4000, state::SnackTone::plain, m->child());
        messages.showSnack(u"amount too large"_s, 4000, state::SnackTone::plain, dialog);
        messages.showSnack(u"also about the dialog"_s, 4000, state::SnackTone::plain, dialog);
        QCOMPARE(m->queuedSnacks().size(), 2);
        delete dialog;
        messages.showSnack(u"transferred"_s, 4000, state::SnackTone::plain, m->child());
        // The deletion does not disturb the snack on screen, whose context is alive. What counts
        // next is that "transferred" follows directly, with neither dialog message in between.
        QCOMPARE(m->shownSnack()->text, u"earlier"_s);
        m_clock.advance(4000);
        QCOMPARE(m->shownSnack()->text, u"transferred"_s);
        QVERIFY(m->queuedSnacks().isEmpty());
        m_clock.advance(4000);
        QVERIFY(!m->shownSnack());
        // A message without a context waits as before.
        m->snack(SnackMessage { u"plain"_s, 1000, {}, {}, false });
        // Having no context is not the same as having lost it. This message was sent without one
        // and is shown, so the drop must depend on a context that was given and then deleted.
        QCOMPARE(m->shownSnack()->text, u"plain"_s);
        m_clock.advance(1000);
    }

    void widgetMessagesShowAndConfirm()
    {
        // Serves as the manager's child and holds the dialogs: each question opens as a route in
        // it, which is where the test looks for the buttons.
        auto *nav = new Navigator;
        MessageManager root(nav, &m_clock);
        root.resize(800, 600);
        root.show();
        WidgetUserMessages messages(&root);
        messages.showMessage(QString()); // nothing for an empty text
        QVERIFY(root.shownMessages().isEmpty());
        bool pressed = false;
        messages.showMessage(u"hello"_s, tv::state::MessageAction { u"Undo"_s, [&] { pressed = true; } });
        QCOMPARE(root.shownMessages().first().text, u"hello"_s);
        QCOMPARE(root.shownMessages().first().actionState->label, u"Undo"_s);
        messages.showSnack(u"snack"_s, 4000);
        QCOMPARE(root.shownSnack()->text, u"snack"_s);
        QCOMPARE(root.shownSnack()->durationMs, 4000);

        // Confirm, cancel, and a tap on the barrier (dismissed: none); the
        // dialog carries the model's title, message and actions in order.
        QList<std::optional<bool>> answers;
        // Sends one question and appends its answer to the list. The answers are compared without
        // waiting, so the callback has to run within the click that closes the dialog.
        const auto ask = [&](const std::optional<QString> &title) {
            messages.askConfirm(tv::state::buildConfirmDialog(u"Sure?"_s, title),
                                [&](std::optional<bool> a) { answers.append(a); });
        };
        ask(u"Delete"_s);
        QCOMPARE(nav->routes().size(), 1);
        auto *confirm = nav->routes().first()->findChild<QAbstractButton *>(u"confirm"_s);
        QVERIFY(confirm);
        QTest::mouseClick(confirm, Qt::LeftButton);
        ask(std::nullopt);
        // last() picks the newest dialog, whether or not the one answered before has already left
        // the list of routes.
        QTest::mouseClick(nav->routes().last()->findChild<QAbstractButton *>(u"cancel"_s), Qt::LeftButton);
        ask(std::nullopt);
        // The click goes to the route itself, in its corner, away from the dialog. The answer is
        // then an empty optional, distinct from the false given by cancel.
        QTest::mouseClick(nav->routes().last(), Qt::LeftButton, {}, QPoint(2, 2)); // the barrier
        QCOMPARE(answers, (QList<std::optional<bool>> { true, false, std::nullopt }));
        // The action belongs to the toast still in the host. Pressing buttons in a dialog must not
        // set it off.
        QVERIFY(!pressed);
        // Outlasts the longest message here, the snack with its 4000 ms.
        m_clock.advance(5000);
    }

    // The tone picks the fill: plain keeps the theme's inverse surface, error
    // is the theme's error colour, the others a colour of their own.
    void snackToneSetsTheFill_data()
    {
        QTest::addColumn<int>("tone");
        QTest::addColumn<QColor>("fill");
        const KitPalette &pal = KitTheme::instance().palette();
        // The invalid colour stands for a message with no fill of its own, which leaves the choice
        // to the theme. The error row expects the colour itself, taken from the palette.
        QTest::newRow("plain") << int(state::SnackTone::plain) << QColor();
        QTest::newRow("info") << int(state::SnackTone::info) << pal.primary;
        QTest::newRow("success") << int(state::SnackTone::success) << QColor(0x38, 0x8E, 0x3C);
        QTest::newRow("warning") << int(state::SnackTone::warning) << QColor(0xFB, 0x8C, 0x00);
        QTest::newRow("error") << int(state::SnackTone::error) << pal.error;
    }

    void snackToneSetsTheFill()
    {
        QFETCH(int, tone);
        QFETCH(QColor, fill);
        auto m = host();
        WidgetUserMessages messages(m.get());
        messages.showSnack(u"toned"_s, 1000, state::SnackTone(tone));
        QCOMPARE(m->shownSnack()->background, fill);
        m_clock.advance(1000);
    }

    void awaitedConfirmResumesWithTheAnswer()
    {
        auto *nav = new Navigator;
        MessageManager root(nav, &m_clock);
        root.resize(800, 600);
        root.show();
        WidgetUserMessages messages(&root);
        std::optional<std::optional<bool>> got;
        // The coroutine starts at the call and runs to its first wait, so the dialog is open on
        // the next line. The task is kept in a variable until the answer is in.
        auto task = askLeave(messages, got);
        QCOMPARE(nav->routes().size(), 1);
        // Nothing may be written while the dialog is open; an early empty answer could not be told
        // from a dismissal.
        QVERIFY(!got);
        QTest::mouseClick(nav->routes().first()->findChild<QAbstractButton *>(u"confirm"_s), Qt::LeftButton);
        // Waited for, because the coroutine need not resume within the click itself.
        QTRY_VERIFY(got.has_value());
        QCOMPARE(*got, std::optional<bool>(true));
        m_clock.advance(5000);
    }

    void noWindowAnswersNone()
    {
        std::optional<std::optional<bool>> got;
        {
            auto *root = new QWidget;
            WidgetUserMessages messages(root);
            // The messages object outlives the widget it was made for and has to notice this. It
            // answers at once with none, as a caller waiting for the answer would otherwise wait
            // for good.
            delete root;
            messages.askConfirm(tv::state::buildConfirmDialog(u"x"_s), [&](std::optional<bool> a) { got = a; });
            messages.showMessage(u"nobody sees this"_s);
        }
        // The outer optional is set and the inner one is empty: the callback did run, and its
        // answer was none. An untouched `got` would not be equal.
        QCOMPARE(got, std::optional<std::optional<bool>>(std::optional<bool>()));
    }
};

QTEST_MAIN(TestToasts)
#include "tst_toasts.moc"
