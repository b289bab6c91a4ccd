// dos_pack IMAGE PACKED: packs the memory image of a DOS program of this
// build (dos.ld) into the file PACKED, for dos_exe.ld to put behind the
// unpacker. Refuses to write a packed image that does not unpack to the
// image again.
#include <cstdio>
#include <fstream>
#include <iterator>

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
    if (argc != 3) {
        std::fprintf(stderr, "usage: dos_pack IMAGE PACKED\n");
        return 2;
    }
    dos::bytes image, unpacked;
    if (!read_file(argv[1], image))
        return fail("cannot read", argv[1]);
    const dos::bytes packed = dos::pack(image);
    if (!dos::unpack(packed, unpacked) || unpacked != image)
        return fail("packed wrongly:", argv[1]);
    if (!write_file(argv[2], packed))
        return fail("cannot write", argv[2]);
    return 0;
}
