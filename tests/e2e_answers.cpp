// Asking the log without running (-s), recording without running (-m),
// taking a line out (--forget), and the note on a command that the shell
// could not find or run, end to end.
#include "e2e_fixture.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

// Ends in the line break, so a message built with it needs none of its own.
const std::string HINT = " (kesto --help lists the options)\n";
const std::string NO_COMMAND = "No Arguments Specified!\n\n" + USAGE;
// Built by count and character because the literal "\0" would make an empty string. It stands for
// the zero byte that --forget puts over the first character of a line. Joined with line.substr(1),
// it gives a log of unchanged length.
const std::string TAKEN_OUT(1, '\0');
// Compared by value in check, so it must stay a text that no case expects as the real content of
// its log.
const std::string SAME = "<as before>";

// One call and what it must leave behind. The fields are filled by position, so a new one in the
// middle shifts the values in each table below.
struct answer_case {
    std::vector<std::string> words;
    std::string before;
    // 0 makes the log today's. With 1 its lines no longer count: -s answers 3 for a line that is
    // there, and -m starts the log over.
    int days_back;  // of the log before
    std::string out, err;
    int status;
    std::string after;  // the log afterwards, or SAME
};

class Answers : public Kesto {
protected:
    // Runs each case on its log and checks what it prints, its status and
    // the log it leaves; none starts its command.
    template <size_t N>
    void check(const answer_case (&cases)[N])
    {
        // The cases are independent: each gets a fresh log and no trace file, so their order does
        // not matter.
        for (const auto &c : cases) {
            set_log(c.before, c.days_back);
            // Read back through log_content, not copied from c.before, so that SAME compares two
            // readings made in the same way, also when the case began with NO_LOG.
            const std::string before = log_content();
            remove(trace.c_str());
            const result r = run(c.words);
            EXPECT_EQ(r.out, c.out) << shown(c.words);
            EXPECT_EQ(r.err, c.err) << shown(c.words);
            EXPECT_EQ(r.status, c.status) << shown(c.words);
            EXPECT_EQ(log_content(), c.after == SAME ? before : c.after) << shown(c.words);
            EXPECT_EQ(starts_of("a"), 0) << shown(c.words);
        }
    }

    // The message of a -s, -m or --forget that finds the given option before it.
    static std::string conflict(const std::string &typed)
    {
        // typed is the option that comes second on the command line, spelled as the call spells
        // it: for "-r --status" the message names --status, not -r.
        return "KESTO: " + typed + " cannot go with the options before it" + HINT;
    }
};

TEST_F(Answers, StatusSaysWhetherTheCommandLineWasStartedToday)
{
    const std::vector<std::string> a = traced("a");
    const std::string line = key_of("a") + "\r\n";
    const std::string started = "started today: " + as_typed(key_of("a")) + "\n";
    // Starts with "not " and goes on with the whole positive answer, so the two texts differ in
    // that word alone.
    const std::string not_started = "not " + started;
    std::string upper = key_of("a");
    // Upper-cases the whole key, so that the --STATUS case finds its line only if the comparison
    // ignores case. The answer must still show the words as the call typed them, not as the log
    // holds them.
    for (char &c : upper)
        c = static_cast<char>(toupper(c));
    // Status 0 means started today, 3 not started, 1 a call that is wrong or lacks a command, and
    // 2 a command line that cannot be recorded. After "--" a word such as -x is a command and no
    // longer an unknown option.
    const answer_case cases[] = {
        {std::vector<std::string>{"-s"} + a, line, 0, started, "", 0, SAME},
        {std::vector<std::string>{"--STATUS"} + a, "other \r\n" + upper + "\r\n", 0, started, "", 0, SAME},
        {std::vector<std::string>{"-s"} + a, "other \r\n", 0, not_started, "", 3, SAME},
        {std::vector<std::string>{"-s"} + a, line, 1, not_started, "", 3, SAME},
        {std::vector<std::string>{"-s"} + a, NO_LOG, 0, not_started, "", 3, SAME},
        {std::vector<std::string>{"-q", "-s"} + a, line, 0, "", "", 0, SAME},
        {std::vector<std::string>{"-s", "-q"} + a, NO_LOG, 0, "", "", 3, SAME},
        {std::vector<std::string>{"-s", "--"} + a, line, 0, started, "", 0, SAME},
        {{"-s", "-x"}, line, 0, "", "KESTO: unknown option -x" + HINT, 1, SAME},
        {{"-s", "--", "-x"}, line, 0, "not started today: -x\n", "", 3, SAME},
        {{"-s", "two words", "x"}, "TWO WORDS x \r\n", 0, "started today: two words x\n", "", 0, SAME},
        {{"-s"}, line, 0, BANNER + NO_COMMAND, "", 1, SAME},
        {{"-q", "-s", ""}, line, 0, NO_COMMAND, "", 1, SAME},
        {{"-s", "/?"}, line, 0, BANNER + USAGE, "", 0, SAME},
        {std::vector<std::string>{"-s", "-l"} + a, line, 0, "", conflict("-l"), 1, SAME},
        {{"-l", "-s"}, line, 0, "", conflict("-s"), 1, SAME},
        {{"-s", "-f"}, line, 0, "", conflict("-f"), 1, SAME},
        {std::vector<std::string>{"-r", "--status"} + a, line, 0, "", conflict("--status"), 1, SAME},
        {{"-s", "a\rb"},
         line,
         0,
         "",
         "KESTO: cannot record a command line holding a line end, a carriage return or a Ctrl-Z\n",
         2,
         SAME},
    };
    // Has its own loop instead of check because it also compares the log's modification time. The
    // last column is not read here: the log must stay as it was in each case.
    for (const auto &c : cases) {
        set_log(c.before, c.days_back);
        const std::string before = log_content();
        // Taken after set_log, which gives the log its age, and before the call.
        const time_t dated = mtime_of(log);
        remove(trace.c_str());
        const result r = run(c.words);
        EXPECT_EQ(r.out, c.out) << shown(c.words);
        EXPECT_EQ(r.err, c.err) << shown(c.words);
        EXPECT_EQ(r.status, c.status) << shown(c.words);
        EXPECT_EQ(log_content(), before) << shown(c.words) << ": -s writes nothing";
        // The age of the log decides whether its lines count, so equal content is not enough: a
        // write to yesterday's log would make its old lines today's.
        EXPECT_EQ(mtime_of(log), dated) << shown(c.words);
        EXPECT_EQ(starts_of("a"), 0) << shown(c.words);
    }
}

