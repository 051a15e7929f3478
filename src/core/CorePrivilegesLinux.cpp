/*
 * Reads the core's file capabilities with getcap and, when one of the needed three is absent, has
 * pkexec run setcap to give them. The question and the grant use the same list and the same path,
 * so what is asked for is what is later looked for.
 */
#include "core/CorePrivilegesLinux.h"

#include "core/CoreClient.h"

#include <QRegularExpression>

namespace tv::core {

namespace {

const QStringList &neededCapabilities()
{
    static const QStringList caps { QStringLiteral("cap_net_admin"), QStringLiteral("cap_net_bind_service"),
                                    QStringLiteral("cap_net_raw") };
    return caps;
}

} // namespace

QString coreCapabilityText()
{
    return neededCapabilities().join(u',') + QStringLiteral("+ep");
}

QSet<QString> parseEffectiveCapabilities(const QString &getcapOutput, const QString &path)
{
    QSet<QString> caps;
    const QStringList lines = getcapOutput.split(u'\n');
    for (const QString &line : lines) {
        // The path may hold blanks: what follows it is the capability text.
        if (!line.startsWith(path + u' '))
            continue;
        // Clauses apply from left to right: "cap_a,cap_b=ep cap_b-e" first inserts both names,
        // then removes cap_b, leaving cap_a.
        const QStringList clauses = line.mid(path.size() + 1).split(u' ', Qt::SkipEmptyParts);
        static const QRegularExpression clausePattern(QStringLiteral("^([a-z_,]*)([=+-])([eip]*)$"));
        for (const QString &clause : clauses) {
            // A clause of another form is skipped and grants nothing. A lone "=", as in "<path> =
            // cap_a+ep", matches with no names and so changes nothing.
            const QRegularExpressionMatch m = clausePattern.match(clause.trimmed());
            if (!m.hasMatch())
                continue;
            const QStringList names = m.captured(1).split(u',', Qt::SkipEmptyParts);
            const QString op = m.captured(2);
            const QString flags = m.captured(3);
            const bool both = flags.contains(u'e') && flags.contains(u'p');
            for (const QString &name : names) {
                // "=" replaces a name's flags, so anything short of both e and p takes the name
                // out again, while "+" with only one of them leaves the set as it was.
                if (op == u"=") {
                    if (both)
                        caps.insert(name);
                    else
                        caps.remove(name);
                } else if (op == u"+" && both) {
                    caps.insert(name);
                } else if (op == u"-" && (flags.contains(u'e') || flags.contains(u'p'))) {
                    // Losing either flag is enough, since the set holds only names that have both.
                    caps.remove(name);
                }
            }
        }
    }
    return caps;
}

CapabilityCorePrivileges::CapabilityCorePrivileges(SystemToolPaths paths, QString corePath)
    : m_paths(std::move(paths))
    , m_corePath(std::move(corePath))
{
}

QString CapabilityCorePrivileges::corePath() const
{
    return m_corePath.isEmpty() ? coreBinaryPath() : m_corePath;
}

QCoro::Task<bool> CapabilityCorePrivileges::hasCorePrivileges()
{
    const QString path = corePath();
    const QStringList args { path };
    const ToolRun run = co_await runTool(m_paths.getcap, args);
    // A getcap that fails counts as missing rights, so grantCorePrivileges goes on to ask for
    // them.
    if (!run.succeeded())
        co_return false;
    const QSet<QString> caps = parseEffectiveCapabilities(run.output, path);
    for (const QString &needed : neededCapabilities()) {
        if (!caps.contains(needed))
            co_return false;
    }
    co_return true;
}

QCoro::Task<AuthorizeCode> CapabilityCorePrivileges::grantCorePrivileges()
{
    // Cleared first, so that the reason of an earlier refusal does not outlive a later success.
    m_failureReason.clear();
    if (co_await hasCorePrivileges())
        co_return AuthorizeCode::none;
    // pkexec takes the program to run as its first argument, then that program's own. The path is
    // a separate argument, so blanks in it need no quoting.
    const QStringList args { m_paths.setcap, coreCapabilityText(), corePath() };
    // pkexec's dialog waits for the user: no time limit.
    const ToolRun run = co_await runTool(m_paths.pkexec, args, -1);
    if (!run.succeeded()) {
        m_failureReason = run.describe(m_paths.pkexec);
        co_return AuthorizeCode::error;
    }
    co_return AuthorizeCode::success;
}

} // namespace tv::core
