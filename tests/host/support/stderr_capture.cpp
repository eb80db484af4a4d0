/*
 * Descriptor 2 is pointed at a memory file while the object lives and put back from a duplicate
 * afterwards, so writes that bypass stdio are captured too.
 */
#include "support/stderr_capture.hpp"

#include "support/eventually.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>

namespace orvane::test {

StderrCapture::StderrCapture()
    : file_(::memfd_create("orvane-stderr", MFD_CLOEXEC)), saved_(::dup(STDERR_FILENO)) {
    // Text buffered earlier must still go to the real standard error, before the switch below.
    std::fflush(stderr);
    if (!file_.valid() || !saved_.valid() || ::dup2(file_.get(), STDERR_FILENO) < 0) {
        throw std::runtime_error("cannot capture standard error");
    }
}

StderrCapture::~StderrCapture() {
    std::fflush(stderr);
    ::dup2(saved_.get(), STDERR_FILENO);
    const std::string captured = text();
    std::fwrite(captured.data(), 1, captured.size(), stderr);
}

std::string StderrCapture::text() const {
    std::fflush(stderr);
    std::string out;
    char buffer[4096];
    off_t offset = 0;
    for (;;) {
        // The duplicated descriptor shares its file offset with file_, so seeking to read would
        // move where the next write lands; pread leaves it alone.
        const ssize_t got = ::pread(file_.get(), buffer, sizeof buffer, offset);
        if (got <= 0) {
            return out;
        }
        out.append(buffer, static_cast<size_t>(got));
        offset += got;
    }
}

bool StderrCapture::wait_for(std::string_view needle, std::chrono::milliseconds patience) const {
    return eventually([&] { return text().find(needle) != std::string::npos; }, patience);
}

}  // namespace orvane::test
