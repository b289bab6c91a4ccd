// The program built with KESTO_USER_LOG, end to end: each user's run log
// among their own state files, its directories made by the call that
// records.
#include "e2e_fixture.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

// An entry of run_options::environment without "=" takes the variable out
// of the program's environment (glibc's putenv).
const std::string NO_XDG = "XDG_STATE_HOME", NO_HOME = "HOME", NO_KESTO_LOG = "KESTO_LOG";

// Gives the permission bits with set-user-ID, set-group-ID and sticky, without the file type. A
// path that cannot be looked at gives 0, so a directory that was never made fails a comparison
// with 0700 instead of passing unnoticed.
mode_t mode_of(const std::string &path)
{
    struct stat status;
    return stat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

// Runs the tests on the build with KESTO_USER_LOG, written over the program after the base's
// set-up has run. Each test chooses where the log goes through the environment it passes to run.
class UserLog : public Kesto {
protected:
    void SetUp() override
    {
        Kesto::SetUp();
        write_file(program, read_file(KESTO_USER_LOG_PROGRAM));
        home = dir + "/home";
        state = dir + "/state";
    }

    // The environment that leaves only the given settings of the three
    // variables that place the log.
    static run_options with(const std::string &xdg, const std::string &home_setting,
                            const std::string &kesto_log = NO_KESTO_LOG)
    {
        // An entry without "=" removes its variable, so by default a KESTO_LOG set in the tester's
        // own environment cannot redirect the log.
        return {{xdg, home_setting, kesto_log}};
    }

    // Paths only: set-up creates neither, so a test can tell whether the program made them.
    std::string home, state;
};

TEST_F(UserLog, TheLogIsTheUsersOwnAmongTheirStateFiles)
{
    struct {
        std::string xdg, home_setting, log, made;  // made: the first directory the call creates
    } cases[] = {
        {"XDG_STATE_HOME=" + dir + "/state", "HOME=" + dir + "/home", dir + "/state/kesto/KESTO.LOG", dir + "/state"},
        {"XDG_STATE_HOME=" + dir + "/state", NO_HOME, dir + "/state/kesto/KESTO.LOG", dir + "/state"},
        {"XDG_STATE_HOME=state", "HOME=" + dir + "/home", dir + "/home/.local/state/kesto/KESTO.LOG",
         dir + "/home/.local"},
        {"XDG_STATE_HOME=", "HOME=" + dir + "/home", dir + "/home/.local/state/kesto/KESTO.LOG", dir + "/home/.local"},
        {NO_XDG, "HOME=" + dir + "/home", dir + "/home/.local/state/kesto/KESTO.LOG", dir + "/home/.local"},
    };
    ASSERT_EQ(mkdir(home.c_str(), 0755), 0);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.xdg + " " + c.home_setting);
        const std::string remove = "rm -rf '" + c.made + "' '" + trace + "'";
        ASSERT_EQ(system(remove.c_str()), 0);
        const result first = run(traced("x"), with(c.xdg, c.home_setting));
        EXPECT_EQ(first.err, "");
        EXPECT_EQ(first.status, 0);
        EXPECT_EQ(read_file(c.log), key_of("x") + "\r\n");
        for (std::string made = c.log.substr(0, c.log.rfind('/')); made.size() >= c.made.size();
             made = made.substr(0, made.rfind('/')))
            EXPECT_EQ(mode_of(made), 0700u) << made;
        EXPECT_EQ(run(traced("x"), with(c.xdg, c.home_setting)).status, 0);
        EXPECT_EQ(starts_of("x"), 1);
        EXPECT_EQ(run({"-l"}, with(c.xdg, c.home_setting)).out, as_typed(key_of("x")) + "\n");
        EXPECT_FALSE(exists(log)) << "nothing beside the program";
    }
}

