// The machine services for Windows. Text inside the program is UTF-8; each
// call into the system converts it to UTF-16 and back, so a program
// directory with any name works.
#include "win32.h"

#include <stdlib.h>
#include <windows.h>

#include "platform.h"
#include "text.h"
#include "text_form.h"

namespace platform {

system_calls sys = {
    ::CreateFileW,      ::GetFileType,      ::GetFileInformationByHandle,
    ::LockFileEx,       ::UnlockFileEx,     ::ReadFile,
    ::WriteFile,        ::SetFilePointerEx, ::SetEndOfFile,
    ::FlushFileBuffers, ::GetFileTime,      ::SetFileTime,
    ::CloseHandle,      ::CreateDirectoryW, ::GetSystemTimeAsFileTime,
    ::MoveFileExW,      ::DeleteFileW,
};

namespace {

// The longest path, and the longest command line, the system takes: 32,767
// UTF-16 characters and a terminator.
constexpr int WIDE_SIZE = 32768;

// Other runs, and the user's own tools, may hold the log open at the same
// time; deleting or renaming it stays possible too.
constexpr DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Windows locks are mandatory: the lock is one byte far beyond the end of
// any log, so it never stands in the way of reading or writing the log.
constexpr DWORD LOCK_OFFSET_HIGH = 0x7FFFFFFF;
constexpr DWORD LOCK_OFFSET_LOW = 0xFFFFFFFE;

char reason[1024];
wchar_t wide_path[WIDE_SIZE];
wchar_t wide_text[WIDE_SIZE];

// Keeps the system's text for error as the failure reason: its message
// without the closing full stop and line end, or its number when the
// system has no text for it.
bool fail(DWORD error)
{
    DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0,
                                  wide_text, WIDE_SIZE, nullptr);
    while (length > 0 && (wide_text[length - 1] == L'.' || wide_text[length - 1] <= L' '))
        --length;
    wide_text[length] = L'\0';
    if (length == 0 || !to_utf8(wide_text, reason, sizeof reason)) {
        char digits[12];
        lstrcpyA(reason, "system error ");
        lstrcatA(reason, _ultoa(error, digits, 10));
    }
    return false;
}

// Appends the UTF-8 text to the UTF-16 string of the given length in
// buffer, which holds size characters. False, with a reason, when it does
// not fit.
bool append_wide(wchar_t *buffer, int size, int &length, const char *text)
{
    const int added = MultiByteToWideChar(CP_UTF8, 0, text, -1, buffer + length, size - length);
    if (added == 0)
        return fail(GetLastError());
    length += added - 1;
    return true;
}

// Where the last component of the first length characters of wide_path
// begins, less its separator: the end of its directory, 0 when it has none.
int directory_end(int length)
{
    while (length > 0 && wide_path[length - 1] != L'\\' && wide_path[length - 1] != L'/')
        --length;
    return length > 0 ? length - 1 : 0;
}

// Creates the directory that the first length characters of wide_path
// name, giving wide_path back as it was. Returns the system's error code,
// ERROR_SUCCESS when it was made.
DWORD create_directory(int length)
{
    const wchar_t kept = wide_path[length];
    wide_path[length] = L'\0';
    const DWORD error = sys.CreateDirectoryW(wide_path, nullptr) != 0 ? ERROR_SUCCESS : GetLastError();
    wide_path[length] = kept;
    return error;
}

// Makes that directory, and first the missing ones above it. Where modes
// would be, the directories take the access of their parent, which in the
// user's own profile is the user's alone.
bool make_directory(int length)
{
    DWORD error = create_directory(length);
    if (error == ERROR_PATH_NOT_FOUND && directory_end(length) > 0) {
        if (!make_directory(directory_end(length)))
            return false;
        error = create_directory(length);
    }
    return error == ERROR_SUCCESS || error == ERROR_ALREADY_EXISTS || fail(error);
}

// Kernel handles have 32 significant bits on 64-bit Windows too, so an int
// holds one.
HANDLE handle_of(file_handle file)
{
    return LongToHandle(file);
}

// Whether the open file is a file on a disk. Returns 0, or the system's
// error code with the reason set: ERROR_BAD_FILE_TYPE for a device or a
// pipe (NUL, \\.\pipe\...), which keeps no date and no lines, and the
// system's own error when the type cannot be read.
DWORD disk_file_error(HANDLE file)
{
    // The type is unknown both when the system cannot tell it and when the
    // call fails; only a failure sets the error.
    SetLastError(NO_ERROR);
    if (sys.GetFileType(file) == FILE_TYPE_DISK)
        return 0;
    const DWORD error = GetLastError();
    if (error != NO_ERROR) {
        fail(error);
        return error;
    }
    lstrcpyA(reason, "not a regular file");
    return ERROR_BAD_FILE_TYPE;
}

// True when wide_path names a directory.
bool names_directory()
{
    const DWORD attributes = GetFileAttributesW(wide_path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Opens the regular file at path. Returns 0, or the system's error code
// with the reason set. A directory at the path is named as such rather than
// by the system's "Access denied"; anything but a file on a disk is
// refused.
DWORD open_regular(const char *path, DWORD access, DWORD disposition, HANDLE &file)
{
    int length = 0;
    if (!append_wide(wide_path, WIDE_SIZE, length, path))
        return ERROR_INVALID_NAME;
    file = sys.CreateFileW(wide_path, access, SHARE_ALL, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        const DWORD error = disk_file_error(file);
        if (error != 0)
            sys.CloseHandle(file);
        return error;
    }
    const DWORD error = GetLastError();
    if (names_directory())
        lstrcpyA(reason, "Is a directory");
    else
        fail(error);
    return error;
}

// What a failed open of the log gives. Where the mode creates nothing, a
// path at which nothing exists, not even its directory, names a missing
// file; where it creates the file, a missing directory is missing. A path
// that another would cure is refused.
open_result open_failure(open_mode mode, DWORD error)
{
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
        return mode == open_mode::update ? open_result::refused : open_result::missing;
    case ERROR_PATH_NOT_FOUND:
        return mode == open_mode::update ? open_result::no_directory : open_result::missing;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
    case ERROR_BAD_FILE_TYPE:
    case ERROR_INVALID_NAME:
    case ERROR_DIRECTORY:
    case ERROR_FILENAME_EXCED_RANGE:
        return open_result::refused;
    default:
        return open_result::failed;
    }
}

// Opens the log at path for mode: for reading and writing where the mode
// writes and the user may write it, else for reading alone (writable then
// false, and the reason why it may not be written kept in write_refusal).
// Returns 0 or the system's error code, as open_regular does.
DWORD open_for(const char *path, open_mode mode, HANDLE &file, bool &writable, char (&write_refusal)[sizeof reason])
{
    writable = mode != open_mode::read;
    if (!writable)
        return open_regular(path, GENERIC_READ, OPEN_EXISTING, file);
    const DWORD error =
        open_regular(path, GENERIC_READ | GENERIC_WRITE, mode == open_mode::update ? OPEN_ALWAYS : OPEN_EXISTING, file);
    if (error != ERROR_ACCESS_DENIED && error != ERROR_WRITE_PROTECT)
        return error;
    // A log that may only be read still serves a look at it.
    lstrcpyA(write_refusal, reason);
    writable = false;
    const DWORD read_error = open_regular(path, GENERIC_READ, OPEN_EXISTING, file);
    if (read_error != 0)
        lstrcpyA(reason, write_refusal);
    return read_error != 0 ? error : 0;
}

// Where the lock lies in the log.
OVERLAPPED lock_position()
{
    OVERLAPPED at = {};
    at.Offset = LOCK_OFFSET_LOW;
    at.OffsetHigh = LOCK_OFFSET_HIGH;
    return at;
}

// Tries the lock of the open file for kind (LOCKFILE_EXCLUSIVE_LOCK or 0)
// without waiting in the system. False, the reason in GetLastError, when
// it is not had.
bool try_lock(HANDLE file, DWORD kind)
{
    OVERLAPPED at = lock_position();
    return sys.LockFileEx(file, kind | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at);
}

// Writes length bytes to a standard handle. A console takes them as
// UTF-16, since its code page need not be UTF-8; a file or a pipe gets the
// bytes as they are.
// Returns 0, or the system's error code: ERROR_DISK_FULL for a write that
// fell short without one.
DWORD write_bytes(HANDLE out, const char *text, int length)
{
    DWORD mode, done;
    if (GetConsoleMode(out, &mode)) {
        const int wide_length = MultiByteToWideChar(CP_UTF8, 0, text, length, wide_text, WIDE_SIZE);
        if (wide_length > 0)
            return WriteConsoleW(out, wide_text, static_cast<DWORD>(wide_length), &done, nullptr) ? 0 : GetLastError();
    }
    if (!WriteFile(out, text, static_cast<DWORD>(length), &done, nullptr))
        return GetLastError();
    return done == static_cast<DWORD>(length) ? 0 : ERROR_DISK_FULL;
}

// Writes text to a standard handle in text form. Returns the error of the
// first piece that could not be written, 0 when none.
DWORD write_text(DWORD which, const char *text)
{
    const HANDLE out = GetStdHandle(which);
    static char piece[WIDE_SIZE];
    DWORD error = 0;
    write_text_form(text, piece, WIDE_SIZE, [out, &error](const char *data, int length) {
        const DWORD written = write_bytes(out, data, length);
        if (error == 0)
            error = written;
    });
    return error;
}

// The error of the first write to standard output that failed, 0 while
// none has.
DWORD output_error;

// Set by await_take_out: the take-out follows the command's end, however
// the console goes.
bool awaiting_take_out;
volatile bool command_running;

// While the command runs, Ctrl-C and Ctrl-Break are its own: this program
// goes on waiting for it. The system ends this program once the handler of
// a close, log-off or shut-down event returns, or its time is up; awaiting
// the take-out, the handler waits for that while the program waits for the
// command and takes its line out, which ends the program.
BOOL WINAPI leave_to_command(DWORD event)
{
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        return command_running;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        if (!awaiting_take_out)
            return FALSE;
        Sleep(INFINITE);
        return TRUE;
    default:
        return FALSE;
    }
}

}  // namespace

