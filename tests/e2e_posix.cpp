// The program as its users run it, end to end: the daily behaviour and
// the refusals.
#include "e2e_fixture.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

// An empty first word counts as no command even when a real one follows: {"", "echo"} gets the
// same usage text as {}. The status is 1 here, while a refused log or command line ends with 2.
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
    // The second list shows that "/?" in first place wins over what follows: chkdsk is neither
    // recorded nor started, and the status is 0 because help was asked for.
    for (const std::vector<std::string> &words : {std::vector<std::string>{"/?"}, {"/?", "chkdsk"}}) {
        const result r = run(words);
        EXPECT_EQ(r.out, BANNER + USAGE);
        EXPECT_EQ(r.status, 0);
    }
    EXPECT_FALSE(exists(log));
}

// A row of the run decision's table, expected/run_decision.table, which the
// DOS and Windows tests read too.
struct decision {
    std::string log;                 // the log the call finds: missing, another-day or today
    bool key;                        // whether it holds the call's key, after another command line's
    std::vector<std::string> after;  // the names of the log's lines when the call has ended: key or other
    bool started;                    // whether the call starts its command
};

// The rows of the run decision's table; a row that cannot be read, or a
// table without a row, is a failure.
std::vector<decision> run_decisions()
{
    const std::string table = KESTO_EXPECTED "/run_decision.table";
    std::istringstream lines(read_file(table));
    std::vector<decision> rows;
    for (std::string line; std::getline(lines, line);) {
        std::istringstream columns(line);
        std::string log, key, after, started, rest;
        if (!(columns >> log) || log[0] == '#')
            continue;
        columns >> key >> after >> started >> rest;
        decision row{log, key == "yes", {}, started == "yes"};
        std::istringstream names(after);
        bool readable =
            !after.empty() && rest.empty() && (started == "yes" || started == "no") &&
            (log == "missing" ? key == "-" : (log == "another-day" || log == "today") && (key == "yes" || key == "no"));
        for (std::string name; std::getline(names, name, '+');) {
            readable = readable && (name == "key" || name == "other");
            row.after.push_back(name);
        }
        if (readable)
            rows.push_back(row);
        else
            ADD_FAILURE() << table << ": a row that cannot be read: " << line;
    }
    if (rows.empty())
        ADD_FAILURE() << table << ": no row";
    return rows;
}

// The text of a log of the lines named as the table names them: key for
// the given key, other for the line of another command line.
std::string lines_named(const std::vector<std::string> &names, const std::string &key)
{
    std::string text;
    for (const auto &name : names)
        text += (name == "key" ? key : "other ") + "\r\n";
    return text;
}

// The lines of the log that the row's call finds, as the table names them.
std::vector<std::string> before_of(const decision &row)
{
    return row.key ? std::vector<std::string>{"other", "key"} : std::vector<std::string>{"other"};
}

TEST_F(Kesto, EachRowOfTheRunDecisionHasItsOutcome)
{
    const std::string key = key_of("x");
    for (const decision &row : run_decisions()) {
        const std::string what = "a log " + row.log + (row.key ? ", holding the key" : "");
        set_log(row.log == "missing" ? NO_LOG : lines_named(before_of(row), key), row.log == "another-day" ? 1 : 0);
        remove(trace.c_str());
        const result r = run(traced("x"));
        EXPECT_EQ(r.out, BANNER) << what;
        EXPECT_EQ(r.err, "") << what;
        EXPECT_EQ(r.status, 0) << what;
        EXPECT_EQ(log_content(), lines_named(row.after, key)) << what;
        EXPECT_EQ(starts_of("x"), row.started ? 1 : 0) << what;
    }
}

