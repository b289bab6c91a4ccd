// The record path, and the way back out of the log under --retry, with each
// of their system calls failing in turn: KESTO must either refuse cleanly (a
// message naming the log and the reason, nothing started, the log's lines
// kept) or, where the failure does no harm, carry on as if nothing had
// happened. Never anything in between.
#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "test_files.h"

#include "run_log.h"
#include "platform.h"
#include "posix.h"

namespace {

// The fault to inject: the call with this number (counting every call
// through the seam from 1) fails with error. A failing write first writes
// half of its data, as a disk does that fills up in the middle of a write.
struct fault {
    int at = 0;
    int error = 0;
};

fault injected;
std::string replacement, replaced;  // when set, the file renamed to the path replaced as the fault strikes
time_t clock_at;                    // when set, the time the program's clock gives
const char *zone;                   // when set, the program's TZ
bool keep_log;                      // the log is left as the last call left it
bool on_nfs;                        // statfs and fstatfs give NFS's type
bool on_smb;                        // fstatfs gives the type of Linux's SMB client
int read_conflicts;                 // so many reads are refused as an SMB server refuses one under another's lock
std::string mountinfo;              // when set, the file that stands for /proc/self/mountinfo
bool lock_held;                     // every try of the log's lock finds it held
int held_error = EWOULDBLOCK;       // what such a try fails with
long long *steady_ms;  // when set, the steady clock, which only the tries and pauses move, shared with the test
int try_ms;            // how long a try of a held lock takes by that clock
int calls;
std::string *journal;                         // the kind of every call made, in order
std::vector<std::string> directories_opened;  // in order
const platform::system_calls real = platform::sys;

bool hit(const char *kind)
{
    journal->append(kind).append(" ");
    const bool strikes = ++calls == injected.at;
    if (strikes && !replacement.empty())
        real.rename(replacement.c_str(), replaced.c_str());
    return strikes;
}

void install_faults()
{
    platform::sys.open = [](const char *path, int flags, mode_t mode) {
        if (!mountinfo.empty() && strcmp(path, "/proc/self/mountinfo") == 0)
            path = mountinfo.c_str();
        if ((flags & O_DIRECTORY) != 0)
            directories_opened.push_back(path);
        return hit("open") ? (errno = injected.error, -1) : real.open(path, flags, mode);
    };
    platform::sys.fstat = [](int fd, struct stat *status) {
        return hit("fstat") ? (errno = injected.error, -1) : real.fstat(fd, status);
    };
    platform::sys.stat = [](const char *path, struct stat *status) {
        return hit("stat") ? (errno = injected.error, -1) : real.stat(path, status);
    };
    platform::sys.flock = [](int fd, int operation) {
        if (lock_held && (operation & LOCK_NB) != 0) {
            if (steady_ms != nullptr)
                *steady_ms += try_ms;
            return hit("flock"), errno = held_error, -1;
        }
        return hit("flock") ? (errno = injected.error, -1) : real.flock(fd, operation);
    };
    platform::sys.read = [](int fd, void *buffer, size_t size) {
        if (read_conflicts > 0 && fd > STDERR_FILENO)
            return hit("read"), --read_conflicts, errno = EACCES, ssize_t{-1};
        return hit("read") ? (errno = injected.error, ssize_t{-1}) : real.read(fd, buffer, size);
    };
    platform::sys.write = [](int fd, const void *data, size_t size) {
        if (!hit("write"))
            return real.write(fd, data, size);
        if (injected.error == ENOSPC && size > 1) {
            injected.at = calls + 1;  // the rest of the data will not fit either
            return real.write(fd, data, size / 2);
        }
        errno = injected.error;
        return ssize_t{-1};
    };
    platform::sys.ftruncate = [](int fd, off_t length) {
        return hit("ftruncate") ? (errno = injected.error, -1) : real.ftruncate(fd, length);
    };
    platform::sys.lseek = [](int fd, off_t offset, int whence) {
        return hit("lseek") ? (errno = injected.error, off_t{-1}) : real.lseek(fd, offset, whence);
    };
    platform::sys.futimens = [](int fd, const struct timespec times[2]) {
        return hit("futimens") ? (errno = injected.error, -1) : real.futimens(fd, times);
    };
    platform::sys.fsync = [](int fd) { return hit("fsync") ? (errno = injected.error, -1) : real.fsync(fd); };
    platform::sys.fdatasync = [](int fd) {
        return hit("fdatasync") ? (errno = injected.error, -1) : real.fdatasync(fd);
    };
    platform::sys.mkdir = [](const char *path, mode_t mode) {
        return hit("mkdir") ? (errno = injected.error, -1) : real.mkdir(path, mode);
    };
    platform::sys.fstatfs = [](int fd, struct statfs *status) {
        if (hit("fstatfs"))
            return errno = injected.error, -1;
        const int done = real.fstatfs(fd, status);
        if (done == 0 && on_nfs)
            status->f_type = 0x6969;
        if (done == 0 && on_smb)
            status->f_type = static_cast<decltype(status->f_type)>(0xFE534D42);
        return done;
    };
    platform::sys.statfs = [](const char *path, struct statfs *status) {
        if (hit("statfs"))
            return errno = injected.error, -1;
        const int done = real.statfs(path, status);
        if (done == 0 && on_nfs)
            status->f_type = 0x6969;
        return done;
    };
    platform::sys.clock_gettime = [](clockid_t clock, struct timespec *now) {
        if (steady_ms == nullptr)
            return real.clock_gettime(clock, now);
        *now = {static_cast<time_t>(*steady_ms / 1000), *steady_ms % 1000 * 1000000};
        return 0;
    };
    platform::sys.nanosleep = [](const struct timespec *wanted, struct timespec *left) {
        if (steady_ms == nullptr)
            return real.nanosleep(wanted, left);
        *steady_ms += wanted->tv_sec * 1000 + wanted->tv_nsec / 1000000;
        return 0;
    };
    platform::sys.rename = [](const char *from, const char *to) {
        return hit("rename") ? (errno = injected.error, -1) : real.rename(from, to);
    };
    platform::sys.unlink = [](const char *path) {
        return hit("unlink") ? (errno = injected.error, -1) : real.unlink(path);
    };
    platform::sys.close = [](int fd) {
        if (!hit("close"))
            return real.close(fd);
        real.close(fd);
        errno = injected.error;
        return -1;
    };
}

// The realistic way each call fails.
int error_of(const std::string &kind)
{
    if (kind == "open")
        return EACCES;
    if (kind == "flock")
        return ENOLCK;
    if (kind == "write")
        return ENOSPC;
    return EIO;
}

// The words of a journal, in order.
std::vector<std::string> kinds_of(const std::string &calls_made)
{
    std::istringstream kinds(calls_made);
    std::vector<std::string> sequence;
    for (std::string kind; kinds >> kind;)
        sequence.push_back(kind);
    return sequence;
}

// The time of a log that is not there.
constexpr time_t NO_LOG = -1;

struct outcome {
    int status;
    std::string err, log, trace, journal;
};

class Faults : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = make_test_directory("kesto-faults");
        ASSERT_NE(dir, "");
        log = dir + "/KESTO.LOG";
        key = "echo ran >> " + dir + "/trace ";
    }

    void TearDown() override
    {
        ASSERT_TRUE(remove_tree(dir)) << dir;
    }

    // Runs the program's entry in a child process with the fault injected,
    // on a log holding before and last written at written (none at NO_LOG);
    // the words are the command line, the one that leaves "ran" in the trace
    // by default.
    outcome run(const std::string &before, time_t written, fault f, std::vector<std::string> words = {})
    {
        if (words.empty())
            words = {"echo", "ran", ">>", dir + "/trace"};
        if (!keep_log)
            unlink(log.c_str());
        if (!keep_log && written != NO_LOG) {
            write_file(log, before);
            EXPECT_TRUE(set_mtime(log, written)) << log;
        }
        unlink((dir + "/trace").c_str());
        const std::string err = dir + "/stderr", calls_made = dir + "/journal";
        const pid_t child = fork();
        if (child == 0) {
            dup2(open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), STDERR_FILENO);
            dup2(open("/dev/null", O_WRONLY), STDOUT_FILENO);
            std::string kinds;
            journal = &kinds;
            injected = f;
            calls = 0;  // counted from this run's first call, whatever ran before in this process
            install_faults();
            if (zone != nullptr) {
                setenv("TZ", zone, 1);
                tzset();
            }
            if (clock_at != 0)
                platform::sys.time = [](time_t *now) { return now != nullptr ? *now = clock_at : clock_at; };
            std::string program = dir + "/kesto";
            std::vector<char *> arglist{program.data()};
            for (std::string &word : words)
                arglist.push_back(word.data());
            arglist.push_back(nullptr);
            const int status = kesto::main(static_cast<int>(words.size() + 1), arglist.data());
            write_file(calls_made, kinds);
            platform::exit_program(status);
        }
        const int status = wait_for(child);
        return {status, read_file(err), read_file(log), read_file(dir + "/trace"), read_file(calls_made)};
    }

    // The kinds of the calls of an undisturbed run, in order.
    std::vector<std::string> calls_of(const std::string &before, time_t written,
                                      const std::vector<std::string> &words = {})
    {
        return kinds_of(run(before, written, {}, words).journal);
    }

    // Fails every call of the record path in turn and checks the outcome.
    void walk(const std::string &before, time_t written, bool new_day)
    {
        const std::vector<std::string> sequence = calls_of(before, written);
        ASSERT_GT(sequence.size(), 10u);
        for (size_t at = 1; at <= sequence.size(); ++at) {
            const std::string &kind = sequence[at - 1];
            const int error = error_of(kind);
            const outcome o = run(before, written, {static_cast<int>(at), error});
            const std::string where = "call " + std::to_string(at) + " (" + kind + ") failing";
            if (o.status == 2) {
                EXPECT_NE(o.err.find(" run log " + log + ": " + strerror(error)), std::string::npos)
                    << where << ": " << o.err;
                EXPECT_EQ(o.trace, "") << where << ": the command started without a record";
                // The lines it had, or none when it was being emptied for a
                // new day; when closing failed, the system could not say
                // whether the new line was stored.
                const std::string kept = new_day ? "" : before;
                const bool intact =
                    o.log == before || o.log == kept || (kind == "close" && o.log == kept + key + "\r\n");
                EXPECT_TRUE(intact) << where << ": the log lost lines: " << o.log;
            } else {
                // A failure that does no harm: the run went on as usual. A
                // date that cannot be read counts as another day's.
                EXPECT_EQ(o.status, 0) << where;
                EXPECT_EQ(o.err, "") << where;
                EXPECT_EQ(o.trace, "ran\n") << where;
                EXPECT_TRUE(o.log == before + key + "\r\n" || o.log == key + "\r\n") << where << ": " << o.log;
                // A date that cannot be set is the one the write gave; a file
                // system that cannot be looked at is taken for a local one.
                EXPECT_TRUE(kind == "close" || kind == "fstat" || kind == "futimens" || kind == "fstatfs")
                    << where << ": the failure went unnoticed";
            }
        }
    }

    std::string dir, log, key;
};

