// The options and KESTO_LOG, end to end.
#include "e2e_fixture.h"

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

// Runs the program as a child process and checks what each call leaves behind: stdout, stderr,
// exit status, the run log's bytes and the command's own trace of its starts. A test puts the log
// into a known state, makes its calls and compares, so log and trace are the state shared by the
// calls within a test. Most calls finish before the next step; the retry tests with a waiting
// command instead keep one call open, change the log under it and then let it end.
const std::string VERSION = BANNER.substr(0, BANNER.find('\n') + 1);

class Options : public Kesto { };

TEST_F(Options, EachOptionLineHasItsOutcome)
{
    const std::vector<std::string> a = traced("a");
    const std::string line = key_of("a") + "\r\n";
    const std::string unknown = " (kesto --help lists the options)\n";
    const std::string no_command = "No Arguments Specified!\n\n" + USAGE;
    // One call and its outcome: before is the log put in place for it, after the log expected once
    // it ends, and starts how often command a ran. Under -f a recorded command starts again, yet
    // its line is in the log once, not twice.
    struct {
        std::vector<std::string> words;
        std::string before, out, err;
        int status;
        std::string after;
        int starts;
    } cases[] = {
        {std::vector<std::string>{"-q"} + a, NO_LOG, "", "", 0, line, 1},
        {std::vector<std::string>{"--QUIET"} + a, line, "", "", 0, line, 0},
        {std::vector<std::string>{"-Q", "--"} + a, "", "", "", 0, line, 1},
        {std::vector<std::string>{"-f"} + a, line, BANNER, "", 0, line, 1},
        {std::vector<std::string>{"--Force", "-q"} + a, "other \r\n", "", "", 0, "other \r\n" + line, 1},
        {{"-x", "echo"}, line, "", "KESTO: unknown option -x" + unknown, 1, line, 0},
        {{"-q", "--frobnicate"}, NO_LOG, "", "KESTO: unknown option --frobnicate" + unknown, 1, NO_LOG, 0},
        {{"-", "echo"}, NO_LOG, "", "KESTO: unknown option -" + unknown, 1, NO_LOG, 0},
        {{"-q"}, NO_LOG, no_command, "", 1, NO_LOG, 0},
        {{"-f", "-r", ""}, NO_LOG, BANNER + no_command, "", 1, NO_LOG, 0},
        {{"--"}, NO_LOG, BANNER + no_command, "", 1, NO_LOG, 0},
        {{"-q", "/?"}, NO_LOG, USAGE, "", 0, NO_LOG, 0},
        {{"-V"}, line, VERSION, "", 0, line, 0},
        {{"-q", "--version"}, NO_LOG, VERSION, "", 0, NO_LOG, 0},
        {{"-l", "echo"}, line, "", "KESTO: -l takes no command" + unknown, 1, line, 0},
        {{"--HELP", "echo"}, NO_LOG, "", "KESTO: --HELP takes no command" + unknown, 1, NO_LOG, 0},
        {{"-l"}, line, as_typed(key_of("a")) + "\n", "", 0, line, 0},
    };
    for (const auto &c : cases) {
        const std::string words = shown(c.words);
        set_log(c.before);
        // The trace grows with each start, so it goes before each case. Otherwise the one start of
        // the first case would still be counted in the second, which expects 0.
        remove(trace.c_str());
        const result r = run(c.words);
        EXPECT_EQ(r.out, c.out) << words;
        EXPECT_EQ(r.err, c.err) << words;
        EXPECT_EQ(r.status, c.status) << words;
        EXPECT_EQ(log_content(), c.after) << words;
        EXPECT_EQ(starts_of("a"), c.starts) << words;
    }
}

