#pragma once

#include <QImage>
#include <QSize>
#include <QTransform>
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
    void invalidate() { signature_.reset(); }

    int hits() const { return hits_; }
    int misses() const { return misses_; }

private:
    std::optional<std::uint64_t> signature_;
    QImage picture_;
    int hits_ = 0;
    int misses_ = 0;
};

}  // namespace lv