TEST_F(Answers, StatusOfAnUnusableLogFailsAsARunWould)
{
    const std::string too_long(LONGEST_KEY, 'x');  // its key, with the blank after it, one past the limit
    mkdir(log.c_str(), 0755);                      // a directory where the log should be
    // Both command lines meet the directory in the log's place, and the second is too long as
    // well. The test does not fix the wording, only that -s and a run fail with the same one.
    for (const std::vector<std::string> &words : {traced("a"), std::vector<std::string>{too_long}}) {
        const result as_run = run(std::vector<std::string>{"-q"} + words);
        const result status = run(std::vector<std::string>{"-s"} + words);
        // Without this, two empty messages would pass the comparison that follows.
        EXPECT_NE(as_run.err, "");
        EXPECT_EQ(status.err, as_run.err);
        EXPECT_EQ(status.status, 2);
        EXPECT_EQ(as_run.status, 2);
        EXPECT_EQ(status.out, "");
    }
    EXPECT_EQ(starts_of("a"), 0);
}

TEST_F(Answers, StatusReadsALogOfYourOwnThatYouMayOnlyRead)
{
    // Root may write any file: the log is then another user's, who runs it.
    const bool root = geteuid() == 0;
    const std::string own = dir + "/own";
    write_file(own, key_of("a") + "\r\n");
    // With no write permission for anyone, the call can succeed only if -s does not insist on
    // opening the log for writing.
    chmod(own.c_str(), 0444);
    if (root)
        ASSERT_EQ(chown(own.c_str(), NOBODY, NOBODY), 0);
    run_options options;
    options.as_nobody = root;
    // Points the call at this log instead of the fixture's, whose owner and mode stay untouched.
    options.environment = {"KESTO_LOG=" + own};
    const result r = run(std::vector<std::string>{"-s"} + traced("a"), options);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "started today: " + as_typed(key_of("a")) + "\n");
    EXPECT_EQ(r.status, 0);
}