TEST_F(Faults, EveryFailureOnTheWayToAppendingIsCaughtAndTheLogKeepsItsLines)
{
    walk("earlier \r\nlines \r\n", time(nullptr), false);
}

TEST_F(Faults, EveryFailureOnTheWayToANewDaysLogIsCaught)
{
    walk("yesterday \r\n", time(nullptr) - 3 * 24 * 3600, true);
}

// The new log's name in its directory is flushed too: failing that is a
// failed record as well.
TEST_F(Faults, EveryFailureOnTheWayToANewLogIsCaught)
{
    walk("", NO_LOG, false);
}

TEST_F(Faults, TheDayIsTheCalendarDayWhateverTheYear)
{
    const struct {
        const char *what;
        time_t today, written;
        bool same_day;
    } cases[] = {
        {"1979, the same day", local_date(1979, 5, 1, 12, 0, 0), local_date(1979, 5, 1, 0, 0, 1), true},
        {"1979, the day before", local_date(1979, 5, 1, 12, 0, 0), local_date(1979, 4, 30, 23, 59, 59), false},
        {"1970, as a board without a clock boots", local_date(1970, 1, 2, 0, 5, 0), local_date(1970, 1, 2, 0, 1, 0),
         true},
        {"2108, the same day", local_date(2108, 1, 1, 0, 30, 0), local_date(2108, 1, 1, 0, 0, 1), true},
        {"2108, the day before", local_date(2108, 1, 1, 0, 30, 0), local_date(2107, 12, 31, 23, 59, 59), false},
        {"128 years before, to the day", local_date(2030, 6, 1, 12, 0, 0), local_date(1902, 6, 1, 12, 0, 0), false},
        {"128 years after, to the day", local_date(1979, 6, 1, 12, 0, 0), local_date(2107, 6, 1, 12, 0, 0), false},
    };
    for (const auto &c : cases) {
        clock_at = c.today;
        write_file(dir + "/probe", "");
        ASSERT_TRUE(set_mtime(dir + "/probe", c.written)) << c.what << ": the file system cannot hold the log's date";
        const outcome o = run(key + "\r\n", c.written, {});
        EXPECT_EQ(o.status, 0) << c.what << ": " << o.err;
        EXPECT_EQ(o.trace, c.same_day ? "" : "ran\n") << c.what;
    }
    clock_at = 0;
}

