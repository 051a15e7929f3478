// The profiles pages at their sizes of note. A timed tool rather than a
// Google Benchmark loop: each figure is the user's wait for one action.
//
//   - the added rules page over 10,000 rules: from the press that opens it to
//     the list's first paint (goal 100 ms); a drag between two keyed rules
//     stores one order key (goal 1);
//
// The pages are shown as the window's content: the route's fade (300 ms by
// design, its first frames transparent) is the same for every page and is
// not part of the figure.
//   - the code editor over a 3.6 MB profile: from the press to the code
//     area's first paint (goal 300 ms); a typed key until its repaint, mean
//     and worst of 200 keys (goal under 16 ms).

#include "base/Ids.h"
#include "config/Rule.h"
#include "l10n/AppLocalizations.h"
#include "pages/profiles/CodeEditorPage.h"
#include "pages/profiles/GlobalRulesPage.h"
#include "support/TestAppServices.h"
#include "pages/profiles/RulesLogic.h"
#include "state/Notifiers.h"
#include "state/Providers.h"
#include "widgets/Navigator.h"
#include "../BenchGoals.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QTest>
#include <cstdio>

using namespace tv;
using namespace tv::pages::profiles;

namespace {

// Waits until `widget` has painted once (or 5 s).
struct PaintWatch : QObject
{
    bool painted = false;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            painted = true;
        return false;
    }
    void wait()
    {
        QElapsedTimer t;
        t.start();
        while (!painted && t.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
};

// Keys growing with i, made the way the list makes them.
QStringList orderKeys(int count)
{
    QStringList keys;
    std::optional<QString> last;
    for (int i = 0; i < count; ++i) {
        last = nextOrderKey(last, std::nullopt);
        keys.append(*last);
    }
    return keys;
}

QString profileText(qsizetype bytes)
{
    QString text = QStringLiteral("mixed-port: 7890\nproxies:\n");
    int i = 0;
    while (text.size() < bytes) {
        text += QStringLiteral("  - {name: 'node-%1 香港', type: vmess, server: s%1.example.com, port: %2, uuid: "
                               "0c4e3a9e-1234-4abc-9def-0123456789ab, alterId: 0, cipher: auto, tls: true}\n")
                    .arg(i)
                    .arg(10000 + i % 50000);
        ++i;
    }
    return text;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // TV_BENCH_SMOKE: a tiny run that only checks the work is done.
    const bool smoke = qEnvironmentVariableIsSet("TV_BENCH_SMOKE");
    const int ruleCount = smoke ? 200 : 10000;
    bool done = true;
    l10n::AppLocalizations::load(l10n::Locale { QStringLiteral("en"), std::nullopt, std::nullopt });
    widgets::Navigator navigator;
    navigator.setContent(new QWidget);
    navigator.resize(1000, 760);
    widgets::Navigator::setAppNavigator(&navigator);
    navigator.show();
    if (!QTest::qWaitForWindowExposed(&navigator)) {
        std::fprintf(stderr, "the window was never shown\n");
        return 1;
    }

    // ---- the added rules page
    state::ProviderContainer container;
    QList<config::Rule> rules;
    rules.reserve(ruleCount);
    const QStringList ruleKeys = orderKeys(ruleCount + 1);
    for (int i = 0; i < ruleCount; ++i) {
        config::Rule r;
        r.id = 100000 + i;
        r.value = QStringLiteral("DOMAIN-SUFFIX,host-%1.example.org,DIRECT").arg(i);
        r.order = ruleKeys[ruleCount - i];
        rules.append(r);
    }
    state::GlobalRulesNotifier::setRules(container, rules);
    // The list stays watched between the pages, as the program's list is.
    QObject watcher;
    container.listen(state::globalRulesProvider, &watcher, [](const auto &, const auto &) {});
    test::TestAppServices seam;
    seam->container = &container;
    seam.apply();

    QElapsedTimer clock;
    // The first page of a run also loads fonts and styles: measured apart.
    {
        clock.start();
        auto *first = new GlobalRulesPage(widgets::SheetType::page);
        PaintWatch paint;
        first->listView()->viewport()->installEventFilter(&paint);
        navigator.setContent(first);
        paint.wait();
        std::printf("added rules, first page of the run (fonts and styles loaded): first paint %.1f ms\n",
                    double(clock.nsecsElapsed()) / 1e6);
    }
    clock.restart();
    auto *page = new GlobalRulesPage(widgets::SheetType::page);
    const double builtMs = double(clock.nsecsElapsed()) / 1e6;
    PaintWatch rulesPaint;
    page->listView()->viewport()->installEventFilter(&rulesPaint);
    navigator.setContent(page);
    rulesPaint.wait();
    const double rulesMs = double(clock.nsecsElapsed()) / 1e6;
    const int shown = page->model()->rowCount();
    const int from = ruleCount * 9 / 10;
    const RuleReorder drag = reorderRules(page->rules(), from, 10);
    page->reorder(from, 10);
    const bool storedOrder = storedOrderMatches(page->rules());
    std::printf("added rules, %d rules: first paint %.1f ms (goal <= 100 ms; the page built in %.1f ms)\n", shown, rulesMs,
                builtMs);
    std::printf("added rules, drag from %d to 10: %lld order key(s) stored (goal 1), stored order %s\n", from,
                static_cast<long long>(drag.keys.size()), storedOrder ? "matches the list" : "DIFFERS");
    done = done && shown == ruleCount && storedOrder;
    bench::atMost("added rules, 10,000 rules: first paint", rulesMs, 100, "ms");
    done = bench::goal("added rules, a drag stores one order key", std::to_string(drag.keys.size()), drag.keys.size() == 1,
                       bench::GoalKind::work)
        && done;
    navigator.setContent(new QWidget);
    QTest::qWait(100);

    // ---- the code editor
    const QString text = profileText(qEnvironmentVariableIntValue("TV_BENCH_PROFILE_KB") > 0
                                         ? qEnvironmentVariableIntValue("TV_BENCH_PROFILE_KB") * 1024
                                         : (smoke ? 20 * 1024 : 3600 * 1024));
    CodeEditorOptions options;
    options.title = QStringLiteral("profile");
    options.text = text;
    options.languages = { CodeLanguage::yaml };
    clock.restart();
    auto *editor = new CodeEditorPage(widgets::SheetType::page, options);
    PaintWatch editorPaint;
    editor->editorWidget()->installEventFilter(&editorPaint);
    for (QWidget *w : editor->editorWidget()->findChildren<QWidget *>())
        w->installEventFilter(&editorPaint);
    navigator.setContent(editor);
    editorPaint.wait();
    const double openMs = double(clock.nsecsElapsed()) / 1e6;
    const qsizetype bytes = editor->text().toUtf8().size();
    std::printf("code editor, %.2f MB profile: first paint %.1f ms (goal <= 300 ms)\n", double(bytes) / 1e6, openMs);
    bench::atMost("code editor, 3.6 MB profile: open to first paint", openMs, 300, "ms");

    editor->editorWidget()->setFocus();
    QTest::qWait(100);
    // A key's wait: the key press handled (the edit, the page's save rule)
    // and the code area painted again (Scintilla repaints the changed lines).
    QWidget *area = editor->editorWidget()->findChild<QWidget *>(QStringLiteral("qt_scrollarea_viewport"));
    if (!area)
        area = editor->editorWidget();
    double worst = 0, total = 0, editTotal = 0;
    const int keys = smoke ? 20 : 200;
    for (int i = 0; i < keys; ++i) {
        const QChar c = QChar(u'a' + i % 26);
        QKeyEvent press(QEvent::KeyPress, Qt::Key(Qt::Key_A + i % 26), Qt::NoModifier, QString(c));
        clock.restart();
        QCoreApplication::sendEvent(editor->editorWidget(), &press);
        editTotal += double(clock.nsecsElapsed()) / 1e6;
        QCoreApplication::processEvents(); // the queued repaint of the changed region
        const double ms = double(clock.nsecsElapsed()) / 1e6;
        worst = std::max(worst, ms);
        total += ms;
    }
    std::printf("code editor, typing: the edit alone %.2f ms a key on average\n", editTotal / keys);
    const bool typed = editor->text().size() == text.size() + keys && editor->saveEnabled();
    std::printf("code editor, typing %d keys: mean %.2f ms, worst %.2f ms a key (goal < 16 ms)%s\n", keys, total / keys,
                worst, typed ? "" : " TEXT NOT CHANGED");
    bench::goal("code editor: worst key until its repaint < 16 ms", bench::format("%.2f ms", worst), worst < 16);
    done = done && typed;
    if (!done)
        std::printf("FAILED: the work was not done (rows shown, keys stored, order or typed text)\n");
    return bench::exitStatus(done);
}
