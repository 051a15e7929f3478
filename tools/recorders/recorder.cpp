// A stand-in for one system tool (networksetup, route, stat, osascript, pkexec,
// setcap, getcap): it logs its argument list and answers with canned output.
// The build makes one program per tool from this file, named like the tool,
// under bin/recorders/.
//
// Environment (TOOL is the tool's name in capitals, KEY the first argument in
// capitals without its leading dashes, other characters as "_"):
//   TV_RECORDER_LOG        file to which one JSON line is appended per run:
//                          {"tool": "networksetup", "args": ["-setwebproxy", ...]}
//   TV_REC_TOOL_KEY_OUT    standard output for runs with that first argument,
//   TV_REC_TOOL_OUT        else this, else nothing
//   TV_REC_TOOL_KEY_ERR,   standard error, the same way
//   TV_REC_TOOL_ERR
//   TV_REC_TOOL_KEY_EXIT,  the exit status, the same way (default 0)
//   TV_REC_TOOL_EXIT
//
// Example: TV_REC_NETWORKSETUP_SETWEBPROXY_EXIT=4 makes "-setwebproxy" fail.

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <unistd.h>

#ifndef TV_TOOL_NAME
#error "TV_TOOL_NAME names the tool"
#endif

namespace {

std::string upperKey(const std::string &text)
{
    std::string out;
    std::size_t i = 0;
    while (i < text.size() && text[i] == '-')
        ++i;
    for (; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        out += std::isalnum(c) ? static_cast<char>(std::toupper(c)) : '_';
    }
    return out;
}

std::optional<std::string> env(const std::string &name)
{
    const char *value = std::getenv(name.c_str());
    if (!value)
        return std::nullopt;
    return std::string(value);
}

// TV_REC_TOOL_KEY_SUFFIX, else TV_REC_TOOL_SUFFIX.
std::optional<std::string> canned(const std::string &tool, const std::string &key, const char *suffix)
{
    const std::string prefix = "TV_REC_" + tool + "_";
    if (!key.empty()) {
        if (auto v = env(prefix + key + "_" + suffix))
            return v;
    }
    return env(prefix + suffix);
}

void writeAll(int fd, const std::string &text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n <= 0)
            return;
        done += std::size_t(n);
    }
}

} // namespace

int main(int argc, char **argv)
{
    const std::string tool = upperKey(TV_TOOL_NAME);
    nlohmann::json args = nlohmann::json::array();
    for (int i = 1; i < argc; ++i)
        args.push_back(std::string(argv[i]));
    const std::string key = argc > 1 ? upperKey(argv[1]) : std::string();

    if (auto log = env("TV_RECORDER_LOG")) {
        const nlohmann::json line = { { "tool", TV_TOOL_NAME }, { "args", args } };
        // One write per line with O_APPEND: lines of parallel runs never mix.
        const int fd = ::open(log->c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (fd >= 0) {
            writeAll(fd, line.dump() + "\n");
            ::close(fd);
        }
    }
    if (auto out = canned(tool, key, "OUT"))
        writeAll(STDOUT_FILENO, *out);
    if (auto err = canned(tool, key, "ERR"))
        writeAll(STDERR_FILENO, *err);
    const auto code = canned(tool, key, "EXIT");
    return code ? std::atoi(code->c_str()) : 0;
}