TEST_F(Answers, MarkRecordsWithoutStarting)
{
    const std::vector<std::string> a = traced("a");
    const std::string line = key_of("a") + "\r\n";
    // A new line goes to the end, and one already there is not added twice, whatever the case of
    // the option. On yesterday's log "other" disappears and the new line stands alone. A refused
    // call must not even create the log.
    const answer_case cases[] = {
        {std::vector<std::string>{"-m"} + a, NO_LOG, 0, "", "", 0, line},
        {std::vector<std::string>{"--mark"} + a, "other \r\n", 0, "", "", 0, "other \r\n" + line},
        {std::vector<std::string>{"-M"} + a, line, 0, "", "", 0, SAME},
        {std::vector<std::string>{"-m"} + a, "other \r\n", 1, "", "", 0, line},
        {std::vector<std::string>{"-q", "-m"} + a, NO_LOG, 0, "", "", 0, line},
        {{"-m"}, NO_LOG, 0, BANNER + NO_COMMAND, "", 1, NO_LOG},
        {{"-m", "/?"}, NO_LOG, 0, BANNER + USAGE, "", 0, NO_LOG},
        {std::vector<std::string>{"-m", "-f"} + a, NO_LOG, 0, "", conflict("-f"), 1, NO_LOG},
        {std::vector<std::string>{"-m", "--forget"} + a, NO_LOG, 0, "", conflict("--forget"), 1, NO_LOG},
        {{"-s", "-m"}, NO_LOG, 0, "", conflict("-m"), 1, NO_LOG},
        {{"-r", "-m"}, NO_LOG, 0, "", conflict("-m"), 1, NO_LOG},
        {{"-m", "-l"}, NO_LOG, 0, "", conflict("-l"), 1, NO_LOG},
    };
    check(cases);
    // Drops what the last case left, so that the line which makes the plain run skip its command
    // can come only from the -m call before it.
    set_log(NO_LOG);
    run(std::vector<std::string>{"-m"} + a);
    run(a);
    EXPECT_EQ(starts_of("a"), 0) << "a marked command line is skipped";
}

TEST_F(Answers, ForgetTakesTodaysLineOutAsTheTakeOutDoes)
{
    const std::vector<std::string> a = traced("a");
    const std::string key = key_of("a");
    const std::string line = key + "\r\n";
    // The key begins with the command word echo, so changing characters 0 and 2 gives "EcHo": the
    // same line to a comparison that ignores case, but other bytes.
    std::string mixed = key;
    mixed[0] = 'E';
    mixed[2] = 'H';
    // What follows the line decides how it is taken out. At the end, even without its line end, it
    // is cut off. With another line after it, if only an empty one, it keeps its length and loses
    // its first byte to a zero. A Ctrl-Z ends the log: text behind it is cut away with the last
    // line, and a line behind it is not found.
    const answer_case cases[] = {
        // The last line is cut off; another gets a zero byte first.
        {std::vector<std::string>{"--forget"} + a, "other \r\n" + line, 0, "", "", 0, "other \r\n"},
        {std::vector<std::string>{"--FORGET"} + a, line + "other \r\n", 0, "", "", 0,
         TAKEN_OUT + line.substr(1) + "other \r\n"},
        {std::vector<std::string>{"--forget"} + a, "x \r\n" + mixed + "\r\n", 0, "", "", 0, "x \r\n"},
        {std::vector<std::string>{"--forget"} + a, "x \r\n" + key, 0, "", "", 0, "x \r\n"},
        {std::vector<std::string>{"--forget"} + a, "x \r\n" + line + "\032after", 0, "", "", 0, "x \r\n"},
        {std::vector<std::string>{"--forget"} + a, line + "\r\n", 0, "", "", 0, TAKEN_OUT + line.substr(1) + "\r\n"},
        {std::vector<std::string>{"-q", "--forget"} + a, line, 0, "", "", 0, ""},
        // Nothing that a run would find: status 3, the log as it was.
        {std::vector<std::string>{"--forget"} + a, "other \r\n", 0, "", "", 3, SAME},
        {std::vector<std::string>{"--forget"} + a, line, 1, "", "", 3, SAME},
        {std::vector<std::string>{"--forget"} + a, "\032" + line, 0, "", "", 3, SAME},
        {std::vector<std::string>{"--forget"} + a, NO_LOG, 0, "", "", 3, NO_LOG},
        {{"--forget"}, line, 0, BANNER + NO_COMMAND, "", 1, SAME},
        {{"--forget", "/?"}, line, 0, BANNER + USAGE, "", 0, SAME},
        {std::vector<std::string>{"--forget", "-s"} + a, line, 0, "", conflict("-s"), 1, SAME},
        {std::vector<std::string>{"-f", "--forget"} + a, line, 0, "", conflict("--forget"), 1, SAME},
        {{"--forget", "-r"}, line, 0, "", conflict("-r"), 1, SAME},
        {{"-l", "--forget"}, line, 0, "", conflict("--forget"), 1, SAME},
    };
    check(cases);
}

