#pragma once

// Where the program's Unix sockets go. A socket's path must fit in the socket
// address (106 bytes on Linux and 102 on macOS for Qt's local server, one less
// than the address holds); a runtime or home folder deep
// in the file system does not leave room for it, and binding there fails with
// an error that names neither the path nor its length. A path that would not
// fit is moved to a short folder of this user's own instead, and the caller
// logs why.

#include <QString>

namespace tv {

// The most bytes a socket path may have on this system.
int maxSocketPathBytes();

// Whether `path` fits in a socket address.
bool fitsSocketAddress(const QString &path);

// A folder for this user's sockets that no other user may enter, with a short
// path: "tarnvale-<uid>" in the system's temporary folder (TMPDIR when set) or,
// where that path is too long, in /tmp. Created with mode 0700 when missing.
// An existing one is taken only when it is a real folder (not a link) owned by
// this user with no access for anyone else: in a temporary folder every user
// may create that name first. Empty when none can be had; `error` says why.
QString privateSocketDir(QString *error = nullptr);

// Creates the folder `path` with mode 0700, or checks the one already there:
// a real folder (not a link) owned by this user, closed to everyone else.
// Empty when it is fit for sockets, else why not.
QString takePrivateSocketDir(const QString &path);

struct SocketPathChoice
{
    QString path; // empty when no place could be found
    QString note; // set when `path` is not in the folder asked for, or when there is no path: why
};

// `name` in `dir` when that path fits in a socket address; otherwise `name`
// in privateSocketDir(), with a note naming the path that was too long.
SocketPathChoice socketPathIn(const QString &dir, const QString &name);

} // namespace tv
