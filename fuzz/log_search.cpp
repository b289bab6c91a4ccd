// The log search against a plain model of the log's text form: carriage
// returns dropped, a Ctrl-Z ends the data, every line compared whole with
// only a-z folded, a last line without a line end compared too. The input is
// the key, a zero byte, then the log's bytes. The log is fed in several
// splits into blocks, and the answer must not depend on the split: whether
// a line equals the key, where the first such line begins, and where the
// byte after its line end stands (--forget takes it out there).
#include <stdint.h>
#include <stdio.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "log_search.h"

namespace {

constexpr char CTRL_Z = 26;

char folded(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool equal_folded(const std::string &line, const std::string &key)
{
    if (line.size() != key.size())
        return false;
    for (size_t i = 0; i < line.size(); ++i)
        if (folded(line[i]) != folded(key[i]))
            return false;
    return true;
}

// Where the first line equal to the key begins and where the byte after its
// line end (a line feed or a Ctrl-Z) stands; none when no line equals it,
// and no end for a last line without a line end.
// The program may place the start on any of the carriage returns the line
// begins with, or on its first other byte: the text form drops them.
struct found_line {
    bool found = false;
    long long start = -1, end = -1;
    long long latest_start = -1;  // the model's: the line's first byte other than a carriage return
    bool placed_as(const found_line &model) const
    {
        return found == model.found && start >= model.start && start <= model.latest_start && end == model.end;
    }
};

found_line model_finds(const std::string &log, const std::string &key)
{
    std::string line;
    long long start = 0, first_other = -1;
    for (size_t i = 0; i < log.size(); ++i) {
        const char c = log[i];
        if (c == '\n' || c == CTRL_Z) {
            if (equal_folded(line, key))
                return {true, start, static_cast<long long>(i + 1), first_other};
            if (c == CTRL_Z)
                return {};
            line.clear();
            start = static_cast<long long>(i + 1);
            first_other = -1;
        } else if (c != '\r') {
            if (line.empty())
                first_other = static_cast<long long>(i);
            line += c;
        }
    }
    if (equal_folded(line, key))
        return {true, start, -1, first_other};
    return {};
}

// A split of the log into blocks: each block is at most longest bytes
// (0: the whole log at once), its length drawn from a xorshift generator.
struct split {
    const char *name;
    size_t longest;
};

const split SPLITS[] = {
    {"the whole log at once", 0},
    {"byte by byte", 1},
    {"blocks of 1 to 7 bytes", 7},
    {"blocks of 1 to 300 bytes", 300},
};

uint32_t next_random(uint32_t &state)
{
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

// Feeds the log as the program does, stopping once the search is done. Every
// block and the key sit in storage of their exact size, so that a read past
// them is caught.
found_line program_finds(const std::string &log, const std::string &key, const split &how, uint32_t seed)
{
    std::vector<char> CmdLine(key.begin(), key.end());
    CmdLine.push_back('\0');
    kesto::log_search search;
    kesto::search_begin(search, CmdLine.data());
    uint32_t state = seed | 1;
    for (size_t at = 0; at < log.size() && !kesto::search_done(search);) {
        size_t length = log.size() - at;
        if (how.longest != 0)
            length = std::min<size_t>(length, 1 + next_random(state) % how.longest);
        const std::vector<char> block(log.begin() + at, log.begin() + at + length);
        kesto::search_feed(search, block.data(), static_cast<int>(length));
        at += length;
    }
    if (!kesto::search_found(search))
        return {};
    return {true, search.line_start, search.found ? search.line_end : -1};
}

uint32_t hash_of(const unsigned char *data, size_t size)
{
    uint32_t hash = 2166136261u;
    for (size_t i = 0; i < size; ++i)
        hash = (hash ^ data[i]) * 16777619u;
    return hash;
}

}  // namespace

const char *fuzz_check(const unsigned char *data, size_t size)
{
    const std::string input(reinterpret_cast<const char *>(data), size);
    const size_t key_end = input.find('\0');
    const std::string key = input.substr(0, key_end);
    const std::string log = key_end == std::string::npos ? "" : input.substr(key_end + 1);
    if (key.empty())
        return nullptr;  // a key always holds at least one word and its blank

    const found_line held = model_finds(log, key);
    for (const split &how : SPLITS) {
        const found_line got = program_finds(log, key, how, hash_of(data, size));
        if (!got.placed_as(held)) {
            static char fault[160];
            snprintf(fault, sizeof fault, "%s, %s",
                     got.found != held.found
                         ? (held.found ? "a line equal to the key was missed" : "a key no line equals was found")
                         : "the line found is placed wrongly",
                     how.name);
            return fault;
        }
    }
    return nullptr;
}
