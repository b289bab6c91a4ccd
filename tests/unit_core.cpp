// The core's pure functions: the command key, the log path, the day test and
// the search of the run log; and the POSIX layer's reading of a mount's lock
// options.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cmdline.h"
#include "log_search.h"
#include "posix.h"
#include "run_log.h"

namespace {

std::string key_of(std::vector<std::string> words)
{
    std::vector<char *> arglist{const_cast<char *>("/bin/kesto")};
    for (auto &word : words)
        arglist.push_back(word.data());
    arglist.push_back(nullptr);
    const char *key = kesto::cmdl2str(arglist.data());
    return key == nullptr ? "<too long>" : key;
}

TEST(CommandKey, EveryWordIsFollowedByOneBlank)
{
    struct {
        std::vector<std::string> words;
        std::string key;
    } cases[] = {
        {{"x"}, "x "},
        {{"a", "b"}, "a b "},
        {{"chkdsk", "/f"}, "chkdsk /f "},
        {{"CaSe", "\xe9t\xe9"}, "CaSe \xe9t\xe9 "},
        {{"two words", "x"}, "two words x "},
    };
    for (const auto &c : cases)
        EXPECT_EQ(key_of(c.words), c.key);
}

TEST(CommandKey, LongestKeyFitsAndOneMoreIsRefused)
{
    const int longest = platform::KEY_SIZE - 1;
    EXPECT_EQ(key_of({std::string(longest - 1, 'k')}).size(), static_cast<size_t>(longest));
    EXPECT_EQ(key_of({std::string(longest, 'k')}), "<too long>");
    EXPECT_EQ(key_of({std::string(longest / 2, 'k'), std::string(longest / 2, 'k')}), "<too long>");
}

std::string log_path_for(const std::string &program)
{
    char dbase_filename[platform::LOG_PATH_SIZE] = "KESTO";
    if (!kesto::find_dbase(dbase_filename, "LOG", program.c_str()))
        return std::string("<refused> ") + dbase_filename;
    return dbase_filename;
}

TEST(LogPath, SitsInTheProgramsDirectoryWhoseCaseIsKept)
{
    struct {
        std::string program, log;
    } cases[] = {
        {"/home/user/bin/kesto", "/home/user/bin/KESTO.LOG"},
        {"/home/User/Bin/renamed", "/home/User/Bin/KESTO.LOG"},
        {"/kesto", "/KESTO.LOG"},
        {"C:\\util\\kesto.exe", "C:\\util\\KESTO.LOG"},
        {"C:/tools/kesto.exe", "C:/tools/KESTO.LOG"},
        {"C:\\KESTO.EXE", "C:\\KESTO.LOG"},
        {"C:kesto.exe", "C:KESTO.LOG"},
        {"kesto", "KESTO.LOG"},
        {"", "KESTO.LOG"},
        {"  /opt/k/kesto", "/opt/k/KESTO.LOG"},
        {"/a/b.c/kesto.d", "/a/b.c/KESTO.LOG"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(log_path_for(c.program), c.log) << c.program;
}

TEST(LogPath, ThatDoesNotFitIsRefusedNotCut)
{
    const int size = platform::LOG_PATH_SIZE;
    const std::string dir(size - 2 - 9, 'd');  // leaves room for "/KESTO.LOG" but one
    EXPECT_EQ(log_path_for("/" + dir.substr(1) + "/kesto"), "/" + dir.substr(1) + "/KESTO.LOG");
    EXPECT_EQ(log_path_for("/" + dir + "/kesto"), "<refused> KESTO");
    EXPECT_EQ(log_path_for("/" + std::string(size, 'p')), "<refused> KESTO");
}

platform::ftime file_date(unsigned year, unsigned month, unsigned day, unsigned hour = 12, unsigned minute = 0)
{
    platform::ftime ft{};
    ft.ft_year = year - 1980;
    ft.ft_month = month;
    ft.ft_day = day;
    ft.ft_hour = hour;
    ft.ft_min = minute;
    return ft;
}

TEST(DayTest, OnlyTheCalendarDayCounts)
{
    const platform::date today{2026, 22, 12};
    struct {
        platform::ftime ft;
        int same;
    } cases[] = {
        {file_date(2026, 12, 22), 1}, {file_date(2026, 12, 22, 0, 0), 1}, {file_date(2026, 12, 22, 23, 59), 1},
        {file_date(2025, 12, 22), 0}, {file_date(2026, 11, 22), 0},       {file_date(2026, 12, 21, 23, 59), 0},
        {file_date(2026, 12, 23), 0}, {file_date(2027, 12, 22), 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(kesto::dates_match(c.ft, today), c.same)
            << c.ft.ft_year + 1980 << "-" << c.ft.ft_month << "-" << c.ft.ft_day;
}

// Whether the log's bytes hold the key, fed in blocks of the given size.
bool log_holds(const std::string &log, const std::string &key, size_t block)
{
    kesto::log_search search;
    kesto::search_begin(search, key.c_str());
    for (size_t at = 0; at < log.size() && !kesto::search_done(search); at += block)
        kesto::search_feed(search, log.data() + at, static_cast<int>(std::min(block, log.size() - at)));
    return kesto::search_found(search);
}

TEST(LogSearch, TakesTheLogAsTextAndEveryLineWhole)
{
    const std::string longer(300, 'L');
    struct {
        const char *what;
        std::string log, key;
        bool found;
    } cases[] = {
        {"empty log", "", "a ", false},
        {"the only line", "a \r\n", "a ", true},
        {"a later line", "b \r\nc \r\na \r\n", "a ", true},
        {"a-z folded", "CHKDSK /F \r\n", "chkdsk /f ", true},
        {"only a-z folded", "\xc9T\xc9 \r\n", "\xe9t\xe9 ", false},
        {"brackets are not letters", "[ \r\n", "{ ", false},
        {"trailing blank matters", "a\r\n", "a ", false},
        {"line longer than key", "a b \r\n", "a ", false},
        {"line shorter than key", "a \r\n", "a b ", false},
        {"bare line feeds", "x \na \n", "a ", true},
        {"carriage returns dropped anywhere", "a\r \r\r\n", "a ", true},
        {"last line without line end", "b \r\na ", "a ", true},
        {"last line without line end, longer", "b \r\na b", "a ", false},
        {"stops at Ctrl-Z",
         "b \r\n\x1a"
         "a \r\n",
         "a ", false},
        {"Ctrl-Z ends the last line",
         "a \x1a"
         "b\r\n",
         "a ", true},
        {"long line compared whole", longer + "\r\n", longer, true},
        {"no piece of a long line", longer + "a \r\n", "a ", false},
        {"no piece of a long line, first part", std::string(254, 'a') + "b\r\n", std::string(254, 'a'), false},
        {"a key with a line end is never found", "a\r\nb \r\n", "a\nb ", false},
        {"a key with a carriage return is never found", "a\r\n", "a\r", false},
        {"a zero byte is a byte", std::string("a\0 \r\n", 5), "a ", false},
    };
    for (const auto &c : cases)
        for (size_t block : {size_t{1}, size_t{3}, size_t{8}, size_t{65536}})
            EXPECT_EQ(log_holds(c.log, c.key, block), c.found) << c.what << ", blocks of " << block;
}

// Lines as /proc/self/mountinfo gives them for NFS mounts of Debian's 6.1
// kernel, the super options shortened.
constexpr char V3_NOLOCK[] = "61 29 0:53 / /home rw,relatime shared:33 - nfs 10.0.0.1:/home "
                             "rw,vers=3,rsize=1048576,hard,nolock,proto=tcp,local_lock=all,addr=10.0.0.1\n";
constexpr char V4[] = "62 29 0:54 / /srv rw,relatime shared:34 - nfs4 10.0.0.1:/srv "
                      "rw,vers=4.2,hard,proto=tcp,clientaddr=10.0.0.2,local_lock=none,addr=10.0.0.1\n";
constexpr char ROOT[] = "24 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw,errors=remount-ro\n";
const std::string NOT_LISTED = "<not listed>";

TEST(MountLockOptions, AreThoseOfTheLogsOwnMount)
{
    struct {
        const char *what;
        std::string mountinfo;
        unsigned major, minor;
        std::string option;
    } cases[] = {
        {"v3 with nolock, which shows local_lock=all too", std::string(ROOT) + V3_NOLOCK + V4, 0, 53, "nolock"},
        {"v4, locks on the server", std::string(ROOT) + V3_NOLOCK + V4, 0, 54, ""},
        {"a local disk", std::string(ROOT) + V3_NOLOCK, 8, 1, ""},
        {"a device not listed", std::string(ROOT) + V3_NOLOCK, 0, 5, NOT_LISTED},
        {"a device that only begins like one listed", V3_NOLOCK, 0, 5, NOT_LISTED},
        {"a major number that only ends like one listed", V3_NOLOCK, 10, 53, NOT_LISTED},
        {"the first of two mounts of one device",
         std::string(V3_NOLOCK) + "63 29 0:53 /a /b rw - nfs s:/ rw,local_lock=none\n", 0, 53, "nolock"},
        {"local_lock=flock", "70 29 0:60 / /m rw - nfs s:/m rw,vers=3,local_lock=flock\n", 0, 60, "local_lock=flock"},
        {"local_lock=all without nolock", "70 29 0:60 / /m rw - nfs s:/m rw,local_lock=all,vers=3\n", 0, 60,
         "local_lock=all"},
        {"local_lock=posix: flock reaches the server", "70 29 0:60 / /m rw - nfs s:/m rw,local_lock=posix\n", 0, 60,
         ""},
        {"nolock among the mount's own options", "70 29 0:60 / /m rw,nolock - nfs s:/m rw,vers=3\n", 0, 60, "nolock"},
        {"no optional fields", "70 29 0:60 / /m rw - nfs s:/m rw,nolock\n", 0, 60, "nolock"},
        {"several optional fields", "70 29 0:60 / /m rw shared:1 master:2 - nfs s:/m rw,nolock\n", 0, 60, "nolock"},
        {"nolock only in the mount point's name", "70 29 0:60 / /mnt/a,nolock rw - nfs s:/m rw,local_lock=none\n", 0,
         60, ""},
        {"nolock only in the source's name", "70 29 0:60 / /m rw - nfs s:/nolock rw,local_lock=none\n", 0, 60, ""},
        {"an option that only begins like nolock", "70 29 0:60 / /m rw - nfs s:/m rw,nolockd\n", 0, 60, ""},
        {"the last line without its line end", std::string(ROOT) + "70 29 0:60 / /m rw - nfs s:/m rw,nolock", 0, 60,
         "nolock"},
        {"a line cut short before its file system's options", "70 29 0:60 / /m rw - nfs\n", 0, 60, ""},
        {"nothing", "", 0, 53, NOT_LISTED},
    };
    for (const auto &c : cases) {
        const char *option = NOT_LISTED.c_str();
        const bool listed =
            platform::mount_local_lock(c.mountinfo.data(), c.mountinfo.size(), c.major, c.minor, option);
        EXPECT_EQ(std::string(option), c.option) << c.what;
        EXPECT_EQ(listed, c.option != NOT_LISTED) << c.what;
    }
}

}  // namespace
