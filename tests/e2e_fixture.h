// The program as its users run it: a copy in a temporary directory, since its
// run log lives beside the program file. Commands leave a trace in a file, so
// a test can tell how often each was started.
#pragma once

#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "test_files.h"

inline const std::string BANNER = "KESTO 1.0 - starts a command line at most once a day\n\n";

inline constexpr uid_t NOBODY = 65534;

// What a refusal to open the run log beside the program tells the user to do.
inline const std::string OWN_LOG_HINT =
    " (set KESTO_LOG to a file of your own, or install KESTO in a directory of your own)";

// The longest command line on POSIX hosts, in characters, as the README's
// table of platforms and limits gives it: the documented limit, which the
// key (the words and the blank after each) may reach and not pass.
inline constexpr int LONGEST_KEY = 32767;

// What log_content() gives, and set_log() takes, for a log that is not there.
inline const std::string NO_LOG = "<no log>";

// The usage screen, line ends as on this host.
inline const std::string USAGE = read_file(KESTO_EXPECTED "/usage.txt");

// A command line as typed, from its key: without the blank that ends it.
inline std::string as_typed(const std::string &key)
{
    return key.substr(0, key.size() - 1);
}

// The words of a command line, and more after them.
inline std::vector<std::string> operator+(std::vector<std::string> words, const std::vector<std::string> &more)
{
    words.insert(words.end(), more.begin(), more.end());
    return words;
}

// The words of a call, each in brackets, for the message of a failed check.
inline std::string shown(const std::vector<std::string> &words)
{
    std::string text;
    for (const auto &word : words)
        text += "[" + word + "]";
    return text;
}

inline bool exists(const std::string &path)
{
    struct stat status;
    return lstat(path.c_str(), &status) == 0;
}

// Waits until the file at path is there: the sign a command gives the test
// that it has started.
inline void wait_for_file(const std::string &path)
{
    while (!exists(path))
        usleep(10000);
}

// True when strace, for injecting faults into the real program, is installed.
inline bool have_strace()
{
    return system("strace -V > /dev/null 2>&1") == 0;
}

// The path at which the test's own PATH finds the program name, or an
// empty text.
inline std::string along_path(const std::string &name)
{
    const char *search = getenv("PATH");
    std::istringstream directories(search != nullptr ? search : "");
    for (std::string directory; std::getline(directories, directory, ':');) {
        const std::string path = (directory.empty() ? "." : directory) + "/" + name;
        if (access(path.c_str(), X_OK) == 0)
            return path;
    }
    return "";
}

enum class output { file, closed, broken_pipe, full };

struct run_options {
    std::vector<std::string> environment;  // NAME=value, added to the test's own
    std::vector<int> ignored_signals;
    bool as_nobody = false;
    output standard_output = output::file;
    int gate[2] = {-1, -1};                      // when set, the program starts once this pipe's writing end is closed
    std::vector<std::pair<int, rlim_t>> limits;  // resource, limit
    unsigned hang_guard = 0;         // when set, the seconds after which a program that hangs is ended (status -1)
    bool own_process_group = false;  // the program leads a process group of its own, as a shell's job does
};

struct result {
    std::string out, err;
    int status = -1;  // the exit status; -1 when the program did not exit
};

