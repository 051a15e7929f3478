// Starts the application and the empty-window program in turn, several times,
// and prints for each the median time from the start of the process to its
// first whole frame (the window and everything in it painted and handed to the
// window system; both programs say "window painted" then) and the median
// resident memory 2 s after the start,
// then the application's figures against the empty window's. For reference it
// also measures the same window showing two lines of text (--text): the share
// of the font set-up that any window with text pays.
//
// It measures offscreen and under a real X server (its own Xvfb, the xcb
// platform), where the GL driver would be loaded as soon as anything creates
// a GL context. The goals are judged under X11 (offscreen when there is no
// Xvfb): the first frame at most 1.30 times the text window's, the resident
// memory at 2 s at most 25 MB over the empty window's (the proportional share,
// PSS, beside it). On either platform, a GL driver, the web engine or the code
// editor mapped at 2 s is a goal missed in any run. Each goal is printed
// beside its figure (BenchGoals.h) and a missed one fails the exit status.
// The core child (TarnvaleCore, started after the first frame) is reported
// beside the program: whether it was running at 2 s, its RSS and PSS.
//
//   bench_startup [runs] [--platform offscreen|xcb] [--against PROGRAM]...
//                             (default 5 runs, both platforms)
//
// --against takes turns with another build of the application (its
// executable, with its lib/tarnvale folder beside it as usual) in the same
// rounds and prints its figures beside this build's: on a loaded machine only
// such side-by-side ratios compare two builds fairly.

#include "app/AppProcess.h"
#include "../BenchGoals.h"
#include "../BenchSmoke.h"
#include "../XServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <vector>

