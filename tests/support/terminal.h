// A terminal for the programs' tests: a tmux session of its own, on a socket
// of its own, running an interactive shell in the test's folder. Each terminal
// has a socket no other has used: tmux's kill-server returns before the old
// server has gone, and a new session on the same socket can reach the dying
// server and be lost with it.
#ifndef TARVONEL_TESTS_TERMINAL_H
#define TARVONEL_TESTS_TERMINAL_H

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

class Terminal {
  public:
    explicit Terminal(const std::filesystem::path& folder)
        : socket_("tarvonel-test-" + std::to_string(getpid()) + "-" + std::to_string(next())) {
        tmux("-f /dev/null new-session -d -s play -x 100 -y 20 -c '" + folder.string() +
             "' 'env -i PATH=/usr/bin:/bin TERM=xterm HOME=/tmp PS1=\"$ \" bash --norc "
             "--noprofile -i'");
    }
    ~Terminal() { tmux("kill-server"); }
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    static bool available() { return std::system("command -v tmux >/dev/null 2>&1") == 0; }

    // Keys as tmux names them ("Space", "Right", "C-z"), or text with -l.
    void keys(const std::string& keys) { tmux("send-keys -t play " + keys); }

    // Types a command line and runs it.
    void run(const std::string& command) {
        keys("-l '" + command + "'");
        keys("Enter");
    }

    // The pane's text, each line without its trailing blanks.
    std::string screen() {
        const std::string command = "tmux -L " + socket_ + " capture-pane -p -t play";
        std::string text;
        if (FILE* p = popen(command.c_str(), "r")) {
            char buffer[4096];
            size_t n;
            while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) text.append(buffer, n);
            pclose(p);
        }
        return text;
    }

    // The last line of the pane that holds `text`, waiting up to 10 s for it.
    std::string waitFor(const std::string& text) {
        for (int i = 0; i < 500; ++i) {
            const std::string lines = screen();
            size_t at = lines.rfind(text);
            if (at != std::string::npos) {
                const size_t begin = lines.rfind('\n', at);
                const size_t end = lines.find('\n', at);
                return lines.substr(
                    begin == std::string::npos ? 0 : begin + 1,
                    end == std::string::npos ? std::string::npos : end - (begin + 1));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ADD_FAILURE() << "never shown: " << text << "\n" << screen();
        return "";
    }

  private:
    static int next() {
        static int count = 0;
        return count++;
    }
    void tmux(const std::string& args) {
        const int ignored = std::system(("tmux -L " + socket_ + " " + args).c_str());
        static_cast<void>(ignored);
    }
    std::string socket_;
};

#endif
