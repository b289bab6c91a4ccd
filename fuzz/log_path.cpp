// find_dbase against a plain model of the log path's rules, with the
// capacities of the platform it is built for: the drive and directory of the
// program path, leading blanks skipped, then KESTO.LOG; the directory
// upper-cased too where the platform folds its case. A path that does not
// fit (the program path, its directory or the log path) is refused and the
// buffer left as it was. The input is the program path, up to a zero byte;
// each byte FF stands for a run of LOG_PATH_SIZE / 16 letters, so that short
// inputs reach the limits of every platform.
#include <algorithm>
#include <string>
#include <vector>

#include "cmdline.h"
#include "fuzz_check.h"
#include "platform.h"

namespace {

using platform::DIR_SIZE;
using platform::LOG_PATH_SIZE;

constexpr unsigned char LONG_RUN = 0xff;

std::string program_path(const unsigned char *data, size_t size)
{
    std::string path;
    for (size_t i = 0; i < size && data[i] != 0; ++i) {
        if (data[i] == LONG_RUN)
            path.append(LOG_PATH_SIZE / 16, 'd');
        else
            path += static_cast<char>(data[i]);
    }
    return path;
}

char folded(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool is_letter(char c)
{
    return folded(c) >= 'A' && folded(c) <= 'Z';
}

// The log path for the program path, or false when it does not fit.
bool model_log_path(const std::string &input_path, std::string &log_path)
{
    const size_t start = input_path.find_first_not_of(' ');
    const std::string path = start == std::string::npos ? "" : input_path.substr(start);
    if (path.size() >= static_cast<size_t>(LOG_PATH_SIZE))
        return false;
    const std::string drive = path.size() >= 2 && is_letter(path[0]) && path[1] == ':' ? path.substr(0, 2) : "";
    const size_t last_separator = path.find_last_of("\\/");
    const std::string dir =
        last_separator == std::string::npos ? "" : path.substr(drive.size(), last_separator + 1 - drive.size());
    if (dir.size() >= static_cast<size_t>(DIR_SIZE))
        return false;
    log_path = drive + dir + "KESTO.LOG";
    if (log_path.size() >= static_cast<size_t>(LOG_PATH_SIZE))
        return false;
    if (platform::FOLD_DIRECTORY_CASE)
        for (char &c : log_path)
            c = folded(c);
    return true;
}

}  // namespace

const char *fuzz_check(const unsigned char *data, size_t size)
{
    const std::string path = program_path(data, size);
    std::string expected;
    const bool fits = model_log_path(path, expected);

    // Both in storage of their exact size, so that a step past them is caught.
    std::vector<char> input_path(path.begin(), path.end());
    input_path.push_back('\0');
    std::vector<char> dbase_filename(LOG_PATH_SIZE, '\0');
    const std::string base = "KESTO";
    std::copy(base.begin(), base.end(), dbase_filename.begin());
    const std::vector<char> before = dbase_filename;

    if (kesto::find_dbase(dbase_filename.data(), "LOG", input_path.data()) != fits)
        return fits ? "a log path that fits was refused" : "a log path that does not fit was accepted";
    if (!fits && dbase_filename != before)
        return "a refused path changed the buffer";
    if (fits && expected != dbase_filename.data())
        return "the log path differs from the model's";
    return nullptr;
}
