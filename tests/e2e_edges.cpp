// The edges of the once-a-day promise: calls that meet the turn of the day,
// a log replaced or locked by another while a call uses it, a file size
// limit, and a command under -r that a hang-up or a caller ends.
#include "e2e_fixture.h"

#include <sys/file.h>

#include <utility>

namespace {

// A TZ setting under which local midnight comes the given seconds after now,
// at the whole second midnight: the program's date turns then, and nothing
// else on the machine moves.
std::string tz_with_midnight_in(int seconds, time_t &midnight)
{
    midnight = time(nullptr) + seconds;
    const long offset = (86400 - midnight % 86400) % 86400;  // local time is UTC + offset
    char setting[32];
    snprintf(setting, sizeof setting, "TZ=XYZ-%02ld:%02ld:%02ld", offset / 3600, offset / 60 % 60, offset % 60);
    return setting;
}

void wait_until_past(time_t moment)
{
    while (time(nullptr) <= moment)
        usleep(10000);
    usleep(200000);
}

// The lock of the log at path, held as another call would hold it.
class held_lock {
public:
    // Close-on-exec: a program the test starts must not hold it too.
    explicit held_lock(const std::string &path, int mode = LOCK_EX) : fd(open(path.c_str(), O_RDONLY | O_CLOEXEC))
    {
        EXPECT_EQ(flock(fd, mode), 0) << path;
    }
    ~held_lock()
    {
        release();
    }
    void release()
    {
        if (fd >= 0)
            close(fd);
        fd = -1;
    }

private:
    int fd;
};

class Edges : public Kesto {
protected:
    // The program built to give up waiting for a lock within seconds, beside
    // the other, so that both use one log.
    std::string quick_waits()
    {
        const std::string path = bin + "/kesto-quick-waits";
        write_file(path, read_file(KESTO_QUICK_WAITS_PROGRAM));
        chmod(path.c_str(), 0755);
        return path;
    }

    // Runs that would hang on a fault end after a while instead.
    static run_options guarded(std::vector<std::pair<int, rlim_t>> limits = {})
    {
        run_options options;
        options.limits = std::move(limits);
        options.hang_guard = 30;
        return options;
    }

    std::string waiting_notice() const
    {
        return "KESTO: waiting for the run log " + log + ", held by another call\n";
    }

