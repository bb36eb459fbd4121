#pragma once

#include <QPointer>
#include <QWidget>
#include <vector>

#include "app/services/host_platform.h"

namespace lv {

// The window-management facility: the application window, its size, and the
// listeners of its maximise, full-screen and close events.
class WindowManager {
public:
    static WindowManager& instance();

    void setWindow(QWidget* window) { window_ = window; }
    QWidget* window() const { return window_; }
    void setSize(double width, double height);

    void addListener(WindowListener* listener);
    void removeListener(WindowListener* listener);
    int listenerCount() const { return static_cast<int>(listeners_.size()); }

    // Called by the window when its state changes or it is asked to close.
    void windowStateChanged(Qt::WindowStates before, Qt::WindowStates now);
    void windowClosing();

private:
    template <class Event>
    void notify(Event event);

    QPointer<QWidget> window_;
    std::vector<WindowListener*> listeners_;
};

// The page's gateway: forwards to the window manager.
class WindowManagerDesignBrainGateway final : public DesignBrainWindowGateway {
public:
    static WindowManagerDesignBrainGateway& instance();
    void addListener(WindowListener* listener) override { WindowManager::instance().addListener(listener); }
    void removeListener(WindowListener* listener) override { WindowManager::instance().removeListener(listener); }
};

}  // namespace lv
