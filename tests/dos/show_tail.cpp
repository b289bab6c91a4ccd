// SHOWTAIL: a COMMAND.COM of the tests' own. Prints its command tail between
// brackets, as it came, and ends with the exit status that the tail's last
// word names when it is a number (0 otherwise). DOSBox's own COMMAND.COM
// reads its tail again, losing the quotes, and ends with status 0 whatever
// the command did; through this one a test sees what KESTO passed on and can
// give KESTO a command that fails.
#include "dos.h"
#include "platform.h"

namespace {

// The value of word when it is a decimal number below 256, else 0.
int status_named(const char *word)
{
    int value = 0;
    for (; *word >= '0' && *word <= '9'; ++word)
        value = value * 10 + (*word - '0');
    return *word == '\0' && value < 256 ? value : 0;
}

}  // namespace

int kesto::main(int argc, char *arglist[])
{
    using platform::psp;
    char shown[1 + sizeof psp.tail + 2];
    int length = 0;
    shown[length++] = '[';
    for (unsigned i = 0; i < psp.tail_length && i < sizeof psp.tail; ++i)
        shown[length++] = psp.tail[i];
    shown[length++] = ']';
    shown[length] = '\0';
    platform::con_write(shown);
    platform::con_write("\n");
    return argc > 1 ? status_named(arglist[argc - 1]) : 0;
}
