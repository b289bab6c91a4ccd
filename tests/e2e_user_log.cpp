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

mode_t mode_of(const std::string &path)
{
    struct stat status;
    return stat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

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
        return {{xdg, home_setting, kesto_log}};
    }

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
// as a service's /nonexistent, is said and nothing is made; an absolute
// XDG_STATE_HOME that the user named is made.
TEST_F(UserLog, AMissingHomeIsNeverMade)
{
    for (const std::string &missing : {home, home + "/"}) {
        SCOPED_TRACE(missing);
        const result r = run(traced("x"), with(NO_XDG, "HOME=" + missing));
        EXPECT_EQ(r.err, "KESTO: cannot create the directories of run log " + missing +
                             "/.local/state/kesto/KESTO.LOG: HOME=" + missing +
                             " does not exist (set KESTO_LOG to another file of your own)\n");
        EXPECT_EQ(r.status, 2);
        EXPECT_FALSE(exists(home));
        EXPECT_EQ(starts_of("x"), 0);
    }
    ASSERT_EQ(run(traced("x"), with("XDG_STATE_HOME=" + state + "/deeper", "HOME=" + home)).status, 0);
    EXPECT_EQ(read_file(state + "/deeper/kesto/KESTO.LOG"), key_of("x") + "\r\n");
    EXPECT_FALSE(exists(home));
}

TEST_F(UserLog, ExistingDirectoriesStayAsTheyAre)
{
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
    EXPECT_EQ(run({"-l"}, placed).out, "");
}

TEST_F(UserLog, AnUnusableStatePathIsRefusedWithItsReason)
{
    // A directory the user may not write to: root's, for a run as nobody.
    mkdir(state.c_str(), geteuid() == 0 ? 0755 : 0555);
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
