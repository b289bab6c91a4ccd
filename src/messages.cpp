// What KESTO says when something goes wrong.
#include "messages.h"

#include "platform.h"

namespace kesto {

using platform::err_write;
using platform::MESSAGE_SIZE;

void complain(const char *first, const char *second, const char *third, const char *fourth, const char *fifth,
              const char *sixth)
{
    // A part left out must be an empty text, never null, since the loop reads the first byte of
    // each.
    const char *parts[] = {"KESTO: ", first, second, third, fourth, fifth, sixth, "\n"};
    char line[MESSAGE_SIZE];
    int length = 0;
    for (const char *part : parts) {
        for (; *part != '\0'; ++part) {
            // Tested before the store, so a byte stays free for the terminating zero; a line of
            // exactly MESSAGE_SIZE - 1 characters still goes out whole, below.
            if (length == MESSAGE_SIZE - 1) {
                line[length] = '\0';
                err_write(line);
                length = 0;
            }
            line[length++] = *part;
        }
    }
    line[length] = '\0';
    err_write(line);
}

}  // namespace kesto
