// The added rules page and the rule editor: the reorder keys (one key for a
// plain move, a re-keyed neighbourhood where the neighbours leave no room),
// the editor's lines and its start from a stored line, and the page over a
// real database: add, select, select all, delete, back, drag order kept by the
// table. Pictures in English and Chinese.

#include "ProfilesTestSupport.h"

#include "config/Rule.h"
#include "controller/DatabaseProviders.h"
#include "pages/profiles/AddRuleDialog.h"
#include "pages/profiles/GlobalRulesPage.h"
#include "support/TestAppServices.h"
#include "pages/profiles/RulesLogic.h"
#include "profiles/AppDatabase.h"
#include "profiles/RulesDao.h"
#include "state/Notifiers.h"
#include "state/Providers.h"
#include "state/UserMessages.h"
#include "widgets/Buttons.h"
#include "widgets/Cards.h"
#include "widgets/Sheets.h"
#include "widgets/SmallViews.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QFutureWatcher>
#include <QLineEdit>
#include <QStackedLayout>
#include <QTemporaryDir>
#include <QTest>

using namespace tv;
using namespace tv::pages::profiles;
using config::Rule;
using config::RuleAction;

namespace {

// Checks the added rules at three levels: the reorder and draft functions on plain lists, the rule
// editor in a window, and the page over a real database in a temporary directory. The helpers
// build rules from short specs and reduce lists to their ids, so that an expected order can be
// written as a row of numbers. One listing order runs through the tests: rules with a key come
// before those without, larger keys first, and ties go by the id as text, largest first. The tests
// share no members. Those with a database build it, the provider container, the services and the
// window as locals in that order, so the window and its pages are destroyed before the data they
// show.
Rule rule(qint64 id, const QString &value, std::optional<QString> order = std::nullopt)
{
    Rule r;
    r.id = id;
    r.value = value;
    r.order = std::move(order);
    return r;
}

// "3:a2" for id 3 with key a2, "3" without a key.
QList<Rule> rulesFrom(const QStringList &specs)
{
    // The id also goes into the rule's line, so "3:a2" becomes DOMAIN,r3,DIRECT with key a2. A
    // spec without a colon splits into one part and gets no key at all, which is not the same as
    // an empty key.
    QList<Rule> list;
    for (const QString &spec : specs) {
        const QStringList parts = spec.split(u':');
        list.append(rule(parts[0].toLongLong(), QStringLiteral("DOMAIN,r") + parts[0] + QStringLiteral(",DIRECT"),
                         parts.size() > 1 ? std::optional<QString>(parts[1]) : std::nullopt));
    }
    return list;
}

// Keeps the order of the list, so comparing two results checks the order as well as the content.
QList<qint64> idsOf(const QList<Rule> &rules)
{
    QList<qint64> ids;
    for (const Rule &r : rules)
        ids.append(r.id);
    return ids;
}

// Blocks the calling thread without running its event loop, so it suits database work done
// elsewhere but not a future that waits for an event on this thread.
template<typename T> T awaitFuture(QFuture<T> future)
{
    future.waitForFinished();
    return future.result();
}

} // namespace

// There is no init() or cleanup() here: a test that needs a window or a database makes its own and
// drops it when it returns.
class TestRulesPage : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { test::loadLanguage(QStringLiteral("en")); }

    void reorderKeys_data();
    void reorderKeys();
    void reorderOutOfRange();
    void editorLines_data();
    void editorLines();
    void editorStart_data();
    void editorStart();
    void editorDialog();
    void pageFlows();
    void pageDragOrderStored();
    void screenshots();
};

