#pragma once

// The core's rights on macOS: the executable owned by root, group admin, with
// the set-user-id bit, given through osascript's administrator dialog.
//
// Built on every platform (tests run it against the recorders of tools/); the
// macOS build makes it CorePrivileges::instance().

#include "core/CorePrivileges.h"
#include "core/SystemTools.h"

namespace tv::core {

// `text` as an AppleScript string literal, quotes included: a backslash and a
// double quote are escaped, line breaks and tabs written as \n, \r and \t.
QString appleScriptString(const QString &text);

// The script given to osascript: the path passes AppleScript as a string
// literal and reaches the shell through "quoted form of", so no character of
// it can end the literal or run as a command.
QString grantPrivilegesScript(const QString &corePath);

class SetuidCorePrivileges : public CorePrivileges
{
public:
    // corePath: empty means coreBinaryPath().
    explicit SetuidCorePrivileges(SystemToolPaths paths = {}, QString corePath = {});

    QCoro::Task<bool> hasCorePrivileges() override;
    QCoro::Task<AuthorizeCode> grantCorePrivileges() override;

private:
    QString corePath() const;

    SystemToolPaths m_paths;
    QString m_corePath;
};

} // namespace tv::core
