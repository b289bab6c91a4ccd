// The machine services for POSIX hosts.
#include "posix.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <string.h>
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
    ::fstat, ::flock, ::read, ::write, ::ftruncate, ::lseek, ::close,
};

namespace {

const char *reason = "";
int lock_fd = -1;
struct sigaction pipe_action_at_start;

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

// Opens path as a regular file; a FIFO or a device is refused before anyone
// could block on it. On failure the reason is set, and errno is ENOENT only
// when nothing is at the path.
int open_regular(const char *path, int flags)
{
    const int fd = sys.open(path, flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
    if (fd < 0) {
        fail(errno);
        return -1;
    }
    struct stat status;
    if (sys.fstat(fd, &status) != 0) {
        fail(errno);
        sys.close(fd);
        return -1;
    }
    if (!S_ISREG(status.st_mode)) {
        errno = S_ISDIR(status.st_mode) ? EISDIR : EINVAL;
        reason = S_ISDIR(status.st_mode) ? strerror(EISDIR) : "Not a regular file";
        sys.close(fd);
        return -1;
    }
    return fd;
}

bool to_ftime(time_t when, ftime &ft)
{
    struct tm local;
    if (localtime_r(&when, &local) == nullptr || local.tm_year < 80 || local.tm_year > 80 + 127)
        return false;
    ft.ft_tsec = static_cast<unsigned>(local.tm_sec / 2);
    ft.ft_min = static_cast<unsigned>(local.tm_min);
    ft.ft_hour = static_cast<unsigned>(local.tm_hour);
    ft.ft_day = static_cast<unsigned>(local.tm_mday);
    ft.ft_month = static_cast<unsigned>(local.tm_mon + 1);
    ft.ft_year = static_cast<unsigned>(local.tm_year - 80);
    return true;
}

}  // namespace

void ignore_broken_pipe()
{
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &pipe_action_at_start);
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
    lock_fd = open_regular(path, mode == open_mode::read ? O_RDONLY : O_RDONLY | O_CREAT);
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
    case open_mode::create:
        flags = O_WRONLY | O_CREAT | O_TRUNC;
        break;
    case open_mode::update:
        flags = O_RDWR | O_CREAT;
        break;
    }
    file = open_regular(path, flags);
    if (file >= 0)
        return open_result::opened;
    return mode == open_mode::read && errno == ENOENT ? open_result::missing : open_result::failed;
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
    const time_t now = time(nullptr);
    localtime_r(&now, &local);
    d.da_year = static_cast<unsigned short>(local.tm_year + 1900);
    d.da_mon = static_cast<unsigned char>(local.tm_mon + 1);
    d.da_day = static_cast<unsigned char>(local.tm_mday);
}

void keep_whole_program()
{
}

int spawn_interpreter(const char *key)
{
    // Ctrl-C and Ctrl-\ are for the command while it runs; it starts with
    // the dispositions this program was started with.
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction interrupt_at_start, quit_at_start;
    sigaction(SIGINT, &ignore, &interrupt_at_start);
    sigaction(SIGQUIT, &ignore, &quit_at_start);

    sigset_t to_default;
    sigemptyset(&to_default);
    if (interrupt_at_start.sa_handler != SIG_IGN)
        sigaddset(&to_default, SIGINT);
    if (quit_at_start.sa_handler != SIG_IGN)
        sigaddset(&to_default, SIGQUIT);
    if (pipe_action_at_start.sa_handler != SIG_IGN)
        sigaddset(&to_default, SIGPIPE);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setsigdefault(&attributes, &to_default);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);

    char name[] = "sh";
    char option[] = "-c";
    char *argv[] = {name, option, const_cast<char *>(key), nullptr};
    pid_t child;
    const int error = posix_spawn(&child, INTERPRETER_NAME, nullptr, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    if (error != 0) {
        fail(error);
        return -1;
    }

    int status;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            fail(errno);
            return -1;
        }
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void exit_program(int status)
{
    _exit(status);
}

}  // namespace platform
