#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <functional>
#include <memory>
#include <vector>

#include "vision/detector_service.h"
#include "vision/model_package.h"

// Drives a real DetectorService from a test: frames in, results collected.
namespace lvtest {

inline QByteArray encode(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// Pumps the event loop until `done` holds or `limitMs` pass.
inline bool pumpUntil(const std::function<bool()>& done, int limitMs = 5000) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < limitMs) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

struct Collected {
    std::vector<lv::DetectionResult> results;
};

inline std::shared_ptr<Collected> collect(lv::DetectorService& service) {
    auto c = std::make_shared<Collected>();
    QObject::connect(&service, &lv::DetectorService::results, &service,
                     [c](const lv::DetectionResult& r) { c->results.push_back(r); });
    return c;
}

// Starts a service and waits for its worker to report ready.
inline bool startAndWaitReady(lv::DetectorService& service, const lv::VisionModelPackage& package,
                              int limitMs = 5000) {
    const auto started = service.start(package);
    if (!started.hasValue()) return false;
    // The first frame answers true once the worker has announced itself.
    bool sent = false;
    pumpUntil(
        [&] {
            if (!sent) {
                const auto probe = service.processFrame(QByteArray(), 0, false);
                sent = probe.hasValue() && probe.value();
            }
            return sent;
        },
        limitMs);
    return sent;
}

}  // namespace lvtest
