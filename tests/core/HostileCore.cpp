// A core stand-in that writes, byte for byte, what a test scripts: the lines a
// hostile or broken core might send. It connects to the socket path it is
// given and reads the requests; for the request numbered k (from 0) it runs
// the script file "k" of the folder in TV_HOSTILE_SCRIPT_DIR, or, without one,
// answers {"method": <method>, "id": <id>, "data": "ok"}.
//
// A script has one directive per line ("@ID@" and "@METHOD@" in texts stand
// for the request's id and method):
//   raw TEXT          write TEXT
//   lines TEXT        write TEXT in one piece, "@CR@" and "@LF@" in it as line ends
//   repeat N TEXT     write TEXT N times
//   keys N            write N members "k0":0,"k1":0,... separated by commas
//   newline           write "\n"
//   answer            write the default answer line
//   exit              end the process at once (a dead core)

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

int g_fd = -1;

void writeAll(const char *data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::send(g_fd, data, size, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            std::_Exit(0); // the application went away
        data += n;
        size -= size_t(n);
    }
}

void writeText(const std::string &text)
{
    writeAll(text.data(), text.size());
}

std::string substitute(std::string text, const std::string &id, const std::string &method)
{
    for (const auto &[key, value] : { std::pair<std::string, std::string> { "@ID@", id }, { "@METHOD@", method } }) {
        for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
            text.replace(at, key.size(), value);
    }
    return text;
}

void defaultAnswer(const std::string &id, const std::string &method)
{
    writeText(nlohmann::json { { "method", method }, { "id", id }, { "data", "ok" } }.dump() + "\n");
}

void repeat(long long count, const std::string &text)
{
    if (text.empty() || count <= 0)
        return;
    // Blocks of about a megabyte, so that a long run costs few writes.
    std::string block;
    const long long perBlock = std::max<long long>(1, (1 << 20) / (long long)text.size());
    for (long long i = 0; i < std::min(count, perBlock); ++i)
        block += text;
    const long long blocks = count / perBlock;
    for (long long b = 0; b < blocks; ++b)
        writeText(block);
    for (long long i = 0; i < count % perBlock; ++i)
        writeText(text);
}

void handle(long long index, const std::string &line)
{
    std::string id;
    std::string method;
    try {
        const nlohmann::json request = nlohmann::json::parse(line);
        id = request.value("id", "");
        method = request.value("method", "");
    } catch (const std::exception &) {
        return;
    }
    const char *dir = std::getenv("TV_HOSTILE_SCRIPT_DIR");
    std::ifstream script(dir ? std::string(dir) + "/" + std::to_string(index) : std::string());
    if (!script) {
        defaultAnswer(id, method);
        return;
    }
    std::string directive;
    while (std::getline(script, directive)) {
        std::istringstream in(directive);
        std::string word;
        in >> word;
        std::string rest;
        if (word == "raw") {
            std::getline(in, rest);
            writeText(substitute(rest.empty() ? rest : rest.substr(1), id, method));
        } else if (word == "lines") {
            std::getline(in, rest);
            std::string text = substitute(rest.empty() ? rest : rest.substr(1), id, method);
            for (const auto &[key, value] : { std::pair<std::string, std::string> { "@CR@", "\r" }, { "@LF@", "\n" } }) {
                for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
                    text.replace(at, key.size(), value);
            }
            writeText(text);
        } else if (word == "repeat") {
            long long count = 0;
            in >> count;
            std::getline(in, rest);
            repeat(count, substitute(rest.empty() ? rest : rest.substr(1), id, method));
        } else if (word == "keys") {
            long long count = 0;
            in >> count;
            std::string members;
            for (long long i = 0; i < count; ++i) {
                if (i > 0)
                    members += ',';
                members += "\"k" + std::to_string(i) + "\":0";
                if (members.size() > (1 << 20)) {
                    writeText(members);
                    members.clear();
                }
            }
            writeText(members);
        } else if (word == "newline") {
            writeText("\n");
        } else if (word == "answer") {
            defaultAnswer(id, method);
        } else if (word == "exit") {
            std::_Exit(0);
        }
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2)
        return 2;
    std::signal(SIGPIPE, SIG_IGN);
    g_fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, argv[1], sizeof(address.sun_path) - 1);
    if (::connect(g_fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0)
        return 1;
    std::string buffer;
    long long index = 0;
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::recv(g_fd, chunk, sizeof(chunk), 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return 0;
        buffer.append(chunk, size_t(n));
        for (size_t end = buffer.find('\n'); end != std::string::npos; end = buffer.find('\n')) {
            const std::string line = buffer.substr(0, end);
            buffer.erase(0, end + 1);
            handle(index++, line);
        }
    }
}