void TestRulesPage::reorderKeys_data()
{
    QTest::addColumn<QStringList>("rules");
    QTest::addColumn<int>("from");
    // The slot to insert at, counted in the list before the rule is taken out. It runs from 0 to
    // the list's size, so 3 means the end of a list of three.
    QTest::addColumn<int>("to");
    QTest::addColumn<QList<qint64>>("order");
    // How many rules get a new key, which is how many rows the table has to write for one move.
    QTest::addColumn<int>("keysStored");

    // Larger keys come first, so this list is already in listing order: a2, a1, a0.
    const QStringList keyed { u"1:a2"_qs, u"2:a1"_qs, u"3:a0"_qs };
    QTest::newRow("to top") << keyed << 2 << 0 << QList<qint64> { 3, 1, 2 } << 1;
    QTest::newRow("to bottom") << keyed << 0 << 3 << QList<qint64> { 2, 3, 1 } << 1;
    // Rule 1 is taken out, which leaves 2 and 3; slot 2 of the old list is then place 1, between
    // them. One key between a1 and a0 is enough.
    QTest::newRow("to middle") << keyed << 0 << 2 << QList<qint64> { 2, 1, 3 } << 1;
    // Slot 2 is the place directly behind the rule at index 1, so nothing moves and nothing is
    // stored.
    QTest::newRow("same slot") << keyed << 1 << 2 << QList<qint64> { 1, 2, 3 } << 0;
    // Ids as text, largest first, for rules without keys: 9, 8, 7.
    QTest::newRow("keyless neighbours") << QStringList { u"9"_qs, u"8"_qs, u"7"_qs } << 2 << 1 << QList<qint64> { 9, 7, 8 }
                                        << 3;
    // Rule 4 has to go between two rules that share the key a1, and no key lies between equal
    // ones. The rules around it need new keys too.
    QTest::newRow("equal keys") << QStringList { u"1:a1"_qs, u"2:a1"_qs, u"3:a1"_qs, u"4:a0"_qs } << 3 << 1
                                << QList<qint64> { 1, 4, 2, 3 } << 3;
    // Rule 1 has to follow 9, which has no key. With just its own key it would be listed before 9,
    // so keys are given further into the tail.
    QTest::newRow("into keyless tail") << QStringList { u"1:a1"_qs, u"2:a0"_qs, u"9"_qs, u"8"_qs } << 0 << 3
                                       << QList<qint64> { 2, 9, 1, 8 } << 3;
}

void TestRulesPage::reorderKeys()
{
    QFETCH(QStringList, rules);
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(QList<qint64>, order);
    QFETCH(int, keysStored);

    const RuleReorder result = reorderRules(rulesFrom(rules), from, to);
    QCOMPARE(idsOf(result.rules), order);
    QCOMPARE(result.keys.size(), keysStored);
    // What the table will list once the keys land is the list as shown.
    QVERIFY(storedOrderMatches(result.rules));
    // The changed keys are returned apart from the list, for storing. Each must also be set on its
    // rule in the list, or the page and the table would differ until the next read.
    for (const auto &[id, key] : result.keys) {
        // Captured as "id = id" because C++17 does not let a lambda capture a structured binding
        // directly.
        const auto it = std::find_if(result.rules.begin(), result.rules.end(), [id = id](const Rule &r) { return r.id == id; });
        QCOMPARE(it->order, std::optional<QString>(key));
    }
    QList<Rule> shuffled = result.rules;
    // The listing order written out a second time, so the result is not judged by
    // storedOrderMatches() alone. Sorting by it must leave the list as it is.
    std::sort(shuffled.begin(), shuffled.end(), [](const Rule &a, const Rule &b) {
        if (a.order && b.order && *a.order != *b.order)
            return *a.order > *b.order;
        // Exactly one of the two has a key: that one comes first.
        if (a.order.has_value() != b.order.has_value())
            return a.order.has_value();
        // Compared as text, not as numbers, so 9 comes before 10.
        return QString::number(a.id) > QString::number(b.id);
    });
    QCOMPARE(idsOf(shuffled), order);
}

