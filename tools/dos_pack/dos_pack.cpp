// The packing of a DOS program's memory image.
#include "dos_pack.h"

#include <cstddef>

namespace dos {
namespace {

// The bits an item takes, its flag bit included.
constexpr int LITERAL_BITS = 1 + 8;
constexpr int REPEAT_BITS = 1 + 16;
constexpr int LONG_REPEAT_BITS = REPEAT_BITS + 8;
constexpr int LONGEST_SHORT = SHORTEST + LONG_CODE - 1;

int repeat_bits(int length)
{
    return length <= LONGEST_SHORT ? REPEAT_BITS : LONG_REPEAT_BITS;
}

struct repeat {
    int length;  // 0: none
    int distance;
};

// Where the chain of earlier positions with the same first three bytes is
// kept: a position's hash picks its chain.
constexpr int HASH_SIZE = 1 << 16;

unsigned hash_at(const bytes &data, int at)
{
    return (data[at] << 8 ^ data[at + 1] << 4 ^ data[at + 2]) % HASH_SIZE;
}

// For each position of data, the longest repeat of earlier bytes at most
// FARTHEST back, and of at most LONGEST bytes.
std::vector<repeat> longest_repeats(const bytes &data)
{
    const int size = static_cast<int>(data.size());
    std::vector<repeat> found(data.size(), {0, 0});
    std::vector<int> newest(HASH_SIZE, -1), earlier(data.size(), -1);
    for (int at = 0; at + SHORTEST <= size; ++at) {
        const unsigned hash = hash_at(data, at);
        for (int from = newest[hash]; from >= 0 && at - from <= FARTHEST; from = earlier[from]) {
            int length = 0;
            while (length < LONGEST && at + length < size && data[from + length] == data[at + length])
                ++length;
            if (length > found[at].length)
                found[at] = {length, at - from};
            if (length == LONGEST)
                break;
        }
        earlier[at] = newest[hash];
        newest[hash] = at;
    }
    return found;
}

// Writes items, a flag bit for each in the group's flag byte.
struct item_writer {
    bytes out;
    std::size_t flags_at = 0;
    int flags_used = 8;

    void flag(bool literal)
    {
        if (flags_used == 8) {
            flags_at = out.size();
            out.push_back(0);
            flags_used = 0;
        }
        if (literal)
            out[flags_at] |= 1 << flags_used;
        ++flags_used;
    }

    void literal(unsigned char byte)
    {
        flag(true);
        out.push_back(byte);
    }

    void repeat(int length, int distance)
    {
        flag(false);
        const int code = length <= LONGEST_SHORT ? length - SHORTEST : LONG_CODE;
        const unsigned word = static_cast<unsigned>(code) << DISTANCE_BITS | static_cast<unsigned>(distance);
        out.push_back(static_cast<unsigned char>(word));
        out.push_back(static_cast<unsigned char>(word >> 8));
        if (code == LONG_CODE)
            out.push_back(static_cast<unsigned char>(length - LONGEST_SHORT - 1));
    }
};

}  // namespace

bytes pack(const bytes &image)
{
    const int size = static_cast<int>(image.size());
    const std::vector<repeat> found = longest_repeats(image);
    // From the end: bits[at] is the fewest bits that pack the image from at
    // on, taking step[at] bytes first (1: a literal). Any repeat shorter than
    // the longest found there is a repeat too.
    std::vector<int> bits(image.size() + 1, 0), step(image.size(), 1);
    for (int at = size - 1; at >= 0; --at) {
        bits[at] = LITERAL_BITS + bits[at + 1];
        for (int length = SHORTEST; length <= found[at].length; ++length) {
            const int total = repeat_bits(length) + bits[at + length];
            if (total < bits[at]) {
                bits[at] = total;
                step[at] = length;
            }
        }
    }
    item_writer writer;
    for (int at = 0; at < size; at += step[at]) {
        if (step[at] == 1)
            writer.literal(image[at]);
        else
            writer.repeat(step[at], found[at].distance);
    }
    writer.repeat(SHORTEST, 0);
    return writer.out;
}

bool unpack(const bytes &packed, bytes &image)
{
    std::size_t ahead;
    return unpack(packed, image, ahead);
}

bool unpack(const bytes &packed, bytes &image, std::size_t &ahead)
{
    image.clear();
    ahead = 0;
    // Each byte written: how far the image now runs ahead of what was read.
    const auto put = [&](unsigned char byte, std::size_t read) {
        image.push_back(byte);
        if (image.size() > read && image.size() - read > ahead)
            ahead = image.size() - read;
    };
    std::size_t at = 0;
    for (int flags = 0, left = 0;; flags >>= 1, --left) {
        if (left == 0) {
            if (at >= packed.size())
                return false;
            flags = packed[at++];
            left = 8;
        }
        if ((flags & 1) != 0) {
            if (at >= packed.size())
                return false;
            const unsigned char byte = packed[at++];
            put(byte, at);
            continue;
        }
        if (at + 2 > packed.size())
            return false;
        const unsigned word = packed[at] | packed[at + 1] << 8;
        at += 2;
        const std::size_t distance = word & FARTHEST;
        const int code = static_cast<int>(word >> DISTANCE_BITS);
        if (distance == 0)
            return at == packed.size();
        int length = code + SHORTEST;
        if (code == LONG_CODE) {
            if (at >= packed.size())
                return false;
            length = LONGEST_SHORT + 1 + packed[at++];
        }
        if (distance > image.size())
            return false;
        for (int i = 0; i < length; ++i)
            put(image[image.size() - distance], at);
    }
}

}  // namespace dos
