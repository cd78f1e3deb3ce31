// Runs a built program as a user would: in a temporary folder, capturing
// its standard output and error, its exit status and the files it leaves.
#ifndef TARVONEL_TESTS_PROGRAM_TEST_H
#define TARVONEL_TESTS_PROGRAM_TEST_H

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/song_builder.h"

namespace fs = std::filesystem;

struct RunResult {
    int status;
    std::string out;  // standard output
    std::string err;  // standard error
};

struct RunOptions {
    rlim_t fileSizeLimit = RLIM_INFINITY;  // bytes a written file may hold
    bool unprivileged = false;             // run as "nobody" when the tests run as root
    std::vector<std::string> environment;  // NAME=VALUE settings for the program
    std::vector<int> closedFds;            // standard descriptors the program starts without
    // When set, `signal` is sent once the program has made its temporary
    // output file (.tarvonel-*), or after 5 s.
    int signal = 0;
};

// The far end of a FIFO, served by a thread of the test: it reads the FIFO
// to its end, or writes bytes into it and closes it. finish() returns what
// was read; it never hangs, even when the program never opened the FIFO or
// replaced it, since the thread only ever waits for short whiles and stops
// when told. Bytes to write must fit a pipe's buffer (64 KB).
class FifoEnd {
  public:
    // A reader may take at most `pace` bytes a second (0: as fast as it can),
    // so that a program writing into the FIFO is held to that pace.
    FifoEnd(const fs::path& path, bool reads, Bytes toWrite = {}, size_t pace = 0)
        : path_(path.string()), pace_(pace) {
        mkfifo(path_.c_str(), 0666);
        // A reader opens at once; its poll sees data once a writer comes,
        // and the end once that writer has gone.
        const int readEnd = reads ? open(path_.c_str(), O_RDONLY | O_NONBLOCK) : -1;
        thread_ = std::thread([this, reads, readEnd, toWrite] {
            if (reads) {
                readAll(readEnd);
            } else {
                writeAll(toWrite);
            }
        });
    }
    FifoEnd(const FifoEnd&) = delete;
    FifoEnd& operator=(const FifoEnd&) = delete;
    ~FifoEnd() { finish(); }