// Cases that need a private mount table run as root, each in a process of
// its own, so what they mount is gone when they end.
inline bool private_mounts()
{
    return geteuid() == 0 && unshare(CLONE_NEWNS) == 0 &&
           mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

class Kesto : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = make_test_directory("kesto-test");
        ASSERT_NE(dir, "");
        chmod(dir.c_str(), 0755);  // a run as another user must reach the program
        bin = dir + "/Mixed Case";
        mkdir(bin.c_str(), 0755);
        program = install(bin + "/kesto");
        log = bin + "/KESTO.LOG";
        trace = dir + "/trace";
    }

    void TearDown() override
    {
        for (const auto &point : mounted)
            umount2(point.c_str(), MNT_DETACH);
        ASSERT_TRUE(remove_tree(dir)) << dir;
    }

    std::string install(const std::string &path)
    {
        write_file(path, read_file(KESTO_PROGRAM));
        chmod(path.c_str(), 0755);
        return path;
    }

    // A command line that appends word to the trace file when it runs.
    std::vector<std::string> traced(const std::string &word) const
    {
        return {"echo", word, ">>", trace};
    }

    // The key of that command line as the log records it.
    std::string key_of(const std::string &word) const
    {
        return "echo " + word + " >> " + trace + " ";
    }

    int starts_of(const std::string &word) const
    {
        std::istringstream lines(read_file(trace));
        int count = 0;
        for (std::string line; std::getline(lines, line);)
            count += line == word;
        return count;
    }

    result run(const std::vector<std::string> &words, const run_options &options = {})
    {
        return run_program(program, words, options);
    }

    // Starts calls copies of the program with the words, released at once,
    // and waits for them: each ends with status 0.
    void run_together(int calls, const std::vector<std::string> &words)
    {
        run_options together;
        ASSERT_EQ(pipe(together.gate), 0);
        std::vector<pid_t> started;
        for (int call = 0; call < calls; ++call)
            started.push_back(start(program, words, together, "/dev/null", "/dev/null"));
        close(together.gate[0]);
        close(together.gate[1]);
        for (pid_t call : started)
            EXPECT_EQ(wait_for(call), 0);
    }

    result run_program(const std::string &path, const std::vector<std::string> &words, const run_options &options = {})
    {
        const std::string out = dir + "/stdout", err = dir + "/stderr";
        const int status = wait_for(start(path, words, options, out, err));
        return {read_file(out), read_file(err), status};
    }

    pid_t start(const std::string &path, const std::vector<std::string> &words, const run_options &options,
                const std::string &out, const std::string &err)
    {
        std::vector<char *> argv{const_cast<char *>(path.c_str())};
        for (const auto &word : words)
            argv.push_back(const_cast<char *>(word.c_str()));
        argv.push_back(nullptr);
        const pid_t child = fork();
        if (child != 0)
            return child;
        if (options.own_process_group && setpgid(0, 0) != 0)
            _exit(126);
        dup2(open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666), STDOUT_FILENO);
        dup2(open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666), STDERR_FILENO);
        if (options.standard_output == output::closed)
            close(STDOUT_FILENO);
        if (options.standard_output == output::full)
            dup2(open("/dev/full", O_WRONLY), STDOUT_FILENO);
        if (options.standard_output == output::broken_pipe) {
            int ends[2];
            if (pipe(ends) != 0)
                _exit(126);
            close(ends[0]);
            dup2(ends[1], STDOUT_FILENO);
        }
        for (int signal_number : options.ignored_signals)
            signal(signal_number, SIG_IGN);
        for (const auto &setting : options.environment)
            putenv(const_cast<char *>(setting.c_str()));
        char ignored;
        if (options.gate[0] >= 0 && (close(options.gate[1]) != 0 || read(options.gate[0], &ignored, 1) != 0))
            _exit(126);
        if (options.as_nobody && (setgroups(0, nullptr) != 0 || setgid(NOBODY) != 0 || setuid(NOBODY) != 0))
            _exit(126);
        for (const auto &[resource, most] : options.limits) {
            const struct rlimit limit = {most, most};
            if (setrlimit(resource, &limit) != 0)
                _exit(126);
        }
        alarm(options.hang_guard);  // outlives the exec
        execvp(path.c_str(), argv.data());
        _exit(127);
    }

    // The content of the log, or NO_LOG when there is none.
    std::string log_content() const
    {
        return exists(log) ? read_file(log) : NO_LOG;
    }

    // Gives the log content, written today (days_back 0) or earlier; NO_LOG
    // removes it.
    void set_log(const std::string &content, int days_back = 0) const
    {
        unlink(log.c_str());
        if (content == NO_LOG)
            return;
        write_file(log, content);
        if (days_back > 0)
            ASSERT_TRUE(set_mtime(log, local_time(days_back, 12, 0, 0))) << log;
    }

    // Mounts a small tmpfs at dir/name, or says why not.
    std::string mount_tmpfs(const std::string &name, const char *options)
    {
        const std::string point = dir + "/" + name;
        mkdir(point.c_str(), 0755);
        if (mount("tmpfs", point.c_str(), "tmpfs", 0, options) != 0)
            return "";
        mounted.push_back(point);
        return point;
    }

    std::string dir, bin, program, log, trace;
    std::vector<std::string> mounted;
};