// The locked log's one descriptor serves its reads and writes, and the date
// it gives is the latest, a write included.
TEST_F(Faults, TheLockedLogGivesItsLatestDate)
{
    using platform::open_mode;
    using platform::open_result;
    write_file(log, "line \r\n");
    ASSERT_TRUE(set_mtime(log, time(nullptr) - 3 * 24 * 3600));
    platform::log_file file;
    platform::log_at(file, log.c_str());
    const auto written_today = [&file] {
        platform::moment written;
        platform::date today, day;
        return platform::getftime(file, written) && kesto::day_at(written, 0, day) &&
               kesto::day_at(platform::read_clock(), 0, today) && kesto::dates_match(day, today) == 1;
    };
    ASSERT_EQ(platform::log_lock(file, open_mode::update), open_result::opened);
    EXPECT_FALSE(written_today());
    char bytes[32];
    EXPECT_EQ(platform::file_read(file, bytes, sizeof bytes), 7);
    EXPECT_TRUE(platform::file_write(file, "more \r\n", 7));

    EXPECT_TRUE(written_today());
    ASSERT_TRUE(platform::file_seek(file, 0));
    const int got = platform::file_read(file, bytes, sizeof bytes);
    EXPECT_EQ(std::string(bytes, got > 0 ? got : 0), "line \r\nmore \r\n");
    EXPECT_TRUE(platform::file_close(file));
}

// The hint at a log of one's own comes only where another path would do.
TEST_F(Faults, TheOwnLogHintComesOnlyWhereAnotherPathWouldCure)
{
    const std::string hint = " (set KESTO_LOG to a file of your own, or install KESTO in a directory of your own)";
    const std::string before = "earlier \r\n";
    const std::vector<std::string> sequence = calls_of(before, time(nullptr));
    const size_t first_open = std::find(sequence.begin(), sequence.end(), "open") - sequence.begin() + 1;
    ASSERT_LE(first_open, sequence.size());
    const struct {
        int error;
        bool hinted;
    } cases[] = {{ENOTDIR, true}, {EISDIR, true},  {ENAMETOOLONG, true}, {EMFILE, false},
                 {ENFILE, false}, {ENOSPC, false}, {EDQUOT, false},      {EIO, false}};
    for (const auto &c : cases) {
        const outcome o = run(before, time(nullptr), {static_cast<int>(first_open), c.error});
        const std::string reason = strerror(c.error);
        EXPECT_EQ(o.err, "KESTO: cannot open run log " + log + ": " + reason + (c.hinted ? hint : "") + "\n");
        EXPECT_EQ(o.status, 2) << reason;
        EXPECT_EQ(o.log, before) << reason;
    }
}

// The errors the next opens fail with, in order.
std::vector<int> open_errors;

// An open that will not follow a symbolic link fails with ELOOP on Linux,
// EMLINK on FreeBSD and EFTYPE on NetBSD: each is refused as a symbolic
// link, also where only the open for reading tells, after the open for
// writing was refused (another user's link in a directory with the sticky
// bit).
TEST_F(Faults, ASymbolicLinkIsRefusedAsOneWhateverErrorTheSystemGivesForIt)
{
    using platform::open_mode;
    using platform::open_result;
    std::vector<int> codes = {ELOOP, EMLINK};
#ifdef EFTYPE
    codes.push_back(EFTYPE);
#endif
    platform::sys.open = [](const char *, int, mode_t) {
        errno = EIO;  // an open beyond those foreseen
        if (!open_errors.empty()) {
            errno = open_errors.front();
            open_errors.erase(open_errors.begin());
        }
        return -1;
    };
    for (const int code : codes) {
        for (const bool writing_refused : {false, true}) {
            open_errors = writing_refused ? std::vector<int>{EACCES, code} : std::vector<int>{code};
            const std::string call = std::string(strerror(code)) + (writing_refused ? " after EACCES" : "");
            platform::log_file file;
            platform::log_at(file, log.c_str());
            EXPECT_EQ(platform::log_lock(file, open_mode::update), open_result::refused) << call;
            EXPECT_STREQ(platform::failure_reason(), "a symbolic link") << call;
            EXPECT_TRUE(open_errors.empty()) << call;
        }
    }
    platform::sys.open = real.open;
}

TEST_F(Faults, InterruptedCallsAreRepeated)
{
    const std::string before = "earlier \r\n";
    const std::vector<std::string> sequence = calls_of(before, time(nullptr));
    for (size_t at = 1; at <= sequence.size(); ++at) {
        const std::string &kind = sequence[at - 1];
        if (kind != "read" && kind != "write" && kind != "flock")
            continue;
        const outcome o = run(before, time(nullptr), {static_cast<int>(at), EINTR});
        EXPECT_EQ(o.status, 0) << "call " << at << " (" << kind << ") interrupted: " << o.err;
        EXPECT_EQ(o.trace, "ran\n") << "call " << at << " (" << kind << ")";
        EXPECT_EQ(o.log, before + key + "\r\n") << "call " << at << " (" << kind << ")";
    }
}

TEST_F(Faults, EveryFailureOnTheWayToTakingAFailedLineOutIsCaughtAndTheLogStaysWhole)
{
    const std::string before = "earlier \r\n";
    const std::string failing = "echo ran >> " + dir + "/trace; exit 3";
    const std::string line = failing + " \r\n";
    // The calls up to the command's end are those of a run that keeps its line.
    const size_t recorded = calls_of(before, time(nullptr), {"-r", "true"}).size();
    const std::vector<std::string> sequence = calls_of(before, time(nullptr), {"-r", failing});
    ASSERT_GT(sequence.size(), recorded);
    for (size_t at = recorded + 1; at <= sequence.size(); ++at) {
        const std::string &kind = sequence[at - 1];
        const int error = error_of(kind);
        const outcome o = run(before, time(nullptr), {static_cast<int>(at), error}, {"-r", failing});
        const std::string where = "call " + std::to_string(at) + " (" + kind + ") failing";
        EXPECT_EQ(o.trace, "ran\n") << where;
        if (o.status == 2) {
            EXPECT_NE(o.err.find(" run log " + log + ": " + strerror(error)), std::string::npos)
                << where << ": " << o.err;
            // Kept, or taken out by a step done before the failing one:
            // either way whole.
            EXPECT_TRUE(o.log == before + line || o.log == before) << where << ": " << o.log;
        } else {
            EXPECT_EQ(o.status, 3) << where;
            EXPECT_EQ(o.err, "") << where;
            EXPECT_EQ(o.log, before) << where;
            EXPECT_TRUE(kind == "close" || kind == "fstat" || kind == "futimens")
                << where << ": the failure went unnoticed";
        }
    }
}

