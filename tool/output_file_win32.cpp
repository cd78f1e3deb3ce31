// OutputFile and sameFile on Windows: the same contract as on POSIX systems
// (tool/output_file.h), with Windows' own calls.

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "tool/output_file.h"

namespace {

// Both separators count, so "out/a.wav" and "out\a.wav" give "out". "C:\a.wav" gives "C:", and
// create() puts the backslash back when it builds the temporary name.
std::string folderOf(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    if (slash == std::string::npos) return ".";
    if (slash == 0) return path.substr(0, 1);
    return path.substr(0, slash);
}

// The volume and index that name a file, or false when it cannot be opened.
bool fileIdentity(const char* path, BY_HANDLE_FILE_INFORMATION& info) {
    // Access 0 asks for the file's attributes alone. FILE_FLAG_BACKUP_SEMANTICS is what lets
    // CreateFileA open a folder as well.
    HANDLE h = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    const bool ok = GetFileInformationByHandle(h, &info) != 0;
    CloseHandle(h);
    return ok;
}

}  // namespace

void removeFile(const char* path) { DeleteFileA(path); }

bool replaceFile(const char* from, const char* to) {
    // Without this flag the move fails when a file of that name exists.
    return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING) != 0;
}

bool sameFile(const char* a, const char* b) {
    BY_HANDLE_FILE_INFORMATION ia, ib;
    // A file index is unique only within its volume, so the serial number has to match too. A path
    // that cannot be opened makes the answer false.
    return fileIdentity(a, ia) && fileIdentity(b, ib) &&
           ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber &&
           ia.nFileIndexHigh == ib.nFileIndexHigh && ia.nFileIndexLow == ib.nFileIndexLow;
}

OutputFile::Status OutputFile::create(const std::string& finalName) {
    discard();
    const DWORD attributes = GetFileAttributesA(finalName.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        return failed(EISDIR);
    }
    // A device (NUL, CON) or a pipe: written into, never replaced.
    HANDLE existing =
        CreateFileA(finalName.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    // OPEN_EXISTING neither creates nor truncates, so this trial open leaves a regular file's
    // bytes alone. Its handle is closed again below, because an open handle without delete sharing
    // would block the later rename.
    if (existing != INVALID_HANDLE_VALUE) {
        if (GetFileType(existing) != FILE_TYPE_DISK) {
            // On success the descriptor owns the handle, and closing it closes both; CloseHandle
            // is right only when this call fails.
            const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(existing), _O_BINARY);
            if (fd < 0) {
                CloseHandle(existing);
                return failed(EACCES);
            }
            return adoptDirect(fd);
        }
        CloseHandle(existing);
    }
    // A new name in the output's folder, made with exclusive creation.
    const std::string folder = folderOf(finalName);
    // _O_EXCL makes _open fail with EEXIST when the name is taken, and only that error leads to
    // another attempt, with a number 104729 higher. Any other error ends the search at once.
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, "%08lx",
                      static_cast<unsigned long>(GetTickCount() * 7919u + attempt * 104729u +
                                                 GetCurrentProcessId()));
        const std::string temp = folder + "\\.tarvonel-" + suffix;
        const int fd =
            _open(temp.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return failed(errno);
        }
        return adopt(fd, temp, finalName);
    }
    return failed(EEXIST);
}