TEST_F(Options, HelpIsThisHostsOwnAndNamesTheRunLog)
{
    for (const char *option : {"-h", "-?", "--help", "-H"}) {
        const result r = run({option});
        // An assertion that ends the test, because the substr below throws when the output is
        // shorter than the banner.
        ASSERT_EQ(r.out.substr(0, BANNER.size()), BANNER) << option;
        const std::string rest = r.out.substr(BANNER.size());
        EXPECT_EQ(rest.rfind("usage: kesto [OPTION]... COMMAND [ARG]...\n", 0), 0) << option;
        EXPECT_EQ(rest.find("Description :"), std::string::npos) << option << " shows no DOS usage screen";
        for (const char *listed : {"--quiet", "--status", "--list", "--force", "--retry", "--mark", "--forget",
                                   "--help", "--version", "KESTO_LOG", "/bin/sh", "man kesto", "\nRun log: "})
            EXPECT_NE(rest.find(listed), std::string::npos) << option << " lists " << listed;
        EXPECT_NE(rest.find("\nRun log: " + log + "\n"), std::string::npos) << option;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
        EXPECT_FALSE(exists(log));
    }
}

// A screen of 24 lines holds it with the next prompt, the day start's line
// included.
// A Day start: line may make it 24.
TEST_F(Options, QuietHelpFits23LinesOf79Columns)
{
    for (const std::string &day_start : {"KESTO_DAY_START=", "KESTO_DAY_START=04:00"}) {
        const result r = run({"-q", "--help"}, {{day_start}});
        std::istringstream lines(r.out);
        int count = 0;
        // The Run log line is exempt from the width limit, as its length depends on the test
        // directory's path. getline counts a last line with or without its newline, which is why
        // the closing newline is checked apart.
        for (std::string line; std::getline(lines, line); ++count)
            if (line.rfind("Run log: ", 0) != 0)
                EXPECT_LE(line.size(), 79u) << line;
        EXPECT_LE(count, day_start == "KESTO_DAY_START=" ? 23 : 24) << day_start;
        EXPECT_GT(count, 10) << day_start;
        EXPECT_EQ(r.out.back(), '\n');
    }
}

TEST_F(Options, HelpNamesTheLogThatThisCallWouldUse)
{
    const std::string own = dir + "/own.log";
    const result named = run({"-q", "-h"}, {{"KESTO_LOG=" + own}});
    EXPECT_NE(named.out.find("\nRun log: " + own + "\n"), std::string::npos) << named.out;
    EXPECT_FALSE(exists(own));

    // A relative path is reported on stderr, but the help still prints and ends with 0; a command
    // under the same setting is refused with 2.
    const result relative = run({"-q", "-h"}, {{"KESTO_LOG=state/kesto.log"}});
    EXPECT_EQ(relative.err, "KESTO: cannot use KESTO_LOG=state/kesto.log: not an absolute path\n");
    EXPECT_NE(relative.out.find("\nRun log: none"), std::string::npos) << relative.out;
    EXPECT_EQ(relative.status, 0);
}

TEST_F(Options, UsageScreenPathsStayAsTheyWere)
{
    EXPECT_EQ(run({}).out, BANNER + "No Arguments Specified!\n\n" + USAGE);
    EXPECT_EQ(run({"/?"}).out, BANNER + USAGE);
    EXPECT_EQ(run({"-q", "/?"}).out, USAGE);
}

TEST_F(Options, ListPrintsTodaysCommandLinesInTheirOrder)
{
    // A line taken out begins with a zero byte; an empty line names nothing.
    // Each line goes out as typed: the one blank that ends a key is dropped,
    // also where it follows a long line's pieces.
    const std::string long_line(127, 'x'), longer_line(300, 'y');
    // The zero byte is joined on as a string of its own, since a literal would end at it. Of "two"
    // and two blanks one blank stays, "second" has none to lose, and the 300 characters with two
    // blanks keep one. Octal 032 is the Ctrl-Z character: the list ends there, so "last" is
    // printed and "after" is not.
    write_file(log, std::string("first \r\n") + std::string(1, '\0') + "taken out \r\nsecond\r\n\r\ntwo  \r\n" +
                        long_line + " \r\n" + longer_line + "  \r\nlast\032after");
    const result today = run({"-l"});
    EXPECT_EQ(today.out, "first\nsecond\ntwo \n" + long_line + "\n" + longer_line + " \nlast\n");
    EXPECT_EQ(today.status, 0);

    // With yesterday's date the lines no longer count for today, but listing must neither empty
    // the file nor give it a new date.
    ASSERT_TRUE(set_mtime(log, local_time(1, 12, 0, 0)));
    const std::string before = read_file(log);
    const result yesterday = run({"--list"});
    EXPECT_EQ(yesterday.out, "");
    EXPECT_EQ(read_file(log), before);
    EXPECT_EQ(mtime_of(log), local_time(1, 12, 0, 0));

    unlink(log.c_str());
    const result missing = run({"-L"});
    EXPECT_EQ(missing.out, "");
    EXPECT_EQ(missing.status, 0);
    EXPECT_FALSE(exists(log));
}

