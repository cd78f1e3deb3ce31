/*
 * Points descriptor 1 at a temporary file, so output from child processes is caught too, until
 * text() restores it.
 */
#include <unistd.h>

#include "tests/support/song_builder.h"

StdoutCapture::StdoutCapture() {
    // Text buffered earlier would otherwise land in the capture.
    std::fflush(stdout);
    file_ = std::tmpfile();
    savedFd_ = dup(STDOUT_FILENO);
    dup2(fileno(file_), STDOUT_FILENO);
}

StdoutCapture::~StdoutCapture() { text(); }

std::string StdoutCapture::text() {
    // Already ended, as when the destructor follows text().
    if (file_ == nullptr) return {};
    // Must precede the restore, or buffered text escapes the capture.
    std::fflush(stdout);
    dup2(savedFd_, STDOUT_FILENO);
    close(savedFd_);
    std::string out;
    std::rewind(file_);
    char buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file_)) > 0) out.append(buffer, got);
    std::fclose(file_);
    file_ = nullptr;
    return out;
}
