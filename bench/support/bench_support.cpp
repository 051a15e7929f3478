// Two timed figures of the support pages (TV_BENCH_SECONDS shortens both runs):
//
// 1. The ticket detail of a 2,000-message conversation, polled every 5 s
//    against panel-sim for a minute. Printed: the time from opening the page
//    to the conversation shown, the bubbles built by the polls that bring
//    nothing new (goal 0) and by the one poll that brings one message (goal
//    1), and the main-thread CPU time over the minute as a share of one core
//    (goal <= 2 %).
// 2. The notice marquee scrolling a long line for 10 s. Printed: main-thread
//    CPU share (goal <= 3 %), text layouts after the first (goal 0) and frames
//    drawn.
//
// A timed tool rather than a Google Benchmark loop: the figures are rates
// over a fixed run, not the time of a repeated body.

#include "../BenchGoals.h"
#include "../../tests/support/TestAppServices.h"
#include "base/Json.h"
#include "config/Preferences.h"
#include "config/SecretStore.h"
#include "l10n/AppLocalizations.h"
#include "pages/support/SupportServices.h"
#include "pages/support/TicketDetailPage.h"
#include "pages/support/TicketListPage.h"
#include "pages/support/TicketPages.h"
#include "panel/NoticeMarqueeText.h"
#include "panel/PanelApiClient.h"
#include "widgets/MarqueeView.h"
#include "widgets/Navigator.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <ctime>
#include <functional>

#include "../BenchClock.h"

using namespace tv;
using tv::bench::cpuSeconds;
using tv::bench::processCpuSeconds;
using tv::bench::spinFor;
using tv::bench::threadCpuSeconds;
using namespace Qt::StringLiterals;

namespace {

// Polls the condition between turns of spinFor(10) until it holds or the time is up. It is asked
// once more at the end, so a result that arrived during the last turn still counts.
bool spinUntil(const std::function<bool()> &done, qint64 ms)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        spinFor(10);
    return done();
}

// Drives a coroutine to its end from plain code and hands back its value. The result is empty when
// the task threw.
template<typename T> std::optional<T> wait(QCoro::Task<T> task)
{
    std::optional<T> out;
    bool finished = false;
    // The state comes in as parameters, not captures: a coroutine keeps its parameters in its own
    // frame, while captures would live in the lambda object.
    auto body = [](QCoro::Task<T> t, std::optional<T> &o, bool &f) -> QCoro::Task<> {
        try {
            o = co_await std::move(t);
        } catch (...) {
        }
        // Set after the catch, so a task that throws ends the wait at once instead of using up the
        // 10 seconds.
        f = true;
    };
    auto runner = body(std::move(task), out, finished);
    spinUntil([&finished] { return finished; }, 10000);
    return out;
}

// One ticket, id 9, with `count` messages a minute apart and the sides taking turns. Index 2 gives
// id 3, created_at 1700000120 and is_me true. The values depend on the index alone, so a list for
// count + 1 repeats the first `count` messages and adds one at the end; the poll with news relies
// on this.
Json conversation(int count)
{
    Json messages = Json::array();
    for (int i = 0; i < count; ++i)
        messages.push_back(Json { { "id", i + 1 },
                                  { "user_id", 1 },
                                  { "ticket_id", 9 },
                                  { "message", toStd(u"Message %1: the node in Tokyo is slow again this evening"_s.arg(i + 1)) },
                                  { "created_at", 1700000000 + i * 60 },
                                  { "updated_at", 1700000000 + i * 60 },
                                  { "is_me", i % 2 == 0 } });
    return Json::array({ Json { { "id", 9 },
                                { "user_id", 1 },
                                { "subject", "Long conversation" },
                                { "level", 1 },
                                { "status", 0 },
                                { "reply_status", 0 },
                                { "created_at", 1700000000 },
                                { "updated_at", 1700000000 },
                                { "message", messages } } });
}

