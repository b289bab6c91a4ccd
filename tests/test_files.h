// What the tests of the program share, the end-to-end fixture and the fault
// tests alike: whole files and their dates, the directory that holds a
// test's files, and the end of a process that a test started.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

// --- Whole files

// The directory for a test's files: TMPDIR, as every program takes it, or
// /tmp.
inline std::string temporary_directory()
{
    const char *named = getenv("TMPDIR");
    return named != nullptr && named[0] == '/' ? named : "/tmp";
}

// A new directory of the test's own in the temporary directory, its name
// beginning with prefix; an empty text when it cannot be made.
inline std::string make_test_directory(const std::string &prefix)
{
    std::string name = temporary_directory() + "/" + prefix + "-XXXXXX";
    return mkdtemp(name.data()) != nullptr ? name : "";
}

// Removes the directory at path with all it holds, also the directories in
// it that a test left its user unable to write to; true when it is gone.
inline bool remove_tree(const std::string &path)
{
    const std::string remove = "chmod -R u+rwX '" + path + "' && rm -rf '" + path + "'";
    return system(remove.c_str()) == 0;
}

inline std::string read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

inline void write_file(const std::string &path, const std::string &content)
{
    std::ofstream(path, std::ios::binary) << content;
}

// --- Their dates

// The modification time of the file at path, or -1 when there is none.
inline time_t mtime_of(const std::string &path)
{
    struct stat status;
    return stat(path.c_str(), &status) == 0 ? status.st_mtime : -1;
}

// Dates the file at path when; true when the file system then holds that
// date as it is.
inline bool set_mtime(const std::string &path, time_t when)
{
    const struct timespec times[2] = {{when, 0}, {when, 0}};
    return utimensat(AT_FDCWD, path.c_str(), times, 0) == 0 && mtime_of(path) == when;
}

// Local time on the given day, at the given time of day; a day past the
// month's last, or before its first, counts on into the next or back into
// the one before.
inline time_t local_date(int year, int month, int day, int hour, int minute, int second)
{
    struct tm at = {};
    at.tm_year = year - 1900;
    at.tm_mon = month - 1;
    at.tm_mday = day;
    at.tm_hour = hour;
    at.tm_min = minute;
    at.tm_sec = second;
    at.tm_isdst = -1;
    return mktime(&at);
}

// Now, as the local clock shows it.
inline struct tm local_now()
{
    const time_t now = time(nullptr);
    struct tm at;
    localtime_r(&now, &at);
    return at;
}

// Local time today (days_back = 0) or earlier, at the given time of day.
inline time_t local_time(int days_back, int hour, int minute, int second)
{
    const struct tm now = local_now();
    return local_date(now.tm_year + 1900, now.tm_mon + 1, now.tm_mday - days_back, hour, minute, second);
}

// --- The processes a test starts

// Waits for the process child to end: its exit status, or -1 when it did
// not exit but was ended by a signal (or was no child to wait for).
inline int wait_for(pid_t child)
{
    int status;
    if (waitpid(child, &status, 0) != child)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
