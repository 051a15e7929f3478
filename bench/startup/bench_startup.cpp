// Starts the application and the empty-window program in turn, several times,
// and prints for each the median time from the start of the process to its
// first whole frame (the window and everything in it painted and handed to the
// window system; both programs say "window painted" then) and the median
// resident memory 2 s after the start,
// then the application's figures against the empty window's. For reference it
// also measures the same window showing two lines of text (--text): the share
// of the font set-up that any window with text pays.
//
//   bench_startup [runs] [--against PROGRAM]...
//                             (default 5; QT_QPA_PLATFORM as the caller sets it)
//
// --against takes turns with another build of the application (its
// executable, with its lib/tarnvale folder beside it as usual) in the same
// rounds and prints its figures beside this build's: on a loaded machine only
// such side-by-side ratios compare two builds fairly.

#include "app/AppProcess.h"
#include "../BenchSmoke.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

namespace {

struct Sample
{
    double firstPaintMs = 0;
    double rssMb = 0;
    double pssMb = 0;
    bool webMapped = false; // the web engine or a web-view module is mapped
    bool codeEditorMapped = false; // QScintilla (the code editor's module) is mapped
};

// Whether the process maps a library whose path holds one of `names`.
bool mapsAnyOf(qint64 pid, std::initializer_list<const char *> names)
{
    QFile file(QStringLiteral("/proc/%1/maps").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray maps = file.readAll();
    return std::any_of(names.begin(), names.end(), [&maps](const char *name) { return maps.contains(name); });
}

// A "Name:   1234 kB" line of a /proc file, in MB.
double procFieldMb(const QString &path, const QByteArray &name)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.startsWith(name))
            return line.mid(name.size()).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return 0;
}

