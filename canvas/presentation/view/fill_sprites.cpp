#include "canvas/presentation/view/fill_sprites.h"

#include <QPainter>
#include <QRgba64>
#include <bit>
#include <cmath>


namespace lv {
namespace {

// A sprite above this many pixels is no cheaper to blend than to fill.
constexpr int kMaxSpritePixels = 96 * 96;

// QPainter's own 8-bit multiply of a premultiplied pixel by an alpha, with
// its rounding: blending with it gives the pixels of QPainter's fills.
inline QRgb byteMul(QRgb x, std::uint32_t a) {
    std::uint32_t t = (x & 0xff00ff) * a;
    t = (t + ((t >> 8) & 0xff00ff) + 0x800080) >> 8;
    t &= 0xff00ff;
    std::uint32_t u = ((x >> 8) & 0xff00ff) * a;
    u = u + ((u >> 8) & 0xff00ff) + 0x800080;
    u &= 0xff00ff00;
    return u | t;
}

}  // namespace

std::size_t SpriteFills::KeyHash::operator()(const Key& key) const {
    // Looked up for every fill of a frame: one multiply a value, mixed once at the end.
    std::uint64_t h = static_cast<std::uint64_t>(key.kind);
    for (const double v : key.values) h = (h ^ std::bit_cast<std::uint64_t>(v == 0.0 ? 0.0 : v)) * 0x100000001B3ull;
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ull;
    return static_cast<std::size_t>(h ^ (h >> 32));
}

bool SpriteFills::blendable(const QPainter& painter) {
    if (!enabled) return false;
    if (painter.compositionMode() != QPainter::CompositionMode_SourceOver || painter.opacity() != 1.0) return false;
    if (!painter.testRenderHint(QPainter::Antialiasing)) return false;
    const QTransform& world = painter.worldTransform();
    if (world.type() > QTransform::TxScale) return false;
    // The device must take the world's pixels one to one, give or take whole
    // pixels (a child widget's place in its window): no pixel ratio, no view
    // transform. The device's own pixel ratio is costly to ask for every fill.
    const QTransform& device = painter.deviceTransform();
    const double offsetX = device.dx() - world.dx(), offsetY = device.dy() - world.dy();
    return device.type() <= QTransform::TxScale && device.m11() == world.m11() && device.m22() == world.m22() &&
           offsetX == std::round(offsetX) && offsetY == std::round(offsetY);
}

std::optional<SpriteFills::Key> SpriteFills::keyFor(const QTransform& world, Shape shape) {
    Key key;
    key.values = {world.m11(), world.m22(), world.dx(), world.dy()};
    if (shape.polygon) {
        if (shape.polygon->size() != 3) return std::nullopt;
        key.kind = 1;
        for (int i = 0; i < 3; ++i) {
            key.values[static_cast<std::size_t>(4 + 2 * i)] = (*shape.polygon)[i].x();
            key.values[static_cast<std::size_t>(5 + 2 * i)] = (*shape.polygon)[i].y();
        }
    } else {
        key.kind = 2;
        key.values[4] = shape.box->x();
        key.values[5] = shape.box->y();
        key.values[6] = shape.box->width();
        key.values[7] = shape.box->height();
    }
    for (const double v : key.values)
        if (!std::isfinite(v)) return std::nullopt;
    return key;
}

SpriteFills::Sprite& SpriteFills::spriteOf(const Key& key, const QTransform& world, Shape shape) {
    if (Sprite* kept = find(key)) return *kept;
    return keep(make(key, world, shape));
}

SpriteFills::Sprite SpriteFills::make(const Key& key, const QTransform& world, Shape shape) {
    ++rasterised_;
    const QRectF bounds = shape.polygon ? world.map(*shape.polygon).boundingRect() : world.mapRect(*shape.box);
    Sprite sprite;
    sprite.key = key;
    // A pixel of margin round the shape: its antialiased edge may reach into it.
    const int left = static_cast<int>(std::floor(bounds.left())) - 1;
    const int top = static_cast<int>(std::floor(bounds.top())) - 1;
    const int right = static_cast<int>(std::ceil(bounds.right())) + 1;
    const int bottom = static_cast<int>(std::ceil(bounds.bottom())) + 1;
    if (static_cast<double>(right - left) * (bottom - top) > kMaxSpritePixels) return sprite;
    sprite.origin = QPoint(left, top);
    sprite.width = right - left;
    sprite.height = bottom - top;

    // QPainter's coverage of the shape: opaque white over nothing leaves the coverage as alpha.
    QImage mask(sprite.width, sprite.height, QImage::Format_ARGB32_Premultiplied);
    mask.fill(Qt::transparent);
    QPainter raster(&mask);
    raster.setRenderHint(QPainter::Antialiasing, true);
    raster.setPen(Qt::NoPen);
    raster.setBrush(Qt::white);
    // Moving by whole pixels keeps every edge's place within its pixel, and so its coverage.
    raster.setWorldTransform(world * QTransform::fromTranslate(-left, -top));
    if (shape.polygon)
        raster.drawPolygon(*shape.polygon);
    else
        raster.drawEllipse(*shape.box);
    raster.end();
    sprite.coverage.resize(static_cast<std::size_t>(sprite.width) * static_cast<std::size_t>(sprite.height));
    for (int y = 0; y < sprite.height; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(mask.constScanLine(y));
        for (int x = 0; x < sprite.width; ++x)
            sprite.coverage[static_cast<std::size_t>(y * sprite.width + x)] = static_cast<std::uint8_t>(qAlpha(line[x]));
    }
    sprite.pixels = QImage(sprite.width, sprite.height, QImage::Format_ARGB32_Premultiplied);
    return sprite;
}

void SpriteFills::blend(QPainter& painter, Sprite& sprite, const QColor& colour) {
    // The colour as QPainter premultiplies a solid brush: through 16 bits a channel.
    const QRgb premultiplied = qPremultiply(colour.rgba64()).toArgb32();
    if (premultiplied == 0) return;  // nothing to blend, as the painter skips a transparent fill
    if (sprite.colour != premultiplied) {
        const std::uint8_t* coverage = sprite.coverage.data();
        uchar* const bits = sprite.pixels.bits();
        const qsizetype stride = sprite.pixels.bytesPerLine();
        for (int y = 0; y < sprite.height; ++y) {
            auto* line = reinterpret_cast<QRgb*>(bits + y * stride);
            for (int x = 0; x < sprite.width; ++x, ++coverage)
                line[x] = *coverage == 255 ? premultiplied : *coverage == 0 ? 0 : byteMul(premultiplied, *coverage);
        }
        sprite.colour = premultiplied;
    }
    // Device pixels one to one: the image is blended without being resampled.
    painter.drawImage(sprite.origin, sprite.pixels);
}

void SpriteFills::fillPlain(QPainter& painter, Shape shape, const QColor& colour) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    if (shape.polygon)
        painter.drawPolygon(*shape.polygon);
    else
        painter.drawEllipse(*shape.box);
}

