#pragma once

#include <QColor>
#include <QString>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace lv {

// Folds values into one 64-bit signature. Equal values give equal signatures
// (0.0 and -0.0 alike, every NaN alike); any change of a value changes it with
// overwhelming likelihood.
class PaintSignature {
public:
    PaintSignature& add(std::uint64_t v) {
        // splitmix64 finaliser over a running state
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull) ^ v;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        state_ = z ^ (z >> 31);
        return *this;
    }
    PaintSignature& add(std::int64_t v) { return add(static_cast<std::uint64_t>(v)); }
    PaintSignature& add(int v) { return add(static_cast<std::int64_t>(v)); }
    PaintSignature& add(bool v) { return add(std::uint64_t{v ? 1u : 2u}); }
    PaintSignature& add(double v) {
        if (v == 0.0) v = 0.0;
        if (std::isnan(v)) v = std::numeric_limits<double>::quiet_NaN();
        return add(std::bit_cast<std::uint64_t>(v));
    }
    PaintSignature& add(const QString& text) {
        add(static_cast<std::int64_t>(text.size()));
        for (QChar c : text) add(std::uint64_t{c.unicode()});
        return *this;
    }
    PaintSignature& add(const QColor& color) { return add(std::uint64_t{color.rgba()}); }
    std::uint64_t value() const { return state_; }

private:
    std::uint64_t state_ = 0x243F6A8885A308D3ull;
};

}  // namespace lv