bool to_utf8(const wchar_t *text, char *buffer, int size)
{
    if (WideCharToMultiByte(CP_UTF8, 0, text, -1, buffer, size, nullptr, nullptr) != 0)
        return true;
    buffer[0] = '\0';
    return false;
}

void con_write(const char *text)
{
    const DWORD error = write_text(STD_OUTPUT_HANDLE, text);
    if (output_error == 0)
        output_error = error;
}

output_state output_written()
{
    if (output_error == 0)
        return output_state::written;
    if (output_error == ERROR_NO_DATA || output_error == ERROR_BROKEN_PIPE)  // the pipe's reader is gone
        return output_state::reader_gone;
    fail(output_error);
    return output_state::failed;
}

void err_write(const char *text)
{
    write_text(STD_ERROR_HANDLE, text);
}

const char *failure_reason()
{
    return reason;
}

int get_environment(const char *name, char *buffer, int size)
{
    int length = 0;
    buffer[0] = '\0';
    if (!append_wide(wide_path, WIDE_SIZE, length, name))
        return 0;
    const DWORD wide_length = GetEnvironmentVariableW(wide_path, wide_text, WIDE_SIZE);
    if (wide_length == 0)
        return 0;
    if (wide_length >= WIDE_SIZE || !to_utf8(wide_text, buffer, size))
        return -1;
    return lstrlenA(buffer);
}

