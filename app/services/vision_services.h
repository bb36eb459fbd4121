#pragma once

#include <QString>
#include <QStringList>
#include <memory>

#include "app/services/subscription.h"
#include "core/foundation/ordered.h"
#include "core/foundation/ui_future.h"
#include "vision/detector_service.h"
#include "vision/model_package.h"

namespace lv {

// The page's vision session (a process static): the detector service and its result subscription.
struct VisionController {
    std::shared_ptr<DetectorService> detectorService;
    std::unique_ptr<Subscription> resultSubscription;
};

}  // namespace lv