TEST_F(Options, RetryTakesAFailedCommandOutAndPassesItsStatusOn)
{
    const std::vector<std::string> fails = {"-q", "-r", "echo failed >> " + trace + "; exit 3"};
    const std::vector<std::string> works = {"-q", "-r", "echo worked >> " + trace};
    // The second call starts the command again because the first took its line out, so the count
    // follows call. The line was the log's last, and the log is left empty.
    for (int call = 1; call <= 2; ++call) {
        const result r = run(fails);
        EXPECT_EQ(r.status, 3);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(starts_of("failed"), call);
        EXPECT_EQ(log_content(), "");
    }
    // Success keeps the line, so the second call is a skip: two calls, one start.
    for (int call = 1; call <= 2; ++call)
        EXPECT_EQ(run(works).status, 0);
    EXPECT_EQ(starts_of("worked"), 1);
    EXPECT_EQ(log_content(), "echo worked >> " + trace + " \r\n");
    EXPECT_EQ(run({"-r", "true"}).status, 0) << "a command started without -r keeps its status 0";
}

// Runs a command under --retry that waits, while it runs, until the test
// lets it end with the given status; during returns what the test did
// meanwhile.
class RetryWhileRunning : public Options {
protected:
    // Returns once the command has made its started file, so the caller can rely on it running.
    // The process id must go to finish, or the command keeps waiting.
    pid_t start_waiting(int status)
    {
        started = dir + "/started";
        go = dir + "/go";
        // The key is the command text and one closing blank, as the log holds it; the call itself
        // gets the text without that blank. The loop looks for the go file every 0.01 seconds.
        waiting_key = "touch " + started + "; while [ ! -e " + go + " ]; do sleep 0.01; done; exit " +
                      std::to_string(status) + " ";
        const pid_t call = start(program, {"-q", "-r", waiting_key.substr(0, waiting_key.size() - 1)}, {}, "/dev/null",
                                 dir + "/waiting.err");
        wait_for_file(started);
        return call;
    }

    // Lets the waiting command end; the call's exit status.
    int finish(pid_t call)
    {
        // The file must be there before the wait, because the command loops until it sees it.
        write_file(go, "");
        return wait_for(call);
    }

    // Both files outlast a call, so a test that starts a second waiting command must delete them
    // first.
    std::string started, go, waiting_key;
};

TEST_F(RetryWhileRunning, OtherCallsSkipTheRunningCommandAndKeepTheirLines)
{
    write_file(log, "earlier \r\n");
    const pid_t call = start_waiting(1);
    const std::vector<std::string> same = {"-q", waiting_key.substr(0, waiting_key.size() - 1)};
    // The line is in the log while the command still runs, so this call is a skip. Were it to
    // start the command, run would hang, as the go file is written later.
    const result during = run(same);
    EXPECT_EQ(during.status, 0);
    run(traced("later"));
    EXPECT_EQ(finish(call), 1);
    // With a later line behind it, the failed line is not cut off: its first byte becomes zero and
    // its length stays, so the lines after it keep their places.
    const std::string taken_out = std::string(1, '\0') + waiting_key.substr(1);
    EXPECT_EQ(read_file(log), "earlier \r\n" + taken_out + "\r\n" + key_of("later") + "\r\n");
    EXPECT_EQ(run({"-l"}).out, "earlier\n" + as_typed(key_of("later")) + "\n");
    EXPECT_EQ(starts_of("later"), 1);
}

