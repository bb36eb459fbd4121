// The page's side of the firmware update over Wi-Fi: quieting the robot
// before the upload, reconnecting after it, and telling whether this
// computer is still on the robot's own network.
#include "app/pages/designbrain_page_state.h"
#include "robot/protocol_codec.h"
#include "robot/robot_configuration.h"

namespace lv {

UiFuture<void> DesignBrainPageState::_prepareRobotForFirmwareUpdate() {
    sendToRobot(RobotMotionSafetyInterlock::canonicalStopCommand);
    UiPromise<void> done;
    _scheduleDelayed(kFirmwarePrepareWaitMs, [done]() mutable { done.setValue(); });
    return done.future();
}

UiFuture<void> DesignBrainPageState::_reconnectAfterFirmwareUpdate() {
    if ((*services._robotSession)->isConnected()) {
        sendToRobot(RobotProtocolCodec::kFirmwareVersionRequest);
        return readyFuture();
    }
    return startWebSocket().asVoid();
}

UiFuture<std::optional<bool>> DesignBrainPageState::_isOnRobotNetwork() {
    const QString robotHost = RobotConfiguration::fromEnvironment().host;
    // The robot's access point hands out addresses that share its first three numbers.
    const QString prefix = robotHost.left(robotHost.lastIndexOf(QLatin1Char('.')) + 1);
    UiPromise<std::optional<bool>> answer;
    deps_.wifi->wifiAddress().onComplete([answer, prefix](const UiFuture<std::optional<QString>>& address) mutable {
        if (!address.hasValue() || !address.value() || address.value()->isEmpty() || prefix.isEmpty()) {
            answer.setValue(std::nullopt);
            return;
        }
        answer.setValue(address.value()->startsWith(prefix));
    });
    return answer.future();
}

}  // namespace lv
