#pragma once

#include <QString>
#include <functional>

#include "core/foundation/ui_future.h"
#include "persistence/brain_file_handler.h"

class QEvent;

class QKeyEvent;

namespace lv {

enum class AppLifecycleState { detached, resumed, inactive, hidden, paused };
enum class AppExitResponse { exit, cancel };

// Receives the application's lifecycle changes and the host's quit request.
class AppLifecycleObserver {
public:
    virtual ~AppLifecycleObserver() = default;
    virtual void didChangeAppLifecycleState(AppLifecycleState state) = 0;
    virtual UiFuture<AppExitResponse> didRequestAppExit() = 0;
};

// Window events of the window-management facility; the defaults ignore them.
class WindowListener {
public:
    virtual ~WindowListener() = default;
    virtual void onWindowClose() {}
    virtual void onWindowMaximize() {}
    virtual void onWindowUnmaximize() {}
    virtual void onWindowEnterFullScreen() {}
    virtual void onWindowLeaveFullScreen() {}
};

// The page's way onto the window-event listener list.
class DesignBrainWindowGateway {
public:
    virtual ~DesignBrainWindowGateway() = default;
    virtual void addListener(WindowListener* listener) = 0;
    virtual void removeListener(WindowListener* listener) = 0;
};

struct PackageInfo {
    QString appName;
    QString version;
    QString buildNumber;
};

// What the page asks of the host around it.
class HostPlatform {
public:
    using PointerRoute = std::function<void(QEvent&)>;

    virtual ~HostPlatform() = default;

    virtual void addLifecycleObserver(AppLifecycleObserver* observer) = 0;
    virtual void removeLifecycleObserver(AppLifecycleObserver* observer) = 0;

    // A route sees every pointer event of the application; returns its id. A
    // route that accepts the event consumes it: no widget sees it after.
    virtual int addGlobalPointerRoute(PointerRoute route) = 0;
    virtual void removeGlobalPointerRoute(int id) = 0;

    // A key handler sees every key event of the application as the keyboard delivers
    // it, whichever widget has the focus; returns its id. A handler returning true
    // consumes the event.
    using KeyHandler = std::function<bool(const QKeyEvent&)>;
    virtual int addKeyHandler(KeyHandler handler) = 0;
    virtual void removeKeyHandler(int id) = 0;

    virtual DesignBrainWindowGateway& windowGateway() = 0;
    virtual void setWindowSize(double width, double height) = 0;

    virtual UiFuture<QString> documentsDirectory() = 0;
    virtual UiFuture<PackageInfo> packageInfo() = 0;

    // The channel through which brain files opened from the operating system arrive.
    using FileOpenCallback = std::function<void(const IncomingBrainFile& file)>;
    // A sentence for the user about a file that arrived and cannot be opened.
    using FileOpenFailureCallback = std::function<void(const QString& sentence)>;
    virtual void registerFileOpenCallback(FileOpenCallback callback, FileOpenFailureCallback onFailure) = 0;
    virtual void unregisterFileOpenCallback() = 0;
};

}  // namespace lv
