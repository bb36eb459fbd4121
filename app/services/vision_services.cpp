/*
 * Passes each result from the detector service to the page's callback unless the subscription is
 * paused, and cuts the Qt connection on cancel or destruction.
 */
#include "app/services/vision_services.h"

namespace lv {

DetectorResultSubscription::DetectorResultSubscription(DetectorService& service,
                                                       std::function<void(const DetectionResult&)> onResult) {
    connection_ = QObject::connect(&service, &DetectorService::results, &service,
                                   [this, onResult = std::move(onResult)](const DetectionResult& result) {
                                       // The lambda captures this, so the destructor's disconnect
                                       // is what stops it from running after the subscription is
                                       // gone.
                                       if (!paused_) onResult(result);
                                   });
}

DetectorResultSubscription::~DetectorResultSubscription() { QObject::disconnect(connection_); }

UiFuture<void> DetectorResultSubscription::cancel() {
    QObject::disconnect(connection_);
    return readyFuture();
}

}  // namespace lv