// Each record is on the disk, with the date that makes it the day's, before
// the command starts; so is a line taken out again. The log is closed, and
// the command started, only after the flush.
TEST_F(Faults, EveryRecordAndTakeOutIsFlushedWithWhatItNeeds)
{
    const std::string failing = "echo ran >> " + dir + "/trace; exit 3";
    const struct {
        const char *what;
        std::string before;
        time_t written;
        std::vector<std::string> words;
        std::string flushed;  // the calls after the log is dated
    } cases[] = {
        {"a record added to today's log: its date stands", "earlier \r\n", time(nullptr), {}, "futimens fdatasync "},
        {"yesterday's log emptied: its date too",
         "yesterday \r\n",
         time(nullptr) - 3 * 24 * 3600,
         {},
         "futimens fsync "},
        {"a new log: its name too", "", NO_LOG, {}, "futimens fsync open fsync close "},
        {"an empty log, which an earlier call may have made and failed to flush: its name too",
         "",
         time(nullptr),
         {},
         "futimens fsync open fsync close "},
        {"a failed command's line taken out",
         "earlier \r\n",
         time(nullptr),
         {"-r", failing},
         "futimens fdatasync close "},
    };
    for (const auto &c : cases) {
        directories_opened.clear();
        const std::string calls = run(c.before, c.written, {}, c.words).journal;
        const size_t dated = calls.rfind("futimens ");
        ASSERT_NE(dated, std::string::npos) << c.what << ": " << calls;
        EXPECT_EQ(calls.compare(dated, c.flushed.size(), c.flushed), 0) << c.what << ": " << calls.substr(dated);
    }
}

// Makes the directories of the log, or flushes the new log with its name,
// with the at-th call through the seam failing with EIO. Returns what the
// service said and, in made, the calls it made.
bool with_call_failing(int at, bool flushing, platform::log_file &log, std::vector<std::string> &made)
{
    static std::string kinds;
    kinds.clear();
    journal = &kinds;
    calls = 0;
    injected = {at, EIO};
    const bool done =
        flushing ? platform::file_flush(log, platform::record_kind::log_first) : platform::make_directories(log);
    injected = {};
    made = kinds_of(kinds);
    return done;
}

// The directories made on the way to a new log hold its name and one
// another's: each is flushed, up to the one that was there before. Every
// failure on the way is caught, but that of closing a directory once it is
// flushed.
TEST_F(Faults, ANewLogsNameAndTheDirectoriesMadeForItAreFlushed)
{
    const std::string path = dir + "/state/kesto/KESTO.LOG";
    std::string kinds;
    journal = &kinds;
    install_faults();
    std::vector<std::string> made;
    platform::log_file file;
    platform::log_at(file, path.c_str());
    ASSERT_TRUE(with_call_failing(0, false, file, made)) << platform::failure_reason();
    ASSERT_EQ(platform::log_lock(file, platform::open_mode::update), platform::open_result::empty);
    directories_opened.clear();
    ASSERT_TRUE(with_call_failing(0, true, file, made)) << platform::failure_reason();
    EXPECT_EQ(directories_opened, (std::vector<std::string>{dir + "/state/kesto", dir + "/state", dir}));
    const size_t flush_calls = made.size();
    for (size_t at = 1; at <= flush_calls; ++at) {
        const bool flushed = with_call_failing(static_cast<int>(at), true, file, made);
        EXPECT_EQ(flushed, made[at - 1] == "close") << "call " << at << " (" << made[at - 1] << ") failing";
    }
    // Last: the directories made by a failing walk count for their log.
    const std::string other = dir + "/other/kesto/KESTO.LOG";
    platform::log_file other_log;
    platform::log_at(other_log, other.c_str());
    for (int at = 1; !with_call_failing(at, false, other_log, made); ++at) {
        ASSERT_LE(static_cast<size_t>(at), made.size()) << "the directories were made with call " << at << " failing";
        EXPECT_EQ(made[at - 1], "mkdir");
        EXPECT_STREQ(platform::failure_reason(), strerror(EIO));
        ASSERT_EQ(system(("rm -rf '" + dir + "/other'").c_str()), 0);
    }
    // A doubled slash is one, as the system reads the path: above the
    // directory before it comes its parent, not that directory again.
    const std::string doubled = dir + "/doubled//kesto/KESTO.LOG";
    platform::log_file doubled_log;
    platform::log_at(doubled_log, doubled.c_str());
    ASSERT_TRUE(with_call_failing(0, false, doubled_log, made)) << platform::failure_reason();
    ASSERT_EQ(platform::log_lock(doubled_log, platform::open_mode::update), platform::open_result::empty);
    directories_opened.clear();
    ASSERT_TRUE(with_call_failing(0, true, doubled_log, made)) << platform::failure_reason();
    EXPECT_EQ(directories_opened, (std::vector<std::string>{dir + "/doubled//kesto", dir + "/doubled", dir}));
    platform::file_close(doubled_log);
    platform::file_close(file);
    platform::sys = real;
    // Still empty, it is flushed with its name again by the next record.
    EXPECT_EQ(platform::log_lock(file, platform::open_mode::update), platform::open_result::empty);
    platform::file_close(file);
}

// What the core does to open the user's own log for a record, with the
// fault injected, in a child process of its own, the environment placing
// the log in state: the open, and where the log's directories are missing,
// their making and a second open. Returns the result, and in reason what
// failure_reason() said and in made the calls made.
platform::open_result open_users_log(const std::string &state, fault f, std::string &reason,
                                     std::vector<std::string> &made)
{
    const std::string said = state + "/../reason", calls_made = state + "/../journal";
    const pid_t child = fork();
    if (child == 0) {
        setenv("XDG_STATE_HOME", state.c_str(), 1);
        std::string kinds;
        journal = &kinds;
        injected = f;
        install_faults();
        using platform::open_result;
        char path[platform::LOG_PATH_SIZE];
        platform::log_file file;
        platform::user_log_path(file, path, sizeof path);
        open_result locked = platform::log_lock(file, platform::open_mode::update);
        if (locked == open_result::no_directory)
            locked = platform::make_directories(file) ? platform::log_lock(file, platform::open_mode::update)
                                                      : open_result::failed;
        write_file(said, platform::failure_reason());
        write_file(calls_made, kinds);
        _exit(static_cast<int>(locked));
    }
    const int status = wait_for(child);
    reason = read_file(said);
    made = kinds_of(read_file(calls_made));
    return static_cast<platform::open_result>(status);
}

// Creating the user's own log looks at the directories on its way first.
// With any call on the way failing, the call fails with that call's reason
// or carries on, and nothing is ever made in a directory of another
// user's: a look that fails is no leave to create.
TEST_F(Faults, EveryFailureOnTheWayToTheUsersOwnNewLogIsCaught)
{
    using platform::open_result;
    const std::string state = dir + "/state";
    for (const bool foreign : {false, true}) {
        if (foreign && geteuid() != 0)
            continue;  // only root can own a directory as another user
        ASSERT_EQ(system(("rm -rf '" + state + "' && mkdir '" + state + "'").c_str()), 0);
        if (foreign)
            ASSERT_EQ(chown(state.c_str(), 65534, 65534), 0);
        std::string reason;
        std::vector<std::string> sequence;
        const open_result undisturbed = open_users_log(state, {}, reason, sequence);
        EXPECT_EQ(undisturbed, foreign ? open_result::foreign : open_result::empty) << reason;
        EXPECT_NE(std::find(sequence.begin(), sequence.end(), "stat"), sequence.end());
        for (size_t at = 1; at <= sequence.size(); ++at) {
            ASSERT_EQ(system(("rm -rf '" + state + "'/*").c_str()), 0);
            const std::string &kind = sequence[at - 1];
            const int error = error_of(kind);
            std::vector<std::string> made;
            const open_result locked = open_users_log(state, {static_cast<int>(at), error}, reason, made);
            const std::string where = "call " + std::to_string(at) + " (" + kind + ") failing";
            if (locked == open_result::empty) {
                EXPECT_FALSE(foreign) << where;
                continue;
            }
            if (locked == open_result::foreign) {
                EXPECT_TRUE(foreign) << where;
                EXPECT_EQ(reason, state + " is owned by nobody") << where;
            } else {
                EXPECT_EQ(reason, strerror(error)) << where;
            }
            if (foreign)
                EXPECT_EQ(system(("test -z \"$(ls -A '" + state + "')\"").c_str()), 0)
                    << where << ": something was made";
        }
    }
}