void SpriteFills::fillPolygon(QPainter& painter, const QPolygonF& polygon, const QColor& colour) {
    fill(painter, Shape{&polygon, nullptr}, colour);
}

void SpriteFills::fillEllipse(QPainter& painter, const QRectF& box, const QColor& colour) {
    fill(painter, Shape{nullptr, &box}, colour);
}

void SpriteFills::fill(QPainter& painter, Shape shape, const QColor& colour) {
    const QTransform world = painter.worldTransform();
    const std::optional<Key> key = blendable(painter) ? keyFor(world, shape) : std::nullopt;
    Sprite* sprite = key ? &spriteOf(*key, world, shape) : nullptr;
    if (!sprite || sprite->coverage.empty()) {
        fillPlain(painter, shape, colour);
        return;
    }
    painter.setWorldTransform(QTransform());
    blend(painter, *sprite, colour);
    painter.setWorldTransform(world);
}

SpriteFills::Sprite* FillSpriteCache::find(const Key& key) {
    const auto found = sprites_.find(key);
    if (found == sprites_.end()) return nullptr;
    found->second.lastUsed = frame_;
    return &found->second;
}

SpriteFills::Sprite& FillSpriteCache::keep(Sprite sprite) {
    sprite.lastUsed = frame_;
    const Key key = sprite.key;
    return sprites_.insert_or_assign(key, std::move(sprite)).first->second;
}

void FillSpriteCache::endFrame() {
    ++frame_;
    // Swept now and then, not every frame: a sweep walks every sprite.
    if (frame_ % 64 != 0) return;
    const auto erased =
        std::erase_if(sprites_, [this](const auto& entry) { return frame_ - entry.second.lastUsed > kKeepFrames; });
    // The slots may name a dropped sprite.
    if (erased > 0)
        for (auto& layer : slots_) layer.clear();
}

std::vector<SpriteFills::Sprite*>& FillSpriteCache::slotsOf(std::size_t layer) {
    if (slots_.size() <= layer) slots_.resize(layer + 1);
    return slots_[layer];
}

FillSpriteCache::Batch::Batch(FillSpriteCache& cache, QPainter& painter, std::size_t layer)
    : cache_(cache),
      painter_(painter),
      slots_(cache.slotsOf(layer)),
      world_(painter.worldTransform()),
      blendable_(blendable(painter)) {}

FillSpriteCache::Batch::~Batch() {
    if (worldSetAside_) painter_.setWorldTransform(world_);
}

void FillSpriteCache::Batch::fillPolygon(std::size_t slot, const QPolygonF& polygon, const QColor& colour) {
    fill(slot, Shape{&polygon, nullptr}, colour);
}

void FillSpriteCache::Batch::fillEllipse(std::size_t slot, const QRectF& box, const QColor& colour) {
    fill(slot, Shape{nullptr, &box}, colour);
}

void FillSpriteCache::Batch::fill(std::size_t slot, Shape shape, const QColor& colour) {
    const std::optional<Key> key = blendable_ ? keyFor(world_, shape) : std::nullopt;
    Sprite* sprite = nullptr;
    if (key) {
        if (slot >= slots_.size()) slots_.resize(slot + 1, nullptr);
        sprite = slots_[slot];
        if (sprite && sprite->key == *key)
            sprite->lastUsed = cache_.frame_;
        else
            sprite = slots_[slot] = &cache_.spriteOf(*key, world_, shape);
    }
    if (!sprite || sprite->coverage.empty()) {
        if (worldSetAside_) painter_.setWorldTransform(world_);
        worldSetAside_ = false;
        fillPlain(painter_, shape, colour);
        return;
    }
    if (!worldSetAside_) painter_.setWorldTransform(QTransform());
    worldSetAside_ = true;
    blend(painter_, *sprite, colour);
}

void fillPolygon(QPainter& painter, SpriteFills* sprites, const QPolygonF& polygon, const QColor& colour) {
    if (sprites) {
        sprites->fillPolygon(painter, polygon, colour);
        return;
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawPolygon(polygon);
}

void fillEllipse(QPainter& painter, SpriteFills* sprites, const QRectF& box, const QColor& colour) {
    if (sprites) {
        sprites->fillEllipse(painter, box, colour);
        return;
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawEllipse(box);
}

}  // namespace lv