// Sends the body and keeps spinning until the reply has finished, 5 seconds at the longest, so
// that what follows can count on the request having been dealt with. The answer itself is not
// read.
void post(QNetworkAccessManager &nam, const QString &url, const Json &body)
{
    QNetworkRequest request { QUrl(url) };
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    QNetworkReply *reply = nam.post(request, dumpJson(body));
    spinUntil([reply] { return reply->isFinished(); }, 5000);
    reply->deleteLater();
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    l10n::AppLocalizations::load(l10n::Locale { u"en"_s, std::nullopt, std::nullopt });
    // A smoke run (TV_BENCH_SMOKE) polls once over a short conversation.
    const qint64 seconds = qEnvironmentVariableIsSet("TV_BENCH_SECONDS")
        ? qEnvironmentVariable("TV_BENCH_SECONDS").toLongLong()
        : tv::bench::sized(60, 6);
    const int messages = tv::bench::sized(2000, 50);

    // ---- 1. ticket detail
    QProcess sim;
    sim.setProgram(QStringLiteral(TV_BIN_DIR "/panel-sim"));
    sim.start();
    // Started is not enough: the port is only known once the simulator has printed something.
    if (!sim.waitForStarted(5000) || !sim.waitForReadyRead(5000)) {
        std::fprintf(stderr, "panel-sim did not start\n");
        return 1;
    }
    // The first line of output is read as the port number.
    const QString base = u"http://127.0.0.1:%1"_s.arg(sim.readLine().trimmed().toUInt());
    QNetworkAccessManager nam;
    Json user { { "email", "bench@tarnvale.test" },
                { "password", "secret123" },
                { "token", "bench-token" },
                { "tickets", conversation(messages) } };
    // The user has to be there before the login below, which uses the same address and password.
    // Ticket 9 is the one the page opens.
    post(nam, base + u"/__sim/seed"_s, Json { { "users", Json::array({ user }) }, { "ticket_reply_ms", -1 } });

    // Deletes itself with the preferences file in it when main returns.
    QTemporaryDir dir;
    auto secrets = std::make_shared<config::MemorySecretStore>();
    const QString file = dir.filePath(u"preferences.json"_s);
    config::Preferences prefs([file] { return config::Preferences::openFile(file); }, secrets);
    panel::PanelApiClient client;
    client.setPreferences(&prefs);
    panel::setApiBaseUrl(base + u"/api/v1"_s);
    client.applyBaseUrl();
    wait(client.login(u"bench@tarnvale.test"_s, u"secret123"_s));
    // The page is given a ticket id and nothing else, so the logged-in client is put into the
    // application services before the page is made.
    tv::test::TestAppServices seam;
    seam->panel = &client;
    seam.apply();

    widgets::Navigator navigator;
    navigator.resize(600, 800);
    // Started before the constructor, so the figure holds building the page, fetching the ticket
    // and laying out the bubbles.
    QElapsedTimer opened;
    opened.start();
    auto *page = new pages::support::TicketDetailPage(9);
    navigator.setContent(page);
    widgets::Navigator::setAppNavigator(&navigator);
    navigator.show();
    spinUntil([page] { return page->bodyState() == u"conversation"_s; }, 30000);
    const qint64 openMs = opened.elapsed();
    // The counter runs on for the life of the page, so each figure below is a difference from a
    // reading like this one.
    const int firstBuilt = page->bubblesBuilt();
    spinFor(400); // the first scroll to the end
    // Read after the opening work has settled, to keep that out of the polling minute's share.
    const double cpu0 = threadCpuSeconds();
    QElapsedTimer run;
    run.start();
    spinFor(seconds * 1000);
    const double cpu = threadCpuSeconds() - cpu0;
    // The time that really passed is the divisor, as the spin may run over. 0.6 s of CPU in 60 s
    // prints as 1.00 %.
    const double runSeconds = run.elapsed() / 1000.0;
    const int idleBuilt = page->bubblesBuilt() - firstBuilt;
    // One message more: the next poll builds one bubble.
    user["tickets"] = conversation(messages + 1);
    post(nam, base + u"/__sim/seed"_s, Json { { "users", Json::array({ user }) } });
    const int before = page->bubblesBuilt();
    // The limit of 8 s is longer than the 5 s between polls, so at least one poll falls inside it.
    spinUntil([page, messages] { return page->bubbleCount() == messages + 1; }, 8000);
    const int newBuilt = page->bubblesBuilt() - before;

    std::printf("ticket detail, %d messages, polled every 5 s for %.0f s\n", messages, runSeconds);
    // The added message is on the page by now; taking one off gives the number at opening, 2000
    // out of 2001.
    std::printf("  open to conversation shown: %lld ms (bubbles %d)\n", openMs, page->bubbleCount() - 1);
    std::printf("  bubbles built by polls without news: %d   goal 0\n", idleBuilt);
    std::printf("  bubbles built by the poll with one new message: %d   goal 1\n", newBuilt);
    std::printf("  main-thread CPU: %.2f %% of a core   goal <= 2 %%\n", 100.0 * cpu / runSeconds);
    bench::atMost("ticket detail: bubbles built by polls without news", idleBuilt, 0, "", bench::GoalKind::work);
    // An exact goal, not an upper bound: building 0 bubbles would pass atMost although the new
    // message never got one.
    bench::goal("ticket detail: bubbles built by the poll with one new message == 1", std::to_string(newBuilt), newBuilt == 1,
                bench::GoalKind::work);
    bench::atMost("ticket detail polled: main-thread CPU", 100.0 * cpu / runSeconds, 2, "% of a core");
    // The page goes before the server it polls, and before the marquee is timed on this same
    // thread.
    delete page;
    sim.kill();
    sim.waitForFinished(3000);

    // ---- 2. marquee
    QList<Json> notices;
    for (int i = 0; i < 5; ++i)
        notices.append(Json {
            { "title", toStd(u"Notice %1"_s.arg(i + 1)) },
            { "content", "<p>Nodes in <b>Tokyo</b> restart tonight at 02:00&nbsp;UTC; 東京ノードは今夜再起動します。</p>" } });
    widgets::MarqueeView marquee;
    marquee.resize(360, 20);
    marquee.setText(panel::noticeMarqueeText(notices));
    marquee.show();
    int paints = 0;
    // Watches the marquee's events from outside and returns false, so every paint still reaches
    // the widget.
    struct PaintCounter : QObject
    {
        int *count;
        bool eventFilter(QObject *, QEvent *e) override
        {
            if (e->type() == QEvent::Paint)
                ++*count;
            return false;
        }
    } counter;
    // The pointer has no value until here, so this must come before the filter is installed.
    counter.count = &paints;
    marquee.installEventFilter(&counter);
    // Time for the first layout and frames. The layouts made here are subtracted below; the paints
    // are not.
    spinFor(300);
    const int layouts = marquee.layoutCount();
    // Ten seconds at most; a shorter run, such as the 6 s of a smoke run, shortens this part too.
    const qint64 marqueeSeconds = std::min<qint64>(seconds, 10);
    const double mcpu0 = threadCpuSeconds();
    spinFor(marqueeSeconds * 1000);
    const double mcpu = threadCpuSeconds() - mcpu0;
    std::printf("notice marquee, %.0f px line, %lld s\n", marquee.textWidth(), marqueeSeconds);
    std::printf("  main-thread CPU: %.2f %% of a core   goal <= 3 %%\n", 100.0 * mcpu / double(marqueeSeconds));
    std::printf("  text layouts while scrolling: %d   goal 0\n", marquee.layoutCount() - layouts);
    // Paints were counted from the 300 ms of settling on, hence the 0.3 in the divisor: 309 paints
    // over 10.3 s are 30.0 per second.
    std::printf("  frames drawn: %.1f per second (one per pixel moved)\n", paints / double(marqueeSeconds + 0.3));
    bench::atMost("notice marquee: main-thread CPU", 100.0 * mcpu / double(marqueeSeconds), 3, "% of a core");
    bench::atMost("notice marquee: text layouts while scrolling", marquee.layoutCount() - layouts, 0, "", bench::GoalKind::work);
    return bench::exitStatus(true);
}