// A file server dates every write by its own clock; KESTO dates the log
// again by the clock of the machine it runs on, so that the day is that
// machine's. Here the program's clock stands 5 years from the file
// system's, just before its midnight.
TEST_F(Faults, EveryWriteOfTheLogIsDatedByThisMachinesClock)
{
    const time_t today = local_date(2031, 3, 4, 23, 59, 58);
    const std::string failing = "echo ran >> " + dir + "/trace; exit 3";
    const struct {
        const char *what;
        std::string before;
        time_t written;
        std::vector<std::string> words;
        std::string log;
    } cases[] = {
        {"the first record of a new day", "yesterday \r\n", local_date(2031, 3, 3, 23, 0, 0), {}, key + "\r\n"},
        {"a record added to today's log",
         "earlier \r\n",
         local_date(2031, 3, 4, 0, 0, 1),
         {},
         "earlier \r\n" + key + "\r\n"},
        {"a new log", "", NO_LOG, {}, key + "\r\n"},
        {"a failed command's line taken out again",
         "earlier \r\n",
         local_date(2031, 3, 4, 0, 0, 1),
         {"-r", failing},
         "earlier \r\n"},
    };
    clock_at = today;
    for (const auto &c : cases) {
        const outcome o = run(c.before, c.written, {}, c.words);
        EXPECT_EQ(o.trace, "ran\n") << c.what << ": " << o.err;
        EXPECT_EQ(o.log, c.log) << c.what;
        EXPECT_EQ(mtime_of(log), today) << c.what << ": dated by the file system's clock";
    }
    clock_at = 0;
}

// A night on which daylight saving ends, in a zone whose clock goes back by
// an hour or by half of one, with a day start in the time that repeats.
struct autumn_night {
    const char *zone, *day_start, *period;
    time_t before, first_pass, second_pass, after;  // the repeated time's
    time_t midnight;                                // before it, local
};

// The UTC moment "YYYY-MM-DD HH:MM".
time_t utc(const char *text)
{
    struct tm t = {};
    sscanf(text, "%d-%d-%d %d:%d", &t.tm_year, &t.tm_mon, &t.tm_mday, &t.tm_hour, &t.tm_min);
    t.tm_year -= 1900;
    t.tm_mon -= 1;
    return timegm(&t);
}

const autumn_night AUTUMN_NIGHTS[] = {
    // 02:00-03:00 twice: CEST, then CET.
    {"Europe/Berlin", "02:30", "day", utc("2027-10-30 23:50"), utc("2027-10-31 00:40"), utc("2027-10-31 01:10"),
     utc("2027-10-31 02:10"), utc("2027-10-30 22:00")},
    // 01:00-02:00 twice: EDT, then EST.
    {"America/New_York", "01:30", "day", utc("2027-11-07 04:50"), utc("2027-11-07 05:40"), utc("2027-11-07 06:10"),
     utc("2027-11-07 07:10"), utc("2027-11-07 04:00")},
    // 01:30-02:00 twice: +11, then +10:30; the day start begins April.
    {"Australia/Lord_Howe", "01:45", "month", utc("2029-03-31 14:20"), utc("2029-03-31 14:50"), utc("2029-03-31 15:05"),
     utc("2029-03-31 15:40"), utc("2029-03-31 13:00")},
};

// The words of a call of the period and day start of night.
std::vector<std::string> words_of(const autumn_night &night, const std::string &dir)
{
    return {"-p", night.period, "--day-start", night.day_start, "echo", "ran", ">>", dir + "/trace"};
}

// The log of night's period.
std::string log_of(const autumn_night &night, const std::string &dir)
{
    const std::string period = night.period;
    return dir + (period == "day" ? "/KESTO.LOG" : period == "week" ? "/KESTO.WK" : "/KESTO.MO");
}

// Whether the local clock of zone reads at least day_start, "HH:MM", at when.
bool reads_at_least(const char *zone_name, time_t when, const char *day_start)
{
    setenv("TZ", zone_name, 1);
    tzset();
    struct tm local;
    localtime_r(&when, &local);
    unsetenv("TZ");
    tzset();
    char reading[8];
    strftime(reading, sizeof reading, "%H:%M", &local);
    return std::string(reading) >= day_start;
}

// A log written at any moment of the night, looked at any moment of it:
// the repeated time belongs to the day its first pass began, in either
// pass, read during it or after it; only the time before the day start is
// the day before's.
TEST_F(Faults, ADayStartInTheRepeatedHourBeginsTheDayOnce)
{
    for (const autumn_night &night : AUTUMN_NIGHTS) {
        log = log_of(night, dir);
        zone = night.zone;
        const time_t moments[] = {night.before, night.first_pass, night.second_pass, night.after};
        const char *names[] = {"before the repeated time", "its first pass", "its second pass", "after it"};
        for (int written = 0; written < 4; ++written)
            for (int now = 0; now < 4; ++now) {
                clock_at = moments[now];
                const outcome o = run(key + "\r\n", moments[written], {}, words_of(night, dir));
                const bool same_day = (written == 0) == (now == 0);
                EXPECT_EQ(o.trace, same_day ? "" : "ran\n")
                    << night.zone << ": a log written " << names[written] << ", now " << names[now] << ": " << o.err;
            }
    }
    zone = nullptr;
    clock_at = 0;
}

// A daily job called every 5 minutes from midnight to 05:00 local time on
// the night daylight saving ends starts once before the day start and once
// at it.
TEST_F(Faults, ACommandCalledThroughTheAutumnNightStartsOncePerDay)
{
    keep_log = true;
    for (const autumn_night &night : AUTUMN_NIGHTS) {
        log = log_of(night, dir);
        unlink(log.c_str());
        zone = night.zone;
        std::vector<time_t> starts;
        time_t first_at_start = 0;
        for (time_t now = night.midnight; !reads_at_least(night.zone, now, "05:00"); now += 5 * 60) {
            if (first_at_start == 0 && reads_at_least(night.zone, now, night.day_start))
                first_at_start = now;
            clock_at = now;
            const outcome o = run("", 0, {}, words_of(night, dir));
            ASSERT_EQ(o.status, 0) << night.zone << ": " << o.err;
            if (o.trace == "ran\n")
                starts.push_back(now);
        }
        EXPECT_EQ(starts, (std::vector<time_t>{night.midnight, first_at_start})) << night.zone;
    }
    keep_log = false;
    zone = nullptr;
    clock_at = 0;
}

