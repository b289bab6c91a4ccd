// The text form that DOS and Windows give standard output and standard
// error: every line end as CR LF.
#pragma once

namespace platform {

// Writes text with every "\n" as CR LF, through write(data, length), in
// pieces of at most size bytes built in piece: a whole message in one write
// where it fits, so that programs sharing a console do not mix their lines.
template <typename Write>
void write_text_form(const char *text, char *piece, int size, Write write)
{
    int length = 0;
    for (; *text != '\0'; ++text) {
        if (length >= size - 1) {
            write(piece, length);
            length = 0;
        }
        if (*text == '\n')
            piece[length++] = '\r';
        piece[length++] = *text;
    }
    if (length > 0)
        write(piece, length);
}

}  // namespace platform
