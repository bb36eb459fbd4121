#pragma once

#include <QObject>
#include <QString>
#include <map>

#include "app/services/designbrain_services.h"
#include "app/services/host_platform.h"

namespace lv {

// The host facilities the page uses, over Qt: lifecycle through the lifecycle
// hub, window events through the window manager, pointer routes and key
// handlers as an application-wide event filter, the documents folder from QStandardPaths.
class QtHostPlatform final : public QObject, public HostPlatform {
    Q_OBJECT
public:
    // An empty `documentsOverride` uses the user's documents folder.
    explicit QtHostPlatform(QString documentsOverride = {});
    ~QtHostPlatform() override;

    void addLifecycleObserver(AppLifecycleObserver* observer) override;
    void removeLifecycleObserver(AppLifecycleObserver* observer) override;
    int addGlobalPointerRoute(PointerRoute route) override;
    void removeGlobalPointerRoute(int id) override;
    int addKeyHandler(KeyHandler handler) override;
    void removeKeyHandler(int id) override;
    DesignBrainWindowGateway& windowGateway() override;
    void setWindowSize(double width, double height) override;
    UiFuture<QString> documentsDirectory() override;
    UiFuture<PackageInfo> packageInfo() override;
    void registerFileOpenCallback(FileOpenCallback callback, FileOpenFailureCallback onFailure) override;
    void unregisterFileOpenCallback() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QString documentsOverride_;
    void updateFiltering();

    std::map<int, PointerRoute> routes_;
    std::map<int, KeyHandler> keyHandlers_;
    int lastRouteId_ = 0;
    bool filtering_ = false;
};

// The services the application runs the page with: the real host, and inert
// stand-ins where a subsystem has not brought its own yet.
DesignBrainServices defaultDesignBrainServices(QSettings* prefs, std::shared_ptr<HostPlatform> host = {});

}  // namespace lv