// A call that only looks at the log leaves its date alone, and costs no
// call more than it did.
TEST_F(Faults, ASkipNeitherDatesTheLogNorLooksAtItsFileSystem)
{
    const time_t written = time(nullptr) - 60;
    on_nfs = true;
    const std::vector<std::string> sequence = calls_of(key + "\r\n", written);
    on_nfs = false;
    EXPECT_EQ(mtime_of(log), written);
    for (const char *kind : {"futimens", "fstatfs", "statfs", "write", "ftruncate", "fsync", "fdatasync"})
        EXPECT_EQ(std::count(sequence.begin(), sequence.end(), kind), 0) << kind;
}

// A recording call on NFS or SMB whose locks stay on this machine says so
// once, naming the file system and the mount option, and goes on; the mount
// is found by the log's device among others.
TEST_F(Faults, LocksLocalToThisMachineAreSaid)
{
    struct stat status;
    ASSERT_EQ(stat(dir.c_str(), &status), 0);
    const std::string device = std::to_string(major(status.st_dev)) + ":" + std::to_string(minor(status.st_dev));
    const std::string other = std::to_string(major(status.st_dev) + 1) + ":" + std::to_string(minor(status.st_dev));
    // Read in blocks: a line longer than a block, whose end would pass for
    // a line of the log's mount with nolock, then lines of other mounts
    // over several blocks.
    std::string others =
        "20 1 " + other + " /" + std::string(70000, 'x') + " 1 " + device + " / / rw - nfs s:/ rw,nolock\n";
    for (int line = 0; line < 3000; ++line)
        others += std::to_string(30 + line) + " 1 " + other + " / /m" + std::to_string(line) +
                  " rw - nfs s:/ rw,vers=3,nolock,local_lock=all\n";
    const std::string said = "KESTO: the run log " + log +
                             " is on FS mounted with locks local to this machine (OPTION): calls on other machines "
                             "may start the command too\n";
    const struct {
        const char *what;
        std::string file_system;  // as fstatfs gives it: NFS, SMB or the real one
        std::string options;      // of the log's own mount
        std::string option;       // said, or none
    } cases[] = {
        {"v3 with nolock", "NFS", "rw,vers=3,hard,nolock,proto=tcp,local_lock=all", "nolock"},
        {"local_lock=all", "NFS", "rw,vers=3,local_lock=all", "local_lock=all"},
        {"local_lock=flock", "NFS", "rw,vers=3,local_lock=flock", "local_lock=flock"},
        {"locks on the server", "NFS", "rw,vers=4.2,local_lock=none", ""},
        {"POSIX locks local, flock on the server", "NFS", "rw,vers=3,local_lock=posix", ""},
        {"not NFS", "", "rw,vers=3,nolock,local_lock=all", ""},
        {"SMB with nobrl", "SMB", "rw,vers=3.1.1,cache=strict,nolease,nobrl", "nobrl"},
        {"SMB with leases", "SMB", "rw,vers=3.1.1,cache=strict,soft", "cache=strict"},
        {"SMB without leases", "SMB", "rw,vers=3.1.1,cache=none,soft,nolease", "cache=none"},
        {"not SMB", "", "rw,vers=3.1.1,cache=strict,nobrl", ""},
    };
    mountinfo = dir + "/mountinfo";
    for (const auto &c : cases) {
        write_file(mountinfo, others + "61 29 " + device + " / /home rw,relatime shared:33 - " +
                                  (c.file_system == "SMB" ? "cifs //10.0.0.1/home " : "nfs 10.0.0.1:/home ") +
                                  c.options + ",addr=10.0.0.1\n");
        on_nfs = c.file_system == "NFS";
        on_smb = c.file_system == "SMB";
        for (const bool new_day : {false, true}) {
            const outcome o = run("earlier \r\n", time(nullptr) - (new_day ? 3 * 24 * 3600 : 0), {});
            const std::string expected = c.option.empty() ? ""
                                                          : std::string(said)
                                                                .replace(said.find("OPTION"), 6, c.option)
                                                                .replace(said.find("FS"), 2, c.file_system);
            EXPECT_EQ(o.err, expected) << c.what;
            EXPECT_EQ(o.status, 0) << c.what;
            EXPECT_EQ(o.trace, "ran\n") << c.what;
        }
    }
    on_nfs = on_smb = false;
    mountinfo.clear();
}

// The first read of a log just locked that an SMB server refuses, another
// open's lock covering it, is tried again until it is let go: the call then
// decides on what that one wrote. A read refused later fails the call, as
// any read that fails does.
TEST_F(Faults, AFirstReadRefusedUnderAnothersLockIsTriedAgain)
{
    const struct {
        const char *what;
        int refused;
        std::string before, trace, err, log;
    } cases[] = {
        {"today's log holding the command line", 3, key + "\r\n", "", "", key + "\r\n"},
        {"today's log without it", 3, "earlier \r\n", "ran\n", "", "earlier \r\n" + key + "\r\n"},
        {"the read that finds the end of the data, after the decision", 0, "earlier \r\n", "",
         "KESTO: cannot read run log " + log + ": Permission denied\n", "earlier \r\n"},
    };
    for (const auto &c : cases) {
        read_conflicts = c.refused;
        // Refused reads of the search for the line are tried again; the
        // read after the decision fails the call.
        const outcome o = c.refused > 0 ? run(c.before, time(nullptr), {}) : [&] {
            read_conflicts = 0;
            const std::vector<std::string> sequence = calls_of(c.before, time(nullptr));
            const auto first_read = std::find(sequence.begin(), sequence.end(), "read");
            const auto second_read = std::find(first_read + 1, sequence.end(), "read");
            return run(c.before, time(nullptr), {static_cast<int>(second_read - sequence.begin()) + 1, EACCES});
        }();
        EXPECT_EQ(o.trace, c.trace) << c.what;
        EXPECT_EQ(o.err, c.err) << c.what;
        EXPECT_EQ(o.log, c.log) << c.what;
        EXPECT_EQ(o.status, c.err.empty() ? 0 : 2) << c.what;
    }
    read_conflicts = 0;
}

