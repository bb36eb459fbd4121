/*
 * Keeps two process-wide singletons. The window manager holds the application window through a
 * QPointer and keeps a list of window listeners. The window reports its state changes and close
 * requests to it, and it passes them on to each listener. The gateway only forwards listener
 * registration to the manager.
 */
#include "app/shell/window_manager.h"

#include <algorithm>
#include <cmath>

namespace lv {

WindowManager& WindowManager::instance() {
    // The function-local static is created on the first call and shared afterwards.
    static WindowManager manager;
    return manager;
}

WindowManagerDesignBrainGateway& WindowManagerDesignBrainGateway::instance() {
    static WindowManagerDesignBrainGateway gateway;
    return gateway;
}

void WindowManager::setSize(double width, double height) {
    // The size is rounded to whole pixels; with no window, or one already destroyed, the call does
    // nothing.
    if (window_) window_->resize(static_cast<int>(std::lround(width)), static_cast<int>(std::lround(height)));
}

void WindowManager::addListener(WindowListener* listener) {
    // Duplicates are ignored, so each listener is told about an event once.
    if (std::find(listeners_.begin(), listeners_.end(), listener) == listeners_.end()) listeners_.push_back(listener);
}

void WindowManager::removeListener(WindowListener* listener) { std::erase(listeners_, listener); }

template <class Event>
void WindowManager::notify(Event event) {
    // A listener may remove itself while it is told.
    const auto listeners = listeners_;
    // Each entry in the copy is checked again, so a listener removed by an earlier one is not
    // told; one added meanwhile waits for the next event.
    for (auto* listener : listeners)
        if (std::find(listeners_.begin(), listeners_.end(), listener) != listeners_.end()) event(*listener);
}

void WindowManager::windowStateChanged(Qt::WindowStates before, Qt::WindowStates now) {
    const bool wasFull = before.testFlag(Qt::WindowFullScreen), isFull = now.testFlag(Qt::WindowFullScreen);
    const bool wasMax = before.testFlag(Qt::WindowMaximized), isMax = now.testFlag(Qt::WindowMaximized);
    // One change can raise two events: going from maximised to full screen raises
    // enter-full-screen, then unmaximise.
    if (!wasFull && isFull) notify([](WindowListener& l) { l.onWindowEnterFullScreen(); });
    if (wasFull && !isFull) notify([](WindowListener& l) { l.onWindowLeaveFullScreen(); });
    if (!wasMax && isMax) notify([](WindowListener& l) { l.onWindowMaximize(); });
    if (wasMax && !isMax) notify([](WindowListener& l) { l.onWindowUnmaximize(); });
}

void WindowManager::windowClosing() {
    notify([](WindowListener& l) { l.onWindowClose(); });
}

}  // namespace lv
