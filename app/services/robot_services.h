#pragma once

#include <QString>
#include <QUrl>
#include <deque>
#include <functional>
#include <memory>

#include "app/services/subscription.h"
#include "core/foundation/ui_future.h"

namespace lv {

// The robot session (one per page), as far as the page's start-up, tick and teardown use it.
class RobotSessionController {
public:
    struct Handlers {
        std::function<void(const QString& message)> onMessage;
        std::function<void(const QString& state)> onState;
    };

    virtual ~RobotSessionController() = default;
    // Connects, or resumes, the link.
    virtual UiFuture<void> connect(Handlers handlers) = 0;
    virtual std::unique_ptr<Subscription> subscribeFirmwareProbe(std::function<void(const QString&)> onResult) = 0;
    virtual std::unique_ptr<Subscription> subscribeProtocolVersion(std::function<void(int)> onVersion) = 0;
    // The per-tick output step: composes and sends the frames queued since the last tick.
    virtual void processTick() = 0;
    virtual void resetStreamHealth() = 0;
    virtual void setBatteryPercent(int percent) = 0;
    virtual void setImuTiltActive(bool active) = 0;
    virtual void setImuMotionActive(bool active) = 0;
    virtual void setImuTapActive(bool active) = 0;
    virtual QString interlockState() const = 0;
    // An explicit Play re-arms the motion-safety interlock; an explicit Pause is noted by it.
    virtual void rearmMotionSafetyForExplicitPlay() = 0;
    virtual void noteExplicitMotionSafetyPause() = 0;
    // Hands one frame to the link; throws when it cannot.
    virtual void send(const QString& frame) = 0;
    virtual UiFuture<void> dispose() = 0;

    // The engine payloads accepted since the last tick, oldest first; the
    // tick's robot step reads them all and empties it.
    std::deque<QString> commandList;
};

// The firmware-update client over Wi-Fi.
class RobotOtaClient {
public:
    virtual ~RobotOtaClient() = default;
    virtual void close() = 0;
};

}  // namespace lv
