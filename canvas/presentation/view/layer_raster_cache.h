#pragma once

#include <QImage>
#include <QSize>
#include <QTransform>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

class QPainter;

namespace lv {

// A layer drawn once into a picture and shown again while nothing it depends
// on has changed. The caller names what the layer depends on with a
// signature; the cache adds the painter's transform, the size and the pixel
// ratio. No signature means the layer cannot be cached (it is animating) and
// is drawn directly.
class LayerRasterCache {
public:
    // `logicalSize` is the size of the widget the layer covers, in its own
    // coordinates; the picture is replayed at the widget's origin.
    void paint(QPainter& target, QSize logicalSize, std::optional<std::uint64_t> signature,
               const std::function<void(QPainter&)>& draw);
    void invalidate() {
        signature_.reset();
        job_.reset();
    }

    // A layer drawn item by item, in order.
    struct Items {
        std::size_t count = 0;
        std::function<void(QPainter&, std::size_t index)> draw;
        // Before the first item of a new picture, and after its last one, as
        // it is shown; a picture drawn in slices is shown only once whole.
        std::function<void()> begin;
        std::function<void()> finish;
    };
    // As paint(), for a layer too slow to draw again within one frame. When
    // the signature changes while a picture is kept for the same view, the
    // new picture is drawn in slices of about `budget` each (at least one
    // item), one slice per call, and the kept picture is shown until the new
    // one is whole; `redraw` starts a new picture even for an unchanged
    // signature. A picture interrupted by another change more than
    // kMaxInterruptions times in a row is drawn whole at once, so a layer
    // that changes on every frame is never left behind. With `hold`, a new
    // picture that is whole is kept back, and the last one shown, until a
    // call without it: so a layer changes on the same frame as another one
    // drawn in slices. Returns true while a picture is being drawn or kept
    // back: the caller asks for another frame.
    bool paintInSlices(QPainter& target, QSize logicalSize, std::uint64_t signature, bool redraw, const Items& items,
                       std::chrono::nanoseconds budget, bool hold = false);
    bool drawingInSlices() const { return job_.has_value(); }
    static constexpr int kMaxInterruptions = 2;

    int hits() const { return hits_; }
    int misses() const { return misses_; }

private:
    struct Job {
        std::uint64_t signature = 0;
        std::uint64_t view = 0;
        QImage picture;
        std::size_t next = 0;
    };

    std::uint64_t viewKey(const QPainter& target, QSize logicalSize) const;
    // Sizes a picture for the target, reusing its pixels when it has the size, and clears it.
    static void clearPicture(QImage& picture, const QPainter& target, QSize logicalSize);
    static void prepare(QPainter& painter, const QPainter& target);
    void show(QPainter& target) const;

    std::optional<std::uint64_t> signature_;
    std::optional<std::uint64_t> view_;
    QImage picture_;
    QImage spare_;
    std::optional<Job> job_;
    int interruptions_ = 0;
    int hits_ = 0;
    int misses_ = 0;
};

}  // namespace lv