    Bytes finish() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        return got_;
    }

  private:
    void readAll(int fd) {
        if (fd < 0) return;
        char buffer[4096];
        const auto start = std::chrono::steady_clock::now();
        for (;;) {
            if (pace_ != 0 && !stop_) {
                const auto due = start + std::chrono::microseconds(
                                             static_cast<int64_t>(got_.size() * 1000000 / pace_));
                std::this_thread::sleep_until(due);
            }
            struct pollfd p = {fd, POLLIN, 0};
            const bool stopping = stop_;
            if (poll(&p, 1, stopping ? 0 : 20) > 0 || stopping) {
                const ssize_t n = read(fd, buffer, sizeof buffer);
                if (n > 0) {
                    got_.insert(got_.end(), buffer, buffer + n);
                    continue;
                }
                if (n == 0 && (p.revents & POLLHUP)) break;  // the writer has gone
                if (stopping) break;
            }
        }
        close(fd);
    }
    void writeAll(const Bytes& bytes) {
        // Opening for writing succeeds once the program waits to read.
        int fd = -1;
        while (fd < 0 && !stop_) {
            fd = open(path_.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        if (fd < 0) return;
        ssize_t ignored = write(fd, bytes.data(), bytes.size());
        static_cast<void>(ignored);
        close(fd);
    }

    std::string path_;
    size_t pace_ = 0;
    Bytes got_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

class ProgramTest : public testing::Test {
  protected:
    explicit ProgramTest(std::string program) : program_(std::move(program)) {}

    void SetUp() override {
        char name[] = "/tmp/tarvonel-cli-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        root_ = name;
        fs::permissions(root_, fs::perms::all);
    }
    void TearDown() override {
        // Give the folder back its rights first, in case a test took them.
        for (const auto& entry : fs::recursive_directory_iterator(root_)) {
            if (entry.is_directory()) fs::permissions(entry.path(), fs::perms::all);
        }
        fs::remove_all(root_);
        if (!binFolder_.empty()) fs::remove_all(binFolder_);
        binFolder_.clear();
    }

    void writeFile(const std::string& relative, const Bytes& data) {
        const fs::path path = root_ / relative;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(data.data()), static_cast<long>(data.size()));
    }

    Bytes readFile(const std::string& relative) {
        std::ifstream in(root_ / relative, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }

    // Every file under the folder, hidden ones too, as relative paths.
    std::set<std::string> files() {
        std::set<std::string> out;
        for (const auto& entry : fs::recursive_directory_iterator(root_)) {
            if (entry.is_regular_file()) out.insert(fs::relative(entry.path(), root_).string());
        }
        return out;
    }

    RunResult run(const std::vector<std::string>& args, const std::string& cwd = ".",
                  RunOptions options = {}) {
        return runProgram(program_, args, cwd, options);
    }

    // Runs another program the same way.
    RunResult runProgram(const std::string& programPath, const std::vector<std::string>& args,
                         const std::string& cwd = ".", RunOptions options = {}) {
        int pipeFds[2];
        if (pipe(pipeFds) != 0) return {-100, "", ""};
        const std::string dir = (root_ / cwd).string();
        // "nobody" may not reach the build folder (a checkout under /root, say):
        // it runs a copy of the program from a folder of its own.
        std::string program = programPath;
        const bool dropRights = options.unprivileged && geteuid() == 0;
        if (dropRights) program = unprivilegedCopy();
        FILE* errors = std::tmpfile();
        const pid_t pid = fork();
        if (pid == 0) {
            dup2(pipeFds[1], STDOUT_FILENO);
            if (errors != nullptr) dup2(fileno(errors), STDERR_FILENO);
            close(pipeFds[0]);
            close(pipeFds[1]);
            if (chdir(dir.c_str()) != 0) _exit(120);
            // The program meets a file-size limit as a user's shell sets it: with
            // SIGXFSZ at its default action, which ends a program that ignores
            // nothing.
            std::signal(SIGXFSZ, SIG_DFL);
            const rlimit limit{options.fileSizeLimit, options.fileSizeLimit};
            setrlimit(RLIMIT_FSIZE, &limit);
            const rlimit noCore{0, 0};
            setrlimit(RLIMIT_CORE, &noCore);
            for (int fd : options.closedFds) close(fd);
            if (dropRights && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(121);
            for (const std::string& setting : options.environment)
                putenv(const_cast<char*>(setting.c_str()));
            std::vector<char*> argv{const_cast<char*>(program.c_str())};
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(program.c_str(), argv.data());
            _exit(122);
        }
        close(pipeFds[1]);
        std::thread signaller;
        if (options.signal != 0) {
            signaller = std::thread([this, pid, sig = options.signal] {
                for (int waited = 0; waited < 5000 && !hasTemporaryFile(); ++waited)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                kill(pid, sig);
            });
        }
        std::string out;
        char buffer[4096];
        ssize_t got;
        while ((got = read(pipeFds[0], buffer, sizeof buffer)) > 0) out.append(buffer, got);
        close(pipeFds[0]);
        // Until it is waited for, the program's number cannot go to another.
        if (signaller.joinable()) signaller.join();
        int status = 0;
        waitpid(pid, &status, 0);
        std::string err;
        if (errors != nullptr) {
            std::rewind(errors);
            while ((got = static_cast<ssize_t>(std::fread(buffer, 1, sizeof buffer, errors))) > 0)
                err.append(buffer, static_cast<size_t>(got));
            std::fclose(errors);
        }
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status), out, err};
    }

    bool hasTemporaryFile() {
        std::error_code error;
        for (const auto& entry : fs::recursive_directory_iterator(root_, error)) {
            if (entry.path().filename().string().rfind(".tarvonel-", 0) == 0) return true;
        }
        return false;
    }

    // The program, copied into a folder that every user can read.
    std::string unprivilegedCopy() {
        if (binFolder_.empty()) {
            char name[] = "/tmp/tarvonel-bin-XXXXXX";
            if (mkdtemp(name) == nullptr) return program_;
            binFolder_ = name;
            fs::permissions(binFolder_, fs::perms::owner_all | fs::perms::group_read |
                                            fs::perms::group_exec | fs::perms::others_read |
                                            fs::perms::others_exec);
            fs::copy_file(program_, binFolder_ / "program");
        }
        return (binFolder_ / "program").string();
    }

    std::string program_;
    fs::path root_;
    fs::path binFolder_;
};

#endif