// An index past the end leaves the list as it was and yields no keys to store. Here 5 is no rule
// of a list of two, and 7 lies beyond its last slot, 2.
void TestRulesPage::reorderOutOfRange()
{
    const QList<Rule> rules = rulesFrom({ u"1:a1"_qs, u"2:a0"_qs });
    QCOMPARE(idsOf(reorderRules(rules, 5, 0).rules), idsOf(rules));
    QVERIFY(reorderRules(rules, 0, 7).keys.isEmpty());
}

void TestRulesPage::editorLines_data()
{
    // The enum travels as an int in the table and is turned back into a RuleAction in the test.
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("content");
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("src");
    QTest::addColumn<bool>("noResolve");
    QTest::addColumn<QString>("line"); // empty: refused
    QTest::addColumn<QString>("error");

    QTest::newRow("domain suffix") << int(RuleAction::DOMAIN_SUFFIX) << u"example.org"_qs << u"DIRECT"_qs << false << false
                                   << u"DOMAIN-SUFFIX,example.org,DIRECT"_qs << QString();
    // The options follow the target, src before no-resolve.
    QTest::newRow("cidr, both options") << int(RuleAction::IP_CIDR) << u"10.0.0.0/8"_qs << u"REJECT"_qs << true << true
                                        << u"IP-CIDR,10.0.0.0/8,REJECT,src,no-resolve"_qs << QString();
    // The no-resolve card is chosen, but DOMAIN takes no options, so the line is written without
    // it.
    QTest::newRow("options of another type dropped") << int(RuleAction::DOMAIN) << u"a.com"_qs << u"Proxy"_qs << false << true
                                                     << u"DOMAIN,a.com,Proxy"_qs << QString();
    // The content is not trimmed: a single blank is a keyword of its own and is not refused as
    // empty.
    QTest::newRow("one blank is content") << int(RuleAction::DOMAIN_KEYWORD) << u" "_qs << u"DIRECT"_qs << false << false
                                          << u"DOMAIN-KEYWORD, ,DIRECT"_qs << QString();
    // A comma separates the parts of a line, so one inside the content would push the rest into
    // the target's place.
    QTest::newRow("comma in content refused") << int(RuleAction::DOMAIN) << u"a.com,b.com"_qs << u"DIRECT"_qs << false
                                              << false << QString() << u"Content cannot contain a comma"_qs;
    // Logic types hold whole conditions in brackets, so the refusal of commas must not apply to
    // them.
    QTest::newRow("logic conditions keep commas")
        << int(RuleAction::AND) << u"((DOMAIN,a.com),(NETWORK,UDP))"_qs << u"REJECT"_qs << false << false
        << u"AND,((DOMAIN,a.com),(NETWORK,UDP)),REJECT"_qs << QString();
    QTest::newRow("empty target") << int(RuleAction::DOMAIN) << u"a.com"_qs << QString() << false << false << QString()
                                  << u"Rule target cannot be empty"_qs;
    QTest::newRow("empty content") << int(RuleAction::DOMAIN) << QString() << u"DIRECT"_qs << false << false << QString()
                                   << u"Content cannot be empty"_qs;
}