TEST_F(Kesto, FirstCallRecordsAndStartsTheCommandLaterCallsOnlyShowTheBanner)
{
    const result first = run(traced("one"));
    EXPECT_EQ(first.out, BANNER);
    EXPECT_EQ(first.err, "");
    EXPECT_EQ(first.status, 0);
    EXPECT_EQ(read_file(log), key_of("one") + "\r\n");
    EXPECT_EQ(starts_of("one"), 1);

    ASSERT_TRUE(set_mtime(log, local_time(0, 0, 0, 1))) << log;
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
    // The shell takes "#" as the start of a comment, so this call does the same work as the one
    // before, but its key is longer by "# ". The text of the line decides, not its effect, hence
    // two starts of "two".
    run({"echo", "two", ">>", trace, "#"});
    EXPECT_EQ(starts_of("one"), 1);
    EXPECT_EQ(starts_of("two"), 2);
    EXPECT_EQ(read_file(log), key_of("one") + "\r\n" + key_of("two") + "\r\n" + key_of("two") + "# \r\n");
}

// Now, in local time, moved into the given year.
time_t years_from_now(int year)
{
    const struct tm now = local_now();
    return local_date(year, now.tm_mon + 1, now.tm_mday, now.tm_hour, now.tm_min, now.tm_sec);
}

TEST_F(Kesto, ALogOfAnotherDayIsEmptiedFirst)
{
    // What the run decision's table gives for a log that holds the key, on
    // another day and on the day it was written.
    const std::vector<decision> rows = run_decisions();
    const auto row_of = [&rows](const std::string &day) {
        return std::find_if(rows.begin(), rows.end(),
                            [&day](const decision &row) { return row.log == day && row.key; });
    };
    const auto new_day = row_of("another-day"), same_day = row_of("today");
    ASSERT_TRUE(new_day != rows.end() && same_day != rows.end()) << "no row of a log that holds the key";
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
        {"in 1975, on today's date", years_from_now(1975), true},
        {"after 2107, on today's date", years_from_now(2110), true},
    };
    for (const auto &c : cases) {
        const decision &row = c.new_day ? *new_day : *same_day;
        write_file(log, lines_named(before_of(row), key_of("day")));
        ASSERT_TRUE(set_mtime(log, c.written)) << c.what;
        write_file(trace, "");
        run(traced("day"));
        EXPECT_EQ(starts_of("day"), row.started ? 1 : 0) << c.what;
        EXPECT_EQ(read_file(log), lines_named(row.after, key_of("day"))) << c.what;
    }
}

// The start, in seconds since 1970, of the local day that holds when, in a
// zone offset seconds east of Greenwich.
time_t day_start(time_t when, long offset)
{
    return when - ((when + offset) % 86400 + 86400) % 86400;
}

