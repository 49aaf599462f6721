/*
 * Reads this process's own command line and executable path from Linux's /proc, so neither
 * function needs main's argv.
 */
#include "platform/process_args.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include <unistd.h>

namespace fennimar {

std::vector<std::string> process_args() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> args;
    std::size_t start = 0;
    while (start < raw.size()) {
        std::size_t end = raw.find('\0', start);
        // A last piece without a NUL still counts as an argument; an empty one between two NULs is
        // kept.
        if (end == std::string::npos) end = raw.size();
        args.emplace_back(raw, start, end - start);
        start = end + 1;
    }
    return args;
}

Result<std::string> executable_path() {
    std::string buf(4096, '\0');
    ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
    if (n < 0) return fail("无法确定程序路径: " + std::string(std::strerror(errno)));
    // readlink cuts a long path without saying so; a completely full buffer is therefore refused.
    if (static_cast<std::size_t>(n) == buf.size())
        return fail(std::string("无法确定程序路径: 路径过长"));
    buf.resize(static_cast<std::size_t>(n));
    return buf;
}

}  // namespace fennimar
