// The packing of the DOS program image: every image unpacks to itself, at
// the edges of the packed form too, and repeats make it shorter.
#include <gtest/gtest.h>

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

class Pack : public testing::TestWithParam<pack_case> {};

TEST_P(Pack, UnpacksToTheImage)
{
    const dos::bytes packed = dos::pack(GetParam().image);
    dos::bytes unpacked;
    ASSERT_TRUE(dos::unpack(packed, unpacked));
    EXPECT_EQ(unpacked, GetParam().image);
    EXPECT_LE(packed.size(), GetParam().most);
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
