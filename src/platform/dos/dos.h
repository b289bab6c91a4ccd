// What the DOS start-up shares with the DOS services beyond platform.h.
#pragma once

namespace platform {

// The program segment prefix, which DOS builds in front of the program. The
// program is one segment (code, data and stack: the tiny model), and the
// prefix is at its offset 0.
struct program_segment_prefix {
    unsigned char exit_call[2];
    unsigned short memory_end;  // the segment just beyond the program's memory block
    unsigned char system[0x2C - 4];
    unsigned short environment;  // segment of the environment block
    unsigned char system_more[0x5C - 0x2E];
    unsigned char fcb1[0x10];  // the first two words of the tail, as DOS parsed them
    unsigned char fcb2[0x14];
    unsigned char tail_length;
    char tail[127];  // ends with a carriage return
};
static_assert(sizeof(program_segment_prefix) == 256, "the prefix is 256 bytes");

// Defined by the linker script at offset 0, and by the start-up code.
extern "C" program_segment_prefix psp;
extern "C" unsigned short program_segment;  // the segment of the program (CS = DS = ES = SS)

// A command tail as DOS passes it to a program: a count, the text, a
// carriage return.
constexpr int TAIL_TEXT_SIZE = 126;
struct command_tail {
    unsigned char count;
    char text[TAIL_TEXT_SIZE + 1];
};

// Makes the tail of the texts first and second. False, with a reason, when
// they are longer than a tail holds.
bool make_tail(command_tail &tail, const char *first, const char *second);

// Runs the program file at path with the tail and a copy of the
// environment, and waits for it to end; the program first gives back all
// the memory it does not need while it waits (dos.ld), so path and tail
// must be on the stack or in the resident part. Returns the child's exit
// status, 0-255 (dos_status.h), or -1 when it could not be started
// (failure_reason says why).
int run_program(const char *path, const command_tail &tail);

// Copies the path of the program file, which DOS 3.0 and later give after
// the environment, into buffer, which holds size bytes; a longer path is cut
// short. Empty on earlier versions.
void program_path(char *buffer, int size);

}  // namespace platform