void TestRulesPage::editorLines()
{
    QFETCH(int, type);
    QFETCH(QString, content);
    QFETCH(QString, target);
    QFETCH(bool, src);
    QFETCH(bool, noResolve);
    QFETCH(QString, line);
    QFETCH(QString, error);

    // Through the dialog itself: the type, the two fields, the option cards.
    // What the dialog's callback writes outlives the window, whose routes
    // report when they go.
    widgets::RouteResult closed;
    bool done = false;
    test::TestWindow window;
    auto *dialog = new AddRuleDialog(std::nullopt);
    QPointer<AddRuleDialog> guard(dialog);
    widgets::showAppDialog(dialog, {}, [&](const widgets::RouteResult &r) {
        closed = r;
        done = true;
    });
    // The options belong to types such as IP_CIDR, so the cards are clicked under that type first.
    // Switching to the row's type afterwards shows what becomes of a choice whose card is hidden
    // again.
    dialog->setRuleType(RuleAction::IP_CIDR); // options shown, then possibly hidden again
    if (src)
        dialog->srcCard()->click();
    if (noResolve)
        dialog->noResolveCard()->click();
    dialog->setRuleType(RuleAction(type));
    dialog->contentField()->setText(content);
    // The target is an editable combo box; setting its edit text allows a name that is not in its
    // list, such as "Proxy".
    dialog->targetField()->setEditText(target);
    QTest::keyClick(dialog->contentField(), Qt::Key_Return); // Enter submits
    if (line.isEmpty()) {
        QVERIFY(!done);
        // The two errors are joined, so the row's text must be the only one shown: a second
        // message at the other field would make the comparison fail.
        QCOMPARE(dialog->contentError() + dialog->targetError(), error);
        // The dialog is still open here and is closed by the window's destruction. Its callback
        // may then still write to closed and done, which is why both are declared before the
        // window.
        return;
    }
    QTRY_VERIFY(done);
    QVERIFY(closed.has_value());
    const std::optional<Rule> result = ruleFromVariant(*closed);
    QVERIFY(result);
    QCOMPARE(result->value, line);
    // A new rule gets its id in the editor, so the page can list and select it straight away.
    QVERIFY(result->id > 0);
    // The editor gives a new rule no key; a key only comes from moving a rule.
    QCOMPARE(result->order, std::nullopt);
}

void TestRulesPage::editorStart_data()
{
    QTest::addColumn<QString>("line"); // empty: a new rule
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("content");
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("src");
    QTest::addColumn<bool>("noResolve");
    QTest::addColumn<bool>("readOnly");

    // Without a stored line the draft starts as a DOMAIN rule with the target DIRECT.
    QTest::newRow("new") << QString() << int(RuleAction::DOMAIN) << QString() << u"DIRECT"_qs << false << false << false;
    QTest::newRow("cidr no-resolve") << u"IP-CIDR,1.2.3.0/24,DIRECT,no-resolve"_qs << int(RuleAction::IP_CIDR)
                                     << u"1.2.3.0/24"_qs << u"DIRECT"_qs << false << true << false;
    QTest::newRow("geoip src") << u"GEOIP,CN,Proxy,src"_qs << int(RuleAction::GEOIP) << u"CN"_qs << u"Proxy"_qs << true
                               << false << false;
    // An unknown type word does not make the line unreadable: content and target are kept and the
    // type falls back to DOMAIN.
    QTest::newRow("unknown type reads as domain") << u"FOO,x,DIRECT"_qs << int(RuleAction::DOMAIN) << u"x"_qs << u"DIRECT"_qs
                                                  << false << false << false;
    // A read-only line; its set name is not offered as content, only the target is read.
    QTest::newRow("rule set") << u"RULE-SET,ads,REJECT"_qs << int(RuleAction::RULE_SET) << QString() << u"REJECT"_qs << false
                              << false << true;
    // The brackets and the comma inside them stay together as content. The last part is not
    // reported as a target.
    QTest::newRow("sub rule") << u"SUB-RULE,(NETWORK,TCP),sub"_qs << int(RuleAction::SUB_RULE) << u"(NETWORK,TCP)"_qs
                              << QString() << false << false << true;
}

void TestRulesPage::editorStart()
{
    QFETCH(QString, line);
    QFETCH(int, type);
    QFETCH(QString, content);
    QFETCH(QString, target);
    QFETCH(bool, src);
    QFETCH(bool, noResolve);
    QFETCH(bool, readOnly);

    // Carries an id and a key as well as the line, so the round trip at the end can show that both
    // survive.
    const std::optional<Rule> input = line.isEmpty() ? std::nullopt : std::optional<Rule>(rule(42, line, u"a3"_qs));
    const RuleDraft draft = draftFromRule(input);
    QCOMPARE(int(draft.type), type);
    QCOMPARE(draft.content, content);
    QCOMPARE(draft.target, target);
    QCOMPARE(draft.src, src);
    QCOMPARE(draft.noResolve, noResolve);
    QCOMPARE(input && isReadOnlyRule(*input), readOnly);
    // The round trip holds only where the type word is the one the draft would write. FOO reads as
    // DOMAIN and would come back as DOMAIN,x,DIRECT, so that row is left out, as are the read-only
    // ones.
    if (input && !readOnly && line.startsWith(enumStoredText(RuleAction(type)) + u',')) {
        // Saved unchanged: the same line, id and key.
        const Rule again = ruleFromDraft(draft, input);
        QCOMPARE(again, *input);
    }
}