TEST_F(Answers, AForgottenCommandLineStartsOnTheNextCall)
{
    const std::vector<std::string> a = traced("a");
    run(a);
    // A second line after that of "a" keeps it from being the last, so --forget must blank it in
    // place. The listing below then has to pass over the blanked line and show "b" alone.
    run(traced("b"));
    EXPECT_EQ(run(std::vector<std::string>{"--forget"} + a).status, 0);
    EXPECT_EQ(run(std::vector<std::string>{"-s"} + a).status, 3);
    EXPECT_EQ(run({"-l"}).out, as_typed(key_of("b")) + "\n");
    run(a);
    // One start from the first run and one from the run after --forget; a line still found would
    // leave it at 1.
    EXPECT_EQ(starts_of("a"), 2);
    EXPECT_EQ(run(std::vector<std::string>{"-s"} + a).status, 0);
}

TEST_F(Answers, ForgetOnALogThatMayNotBeWrittenFailsAsARunWould)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to run as another user";
    const std::string own = dir + "/own";
    const std::string line = key_of("a") + "\r\n";
    // Written first, while the file is still the test's own; the owner and the mode are changed
    // afterwards.
    write_file(own, line);
    ASSERT_EQ(chown(own.c_str(), NOBODY, NOBODY), 0);
    chmod(own.c_str(), 0444);
    run_options as_nobody;
    as_nobody.as_nobody = true;
    as_nobody.environment = {"KESTO_LOG=" + own};
    const result r = run(std::vector<std::string>{"--forget"} + traced("a"), as_nobody);
    EXPECT_EQ(r.err, "KESTO: cannot write run log " + own + ": Permission denied\n");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(read_file(own), line);
    // "b" is not in the log, so the same unwritable file gives status 3 and no message: the need
    // to write arises only once a line is found.
    const result absent = run(std::vector<std::string>{"--forget"} + traced("b"), as_nobody);
    EXPECT_EQ(absent.err, "");
    EXPECT_EQ(absent.status, 3) << "nothing to take out, nothing to write";
}

// Output that is the whole point of its call is an error when it cannot
// be written, to a full or a closed standard output; a reader that went
// away asked for no more. A run's banner never stops its command.
TEST_F(Answers, OutputThatCannotBeWrittenIsAnErrorUnlessItsReaderWentAway)
{
    if (access("/dev/full", W_OK) != 0)
        GTEST_SKIP() << "/dev/full is missing: no full output to write to";
    // Each kind of output comes with the error that a write to it gives, from which the expected
    // message is built.
    const struct {
        output how;
        int error;
    } unwritable[] = {{output::full, ENOSPC}, {output::closed, EBADF}};
    // The log of each call holds just "a", hence 0 for -s a and 3 for -s b. A reader that went
    // away must leave these statuses as they are, while the other two outputs turn each into 2.
    const struct {
        std::vector<std::string> words;
        int status;  // with output that can be written
    } cases[] = {
        {{"-l"}, 0}, {{"-s", "a"}, 0}, {{"-s", "b"}, 3}, {{"--help"}, 0}, {{"-h", "-l"}, 0}, {{"-V"}, 0}, {{"/?"}, 0},
    };
    for (const auto &u : unwritable)
        for (const auto &c : cases) {
            set_log("a \r\n");
            run_options failing, gone;
            failing.standard_output = u.how;
            gone.standard_output = output::broken_pipe;
            const result failed = run(c.words, failing);
            EXPECT_EQ(failed.status, 2) << shown(c.words) << " " << strerror(u.error);
            EXPECT_EQ(failed.err, "KESTO: cannot write standard output: " + std::string(strerror(u.error)) + "\n")
                << shown(c.words);
            const result quiet = run(c.words, gone);
            EXPECT_EQ(quiet.status, c.status) << shown(c.words);
            EXPECT_EQ(quiet.err, "") << shown(c.words);
            EXPECT_EQ(log_content(), "a \r\n") << shown(c.words);
        }
    // The log still holds only the line "a", which is not the key of the traced command. So the
    // first of these two runs starts it and the second finds it recorded, which makes one start in
    // all, with status 0 both times.
    for (const auto &u : unwritable) {
        run_options failing;
        failing.standard_output = u.how;
        EXPECT_EQ(run(traced("a"), failing).status, 0);
    }
    EXPECT_EQ(starts_of("a"), 1) << "an unwritable output stopped the run";
}

