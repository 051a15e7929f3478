#pragma once

// The checked-in message fixtures: tests/l10n/messages_<locale>.tsv (key,
// argument names, text with each argument written as {name}) and the lists
// english_rows_<locale>.txt (one key per line).

#include "l10n/MessageTable.h"

#include <QFile>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <optional>

namespace tv::l10n::test {

struct FixtureRow
{
    QString key;
    QStringList argNames;
    QString text; // arguments written as {name}
};

inline QString fixturePath(const QString &fileName)
{
    return QStringLiteral(TV_TEST_DATA_DIR "/") + fileName;
}

// The rows of messages_<locale>.tsv; none when the file does not exist.
inline std::optional<QList<FixtureRow>> readMessageFixture(const QString &locale)
{
    QFile file(fixturePath(QStringLiteral("messages_") + locale + QStringLiteral(".tsv")));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QList<FixtureRow> rows;
    const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
    for (qsizetype i = 1; i < lines.size(); ++i) { // line 0 is the header
        if (lines.at(i).isEmpty())
            continue;
        const QStringList cells = lines.at(i).split(u'\t');
        if (cells.size() != 3)
            qFatal("bad line %lld in the %s fixture", static_cast<long long>(i + 1), qUtf8Printable(locale));
        rows.append({ cells.at(0), cells.at(1).isEmpty() ? QStringList() : cells.at(1).split(u','), cells.at(2) });
    }
    return rows;
}

// The keys of a one-key-per-line list; empty when the file does not exist.
inline QStringList readKeyList(const QString &fileName)
{
    QFile file(fixturePath(fileName));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList keys;
    for (const QString &line : QString::fromUtf8(file.readAll()).split(u'\n')) {
        const QString key = line.trimmed();
        if (!key.isEmpty() && !key.startsWith(u'#'))
            keys.append(key);
    }
    return keys;
}

// Sample values per argument name; whole numbers where the callers pass them.
// `variant` 1 gives a second, different set, to show an argument is used.
inline QVariant sampleArg(const QString &name, int variant = 0)
{
    static const QHash<QString, QVariant> samples[2] = {
        {
            { QStringLiteral("count"), qint64(7) },
            { QStringLiteral("seconds"), qint64(30) },
            { QStringLiteral("current"), qint64(2) },
            { QStringLiteral("max"), qint64(3) },
            { QStringLiteral("days"), QStringLiteral("12") },
            { QStringLiteral("label"), QStringLiteral("Port") },
            { QStringLiteral("error"), QStringLiteral("time-out") },
            { QStringLiteral("platform"), QStringLiteral("macos") },
        },
        {
            { QStringLiteral("count"), qint64(418) },
            { QStringLiteral("seconds"), qint64(509) },
            { QStringLiteral("current"), qint64(61) },
            { QStringLiteral("max"), qint64(84) },
            { QStringLiteral("days"), QStringLiteral("273") },
            { QStringLiteral("label"), QStringLiteral("Qzx") },
            { QStringLiteral("error"), QStringLiteral("E-wq") },
            { QStringLiteral("platform"), QStringLiteral("vmz") },
        },
    };
    const QHash<QString, QVariant> &set = samples[variant == 0 ? 0 : 1];
    if (!set.contains(name))
        qFatal("no sample for argument %s", qUtf8Printable(name));
    return set.value(name);
}

inline QVariantList sampleArgs(const QStringList &argNames, int variant = 0)
{
    QVariantList args;
    for (const QString &name : argNames)
        args.append(sampleArg(name, variant));
    return args;
}

// The fixture text with the sample arguments in place.
inline QString expectedText(const FixtureRow &row, int variant = 0)
{
    QString text = row.text;
    for (const QString &name : row.argNames)
        text.replace(u'{' + name + u'}', sampleArg(name, variant).toString());
    return text;
}

} // namespace tv::l10n::test
