// The parts of OutputFile that are the same on every system.

#include "tool/output_file.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <vector>

#include "tool/program_start.h"

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

// The temporary file that a signal must remove; null when there is none.
const char* volatile pendingTemp = nullptr;

extern "C" void removePendingTemp(int sig) {
    if (const char* name = pendingTemp) removeFile(name);
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

// The signals given to removePendingTemp, so that only those are given back.
std::vector<int> watched;

// Every signal that would end the program removes the temporary file first,
// unless something else already handles it (a sanitizer, say), which then
// keeps it.
void watchSignals(bool on) {
    if (!on) {
        for (int sig : watched) std::signal(sig, SIG_DFL);
        watched.clear();
        return;
    }
    if (!watched.empty()) return;
    for (int sig : endingSignals()) {
        const auto previous = std::signal(sig, removePendingTemp);
        if (previous == SIG_DFL) {
            watched.push_back(sig);
        } else if (previous != SIG_ERR) {
            std::signal(sig, previous);
        }
    }
}

}  // namespace

OutputFile::Status OutputFile::failed(int error) {
    error_ = error;
    return Status::createFailed;
}

OutputFile::Status OutputFile::adopt(int fd, const std::string& temp,
                                     const std::string& finalName) {
    tempName_ = temp;
    finalName_ = finalName;
    pendingTemp = tempName_.c_str();
    watchSignals(true);
    stream_ = fdopen(fd, "wb");
    if (stream_ == nullptr) {
        const int error = errno;
        close(fd);
        discard();
        return failed(error);
    }
    error_ = 0;
    return Status::ok;
}

OutputFile::Status OutputFile::adoptDirect(int fd) {
    stream_ = fdopen(fd, "wb");
    if (stream_ == nullptr) {
        const int error = errno;
        close(fd);
        return failed(error);
    }
    direct_ = true;
    error_ = 0;
    return Status::ok;
}

OutputFile::Status OutputFile::commit() {
    if (stream_ == nullptr) return Status::writeFailed;
    const bool written = std::fflush(stream_) == 0 && !std::ferror(stream_);
    const int writeError = errno;
    const bool closed = std::fclose(stream_) == 0;
    stream_ = nullptr;
    if (!written || !closed) {
        error_ = writeError;
        discard();
        return Status::writeFailed;
    }
    if (direct_) {
        direct_ = false;
        return Status::ok;
    }
    if (!replaceFile(tempName_.c_str(), finalName_.c_str())) {
        error_ = errno;
        discard();
        return Status::createFailed;
    }
    pendingTemp = nullptr;
    watchSignals(false);
    tempName_.clear();
    return Status::ok;
}

void OutputFile::discard() {
    if (stream_ != nullptr) {
        std::fclose(stream_);
        stream_ = nullptr;
    }
    direct_ = false;
    if (!tempName_.empty()) {
        removeFile(tempName_.c_str());
        pendingTemp = nullptr;
        watchSignals(false);
        tempName_.clear();
    }
}
