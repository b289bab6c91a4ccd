// The machine services for POSIX hosts.
#include "posix.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/auxv.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "platform.h"

extern char **environ;

namespace platform {

system_calls sys = {
    [](const char *path, int flags, mode_t mode) { return ::open(path, flags, mode); },
    ::fstat, ::flock, ::read, ::write, ::ftruncate, ::lseek, ::close, ::time,
};

namespace {

const char *reason = "";

// The log the lock is held on. Its descriptor serves reading it too, so that
// taking the date and searching the log open nothing more. No descriptor is
// opened close-on-exec, which costs musl a system call more: every one is
// closed before the command starts.
struct locked_log {
    int fd = -1;
    const char *path;     // the caller's, kept until log_unlock: a copy would
                          // be a page more to touch on every call
    struct stat status;   // as the lock found the file
    bool status_current;  // the log has not been opened for writing since
    bool moved;           // read or moved since handed out at its start
};
locked_log locked;

// A signal whose disposition this program changes, and how it was handled
// when the program started: the command starts with that.
struct start_action {
    int number;
    bool changed;
    struct sigaction action;
};
start_action broken_pipe, interrupt, quit, child_ended;

// Set by the child when the interpreter cannot be started.
volatile int start_error;

bool fail(int error)
{
    reason = strerror(error);
    return false;
}

void write_ignoring_errors(int fd, const char *text)
{
    size_t left = strlen(text);
    while (left > 0) {
        const ssize_t done = write(fd, text, left);
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
            return;
        text += done;
        left -= static_cast<size_t>(done);
    }
}

// Why a file of this status is not one the user may keep the run log in, or
// null when it is. Only a regular file of the user's own with no other name
// is safe in a directory that others can write to. The effective user is the
// one the system started the program with: it never changes it.
const char *refusal(const struct stat &status)
{
    if (S_ISDIR(status.st_mode))
        return strerror(EISDIR);
    if (!S_ISREG(status.st_mode))
        return "not a regular file";
    if (status.st_uid != getauxval(AT_EUID))
        return "owned by another user";
    if (status.st_nlink != 1)
        return "linked under another name too";
    return nullptr;
}

// Opens path, never through a symbolic link in its last component, and
// without waiting for a writer if it is a FIFO. On failure the reason is set,
// and errno is ENOENT only when nothing is at the path.
int open_log_file(const char *path, int flags)
{
    // A log readable by others would tell them every command line, and let
    // them hold its lock so that no call of the owner's gets past it.
    const int fd = sys.open(path, flags | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK, 0600);
    if (fd < 0)
        reason = errno == ELOOP ? "a symbolic link" : strerror(errno);
    return fd;
}

// True when the open file fd is one the user may keep the log in, which
// status then describes. Otherwise the reason is set.
bool usable(int fd, struct stat &status)
{
    if (sys.fstat(fd, &status) != 0)
        return fail(errno);
    const char *refused = refusal(status);
    if (refused == nullptr)
        return true;
    reason = refused;
    errno = EPERM;
    return false;
}

// Opens path, the user's own regular file; anything else is refused before
// anything is read or written. Fails as open_log_file does.
int open_own_file(const char *path, int flags)
{
    const int fd = open_log_file(path, flags);
    struct stat status;
    if (fd < 0 || usable(fd, status))
        return fd;
    sys.close(fd);
    return -1;
}

bool lock_exclusively(int fd)
{
    int locked_now;
    do
        locked_now = sys.flock(fd, LOCK_EX);
    while (locked_now != 0 && errno == EINTR);
    return locked_now == 0 || fail(errno);
}

bool is_locked(const char *path)
{
    return locked.fd >= 0 && strcmp(path, locked.path) == 0;
}

// Hands out the lock's descriptor, at the start of the log, for reading it.
open_result reuse_lock(file_handle &file)
{
    if (locked.moved && sys.lseek(locked.fd, 0, SEEK_SET) != 0) {
        fail(errno);
        return open_result::failed;
    }
    locked.moved = false;
    file = locked.fd;
    return open_result::opened;
}

// Handles signal number with handler from now on, and remembers how it was
// handled before.
void handle_signal(start_action &kept, int number, void (*handler)(int))
{
    struct sigaction replacement = {};
    replacement.sa_handler = handler;
    kept.number = number;
    sigaction(number, &replacement, &kept.action);
    kept.changed = kept.action.sa_handler != handler;
}

void restore_start_action(const start_action &kept)
{
    if (kept.changed)
        sigaction(kept.number, &kept.action, nullptr);
}

// Starts the interpreter in a child that shares this process's memory until
// it has started, so that it costs no copy of this process, and so that it
// can leave start_error behind when it fails. A new process image could be
// given the dispositions this program started with only through this child:
// posix_spawn cannot make a signal ignored.
pid_t start_interpreter(char *const argv[])
{
    start_error = 0;
    const pid_t child = vfork();
    if (child == 0) {
        restore_start_action(broken_pipe);
        restore_start_action(interrupt);
        restore_start_action(quit);
        restore_start_action(child_ended);
        if (locked.fd >= 0)  // the lock is not the command's to hold
            close(locked.fd);
        execve(INTERPRETER_NAME, argv, environ);
        start_error = errno;
        _exit(127);
    }
    return child;
}

// The local time now. It is taken apart once a second at most: that costs
// musl more than all the rest of a call that skips its command.
const struct tm &local_now()
{
    static time_t taken = -1;
    static struct tm local;
    const time_t now = sys.time(nullptr);
    if (now != taken && localtime_r(&now, &local) != nullptr)
        taken = now;
    return local;
}

// The value of the environment variable name, or null. As getenv, but the
// first byte passes over nearly every variable at once, where getenv
// compares each with a call of strncmp: on every call the whole environment
// is looked through, and it may hold hundreds of variables.
const char *find_variable(const char *name)
{
    const size_t length = strlen(name);
    for (char **entry = environ; *entry != nullptr; ++entry) {
        const char *variable = *entry;
        if (variable[0] == name[0] && strncmp(variable, name, length) == 0 && variable[length] == '=')
            return variable + length + 1;
    }
    return nullptr;
}

// Takes when, in local time, as a file date: false when it lies 128 years or
// more from this year, where the window would put it on a day of its own.
bool to_ftime(time_t when, ftime &ft)
{
    struct tm local;
    if (localtime_r(&when, &local) == nullptr || abs(local.tm_year - local_now().tm_year) >= 128)
        return false;
    ft.ft_tsec = static_cast<unsigned>(local.tm_sec / 2);
    ft.ft_min = static_cast<unsigned>(local.tm_min);
    ft.ft_hour = static_cast<unsigned>(local.tm_hour);
    ft.ft_day = static_cast<unsigned>(local.tm_mday);
    ft.ft_month = static_cast<unsigned>(local.tm_mon + 1);
    ft.ft_year = static_cast<unsigned>(window_year(local.tm_year + 1900) - 1980);
    return true;
}

}  // namespace

void open_closed_standard_streams()
{
    // A message for standard error would otherwise go into the run log.
    struct pollfd standard[] = {{STDIN_FILENO, 0, 0}, {STDOUT_FILENO, 0, 0}, {STDERR_FILENO, 0, 0}};
    if (poll(standard, 3, 0) <= 0)
        return;
    for (const struct pollfd &stream : standard)
        if ((stream.revents & POLLNVAL) != 0)
            open("/dev/null", O_RDWR);  // the lowest closed descriptor: this one
}

void ignore_broken_pipe()
{
    handle_signal(broken_pipe, SIGPIPE, SIG_IGN);
}

void con_write(const char *text)
{
    write_ignoring_errors(STDOUT_FILENO, text);
}

void err_write(const char *text)
{
    write_ignoring_errors(STDERR_FILENO, text);
}

const char *failure_reason()
{
    return reason;
}

int get_environment(const char *name, char *buffer, int size)
{
    const char *value = find_variable(name);
    buffer[0] = '\0';
    if (value == nullptr)
        return 0;
    const size_t length = strlen(value);
    if (length >= static_cast<size_t>(size))
        return -1;
    memcpy(buffer, value, length + 1);
    return static_cast<int>(length);
}

bool is_absolute_path(const char *path)
{
    return path[0] == '/';
}

open_result log_lock(const char *path, open_mode mode)
{
    const int fd = open_log_file(path, mode == open_mode::read ? O_RDONLY : O_RDONLY | O_CREAT);
    if (fd < 0)
        return mode == open_mode::read && errno == ENOENT ? open_result::missing : open_result::failed;
    // Checked once locked, so that the one look at the file also gives its
    // date as no other run can change it any more.
    if (!lock_exclusively(fd) || !usable(fd, locked.status)) {
        sys.close(fd);
        return open_result::failed;
    }
    locked.fd = fd;
    locked.path = path;
    locked.status_current = true;
    locked.moved = false;
    return open_result::opened;
}

void log_unlock()
{
    sys.close(locked.fd);
    locked.fd = -1;
}

open_result file_open(const char *path, open_mode mode, file_handle &file)
{
    if (mode == open_mode::read && is_locked(path))
        return reuse_lock(file);
    int flags = O_RDONLY;
    switch (mode) {
    case open_mode::read:
        break;
    case open_mode::create:  // cut once it has passed the checks
        flags = O_WRONLY | O_CREAT;
        break;
    case open_mode::update:
        flags = O_RDWR | O_CREAT;
        break;
    }
    if (mode != open_mode::read)
        locked.status_current = false;
    file = open_own_file(path, flags);
    if (file < 0)
        return mode == open_mode::read && errno == ENOENT ? open_result::missing : open_result::failed;
    if (mode == open_mode::create && sys.ftruncate(file, 0) != 0) {
        fail(errno);
        sys.close(file);
        return open_result::failed;
    }
    return open_result::opened;
}

int file_read(file_handle file, char *buffer, int size)
{
    if (file == locked.fd)
        locked.moved = true;
    ssize_t got;
    do
        got = sys.read(file, buffer, static_cast<size_t>(size));
    while (got < 0 && errno == EINTR);
    if (got < 0)
        fail(errno);
    return static_cast<int>(got);
}

bool file_write(file_handle file, const char *data, int length)
{
    size_t left = static_cast<size_t>(length);
    while (left > 0) {
        const ssize_t done = sys.write(file, data, left);
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)  // nothing written and no reason given: the disk is full
            return fail(done < 0 ? errno : ENOSPC);
        data += done;
        left -= static_cast<size_t>(done);
    }
    return true;
}

