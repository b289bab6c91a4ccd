// The machine services for POSIX hosts.
#include "posix.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

// Linux hands every program its effective user in the auxiliary vector;
// other systems' vectors, where they have one, need not hold it.
#if defined(__linux__) && __has_include(<sys/auxv.h>)
#include <sys/auxv.h>
#define KESTO_USER_IN_AUXV 1
#endif

#include "platform.h"
#include "text.h"

extern char **environ;

namespace platform {

system_calls sys = {
    [](const char *path, int flags, mode_t mode) { return ::open(path, flags, mode); },
    ::fstat,
    ::lstat,
    ::flock,
    ::read,
    ::write,
    ::ftruncate,
    ::lseek,
    ::close,
    ::time,
    ::futimens,
    ::fstatfs,
    ::statfs,
    ::fsync,
    ::fdatasync,
    ::mkdir,
};

namespace {

const char *reason = "";

// The log the lock is held on. Its descriptor serves all reading and
// writing of it. It is not opened close-on-exec, which costs musl a system
// call more: the core closes it before the command starts.
struct locked_log {
    int fd = -1;
    struct stat status;   // as the lock found the file
    bool status_current;  // nothing has been written to it since
    bool read_from;       // something has been read from it since
};
locked_log locked;

// A signal whose disposition this program changes, and how it was handled
// when the program started: the command starts with that.
struct start_action {
    int number;
    bool changed;
    struct sigaction action;
};
start_action broken_pipe, interrupt, quit, child_ended, file_too_large, hang_up, terminate;

// Set by the child when the interpreter cannot be started.
volatile int start_error;

// Under await_take_out, a hang-up or a termination request is passed on to
// the command while it runs, and this program waits for the command's end.
bool forward_endings;
volatile pid_t running_command;

bool fail(int error)
{
    reason = strerror(error);
    return false;
}

// Writes all of text to fd. Returns 0, or the error with which a write
// failed: ENOSPC for one that wrote nothing and gave no reason.
int write_all(int fd, const char *text)
{
    size_t left = strlen(text);
    while (left > 0) {
        const ssize_t done = write(fd, text, left);
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
            return done < 0 ? errno : ENOSPC;
        text += done;
        left -= static_cast<size_t>(done);
    }
    return 0;
}

// The error of the first write to standard output that failed, 0 while
// none has.
int output_error;

// The effective user: the one the system started the program with, which
// it never changes. Where the system hands it over at the start, reading it
// there spares a system call on every call of the program.
uid_t effective_user()
{
#ifdef KESTO_USER_IN_AUXV
    return static_cast<uid_t>(getauxval(AT_EUID));
#else
    return geteuid();
#endif
}

// Why a file of this status is not one the user may keep the run log in, or
// null when it is. Only a regular file of the user's own with no other name
// is safe in a directory that others can write to.
const char *refusal(const struct stat &status)
{
    if (S_ISDIR(status.st_mode))
        return strerror(EISDIR);
    if (!S_ISREG(status.st_mode))
        return "not a regular file";
    if (status.st_uid != effective_user())
        return "owned by another user";
    if (status.st_nlink != 1)
        return "linked under another name too";
    return nullptr;
}

// Opens path, never through a symbolic link in its last component, and
// without waiting for a writer if it is a FIFO. A log readable by others
// would tell them every command line.
int open_log_file(const char *path, int flags)
{
    return sys.open(path, flags | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK, 0600);
}

// Whether an open of the log failed with error because its path ends in a
// symbolic link: ELOOP, as POSIX has it, but EMLINK on FreeBSD and EFTYPE
// on NetBSD.
bool is_symbolic_link(int error)
{
#ifdef EFTYPE
    if (error == EFTYPE)
        return true;
#endif
    return error == ELOOP || error == EMLINK;
}

// What an open of the log that failed with error gives, with the reason
// set. Only a missing file is missing, and only where the mode does not
// create one (where it does, a directory on the way is missing). A path
// that another would cure is refused; the rest, such as no descriptors or
// space left, fails.
open_result open_failure(int error, open_mode mode)
{
    if (is_symbolic_link(error)) {
        reason = "a symbolic link";
        return open_result::refused;
    }
    reason = strerror(error);
    switch (error) {
    case ENOENT:
        return mode == open_mode::update ? open_result::no_directory : open_result::missing;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ENOTDIR:
    case ENAMETOOLONG:
        return open_result::refused;
    default:
        return open_result::failed;
    }
}

// Whether the open file fd is one the user may keep the log in, which
// status then describes: opened, refused or failed, with the reason set.
open_result check_file(int fd, struct stat &status)
{
    if (sys.fstat(fd, &status) != 0) {
        fail(errno);
        return open_result::failed;
    }
    const char *refused = refusal(status);
    if (refused == nullptr)
        return open_result::opened;
    reason = refused;
    return open_result::refused;
}

// Opens the log for reading and writing; in update mode a missing one is
// created, apart from the open of an existing one so that created can tell
// which it was. Returns the descriptor, or -1 with errno set.
int open_writable(const char *path, open_mode mode, bool &created)
{
    created = false;
    for (;;) {
        const int fd = open_log_file(path, O_RDWR);
        if (fd >= 0 || errno != ENOENT || mode != open_mode::update)
            return fd;
        const int made = open_log_file(path, O_RDWR | O_CREAT | O_EXCL);
        if (made >= 0 || errno != EEXIST) {
            created = made >= 0;
            return made;
        }
        // Another call created it in between: open that one.
    }
}

// Opens the log for mode: for reading and writing where the mode writes
// and the user may write it, else for reading alone (writable then false,
// write_refusal why). Returns the descriptor, or -1 with errno set.
int open_for(const char *path, open_mode mode, bool &writable, bool &created, int &write_refusal)
{
    writable = mode != open_mode::read;
    created = false;
    if (!writable)
        return open_log_file(path, O_RDONLY);
    const int fd = open_writable(path, mode, created);
    if (fd >= 0 || (errno != EACCES && errno != EPERM && errno != EROFS))
        return fd;
    // A log that may only be read still serves a look at it. And in a
    // directory with the sticky bit, the system refuses to create over
    // another user's file (a symbolic link among them) before saying what
    // it is: opened for reading, it tells.
    write_refusal = errno;
    writable = false;
    const int reader = open_log_file(path, O_RDONLY);
    if (reader < 0 && !is_symbolic_link(errno))
        errno = write_refusal;
    return reader;
}

// Takes the lock on fd without waiting; a signal that interrupts the call
// does not count. False, with errno set, when the lock cannot be had.
bool try_lock(int fd, int kind)
{
    int done;
    do
        done = sys.flock(fd, kind | LOCK_NB);
    while (done != 0 && errno == EINTR);
    return done == 0;
}

// Why the lock on the open log fd could not be had: busy when another run
// holds it, once the file has passed every check that can refuse it. An
// SMB client (Linux's cifs) says EACCES for a lock that another holds, the
// server's lock conflict, where flock says EWOULDBLOCK.
open_result lock_failure(int fd)
{
    if (errno != EWOULDBLOCK && errno != EACCES) {
        fail(errno);
        return open_result::failed;
    }
    struct stat status;
    const open_result checked = check_file(fd, status);
    return checked == open_result::opened ? open_result::busy : checked;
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
    // While signals are passed on, they wait until the child has started:
    // the handler must not run in the child, which shares this memory, and
    // must know whom to pass them to.
    sigset_t every, start_mask;
    sigfillset(&every);
    if (forward_endings)
        sigprocmask(SIG_SETMASK, &every, &start_mask);
    start_error = 0;
    const pid_t child = vfork();
    if (child == 0) {
        restore_start_action(broken_pipe);
        restore_start_action(interrupt);
        restore_start_action(quit);
        restore_start_action(child_ended);
        restore_start_action(file_too_large);
        restore_start_action(hang_up);
        restore_start_action(terminate);
        if (forward_endings)
            sigprocmask(SIG_SETMASK, &start_mask, nullptr);
        execve(INTERPRETER_NAME, argv, environ);
        start_error = errno;
        _exit(127);
    }
    if (forward_endings) {
        running_command = child;
        sigprocmask(SIG_SETMASK, &start_mask, nullptr);
    }
    return child;
}

// Passes the signal on to the command while it runs.
void pass_on(int number)
{
    const int interrupted_error = errno;
    if (running_command > 0)
        kill(running_command, number);
    errno = interrupted_error;
}

// Reads up to size bytes at the file's position; a signal that interrupts
// the call does not count.
ssize_t read_once(int fd, char *buffer, int size)
{
    ssize_t got;
    do
        got = sys.read(fd, buffer, static_cast<size_t>(size));
    while (got < 0 && errno == EINTR);
    return got;
}

// The first read of a log just locked, which an SMB server refused (cifs
// says EACCES) because another open's lock covers it, tried again until that
// lock goes, for up to READ_CONFLICT_MS. Linux's cifs may grant a lock that
// the server does not hold yet while another machine's call holds the
// server's; that call's record, flushed before it lets go, is then read, as
// it would be after a wait for the lock. Only before this call has read or
// written anything: later, it may have decided on bytes read before that
// call wrote its own.
constexpr int READ_CONFLICT_MS = 10000;

ssize_t read_once_unlocked(int fd, char *buffer, int size)
{
    ssize_t got = -1;
    for (int waited = 0, pause_ms = 5; got < 0 && errno == EACCES && waited < READ_CONFLICT_MS; waited += pause_ms) {
        pause(pause_ms);
        pause_ms = pause_ms < 100 ? pause_ms * 2 : 200;
        got = read_once(fd, buffer, size);
    }
    return got;
}

// The last reading of the clock that gave today's date, and that date and
// time of day in local time. Taken apart once a second at most: that costs
// musl more than all the rest of a call that skips its command.
struct clock_reading {
    time_t taken;
    struct tm local;
};
clock_reading last_reading = {-1, {}};

const struct tm &local_now()
{
    const time_t now = sys.time(nullptr);
    if (now != last_reading.taken && localtime_r(&now, &last_reading.local) != nullptr)
        last_reading.taken = now;
    return last_reading.local;
}

// statfs's type of every NFS mount, whatever its version, and of every SMB
// mount of Linux's cifs.
constexpr unsigned NFS_MAGIC = 0x6969;
constexpr unsigned SMB_MAGIC = 0xFE534D42;

// The statfs type, as the magic numbers are written: where f_type is a
// signed 32-bit field, SMB's reads as negative.
unsigned type_of(const struct statfs &file_system)
{
    return static_cast<unsigned>(file_system.f_type);
}

// Where name ends its entry "name=value" of the environment: at the "=",
// which the name must reach whole; else null.
const char *after_name(const char *entry, const char *name)
{
    for (; *name != '\0' && *entry == *name; ++name)
        ++entry;
    return *name == '\0' ? entry : nullptr;
}

// The value of the variable name among the entries, or null.
const char *find_among(char *const *entries, const char *name)
{
    for (; *entries != nullptr; ++entries) {
        const char *end = after_name(*entries, name);
        if (end != nullptr && *end == '=')
            return end + 1;
    }
    return nullptr;
}

// The entries whose names begin with the letter of the program's own
// (KESTO_...), gathered in one pass over the environment at the first look
// for such a name, so that each further look costs no pass of its own: the
// environment may hold hundreds of variables, and every call looks for
// several of its own. Past as many as fit, all are looked through.
constexpr char OWN_INITIAL = 'K';
char *own_initial[8];

char *const *entries_for(const char *name)
{
    static bool gathered, too_many;
    if (name[0] != OWN_INITIAL)
        return environ;
    if (!gathered) {
        gathered = true;
        constexpr int most = sizeof own_initial / sizeof *own_initial - 1;  // a null ends them
        int count = 0;
        for (char **entry = environ; *entry != nullptr && !too_many; ++entry) {
            if ((*entry)[0] != OWN_INITIAL)
                continue;
            too_many = count == most;
            if (!too_many)
                own_initial[count++] = *entry;
        }
    }
    return too_many ? environ : own_initial;
}

// The value of the environment variable name, or null. As getenv, but
// compared in place, byte by byte, where getenv measures the name and calls
// strncmp for each variable: the first byte passes over nearly every one at
// once.
const char *find_variable(const char *name)
{
    return find_among(entries_for(name), name);
}

// Puts base and then tail into path, which holds size bytes. Returns the
// length, or -1 when it does not fit.
int join_path(char *path, int size, const char *base, const char *tail)
{
    int length = 0;
    return kesto::append_text(path, size, length, base) && kesto::append_text(path, size, length, tail) ? length : -1;
}

// How many directories make_directories made on the way to the log: the
// name of each stands in its parent, which a new log's flush makes durable
// too.
int directories_made;

// When user_log_path placed the log under HOME, HOME's length: the home
// directory is the system's to make, never this program's (a service's
// HOME may be /nonexistent).
size_t home_length;

// Says that HOME, whose directory should hold the log's, is missing.
bool missing_home()
{
    // HOME fits, since the log's path under it did.
    static char said[LOG_PATH_SIZE + sizeof "HOME= does not exist"];
    using kesto::copy_text;
    copy_text(copy_text(copy_text(said, "HOME="), find_variable("HOME")), " does not exist");
    reason = said;
    return false;
}

// Makes the directory path for the user alone (the XDG Base Directory
// rules ask for 0700), counting it when it was made. Returns as mkdir does.
int make_one_directory(const char *path)
{
    const int done = sys.mkdir(path, 0700);
    if (done == 0)
        ++directories_made;
    return done;
}

// Makes the directory path, and first the missing ones above it. path is
// changed on the way and given back as it was.
bool make_directory(char *path)
{
    if (make_one_directory(path) == 0 || errno == EEXIST)
        return true;
    char *const slash = strrchr(path, '/');
    if (errno != ENOENT || slash == nullptr || slash == path)
        return fail(errno);
    if (static_cast<size_t>(slash - path) <= home_length)
        return missing_home();
    *slash = '\0';
    const bool above = make_directory(path);
    *slash = '/';
    return above && (make_one_directory(path) == 0 || errno == EEXIST || fail(errno));
}

// Makes the directory at path hold what was done to its names.
bool sync_directory(const char *path)
{
    // Closed again before any command starts: no close-on-exec, which
    // costs musl a system call more.
    const int fd = sys.open(path, O_RDONLY | O_DIRECTORY, 0);
    if (fd < 0)
        return fail(errno);
    const bool synced = sys.fsync(fd) == 0 || fail(errno);
    sys.close(fd);
    return synced;
}

// Makes durable the name of the new file at path, and the names of the
// directories made on its way: its directory, and above it one parent for
// each directory made.
bool sync_names(const char *path)
{
    static char directory[LOG_PATH_SIZE];
    if (strchr(path, '/') == nullptr)
        return sync_directory(".");
    kesto::copy_text(directory, path);
    for (int level = 0; level <= directories_made; ++level) {
        char *slash = strrchr(directory, '/');
        if (slash == nullptr)
            break;
        slash[slash == directory ? 1 : 0] = '\0';  // the root keeps its slash
        if (!sync_directory(directory))
            return false;
        if (slash == directory)
            break;
    }
    return true;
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
    const int error = write_all(STDOUT_FILENO, text);
    if (output_error == 0)
        output_error = error;
}

output_state output_written()
{
    if (output_error == 0)
        return output_state::written;
    if (output_error == EPIPE)
        return output_state::reader_gone;
    fail(output_error);
    return output_state::failed;
}

void err_write(const char *text)
{
    write_all(STDERR_FILENO, text);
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

int user_log_path(char *path, int size)
{
    // A relative XDG_STATE_HOME is invalid under the XDG Base Directory
    // rules, which then ask for the default under HOME.
    const char *state = find_variable("XDG_STATE_HOME");
    if (state != nullptr && is_absolute_path(state))
        return join_path(path, size, state, "/kesto/KESTO.LOG");
    const char *home = find_variable("HOME");
    if (home != nullptr && is_absolute_path(home)) {
        home_length = strlen(home);
        return join_path(path, size, home, "/.local/state/kesto/KESTO.LOG");
    }
    path[0] = '\0';
    reason = "neither XDG_STATE_HOME nor HOME is an absolute path";
    return 0;
}

bool make_directories(const char *path)
{
    // The path fits a log path's buffer, so its directory's does too.
    static char directory[LOG_PATH_SIZE];
    const size_t length = static_cast<size_t>(strrchr(path, '/') - path);
    if (length == 0)  // the root
        return true;
    memcpy(directory, path, length);
    directory[length] = '\0';
    return make_directory(directory);
}

open_result log_lock(const char *path, open_mode mode, file_handle &file)
{
    bool writable, created;
    int write_refusal = 0;
    const int fd = open_for(path, mode, writable, created, write_refusal);
    if (fd < 0)
        return open_failure(errno, mode);
    // A lock that a shared network file system may refuse on a descriptor
    // open only for reading is asked for only on one open for writing.
    // Checked once locked, so that the one look at the file also gives its
    // date as no other run can change it any more.
    open_result result = try_lock(fd, writable ? LOCK_EX : LOCK_SH) ? check_file(fd, locked.status) : lock_failure(fd);
    if (result != open_result::opened) {
        sys.close(fd);
        return result;
    }
    locked.fd = file = fd;
    locked.status_current = true;
    locked.read_from = false;
    if (mode == open_mode::read || writable)
        return created ? open_result::created : open_result::opened;
    reason = strerror(write_refusal);
    return open_result::read_only;
}

const char *local_lock_option(file_handle file, const char *&file_system)
{
    // Only NFS and SMB are looked up further: what a local file system does
    // costs one call.
    struct statfs status;
    if (file != locked.fd || sys.fstatfs(file, &status) != 0)
        return "";
    network_file_system kind;
    if (type_of(status) == NFS_MAGIC) {
        kind = network_file_system::nfs;
        file_system = "NFS";
    } else if (type_of(status) == SMB_MAGIC) {
        kind = network_file_system::smb;
        file_system = "SMB";
    } else {
        return "";
    }
    return mount_local_lock(major(locked.status.st_dev), minor(locked.status.st_dev), kind);
}

bool on_network_file_system(const char *path)
{
    struct statfs file_system;
    return sys.statfs(path, &file_system) == 0 && type_of(file_system) == NFS_MAGIC;
}

void log_unlock(file_handle file)
{
    sys.flock(file, LOCK_UN);
}

bool log_still_at(const char *path, file_handle file)
{
    struct stat named;
    if (sys.lstat(path, &named) != 0)
        return errno != ENOENT && errno != ENOTDIR;
    struct stat &opened = locked.status;
    return file == locked.fd && named.st_dev == opened.st_dev && named.st_ino == opened.st_ino;
}

void pause(int milliseconds)
{
    struct timespec left = {milliseconds / 1000, milliseconds % 1000 * 1000000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) { }
}

int file_read(file_handle file, char *buffer, int size)
{
    ssize_t got = read_once(file, buffer, size);
    if (got < 0 && errno == EACCES && file == locked.fd && !locked.read_from && locked.status_current)
        got = read_once_unlocked(file, buffer, size);
    if (file == locked.fd)
        locked.read_from = true;
    if (got < 0)
        fail(errno);
    return static_cast<int>(got);
}

bool file_write(file_handle file, const char *data, int length)
{
    // Past a file size limit the write fails with EFBIG, so that the part of
    // a record already written can be taken back, instead of ending the
    // program in the middle of it.
    if (file_too_large.number == 0)
        handle_signal(file_too_large, SIGXFSZ, SIG_IGN);
    locked.status_current = locked.status_current && file != locked.fd;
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
    locked.status_current = locked.status_current && file != locked.fd;
    return (sys.ftruncate(file, length) == 0 && sys.lseek(file, length, SEEK_SET) == length) || fail(errno);
}

bool file_seek(file_handle file, file_offset offset)
{
    return sys.lseek(file, offset, SEEK_SET) == offset || fail(errno);
}

bool file_flush(const char *path, file_handle file, flush_scope scope)
{
    // fdatasync need not store the last-write date; fsync does.
    const int synced = scope == flush_scope::data ? sys.fdatasync(file) : sys.fsync(file);
    if (synced != 0)
        return fail(errno);
    return scope != flush_scope::entry || sync_names(path);
}

bool file_close(file_handle file)
{
    if (file == locked.fd)
        locked.fd = -1;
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

moment getdate(date &d, int &minute_of_day)
{
    const struct tm &local = local_now();
    d.da_year = static_cast<unsigned short>(window_year(local.tm_year + 1900));
    d.da_mon = static_cast<unsigned char>(local.tm_mon + 1);
    d.da_day = static_cast<unsigned char>(local.tm_mday);
    minute_of_day = local.tm_hour * 60 + local.tm_min;
    return last_reading.taken;
}

void file_stamp(file_handle file, const moment &when)
{
    const struct timespec times[2] = {{static_cast<time_t>(when), 0}, {static_cast<time_t>(when), 0}};
    sys.futimens(file, times);
}

void await_take_out()
{
    forward_endings = true;
}

int spawn_interpreter(const char *CmdLine)
{
    // Ctrl-C and Ctrl-\ are for the command while it runs. The command's end
    // must leave a status to wait for, even where this program was started
    // with SIGCHLD ignored.
    handle_signal(interrupt, SIGINT, SIG_IGN);
    handle_signal(quit, SIGQUIT, SIG_IGN);
    handle_signal(child_ended, SIGCHLD, SIG_DFL);
    if (forward_endings) {
        handle_signal(hang_up, SIGHUP, pass_on);
        handle_signal(terminate, SIGTERM, pass_on);
    }

    // After "--", a key that begins with "-" is still the command, not an
    // option of the shell's.
    char name[] = "sh";
    char option[] = "-c";
    char options_end[] = "--";
    char *argv[] = {name, option, options_end, const_cast<char *>(CmdLine), nullptr};
    const pid_t child = start_interpreter(argv);
    if (child < 0) {
        fail(errno);
        return -1;
    }
    int status;
    pid_t waited;
    while ((waited = waitpid(child, &status, 0)) < 0 && errno == EINTR) { }
    const int wait_error = errno;
    running_command = 0;
    // What follows (a take-out waiting for the lock) may be interrupted as
    // any program may.
    restore_start_action(interrupt);
    restore_start_action(quit);
    if (waited < 0) {
        fail(wait_error);
        return -1;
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
