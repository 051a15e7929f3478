/*
 * Checks how directories are found, created and overridden, comparing the returned paths with what
 * is on disk afterwards. The slots share the single AppPaths instance, so an override set in one
 * would carry into the next; the slots that set one clear it with a null QString before they end.
 * initTestCase sets the application's names first because the platform's data path is built from
 * them.
 */
#include "base/AppPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <stdexcept>

using namespace tv;
using namespace Qt::StringLiterals;

class TestAppPaths : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QCoreApplication::setOrganizationName(u"TarnvaleTest"_s);
        QCoreApplication::setApplicationName(u"Tarnvale"_s);
    }

    // The test runs with a private HOME and XDG folders: the platform's
    // directories land there and are created on first use.
    void platformDirectoriesAreCreated()
    {
        AppPaths &paths = AppPaths::instance();
        const QString home = paths.getHomeDirPath();
        QCOMPARE(home, QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)));
        QVERIFY(home.startsWith(QDir::cleanPath(qEnvironmentVariable("HOME"))));
        QVERIFY(QFileInfo(home).isDir());
        QCOMPARE(paths.getHomeDirPath(), home); // one directory for every reader

        const QString cache = paths.getCacheDirPath();
        QVERIFY(QFileInfo(cache).isDir());
        QVERIFY(cache != home);

        const auto downloads = paths.getDownloadsDirPath();
        // Downloads is an optional, unlike the other paths here, so it must hold a value before it
        // is dereferenced below.
        QVERIFY(downloads.has_value());
        QVERIFY(QFileInfo(*downloads).isDir());
    }

    void scratchFilesAreFreshPaths()
    {
        AppPaths &paths = AppPaths::instance();
        // Only a path is handed out and no file is made, so the two results must differ by name
        // alone, not because the first file already exists.
        const QString a = paths.getTempFilePath();
        const QString b = paths.getTempFilePath();
        QVERIFY(a != b);
        QCOMPARE(QFileInfo(a).absolutePath(), paths.getTempDirPath());
        QVERIFY(!QFile::exists(a));
    }

    void overrides()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        AppPaths &paths = AppPaths::instance();
        const QString platformHome = paths.getHomeDirPath();

        // Neither "support" nor "nested" exists yet, so the lookup has to create the parent as
        // well.
        paths.setOverride(AppPaths::Dir::support, dir.filePath(u"support/nested"_s));
        QCOMPARE(paths.getHomeDirPath(), dir.filePath(u"support/nested"_s));
        QVERIFY(QFileInfo(dir.filePath(u"support/nested"_s)).isDir());

        paths.setOverride(AppPaths::Dir::temporary, dir.filePath(u"tmp"_s));
        QVERIFY(paths.getTempFilePath().startsWith(dir.filePath(u"tmp/"_s)));

        // A null path removes the override, and the lookup falls back to the directory read at the
        // start.
        paths.setOverride(AppPaths::Dir::support, QString());
        QCOMPARE(paths.getHomeDirPath(), platformHome);
        paths.setOverride(AppPaths::Dir::temporary, QString());
    }

    // A directory that cannot be made: the required ones raise, downloads is none,
    // and a reader is never left waiting.
    void directoryThatCannotBeMade()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QFile file(dir.filePath(u"plain-file"_s));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        // A plain file stands where a parent directory is needed, so creation fails whatever the
        // user's permissions are.
        const QString blocked = dir.filePath(u"plain-file/below"_s);

        AppPaths &paths = AppPaths::instance();
        paths.setOverride(AppPaths::Dir::cache, blocked);
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, paths.getCacheDirPath());
        paths.setOverride(AppPaths::Dir::downloads, blocked);
        QCOMPARE(paths.getDownloadsDirPath(), std::nullopt);

        // Once the way is free the same reader gets the directory.
        QVERIFY(QFile::remove(dir.filePath(u"plain-file"_s)));
        // The override is still set and only the obstacle has gone, so this passes only if the
        // earlier failure was not kept as the answer.
        QCOMPARE(paths.getCacheDirPath(), blocked);
        paths.setOverride(AppPaths::Dir::cache, QString());
        paths.setOverride(AppPaths::Dir::downloads, QString());
    }
};

QTEST_GUILESS_MAIN(TestAppPaths)
#include "tst_apppaths.moc"