// The home directory is the system's to make: a HOME that does not exist,
// as a service's /nonexistent, is said and nothing is made, also where
// XDG_STATE_HOME lies in it, however its path is spelt; an absolute
// XDG_STATE_HOME elsewhere, which the user named, is made.
TEST_F(UserLog, AMissingHomeIsNeverMade)
{
    const struct {
        std::vector<std::string> period;
        std::string xdg, home_setting, log;
    } cases[] = {
        {{}, NO_XDG, home, home + "/.local/state/kesto/KESTO.LOG"},
        {{}, NO_XDG, home + "/", home + "//.local/state/kesto/KESTO.LOG"},
        {{"-p", "week"}, home + "/.local/state", home, home + "/.local/state/kesto/KESTO.WK"},
        {{}, home, home + "/", home + "/kesto/KESTO.LOG"},
        {{}, dir + "//home//.local/state", home, dir + "//home//.local/state/kesto/KESTO.LOG"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.xdg + " " + c.home_setting);
        const std::string xdg = c.xdg == NO_XDG ? NO_XDG : "XDG_STATE_HOME=" + c.xdg;
        const result r = run(c.period + traced("x"), with(xdg, "HOME=" + c.home_setting));
        EXPECT_EQ(r.err, "KESTO: cannot create the directories of run log " + c.log + ": HOME=" + c.home_setting +
                             " does not exist (set KESTO_LOG to another file of your own)\n");
        EXPECT_EQ(r.status, 2);
        EXPECT_FALSE(exists(home));
        EXPECT_EQ(starts_of("x"), 0);
    }
    ASSERT_EQ(run(traced("x"), with("XDG_STATE_HOME=" + state + "/deeper", "HOME=" + home)).status, 0);
    EXPECT_EQ(read_file(state + "/deeper/kesto/KESTO.LOG"), key_of("x") + "\r\n");
    // A name that only begins as HOME's does is another directory.
    ASSERT_EQ(run(traced("y"), with("XDG_STATE_HOME=" + home + "less", "HOME=" + home)).status, 0);
    EXPECT_EQ(read_file(home + "less/kesto/KESTO.LOG"), key_of("y") + "\r\n");
    EXPECT_FALSE(exists(home));
}

// Root with another user's HOME (as sudo keeps it on some systems) makes
// nothing in that user's directories, on the way from HOME or
// XDG_STATE_HOME down to the log: a directory or a log of root's there
// would make that user's own calls fail. The user's own call then works.
TEST_F(UserLog, NothingIsMadeInAnotherUsersDirectory)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to own directories as another user";
    constexpr uid_t NO_NAME = 54321;  // a user without an entry in the user database
    const std::string local = home + "/.local", kesto_dir = home + "/.local/state/kesto";
    const struct {
        std::vector<std::string> existing;  // made before the call, in order, owned by owner
        uid_t owner;
        std::vector<std::string> period;
        std::string xdg, log, foreign;  // foreign: the directory the message names
    } cases[] = {
        {{home}, NOBODY, {}, NO_XDG, kesto_dir + "/KESTO.LOG", home},
        {{home, local}, NOBODY, {}, NO_XDG, kesto_dir + "/KESTO.LOG", local},
        {{home, local, local + "/state", kesto_dir}, NOBODY, {}, NO_XDG, kesto_dir + "/KESTO.LOG", kesto_dir},
        {{home, local, local + "/state", kesto_dir},
         NOBODY,
         {"-p", "month"},
         NO_XDG,
         kesto_dir + "/KESTO.MO",
         kesto_dir},
        // XDG_STATE_HOME in HOME: from HOME down, the way XDG_STATE_HOME
        // would be made too.
        {{home}, NOBODY, {}, "XDG_STATE_HOME=" + local + "/state", kesto_dir + "/KESTO.LOG", home},
        {{state}, NOBODY, {}, "XDG_STATE_HOME=" + state, state + "/kesto/KESTO.LOG", state},
        {{home}, NO_NAME, {}, NO_XDG, kesto_dir + "/KESTO.LOG", home},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.log + " in " + c.foreign);
        ASSERT_EQ(system(("rm -rf '" + home + "' '" + state + "'").c_str()), 0);
        for (const std::string &made : c.existing) {
            ASSERT_EQ(mkdir(made.c_str(), 0755), 0) << made;
            ASSERT_EQ(chown(made.c_str(), c.owner, c.owner), 0) << made;
        }
        const run_options as_root = with(c.xdg, "HOME=" + home);
        const result r = run(c.period + traced("x"), as_root);
        const std::string owner = c.owner == NOBODY ? "nobody" : std::to_string(c.owner);
        EXPECT_EQ(r.err, "KESTO: cannot create the run log " + c.log + ": " + c.foreign + " is owned by " + owner +
                             " (set KESTO_LOG to a file of your own)\n");
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(starts_of("x"), 0);
        const std::string deepest = c.existing.back();
        EXPECT_EQ(system(("test -z \"$(ls -A '" + deepest + "')\"").c_str()), 0) << "something was made in " << deepest;
        if (c.owner != NOBODY)
            continue;
        run_options as_owner = as_root;
        as_owner.as_nobody = true;
        EXPECT_EQ(run(c.period + std::vector<std::string>{"true"}, as_owner).status, 0);
        struct stat status;
        ASSERT_EQ(stat(c.log.c_str(), &status), 0);
        EXPECT_EQ(status.st_uid, NOBODY);
    }
}