std::optional<Sample> runOnce(const QString &program, const QStringList &args, const QProcessEnvironment &env)
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    QElapsedTimer clock;
    clock.start();
    process.start(program, args);
    if (!process.waitForStarted(10000))
        return std::nullopt;
    Sample sample;
    QByteArray out;
    while (!out.contains("window painted")) {
        if (!process.waitForReadyRead(30000)) {
            process.kill();
            process.waitForFinished();
            return std::nullopt;
        }
        out += process.readAllStandardOutput();
    }
    sample.firstPaintMs = double(clock.nsecsElapsed()) / 1e6;
    const qint64 left = 2000 - clock.elapsed();
    if (left > 0)
        QThread::msleep(quint64(left));
    sample.rssMb = procFieldMb(QStringLiteral("/proc/%1/status").arg(process.processId()), "VmRSS:");
    // The proportional share: the shared libraries counted once per user.
    sample.pssMb = procFieldMb(QStringLiteral("/proc/%1/smaps_rollup").arg(process.processId()), "Pss:");
    // None of these belongs to a start: the web engine and the web-view
    // modules (libtarnvale-webview, libtarnvale-webhostview) load with the
    // first web page, the code editor's module and QScintilla with the first
    // editor.
    sample.webMapped = mapsAnyOf(process.processId(), { "/libtarnvale-web", "libQt6WebEngine" });
    sample.codeEditorMapped = mapsAnyOf(process.processId(), { "/libtarnvale-codearea", "libqscintilla2" });
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished();
    }
    return sample;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    int runs = tv::bench::sized(5, 1);
    QStringList others; // other builds of the application, taking turns with this one
    const QStringList arguments = QCoreApplication::arguments();
    for (int i = 1; i < arguments.size(); ++i) {
        bool isNumber = false;
        const int n = arguments[i].toInt(&isNumber);
        if (arguments[i] == QLatin1String("--against") && i + 1 < arguments.size())
            others.append(arguments[++i]);
        else if (isNumber)
            runs = std::max(1, n);
    }
    const QString appProgram = QStringLiteral(TV_BIN_DIR "/tarnvale");
    const QString emptyProgram = QStringLiteral(TV_BENCH_DIR "/empty_window");

    QTemporaryDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral(".config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral(".local/share")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral(".cache")));

    // The panel's configuration is looked for on a closed loopback port only,
    // and no update check looks up the manifest's outside address.
    tv::test::storeSettingsWithoutUpdateCheck(home);
    // One start of each first: the application creates its folders and its
    // database, and both warm the file cache.
    const QStringList appArgs { QStringLiteral("--config-source"), QStringLiteral("http://127.0.0.1:9/config.json") };
    runOnce(appProgram, appArgs, env);
    runOnce(emptyProgram, {}, env);
    const QStringList textArgs { QStringLiteral("--text") };
    runOnce(emptyProgram, textArgs, env);

    std::vector<double> appMs, appMb, appPss, emptyMs, emptyMb, emptyPss, textMs, textMb;
    std::vector<std::vector<Sample>> otherSamples(std::size_t(others.size()));
    for (const QString &other : others)
        runOnce(other, appArgs, env);
    int webMapped = 0;
    int codeEditorMapped = 0;
    for (int i = 0; i < runs; ++i) {
        for (qsizetype k = 0; k < others.size(); ++k) {
            const auto o = runOnce(others[k], appArgs, env);
            if (!o) {
                std::fprintf(stderr, "%s did not paint its window\n", qPrintable(others[k]));
                return 1;
            }
            otherSamples[std::size_t(k)].push_back(*o);
        }
        const auto a = runOnce(appProgram, appArgs, env);
        const auto e = runOnce(emptyProgram, {}, env);
        const auto t = runOnce(emptyProgram, textArgs, env);
        if (!a || !e || !t) {
            std::fprintf(stderr, "a program did not paint its window\n");
            return 1;
        }
        webMapped += a->webMapped ? 1 : 0;
        codeEditorMapped += a->codeEditorMapped ? 1 : 0;
        appMs.push_back(a->firstPaintMs);
        appMb.push_back(a->rssMb);
        appPss.push_back(a->pssMb);
        emptyMs.push_back(e->firstPaintMs);
        emptyMb.push_back(e->rssMb);
        emptyPss.push_back(e->pssMb);
        textMs.push_back(t->firstPaintMs);
        textMb.push_back(t->rssMb);
    }
    const double am = median(appMs), em = median(emptyMs), ar = median(appMb), er = median(emptyMb);
    const double tm = median(textMs), tr = median(textMb);
    std::printf("runs: %d (medians)\n", runs);
    const double ap = median(appPss), ep = median(emptyPss);
    std::printf("first whole frame: tarnvale %.1f ms; the window with two lines of text %.1f ms; ratio %.2f "
                "(goal <= 1.30)\n",
                am, tm, tm > 0 ? am / tm : 0.0);
    std::printf("  for reference, the empty window %.1f ms: tarnvale %.2f x, the text window %.2f x\n", em,
                em > 0 ? am / em : 0.0, em > 0 ? tm / em : 0.0);
    std::printf("resident memory at 2 s: tarnvale %.1f MB, empty window %.1f MB, difference %+.1f MB "
                "(goal: difference <= 25 MB); the text window %.1f MB\n",
                ar, er, ar - er, tr);
    std::printf("proportional memory (PSS) at 2 s: tarnvale %.1f MB, empty window %.1f MB, difference %+.1f MB\n", ap, ep,
                ap - ep);
    for (qsizetype k = 0; k < others.size(); ++k) {
        std::vector<double> ms, mb, pss;
        for (const Sample &o : otherSamples[std::size_t(k)]) {
            ms.push_back(o.firstPaintMs);
            mb.push_back(o.rssMb);
            pss.push_back(o.pssMb);
        }
        const double om = median(ms), orss = median(mb), opss = median(pss);
        std::printf("against %s: first paint %.1f ms, ratio to the text window %.2f (this build %.2f); "
                    "RSS at 2 s %+.1f MB over the empty window (this build %+.1f), PSS %+.1f MB (this build %+.1f)\n",
                    qPrintable(others[k]), om, tm > 0 ? om / tm : 0.0, tm > 0 ? am / tm : 0.0, orss - er, ar - er,
                    opss - ep, ap - ep);
    }
    std::printf("web engine or web-view modules mapped at 2 s: %d of %d runs (goal: none)\n", webMapped, runs);
    std::printf("code editor (QScintilla) mapped at 2 s: %d of %d runs (goal: none)\n", codeEditorMapped, runs);
    return webMapped == 0 && codeEditorMapped == 0 ? 0 : 1;
}
