#pragma once

// Resident memory of this process and the processes it started, read from
// /proc, for the benchmarks that open a web view (whose engine runs in child
// processes) and measure what stays after it closed.

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QList>
#include <set>

namespace tv::bench {

// Resident kilobytes of a process (VmRSS), 0 when it is gone.
inline qint64 rssKb(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

// The process's children (and theirs).
inline QList<qint64> descendants(qint64 pid)
{
    QList<qint64> out;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile f(tasks.filePath(task) + QStringLiteral("/children"));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &child : f.readAll().split(' ')) {
            if (child.trimmed().isEmpty())
                continue;
            const qint64 c = child.trimmed().toLongLong();
            out << c << descendants(c);
        }
    }
    return out;
}

// The process's resident kilobytes plus its descendants'; `children` gets
// their number, `seen` collects their ids (to find one that left the tree).
inline qint64 totalKb(qint64 pid, int *children = nullptr, std::set<qint64> *seen = nullptr)
{
    const QList<qint64> list = descendants(pid);
    if (children)
        *children = int(list.size());
    qint64 sum = rssKb(pid);
    for (qint64 c : list) {
        sum += rssKb(c);
        if (seen)
            seen->insert(c);
    }
    return sum;
}

// Runs the event loop for `ms` milliseconds.
inline void spin(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

} // namespace tv::bench
