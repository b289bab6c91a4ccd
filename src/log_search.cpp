// The run log's text form, and the search of its bytes for a line that
// equals a key.
#include "log_search.h"

#include "platform.h"
#include "text.h"

namespace kesto {
namespace {

using platform::SEARCH_BY_WORDS;

// Machine words, to look at several bytes in one step.
using word = unsigned long;
constexpr int WORD_SIZE = sizeof(word);
constexpr word LOW_BITS = ~word(0) / 255;   // 0x01 in every byte
constexpr word HIGH_BITS = LOW_BITS * 128;  // 0x80 in every byte

word load(const char *p)
{
    word w;
    __builtin_memcpy(&w, p, sizeof w);
    return w;
}

// Where, in memory order, the first byte of a nonzero w with a bit set lies.
int first_set_byte(word w)
{
    if constexpr (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__)
        return __builtin_ctzl(w) / 8;
    else
        return __builtin_clzl(w) / 8;
}

// The high bit of every byte of w below limit (at most 128); a borrow may
// also mark some bytes more significant than the least significant of them.
constexpr word bytes_below(word w, unsigned char limit)
{
    return (w - LOW_BITS * limit) & ~w & HIGH_BITS;
}

// True when the line [p, end), as long as the key once its carriage returns
// are dropped, equals it. Whole words first: bytes equal as they stand hold
// no carriage return, and most lines differ as they stand.
bool same_line(const char *p, const char *end, const char *key, int key_length)
{
    for (int left = SEARCH_BY_WORDS ? key_length : 0; left >= WORD_SIZE;
         left -= WORD_SIZE, p += WORD_SIZE, key += WORD_SIZE) {
        const word differ = load(p) ^ load(key);
        if (differ != 0) {
            const int at = first_set_byte(differ);
            if (p[at] != '\r' && upcase(p[at]) != upcase(key[at]))
                return false;
            break;
        }
    }
    for (; p < end; ++p) {
        if (*p == '\r')
            continue;
        if (*key == '\0' || upcase(*key) != upcase(*p))
            return false;
        ++key;
    }
    return *key == '\0';
}

// Takes, a byte at a time, the part in [p, end) of the block at data of a
// line that began in an earlier block or does not end in this one. Returns
// where the next line begins, or end.
const char *feed_piece(log_search &search, const char *data, const char *p, const char *end)
{
    for (; p < end; ++p) {
        if (*p == '\n' || *p == CTRL_Z) {
            search.found = search.rest != nullptr && *search.rest == '\0';
            search.data_ended = *p == CTRL_Z;
            search.rest = search.key;
            search.line_end = search.fed + (p + 1 - data);
            return p + 1;
        }
        if (*p != '\r') {
            const bool same = search.rest != nullptr && *search.rest != '\0' && upcase(*search.rest) == upcase(*p);
            search.rest = same ? search.rest + 1 : nullptr;
        }
    }
    return end;
}

}  // namespace

const char *unrecordable(const char *text)
{
    while (*text != '\0' && *text != '\n' && *text != '\r' && *text != CTRL_Z)
        ++text;
    return text;
}

const char *find_line_end(const char *p, const char *end, int &carriage_returns)
{
    carriage_returns = 0;
    while (SEARCH_BY_WORDS && end - p >= WORD_SIZE) {
        const word controls = bytes_below(load(p), CTRL_Z + 1);
        if (controls == 0) {
            p += WORD_SIZE;
            continue;
        }
        p += first_set_byte(controls);
        if (*p == '\n' || *p == CTRL_Z)
            return p;
        if (*p == '\r') {
            ++carriage_returns;
            if (p + 1 < end && p[1] == '\n')  // the usual line end, taken in one step
                return p + 1;
        }
        ++p;  // a tab, a carriage return, or a byte marked only by a borrow
    }
    for (; p < end; ++p) {
        if (*p == '\n' || *p == CTRL_Z)
            return p;
        carriage_returns += *p == '\r';
    }
    return end;
}

void search_begin(log_search &search, const char *CmdLine)
{
    search.key = CmdLine;
    search.rest = CmdLine;
    search.key_length = text_length(CmdLine);
    search.found = false;
    search.fed = 0;
    // A key that no line can hold is never found: nothing need be read.
    search.data_ended = *unrecordable(CmdLine) != '\0';
}

void search_feed(log_search &search, const char *data, int length)
{
    const char *p = data;
    const char *end = data + length;
    if (search.rest != search.key)
        p = feed_piece(search, data, p, end);
    // Whole lines: only one as long as the key, carriage returns dropped,
    // can equal it.
    while (p < end && !search_done(search)) {
        int carriage_returns;
        const char *line_end = find_line_end(p, end, carriage_returns);
        if (line_end == end) {
            search.line_start = search.fed + (p - data);
            feed_piece(search, data, p, end);
            break;
        }
        search.found = line_end - p - carriage_returns == search.key_length &&
                       same_line(p, line_end, search.key, search.key_length);
        search.data_ended = *line_end == CTRL_Z;
        if (search.found) {
            search.line_start = search.fed + (p - data);
            search.line_end = search.fed + (line_end + 1 - data);
        }
        p = line_end + 1;
    }
    search.fed += length;
}

bool search_done(const log_search &search)
{
    return search.found || search.data_ended;
}

bool search_found(const log_search &search)
{
    // A last line without a line end counts like any other.
    return search.found || (search.rest != nullptr && *search.rest == '\0');
}

}  // namespace kesto