TEST_F(Kesto, TheDayIsTheLocalCalendarDay)
{
    // A moment of today's date east of Greenwich (UTC+13) that lies on
    // another date than now west of it (UTC-12): the east day's start when
    // it comes before the west day's, else the next west day's start, which
    // is still the east day's. Taken from now, so that it holds at any hour.
    const long east_offset = 13 * 3600, west_offset = -12 * 3600;
    time_t now = time(nullptr);
    // Not within seconds of either day's turn, which the call could cross.
    for (const long offset : {east_offset, west_offset})
        if (now - day_start(now, offset) < 5 || day_start(now, offset) + 86400 - now < 5) {
            sleep(6);
            now = time(nullptr);
        }
    const time_t east_day = day_start(now, east_offset), west_day = day_start(now, west_offset);
    const time_t written = east_day < west_day ? east_day : west_day + 86400;
    for (const auto &c : {std::pair{std::string("TZ=EAST-13"), 0}, std::pair{std::string("TZ=WEST+12"), 1}}) {
        write_file(log, key_of("zone") + "\r\n");
        ASSERT_TRUE(set_mtime(log, written)) << log;
        write_file(trace, "");
        run(traced("zone"), {{c.first}});
        EXPECT_EQ(starts_of("zone"), c.second) << c.first << ", the log dated " << written << ", now " << now;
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
    run_program("kesto", traced("along PATH"), {{"PATH=" + elsewhere}});
    EXPECT_EQ(read_file(log), key_of("renamed") + "\r\n" + key_of("linked") + "\r\n" + key_of("along PATH") + "\r\n");
    EXPECT_FALSE(exists(elsewhere + "/KESTO.LOG"));
}

// The program on a system without /proc, where only the way it was called
// can tell where its file is.
class WithoutProc : public Kesto {
protected:
    void SetUp() override
    {
        Kesto::SetUp();
        // Started by its path: the PATH a test gives is for the program.
        perl = along_path("perl");
        if (perl.empty())
            GTEST_SKIP() << "perl is not installed: it calls the program with an argument zero of its choosing";
        if (!private_mounts())
            GTEST_SKIP() << "needs root to hide /proc";
        ASSERT_NE(mount_tmpfs("proc", "size=1m"), "");
        ASSERT_EQ(mount((dir + "/proc").c_str(), "/proc", nullptr, MS_BIND, nullptr), 0);
        mounted.insert(mounted.begin(), "/proc");
    }

    // Runs the program from directory cwd with argument zero argv0, as a
    // shell or another program may start it.
    result run_called(const std::string &argv0, const std::string &cwd, std::vector<std::string> words,
                      const run_options &options = {})
    {
        words.insert(words.begin(),
                     {"-e", "chdir shift; my $program = shift; exec {$program} @ARGV", cwd, program, argv0});
        return run_program(perl, words, options);
    }

    std::string perl;
};

TEST_F(WithoutProc, TheProgramFindsItselfTheWayItWasCalled)
{
    const std::string elsewhere = dir + "/elsewhere";
    mkdir(elsewhere.c_str(), 0755);
    ASSERT_EQ(symlink(program.c_str(), (elsewhere + "/kesto").c_str()), 0);

    run_program(program, traced("by path"));
    run_program("kesto", traced("along PATH"), {{"PATH=" + dir + "/nowhere:" + bin}});
    run_program(elsewhere + "/kesto", traced("linked"));
    run_called("kesto", bin, traced("here"), {{"PATH=" + dir + "/nowhere::" + dir + "/nowhere"}});
    EXPECT_EQ(read_file(log), key_of("by path") + "\r\n" + key_of("along PATH") + "\r\n" + key_of("linked") + "\r\n" +
                                  key_of("here") + "\r\n");
    EXPECT_FALSE(exists(elsewhere + "/KESTO.LOG"));
}

TEST_F(WithoutProc, AProgramFileThatCannotBeFoundIsAnErrorUnlessKestoLogIsSet)
{
    const std::vector<std::string> along_path_without_it{"PATH=" + dir + "/nowhere"};
    for (const char *argv0 : {"kesto", ""}) {
        const result r = run_called(argv0, dir, traced("x"), {along_path_without_it});
        // One line of it: a sanitizer's run-time warns of its own without /proc.
        EXPECT_NE(("\n" + r.err)
                      .find("\nKESTO: cannot find the program file, beside which the run log lies (set "
                            "KESTO_LOG to a file of your own)\n"),
                  std::string::npos)
            << "called as '" << argv0 << "': " << r.err;
        EXPECT_EQ(r.status, 2) << "called as '" << argv0 << "'";
        EXPECT_FALSE(exists(dir + "/KESTO.LOG") || exists(log)) << "called as '" << argv0 << "'";
    }
    EXPECT_EQ(starts_of("x"), 0);

    const std::string own = dir + "/own.log";
    const result named = run_called("", dir, traced("x"), {{"KESTO_LOG=" + own, along_path_without_it[0]}});
    EXPECT_EQ(named.status, 0) << named.err;
    EXPECT_EQ(read_file(own), key_of("x") + "\r\n");
    EXPECT_EQ(starts_of("x"), 1);
}

TEST_F(Kesto, WordsAreJoinedWithBlanksAndTheShellParsesTheLineAgain)
{
    // The shell sees one line, so the quotes inside the first word keep both blanks and $((1+1))
    // becomes 2. The log keeps the line as it was before the shell worked on it, with a blank
    // after each word, the last one included.
    run({"echo 'two  words'", "$((1+1))", ">>", trace});
    EXPECT_EQ(read_file(trace), "two  words 2\n");
    EXPECT_EQ(read_file(log), "echo 'two  words' $((1+1)) >> " + trace + " \r\n");
}

TEST_F(Kesto, ACommandNamedLikeAnOptionIsACommandToTheShell)
{
    const std::string scripts = dir + "/scripts";
    mkdir(scripts.c_str(), 0755);
    for (const std::string name : {"-hello", "--version"}) {
        write_file(scripts + "/" + name, "#!/bin/sh\necho '" + name + "' >> '" + trace + "'\n");
        chmod((scripts + "/" + name).c_str(), 0755);
        const result r = run({"--", name}, {{"PATH=" + scripts}});
        EXPECT_EQ(r.err, "") << name;
        EXPECT_EQ(starts_of(name), 1) << name;
    }
}

TEST_F(Kesto, TheCommandsOwnStatusIsNotPassedOn)
{
    EXPECT_EQ(run({"exit", "3"}).status, 0);
    // The shell replaces $$ with its own process number, so the interpreter itself dies by a
    // signal. That too leaves the program's status at 0.
    EXPECT_EQ(run({"kill", "-9", "$$"}).status, 0);
}

TEST_F(Kesto, AfterACtrlZTheNewKeyTakesItsPlace)
{
    write_file(log, "a \r\n\x1a"
                    "b \r\n" +
                        key_of("z") + "\r\n");
    ASSERT_TRUE(set_mtime(log, local_time(0, 0, 0, 1))) << log;
    run(traced("z"));
    EXPECT_EQ(read_file(log), "a \r\n" + key_of("z") + "\r\n");
    run(traced("z"));
    EXPECT_EQ(starts_of("z"), 1);
}

// What another user can leave at the log's path in a directory open to
// all: the user's own file stands for a ~/.profile.
class NotTheUsersOwn : public Kesto {
protected:
    void SetUp() override
    {
        Kesto::SetUp();
        own = dir + "/profile";
        missing = dir + "/missing";
    }

    // Plants what stands at the log's path and checks that a run and a
    // listing refuse it for the reason given, writing and starting nothing.
    void check_refused(const std::string &what, const std::function<void()> &plant, const std::string &reason)
    {
        const time_t yesterday = local_time(1, 12, 0, 0);
        write_file(own, "profile\n");
        ASSERT_TRUE(set_mtime(own, yesterday)) << own;
        plant();
        for (const std::vector<std::string> &words : {traced("x"), {"--list"}}) {
            const std::string call = what + ": kesto " + words[0];
            const result r = run(words);
            EXPECT_EQ(r.err, "KESTO: cannot open run log " + log + ": " + reason + OWN_LOG_HINT + "\n") << call;
            EXPECT_EQ(r.status, 2) << call;
            EXPECT_EQ(read_file(own), "profile\n") << call;
            EXPECT_EQ(mtime_of(own), yesterday) << call;
            EXPECT_FALSE(exists(missing)) << call;
        }
        EXPECT_EQ(starts_of("x"), 0) << what;
    }

    std::string own, missing;
};

TEST_F(NotTheUsersOwn, ALogThatIsNotTheUsersOwnFileIsRefusedAndNothingIsWrittenOrStarted)
{
    const struct {
        const char *what;
        std::function<void()> plant;
        const char *reason;
    } cases[] = {
        {"a directory", [&] { mkdir(log.c_str(), 0755); }, "Is a directory"},
        {"a FIFO", [&] { mkfifo(log.c_str(), 0644); }, "not a regular file"},
        {"a symbolic link to a file", [&] { symlink(own.c_str(), log.c_str()); }, "a symbolic link"},
        {"a dangling symbolic link", [&] { symlink(missing.c_str(), log.c_str()); }, "a symbolic link"},
        {"a hard link to a file", [&] { link(own.c_str(), log.c_str()); }, "linked under another name too"},
    };
    for (const auto &c : cases) {
        check_refused(c.what, c.plant, c.reason);
        ASSERT_EQ(system(("rm -rf '" + log + "'").c_str()), 0);
    }
}

TEST_F(NotTheUsersOwn, AnotherUsersLogOpenToAllIsRefusedAndKeepsTheKeyItHolds)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to leave a file of another user's";
    const std::string planted_key = key_of("x") + "\r\n";
    check_refused(
        "another user's file, open to all, holding the key",
        [&] {
            write_file(log, planted_key);
            chmod(log.c_str(), 0666);
            chown(log.c_str(), NOBODY, NOBODY);
        },
        "owned by another user");
    EXPECT_EQ(read_file(log), planted_key);
}

