// The record path, and the way back out of the log under --retry, with each
// of the Windows layer's system calls failing in turn: KESTO must either
// refuse cleanly (a message naming the log and the system's reason, nothing
// started, the log's lines kept) or, where the failure does no harm, carry
// on as if nothing had happened. Never anything in between. Last, every
// write of the log is dated by the program's own clock.
//
// Usage: faults DIR, DIR an empty directory. Every run of the program's
// entry is a child process, this program started again as
// faults DIR AT ERROR CLOCK WORD...: it runs the entry on the words with
// the AT-th call through the layer's table failing with ERROR (none when AT
// is 0), its clock standing at CLOCK (a FILETIME's count; the system's when
// 0), and keeps the kinds of the calls it made in DIR\journal.
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "platform.h"
#include "win32.h"

namespace {

using platform::sys;

// --- Files and their dates, as the walk sees them. --------------------------

// The text in a wide string, as UTF-8, and back.
std::string narrow(const std::wstring &text)
{
    std::string bytes(3 * text.size() + 1, '\0');
    bytes.resize(
        WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, &bytes[0], static_cast<int>(bytes.size()), nullptr, nullptr));
    bytes.pop_back();
    return bytes;
}

std::wstring wide(const std::string &text)
{
    std::wstring characters(text.size() + 1, L'\0');
    characters.resize(
        MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, &characters[0], static_cast<int>(characters.size())));
    characters.pop_back();
    return characters;
}

