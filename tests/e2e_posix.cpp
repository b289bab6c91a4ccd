// The program as its users run it: a copy in a temporary directory, since its
// run log lives beside the program file. Commands leave a trace in a file, so
// a test can tell how often each was started.
#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "test_files.h"

namespace {

const std::string BANNER = "KESTO 1.0 - starts a command line at most once a day\n\n";

constexpr uid_t NOBODY = 65534;

// The longest command key the program takes is one shorter.
constexpr int platform_key_size()
{
    return 32768;
}

// The usage screen, line ends as on this host.
const std::string USAGE = read_file(KESTO_EXPECTED "/usage.txt");

bool exists(const std::string &path)
{
    struct stat status;
    return lstat(path.c_str(), &status) == 0;
}

void set_mtime(const std::string &path, time_t when)
{
    const struct timespec times[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

time_t mtime_of(const std::string &path)
{
    struct stat status;
    return stat(path.c_str(), &status) == 0 ? status.st_mtime : -1;
}

// Local time today (days_back = 0) or earlier, at the given time of day.
time_t local_time(int days_back, int hour, int minute, int second)
{
    const time_t now = time(nullptr);
    struct tm at;
    localtime_r(&now, &at);
    at.tm_mday -= days_back;
    at.tm_hour = hour;
    at.tm_min = minute;
    at.tm_sec = second;
    at.tm_isdst = -1;
    return mktime(&at);
}

enum class output { file, closed, broken_pipe };

struct run_options {
    std::vector<std::string> environment;  // NAME=value, added to the test's own
    std::vector<int> ignored_signals;
    bool as_nobody = false;
    output standard_output = output::file;
    int gate[2] = {-1, -1};  // when set, the program starts once this pipe's writing end is closed
};

struct result {
    std::string out, err;
    int status = -1;  // the exit status; -1 when the program did not exit
};

// Cases that need a private mount table run as root, each in a process of
// its own, so what they mount is gone when they end.
bool private_mounts()
{
    return geteuid() == 0 && unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

class Kesto : public ::testing::Test {
protected:
    void SetUp() override
    {
        char name[] = "/tmp/kesto-test-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        dir = name;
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
        const std::string remove = "rm -rf '" + dir + "'";
        ASSERT_EQ(system(remove.c_str()), 0);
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

    result run_program(const std::string &path, const std::vector<std::string> &words, const run_options &options = {})
    {
        const std::string out = dir + "/stdout", err = dir + "/stderr";
        const pid_t child = start(path, words, options, out, err);
        int status;
        waitpid(child, &status, 0);
        return {read_file(out), read_file(err), WIFEXITED(status) ? WEXITSTATUS(status) : -1};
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
        dup2(open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666), STDOUT_FILENO);
        dup2(open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666), STDERR_FILENO);
        if (options.standard_output == output::closed)
            close(STDOUT_FILENO);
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
        execvp(path.c_str(), argv.data());
        _exit(127);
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

TEST_F(Kesto, WithoutACommandShowsTheUsageAndTouchesNoLog)
{
    for (const std::vector<std::string> &words : {std::vector<std::string>{}, {""}, {"", "echo"}}) {
        const result r = run(words);
        EXPECT_EQ(r.out, BANNER + "No Arguments Specified!\n\n" + USAGE);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 1);
    }
    EXPECT_FALSE(exists(log));
}

TEST_F(Kesto, HelpShowsTheUsageAndTouchesNoLog)
{
    for (const std::vector<std::string> &words : {std::vector<std::string>{"/?"}, {"/?", "chkdsk"}}) {
        const result r = run(words);
        EXPECT_EQ(r.out, BANNER + USAGE);
        EXPECT_EQ(r.status, 0);
    }
    EXPECT_FALSE(exists(log));
}

TEST_F(Kesto, FirstCallRecordsAndStartsTheCommandLaterCallsOnlyShowTheBanner)
{
    const result first = run(traced("one"));
    EXPECT_EQ(first.out, BANNER);
    EXPECT_EQ(first.err, "");
    EXPECT_EQ(first.status, 0);
    EXPECT_EQ(read_file(log), key_of("one") + "\r\n");
    EXPECT_EQ(starts_of("one"), 1);

    set_mtime(log, local_time(0, 0, 0, 1));
    const result again = run({"ECHO", "one", ">>", trace});
    EXPECT_EQ(again.out, BANNER);
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(starts_of("one"), 1);
    EXPECT_EQ(read_file(log), key_of("one") + "\r\n");
    EXPECT_EQ(mtime_of(log), local_time(0, 0, 0, 1)) << "a call that only reads must leave the log's date";
}

TEST_F(Kesto, OtherParametersMakeAnotherCommand)
{
    run(traced("one"));
    run(traced("two"));
    run({"echo", "two", ">>", trace, "#"});
    EXPECT_EQ(starts_of("one"), 1);
    EXPECT_EQ(starts_of("two"), 2);
    EXPECT_EQ(read_file(log), key_of("one") + "\r\n" + key_of("two") + "\r\n" + key_of("two") + "# \r\n");
}

TEST_F(Kesto, ALogOfAnotherDayIsEmptiedFirst)
{
    struct {
        const char *what;
        time_t written;
        bool new_day;
    } cases[] = {
        {"yesterday 23:59:59", local_time(1, 23, 59, 59), true},
        {"today 00:00:01", local_time(0, 0, 0, 1), false},
        {"a year ago", local_time(365, 12, 0, 0), true},
        {"tomorrow", local_time(-1, 0, 0, 1), true},
        {"before 1980", 3600 * 24 * 365, true},
    };
    for (const auto &c : cases) {
        write_file(log, "other \r\n" + key_of("day") + "\r\n");
        set_mtime(log, c.written);
        write_file(trace, "");
        run(traced("day"));
        EXPECT_EQ(starts_of("day"), c.new_day ? 1 : 0) << c.what;
        EXPECT_EQ(read_file(log), c.new_day ? key_of("day") + "\r\n" : "other \r\n" + key_of("day") + "\r\n") << c.what;
    }
}

TEST_F(Kesto, TheDayIsTheLocalCalendarDay)
{
    // A moment that is today east of Greenwich but yesterday west of it.
    const std::string east = "TZ=EAST-13", west = "TZ=WEST+12";
    setenv("TZ", "EAST-13", 1);
    const time_t written = local_time(0, 0, 30, 0);
    unsetenv("TZ");
    for (const auto &c : {std::pair{east, 0}, std::pair{west, 1}}) {
        write_file(log, key_of("zone") + "\r\n");
        set_mtime(log, written);
        write_file(trace, "");
        run(traced("zone"), {{c.first}});
        EXPECT_EQ(starts_of("zone"), c.second) << c.first;
    }
}

TEST_F(Kesto, DeletingTheLogStartsTheCommandAgain)
{
    run(traced("one"));
    unlink(log.c_str());
    run(traced("one"));
    EXPECT_EQ(starts_of("one"), 2);
}

TEST_F(Kesto, TheLogLiesBesideTheProgramFileWhateverItsNameOrTheWayToIt)
{
    const std::string renamed = install(bin + "/daily");
    const std::string elsewhere = dir + "/elsewhere";
    mkdir(elsewhere.c_str(), 0755);
    const std::string link = elsewhere + "/kesto";
    ASSERT_EQ(symlink(program.c_str(), link.c_str()), 0);

    run_program(renamed, traced("renamed"));
    run_program(link, traced("linked"));
    run_program("kesto", traced("along PATH"), {{"PATH=" + elsewhere + ":/usr/bin:/bin"}});
    EXPECT_EQ(read_file(log), key_of("renamed") + "\r\n" + key_of("linked") + "\r\n" + key_of("along PATH") + "\r\n");
    EXPECT_FALSE(exists(elsewhere + "/KESTO.LOG"));
}

TEST_F(Kesto, WithoutProcTheProgramFindsItselfTheWayItWasCalled)
{
    if (!private_mounts())
        GTEST_SKIP() << "needs root to hide /proc";
    ASSERT_NE(mount_tmpfs("proc", "size=1m"), "");
    ASSERT_EQ(mount((dir + "/proc").c_str(), "/proc", nullptr, MS_BIND, nullptr), 0);
    mounted.insert(mounted.begin(), "/proc");
    const std::string elsewhere = dir + "/elsewhere";
    mkdir(elsewhere.c_str(), 0755);
    ASSERT_EQ(symlink(program.c_str(), (elsewhere + "/kesto").c_str()), 0);

    run_program(program, traced("by path"));
    run_program("kesto", traced("along PATH"), {{"PATH=/nowhere:" + bin + ":/usr/bin:/bin"}});
    run_program(elsewhere + "/kesto", traced("linked"));
    EXPECT_EQ(read_file(log), key_of("by path") + "\r\n" + key_of("along PATH") + "\r\n" + key_of("linked") + "\r\n");
    EXPECT_FALSE(exists(elsewhere + "/KESTO.LOG"));
}

TEST_F(Kesto, WordsAreJoinedWithBlanksAndTheShellParsesTheLineAgain)
{
    run({"echo 'two  words'", "$((1+1))", ">>", trace});
    EXPECT_EQ(read_file(trace), "two  words 2\n");
    EXPECT_EQ(read_file(log), "echo 'two  words' $((1+1)) >> " + trace + " \r\n");
}

TEST_F(Kesto, TheCommandsOwnStatusIsNotPassedOn)
{
    EXPECT_EQ(run({"exit", "3"}).status, 0);
    EXPECT_EQ(run({"kill", "-9", "$$"}).status, 0);
}

TEST_F(Kesto, AfterACtrlZTheNewKeyTakesItsPlace)
{
    write_file(log, "a \r\n\x1a" "b \r\n" + key_of("z") + "\r\n");
    set_mtime(log, local_time(0, 0, 0, 1));
    run(traced("z"));
    EXPECT_EQ(read_file(log), "a \r\n" + key_of("z") + "\r\n");
    run(traced("z"));
    EXPECT_EQ(starts_of("z"), 1);
}

TEST_F(Kesto, ALogThatIsNoRegularFileIsAnErrorAndNothingStarts)
{
    struct {
        const char *what;
        void (*make)(const char *path);
        const char *reason;
    } cases[] = {
        {"directory", [](const char *path) { mkdir(path, 0755); }, "Is a directory"},
        {"FIFO", [](const char *path) { mkfifo(path, 0644); }, "Not a regular file"},
    };
    for (const auto &c : cases) {
        c.make(log.c_str());
        const result r = run(traced("x"));
        EXPECT_EQ(r.out, BANNER) << c.what;
        EXPECT_EQ(r.err, "KESTO: cannot open run log " + log + ": " + c.reason + "\n") << c.what;
        EXPECT_EQ(r.status, 2) << c.what;
        EXPECT_EQ(starts_of("x"), 0) << c.what;
        rmdir(log.c_str());
        unlink(log.c_str());
    }
}

TEST_F(Kesto, ALogThatCannotBeWrittenIsAnErrorAndKeepsItsContent)
{
    const run_options nobody{{}, {}, geteuid() == 0};
    if (!nobody.as_nobody)
        chmod(bin.c_str(), 0555);
    chmod(dir.c_str(), 0777);  // the trace must stay writable

    const result none = run(traced("x"), nobody);
    EXPECT_EQ(none.err, "KESTO: cannot open run log " + log + ": Permission denied\n");
    EXPECT_EQ(none.status, 2);
    EXPECT_FALSE(exists(log));

    const std::string content = key_of("known") + "\r\n";
    write_file(log, content);
    chmod(log.c_str(), 0444);
    const struct {
        time_t written;
        std::string doing;
    } cases[] = {
        {local_time(0, 0, 0, 1), "write"},
        {local_time(1, 12, 0, 0), "empty"},
    };
    for (const auto &c : cases) {
        set_mtime(log, c.written);
        const result r = run(traced("new"), nobody);
        EXPECT_EQ(r.err, "KESTO: cannot " + c.doing + " run log " + log + ": Permission denied\n");
        EXPECT_EQ(r.status, 2);
    }
    EXPECT_EQ(starts_of("new"), 0);
    EXPECT_EQ(read_file(log), content);

    set_mtime(log, local_time(0, 0, 0, 1));
    EXPECT_EQ(run(traced("known"), nobody).status, 0) << "a read-only log still tells what ran today";
    EXPECT_EQ(starts_of("known"), 0);
}

TEST_F(Kesto, AFullDiskIsAnErrorAndTheLogKeepsItsLines)
{
    if (!private_mounts())
        GTEST_SKIP() << "needs root to mount a small file system";
    const std::string disk = mount_tmpfs("disk", "size=2m");
    ASSERT_NE(disk, "");
    const std::string kesto = install(disk + "/kesto"), disk_log = disk + "/KESTO.LOG";
    // A log of exactly one page: the new line needs a page the disk no longer has.
    std::string content;
    for (int line = 0; line < 64; ++line)
        content += std::string(61, 'k') + " \r\n";
    write_file(disk_log, content);
    const int filler = open((disk + "/filler").c_str(), O_WRONLY | O_CREAT, 0644);
    const std::string block(4096, 'f');
    while (write(filler, block.data(), block.size()) > 0) {
    }
    close(filler);

    const result r = run_program(kesto, traced("x"));
    EXPECT_EQ(r.err, "KESTO: cannot write run log " + disk_log + ": No space left on device\n");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(starts_of("x"), 0);
    EXPECT_EQ(read_file(disk_log), content);
}

TEST_F(Kesto, OnAReadOnlyDiskTodaysLogStillTellsWhatRan)
{
    if (!private_mounts())
        GTEST_SKIP() << "needs root to mount a read-only file system";
    const std::string disk = mount_tmpfs("disk", "size=2m");
    ASSERT_NE(disk, "");
    const std::string kesto = install(disk + "/kesto"), disk_log = disk + "/KESTO.LOG";
    write_file(disk_log, key_of("known") + "\r\n");
    ASSERT_EQ(mount(nullptr, disk.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);

    EXPECT_EQ(run_program(kesto, traced("known")).status, 0);
    const result r = run_program(kesto, traced("new"));
    EXPECT_EQ(r.err, "KESTO: cannot write run log " + disk_log + ": Read-only file system\n");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(read_file(trace), "");
}

TEST_F(Kesto, AnInterpreterThatCannotStartIsReportedAndTheKeyStaysRecorded)
{
    if (!private_mounts())
        GTEST_SKIP() << "needs root to hide the shell";
    ASSERT_EQ(mount("/dev/null", "/bin/sh", nullptr, MS_BIND, nullptr), 0);
    mounted.push_back("/bin/sh");
    const result r = run(traced("x"));
    EXPECT_EQ(r.err, "KESTO: cannot start /bin/sh: Permission denied\n");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(read_file(log), key_of("x") + "\r\n");
}

TEST_F(Kesto, ATooLongCommandLineIsRefusedBeforeAnythingHappens)
{
    const result r = run({"echo", std::string(platform_key_size(), 'k')});
    EXPECT_EQ(r.err, "KESTO: command line too long for the run log\n");
    EXPECT_EQ(r.status, 2);
    EXPECT_FALSE(exists(log));
}

TEST_F(Kesto, ACommandLineNoLogLineCanHoldIsRefused)
{
    for (const char *odd : {"two\nlines", "carriage\rreturn", "ctrl\x1az"}) {
        const result r = run({"echo", odd, ">>", trace});
        EXPECT_EQ(r.err, "KESTO: a line end, carriage return or Ctrl-Z in the command line cannot go in the run log\n");
        EXPECT_EQ(r.status, 2);
    }
    EXPECT_FALSE(exists(log));
    EXPECT_FALSE(exists(trace));
}

TEST_F(Kesto, SimultaneousFirstCallsStartTheCommandOnce)
{
    constexpr int CALLS = 32;
    for (int round = 0; round < 5; ++round) {
        const std::string word = "round" + std::to_string(round);
        run_options together;
        ASSERT_EQ(pipe(together.gate), 0);
        std::vector<pid_t> calls;
        for (int call = 0; call < CALLS; ++call)
            calls.push_back(start(program, traced(word), together, "/dev/null", "/dev/null"));
        close(together.gate[0]);
        close(together.gate[1]);
        for (pid_t call : calls) {
            int status;
            waitpid(call, &status, 0);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
        EXPECT_EQ(starts_of(word), 1) << word;
    }
}

TEST_F(Kesto, AClosedStandardOutputDoesNotStopTheRun)
{
    for (output how : {output::closed, output::broken_pipe}) {
        unlink(log.c_str());
        run_options options;
        options.standard_output = how;
        EXPECT_EQ(run(traced("x"), options).status, 0);
    }
    EXPECT_EQ(starts_of("x"), 2);
}

// Which of SIGINT, SIGQUIT and SIGPIPE the process whose status lines are
// given ignores.
std::vector<int> ignored_of(const std::string &status)
{
    const auto at = status.find("SigIgn:\t");
    const unsigned long long mask = at == std::string::npos ? 0 : std::stoull(status.substr(at + 8), nullptr, 16);
    std::vector<int> ignored;
    for (int signal_number : {SIGINT, SIGQUIT, SIGPIPE})
        if ((mask >> (signal_number - 1)) & 1)
            ignored.push_back(signal_number);
    return ignored;
}

TEST_F(Kesto, TheCommandStartsWithTheSignalDispositionsKestoWasStartedWith)
{
    const std::vector<int> cases[] = {{}, {SIGINT}, {SIGPIPE}, {SIGINT, SIGQUIT, SIGPIPE}};
    for (const auto &ignored : cases) {
        unlink(log.c_str());
        run({"cat", "/proc/self/status", ">", trace}, {{}, ignored});
        EXPECT_EQ(ignored_of(read_file(trace)), ignored);
    }
}

TEST_F(Kesto, CtrlCWhileTheCommandRunsReachesOnlyTheCommand)
{
    const std::string started = dir + "/started", go_on = dir + "/go-on";
    ASSERT_EQ(mkfifo(go_on.c_str(), 0644), 0);
    const pid_t call = start(program, {"echo", ">", started, ";", "read", "x", "<", go_on}, {}, "/dev/null", "/dev/null");
    while (!exists(started))
        usleep(1000);
    kill(call, SIGINT);
    write_file(go_on, "\n");
    int status;
    waitpid(call, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