    std::string give_up_message() const
    {
        return "KESTO: gave up waiting for the run log " + log + "\n";
    }
};

TEST_F(Edges, ACallThatWaitsForTheLockAcrossMidnightDecidesForTheNewDay)
{
    time_t midnight;
    const std::string tz = tz_with_midnight_in(2, midnight);
    write_file(log, key_of("x") + "\r\n");  // started just before midnight
    held_lock other(log);
    const pid_t call = start(program, traced("x"), {{tz}}, "/dev/null", dir + "/err");
    wait_until_past(midnight);
    other.release();
    EXPECT_EQ(wait_for(call), 0) << read_file(dir + "/err");
    EXPECT_EQ(starts_of("x"), 1) << "not started on its new day";
    EXPECT_EQ(read_file(log), key_of("x") + "\r\n");
}

TEST_F(Edges, ARecordMadeAsMidnightPassesCountsForTheNewDay)
{
    if (!have_strace() || geteuid() != 0)
        GTEST_SKIP() << "needs strace, and root to trace the program";
    time_t midnight;
    const std::string tz = tz_with_midnight_in(2, midnight);
    write_file(log, key_of("earlier") + "\r\n");
    // Decided before midnight, the record's write returns after it.
    const result first =
        run_program("strace",
                    {"-f", "-o", "/dev/null", "-P", log, "-e", "trace=write", "-e",
                     "inject=write:delay_exit=3000000:when=1", program, "-q", "echo", "x", ">>", trace},
                    {{tz}});
    ASSERT_GT(time(nullptr), midnight) << "the write was not held up";
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(read_file(log), key_of("x") + "\r\n") << "the new day's log holds yesterday's lines";
    const result again = run(traced("x"), {{tz}});
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(starts_of("x"), 1);
}

TEST_F(Edges, ALogReplacedWhileACallHoldsItsLockIsDecidedOnAgain)
{
    if (!have_strace() || geteuid() != 0)
        GTEST_SKIP() << "needs strace, and root to trace the program";
    write_file(log, key_of("earlier") + "\r\n");
    // The first call holds the lock of the log at its record's write while
    // the log is renamed away and a second call records in a new one.
    const pid_t first = start("strace",
                              {"-f", "-o", "/dev/null", "-P", log, "-e", "trace=write", "-e",
                               "inject=write:delay_enter=2000000:when=1", program, "echo", "x", ">>", trace},
                              {}, "/dev/null", dir + "/err");
    usleep(700000);
    ASSERT_EQ(rename(log.c_str(), (log + ".old").c_str()), 0);
    const result second = run(traced("x"));
    EXPECT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(wait_for(first), 0) << read_file(dir + "/err");
    EXPECT_EQ(starts_of("x"), 1);
    EXPECT_EQ(read_file(log), key_of("x") + "\r\n");
}

TEST_F(Edges, AHeldLockIsWaitedForThenGivenUpWithAWord)
{
    const std::string quick = quick_waits();
    write_file(log, key_of("earlier") + "\r\n");
    {
        held_lock stuck(log);
        for (const std::vector<std::string> &words : {traced("x"), {"-l"}}) {
            const result r = run_program(quick, words, guarded());
            EXPECT_EQ(r.err, waiting_notice() + give_up_message()) << words[0];
            EXPECT_EQ(r.status, 2) << words[0];
            EXPECT_EQ(r.out, words[0] == "-l" ? "" : BANNER) << words[0];
        }
    }
    EXPECT_EQ(starts_of("x"), 0);
    EXPECT_EQ(read_file(log), key_of("earlier") + "\r\n");

    // An ordinary overlap passes without a word.
    held_lock brief(log);
    const pid_t call = start(program, traced("x"), {}, "/dev/null", dir + "/err");
    usleep(300000);
    brief.release();
    EXPECT_EQ(wait_for(call), 0);
    EXPECT_EQ(read_file(dir + "/err"), "");
    EXPECT_EQ(starts_of("x"), 1);
}

TEST_F(Edges, WhenTheTakeOutGivesUpWaitingTheLineStaysRecordedAndSaysSo)
{
    const std::string quick = quick_waits();
    const std::string started = dir + "/started", go = dir + "/go";
    const std::string failing = "touch " + started + "; while [ ! -e " + go + " ]; do sleep 0.01; done; exit 1";
    const pid_t call = start(quick, {"-q", "-r", failing}, guarded(), dir + "/out", dir + "/err");
    wait_for_file(started);
    held_lock stuck(log);
    write_file(go, "");
    EXPECT_EQ(wait_for(call), 2);
    EXPECT_EQ(read_file(dir + "/err"),
              waiting_notice() + give_up_message() + "KESTO: the command line stays recorded as started today\n");
    EXPECT_EQ(read_file(log), failing + " \r\n");
}

TEST_F(Edges, ALogThatCannotServeIsRefusedAtOnceWhoeverHoldsIt)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to leave a file of another user's";
    write_file(log, key_of("x") + "\r\n");
    ASSERT_EQ(chown(log.c_str(), NOBODY, NOBODY), 0);
    held_lock others(log);
    const result r = run(traced("x"), guarded());
    EXPECT_EQ(r.err, "KESTO: cannot open run log " + log + ": owned by another user" + OWN_LOG_HINT + "\n");
    EXPECT_EQ(r.status, 2);
}

TEST_F(Edges, AListingWhoseReaderPausesHoldsNoOtherCallBack)
{
    // More than a pipe holds, so that the listing stops at a full pipe.
    constexpr int LINES = 20000;
    std::string content;
    for (int i = 0; i < LINES; ++i)
        content += "line " + std::to_string(i) + " \r\n";
    write_file(log, content);
    int pipe_ends[2];
    ASSERT_EQ(pipe(pipe_ends), 0);
    const pid_t lister = fork();
    if (lister == 0) {
        dup2(pipe_ends[1], STDOUT_FILENO);
        close(pipe_ends[0]);
        execl(program.c_str(), program.c_str(), "-l", nullptr);
        _exit(127);
    }
    close(pipe_ends[1]);
    usleep(300000);

    const result other = run_program(quick_waits(), traced("x"), guarded());
    EXPECT_EQ(other.status, 0) << other.err;
    EXPECT_EQ(starts_of("x"), 1);

    std::string listed;
    char block[65536];
    for (ssize_t got; (got = read(pipe_ends[0], block, sizeof block)) > 0;)
        listed.append(block, static_cast<size_t>(got));
    close(pipe_ends[0]);
    EXPECT_EQ(wait_for(lister), 0);
    std::string expected;
    for (int i = 0; i < LINES; ++i)
        expected += "line " + std::to_string(i) + "\n";
    EXPECT_EQ(listed, expected) << "the listing holds the lines as they were when it began";
}