// When a wait for the lock is given up on NFS, a second line says that a
// machine that is gone may hold it, and how such a lock goes. A lock that
// Linux's SMB client says EACCES for is another's too, waited for, not a
// refusal of the log.
TEST_F(Faults, AWaitGivenUpOnNfsNamesALostHolder)
{
    const std::string lost = "KESTO: the lock may be held by a machine that is gone: NFSv4 frees it when that "
                             "machine's lease runs out, NFSv3 keeps it until that machine starts again or the "
                             "server's lock manager is told that it is gone\n";
    const std::string waited = "KESTO: waiting for the run log " + log + ", held by another call\n" +
                               "KESTO: gave up waiting for the run log " + log + "\n";
    lock_held = true;
    for (const bool nfs : {false, true}) {
        on_nfs = nfs;
        const outcome o = run("earlier \r\n", time(nullptr), {});
        EXPECT_EQ(o.status, 2) << (nfs ? "NFS" : "local");
        EXPECT_EQ(o.err, waited + (nfs ? lost : "")) << (nfs ? "NFS" : "local");
        EXPECT_EQ(o.trace, "");
        EXPECT_EQ(o.log, "earlier \r\n");
    }
    on_nfs = false;
    held_error = EACCES;
    const outcome o = run("earlier \r\n", time(nullptr), {});
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.err, waited) << "a lock held, as SMB says it";
    held_error = EWOULDBLOCK;
    on_nfs = lock_held = false;
}

// Where each try of the held lock takes long (a round trip to a file
// server), the wait still gives up once the clock says so, within a try and
// a pause of it, having said that it waits; the sum of its pauses would
// have it wait several times as long.
TEST_F(Faults, AWaitForTheLockKeepsToTheClockThoughEachTryTakesLong)
{
    constexpr long long GIVE_UP_MS = 1500, LONGEST_PAUSE_MS = 200;  // the test build's, and the longest pause
    lock_held = true;
    // Moved by the program's process, read here.
    steady_ms = static_cast<long long *>(
        mmap(nullptr, sizeof *steady_ms, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(steady_ms, MAP_FAILED);
    for (const int slow : {0, 400}) {
        *steady_ms = 0;
        try_ms = slow;
        const outcome o = run("earlier \r\n", time(nullptr), {});
        EXPECT_EQ(o.status, 2);
        EXPECT_EQ(o.err, "KESTO: waiting for the run log " + log + ", held by another call\n" +
                             "KESTO: gave up waiting for the run log " + log + "\n");
        EXPECT_EQ(o.trace, "");
        const long long waited = *steady_ms;
        EXPECT_GE(waited, GIVE_UP_MS) << "tries of " << slow << " ms";
        EXPECT_LT(waited, GIVE_UP_MS + 2 * slow + LONGEST_PAUSE_MS) << "tries of " << slow << " ms";
    }
    munmap(steady_ms, sizeof *steady_ms);
    steady_ms = nullptr;
    lock_held = false;
}

// The line of the interval log that says key started at when.
std::string interval_line(time_t when, const std::string &key)
{
    struct tm utc;
    char moment[32];
    strftime(moment, sizeof moment, "%Y-%m-%dT%H:%M:%SZ", gmtime_r(&when, &utc));
    return std::string(moment) + " " + key + "\r\n";
}

bool exists(const std::string &path)
{
    struct stat status;
    return lstat(path.c_str(), &status) == 0;
}

// True when the run locked the log more often than the undisturbed run
// whose calls sequence are.
bool locked_again(const outcome &o, const std::vector<std::string> &sequence)
{
    const std::vector<std::string> made = kinds_of(o.journal);
    return std::count(made.begin(), made.end(), "flock") > std::count(sequence.begin(), sequence.end(), "flock");
}

// The log as it is once CmdLine's lines are taken out of it.
std::string without_lines_of(const std::string &log, const std::string &CmdLine)
{
    std::string kept;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);)
        if (line.find(" " + CmdLine + "\r") == std::string::npos)
            kept += line + "\n";
    return kept;
}

class IntervalFaults : public Faults {
protected:
    void SetUp() override
    {
        Faults::SetUp();
        log = dir + "/KESTO.EV";
    }

    // The words of a call with --every of the interval, of the command line
    // that leaves "ran" in the trace.
    std::vector<std::string> every(const char *interval) const
    {
        return {"-e", interval, "echo", "ran", ">>", dir + "/trace"};
    }
};

// Exactly the interval before now starts the command, a second less does
// not; a start up to 5 minutes ahead of now counts as now, one further
// ahead does not count. UTC seconds decide, whatever the zone: here on the
// night Berlin's clocks go back an hour, and in a zone 13:45 ahead.
TEST_F(IntervalFaults, TheDecisionAtTheEdgesOfTheInterval)
{
    const time_t now = utc("2027-10-31 00:59");
    const struct {
        const char *interval;
        time_t seconds;
    } intervals[] = {{"30m", 30 * 60}, {"12H", 12 * 3600}, {"13d", 13 * 86400}, {"2w", 14 * 86400}};
    const struct {
        const char *what;
        time_t started;  // relative to now, with the interval; or none
        bool with_interval, none, starts;
    } cases[] = {
        {"exactly the interval before now", 0, true, false, true},
        {"a second less", 1, true, false, false},
        {"now", 0, false, false, false},
        {"5 minutes ahead", 300, false, false, false},
        {"5 minutes and a second ahead", 301, false, false, true},
        {"a day ahead", 86400, false, false, true},
        {"no line", 0, false, true, true},
    };
    clock_at = now;
    for (const char *zone_name : {"Europe/Berlin", "XYZ-13:45"}) {
        zone = zone_name;
        for (const auto &i : intervals)
            for (const auto &c : cases) {
                const time_t started = now + c.started - (c.with_interval ? i.seconds : 0);
                const outcome o = run(c.none ? "" : interval_line(started, key), time(nullptr), {}, every(i.interval));
                EXPECT_EQ(o.status, 0) << o.err;
                EXPECT_EQ(o.trace, c.starts ? "ran\n" : "") << zone_name << ", " << i.interval << ": " << c.what;
                if (c.starts)
                    EXPECT_EQ(o.log, interval_line(now, key)) << zone_name << ", " << i.interval << ": " << c.what;
            }
    }
    zone = nullptr;
    clock_at = 0;
}

