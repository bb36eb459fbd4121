#pragma once

#include <QString>
#include <QStringList>
#include <memory>

#include "app/services/subscription.h"
#include "core/foundation/ordered.h"
#include "core/foundation/ui_future.h"

namespace lv {

// What the page takes from the detection model's package.
struct VisionModelPackage {
    QStringList visualTargetLabels;
    OrderedMap<QString, QString> visualTargetIcons;
};

class DetectorService {
public:
    virtual ~DetectorService() = default;
    virtual UiFuture<void> start(const VisionModelPackage& package) = 0;
    // Cancels its result subscription, stops the worker and closes its results stream.
    virtual void stop() = 0;
};

// The page's vision session (a process static): the detector service and its result subscription.
struct VisionController {
    std::shared_ptr<DetectorService> detectorService;
    std::unique_ptr<Subscription> resultSubscription;
};

}  // namespace lv
