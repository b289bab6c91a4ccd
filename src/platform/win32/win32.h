// What the Windows start-up shares with the Windows services beyond
// platform.h: the conversion of the system's UTF-16 text to the program's
// UTF-8.
#pragma once

namespace platform {

// Converts the zero-terminated text to UTF-8 in buffer, which holds size
// bytes. Returns false, with buffer empty, when it does not fit.
bool to_utf8(const wchar_t *text, char *buffer, int size);

}  // namespace platform
