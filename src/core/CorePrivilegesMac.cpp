/*
 * Checks with stat whether the core's executable belongs to root:admin and has the set-user-id
 * bit, and otherwise runs an AppleScript that sets both as administrator. The path is quoted for
 * the script only; stat gets it as it is.
 */
#include "core/CorePrivilegesMac.h"

#include "core/CoreClient.h"

namespace tv::core {

QString appleScriptString(const QString &text)
{
    QString out;
    out.reserve(text.size() + 2);
    out += u'"';
    for (const QChar c : text) {
        // Working character by character keeps added backslashes from being escaped again: a"b
        // becomes "a\"b" with its outer quotes.
        switch (c.unicode()) {
        case u'\\':
            out += QStringLiteral("\\\\");
            break;
        case u'"':
            out += QStringLiteral("\\\"");
            break;
        case u'\n':
            out += QStringLiteral("\\n");
            break;
        case u'\r':
            out += QStringLiteral("\\r");
            break;
        case u'\t':
            out += QStringLiteral("\\t");
            break;
        default:
            out += c;
        }
    }
    out += u'"';
    return out;
}

QString grantPrivilegesScript(const QString &corePath)
{
    // For /A b/core this gives (quoted form of "/A b/core"), used once for each command.
    const QString path = QStringLiteral("(quoted form of ") + appleScriptString(corePath) + u')';
    // chown has to come first, because a change of owner can clear the set-user-id bit that chmod
    // sets.
    return QStringLiteral("do shell script \"chown root:admin \" & ") + path + QStringLiteral(" & \"; chmod +sx \" & ") + path
        + QStringLiteral(" with administrator privileges");
}

SetuidCorePrivileges::SetuidCorePrivileges(SystemToolPaths paths, QString corePath)
    : m_paths(std::move(paths))
    , m_corePath(std::move(corePath))
{
}

QString SetuidCorePrivileges::corePath() const
{
    return m_corePath.isEmpty() ? coreBinaryPath() : m_corePath;
}

QCoro::Task<bool> SetuidCorePrivileges::hasCorePrivileges()
{
    // Started directly, so the plain path is given.
    const QStringList args { QStringLiteral("-f"), QStringLiteral("%Su:%Sg %Sp"), corePath() };
    // The format yields owner, group and mode, such as "root:admin -rwsr-sr-x"; the "s" in "rws"
    // shows the bit together with the right to execute.
    const ToolRun run = co_await runTool(m_paths.stat, args);
    // A file stat cannot read does not start with "root:admin": the grant is tried.
    co_return run.succeeded() && run.output.startsWith(QLatin1String("root:admin")) && run.output.contains(QLatin1String("rws"));
}

QCoro::Task<AuthorizeCode> SetuidCorePrivileges::grantCorePrivileges()
{
    // An earlier failure's text must not remain when this call ends well.
    m_failureReason.clear();
    if (co_await hasCorePrivileges())
        co_return AuthorizeCode::none;
    const QStringList args { QStringLiteral("-e"), grantPrivilegesScript(corePath()) };
    // The password dialog waits for the user: no time limit.
    const ToolRun run = co_await runTool(m_paths.osascript, args, -1);
    if (!run.succeeded()) {
        m_failureReason = run.describe(m_paths.osascript);
        co_return AuthorizeCode::error;
    }
    co_return AuthorizeCode::success;
}

} // namespace tv::core
