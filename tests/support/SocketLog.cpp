// Preloaded into every test and the processes it starts (cmake/RunTest.cmake):
// appends the path of each Unix socket bound to the file named by
// TV_SOCKET_LOG, one line each, so that the test's runner can refuse a socket
// placed where its path comes near the 107 bytes an address holds. A socket
// under the build folder or HOME passes on a short checkout and fails on a
// deep one; this catches it on any checkout. Abstract names (no file) are not
// logged. Nothing else of bind() changes.

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

using BindFunction = int (*)(int, const sockaddr *, socklen_t);

void logPath(const sockaddr_un *address, socklen_t length)
{
    const char *log = std::getenv("TV_SOCKET_LOG");
    if (!log || !*log)
        return;
    const std::size_t room = std::size_t(length) - offsetof(sockaddr_un, sun_path);
    const std::size_t size = strnlen(address->sun_path, room);
    if (size == 0)
        return;
    char line[sizeof address->sun_path + 2];
    std::memcpy(line, address->sun_path, size);
    line[size] = '\n';
    const int fd = ::open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    // One write: lines of processes binding at the same time do not mix.
    [[maybe_unused]] const ssize_t written = ::write(fd, line, size + 1);
    ::close(fd);
}

} // namespace

extern "C" int bind(int fd, const sockaddr *address, socklen_t length)
{
    static const auto next = reinterpret_cast<BindFunction>(::dlsym(RTLD_NEXT, "bind"));
    if (address && address->sa_family == AF_UNIX && length > socklen_t(offsetof(sockaddr_un, sun_path)))
        logPath(reinterpret_cast<const sockaddr_un *>(address), length);
    return next(fd, address, length);
}
