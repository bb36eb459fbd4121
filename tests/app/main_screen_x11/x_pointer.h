#pragma once

#include <QPoint>

namespace lvtest {

// The X server's own pointer, driven through the XTest extension: its events
// reach windows exactly as a person's do. Kept apart from Qt's headers, which
// the X11 headers' macros would break.
class XPointer {
public:
    XPointer();
    ~XPointer();
    XPointer(const XPointer&) = delete;
    XPointer& operator=(const XPointer&) = delete;

    bool isOpen() const { return display_ != nullptr; }
    bool hasXTest() const;
    void moveTo(QPoint global);
    void button(bool down);

private:
    void* display_;
};

}  // namespace lvtest
