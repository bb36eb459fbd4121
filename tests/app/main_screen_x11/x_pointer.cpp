/*
 * Opens the default X display when constructed and closes it when destroyed; moveTo and button
 * send synthetic pointer motion and button 1 press or release through XTest, flushing each request
 * so the server acts before the caller pumps Qt's events.
 */
#include "x_pointer.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace lvtest {
namespace {
Display* of(void* display) { return static_cast<Display*>(display); }
}  // namespace

XPointer::XPointer() : display_(XOpenDisplay(nullptr)) {}

XPointer::~XPointer() {
    if (display_) XCloseDisplay(of(display_));
}

bool XPointer::hasXTest() const {
    int event = 0, error = 0, major = 0, minor = 0;
    return display_ && XTestQueryExtension(of(display_), &event, &error, &major, &minor);
}

void XPointer::moveTo(QPoint global) {
    XTestFakeMotionEvent(of(display_), -1, global.x(), global.y(), CurrentTime);
    XFlush(of(display_));
}

void XPointer::button(bool down) {
    XTestFakeButtonEvent(of(display_), 1, down ? True : False, CurrentTime);
    XFlush(of(display_));
}

}  // namespace lvtest
