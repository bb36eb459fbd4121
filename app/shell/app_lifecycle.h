#pragma once

#include <QObject>
#include <vector>

#include "app/services/host_platform.h"

namespace lv {

// Tells the page of the application's lifecycle and carries the host's quit
// request to it. Qt's application states map onto the lifecycle: active is
// resumed, inactive stays inactive, hidden is hidden, suspended is paused, and
// the application's last moments are detached.
class AppLifecycleHub : public QObject {
    Q_OBJECT
public:
    static AppLifecycleHub& instance();

    // Listens to the running application's state changes; idempotent.
    void attachToApplication();

    void addObserver(AppLifecycleObserver* observer);
    void removeObserver(AppLifecycleObserver* observer);
    int observerCount() const { return static_cast<int>(observers_.size()); }

    void notify(AppLifecycleState state);
    static AppLifecycleState fromQt(Qt::ApplicationState state);
    // Asks every observer; the answer is cancel when any of them cancels.
    UiFuture<AppExitResponse> requestAppExit();

private:
    std::vector<AppLifecycleObserver*> observers_;
    bool attached_ = false;
};

}  // namespace lv
