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
int lock_fd = -1;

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

// Opens path, the user's own regular file; anything else is refused before
// anything is read or written, a symbolic link before it is followed and a
// FIFO before anyone could block on it. On failure the reason is set, and
// errno is ENOENT only when nothing is at the path.
int open_own_file(const char *path, int flags)
{
    const int fd = sys.open(path, flags | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
    if (fd < 0) {
        reason = errno == ELOOP ? "a symbolic link" : strerror(errno);
        return -1;
    }
    struct stat status;
    if (sys.fstat(fd, &status) != 0) {
        fail(errno);
        sys.close(fd);
        return -1;
    }
    if (const char *refused = refusal(status)) {
        reason = refused;
        errno = EPERM;
        sys.close(fd);
        return -1;
    }
    return fd;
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
        execve(INTERPRETER_NAME, argv, environ);
        start_error = errno;
        _exit(127);
    }
    return child;
}

// The local calendar year, 1900 counting as 0, of now.
int local_year_now()
{
    const time_t now = sys.time(nullptr);
    struct tm local;
    return localtime_r(&now, &local) != nullptr ? local.tm_year : 0;
}

// Takes when, in local time, as a file date: false when it lies 128 years or
// more from this year, where the window would put it on a day of its own.
bool to_ftime(time_t when, ftime &ft)
{
    struct tm local;
    if (localtime_r(&when, &local) == nullptr || abs(local.tm_year - local_year_now()) >= 128)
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
    const char *value = getenv(name);
    const size_t length = value != nullptr ? strlen(value) : 0;
    buffer[0] = '\0';
    if (value == nullptr)
        return 0;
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
    lock_fd = open_own_file(path, mode == open_mode::read ? O_RDONLY : O_RDONLY | O_CREAT);
    if (lock_fd < 0)
        return mode == open_mode::read && errno == ENOENT ? open_result::missing : open_result::failed;
    int locked;
    do
        locked = sys.flock(lock_fd, LOCK_EX);
    while (locked != 0 && errno == EINTR);
    return locked == 0 || fail(errno) ? open_result::opened : open_result::failed;
}

void log_unlock()
{
    sys.close(lock_fd);
    lock_fd = -1;
}

open_result file_open(const char *path, open_mode mode, file_handle &file)
{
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
    return sys.lseek(file, offset, SEEK_SET) == offset || fail(errno);
}

bool file_close(file_handle file)
{
    return sys.close(file) == 0 || fail(errno);
}

int getftime(file_handle file, ftime &ft)
{
    struct stat status;
    return sys.fstat(file, &status) == 0 && to_ftime(status.st_mtime, ft) ? 0 : -1;
}

void getdate(date &d)
{
    struct tm local;
    const time_t now = sys.time(nullptr);
    localtime_r(&now, &local);
    d.da_year = static_cast<unsigned short>(window_year(local.tm_year + 1900));
    d.da_mon = static_cast<unsigned char>(local.tm_mon + 1);
    d.da_day = static_cast<unsigned char>(local.tm_mday);
}

void keep_whole_program()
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
