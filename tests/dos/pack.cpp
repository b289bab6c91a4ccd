// The packing of the DOS program image: every image unpacks to itself, at
// the edges of the packed form too, and repeats make it shorter; unpacked
// in place, from as far into the image's place as unpack reports, no byte
// is written over a packed byte not yet read, and from one byte less one is.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "case_name.h"
#include "dos_pack.h"

namespace {

dos::bytes text(const std::string &s)
{
    return dos::bytes(s.begin(), s.end());
}

dos::bytes random_bytes(int count, unsigned seed)
{
    std::mt19937 random(seed);
    dos::bytes out(static_cast<size_t>(count));
    for (unsigned char &byte : out)
        byte = static_cast<unsigned char>(random());
    return out;
}

// distance random bytes, then the first length of them again.
dos::bytes repeated_at(int distance, int length)
{
    dos::bytes out = random_bytes(distance, 7);
    out.insert(out.end(), out.begin(), out.begin() + length);
    return out;
}

struct pack_case {
    const char *name;
    dos::bytes image;
    size_t most;  // the longest the packed image may be
};

const pack_case cases[] = {
    {"an empty image", {}, 3},
    {"one byte", {0x66}, 4},
    {"eight bytes fill the first flag byte", text("abcdefgh"), 12},
    {"the shortest repeat", text("abcabc"), 8},
    {"the longest short repeat", text("abxxxxxxxxx"), 8},
    {"the shortest long repeat", dos::bytes(11, 0), 7},
    {"zeros beyond the longest repeat", dos::bytes(3000, 0), 50},
    {"a repeat at the farthest distance", repeated_at(dos::FARTHEST, 40), dos::FARTHEST * 9 / 8 + 10},
    {"a repeat just beyond it is bytes", repeated_at(dos::FARTHEST + 1, 40), (dos::FARTHEST + 41) * 9 / 8 + 4},
    {"random bytes", random_bytes(20000, 1), 20000 * 9 / 8 + 4},
};

void PrintTo(const pack_case &c, std::ostream *out)
{
    *out << c.name;
}

class Pack : public testing::TestWithParam<pack_case> { };

TEST_P(Pack, UnpacksToTheImage)
{
    const dos::bytes packed = dos::pack(GetParam().image);
    dos::bytes unpacked;
    ASSERT_TRUE(dos::unpack(packed, unpacked));
    EXPECT_EQ(unpacked, GetParam().image);
    EXPECT_LE(packed.size(), GetParam().most);
}

// Unpacks packed as the unpacker does, in one piece of memory that holds
// the image from 0 and the packed image from offset from. Counts in
// overwritten the bytes written over packed bytes not yet read. Stops
// where the packed bytes, written over, no longer make sense.
dos::bytes unpack_in_place(const dos::bytes &packed, size_t from, int &overwritten)
{
    dos::bytes memory(from + packed.size() + (size_t{1} << 17), 0);
    std::copy(packed.begin(), packed.end(), memory.begin() + static_cast<std::ptrdiff_t>(from));
    size_t in = from, out = 0;
    overwritten = 0;
    const auto write = [&](unsigned char byte) {
        overwritten += out >= in && out < from + packed.size();
        memory[out++] = byte;
    };
    for (unsigned flags = 0; in + 3 <= memory.size() && out + dos::LONGEST <= memory.size(); flags >>= 1) {
        if (flags <= 1)
            flags = memory[in++] | 0x100u;
        if ((flags & 1) != 0) {
            const unsigned char byte = memory[in++];
            write(byte);
            continue;
        }
        const unsigned word = memory[in] | memory[in + 1] << 8;
        in += 2;
        const size_t distance = word & dos::FARTHEST;
        if (distance == 0 || distance > out)
            break;
        int length = static_cast<int>(word >> dos::DISTANCE_BITS) + dos::SHORTEST;
        if (length == dos::LONG_CODE + dos::SHORTEST)
            length += memory[in++];
        for (int i = 0; i < length; ++i)
            write(memory[out - distance]);
    }
    return dos::bytes(memory.begin(), memory.begin() + static_cast<std::ptrdiff_t>(out));
}

TEST_P(Pack, UnpacksInPlaceFromAsFarAsReported)
{
    const dos::bytes packed = dos::pack(GetParam().image);
    dos::bytes unpacked;
    size_t ahead;
    ASSERT_TRUE(dos::unpack(packed, unpacked, ahead));
    int overwritten;
    EXPECT_EQ(unpack_in_place(packed, ahead, overwritten), GetParam().image);
    EXPECT_EQ(overwritten, 0);
    if (ahead > 0) {
        unpack_in_place(packed, ahead - 1, overwritten);
        EXPECT_GT(overwritten, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Pack, testing::ValuesIn(cases), case_name<pack_case>);

TEST(Pack, AnImageCutShortDoesNotUnpack)
{
    dos::bytes packed = dos::pack(text("a line of text, a line of text"));
    packed.pop_back();
    dos::bytes unpacked;
    EXPECT_FALSE(dos::unpack(packed, unpacked));
}

}  // namespace
