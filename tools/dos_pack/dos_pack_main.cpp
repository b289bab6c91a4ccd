// dos_pack IMAGE PACKED SCRIPT: packs the memory image of a DOS program of
// this build (dos.ld) into the file PACKED, for dos_exe.ld to put behind
// the unpacker, and writes the link script SCRIPT, which sets UNPACK_AHEAD
// (dos_pack.h: how far behind the image's start the packed image may be
// unpacked in place) for dos_exe.ld. Refuses to write a packed image that
// does not unpack to the image again.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "dos_pack.h"

namespace {

bool read_file(const char *path, dos::bytes &data)
{
    std::ifstream in(path, std::ios::binary);
    data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad() && in.is_open();
}

bool write_file(const char *path, const dos::bytes &data)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(data.data()), static_cast<std::streamsize>(data.size()));
    return out.good();
}

int fail(const char *what, const char *path)
{
    std::fprintf(stderr, "dos_pack: %s %s\n", what, path);
    return 1;
}

}  // namespace

int main(int argc, char *argv[])
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: dos_pack IMAGE PACKED SCRIPT\n");
        return 2;
    }
    dos::bytes image, unpacked;
    if (!read_file(argv[1], image))
        return fail("cannot read", argv[1]);
    const dos::bytes packed = dos::pack(image);
    std::size_t ahead;
    if (!dos::unpack(packed, unpacked, ahead) || unpacked != image)
        return fail("packed wrongly:", argv[1]);
    if (!write_file(argv[2], packed))
        return fail("cannot write", argv[2]);
    const std::string script = "UNPACK_AHEAD = " + std::to_string(ahead) + ";\n";
    if (!write_file(argv[3], dos::bytes(script.begin(), script.end())))
        return fail("cannot write", argv[3]);
    return 0;
}