bool file_cut(file_handle file, file_offset length)
{
    return (sys.ftruncate(file, length) == 0 && sys.lseek(file, length, SEEK_SET) == length) || fail(errno);
}

bool file_seek(file_handle file, file_offset offset)
{
    if (file == locked.fd)
        locked.moved = true;
    return sys.lseek(file, offset, SEEK_SET) == offset || fail(errno);
}

bool file_close(file_handle file)
{
    if (file == locked.fd)  // open until log_unlock
        return true;
    return sys.close(file) == 0 || fail(errno);
}

int getftime(file_handle file, ftime &ft)
{
    struct stat status;
    if (file == locked.fd && locked.status_current)
        status = locked.status;
    else if (sys.fstat(file, &status) != 0)
        return -1;
    return to_ftime(status.st_mtime, ft) ? 0 : -1;
}

void getdate(date &d)
{
    const struct tm &local = local_now();
    d.da_year = static_cast<unsigned short>(window_year(local.tm_year + 1900));
    d.da_mon = static_cast<unsigned char>(local.tm_mon + 1);
    d.da_day = static_cast<unsigned char>(local.tm_mday);
}

void keep_take_out()
{
}

int spawn_interpreter(const char *key)
{
    // Ctrl-C and Ctrl-\ are for the command while it runs. The command's end
    // must leave a status to wait for, even where this program was started
    // with SIGCHLD ignored.
    handle_signal(interrupt, SIGINT, SIG_IGN);
    handle_signal(quit, SIGQUIT, SIG_IGN);
    handle_signal(child_ended, SIGCHLD, SIG_DFL);

    // After "--", a key that begins with "-" is still the command, not an
    // option of the shell's.
    char name[] = "sh";
    char option[] = "-c";
    char options_end[] = "--";
    char *argv[] = {name, option, options_end, const_cast<char *>(key), nullptr};
    const pid_t child = start_interpreter(argv);
    if (child < 0) {
        fail(errno);
        return -1;
    }
    int status;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            fail(errno);
            return -1;
        }
    }
    if (start_error != 0) {
        fail(start_error);
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void exit_program(int status)
{
    _exit(status);
}

}  // namespace platform