// A call with nothing to write has no output to fail; a call without a
// command keeps the status that says so.
TEST_F(Answers, ACallWithNothingToWriteOrNoCommandKeepsItsStatusWhateverItsOutput)
{
    if (access("/dev/full", W_OK) != 0)
        GTEST_SKIP() << "/dev/full is missing: no full output to write to";
    // With -q the answer of -s is its status alone, and a listing of an empty or absent log has no
    // lines. The call without words does have a usage text to print, but keeps 1 instead of taking
    // the 2 of a failed write.
    const struct {
        std::vector<std::string> words;
        std::string log;  // as set_log takes it
        int status;
    } cases[] = {
        {{"-q", "-s", "a"}, "a \r\n", 0},
        {{"-q", "-s", "b"}, "a \r\n", 3},
        {{"-l"}, "", 0},
        {{"-l"}, NO_LOG, 0},
        {{}, "a \r\n", 1},
    };
    for (output how : {output::full, output::closed})
        for (const auto &c : cases) {
            set_log(c.log);
            run_options options;
            options.standard_output = how;
            const result r = run(c.words, options);
            EXPECT_EQ(r.status, c.status) << shown(c.words) << " " << c.log;
            EXPECT_EQ(r.err, "") << shown(c.words) << " " << c.log;
        }
}

TEST_F(Answers, ACommandTheShellCouldNotFindOrRunSaysSo)
{
    const std::string not_runnable = dir + "/not-runnable";
    write_file(not_runnable, "echo never\n");
    // Without an execute bit the shell finds the file but cannot run it, which it reports as 126;
    // a command it cannot find gives 127.
    chmod(not_runnable.c_str(), 0644);
    // The note names the command's first word, and the call that takes the
    // whole command line out again.
    const auto note = [](const std::string &word, int status, const std::string &forget) {
        return "KESTO: " + word + ": not found or not runnable by the shell (status " + std::to_string(status) +
               "); it counts as started today (kesto --forget " + forget + " takes it out)\n";
    };
    // The command may be one word holding blanks or several words: "kesto-no-such-command two
    // words" is recorded under the same key as its three words, so forget lists them singly. A
    // command that begins with a dash needs "--" in the named call too, or it would be read as an
    // option.
    struct {
        std::vector<std::string> words;
        std::string note;
        std::vector<std::string> forget;  // the words of the call the note names
    } cases[] = {
        {{"-q", "kesto-no-such-command", "x"},
         note("kesto-no-such-command", 127, "kesto-no-such-command x"),
         {"kesto-no-such-command", "x"}},
        {{"-q", "kesto-no-such-command two words"},
         note("kesto-no-such-command", 127, "kesto-no-such-command two words"),
         {"kesto-no-such-command", "two", "words"}},
        {{"-q", not_runnable}, note(not_runnable, 126, not_runnable), {not_runnable}},
        {{"-q", "exit 127"}, note("exit", 127, "exit 127"), {"exit", "127"}},  // a script that ends so is taken for one
        {{"-q", "exit 1"}, "", {}},
        {{"-q", "-f", "exit 126"}, note("exit", 126, "exit 126"), {"exit", "126"}},
        {{"-q", "--", "-kesto-no-such"}, note("-kesto-no-such", 127, "-- -kesto-no-such"), {"--", "-kesto-no-such"}},
    };
    for (const auto &c : cases) {
        // A line left by an earlier case would make the call skip its command, and no note would
        // come.
        unlink(log.c_str());
        const result r = run(c.words);
        EXPECT_EQ(r.status, 0) << shown(c.words);
        EXPECT_GE(r.err.size(), c.note.size()) << shown(c.words);
        // Only the end of the error output is compared, as the shell may print its own complaint
        // first. The std::min keeps the start at 0 when the output is shorter than the note; the
        // unsigned subtraction would otherwise wrap round and substr would throw.
        EXPECT_EQ(r.err.substr(r.err.size() - std::min(r.err.size(), c.note.size())), c.note) << shown(c.words);
        // An empty note matches the end of any output, so the case of status 1 needs this check
        // for complete silence.
        if (c.note.empty())
            EXPECT_EQ(r.err, "") << shown(c.words);
        EXPECT_NE(read_file(log), "") << shown(c.words) << ": the line stays recorded";
        if (!c.forget.empty()) {
            // Carries out the advice of the note, to prove that the named words lead to the
            // recorded key; the -s call after it must then find nothing.
            const result forgotten = run(std::vector<std::string>{"--forget"} + c.forget);
            EXPECT_EQ(forgotten.status, 0) << shown(c.words) << ": the call the note names takes nothing out";
            EXPECT_EQ(run(std::vector<std::string>{"-s"} + c.forget).status, 3) << shown(c.words);
        }
    }
    unlink(log.c_str());
    // With -r the command's own 127 is handed on, where the plain runs above end with 0. The note
    // would be wrong here, since the line it says counts as started is already gone.
    const result retried = run({"-q", "-r", "kesto-no-such-command"});
    EXPECT_EQ(retried.status, 127);
    EXPECT_EQ(retried.err.find("KESTO:"), std::string::npos) << retried.err;
    EXPECT_EQ(read_file(log), "") << "under -r the line is taken out instead";
}

}  // namespace