bool is_absolute_path(const char *path)
{
    // C:\dir, \\server\share or \\?\C:\dir. A path such as \dir or C:dir
    // depends on the current drive, or on the current directory of a drive.
    using kesto::is_separator;
    const bool from_drive_root = kesto::is_drive_letter(path[0]) && path[1] == ':' && is_separator(path[2]);
    return from_drive_root || (is_separator(path[0]) && is_separator(path[1]));
}

void log_at(log_file &log, const char *path)
{
    log = {path, 0, {}};
}

int user_log_path(log_file &log, char *path, int size)
{
    log_at(log, path);
    constexpr char LOG_IN_STATE[] = "\\kesto\\KESTO.LOG";
    int length = get_environment("LOCALAPPDATA", path, size);
    if (length > 0 && is_absolute_path(path))
        return kesto::append_text(path, size, length, LOG_IN_STATE) ? length : -1;
    path[0] = '\0';
    lstrcpyA(reason, "LOCALAPPDATA is not an absolute path");
    return length < 0 ? -1 : 0;
}

bool make_directories(log_file &log)
{
    int length = 0;
    if (!append_wide(wide_path, WIDE_SIZE, length, log.path))
        return false;
    return make_directory(directory_end(length));
}

open_result log_lock(log_file &log, open_mode mode)
{
    HANDLE opened;
    bool writable;
    static char write_refusal[sizeof reason];
    const DWORD error = open_for(log.path, mode, opened, writable, write_refusal);
    if (error != 0)
        return open_failure(mode, error);
    // Tried without waiting in the system, so that the caller can say that
    // it waits, and give up.
    if (!try_lock(opened, writable ? LOCKFILE_EXCLUSIVE_LOCK : 0)) {
        const DWORD lock_error = GetLastError();
        sys.CloseHandle(opened);
        if (lock_error == ERROR_LOCK_VIOLATION || lock_error == ERROR_IO_PENDING)
            return open_result::busy;
        fail(lock_error);
        return open_result::failed;
    }
    log.handle = HandleToLong(opened);
    if (mode == open_mode::read || writable)
        return open_result::opened;
    lstrcpyA(reason, write_refusal);
    return open_result::read_only;
}

