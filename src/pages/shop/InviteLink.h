#pragma once

// The invite link of a code and the file name of its saved QR image.

#include <QString>
#include <optional>

namespace tv::pages::shop {

// The link that invites a new user with `code`, first rule that applies:
//   1. a configured prefix (the remote configuration's InviteLink): prefix + code;
//   2. no API base URL: the bare code;
//   3. the base parses with a host: its origin (scheme, "https" when it has
//      none; host; the port only when written), "/", "#/register?code=" + code;
//   4. it parses without a host: its first three "/" pieces, one trailing "/"
//      removed, + "/#/register?code=" + code;
//   5. it does not parse: the same with at least three pieces; else the bare code.
QString inviteLinkFor(const QString &code, const QString &configuredPrefix, const std::optional<QString> &apiBaseUrl);

// inviteLinkFor with the cached remote configuration and the panel's base URL.
QString inviteLink(const QString &code);

// The code as it may stand in a file name: "/", "\", control characters and
// every ".." become "_" (a code is the panel's text, not ours to trust).
QString fileSafeInviteCode(const QString &code);
// "invite_code_" + the file-safe code + ".png".
QString inviteQrFileName(const QString &code);

} // namespace tv::pages::shop
