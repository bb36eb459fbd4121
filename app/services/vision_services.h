#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

#include "app/services/subscription.h"
#include "core/foundation/ordered.h"
#include "core/foundation/ui_future.h"
#include "vision/detector_service.h"
#include "vision/model_package.h"

namespace lv {

// The page's vision session (a process static): the detector service, its
// result subscription, and what the latest result showed.
struct VisionController {
    std::shared_ptr<DetectorService> detectorService;
    std::unique_ptr<Subscription> resultSubscription;
    std::optional<std::vector<Recognition>> results;
    std::optional<OrderedMap<QString, QString>> aiStats;
    std::vector<Recognition> aiObjectsInfo;
};

// The detector's result channel as the page holds it: paused, results are
// dropped; cancelled, the connection is gone.
class DetectorResultSubscription final : public Subscription {
public:
    DetectorResultSubscription(DetectorService& service, std::function<void(const DetectionResult&)> onResult);
    ~DetectorResultSubscription() override;
    void pause() override { paused_ = true; }
    UiFuture<void> cancel() override;

private:
    QMetaObject::Connection connection_;
    bool paused_ = false;
};

}  // namespace lv
