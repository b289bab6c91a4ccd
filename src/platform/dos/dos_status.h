// The exit status of a program that DOS has run, from the return code that
// it reports for it: pure code, so that the host's tests can check it too.
#pragma once

namespace dos {

// How a program ended: the high byte of the return code (int 21h 4Dh).
constexpr unsigned char ENDED = 0;            // int 21h 4Ch, or int 20h
constexpr unsigned char BROKEN_OFF = 1;       // Ctrl-C or Ctrl-Break
constexpr unsigned char CRITICAL_ERROR = 2;   // "Abort" after a critical error
constexpr unsigned char STAYED_RESIDENT = 3;  // int 21h 31h

// The status of a program that DOS ended before it could give one.
constexpr int FAILED = 1;

// The program's exit status, 0-255: the exit code, in the low byte. A
// program that DOS ended (Ctrl-C, a critical error) has failed whatever is
// left there, so a 0 is then FAILED: a failure never reads as success.
constexpr int command_status(unsigned short return_code)
{
    const int code = return_code & 0xFF;
    const int how = return_code >> 8;
    return code != 0 || how == ENDED || how == STAYED_RESIDENT ? code : FAILED;
}

}  // namespace dos
