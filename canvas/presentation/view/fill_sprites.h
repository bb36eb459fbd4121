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
        Key key;
        QPoint origin;
        int width = 0, height = 0;
        std::vector<std::uint8_t> coverage;  // empty: too large, filled by the painter
        QImage pixels;
        std::optional<QRgb> colour;  // premultiplied, as QPainter fills
        std::uint32_t lastUsed = 0;
    };
    struct Shape {
        const QPolygonF* polygon = nullptr;
        const QRectF* box = nullptr;
    };

    // Whether the painter's fills can be blended from sprites at all.
    static bool blendable(const QPainter& painter);
    // None for a shape no sprite is made for.
    static std::optional<Key> keyFor(const QTransform& world, Shape shape);
    // The kept sprite of `key`, made when missing.
    Sprite& spriteOf(const Key& key, const QTransform& world, Shape shape);
    // Blends the sprite in `colour`; the painter's world transform is the identity.
    static void blend(QPainter& painter, Sprite& sprite, const QColor& colour);
    static void fillPlain(QPainter& painter, Shape shape, const QColor& colour);

    virtual Sprite* find(const Key& key) = 0;
    virtual Sprite& keep(Sprite sprite) = 0;

private:
    void fill(QPainter& painter, Shape shape, const QColor& colour);
    Sprite make(const Key& key, const QTransform& world, Shape shape);

    int rasterised_ = 0;
};

// One shape's sprite, made again when the shape or its place changes: a
// nucleus, whose oval stays while its colour fades.
class FillSprite : public SpriteFills {
protected:
    Sprite* find(const Key& key) override { return sprite_ && sprite_->key == key ? &*sprite_ : nullptr; }
    Sprite& keep(Sprite sprite) override { return sprite_.emplace(std::move(sprite)); }

private:
    std::optional<Sprite> sprite_;
};

// A sprite per shape, for a layer that fills the same set of shapes frame
// after frame (every synapse end). Sprites not used for a while are dropped,
// so the set follows the shapes as the picture changes.
class FillSpriteCache : public SpriteFills {
public:
    // Frames a sprite is kept unused: a synapse end that flashes every few
    // seconds keeps its sprite.
    static constexpr std::uint32_t kKeepFrames = 600;

    // The fills of one layer in one frame, thousands of them: the painter is
    // looked at once and its transform set aside once, and a layer that
    // names each fill by its place in its own list of shapes (the slot)
    // finds the sprite of the last frame there without a lookup.
    class Batch {
    public:
        // `layer` tells apart the layers sharing the cache, from 0.
        Batch(FillSpriteCache& cache, QPainter& painter, std::size_t layer);
        ~Batch();
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;

        void fillPolygon(std::size_t slot, const QPolygonF& polygon, const QColor& colour);
        void fillEllipse(std::size_t slot, const QRectF& box, const QColor& colour);

    private:
        void fill(std::size_t slot, Shape shape, const QColor& colour);

        FillSpriteCache& cache_;
        QPainter& painter_;
        std::vector<Sprite*>& slots_;
        const QTransform world_;
        const bool blendable_;
        bool worldSetAside_ = false;
    };

    // Called once per frame, after the layers' fills.
    void endFrame();
    std::size_t size() const { return sprites_.size(); }

protected:
    Sprite* find(const Key& key) override;
    Sprite& keep(Sprite sprite) override;

private:
    std::vector<Sprite*>& slotsOf(std::size_t layer);

    std::unordered_map<Key, Sprite, KeyHash> sprites_;
    // Per layer, the sprite each slot used last.
    std::vector<std::vector<Sprite*>> slots_;
    std::uint32_t frame_ = 1;
};

// Fills through `sprites` when there are any, else straight through the painter.
void fillPolygon(QPainter& painter, SpriteFills* sprites, const QPolygonF& polygon, const QColor& colour);
void fillEllipse(QPainter& painter, SpriteFills* sprites, const QRectF& box, const QColor& colour);

}  // namespace lv