// The directories above HOME are the system's, whoever owns them; root's
// own directories in another user's HOME take root's log.
TEST_F(UserLog, DirectoriesAboveHomeAndOnesOwnStillTakeTheLog)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to own directories as another user";
    const std::string system = dir + "/system", inner = system + "/home", roots = home + "/.local";
    ASSERT_EQ(mkdir(system.c_str(), 0755), 0);
    ASSERT_EQ(chown(system.c_str(), NOBODY, NOBODY), 0);
    ASSERT_EQ(mkdir(inner.c_str(), 0755), 0);
    EXPECT_EQ(run(traced("x"), with(NO_XDG, "HOME=" + inner)).status, 0);
    EXPECT_EQ(read_file(inner + "/.local/state/kesto/KESTO.LOG"), key_of("x") + "\r\n");

    ASSERT_EQ(mkdir(home.c_str(), 0755), 0);
    ASSERT_EQ(chown(home.c_str(), NOBODY, NOBODY), 0);
    ASSERT_EQ(mkdir(roots.c_str(), 0700), 0);
    EXPECT_EQ(run(traced("y"), with(NO_XDG, "HOME=" + home)).status, 0);
    EXPECT_EQ(read_file(roots + "/state/kesto/KESTO.LOG"), key_of("y") + "\r\n");
}

TEST_F(UserLog, ExistingDirectoriesStayAsTheyAre)
{
    // Both modes differ from the 0700 the program gives to directories it makes, so a change to
    // either would show.
    mkdir(state.c_str(), 0755);
    mkdir((state + "/kesto").c_str(), 0750);
    ASSERT_EQ(run(traced("x"), with("XDG_STATE_HOME=" + state, NO_HOME)).status, 0);
    EXPECT_EQ(mode_of(state), 0755u);
    EXPECT_EQ(mode_of(state + "/kesto"), 0750u);
    EXPECT_EQ(mode_of(state + "/kesto/KESTO.LOG"), 0600u);
}

TEST_F(UserLog, KestoLogStillNamesTheLogAndItsDirectoryIsNotMade)
{
    const std::string own = dir + "/own.log";
    ASSERT_EQ(run(traced("x"), with("XDG_STATE_HOME=" + state, NO_HOME, "KESTO_LOG=" + own)).status, 0);
    EXPECT_EQ(read_file(own), key_of("x") + "\r\n");
    EXPECT_FALSE(exists(state));

    // The parent directory is absent here. Directories are made only for the default place, so a
    // named log fails at its open.
    const std::string missing = dir + "/none/own.log";
    const result r = run(traced("y"), with("XDG_STATE_HOME=" + state, NO_HOME, "KESTO_LOG=" + missing));
    EXPECT_EQ(r.err, "KESTO: cannot open run log " + missing + ": No such file or directory\n");
    EXPECT_EQ(r.status, 2);
    EXPECT_FALSE(exists(dir + "/none"));
    EXPECT_EQ(starts_of("y"), 0);
}

