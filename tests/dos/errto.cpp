// ERRTO FILE PROGRAM [ARGUMENTS]: runs the program file PROGRAM (its path,
// extension included) with the rest of this program's command tail as it
// was typed and with standard error in the file FILE, and ends with the
// program's exit code. DOSBox's shell cannot redirect standard error; the
// tests see KESTO's messages through this.
#include "dos.h"
#include "platform.h"
#include "tail_rest.h"

namespace {

constexpr int EXIT_TROUBLE = 255;

// AH=46h force duplicate: makes handle CX refer to the file of handle BX.
// CF set: AX = error.
bool force_duplicate(unsigned short handle, unsigned short onto)
{
    unsigned short ax = 0x4600;
    bool carry;
    asm volatile("int $0x21" : "+a"(ax), "=@ccc"(carry) : "b"(handle), "c"(onto));
    return !carry;
}

int trouble(const char *what)
{
    platform::con_write("ERRTO: ");
    platform::con_write(what);
    platform::con_write(": ");
    platform::con_write(platform::failure_reason());
    platform::con_write("\n");
    return EXIT_TROUBLE;
}

}  // namespace

int kesto::main(int argc, char *arglist[])
{
    using namespace platform;
    if (argc < 3) {
        con_write("usage: ERRTO FILE PROGRAM [ARGUMENTS]\n");
        return EXIT_TROUBLE;
    }
    log_file file;
    log_at(file, arglist[1]);
    if (log_lock(file, open_mode::update) != open_result::opened || !file_cut(file, 0))
        return trouble("cannot create the file for standard error");
    if (!force_duplicate(static_cast<unsigned short>(file.handle), 2))
        return trouble("cannot send standard error to it");
    file_close(file);

    char rest[128];
    tail_after(2, rest);
    command_tail tail;
    if (!make_tail(tail, rest, ""))
        return trouble("arguments");
    const int status = run_program(arglist[2], tail);
    return status < 0 ? trouble("cannot start the program") : status;
}
