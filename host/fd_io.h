// Small pieces of descriptor I/O the host's parts share.
#pragma once

#include <cstddef>

namespace host {

// Writes all `size` bytes, again after a signal cuts a write short; false (errno set) on
// the first write that fails.
bool host_write_all(int fd, const char* data, size_t size);

// While it lives, stderr goes to /dev/null: what a library prints on its own while it
// probes (an audio back end's every missing card, the X library's refusal) stays off the
// user's terminal, and the caller says in its own words what went wrong.
class StderrSilenced {
public:
    StderrSilenced();
    ~StderrSilenced();
    StderrSilenced(const StderrSilenced&) = delete;
    StderrSilenced& operator=(const StderrSilenced&) = delete;

private:
    int saved_fd_ = -1;
};

} // namespace host
