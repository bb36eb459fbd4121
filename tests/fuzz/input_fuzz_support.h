#pragma once

#include <QByteArray>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

// What every input fuzz entry shares: its verdict on a broken invariant and
// the ways it reads parameters from the input.
namespace lvfuzz {

inline void require(bool condition) {
    if (!condition) std::abort();
}

inline QByteArray bytesOf(const std::uint8_t* data, std::size_t size) {
    return QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

// Reads the leading bytes of an input as small parameters; what is left is
// the payload. Missing bytes read as 0, so every input is usable.
class Params {
public:
    Params(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::uint8_t next() { return at_ < size_ ? data_[at_++] : 0; }
    QByteArray rest() const { return at_ < size_ ? bytesOf(data_ + at_, size_ - at_) : QByteArray(); }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

// Hands the payload over in pieces of the size the first byte chooses, as a
// socket or a serial port would; a long payload (one that reaches a parser's
// limit of some MiB) in larger pieces, at most `kMaxPieces` of them, as no
// socket hands a stream of megabytes over a few bytes at a time, and a run
// stays within the fuzzer's time per input.
inline constexpr qsizetype kMaxPieces = 16 * 1024;

template <typename Feed>
void inPieces(const std::uint8_t* data, std::size_t size, Feed&& feed) {
    Params params(data, size);
    const qsizetype chosen = 1 + params.next();
    const QByteArray payload = params.rest();
    const qsizetype piece = std::max(chosen, (payload.size() + kMaxPieces - 1) / kMaxPieces);
    for (qsizetype at = 0; at < payload.size(); at += piece) feed(payload.mid(at, piece));
}

}  // namespace lvfuzz
