#pragma once

#include <QByteArray>
#include <QImage>
#include <QPointer>
#include <QWidget>
#include <optional>
#include <vector>

#include "app/controllers/page_vision.h"
#include "app/features/live_panel/live_panel_content.h"

namespace lv {

// What the camera preview shows; the page's builder makes it anew on every build.
struct LiveCameraPreviewInputs {
    // The camera stream view; the stack shows it at the bottom and does not own it.
    QPointer<QWidget> stream;
    // The colour finder's last non-empty debug picture (an encoded image).
    std::optional<QByteArray> debugImage;
    // Info mode 1: the frame, and with a debug picture its overlays.
    bool showOverlays = false;
    bool isStreamHealthy = false;
    std::optional<ObjectHighlightPainter> highlightPainter;
    // The colour dots, then the object markers, in camera-box coordinates.
    std::vector<live_panel_content::ColourDot> dots;
    std::vector<live_panel_content::ObjectMarker> markers;
};

// The camera preview: the stream, then (in info mode, with a debug picture
// and a healthy stream) the debug picture and the object highlight, the
// black frame in info mode, and the markers on top.
class LiveCameraPreviewStack final : public QWidget {
    Q_OBJECT
public:
    static constexpr double kFrameWidth = 3;
    static constexpr double kFrameRadius = 10;

    explicit LiveCameraPreviewStack(QWidget* parent = nullptr);

    void setInputs(LiveCameraPreviewInputs inputs);
    const LiveCameraPreviewInputs& inputs() const { return inputs_; }
    // Whether the debug picture and the highlight are drawn now.
    bool showsDebugLayers() const;
    // The decoded debug picture (the previous one while a new one does not decode).
    const QImage& debugPicture() const { return debugPicture_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    class Overlay;
    void placeChildren();

    LiveCameraPreviewInputs inputs_;
    Overlay* overlay_;
    QPointer<QWidget> shownStream_;
    std::optional<QByteArray> decodedFrom_;
    QImage debugPicture_;
};

}  // namespace lv