TEST_F(RetryWhileRunning, NothingIsTakenOutOfALogThatChangedMeanwhile)
{
    // Each act changes the log while the command runs and returns the content that must still be
    // there after the failure. The lambdas capture nothing, as a plain function pointer requires,
    // so the path comes as an argument.
    struct {
        const char *change;
        std::string (*act)(const std::string &log);  // returns the log expected afterwards
    } cases[] = {
        {"became another day's",
         [](const std::string &path) {
             // Content is unchanged here, so the waiting command's line is still in it and must
             // stay: the date alone makes it another day's log.
             EXPECT_TRUE(set_mtime(path, local_time(1, 12, 0, 0))) << path;
             return read_file(path);
         }},
        {"was deleted",
         [](const std::string &path) {
             unlink(path.c_str());
             return NO_LOG;
         }},
        {"was rewritten",
         [](const std::string &path) {
             write_file(path, "other \r\n");
             return std::string("other \r\n");
         }},
    };
    for (const auto &c : cases) {
        unlink(log.c_str());
        const pid_t call = start_waiting(1);
        const std::string expected = c.act(log);
        EXPECT_EQ(finish(call), 1) << c.change;
        EXPECT_EQ(log_content(), expected) << c.change;
        // A leftover started file would end the next wait before its command runs, and a leftover
        // go file would let that command finish at once.
        unlink(started.c_str());
        unlink(go.c_str());
    }
}

TEST_F(Options, RetryTakesOutACommandWhoseShellCannotStart)
{
    if (!private_mounts())
        GTEST_SKIP() << "needs root to hide the shell";
    // Executing a device file fails with "Permission denied", which gives a shell that exists but
    // cannot start.
    ASSERT_EQ(mount("/dev/null", "/bin/sh", nullptr, MS_BIND, nullptr), 0);
    mounted.push_back("/bin/sh");
    write_file(log, "earlier \r\n");
    const result r = run({"-q", "-r", "echo"});
    EXPECT_EQ(r.err, "KESTO: cannot start /bin/sh: Permission denied\n");
    // Status 2 is the program's own failure, and the earlier line shows that just the new one was
    // taken out.
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(read_file(log), "earlier \r\n");
}

TEST_F(Options, KestoLogNamesTheLogInsteadOfTheOneBesideTheProgram)
{
    const std::string own = dir + "/state/My.Log";
    // The directory is made here because a log in a missing one is refused, not created.
    mkdir((dir + "/state").c_str(), 0755);
    const result r = run(traced("own"), {{"KESTO_LOG=" + own}});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(read_file(own), key_of("own") + "\r\n");
    EXPECT_FALSE(exists(log));
    EXPECT_EQ(run({"-l"}, {{"KESTO_LOG=" + own}}).out, as_typed(key_of("own")) + "\n");
    // The same command again under the same setting finds its line in that log, so the count stays
    // at 1.
    run(traced("own"), {{"KESTO_LOG=" + own}});
    EXPECT_EQ(starts_of("own"), 1);

    run(traced("beside"), {{"KESTO_LOG="}});
    EXPECT_EQ(read_file(log), key_of("beside") + "\r\n") << "an empty KESTO_LOG is no setting";
}

TEST_F(Options, AKestoLogThatCannotServeIsRefused)
{
    const std::string missing_dir = dir + "/none/kesto.log";
    // The slash makes this 4097 characters, past the limit of 4095; its message leaves the value
    // out, unlike the one for a relative path.
    const std::string too_long = "/" + std::string(4096, 'x');
    struct {
        std::string setting, err;
    } cases[] = {
        {"state/kesto.log", "KESTO: cannot use KESTO_LOG=state/kesto.log: not an absolute path\n"},
        {too_long, "KESTO: cannot use KESTO_LOG: longer than 4095 characters\n"},
        {missing_dir, "KESTO: cannot open run log " + missing_dir + ": No such file or directory\n"},
    };
    for (const auto &c : cases) {
        const result r = run(traced("x"), {{"KESTO_LOG=" + c.setting}});
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, 2);
        // Refusal comes before the command starts, and the program neither makes the missing
        // directory nor falls back to the log beside it.
        EXPECT_EQ(starts_of("x"), 0);
        EXPECT_FALSE(exists(dir + "/none"));
        EXPECT_FALSE(exists(log));
    }
}

}  // namespace