// Writes the file at path to hold text alone.
void write_file(const std::string &path, const std::string &text)
{
    const HANDLE file =
        CreateFileW(wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD written;
    WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(file);
}

// The bytes of the file at path; none when it is missing.
std::string read_file(const std::string &path)
{
    const HANDLE file = CreateFileW(wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    std::string text;
    char block[4096];
    DWORD got;
    while (file != INVALID_HANDLE_VALUE && ReadFile(file, block, sizeof block, &got, nullptr) && got > 0)
        text.append(block, got);
    CloseHandle(file);
    return text;
}

bool exists(const std::string &path)
{
    return GetFileAttributesW(wide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// A moment as a FILETIME's count of 100-nanosecond steps, and back.
unsigned long long count_of(const FILETIME &moment)
{
    return static_cast<unsigned long long>(moment.dwHighDateTime) << 32 | moment.dwLowDateTime;
}

FILETIME filetime_of(unsigned long long count)
{
    return {static_cast<DWORD>(count), static_cast<DWORD>(count >> 32)};
}

constexpr unsigned long long SECOND = 10000000;
constexpr unsigned long long DAY = 24 * 3600 * SECOND;

// The last-write time of the file at path; 0 when it cannot be read.
unsigned long long written_at(const std::string &path)
{
    const HANDLE file = CreateFileW(wide(path).c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    FILETIME written = {};
    GetFileTime(file, nullptr, nullptr, &written);
    CloseHandle(file);
    return count_of(written);
}

// Sets the last-write and last-access times of the file at path.
void date_file(const std::string &path, unsigned long long moment)
{
    const HANDLE file = CreateFileW(wide(path).c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    const FILETIME then = filetime_of(moment);
    SetFileTime(file, nullptr, &then, &then);
    CloseHandle(file);
}

// --- The child: the program's entry with a call failing. ----------------

platform::system_calls real;
int failing_at;
DWORD failing_error;
FILETIME clock_at;  // when set, the moment the program's clock gives
int calls;
std::string journal;  // the kind of every call made, each followed by a blank

// Counts the call of the given kind; true when it is the one to fail.
bool hit(const char *kind)
{
    journal.append(kind).append(" ");
    return ++calls == failing_at;
}

// What a failing call gives: FALSE, with the system's error set.
BOOL failed()
{
    SetLastError(failing_error);
    return FALSE;
}

// The clock cannot fail, and is not counted; where clock_at is set, it
// gives that.
void install_faults()
{
    real = sys;
    if (clock_at.dwHighDateTime != 0)
        sys.GetSystemTimeAsFileTime = [](LPFILETIME now) { *now = clock_at; };
    sys.CreateFileW = [](LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security, DWORD disposition,
                         DWORD flags, HANDLE model) {
        // A look at what a path names opens it for no access at all.
        if (!hit(access == 0 ? "CreateFileW(look)" : "CreateFileW"))
            return real.CreateFileW(path, access, share, security, disposition, flags, model);
        failed();
        return INVALID_HANDLE_VALUE;
    };
    sys.GetFileType = [](HANDLE file) {
        if (!hit("GetFileType"))
            return real.GetFileType(file);
        failed();
        return DWORD{FILE_TYPE_UNKNOWN};
    };
    sys.GetFileInformationByHandle = [](HANDLE file, LPBY_HANDLE_FILE_INFORMATION information) {
        return hit("GetFileInformationByHandle") ? failed() : real.GetFileInformationByHandle(file, information);
    };
    sys.LockFileEx = [](HANDLE file, DWORD kind, DWORD reserved, DWORD low, DWORD high, LPOVERLAPPED at) {
        return hit("LockFileEx") ? failed() : real.LockFileEx(file, kind, reserved, low, high, at);
    };
    sys.UnlockFileEx = [](HANDLE file, DWORD reserved, DWORD low, DWORD high, LPOVERLAPPED at) {
        return hit("UnlockFileEx") ? failed() : real.UnlockFileEx(file, reserved, low, high, at);
    };
    sys.ReadFile = [](HANDLE file, LPVOID buffer, DWORD size, LPDWORD got, LPOVERLAPPED at) {
        return hit("ReadFile") ? failed() : real.ReadFile(file, buffer, size, got, at);
    };
    sys.WriteFile = [](HANDLE file, LPCVOID data, DWORD size, LPDWORD written, LPOVERLAPPED at) {
        if (!hit("WriteFile"))
            return real.WriteFile(file, data, size, written, at);
        // A disk that fills up in the middle of a write takes part of the
        // data without an error.
        if (failing_error == ERROR_DISK_FULL)
            return real.WriteFile(file, data, size / 2, written, at);
        return failed();
    };
    sys.SetFilePointerEx = [](HANDLE file, LARGE_INTEGER to, PLARGE_INTEGER now, DWORD from) {
        return hit("SetFilePointerEx") ? failed() : real.SetFilePointerEx(file, to, now, from);
    };
    sys.SetEndOfFile = [](HANDLE file) { return hit("SetEndOfFile") ? failed() : real.SetEndOfFile(file); };
    sys.FlushFileBuffers = [](HANDLE file) { return hit("FlushFileBuffers") ? failed() : real.FlushFileBuffers(file); };
    sys.GetFileTime = [](HANDLE file, LPFILETIME created, LPFILETIME accessed, LPFILETIME written) {
        return hit("GetFileTime") ? failed() : real.GetFileTime(file, created, accessed, written);
    };
    sys.SetFileTime = [](HANDLE file, const FILETIME *created, const FILETIME *accessed, const FILETIME *written) {
        return hit("SetFileTime") ? failed() : real.SetFileTime(file, created, accessed, written);
    };
    // A handle whose close fails is closed all the same.
    sys.CloseHandle = [](HANDLE handle) {
        const BOOL closed = real.CloseHandle(handle);
        return hit("CloseHandle") ? failed() : closed;
    };
    sys.CreateDirectoryW = [](LPCWSTR path, LPSECURITY_ATTRIBUTES security) {
        return hit("CreateDirectoryW") ? failed() : real.CreateDirectoryW(path, security);
    };
}

// The entry run as faults DIR AT ERROR CLOCK WORD...: its status is this
// program's.
[[noreturn]] void run_child(char *argv[])
{
    const std::string dir = argv[1];
    failing_at = atoi(argv[2]);
    failing_error = strtoul(argv[3], nullptr, 10);
    clock_at = filetime_of(strtoull(argv[4], nullptr, 10));
    std::string program = dir + "\\kesto.exe";
    std::vector<char *> arglist{&program[0]};
    for (char **word = argv + 5; *word != nullptr; ++word)
        arglist.push_back(*word);
    arglist.push_back(nullptr);
    install_faults();
    const int status = kesto::main(static_cast<int>(arglist.size() - 1), arglist.data());
    write_file(dir + "\\journal", journal);
    platform::exit_program(status);
}

// --- The walk: the child run undisturbed, then with each call failing. ---

// The system's words for error, as the layer gives them: without the
// closing full stop and line end.
std::string reason_of(DWORD error)
{
    wchar_t text[1024];
    DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text,
                                  1024, nullptr);
    while (length > 0 && (text[length - 1] == L'.' || text[length - 1] <= L' '))
        --length;
    return length > 0 ? narrow(std::wstring(text, length)) : "system error " + std::to_string(error);
}

// The realistic way each kind of call fails.
DWORD error_of(const std::string &kind)
{
    if (kind.rfind("CreateFileW", 0) == 0)
        return ERROR_ACCESS_DENIED;
    if (kind == "WriteFile")
        return ERROR_DISK_FULL;
    return ERROR_IO_DEVICE;
}

// The words of a journal, in order.
std::vector<std::string> kinds_of(const std::string &calls_made)
{
    std::vector<std::string> sequence;
    for (size_t start = 0, end; (end = calls_made.find(' ', start)) != std::string::npos; start = end + 1)
        sequence.push_back(calls_made.substr(start, end - start));
    return sequence;
}

// Where a case's log is, and how the case finds it.
enum class found {
    today,     // written now, by the clock the child is given
    days_ago,  // written three days before
    none,      // missing, in a directory that is there
    no_state,  // missing, the user's own in LOCALAPPDATA, its directories too
};

struct outcome {
    DWORD status;
    std::string err, log, journal;
    bool started;  // the command left its trace
};

struct walk {
    std::string dir, log, trace;
    int failures = 0, runs = 0;
    unsigned long long clock = 0;  // the children's clock; 0: the system's

    explicit walk(const std::string &directory) : dir(directory), log(dir + "\\KESTO.LOG"), trace(dir + "\\trace") { }

    // The log a case uses, named as the messages name it.
    std::string log_of(found log_found) const
    {
        return log_found == found::no_state ? dir + "\\state\\kesto\\KESTO.LOG" : log;
    }

    // The traced command line: the one that leaves a trace, failing with
    // status 3 where asked; its key is the words joined by blanks, and a
    // blank.
    std::vector<std::string> command(bool failing) const
    {
        std::vector<std::string> words{"echo", "ran", ">>", trace};
        if (failing)
            words.insert(words.end(), {"&", "exit", "3"});
        return words;
    }

    // The traced command line under -r.
    std::vector<std::string> retried(bool failing) const
    {
        std::vector<std::string> words = command(failing);
        words.insert(words.begin(), "-r");
        return words;
    }

    // The key the log records for the words.
    static std::string key_of(const std::vector<std::string> &words)
    {
        std::string key;
        for (const std::string &word : words)
            key += word + " ";
        return key;
    }

    // Puts the log in place as the case finds it, and nothing else.
    void set_up(const std::string &before, found log_found) const
    {
        DeleteFileW(wide(log).c_str());
        DeleteFileW(wide(log_of(found::no_state)).c_str());
        RemoveDirectoryW(wide(dir + "\\state\\kesto").c_str());
        RemoveDirectoryW(wide(dir + "\\state").c_str());
        DeleteFileW(wide(trace).c_str());
        DeleteFileW(wide(dir + "\\journal").c_str());
        SetEnvironmentVariableW(L"KESTO_LOG", log_found == found::no_state ? nullptr : wide(log).c_str());
        SetEnvironmentVariableW(L"LOCALAPPDATA", wide(dir + "\\state").c_str());
        if (log_found != found::today && log_found != found::days_ago)
            return;
        write_file(log, before);
        date_file(log, log_found == found::today ? now() : now() - 3 * DAY);
    }

    // Now, by the children's clock.
    unsigned long long now() const
    {
        FILETIME system_now;
        GetSystemTimeAsFileTime(&system_now);
        return clock != 0 ? clock : count_of(system_now);
    }

    // Starts this program again with the arguments, its standard error
    // into DIR\stderr, and waits for it. Returns its exit status.
    DWORD run_self(const std::string &arguments) const
    {
        wchar_t self[MAX_PATH];
        GetModuleFileNameW(nullptr, self, MAX_PATH);
        std::wstring line = wide("faults " + arguments);
        SECURITY_ATTRIBUTES inherited = {sizeof inherited, nullptr, TRUE};
        const HANDLE err = CreateFileW(wide(dir + "\\stderr").c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherited,
                                       CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        const HANDLE null = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                        &inherited, OPEN_EXISTING, 0, nullptr);
        STARTUPINFOW startup = {};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = startup.hStdOutput = null;
        startup.hStdError = err;
        PROCESS_INFORMATION child;
        if (!CreateProcessW(self, &line[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &child)) {
            printf("cannot start faults %s: error %lu\n", arguments.c_str(), GetLastError());
            exit(1);
        }
        CloseHandle(err);
        CloseHandle(null);
        WaitForSingleObject(child.hProcess, INFINITE);
        DWORD status;
        GetExitCodeProcess(child.hProcess, &status);
        CloseHandle(child.hProcess);
        CloseHandle(child.hThread);
        return status;
    }

    // Runs the entry in a child process on the words, the call at (0: none)
    // failing with error, the log as the case finds it.
    outcome run(const std::string &before, found log_found, const std::vector<std::string> &words, int at, DWORD error)
    {
        set_up(before, log_found);
        std::string arguments =
            "\"" + dir + "\" " + std::to_string(at) + " " + std::to_string(error) + " " + std::to_string(clock);
        for (const std::string &word : words)
            arguments += " \"" + word + "\"";
        ++runs;
        const DWORD status = run_self(arguments);
        return {status, read_file(dir + "\\stderr"), read_file(log_of(log_found)), read_file(dir + "\\journal"),
                exists(trace)};
    }

    // The kinds of the calls of an undisturbed run that ends with status,
    // in order.
    std::vector<std::string> calls_of(const std::string &before, found log_found, const std::vector<std::string> &words,
                                      DWORD status)
    {
        const outcome o = run(before, log_found, words, 0, 0);
        if (o.status != status || !o.started) {
            fail("an undisturbed run", "status " + std::to_string(o.status) + ": " + o.err);
            return {};
        }
        return kinds_of(o.journal);
    }

    void fail(const std::string &where, const std::string &what)
    {
        printf("FAIL %s: %s\n", where.c_str(), what.c_str());
        ++failures;
    }

    void expect(bool holds, const std::string &where, const std::string &what)
    {
        if (!holds)
            fail(where, what);
    }

    // A refusal names the log and the system's reason.
    void expect_named(const outcome &o, const std::string &log_path, DWORD error, const std::string &where)
    {
        const std::string said = " run log " + log_path + ": " + reason_of(error);
        expect(o.err.find(said) != std::string::npos, where, "no message with \"" + said + "\": " + o.err);
    }

    // Fails every call of the record path in turn and checks the outcome.
    void record(const char *what, const std::string &before, found log_found)
    {
        const std::vector<std::string> words = command(false);
        const std::string key = key_of(words) + "\r\n";
        const std::vector<std::string> sequence = calls_of(before, log_found, words, 0);
        expect(sequence.size() > 10, what, "only " + std::to_string(sequence.size()) + " calls");
        for (size_t at = 1; at <= sequence.size(); ++at) {
            const std::string &kind = sequence[at - 1];
            const DWORD error = error_of(kind);
            const outcome o = run(before, log_found, words, static_cast<int>(at), error);
            const std::string where = std::string(what) + ", call " + std::to_string(at) + " (" + kind + ") failing";
            if (o.status == 2) {
                expect_named(o, log_of(log_found), error, where);
                expect(!o.started, where, "the command started without a record");
                // The lines it had, or none when it was being emptied for a
                // new day; when closing failed, the system could not say
                // whether the new line was stored.
                const std::string kept = log_found == found::days_ago ? "" : before;
                const bool intact = o.log == before || o.log == kept || (kind == "CloseHandle" && o.log == kept + key);
                expect(intact, where, "the log lost lines: " + o.log);
            } else {
                // A failure that does no harm: the run went on as usual. A
                // date that cannot be read counts as another day's; a path
                // that cannot be looked at counts as naming the log still,
                // and so do files that cannot be compared; a date that
                // cannot be set is the one the write gave.
                expect(o.status == 0, where, "status " + std::to_string(o.status));
                expect(o.err.empty(), where, "stderr: " + o.err);
                expect(o.started, where, "the command did not start");
                expect(o.log == before + key || o.log == key, where, "the log holds: " + o.log);
                expect(kind == "CloseHandle" || kind == "GetFileTime" || kind == "CreateFileW(look)" ||
                           kind == "GetFileInformationByHandle" || kind == "SetFileTime",
                       where, "the failure went unnoticed");
            }
        }
    }

    // Fails every call on the way to taking a failed command's line out
    // again, and checks that the log stays whole.
    void take_out(const char *what, const std::string &before)
    {
        const std::vector<std::string> words = retried(true);
        const std::string line = key_of(command(true)) + "\r\n";
        // The calls up to the command's end are those of a run that keeps
        // its line.
        const size_t recorded = calls_of(before, found::today, retried(false), 0).size();
        const std::vector<std::string> sequence = calls_of(before, found::today, words, 3);
        expect(sequence.size() > recorded, what, "no calls after the command");
        for (size_t at = recorded + 1; at <= sequence.size(); ++at) {
            const std::string &kind = sequence[at - 1];
            const DWORD error = error_of(kind);
            const outcome o = run(before, found::today, words, static_cast<int>(at), error);
            const std::string where = std::string(what) + ", call " + std::to_string(at) + " (" + kind + ") failing";
            expect(o.started, where, "the command did not start");
            if (o.status == 2) {
                expect_named(o, log, error, where);
                // Kept, or taken out by a step done before the failing one:
                // either way whole.
                expect(o.log == before + line || o.log == before, where, "the log holds: " + o.log);
            } else {
                // A date that cannot be read is another day's, whose lines
                // are not this call's to take out.
                expect(o.status == 3, where, "status " + std::to_string(o.status));
                expect(o.err.empty(), where, "stderr: " + o.err);
                expect(o.log == before || (kind == "GetFileTime" && o.log == before + line), where,
                       "the log holds: " + o.log);
                expect(kind == "CloseHandle" || kind == "GetFileTime" || kind == "SetFileTime", where,
                       "the failure went unnoticed");
            }
        }
    }

    // A file server dates every write by its own clock; KESTO dates the log
    // again by the clock of the machine it runs on, so that the day is that
    // machine's. Here the children's clock stands years from the file
    // system's, just before its midnight.
    void dated_by_this_clock(unsigned long long moment)
    {
        clock = moment;
        const std::string key = key_of(command(false)) + "\r\n";
        const struct {
            const char *what;
            std::string before;
            found log_found;
            std::vector<std::string> words;
            std::string log;
        } cases[] = {
            {"the first record of a new day", "yesterday \r\n", found::days_ago, command(false), key},
            {"a record added to today's log", "earlier \r\n", found::today, command(false), "earlier \r\n" + key},
            {"a new log", "", found::none, command(false), key},
            {"a failed command's line taken out again", "earlier \r\n", found::today, retried(true), "earlier \r\n"},
        };
        for (const auto &c : cases) {
            const outcome o = run(c.before, c.log_found, c.words, 0, 0);
            expect(o.started, c.what, "the command did not start: " + o.err);
            expect(o.log == c.log, c.what, "the log holds: " + o.log);
            expect(written_at(log) == clock, c.what, "dated by the file system's clock");
        }
        clock = 0;
    }
};

// The moment of the given local date and time.
unsigned long long local_moment(WORD year, WORD month, WORD day, WORD hour, WORD minute, WORD second)
{
    const SYSTEMTIME local = {year, month, 0, day, hour, minute, second, 0};
    SYSTEMTIME utc;
    FILETIME moment = {};
    if (TzSpecificLocalTimeToSystemTime(nullptr, &local, &utc))
        SystemTimeToFileTime(&utc, &moment);
    return count_of(moment);
}

}  // namespace

int main(int argc, char *argv[])
{
    if (argc > 5)
        run_child(argv);
    if (argc != 2) {
        fprintf(stderr, "usage: faults DIR\n");
        return 125;
    }
    walk w(argv[1]);
    w.record("appending to today's log", "earlier \r\nlines \r\n", found::today);
    w.record("yesterday's log emptied", "yesterday \r\n", found::days_ago);
    w.record("a new log", "", found::none);
    w.record("a new log in the directories made for it", "", found::no_state);
    w.take_out("a failed command's line taken out", "earlier \r\n");
    w.dated_by_this_clock(local_moment(2031, 3, 4, 23, 59, 58));
    printf("%d runs, %d failed\n", w.runs, w.failures);
    return w.failures == 0 ? 0 : 1;
}
