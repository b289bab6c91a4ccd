// The packing of a DOS program's memory image (dos.ld) into the form that
// the unpacker at the head of its file (dos_unpack.S) reads: host code, run
// by the build.
//
// A packed image is a series of groups: a flag byte, then eight items, one
// per bit of it from the lowest. A 1 bit: a byte as it is. A 0 bit: a
// little-endian word whose low DISTANCE_BITS bits are how far back the bytes
// to repeat begin (1 to FARTHEST), and whose high bits are their number less
// SHORTEST; their highest value, LONG_CODE, says that a byte follows that
// gives the number less LONG_CODE + SHORTEST. A word whose distance is 0
// ends the image.
#pragma once

#include <cstddef>
#include <vector>

namespace dos {

using bytes = std::vector<unsigned char>;

constexpr int DISTANCE_BITS = 13;
constexpr int FARTHEST = (1 << DISTANCE_BITS) - 1;
constexpr int SHORTEST = 3;
constexpr int LONG_CODE = (1 << (16 - DISTANCE_BITS)) - 1;
constexpr int LONGEST = SHORTEST + LONG_CODE + 255;

// The image, packed; repeats are chosen so that it is as short as this form
// allows.
bytes pack(const bytes &image);

// The image that packed holds. False when packed is not well formed.
bool unpack(const bytes &packed, bytes &image);

// The same, and in ahead the most bytes by which the image, while it is
// unpacked, runs ahead of the packed bytes read: the packed image may lie
// that far beyond the start of the image's place, and be unpacked there
// in place, each byte read before one is written over it.
bool unpack(const bytes &packed, bytes &image, std::size_t &ahead);

}  // namespace dos