namespace {

struct Sample
{
    double firstPaintMs = 0;
    double rssMb = 0;
    double pssMb = 0;
    bool webMapped = false; // the web engine or a web-view module is mapped
    bool codeEditorMapped = false; // QScintilla (the code editor's module) is mapped
    QString glDriver; // the first GL driver library found mapped, if any
    bool coreRunning = false; // the core child runs at 2 s
    double coreRssMb = 0;
    double corePssMb = 0;
};

QByteArray readMaps(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/maps").arg(pid));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Whether the process maps a library whose path holds one of `names`.
bool mapsAnyOf(const QByteArray &maps, std::initializer_list<const char *> names)
{
    return std::any_of(names.begin(), names.end(), [&maps](const char *name) { return maps.contains(name); });
}

// The path of the first GL driver library mapped, empty when none. Qt Gui
// itself links the dispatch libraries of libglvnd (libGLX.so.0, libEGL.so.1,
// libOpenGL.so.0, libGLdispatch.so.0), small stubs that every Qt program maps;
// the driver behind them (the vendor's libGLX_*/libEGL_*, Mesa's *_dri.so,
// gallium and LLVM, or a whole legacy libGL.so) loads only with a GL context.
QString glDriverMapped(const QByteArray &maps)
{
    static const char *const drivers[] = { "/libGL.so", "/libGLX_", "/libEGL_", "_dri.so", "/libLLVM", "/libgallium", "/libglapi" };
    for (const QByteArray &line : maps.split('\n')) {
        const qsizetype slash = line.indexOf('/');
        if (slash < 0)
            continue;
        const QByteArray path = line.mid(slash);
        for (const char *driver : drivers) {
            if (path.contains(driver))
                return QString::fromLocal8Bit(path);
        }
    }
    return {};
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

// The child of `pid` named `name` (the kernel's short name), if one runs.
std::optional<qint64> childNamed(qint64 pid, const QByteArray &name)
{
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile children(tasks.filePath(task) + QStringLiteral("/children"));
        if (!children.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &child : children.readAll().split(' ')) {
            if (child.trimmed().isEmpty())
                continue;
            QFile comm(QStringLiteral("/proc/%1/comm").arg(QString::fromLatin1(child.trimmed())));
            if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == name)
                return child.trimmed().toLongLong();
        }
    }
    return std::nullopt;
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
    const qint64 pid = process.processId();
    sample.rssMb = procFieldMb(QStringLiteral("/proc/%1/status").arg(pid), "VmRSS:");
    // The proportional share: the shared libraries counted once per user.
    sample.pssMb = procFieldMb(QStringLiteral("/proc/%1/smaps_rollup").arg(pid), "Pss:");
    const QByteArray maps = readMaps(pid);
    // None of these belongs to a start: the web engine and the web-view
    // modules (libtarnvale-webview, libtarnvale-webhostview) load with the
    // first web page, the code editor's module and QScintilla with the first
    // editor, a GL driver never (only the web-view child draws with GL).
    sample.webMapped = mapsAnyOf(maps, { "/libtarnvale-web", "libQt6WebEngine" });
    sample.codeEditorMapped = mapsAnyOf(maps, { "/libtarnvale-codearea", "libqscintilla2" });
    sample.glDriver = glDriverMapped(maps);
    if (const auto core = childNamed(pid, "TarnvaleCore")) {
        sample.coreRunning = true;
        sample.coreRssMb = procFieldMb(QStringLiteral("/proc/%1/status").arg(*core), "VmRSS:");
        sample.corePssMb = procFieldMb(QStringLiteral("/proc/%1/smaps_rollup").arg(*core), "Pss:");
    }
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

struct Platform
{
    QString name; // as printed
    QProcessEnvironment env;
    bool judged = false; // the size and time goals are judged here
};

struct Figures
{
    std::vector<double> ms, mb, pss, coreMb, corePss;
    int coreRunning = 0;
    int glMapped = 0;
    void add(const Sample &s)
    {
        glMapped += s.glDriver.isEmpty() ? 0 : 1;
        ms.push_back(s.firstPaintMs);
        mb.push_back(s.rssMb);
        pss.push_back(s.pssMb);
        if (s.coreRunning) {
            ++coreRunning;
            coreMb.push_back(s.coreRssMb);
            corePss.push_back(s.corePssMb);
        }
    }
};

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    int runs = tv::bench::sized(5, 1);
    QStringList others; // other builds of the application, taking turns with this one
    QString only; // one platform only
    const QStringList arguments = QCoreApplication::arguments();
    for (int i = 1; i < arguments.size(); ++i) {
        bool isNumber = false;
        const int n = arguments[i].toInt(&isNumber);
        if (arguments[i] == QLatin1String("--against") && i + 1 < arguments.size())
            others.append(arguments[++i]);
        else if (arguments[i] == QLatin1String("--platform") && i + 1 < arguments.size())
            only = arguments[++i];
        else if (isNumber)
            runs = std::max(1, n);
    }
    const QString appProgram = QStringLiteral(TV_BIN_DIR "/tarnvale");
    const QString emptyProgram = QStringLiteral(TV_BENCH_DIR "/empty_window");

    QTemporaryDir home;
    // The runtime folder (sockets) short and private, whatever the caller's.
    QTemporaryDir runtime;
    ::chmod(QFile::encodeName(runtime.path()).constData(), 0700);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral(".config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral(".local/share")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral(".cache")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());

    std::vector<Platform> platforms;
    if (only.isEmpty() || only == QLatin1String("offscreen")) {
        QProcessEnvironment offscreen = env;
        offscreen.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        offscreen.remove(QStringLiteral("DISPLAY"));
        platforms.push_back({ QStringLiteral("offscreen"), offscreen });
    }
    tv::bench::XServer xserver;
    if (only.isEmpty() || only == QLatin1String("xcb")) {
        QString why;
        const QString display = xserver.start(&why);
        if (display.isEmpty()) {
            std::printf("X11 (xcb) not measured: %s\n", qPrintable(why));
            if (only == QLatin1String("xcb"))
                return 1;
        } else {
            QProcessEnvironment xcb = env;
            xcb.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
            xcb.insert(QStringLiteral("DISPLAY"), display);
            xcb.remove(QStringLiteral("WAYLAND_DISPLAY"));
            platforms.push_back({ QStringLiteral("X11 (xcb, Xvfb %1)").arg(display), xcb });
        }
    }
    if (platforms.empty()) {
        std::fprintf(stderr, "unknown platform %s (offscreen or xcb)\n", qPrintable(only));
        return 2;
    }
    // The goals are X11's; offscreen judges only where there is no X server.
    platforms.back().judged = true;

    // The panel's configuration is looked for on a closed loopback port only,
    // and no update check looks up the manifest's outside address.
    tv::test::storeSettingsWithoutUpdateCheck(home);
    const QStringList appArgs { QStringLiteral("--config-source"), QStringLiteral("http://127.0.0.1:9/config.json") };
    const QStringList textArgs { QStringLiteral("--text") };

    namespace bench = tv::bench;
    std::printf("runs: %d per platform (medians)\n", runs);
    for (const Platform &platform : platforms) {
        // One start of each first: the application creates its folders and its
        // database, and both warm the file cache (not in a smoke run, whose
        // figures mean nothing).
        if (!tv::bench::smoke()) {
            runOnce(appProgram, appArgs, platform.env);
            runOnce(emptyProgram, {}, platform.env);
            runOnce(emptyProgram, textArgs, platform.env);
            for (const QString &other : others)
                runOnce(other, appArgs, platform.env);
        }

        Figures appF, emptyF, textF;
        std::vector<Figures> otherF(std::size_t(others.size()));
        int webMapped = 0;
        int codeEditorMapped = 0;
        int glMapped = 0;
        QString glExample;
        for (int i = 0; i < runs; ++i) {
            for (qsizetype k = 0; k < others.size(); ++k) {
                const auto o = runOnce(others[k], appArgs, platform.env);
                if (!o) {
                    std::fprintf(stderr, "%s did not paint its window\n", qPrintable(others[k]));
                    return 1;
                }
                otherF[std::size_t(k)].add(*o);
            }
            const auto a = runOnce(appProgram, appArgs, platform.env);
            const auto e = runOnce(emptyProgram, {}, platform.env);
            const auto t = runOnce(emptyProgram, textArgs, platform.env);
            if (!a || !e || !t) {
                std::fprintf(stderr, "%s: a program did not paint its window\n", qPrintable(platform.name));
                return 1;
            }
            webMapped += a->webMapped ? 1 : 0;
            codeEditorMapped += a->codeEditorMapped ? 1 : 0;
            if (!a->glDriver.isEmpty()) {
                ++glMapped;
                glExample = a->glDriver;
            }
            appF.add(*a);
            emptyF.add(*e);
            textF.add(*t);
        }
        const double am = median(appF.ms), em = median(emptyF.ms), tm = median(textF.ms);
        const double ar = median(appF.mb), er = median(emptyF.mb), tr = median(textF.mb);
        const double ap = median(appF.pss), ep = median(emptyF.pss);
        const double ratio = tm > 0 ? am / tm : 0.0;
        std::printf("== %s\n", qPrintable(platform.name));
        const QByteArray kind = platform.name.section(QLatin1Char(' '), 0, 0).toUtf8(); // for the goals: no display
        std::printf("first whole frame: tarnvale %.1f ms; the window with two lines of text %.1f ms; ratio %.2f%s\n", am, tm,
                    ratio, platform.judged ? "" : " (its goal is judged on the last platform)");
        std::printf("  for reference, the empty window %.1f ms: tarnvale %.2f x, the text window %.2f x\n", em,
                    em > 0 ? am / em : 0.0, em > 0 ? tm / em : 0.0);
        std::printf("resident memory at 2 s: tarnvale %.1f MB, empty window %.1f MB, difference %+.1f MB; the text window "
                    "%.1f MB\n",
                    ar, er, ar - er, tr);
        // The size and time goals are X11's (offscreen's where there is no X server).
        if (platform.judged) {
            bench::atMost(bench::format("start-up, %s: first whole frame, times the text window's", kind.constData()),
                          ratio, 1.30, "x");
            bench::atMost(bench::format("start-up, %s: resident memory at 2 s over the empty window's", kind.constData()),
                          ar - er, 25, "MB");
        }
        std::printf("proportional memory (PSS) at 2 s: tarnvale %.1f MB, empty window %.1f MB, difference %+.1f MB\n", ap,
                    ep, ap - ep);
        if (appF.coreRunning > 0) {
            std::printf("the core child (TarnvaleCore) at 2 s: running in %d of %d runs; RSS %.1f MB, PSS %.1f MB; "
                        "tarnvale and its core together RSS %.1f MB, PSS %.1f MB\n",
                        appF.coreRunning, runs, median(appF.coreMb), median(appF.corePss), ar + median(appF.coreMb),
                        ap + median(appF.corePss));
        } else {
            std::printf("the core child (TarnvaleCore) at 2 s: not running in any of %d runs\n", runs);
        }
        for (qsizetype k = 0; k < others.size(); ++k) {
            const Figures &o = otherF[std::size_t(k)];
            const double om = median(o.ms), orss = median(o.mb), opss = median(o.pss);
            std::printf("against %s: first paint %.1f ms, ratio to the text window %.2f (this build %.2f); "
                        "RSS at 2 s %+.1f MB over the empty window (this build %+.1f), PSS %+.1f MB (this build %+.1f); "
                        "its core RSS %.1f MB; a GL driver mapped at 2 s in %d of %d runs\n",
                        qPrintable(others[k]), om, tm > 0 ? om / tm : 0.0, ratio, orss - er, ar - er, opss - ep, ap - ep,
                        median(o.coreMb), o.glMapped, runs);
        }
        if (glMapped)
            std::printf("a GL driver mapped at 2 s, e.g. %s\n", qPrintable(glExample));
        // What a start maps is its work, judged on every platform and in every run.
        const QByteArray of = QStringLiteral(" of %1 runs").arg(runs).toUtf8();
        bench::atMost(bench::format("start-up, %s: runs with a GL driver mapped at 2 s", kind.constData()), glMapped, 0,
                      of.constData() + 1, bench::GoalKind::work);
        bench::atMost(bench::format("start-up, %s: runs with the web engine or a web-view module mapped at 2 s",
                                    kind.constData()),
                      webMapped, 0, of.constData() + 1, bench::GoalKind::work);
        bench::atMost(bench::format("start-up, %s: runs with the code editor (QScintilla) mapped at 2 s", kind.constData()),
                      codeEditorMapped, 0, of.constData() + 1, bench::GoalKind::work);
    }
    return bench::exitStatus(true);
}