void TestRulesPage::editorDialog()
{
    test::TestWindow window;
    // A read-only line: no fields, the tip, and no rule comes back.
    auto *readOnly = new AddRuleDialog(rule(1, u"RULE-SET,ads,REJECT"_qs));
    widgets::showAppDialog(readOnly, {});
    QVERIFY(readOnly->isReadOnly());
    // A read-only editor creates no content field, so callers have to expect a null pointer here.
    QVERIFY(!readOnly->contentField());
    QVERIFY(readOnly->findChild<QWidget *>(u"readOnlyTip"_qs));
    QCOMPARE(readOnly->submit(), std::nullopt);
    // Closed before the second dialog opens: the count of two routes further down means that
    // dialog and its type picker.
    window.navigator.topRoute()->close();
    test::settle();

    // The option row only for the types that take options; the type picker's
    // dismissal keeps the type.
    auto *dialog = new AddRuleDialog(rule(2, u"IP-CIDR,1.2.3.0/24,DIRECT,no-resolve"_qs, u"a1"_qs));
    widgets::showAppDialog(dialog, {});
    // isVisibleTo() asks whether the row would show if the dialog did, so the answer does not
    // depend on the window being on screen.
    QVERIFY(dialog->optionsRow()->isVisibleTo(dialog));
    QVERIFY(dialog->noResolveCard()->isSelected());
    QVERIFY(!dialog->srcCard()->isSelected());
    dialog->pickRuleType();
    QTRY_VERIFY(window.navigator.routes().size() == 2);
    window.navigator.topRoute()->close();
    test::settle();
    // Closing the picker without a choice must not reset the type to a default.
    QCOMPARE(dialog->draft().type, RuleAction::IP_CIDR);
    dialog->setRuleType(RuleAction::DOMAIN);
    QVERIFY(!dialog->optionsRow()->isVisibleTo(dialog));
    QCOMPARE(dialog->typeButton()->text(), u"DOMAIN"_qs);
}

