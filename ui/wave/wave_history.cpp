/*
 * Keeps a fixed ring of up to 10000 samples of one trace and feeds it from the engine's own ring
 * by remembering the last head seen. prefill() resets the history and copies a whole ring, while
 * take() copies only the stretch since lastHead_. Both write through append(), which overwrites
 * the oldest slot once the ring is full. windowSamples() reads the newest tail for drawing.
 */
#include "ui/wave/wave_history.h"

#include <algorithm>

namespace lv {

WaveHistory::WaveHistory() : samples_(kMaxSamples, 0.0) {}

void WaveHistory::append(const double* first, const double* last) {
    for (; first != last; ++first) {
        // When full, the write index (start_ + kMaxSamples) % kMaxSamples equals start_, so the
        // oldest sample is overwritten before start_ moves past it.
        samples_[(start_ + size_) % kMaxSamples] = *first;
        if (size_ < kMaxSamples)
            ++size_;
        else
            start_ = (start_ + 1) % kMaxSamples;  // the oldest sample drops out
    }
}

void WaveHistory::prefill(const std::vector<double>& ring, int head) {
    head = std::clamp(head, 0, static_cast<int>(ring.size()));
    start_ = size_ = 0;
    append(ring.data() + head, ring.data() + ring.size());
    append(ring.data(), ring.data() + head);
    lastHead_ = head;
}

bool WaveHistory::take(const std::vector<double>& ring, int head, int ringLength) {
    // A frame's second wave may be shorter than the first, whose length is
    // the ring's: read only what it holds rather than past its end.
    const int available = std::min(ringLength, static_cast<int>(ring.size()));
    const int from = std::min(lastHead_, available);
    const int to = std::min(head, available);
    // Wrapped case: with ringLength 100, lastHead_ 90 and head 10, samples 90..99 then 0..9 are
    // appended, 20 in all.
    if (head < lastHead_) {
        append(ring.data() + from, ring.data() + available);
        append(ring.data(), ring.data() + to);
    } else if (head > lastHead_) {
        append(ring.data() + from, ring.data() + to);
    } else {
        return false;
    }
    lastHead_ = head;
    return true;
}

void WaveHistory::windowSamples(int m, std::vector<double>& out) const {
    m = std::max(m, 0);
    out.resize(static_cast<std::size_t>(m));
    // With m = 5 and size_ = 3, padding is 2 and out is 0, 0, then the three samples; with m = 3
    // and size_ = 10, it reads samples 7..9.
    const int padding = std::max(m - size_, 0);
    std::fill(out.begin(), out.begin() + padding, 0.0);
    const int first = size_ - (m - padding);
    for (int i = padding; i < m; ++i) out[static_cast<std::size_t>(i)] = at(first + i - padding);
}

}  // namespace lv