TEST_F(Edges, StatusTakesOnlyASharedLock)
{
    const std::string quick = quick_waits();
    write_file(log, key_of("x") + "\r\n");
    {
        held_lock reader(log, LOCK_SH);
        const result status = run_program(quick, {"-s", "echo", "x", ">>", trace}, guarded());
        EXPECT_EQ(status.out, "started today: " + as_typed(key_of("x")) + "\n");
        EXPECT_EQ(status.err, "");
        EXPECT_EQ(status.status, 0);
        const result record = run_program(quick, {"-m", "echo", "y"}, guarded());
        EXPECT_EQ(record.err, waiting_notice() + give_up_message()) << "a record needs the lock alone";
        EXPECT_EQ(record.status, 2);
    }
    {
        held_lock writer(log);
        const result r = run_program(quick, {"-s", "echo", "x", ">>", trace}, guarded());
        EXPECT_EQ(r.err, waiting_notice() + give_up_message());
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.status, 2);
    }
    EXPECT_EQ(read_file(log), key_of("x") + "\r\n");
}

TEST_F(Edges, AFileSizeLimitRefusesTheRecordAndTakesNothingHalfWritten)
{
    constexpr rlim_t LIMIT = 1024;
    const std::string content(LIMIT - 20, 'e');
    write_file(log, content + " \r\n");
    const result r = run(traced("a-command-line-longer-than-the-room-left"), guarded({{RLIMIT_FSIZE, LIMIT}}));
    EXPECT_EQ(r.err, "KESTO: cannot write run log " + log + ": File too large\n");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(read_file(log), content + " \r\n");
    EXPECT_EQ(starts_of("a-command-line-longer-than-the-room-left"), 0);
}

TEST_F(Edges, UnderRetryAHangUpOrATerminationReachesTheCommandAndItsLineIsTakenOut)
{
    const std::string started = dir + "/started";
    const std::string waits = "touch " + started + "; exec sleep 30";
    for (int ending : {SIGHUP, SIGTERM}) {
        write_file(log, "earlier \r\n");
        unlink(started.c_str());
        const pid_t call = start(program, {"-q", "-r", waits}, {}, "/dev/null", "/dev/null");
        wait_for_file(started);
        kill(call, ending);
        EXPECT_EQ(wait_for(call), 128 + ending) << strsignal(ending);
        EXPECT_EQ(read_file(log), "earlier \r\n") << strsignal(ending);
    }

    // Without -r, KESTO ends as it always has; the line stays.
    unlink(started.c_str());
    const pid_t plain = start(program, {"-q", waits}, {}, "/dev/null", "/dev/null");
    wait_for_file(started);
    kill(plain, SIGTERM);
    int status;
    waitpid(plain, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
    EXPECT_EQ(read_file(log), "earlier \r\n" + waits + " \r\n");
}

// Cases that change a setting of the whole machine, which a test running
// meanwhile would meet: CMake runs the tests of this suite alone.
class MachineWide : public Edges { };

// In a directory with the sticky bit, the system refuses to create over
// another user's file before saying what is there. The setting that makes
// it so is the machine's.
TEST_F(MachineWide, InAStickyDirectoryAnotherUsersLogIsNamedAsSuch)
{
    const char *const setting = "/proc/sys/fs/protected_regular";
    const std::string was = read_file(setting);
    if (geteuid() != 0 || was.empty())
        GTEST_SKIP() << "needs root and " << setting;
    const std::string shared = dir + "/shared", planted = shared + "/KESTO.LOG";
    mkdir(shared.c_str(), 01777);
    chmod(shared.c_str(), 01777);
    write_file(planted, "");
    ASSERT_EQ(chown(planted.c_str(), NOBODY, NOBODY), 0);
    write_file(setting, "1\n");
    if (read_file(setting) != "1\n")
        GTEST_SKIP() << "cannot set " << setting;
    const result r = run(traced("x"), {{"KESTO_LOG=" + planted}});
    write_file(setting, was);
    EXPECT_EQ(r.err, "KESTO: cannot open run log " + planted + ": owned by another user\n");
    EXPECT_EQ(r.status, 2);
}

}  // namespace
