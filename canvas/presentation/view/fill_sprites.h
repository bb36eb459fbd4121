#pragma once

#include <QColor>
#include <QImage>
#include <QPolygonF>
#include <QRect>
#include <QRectF>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

class QPainter;

namespace lv {

// Small antialiased fills drawn from their coverage. A playing brain fills
// thousands of synapse ends and nuclei on every frame whose geometry stays
// while only their colour moves, and rasterising a small shape again costs
// about ten times more than blending its pixels. So each shape is rasterised
// once for its place on the device, by QPainter itself, and kept as its
// coverage; a fill then colours that coverage and blends it with QPainter's
// own source-over rounding, which gives the pixels a plain fill would.
//
// Where those pixels cannot be promised the painter fills as before: a
// rotated or sheared transform, a device pixel ratio other than 1, another
// composition mode, an opacity, or no antialiasing.
class SpriteFills {
public:
    // Off: every fill goes through the painter; the reference the fast path is checked against.
    static inline bool enabled = true;

    virtual ~SpriteFills() = default;

    // As painter.setPen(Qt::NoPen), setBrush(colour), then drawPolygon or drawEllipse.
    void fillPolygon(QPainter& painter, const QPolygonF& polygon, const QColor& colour);
    void fillEllipse(QPainter& painter, const QRectF& box, const QColor& colour);

    // How many shapes were rasterised for a sprite so far.
    int rasterised() const { return rasterised_; }

protected:
    // What a sprite was made from: the shape and the world transform it was drawn under.
    struct Key {
        int kind = 0;
        std::array<double, 12> values{};
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& key) const;
    };
    // One shape's coverage at its place on the device, and its pixels in the last colour asked for.
    struct Sprite {
        QPoint origin;
        int width = 0, height = 0;
        std::vector<std::uint8_t> coverage;
        QImage pixels;
        std::optional<QRgb> colour;  // premultiplied, as QPainter fills
        std::uint32_t lastUsed = 0;
    };
    struct Shape {
        const QPolygonF* polygon = nullptr;
        const QRectF* box = nullptr;
    };

    // The kept sprite of `key`, or null.
    virtual Sprite* find(const Key& key) = 0;
    virtual Sprite& keep(const Key& key, Sprite sprite) = 0;

private:
    void fill(QPainter& painter, Shape shape, const QColor& colour);
    static std::optional<Key> keyFor(const QPainter& painter, Shape shape);
    Sprite make(const QPainter& painter, Shape shape);

    int rasterised_ = 0;
};

// One shape's sprite, made again when the shape or its place changes: a
// nucleus, whose oval stays while its colour fades.
class FillSprite : public SpriteFills {
protected:
    Sprite* find(const Key& key) override { return key_ == key ? &sprite_ : nullptr; }
    Sprite& keep(const Key& key, Sprite sprite) override;

private:
    std::optional<Key> key_;
    Sprite sprite_;
};

// A sprite per shape, for a layer that fills the same set of shapes frame
// after frame (every synapse end). Sprites not used for a while are dropped,
// so the set follows the shapes as the picture changes.
class FillSpriteCache : public SpriteFills {
public:
    // Frames a sprite is kept unused: a synapse end that flashes every few
    // seconds keeps its sprite.
    static constexpr std::uint32_t kKeepFrames = 600;

    // Called once per frame, after the layer's fills.
    void endFrame();
    std::size_t size() const { return sprites_.size(); }

protected:
    Sprite* find(const Key& key) override;
    Sprite& keep(const Key& key, Sprite sprite) override;

private:
    std::unordered_map<Key, Sprite, KeyHash> sprites_;
    std::uint32_t frame_ = 1;
};

// Fills through `sprites` when there are any, else straight through the painter.
void fillPolygon(QPainter& painter, SpriteFills* sprites, const QPolygonF& polygon, const QColor& colour);
void fillEllipse(QPainter& painter, SpriteFills* sprites, const QRectF& box, const QColor& colour);

}  // namespace lv