void log_unlock(log_file &log)
{
    OVERLAPPED at = lock_position();
    sys.UnlockFileEx(handle_of(log.handle), 0, 1, 0, &at);
}

bool log_still_at(const log_file &log)
{
    int length = 0;
    if (!append_wide(wide_path, WIDE_SIZE, length, log.path))
        return true;
    const HANDLE named =
        sys.CreateFileW(wide_path, 0, SHARE_ALL, nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (named == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
    }
    BY_HANDLE_FILE_INFORMATION now, locked;
    const bool compared =
        sys.GetFileInformationByHandle(named, &now) && sys.GetFileInformationByHandle(handle_of(log.handle), &locked);
    sys.CloseHandle(named);
    return !compared || (now.dwVolumeSerialNumber == locked.dwVolumeSerialNumber &&
                         now.nFileIndexHigh == locked.nFileIndexHigh && now.nFileIndexLow == locked.nFileIndexLow);
}

// The look of log_still_at is an open by name already.
bool log_reopens_same(const log_file &log)
{
    return log_still_at(log);
}

// The full path name that every open makes of the path it is given, by the
// system's own rule; a \\?\ path goes to the file system as it is.
void name_as_opened(char *path)
{
    int length = 0;
    const bool verbatim = path[0] == '\\' && path[1] == '\\' && path[2] == '?' && path[3] == '\\';
    if (verbatim || !append_wide(wide_path, WIDE_SIZE, length, path))
        return;
    const DWORD full_length = GetFullPathNameW(wide_path, WIDE_SIZE, wide_text, nullptr);
    if (full_length == 0 || full_length >= WIDE_SIZE)
        return;
    const int size = WideCharToMultiByte(CP_UTF8, 0, wide_text, -1, nullptr, 0, nullptr, nullptr);
    if (size > 0 && size <= LOG_PATH_SIZE)
        to_utf8(wide_text, path, LOG_PATH_SIZE);
}

bool is_directory(const char *path)
{
    // The system refuses a file's name with a separator after it.
    const int length = lstrlenA(path);
    if (length > 0 && kesto::is_separator(path[length - 1]))
        return true;
    int wide_length = 0;
    return append_wide(wide_path, WIDE_SIZE, wide_length, path) && names_directory();
}

void pause(int milliseconds)
{
    Sleep(static_cast<DWORD>(milliseconds));
}

long long steady_milliseconds()
{
    return static_cast<long long>(GetTickCount64());
}

int file_read(log_file &log, char *buffer, int size)
{
    DWORD got;
    if (!sys.ReadFile(handle_of(log.handle), buffer, static_cast<DWORD>(size), &got, nullptr)) {
        fail(GetLastError());
        return -1;
    }
    return static_cast<int>(got);
}

bool file_write(log_file &log, const char *data, int length)
{
    DWORD written;
    if (!sys.WriteFile(handle_of(log.handle), data, static_cast<DWORD>(length), &written, nullptr))
        return fail(GetLastError());
    // A full disk may take part of the data without an error.
    return written == static_cast<DWORD>(length) || fail(ERROR_DISK_FULL);
}

bool file_cut(log_file &log, file_offset length)
{
    const HANDLE file = handle_of(log.handle);
    LARGE_INTEGER at;
    at.QuadPart = length;
    return (sys.SetFilePointerEx(file, at, nullptr, FILE_BEGIN) && sys.SetEndOfFile(file)) || fail(GetLastError());
}

bool file_seek(log_file &log, file_offset offset)
{
    LARGE_INTEGER at;
    at.QuadPart = offset;
    return sys.SetFilePointerEx(handle_of(log.handle), at, nullptr, FILE_BEGIN) || fail(GetLastError());
}

// FlushFileBuffers stores the file's data and its metadata, the
// last-write time and a new file's name among them, whatever the record.
bool file_flush(log_file &log, record_kind)
{
    return sys.FlushFileBuffers(handle_of(log.handle)) || fail(GetLastError());
}

bool file_close(log_file &log)
{
    return sys.CloseHandle(handle_of(log.handle)) || fail(GetLastError());
}

namespace {

// A FILETIME's count of 100-nanosecond steps since 1601, as one number.
moment moment_of(const FILETIME &time)
{
    return static_cast<moment>(time.dwHighDateTime) << 32 | time.dwLowDateTime;
}

// The FILETIME of a moment.
FILETIME filetime_of(const moment &when)
{
    return {static_cast<DWORD>(when), static_cast<DWORD>(when >> 32)};
}

constexpr long long STEPS_PER_SECOND = 10000000LL;
constexpr long long STEPS_PER_MINUTE = 60 * STEPS_PER_SECOND;

// The seconds from 1601-01-01, where a FILETIME begins, to 1970-01-01.
constexpr long long SECONDS_1601_TO_1970 = 11644473600LL;

}  // namespace

moment read_clock()
{
    FILETIME reading;
    sys.GetSystemTimeAsFileTime(&reading);
    return moment_of(reading);
}

bool getftime(log_file &log, moment &written)
{
    FILETIME time;
    if (!sys.GetFileTime(handle_of(log.handle), nullptr, nullptr, &time))
        return false;
    written = moment_of(time);
    return true;
}

bool local_time(const moment &when, wall_clock &wall)
{
    // The time-zone rules of the moment's own date, not today's bias
    // (FileTimeToLocalFileTime): a log written in summer keeps its date in
    // winter.
    const FILETIME time = filetime_of(when);
    SYSTEMTIME utc, local;
    FILETIME local_time;
    if (!FileTimeToSystemTime(&time, &utc) || !SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local) ||
        !SystemTimeToFileTime(&local, &local_time))
        return false;
    wall.day = make_date(local.wYear, local.wMonth, local.wDay);
    wall.minute = local.wHour * 60 + local.wMinute;
    // The local reading lost the moment's fraction of a millisecond.
    const long long ahead = static_cast<long long>(moment_of(local_time) - when);
    wall.utc_offset = static_cast<int>((ahead + (ahead < 0 ? -1 : 1) * STEPS_PER_MINUTE / 2) / STEPS_PER_MINUTE);
    return true;
}

