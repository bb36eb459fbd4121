#pragma once

#include <QByteArray>
#include <QList>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>

#include "app/services/engine_services.h"
#include "core/foundation/ui_future.h"

namespace lv {

class DesignBrainAsyncLifecycle;
class InfiniteCanvasController;

// The camera stream's per-frame hook: checks each JPEG, marks the stream
// fresh, offers the frame to capture, hands it to the object detector when an
// eye wants objects (or a capture records) and the detector is idle, and
// starts a colour check when none runs. One per page.
class ImagePreprocessor final : public FramePreprocessor {
public:
    // Starts one colour check of a frame for the active colours.
    using ColorCheck = std::function<UiFuture<QVariantMap>(const QByteArray& frame, int activeColors)>;

    static constexpr int frameQVGASize = 76800;
    static constexpr int kCentroidCount = 75;

    explicit ImagePreprocessor(ColorCheck colorCheck = {});
    ~ImagePreprocessor() override;

    // The blobs of the latest colour result: three colours x five blobs x
    // (column, row, area, width, fifth value); the live panel reads them.
    static QList<int>& centroids();

    // The user neurons' keys in engine order: `[k]` is engine neuron 13 + k.
    static QStringList userNeuronKeys(const InfiniteCanvasController& controller);
    // Drives the eyes' colour inputs from `centroids()`; all zero clears them.
    static void driveColourInputs(const InfiniteCanvasController& controller, const QString& rightEyeKey);

    // The bytes to show: the frame itself, the previous valid frame for an
    // invalid one, or nothing (the view keeps what it shows).
    std::optional<QByteArray> process(const QByteArray& frame);
    QByteArray processFrame(const QByteArray& jpeg) override;
    static bool isValidJpeg(const QByteArray& bytes);

    UiFuture<void> quiesce() override;
    void clearMemory() override;

    bool isEnabled() const { return isEnabled_; }
    bool isReleased() const { return isReleased_; }
    bool hasFrameBuffer() const { return frameBuffer_ != nullptr; }

private:
    void detectorStep(const QByteArray& copy, std::optional<int> frameId,
                      const std::shared_ptr<DesignBrainAsyncLifecycle>& guard);
    std::optional<QByteArray> colourStep(const QByteArray& received, const QByteArray& copy,
                                         const std::shared_ptr<DesignBrainAsyncLifecycle>& guard);
    void onColorResult(const QVariantMap& result, int activeColors,
                       const std::shared_ptr<DesignBrainAsyncLifecycle>& guard);

    ColorCheck colorCheck_;
    std::unique_ptr<std::uint8_t[]> frameBuffer_;
    bool isEnabled_ = true;
    bool isReleased_ = false;
    // The work in flight, each with a number so a later one is never cleared by an earlier end.
    std::optional<UiFuture<void>> pendingInference_;
    std::optional<UiFuture<void>> pendingColorCheck_;
    int inferenceSerial_ = 0;
    int colorCheckSerial_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace lv
