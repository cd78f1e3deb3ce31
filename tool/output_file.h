// An output file that appears under its name only once it is complete.
//
// The bytes go to a new temporary file in the output's folder; commit()
// closes it and renames it onto the output's name, discard() removes it. So a
// failed or interrupted run leaves no file behind and leaves an existing file
// of the output's name as it was. While a file is open, SIGINT, SIGTERM,
// SIGHUP and SIGQUIT remove the temporary file before the program ends.
//
// An output name that already names something other than a regular file or a
// folder (a device such as /dev/null, a FIFO, a socket) is written into
// directly, as cp does: no temporary file, no rename, nothing removed. A FIFO
// then waits for its reader.
#ifndef TARVONEL_TOOL_OUTPUT_FILE_H
#define TARVONEL_TOOL_OUTPUT_FILE_H

#include <cstdio>
#include <string>

class OutputFile {
  public:
    enum class Status {
        ok,
        createFailed,  // the name is refused or the folder cannot be written
        writeFailed,   // a write, the flush or the close failed
    };

    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile() { discard(); }

    // Opens a temporary file beside finalName (or finalName itself, when it
    // is no regular file), for writing in binary. On createFailed, error()
    // tells why.
    Status create(const std::string& finalName);

    // The errno value of the last failure (EISDIR for a folder in the
    // output's place, ENAMETOOLONG for a name too long), 0 after success.
    int error() const { return error_; }

    // The open stream, or null when no file is open.
    FILE* stream() const { return stream_; }

    // Closes the file and renames it onto the final name. On failure the
    // temporary file is removed and the final name is left as it was.
    Status commit();

    // Closes and removes the temporary file, if one is open.
    void discard();

  private:
    // Takes the new temporary file `temp`, open as fd, as the one to commit.
    Status adopt(int fd, const std::string& temp, const std::string& finalName);
    // Takes fd, open on the output itself, as the one to write into.
    Status adoptDirect(int fd);
    Status failed(int error);

    FILE* stream_ = nullptr;
    std::string tempName_;
    std::string finalName_;
    bool direct_ = false;
    int error_ = 0;
};

// What each system provides (tool/output_file_posix.cpp,
// tool/output_file_win32.cpp): removing a file, safe in a signal handler, and
// renaming a file onto a name that may exist.
void removeFile(const char* path);
bool replaceFile(const char* from, const char* to);

// True when both paths name one existing file (the same file, a hard link or
// a symbolic link to it).
bool sameFile(const char* a, const char* b);

#endif
