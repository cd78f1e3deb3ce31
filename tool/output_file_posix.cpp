// OutputFile and sameFile on POSIX systems (contract: tool/output_file.h).

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "tool/output_file.h"
#include "tool/program_start.h"

namespace {

// The folder part of a path ("." for a bare name, "/" for a name at the root).
std::string folderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// The mode a newly created file gets, or the mode of the file being replaced.
mode_t modeFor(const std::string& finalName) {
    struct stat st;
    if (stat(finalName.c_str(), &st) == 0) return st.st_mode & 07777;
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

}  // namespace

void removeFile(const char* path) { unlink(path); }

bool replaceFile(const char* from, const char* to) { return std::rename(from, to) == 0; }

bool sameFile(const char* a, const char* b) {
    struct stat sa, sb;
    return stat(a, &sa) == 0 && stat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

OutputFile::Status OutputFile::create(const std::string& finalName) {
    discard();
    const std::string folder = folderOf(finalName);
    const std::string base = finalName.substr(finalName.find_last_of('/') + 1);

    struct stat st;
    const bool exists = stat(finalName.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) return failed(EISDIR);
    if (exists && !S_ISREG(st.st_mode)) {
        // A device, a FIFO or a socket: written into, never replaced.
        const int fd = open(finalName.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0) return failed(errno);
        return adoptDirect(fd);
    }
    // Refuse up front what the rename would refuse at the end: a name too long
    // for the folder's file system.
    const long nameMax = pathconf(folder.c_str(), _PC_NAME_MAX);
    if (base.empty()) return failed(ENOENT);
    if (nameMax > 0 && base.size() > static_cast<size_t>(nameMax)) return failed(ENAMETOOLONG);

    // The signals that would end the program wait while the temporary file
    // exists and its removal is not yet armed, so that no signal can leave it.
    sigset_t ending, before;
    sigemptyset(&ending);
    for (int sig : endingSignals()) sigaddset(&ending, sig);
    pthread_sigmask(SIG_BLOCK, &ending, &before);
    std::string temp = folder + "/.tarvonel-XXXXXX";
    const int fd = mkstemp(temp.data());
    Status status;
    if (fd < 0) {
        status = failed(errno);
    } else {
        fchmod(fd, modeFor(finalName));
        status = adopt(fd, temp, finalName);
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return status;
}
