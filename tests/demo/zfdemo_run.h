// Running the real executable from an end-to-end test: where the build put zfdemo, and a
// shell command run to its end with its output and exit code.
#pragma once

#include <unistd.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>

namespace zf_test {

// Empty when the test's own path cannot be read.
inline std::filesystem::path zfdemo_path() {
    std::array<char, 4096> self{};
    const ssize_t length = readlink("/proc/self/exe", self.data(), self.size() - 1);
    if (length <= 0) {
        return {};
    }
    // The test runs from <build>/tests/demo, the executable lives in <build>/host.
    return std::filesystem::path(std::string(self.data(), static_cast<size_t>(length))).parent_path() / ".." /
           ".." / "host" / "zfdemo";
}

struct CommandRun {
    int exit_code = -1;     // -1 when the shell did not start or did not exit normally
    std::string output;     // all it wrote to stdout
};

// Runs `command` through the shell and reads its stdout until it ends.
inline CommandRun run_command(const std::string& command) {
    CommandRun result;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return result;
    }
    std::array<char, 512> buffer{};
    size_t got = 0;
    while ((got = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) {
        result.output.append(buffer.data(), got);
    }
    const int status = pclose(pipe);
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

}  // namespace zf_test