void TestRulesPage::pageFlows()
{
    QTemporaryDir dir;
    profiles::AppDatabase db(dir.path());
    // The overrides make the providers read this database, so the page and the direct queries
    // below see the same rows.
    state::ProviderContainer container(controller::databaseOverrides(db));
    // Records the questions the page asks and answers them from a list, so no real dialog has to
    // be clicked.
    state::RecordingUserMessages messages;
    test::TestAppServices services;
    services->container = &container;
    services->database = &db;
    services->messages = &messages;
    services.apply();
    test::TestWindow window;

    auto *page = new GlobalRulesPage(widgets::SheetType::sideSheet);
    QPointer<GlobalRulesPage> alive(page);
    widgets::Route *route = widgets::openAdaptivePage(page, &window.navigator);
    // Until the first read is through there is no value, and the empty state could not be told
    // from a page that is still loading.
    QTRY_VERIFY(container.read(state::globalRulesProvider).hasValue());
    // Empty: the empty state and only "Add".
    QVERIFY(page->emptyState()->isVisible());
    QCOMPARE(static_cast<widgets::EmptyState *>(page->emptyState())->label(), u"No Smart at the moment"_qs);
    QCOMPARE(page->actionWidgets().size(), 1);
    QCOMPARE(page->actionWidgets()[0]->objectName(), u"add"_qs);

    // Add three rules through the editor: each shows on top at once.
    for (const QString &host : { u"a.com"_qs, u"b.com"_qs, u"c.com"_qs }) {
        page->editRule(std::nullopt);
        QTRY_VERIFY(window.top<AddRuleDialog>());
        AddRuleDialog *dialog = window.top<AddRuleDialog>();
        dialog->contentField()->setText(host);
        dialog->submit();
        // The rule is shown before the table has confirmed it. Waiting for it here keeps the
        // additions in order, so c.com ends on top.
        QTRY_COMPARE(page->rules().value(0).value, u"DOMAIN,"_qs + host + u",DIRECT"_qs);
        // Lets the closed editor go, so that the next search for an AddRuleDialog finds the new
        // one.
        test::settle();
    }
    // The list on the page can be ahead of the table, so the table is polled until it holds the
    // three rows too.
    QTRY_COMPARE(awaitFuture(db.rulesDao().getGlobalRules()).size(), 3);
    QTRY_COMPARE(page->model()->rowCount(), 3);
    QVERIFY(page->listView()->isVisible());
    QCOMPARE(page->rules().value(0).value, u"DOMAIN,c.com,DIRECT"_qs);

    // Selection: toggle, select all (twice empties), back empties then closes.
    const qint64 first = page->rules()[0].id;
    page->toggleSelected(first);
    QCOMPARE(page->selection().size(), 1);
    QStringList names;
    for (QWidget *w : page->actionWidgets())
        names << w->objectName();
    // With a selection the actions change: "add" gives way to delete and select all, in this
    // order.
    QCOMPARE(names, (QStringList { u"delete"_qs, u"selectAll"_qs }));
    page->selectAll();
    QCOMPARE(page->selection().size(), 3);
    // With everything already selected the same call empties the selection.
    page->selectAll();
    QVERIFY(page->selection().isEmpty());
    page->toggleSelected(first);
    // A return value of true means the step back was used up by emptying the selection, and the
    // page stays open.
    QVERIFY(page->onBack());
    QVERIFY(page->selection().isEmpty());
    QVERIFY(alive);

    // Delete two: "no" keeps them, "yes" removes them at once and empties the selection.
    page->toggleSelected(page->rules()[0].id);
    page->toggleSelected(page->rules()[1].id);
    // The answer has to be in place before deleteSelected(), which asks its question during the
    // call or soon after.
    messages.answers = { false };
    page->deleteSelected();
    test::settle();
    QCOMPARE(page->rules().size(), 3);
    QCOMPARE(page->selection().size(), 2);
    QCOMPARE(messages.dialogs.last().message, u"Are you sure you want to delete the selected Smart?"_qs);
    messages.answers = { true };
    page->deleteSelected();
    test::settle();
    QCOMPARE(page->rules().size(), 1);
    QVERIFY(page->selection().isEmpty());
    QTRY_COMPARE(awaitFuture(db.rulesDao().getGlobalRules()).size(), 1);

    // Back without a selection closes the page.
    QVERIFY(!page->onBack());
    QTRY_VERIFY(!alive);
    Q_UNUSED(route);
}

