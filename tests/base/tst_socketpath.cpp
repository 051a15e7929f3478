// Socket paths: a path that does not fit in a socket address moves to the
// user's short private folder, and a fallback folder that another user could
// have made or could enter is refused.

#include "base/SocketPath.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>
#include <unistd.h>

using namespace tv;
using namespace Qt::StringLiterals;

namespace {

// A folder inside `root` whose path is `length` bytes long (at least).
QString deepFolder(const QString &root, int length)
{
    QString path = root;
    while (path.size() < length)
        path += u"/"_s + QString(std::clamp(int(length - path.size()) - 1, 1, 60), u'd');
    QDir().mkpath(path);
    return path;
}

QString fallbackName()
{
    return u"tarnvale-"_s + QString::number(::geteuid());
}

} // namespace

class TestSocketPath : public QObject
{
    Q_OBJECT

private:
    // The fallback is made in TMPDIR; each case gets its own.
    QTemporaryDir m_tmp { u"/tmp/tvsp-XXXXXX"_s };
    QByteArray m_savedTmp;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_tmp.isValid());
        m_savedTmp = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(m_tmp.path()));
        // These cases bind paths at the limit on purpose: the tests' check
        // for long socket paths (tests/support/SocketLog.cpp) leaves them out.
        qunsetenv("TV_SOCKET_LOG");
    }

    void cleanupTestCase()
    {
        if (m_savedTmp.isNull())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", m_savedTmp);
    }

    void cleanup()
    {
        const QString fallback = QDir(m_tmp.path()).filePath(fallbackName());
        QFile::remove(fallback);
        QDir(fallback).removeRecursively();
    }

    // Where the path fits it stays where asked; where it does not, the socket
    // goes to the private folder, which binds and is closed to others.
    void aPathThatDoesNotFitMovesToThePrivateFolder_data()
    {
        QTest::addColumn<int>("depth");
        QTest::addColumn<bool>("moved");
        QTest::newRow("short folder") << 20 << false;
        QTest::newRow("just fits") << maxSocketPathBytes() - 14 << false;
        QTest::newRow("one byte too long") << maxSocketPathBytes() - 13 << true;
        QTest::newRow("200-byte folder") << 200 << true;
    }

    void aPathThatDoesNotFitMovesToThePrivateFolder()
    {
        QFETCH(int, depth);
        QFETCH(bool, moved);
        QTemporaryDir root(u"/tmp/tvsq-XXXXXX"_s);
        const QString dir = deepFolder(root.path(), depth);
        const QString name = u"a-socket.sock"_s; // with the slash: 14 bytes
        const SocketPathChoice choice = socketPathIn(dir, name);
        QVERIFY2(fitsSocketAddress(choice.path), qPrintable(choice.path));
        if (!moved) {
            QCOMPARE(choice.path, dir + u"/"_s + name);
            QVERIFY(choice.note.isEmpty());
        } else {
            QCOMPARE(choice.path, m_tmp.path() + u"/"_s + fallbackName() + u"/"_s + name);
            // The note names the path that was too long and its length.
            QVERIFY2(choice.note.contains(dir) && choice.note.contains(QString::number(QFile::encodeName(dir + u"/"_s + name).size())),
                     qPrintable(choice.note));
            struct stat st {};
            QCOMPARE(::lstat(QFile::encodeName(QFileInfo(choice.path).path()).constData(), &st), 0);
            QCOMPARE(int(st.st_mode & 0777), 0700);
        }
        QLocalServer server;
        QVERIFY2(server.listen(choice.path), qPrintable(server.errorString()));
        QLocalSocket client;
        client.connectToServer(choice.path);
        QVERIFY(client.waitForConnected(5000));
    }

    // What is already there under the fallback's name is taken only when it
    // is this user's own folder that nobody else may enter.
    void anExistingFolderIsTakenOnlyWhenPrivate_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("refusal");
        QTest::newRow("missing: made") << u"none"_s << QString();
        QTest::newRow("private folder") << u"dir0700"_s << QString();
        QTest::newRow("folder open to others") << u"dir0755"_s << u"open to other users"_s;
        QTest::newRow("link to a private folder") << u"link"_s << u"is not a folder"_s;
        QTest::newRow("plain file") << u"file"_s << u"is not a folder"_s;
    }

    void anExistingFolderIsTakenOnlyWhenPrivate()
    {
        QFETCH(QString, kind);
        QFETCH(QString, refusal);
        QTemporaryDir root(u"/tmp/tvsr-XXXXXX"_s);
        const QString path = root.filePath(u"sockets"_s);
        const QByteArray native = QFile::encodeName(path);
        if (kind.startsWith(u"dir"_s)) {
            QCOMPARE(::mkdir(native.constData(), 0700), 0);
            QCOMPARE(::chmod(native.constData(), kind == u"dir0700"_s ? 0700 : 0755), 0);
        } else if (kind == u"link"_s) {
            QDir().mkdir(root.filePath(u"target"_s));
            QCOMPARE(::chmod(QFile::encodeName(root.filePath(u"target"_s)).constData(), 0700), 0);
            QVERIFY(QFile::link(root.filePath(u"target"_s), path));
        } else if (kind == u"file"_s) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        const QString problem = takePrivateSocketDir(path);
        if (refusal.isEmpty()) {
            QVERIFY2(problem.isEmpty(), qPrintable(problem));
            struct stat st {};
            QCOMPARE(::lstat(native.constData(), &st), 0);
            QVERIFY(S_ISDIR(st.st_mode));
            QCOMPARE(int(st.st_mode & 0777), 0700);
        } else {
            QVERIFY2(problem.contains(refusal) && problem.contains(path), qPrintable(problem));
        }
    }
};

QTEST_GUILESS_MAIN(TestSocketPath)
#include "tst_socketpath.moc"
