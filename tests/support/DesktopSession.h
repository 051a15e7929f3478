#pragma once

// For the suites of the `desktop` label (scripts/with-desktop.sh: Xvfb,
// openbox, trayer): the X window tree as another client of the display sees
// it (xwininfo), to tell a window embedded in the program's from a top-level
// window that the window manager framed.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QList>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

namespace tv::test {

struct XWindow
{
    quint64 id = 0;
    quint64 parent = 0; // 0: the root's child
    QString name;
    QString instance; // WM_CLASS's first part: the program's name for a window it shows
    QRect screenRect; // where it lies on the screen
};

// Every window below the root, each with its parent.
inline QList<XWindow> xWindowTree()
{
    QProcess xwininfo;
    xwininfo.start(QStandardPaths::findExecutable(QStringLiteral("xwininfo")),
                   { QStringLiteral("-root"), QStringLiteral("-tree") });
    xwininfo.waitForFinished(10000);
    const QStringList lines = QString::fromUtf8(xwininfo.readAllStandardOutput()).split(u'\n');
    static const QRegularExpression row(
        QStringLiteral("^( +)(0x[0-9a-f]+) (?:\"((?:[^\"\\\\]|\\\\.)*)\"|\\(has no name\\)): \\((?:\"([^\"]*)\")?"));
    QList<XWindow> out;
    QList<std::pair<int, quint64>> open; // indentation, window
    for (const QString &line : lines) {
        const QRegularExpressionMatch m = row.match(line);
        if (!m.hasMatch())
            continue;
        const int indent = int(m.capturedLength(1));
        while (!open.isEmpty() && open.last().first >= indent)
            open.removeLast();
        XWindow w;
        w.id = m.captured(2).toULongLong(nullptr, 16);
        w.parent = open.isEmpty() ? 0 : open.last().second;
        w.name = m.captured(3);
        w.instance = m.captured(4);
        static const QRegularExpression place(QStringLiteral("(\\d+)x(\\d+)[+-]-?\\d+[+-]-?\\d+ +\\+(-?\\d+)\\+(-?\\d+)\\s*$"));
        if (const QRegularExpressionMatch p = place.match(line); p.hasMatch())
            w.screenRect = QRect(p.captured(3).toInt(), p.captured(4).toInt(), p.captured(1).toInt(), p.captured(2).toInt());
        out << w;
        open.append({ indent, w.id });
    }
    return out;
}

inline bool xWindowInside(const QList<XWindow> &tree, quint64 window, quint64 ancestor)
{
    for (int guard = 0; window && guard < 64; ++guard) {
        if (window == ancestor)
            return true;
        quint64 parent = 0;
        for (const XWindow &w : tree) {
            if (w.id == window) {
                parent = w.parent;
                break;
            }
        }
        window = parent;
    }
    return false;
}

// The windows of `program` (WM_CLASS) that lie outside `programWindow` (e.g.
// framed by the window manager as top-level windows), and how many lie
// inside it.
inline QList<XWindow> xWindowsOutside(const QString &program, quint64 programWindow, int *inside = nullptr)
{
    const QList<XWindow> tree = xWindowTree();
    QList<XWindow> out;
    int in = 0;
    for (const XWindow &w : tree) {
        if (w.instance != program)
            continue;
        if (xWindowInside(tree, w.id, programWindow))
            ++in;
        else
            out << w;
    }
    if (inside)
        *inside = in;
    return out;
}

// The running processes below this one whose program is `name` (a file name).
inline QList<qint64> childProcessesNamed(const QString &name, qint64 pid = QCoreApplication::applicationPid())
{
    QList<qint64> out;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile f(tasks.filePath(task) + QStringLiteral("/children"));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &child : f.readAll().split(' ')) {
            const qint64 c = child.trimmed().toLongLong();
            if (c <= 0)
                continue;
            QFile stat(QStringLiteral("/proc/%1/stat").arg(c));
            const bool ended = !stat.open(QIODevice::ReadOnly) || [&stat] {
                const QByteArray text = stat.readAll();
                return text.mid(text.lastIndexOf(')') + 2, 1) == "Z";
            }();
            if (!ended && QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(c)).endsWith(u'/' + name))
                out << c;
            out << childProcessesNamed(name, c);
        }
    }
    return out;
}

} // namespace tv::test