void TestRulesPage::pageDragOrderStored()
{
    QTemporaryDir dir;
    profiles::AppDatabase db(dir.path());
    state::ProviderContainer container(controller::databaseOverrides(db));
    test::TestAppServices services;
    services->container = &container;
    services->database = &db;
    services.apply();
    // Stored without keys and before the page opens, so the first listing goes by the ids as text:
    // 104 down to 101.
    for (qint64 id : { 101, 102, 103, 104 })
        awaitFuture(db.rulesDao().putGlobalRule(rule(id, u"DOMAIN,r"_qs + QString::number(id) + u",DIRECT"_qs)));
    test::TestWindow window;
    auto *page = new GlobalRulesPage(widgets::SheetType::sideSheet);
    widgets::openAdaptivePage(page, &window.navigator);
    QTRY_COMPARE(page->model()->rowCount(), 4);
    QCOMPARE(idsOf(page->rules()), (QList<qint64> { 104, 103, 102, 101 }));

    // Dragging with the mouse: a long press on the last rule, a move to the top.
    QListView *view = page->listView();
    const QRect last = view->visualRect(page->model()->index(3));
    const QRect top = view->visualRect(page->model()->index(0));
    // Two pixels below the upper edge of the first row, well inside its upper half, so the drop
    // means the slot before that row.
    const QPoint drop = top.topLeft() + QPoint(40, 2);
    // The events are built by hand to give them timestamps. The long press is measured between
    // those, so the test reaches it without waiting: the move comes 50 ms after the limit.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(last.center()), view->viewport()->mapToGlobal(QPointF(last.center())),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    press.setTimestamp(1000);
    // A move changes no button, so the button is NoButton while the left one is still listed as
    // held.
    QMouseEvent move(QEvent::MouseMove, QPointF(drop), view->viewport()->mapToGlobal(QPointF(drop)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    move.setTimestamp(1000 + RulesListView::longPressMs + 50);
    QCoreApplication::sendEvent(view->viewport(), &press);
    QCoreApplication::sendEvent(view->viewport(), &move);
    // sendEvent() delivers at once, so the drag must already be running here.
    QVERIFY(page->listView()->isDragging());
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, drop);
    QCOMPARE(idsOf(page->rules()), (QList<qint64> { 101, 104, 103, 102 }));

    // Then a move between keyless neighbours; the table lists what the page shows.
    page->reorder(3, 2);
    // Index 3 holds 102 and slot 2 lies before 103, so 101, 104, 103, 102 becomes 101, 104, 102,
    // 103.
    const QList<qint64> shown = idsOf(page->rules());
    QCOMPARE(shown, (QList<qint64> { 101, 104, 102, 103 }));
    QTRY_COMPARE(idsOf(awaitFuture(db.rulesDao().getGlobalRules())), shown);
    // Checked again after the table has the order: the rows it reports back must not make the page
    // jump to another one.
    QTRY_COMPARE(idsOf(page->rules()), shown);
}

void TestRulesPage::screenshots()
{
    for (const QString &lang : { u"en"_qs, u"zh"_qs }) {
        test::loadLanguage(lang, lang == u"zh"_qs ? std::optional<QString>(u"CN"_qs) : std::nullopt);
        // A new window and page for each language, so that their texts are built after it is
        // loaded.
        test::TestWindow window(900, 640);
        state::ProviderContainer container;
        QList<Rule> rules;
        for (int i = 0; i < 8; ++i)
            rules.append(rule(200 + i, i % 2 ? u"DOMAIN-SUFFIX,example"_qs + QString::number(i) + u".org,DIRECT"_qs
                                             : u"IP-CIDR,10."_qs + QString::number(i) + u".0.0/16,REJECT,no-resolve"_qs));
        // There is no database here; the rules are put straight into the provider the page reads.
        state::GlobalRulesNotifier::setRules(container, rules);
        test::TestAppServices services;
        services->container = &container;
        services.apply();
        auto *page = new GlobalRulesPage(widgets::SheetType::sideSheet);
        widgets::PageOrSideSheetOptions options;
        options.width = 400;
        widgets::showPageOrSideSheet(&window.navigator, [page](widgets::SheetType) { return page; }, options);
        // One selected rule, so the picture also shows the marked row and the selection's actions.
        page->toggleSelected(201);
        QTest::qWait(400);
        test::saveShot(&window.navigator, u"rules-page-"_qs + lang);
        // The first rule is an IP-CIDR line with no-resolve, so the editor's picture includes the
        // option cards.
        page->editRule(rules[0]);
        QTest::qWait(300);
        test::saveShot(&window.navigator, u"rule-editor-"_qs + lang);
        window.navigator.topRoute()->close();
        test::settle();
    }
    test::loadLanguage(u"en"_qs);
}

// Brings its own main(), so this file builds as a test program separate from the landing proxy
// one.
QTEST_MAIN(TestRulesPage)
#include "tst_rules_page.moc"