// Fails every call on the way to a record in turn: the call refuses with
// the log's path and the reason, starts nothing and leaves the log with
// its bytes and no replacement beside it; or the failure does no harm.
TEST_F(IntervalFaults, EveryFailureOnTheWayToARecordIsCaughtAndTheLogKeepsItsLines)
{
    const time_t now = time(nullptr);
    const std::string other = interval_line(now - 3600, "echo other ");
    const struct {
        const char *what;
        std::string before;
        time_t written;
    } logs[] = {{"a new log", "", NO_LOG},
                {"a line added", other, now},
                {"the key's line replaced", interval_line(now - 2 * 86400, key) + other, now}};
    for (const auto &l : logs) {
        const std::vector<std::string> sequence = calls_of(l.before, l.written, every("1d"));
        ASSERT_GT(sequence.size(), 10u) << l.what;
        for (size_t at = 1; at <= sequence.size(); ++at) {
            const std::string &kind = sequence[at - 1];
            const int error = error_of(kind);
            const outcome o = run(l.before, l.written, {static_cast<int>(at), error}, every("1d"));
            const std::string where = std::string(l.what) + ", call " + std::to_string(at) + " (" + kind + ") failing";
            const bool recorded = o.log != l.before && o.log.find(key) != std::string::npos;
            EXPECT_FALSE(exists(log + "~")) << where << ": the replacement was left";
            if (o.status == 2) {
                EXPECT_NE(o.err.find(" run log " + log + ": " + strerror(error)), std::string::npos)
                    << where << ": " << o.err;
                EXPECT_EQ(o.trace, "") << where << ": the command started without a record";
                // When closing the new log failed, the system could not say
                // whether it was stored; when its name could not be stored,
                // it stands without the line added, its key's lines gone.
                EXPECT_TRUE(o.log == l.before || o.log == without_lines_of(l.before, key) ||
                            (kind == "close" && recorded))
                    << where << ": " << o.log;
            } else {
                EXPECT_EQ(o.status, 0) << where;
                EXPECT_EQ(o.err, "") << where;
                EXPECT_EQ(o.trace, "ran\n") << where;
                EXPECT_TRUE(recorded) << where << ": " << o.log;
                // A file system that cannot be looked at is taken for a local
                // one; a directory flushed, or a log replaced, need not close;
                // a look at the log's path anew that fails has the log locked
                // again.
                EXPECT_TRUE(kind == "close" || kind == "fstatfs" || locked_again(o, sequence))
                    << where << ": the failure went unnoticed";
            }
        }
    }
}

// The replacement's bytes are on the disk before its name takes the log's
// place, and its name before the command starts; so for a take-out, and
// nothing is written after.
TEST_F(IntervalFaults, EveryReplacementIsFlushedBeforeItsNameAndItsDirectoryAfter)
{
    const std::string failing = "echo ran >> " + dir + "/trace; exit 3";
    // Its bytes stored, the log it replaces let go, then its name put in
    // place and stored.
    const std::string replaced = "fsync close rename open fsync close ";
    const struct {
        const char *what;
        std::string before;
        time_t written;
        std::vector<std::string> words;
        size_t replacements;
    } cases[] = {
        {"a new log", "", NO_LOG, every("12h"), 1},
        {"a record", interval_line(time(nullptr) - 86400, key), time(nullptr), every("12h"), 1},
        {"a failed command's line taken out", "", NO_LOG, {"-r", "-e", "12h", failing}, 2},
    };
    for (const auto &c : cases) {
        const std::string journal = run(c.before, c.written, {}, c.words).journal;
        const auto count = [&journal](const std::string &calls) {
            size_t found = 0;
            for (size_t at = journal.find(calls); at != std::string::npos; at = journal.find(calls, at + 1))
                ++found;
            return found;
        };
        EXPECT_EQ(count(replaced), c.replacements) << c.what << ": " << journal;
        EXPECT_EQ(count("rename "), c.replacements) << c.what << ": " << journal;
        // Then the log, the replacement now, is closed, and nothing more.
        EXPECT_EQ(journal.substr(journal.rfind(replaced) + replaced.size()), "close ") << c.what;
    }
}

TEST_F(IntervalFaults, EveryFailureOnTheWayToTakingAFailedLineOutIsCaughtAndTheLogStaysWhole)
{
    const std::string failing = "echo ran >> " + dir + "/trace; exit 3";
    const std::vector<std::string> words = {"-r", "-e", "1d", failing};
    const std::string before = interval_line(time(nullptr) - 2 * 86400, failing + " ");
    const size_t recorded = calls_of(before, time(nullptr), {"-r", "-e", "1d", "true"}).size();
    const std::vector<std::string> sequence = calls_of(before, time(nullptr), words);
    ASSERT_GT(sequence.size(), recorded);
    for (size_t at = recorded + 1; at <= sequence.size(); ++at) {
        const std::string &kind = sequence[at - 1];
        const int error = error_of(kind);
        const outcome o = run(before, time(nullptr), {static_cast<int>(at), error}, words);
        const std::string where = "call " + std::to_string(at) + " (" + kind + ") failing";
        EXPECT_EQ(o.trace, "ran\n") << where;
        EXPECT_FALSE(exists(log + "~")) << where << ": the replacement was left";
        if (o.status == 2) {
            EXPECT_NE(o.err.find(" run log " + log + ": " + strerror(error)), std::string::npos)
                << where << ": " << o.err;
            // Still recorded, or put back as it was, or, where the name of
            // its replacement could not be stored, without the command line:
            // whole lines in each.
            EXPECT_TRUE(o.log == before || o.log == without_lines_of(before, failing + " ") ||
                        (o.log.find(failing) != std::string::npos && o.log.size() == before.size()))
                << where << ": " << o.log;
        } else {
            EXPECT_EQ(o.status, 3) << where;
            EXPECT_EQ(o.err, "") << where;
            EXPECT_EQ(o.log, before) << where;
            EXPECT_TRUE(kind == "close" || locked_again(o, sequence)) << where << ": the failure went unnoticed";
        }
    }
}

TEST_F(IntervalFaults, ASkipWritesNothingAndLooksAtNoFileSystem)
{
    const std::string before = interval_line(time(nullptr) - 60, key);
    on_nfs = true;
    const outcome o = run(before, time(nullptr), {}, every("12h"));
    on_nfs = false;
    EXPECT_EQ(o.trace, "");
    EXPECT_EQ(o.log, before);
    const std::vector<std::string> sequence = kinds_of(o.journal);
    for (const char *kind :
         {"futimens", "fstatfs", "statfs", "write", "ftruncate", "fsync", "fdatasync", "rename", "unlink"})
        EXPECT_EQ(std::count(sequence.begin(), sequence.end(), kind), 0) << kind;
}

// A file server no longer serves a file that another machine's call has
// replaced (ESTALE): the call tries again on the one at the path, whether
// its lock or its read meets that.
TEST_F(IntervalFaults, ALogGoneFromAFileServerIsLockedAndReadAgain)
{
    const time_t now = time(nullptr);
    const std::string old_log = interval_line(now - 2 * 86400, key), new_log = interval_line(now - 60, key);
    const std::vector<std::string> sequence = calls_of(old_log, now, every("1d"));
    for (const char *kind : {"flock", "read"}) {
        const size_t at = std::find(sequence.begin(), sequence.end(), kind) - sequence.begin() + 1;
        write_file(dir + "/replacement", new_log);
        replacement = dir + "/replacement";
        replaced = log;
        const outcome o = run(old_log, now, {static_cast<int>(at), ESTALE}, every("1d"));
        replacement.clear();
        EXPECT_EQ(o.status, 0) << kind << ": " << o.err;
        EXPECT_EQ(o.err, "") << kind;
        EXPECT_EQ(o.trace, "") << kind << ": decided on the file gone";
        EXPECT_EQ(o.log, new_log) << kind;
    }
}

}  // namespace
