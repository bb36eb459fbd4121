/*
 * Sets an arbitrary baud rate on a Linux serial port through the termios2 ioctls; returns 0 on
 * success, -1 if either ioctl fails.
 */
#include "robot/usb_flash/serial_custom_speed.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace lv {

int setCustomSerialSpeed(int fd, int baud) {
    termios2 attributes{};
    if (::ioctl(fd, TCGETS2, &attributes) != 0) return -1;
    attributes.c_cflag &= ~tcflag_t(CBAUD);
    attributes.c_cflag |= BOTHER;
    attributes.c_ispeed = speed_t(baud);
    attributes.c_ospeed = speed_t(baud);
    return ::ioctl(fd, TCSETS2, &attributes) == 0 ? 0 : -1;
}

}  // namespace lv
