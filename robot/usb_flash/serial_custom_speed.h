#pragma once

namespace lv {

// Sets a line speed that the standard speed table lacks. Returns 0, or -1 with
// errno set. Kept in a file of its own: the kernel's termios2 header cannot be
// included beside the C library's termios.h.
int setCustomSerialSpeed(int fd, int baud);

}  // namespace lv