long long utc_seconds(const moment &when)
{
    return static_cast<long long>(when / STEPS_PER_SECOND) - SECONDS_1601_TO_1970;
}

moment moment_of_utc(long long seconds)
{
    return static_cast<moment>(seconds + SECONDS_1601_TO_1970) * STEPS_PER_SECOND;
}

moment moment_before(const moment &when, int minutes)
{
    return when - static_cast<moment>(minutes) * STEPS_PER_MINUTE;
}

void file_stamp(log_file &log, const moment &when)
{
    const FILETIME stamp = filetime_of(when);
    sys.SetFileTime(handle_of(log.handle), nullptr, &stamp, &stamp);
}

namespace {

// A file open elsewhere keeps another from taking its place, and the log
// cannot be replaced while even this call holds it open. Another call's try
// of the lock holds it for a moment, a virus scanner for a few: a move that
// the system refuses so is tried again, for up to REPLACE_GIVE_UP_MS by the
// clock (a try may be a round trip to a file server).
constexpr long long REPLACE_GIVE_UP_MS = 10000;
constexpr int REPLACE_PAUSE_MS = 5;

wchar_t wide_target[WIDE_SIZE];

// The path of the log's replacement: the log's with "~" after it.
const char *replacement_of(const log_file &log)
{
    static char path[LOG_PATH_SIZE + 1];
    kesto::copy_text(kesto::copy_text(path, log.path), "~");
    return path;
}

// Moves the file at wide_path to wide_target in place of the file there,
// whose name is made durable before it returns. False, with the reason
// set, when it cannot.
bool move_in_place()
{
    const long long give_up = steady_milliseconds() + REPLACE_GIVE_UP_MS;
    for (;;) {
        if (sys.MoveFileExW(wide_path, wide_target, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return true;
        const DWORD error = GetLastError();
        if ((error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) || steady_milliseconds() >= give_up)
            return fail(error);
        Sleep(REPLACE_PAUSE_MS);
    }
}

// What became of a replacement that another call left at path, whose name
// a create of a new file found taken: busy while that call holds it, being
// about to put it in place; else removed, opened, for the create to be
// tried again.
open_result left_behind(const char *path)
{
    HANDLE other;
    const DWORD error = open_regular(path, GENERIC_READ, OPEN_EXISTING, other);
    if (error != 0)
        return error == ERROR_FILE_NOT_FOUND ? open_result::busy : open_failure(open_mode::update, error);
    const bool held = !try_lock(other, 0);
    sys.CloseHandle(other);
    if (held)
        return open_result::busy;
    int length = 0;
    if (!append_wide(wide_path, WIDE_SIZE, length, path))
        return open_result::failed;
    if (sys.DeleteFileW(wide_path) || GetLastError() == ERROR_FILE_NOT_FOUND)
        return open_result::opened;
    fail(GetLastError());
    return open_result::failed;
}

}  // namespace

open_result replacement_open(const log_file &log, log_file &replacement)
{
    log_at(replacement, replacement_of(log));
    for (;;) {
        HANDLE made;
        const DWORD error = open_regular(replacement.path, GENERIC_READ | GENERIC_WRITE, CREATE_NEW, made);
        if (error != 0) {
            if (error != ERROR_FILE_EXISTS)
                return open_failure(open_mode::update, error);
            const open_result other = left_behind(replacement.path);
            if (other != open_result::opened)
                return other;
            continue;
        }
        // Unlocked for a moment, it may be taken for one left behind, and
        // removed: then another call's stands there, or will.
        replacement.handle = HandleToLong(made);
        if (try_lock(made, LOCKFILE_EXCLUSIVE_LOCK) && log_still_at(replacement))
            return open_result::opened;
        sys.CloseHandle(made);
        return open_result::busy;
    }
}

// A move that succeeds has made the name durable: there is nothing to cut.
bool replacement_install(log_file &log, log_file &replacement, file_offset)
{
    int length = 0, target_length = 0;
    if (!sys.FlushFileBuffers(handle_of(replacement.handle))) {
        const DWORD error = GetLastError();
        replacement_discard(replacement);
        return fail(error);
    }
    // The log is let go first, since an open file cannot be replaced:
    // until the replacement stands in its place, calls that would make
    // their own find this one's name taken, and its lock held
    // (replacement_open), and decide again.
    sys.CloseHandle(handle_of(log.handle));
    if (!append_wide(wide_path, WIDE_SIZE, length, replacement.path) ||
        !append_wide(wide_target, WIDE_SIZE, target_length, log.path) || !move_in_place()) {
        replacement_discard(replacement);
        return false;
    }
    log.handle = replacement.handle;
    return true;
}

void replacement_discard(log_file &replacement)
{
    // Open to be deleted by others too, the file goes once it is closed.
    int length = 0;
    if (append_wide(wide_path, WIDE_SIZE, length, replacement.path))
        sys.DeleteFileW(wide_path);
    sys.CloseHandle(handle_of(replacement.handle));
}

// A share's locks are the server's, and go with the session of a machine
// that is gone: there is nothing to say of either.
const char *local_lock_option(const log_file &, const char *&)
{
    return "";
}

bool on_network_file_system(const log_file &)
{
    return false;
}

void await_take_out()
{
    awaiting_take_out = true;
}

int spawn_interpreter(const char *CmdLine)
{
    static wchar_t interpreter[MAX_PATH + sizeof INTERPRETER_NAME];
    int length = static_cast<int>(GetSystemDirectoryW(interpreter, MAX_PATH));
    if (length == 0 || length >= MAX_PATH) {
        fail(GetLastError());
        return -1;
    }
    // With /S, cmd takes what stands between the first and the last double
    // quote as the command line, as it is.
    static wchar_t command_line[WIDE_SIZE];
    int line_length = 0;
    if (!append_wide(interpreter, sizeof interpreter / sizeof *interpreter, length, "\\") ||
        !append_wide(interpreter, sizeof interpreter / sizeof *interpreter, length, INTERPRETER_NAME) ||
        !append_wide(command_line, WIDE_SIZE, line_length, INTERPRETER_NAME) ||
        !append_wide(command_line, WIDE_SIZE, line_length, " /S /C \"") ||
        !append_wide(command_line, WIDE_SIZE, line_length, CmdLine) ||
        !append_wide(command_line, WIDE_SIZE, line_length, "\""))
        return -1;

    // Inheriting handles, the interpreter gets this program's standard
    // handles; the environment passes as it is.
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child;
    // In place before the command starts, so that no Ctrl-C meant for it
    // ends this program first.
    command_running = true;
    SetConsoleCtrlHandler(leave_to_command, TRUE);
    if (!CreateProcessW(interpreter, command_line, nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &child)) {
        fail(GetLastError());
        SetConsoleCtrlHandler(leave_to_command, FALSE);
        return -1;
    }
    CloseHandle(child.hThread);
    WaitForSingleObject(child.hProcess, INFINITE);
    command_running = false;
    if (!awaiting_take_out)
        SetConsoleCtrlHandler(leave_to_command, FALSE);
    DWORD status = 0;
    GetExitCodeProcess(child.hProcess, &status);
    CloseHandle(child.hProcess);
    // A status such as 0xC000013A (ended by Ctrl-C) is no failure to start.
    return status > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(status);
}

void exit_program(int status)
{
    ExitProcess(static_cast<UINT>(status));
}

}  // namespace platform
