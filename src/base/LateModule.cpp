/*
 * Loads shared libraries when a function of theirs is first asked for, and finds executables in
 * the same list of folders. Library results, good or bad, stay in one registry behind a mutex, so
 * a name is searched and its failure logged once, until the search folders are replaced.
 * Executable lookups share only the folder list and search afresh on each call.
 */
#include "base/LateModule.h"

#include "base/AppLogger.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QMutex>
#include <QThread>
#include <map>
#include <memory>

namespace tv {

namespace {

struct Module
{
    // Never unloaded: pointers resolved from it may still be in use.
    std::unique_ptr<QLibrary> library;
    // Also returned to later callers, since a failed load is remembered and not tried again.
    QString error; // why the module is not usable, when library is null
};

struct Registry
{
    QMutex mutex;
    std::map<QByteArray, Module> modules;
    std::map<QByteArray, QString> symbolErrors; // "<module>:<symbol>" that did not resolve
    std::optional<QStringList> testDirs;
};

// The local static is built on first use, and the language makes that safe between threads.
Registry &registry()
{
    static Registry instance;
    return instance;
}

// The application's log is not thread-safe: a line from a worker thread
// travels to the application's thread first.
void logFailure(const QString &text)
{
    const QString line = QStringLiteral("module: ") + text;
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread()) {
        AppLogger::instance().log(line, LogLevel::warning);
        return;
    }
    QMetaObject::invokeMethod(
        app, [line] { AppLogger::instance().log(line, LogLevel::warning); }, Qt::QueuedConnection);
}

// The folder beside the program comes before the build tree, so its copy of a module wins.
QStringList defaultDirs()
{
    QStringList dirs;
    // Without an application object there is no reliable program folder.
    if (QCoreApplication::instance())
        dirs.append(QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/" TV_MODULE_DIR_FROM_BIN)));
    const QString buildTree = QStringLiteral(TV_MODULE_BUILD_DIR);
    if (!dirs.contains(buildTree))
        dirs.append(buildTree);
    return dirs;
}

// The first existing file decides: if lib<name>.so is found but does not load, its error is
// returned and later folders are not tried.
Module load(const QByteArray &name, const QStringList &dirs)
{
    const QString fileName = QStringLiteral("lib") + QString::fromUtf8(name) + QStringLiteral(".so");
    Module out;
    for (const QString &dir : dirs) {
        // Relative folders would depend on the current directory.
        if (QDir::isRelativePath(dir))
            continue;
        const QString path = QDir(dir).filePath(fileName);
        if (!QFileInfo(path).isFile())
            continue;
        auto library = std::make_unique<QLibrary>(path);
        if (!library->load()) {
            out.error = library->errorString();
            return out;
        }
        out.library = std::move(library);
        return out;
    }
    out.error = fileName + QStringLiteral(" not found in ") + dirs.join(QStringLiteral(", "));
    return out;
}

} // namespace

// The lock covers the search and the load, so two threads cannot load one module twice. The error
// text is written on every failure but left untouched on success.
QFunctionPointer LateModule::resolve(const char *name, const char *symbol, QString *error)
{
    Registry &r = registry();
    QMutexLocker lock(&r.mutex);
    const QByteArray key(name);
    auto it = r.modules.find(key);
    if (it == r.modules.end()) {
        // An entry is made even when loading failed. A first call before the application object
        // exists searches the build tree only, and that result stays.
        it = r.modules.emplace(key, load(key, r.testDirs ? *r.testDirs : defaultDirs())).first;
        if (!it->second.library)
            logFailure(it->second.error);
    }
    const Module &module = it->second;
    if (!module.library) {
        if (error)
            *error = module.error;
        return nullptr;
    }
    if (QFunctionPointer function = module.library->resolve(symbol))
        return function;

    const QByteArray symbolKey = key + ':' + symbol;
    auto failed = r.symbolErrors.find(symbolKey);
    if (failed == r.symbolErrors.end()) {
        const QString text
            = QStringLiteral("no entry point ") + QString::fromUtf8(symbol) + QStringLiteral(" in ") + module.library->fileName();
        failed = r.symbolErrors.emplace(symbolKey, text).first;
        logFailure(text);
    }
    if (error)
        *error = failed->second;
    return nullptr;
}

// The name is used as it stands, without prefix or suffix. Unlike load(), an unusable candidate is
// passed over and the search goes on.
QString LateModule::programPath(const char *name, QString *error)
{
    QStringList dirs;
    {
        // The lock covers only copying the list; the file checks run without it.
        Registry &r = registry();
        QMutexLocker lock(&r.mutex);
        dirs = r.testDirs ? *r.testDirs : defaultDirs();
    }
    const QString fileName = QString::fromUtf8(name);
    for (const QString &dir : dirs) {
        // Relative folders would depend on the current directory.
        if (QDir::isRelativePath(dir))
            continue;
        const QFileInfo program(QDir(dir).filePath(fileName));
        if (program.isFile() && program.isExecutable())
            return program.absoluteFilePath();
    }
    if (error)
        *error = fileName + QStringLiteral(" not found in ") + dirs.join(QStringLiteral(", "));
    return {};
}

// No value brings back the default folders, while an empty list makes every new lookup fail. Both
// caches are cleared because their results came from the old folders.
void LateModule::setSearchDirsForTesting(std::optional<QStringList> dirs)
{
    Registry &r = registry();
    QMutexLocker lock(&r.mutex);
    // Dropping a QLibrary object without unload() leaves the module mapped.
    r.modules.clear();
    r.symbolErrors.clear();
    r.testDirs = std::move(dirs);
}

} // namespace tv
