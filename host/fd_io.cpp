/*
 * Writes a buffer out whole, retrying after signals, and sends stderr to /dev/null for as long as
 * a StderrSilenced lives, keeping a close-on-exec copy of the real stderr descriptor to put back
 * when it ends.
 */
#include "host/fd_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace host {

bool host_write_all(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        // A signal that cut in before any byte went out is not a failure: the same bytes are tried
        // again.
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        data += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

StderrSilenced::StderrSilenced() {
    // Flushed first, so that text buffered before the swap still reaches the real stderr.
    std::fflush(stderr);
    saved_fd_ = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
    const int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved_fd_ >= 0 && null_fd >= 0) {
        dup2(null_fd, STDERR_FILENO);
    }
    if (null_fd >= 0) {
        close(null_fd);
    }
}

StderrSilenced::~StderrSilenced() {
    std::fflush(stderr);
    if (saved_fd_ >= 0) {
        dup2(saved_fd_, STDERR_FILENO);
        close(saved_fd_);
    }
}

} // namespace host