TEST_F(Kesto, ANewLogIsTheUsersAloneAndAnOldOneKeepsItsMode)
{
    // Readable by others, a log would tell them every command line and let
    // them hold its lock, so that the owner's calls wait for ever.
    const mode_t old_mask = umask(022);
    run(traced("new"));
    umask(old_mask);
    struct stat status;
    ASSERT_EQ(stat(log.c_str(), &status), 0);
    // Under the mask 022 a file created with the common mode 0666 would end up as 0644. 0600 shows
    // that the program asks for the narrow mode itself.
    EXPECT_EQ(status.st_mode & 0777, 0600u);

    // A mode the user has chosen later must survive an ordinary record: the second run adds its
    // line without setting the mode back to 0600.
    chmod(log.c_str(), 0640);
    run(traced("old"));
    ASSERT_EQ(stat(log.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0640u);
}

TEST_F(Kesto, ALogThatCannotBeWrittenIsAnErrorAndKeepsItsContent)
{
    const run_options nobody{{}, {}, geteuid() == 0};
    if (!nobody.as_nobody)
        chmod(bin.c_str(), 0555);
    chmod(dir.c_str(), 0777);  // the trace must stay writable

    const result none = run(traced("x"), nobody);
    EXPECT_EQ(none.err, "KESTO: cannot open run log " + log + ": Permission denied" + OWN_LOG_HINT + "\n");
    EXPECT_EQ(none.status, 2);
    EXPECT_FALSE(exists(log));

    const std::string content = key_of("known") + "\r\n";
    chmod(bin.c_str(), 0755);  // for the test's own write; the log itself is read-only
    write_file(log, content);
    chmod(log.c_str(), 0444);
    if (nobody.as_nobody)
        ASSERT_EQ(chown(log.c_str(), NOBODY, NOBODY), 0) << "the log must be the user's own";
    const struct {
        time_t written;
        std::string doing;
    } cases[] = {
        {local_time(0, 0, 0, 1), "write"},
        {local_time(1, 12, 0, 0), "empty"},
    };
    for (const auto &c : cases) {
        ASSERT_TRUE(set_mtime(log, c.written)) << log;
        const result r = run(traced("new"), nobody);
        EXPECT_EQ(r.err, "KESTO: cannot " + c.doing + " run log " + log + ": Permission denied\n");
        EXPECT_EQ(r.status, 2);
    }
    EXPECT_EQ(starts_of("new"), 0);
    EXPECT_EQ(read_file(log), content);

    ASSERT_TRUE(set_mtime(log, local_time(0, 0, 0, 1))) << log;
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
    while (write(filler, block.data(), block.size()) > 0) { }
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
    // The program and the log have to be in place before this remount, since nothing can be
    // written to the disk afterwards.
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
    // /dev/null is a device and not executable, so starting the shell fails with "Permission
    // denied" while the path still exists.
    ASSERT_EQ(mount("/dev/null", "/bin/sh", nullptr, MS_BIND, nullptr), 0);
    mounted.push_back("/bin/sh");
    const result r = run(traced("x"));
    EXPECT_EQ(r.err, "KESTO: cannot start /bin/sh: Permission denied\n");
    EXPECT_EQ(r.status, 2);
    // The key is recorded before the interpreter is started and is not taken back when that fails,
    // so the same call would not try again today.
    EXPECT_EQ(read_file(log), key_of("x") + "\r\n");
}

TEST_F(Kesto, ATooLongCommandLineIsRefusedBeforeAnythingHappens)
{
    // The word that fills the traced command line's key up to the length given.
    const auto filling = [this](int key_length) { return std::string(key_length - key_of("").size(), 'k'); };

    // Up to the limit, a command line is recorded and started.
    const std::string longest = filling(LONGEST_KEY);
    const result taken = run(traced(longest));
    EXPECT_EQ(taken.err, "");
    EXPECT_EQ(taken.status, 0);
    EXPECT_EQ(read_file(log), key_of(longest) + "\r\n");
    EXPECT_EQ(starts_of(longest), 1);
    ASSERT_EQ(unlink(log.c_str()), 0);
    ASSERT_EQ(unlink(trace.c_str()), 0);

    for (const int length : {LONGEST_KEY + 1, 2 * LONGEST_KEY}) {
        const result r = run(traced(filling(length)));
        EXPECT_EQ(r.err, "KESTO: cannot record a command line of " + std::to_string(length) +
                             " characters: the limit is " + std::to_string(LONGEST_KEY) + "\n");
        EXPECT_EQ(r.status, 2) << length;
        EXPECT_FALSE(exists(log)) << length;
        EXPECT_FALSE(exists(trace)) << length;
    }
}

TEST_F(Kesto, ACommandLineNoLogLineCanHoldIsRefused)
{
    // A line end or carriage return would break one record into two, and a Ctrl-Z would end the
    // log's text there. Such a line is refused before the log is created or the command started.
    for (const char *odd : {"two\nlines", "carriage\rreturn", "ctrl\x1az"}) {
        const result r = run({"echo", odd, ">>", trace});
        EXPECT_EQ(r.err, "KESTO: cannot record a command line holding a line end, a carriage return or a Ctrl-Z\n");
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
        run_together(CALLS, traced(word));
        EXPECT_EQ(starts_of(word), 1) << word;
    }
}

TEST_F(Kesto, AClosedStandardOutputDoesNotStopTheRun)
{
    for (output how : {output::closed, output::broken_pipe}) {
        // Without the log the second way of losing the output makes a first call again, hence two
        // starts in the end. Failing to show the banner must neither end the program by SIGPIPE
        // nor keep it from the command.
        unlink(log.c_str());
        run_options options;
        options.standard_output = how;
        EXPECT_EQ(run(traced("x"), options).status, 0);
    }
    EXPECT_EQ(starts_of("x"), 2);
}

TEST_F(Kesto, ClosedStandardStreamsLetNoMessageIntoTheLog)
{
    if (!have_strace())
        GTEST_SKIP() << "strace is not installed";
    const std::string content = "earlier \r\nlines \r\n";
    // A newly opened file gets the lowest free descriptor. With 2 closed the log itself could
    // become standard error, and the message about the failed read would then land in it.
    for (const char *closing : {"1>&- 2>&-", "0<&- 2>&-", "0<&- 1>&- 2>&-"}) {
        write_file(log, content);
        // Every read of the log from the third on fails: the search has been
        // made, the record cannot be.
        const result r = run_program("strace", {"-f", "-o", "/dev/null", "-P", log, "-e", "trace=read", "-e",
                                                "inject=read:error=EIO:when=3+", "/bin/sh", "-c",
                                                std::string("exec ") + closing + "; exec \"$0\" \"$@\"", program,
                                                "echo", "x", ">>", trace});
        // With standard error closed nobody can read a message, so the status is what tells of the
        // failure, and the content check shows that the text did not go into the log.
        EXPECT_EQ(r.status, 2) << closing;
        EXPECT_EQ(read_file(log), content) << closing;
        EXPECT_EQ(starts_of("x"), 0) << closing;
    }
}

// The record of a command line of these words, as the log holds it.
std::string record_of(const std::vector<std::string> &words)
{
    std::string record;
    for (const auto &word : words)
        record += word + " ";
    return record + "\r\n";
}

TEST_F(Kesto, AKillAtAnyStepLeavesTheLogAsOneOfItsStates)
{
    if (!have_strace() || geteuid() != 0)
        GTEST_SKIP() << "needs strace, and root to trace the program";
    const std::string a = record_of(traced("a")), n = record_of(traced("n"));
    // Under -r: a command that fails, and one that adds a line of its own first.
    const std::vector<std::string> fails{"-r", "exit", "3"};
    const std::vector<std::string> adds_then_fails{"-r",   "printf", "'later \\r\\n'", ">>", "'" + log + "'", ";",
                                                   "exit", "3"};
    const std::string failed = record_of({fails.begin() + 1, fails.end()});
    const std::string added = record_of({adds_then_fails.begin() + 1, adds_then_fails.end()});
    const std::string unended = a.substr(0, a.size() - 2);
    const time_t today = local_time(0, 0, 0, 1), yesterday = local_time(1, 12, 0, 0);
    const struct {
        const char *what;
        std::string before;
        time_t written;
        std::vector<std::string> words;
        std::vector<std::string> states;  // what the log holds after each step
    } cases[] = {
        {"today's log", a, today, traced("n"), {a, a + n}},
        {"today's log, its last line unended", unended, today, traced("n"), {unended, a + n}},
        {"today's log, cut short by a Ctrl-Z",
         a + "\x1a"
             "junk",
         today,
         traced("n"),
         {a + "\x1a"
              "junk",
          a, a + n}},
        {"yesterday's log", a, yesterday, traced("n"), {a, "", n}},
        {"-r, the failed command's line last", a, today, fails, {a, a + failed}},
        {"-r, a line after the failed command's",
         a,
         today,
         adds_then_fails,
         {a, a + added + "later \r\n", a + '\0' + added.substr(1) + "later \r\n"}},
    };
    for (const auto &c : cases) {
        // The kill lands as the call begins, so the log must be as one of the
        // steps before left it. Only the program's own calls on the log
        // count: the command is not traced.
        for (const std::string call : {"write", "ftruncate"}) {
            int kills = 0;
            for (int at = 1; at <= 16; ++at) {
                const std::string where = c.what + (": killed at " + call + " " + std::to_string(at));
                write_file(log, c.before);
                ASSERT_TRUE(set_mtime(log, c.written)) << log;
                remove(trace.c_str());
                std::vector<std::string> words{
                    "-o",   "/dev/null",     "-P", log,
                    "-e",   "trace=" + call, "-e", "inject=" + call + ":signal=SIGKILL:when=" + std::to_string(at),
                    program};
                words.insert(words.end(), c.words.begin(), c.words.end());
                const bool killed = run_program("strace", words).status == -1;
                const std::string kept = read_file(log);
                EXPECT_TRUE(std::find(c.states.begin(), c.states.end(), kept) != c.states.end())
                    << where << ": " << ::testing::PrintToString(kept);
                if (c.written == today) {
                    run(traced("a"));
                    EXPECT_EQ(starts_of("a"), 0) << where << ": an earlier line was lost";
                }
                if (!killed)
                    break;
                ++kills;
            }
            EXPECT_GT(kills, 0) << c.what << ": no " << call << " to kill at";
        }
    }
}

// Which of the signals whose disposition KESTO changes the process whose
// status lines are given ignores, in the order of their numbers.
std::vector<int> ignored_of(const std::string &status)
{
    const auto at = status.find("SigIgn:\t");
    // The label with its tab is 8 characters long, and the hex number behind it has bit n-1 set
    // for an ignored signal n. SIGINT is 2 and SIGPIPE 13, so 1002 gives these two. Without such a
    // line the mask is 0 and the result is empty.
    const unsigned long long mask = at == std::string::npos ? 0 : std::stoull(status.substr(at + 8), nullptr, 16);
    std::vector<int> ignored;
    for (int signal_number : {SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGTERM, SIGCHLD, SIGXFSZ})
        if ((mask >> (signal_number - 1)) & 1)
            ignored.push_back(signal_number);
    return ignored;
}

TEST_F(Kesto, TheCommandStartsWithTheSignalDispositionsKestoWasStartedWith)
{
    // Ignored signals stay ignored across exec, so what cat shows of itself is what the program
    // handed to the shell. The lists follow the order ignored_of uses, because vectors compare
    // element by element.
    const std::vector<int> cases[] = {{}, {SIGINT}, {SIGPIPE}, {SIGINT, SIGQUIT, SIGPIPE}, {SIGXFSZ}};
    for (const auto &ignored : cases) {
        for (const char *retry : {"-q", "-r"}) {
            unlink(log.c_str());
            run({retry, "cat", "/proc/self/status", ">", trace}, {{}, ignored});
            EXPECT_EQ(ignored_of(read_file(trace)), ignored) << retry;
        }
    }
    // As under nohup: -r passes a hang-up on, but the command ignores it.
    unlink(log.c_str());
    run({"-r", "cat", "/proc/self/status", ">", trace}, {{}, {SIGHUP, SIGTERM}});
    EXPECT_EQ(ignored_of(read_file(trace)), (std::vector<int>{SIGHUP, SIGTERM}));
}

TEST_F(Kesto, StartedWithSIGCHLDIgnoredItStillWaitsForTheCommand)
{
    // While SIGCHLD is ignored, the system drops ended children and waiting for one fails with
    // ECHILD. The program must therefore change that disposition for itself, or this call would
    // report an error.
    const result first = run(traced("x"), {{}, {SIGCHLD}});
    EXPECT_EQ(first.err, "");
    EXPECT_EQ(first.status, 0);
    EXPECT_EQ(run(traced("x"), {{}, {SIGCHLD}}).status, 0);
    EXPECT_EQ(starts_of("x"), 1);
}

TEST_F(Kesto, TheInterpreterStartsWithTheSignalDispositionsKestoWasStartedWith)
{
    // Shells reset SIGCHLD, so a stand-in for the interpreter prints its
    // own dispositions as it was given them.
    if (system("env -S true > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "env -S is not supported here: the stand-in's first line needs it";
    if (!private_mounts())
        GTEST_SKIP() << "needs root to replace the shell";
    const std::string stand_in = dir + "/sh";
    // The kernel passes all that follows env as one argument, which -S splits into words. The
    // script's path and the shell's arguments come after "--", so grep takes them for files: -s
    // silences those that do not exist and -h leaves out file names.
    write_file(stand_in, "#!/usr/bin/env -S grep -hs ^SigIgn /proc/self/status --\n");
    chmod(stand_in.c_str(), 0755);
    ASSERT_EQ(mount(stand_in.c_str(), "/bin/sh", nullptr, MS_BIND, nullptr), 0);
    mounted.push_back("/bin/sh");
    const std::vector<int> cases[] = {{}, {SIGCHLD}, {SIGINT, SIGQUIT, SIGPIPE, SIGCHLD}};
    for (const auto &ignored : cases) {
        // The command is the same for all cases, so without this the second one would find its key
        // and start no interpreter.
        unlink(log.c_str());
        const result r = run({"true"}, {{}, ignored});
        EXPECT_EQ(ignored_of(r.out), ignored);
        EXPECT_EQ(r.status, 0) << r.err;
    }
}

TEST_F(Kesto, CtrlCWhileTheCommandRunsReachesOnlyTheCommand)
{
    // A terminal sends Ctrl-C's SIGINT to the whole foreground job: here
    // the program leads a process group of its own, and the command's shell
    // traces the signal, running the trap before its next command, and
    // waits to be let go.
    const std::string started = dir + "/started", go_on = dir + "/go-on";
    const std::string command = "trap 'echo SIGINT >> " + trace + "' INT; touch " + started + "; while [ ! -e " +
                                go_on + " ]; do sleep 0.01; done";
    run_options job;
    job.own_process_group = true;
    const pid_t call = start(program, {"-q", command}, job, "/dev/null", dir + "/err");
    wait_for_file(started);
    EXPECT_EQ(kill(-call, SIGINT), 0);  // pending in each of the job's processes once kill returns
    write_file(go_on, "");
    int status;
    ASSERT_EQ(waitpid(call, &status, 0), call);
    EXPECT_FALSE(WIFSIGNALED(status)) << "KESTO was ended by signal " << WTERMSIG(status);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << read_file(dir + "/err");
    EXPECT_EQ(starts_of("SIGINT"), 1) << "the command got the signal once";
    EXPECT_EQ(read_file(log), command + " \r\n");
}

}  // namespace