TEST_F(UserLog, WithoutAPlaceForTheLogNothingStarts)
{
    const std::string no_place = "KESTO: cannot place the run log: neither XDG_STATE_HOME nor HOME is an absolute "
                                 "path (set KESTO_LOG to a file of your own)\n";
    // This path has 4086 characters and "/kesto" brings it to 4092, still within the limit. Only
    // "/KESTO.LOG" takes it to 4102, so the check has to count the file name too.
    const std::string too_long = "/" + std::string(4085, 'x');
    struct {
        std::string xdg, home_setting, err;
    } cases[] = {
        {NO_XDG, NO_HOME, no_place},
        {"XDG_STATE_HOME=", "HOME=", no_place},
        {"XDG_STATE_HOME=state", "HOME=home", no_place},
        {"XDG_STATE_HOME=" + too_long, NO_HOME,
         "KESTO: cannot place the run log among your state files: its path would be longer than 4095 characters "
         "(set KESTO_LOG to a shorter path)\n"},
    };
    // Refusal must come before the command starts, and the log must not fall back to a place
    // beside the program.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.xdg + " " + c.home_setting);
        const result r = run(traced("x"), with(c.xdg, c.home_setting));
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(starts_of("x"), 0);
        EXPECT_FALSE(exists(log));
    }
}

TEST_F(UserLog, OnlyACallThatRecordsMakesTheDirectories)
{
    const run_options placed = with("XDG_STATE_HOME=" + state, NO_HOME);
    for (const std::vector<std::string> &words : std::vector<std::vector<std::string>>{{"-l"}, {"--help"}, {"-q"}}) {
        const result r = run(words, placed);
        EXPECT_EQ(r.err, "") << words[0];
        EXPECT_FALSE(exists(state)) << words[0];
    }
    // Listing a log that does not exist yet prints nothing and is no error.
    EXPECT_EQ(run({"-l"}, placed).out, "");
}

TEST_F(UserLog, AnUnusableStatePathIsRefusedWithItsReason)
{
    // A directory of the user's own that the user may not write to: run as
    // nobody where the test runs as root, who may write anywhere.
    mkdir(state.c_str(), 0555);
    if (geteuid() == 0)
        ASSERT_EQ(chown(state.c_str(), NOBODY, NOBODY), 0);
    run_options unwritable = with("XDG_STATE_HOME=" + state, NO_HOME);
    unwritable.as_nobody = geteuid() == 0;
    const std::string in_state = state + "/kesto/KESTO.LOG";
    result r = run(traced("x"), unwritable);
    EXPECT_EQ(r.err, "KESTO: cannot create the directories of run log " + in_state +
                         ": Permission denied (set KESTO_LOG to another file of your own)\n");
    EXPECT_EQ(r.status, 2);
    EXPECT_FALSE(exists(state + "/kesto"));

    const std::string in_file = dir + "/file/kesto/KESTO.LOG";
    write_file(dir + "/file", "a file where a directory belongs");
    r = run(traced("x"), with("XDG_STATE_HOME=" + dir + "/file", NO_HOME));
    EXPECT_EQ(r.err, "KESTO: cannot open run log " + in_file +
                         ": Not a directory (set KESTO_LOG to another file of your own)\n");
    EXPECT_EQ(r.status, 2);

    // The log keeps the rules of every log: never reached through a
    // symbolic link.
    const std::string linked = home + "/.local/state/kesto/KESTO.LOG";
    ASSERT_EQ(system(("mkdir -p '" + home + "/.local/state/kesto'").c_str()), 0);
    write_file(dir + "/elsewhere", "");
    ASSERT_EQ(symlink((dir + "/elsewhere").c_str(), linked.c_str()), 0);
    r = run(traced("x"), with(NO_XDG, "HOME=" + home));
    EXPECT_EQ(r.err, "KESTO: cannot open run log " + linked +
                         ": a symbolic link (set KESTO_LOG to another file of your own)\n");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(starts_of("x"), 0);
    EXPECT_EQ(read_file(dir + "/elsewhere"), "");
}

}  // namespace
