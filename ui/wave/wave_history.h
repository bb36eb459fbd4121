#pragma once

#include <vector>

namespace lv {

// The collected samples of one oscilloscope trace, oldest first, at most
// kMaxSamples. The engine writes its wave as a ring that ends just before its
// head; the history takes what the ring gained since the last head it saw.
// Storage is a fixed ring of its own, so taking and reading never allocate
// once the history is full.
class WaveHistory {
public:
    static constexpr int kMaxSamples = 10000;

    WaveHistory();

    // The whole ring, oldest first (from `head` to the end, then up to `head`).
    void prefill(const std::vector<double>& ring, int head);
    // Appends the samples from the last head up to `head` along a ring of
    // `ringLength` (wrapping past its end); false when the head has not moved.
    bool take(const std::vector<double>& ring, int head, int ringLength);

    // The last m samples, left-padded with zeros when fewer were collected.
    void windowSamples(int m, std::vector<double>& out) const;

    int size() const { return size_; }
    int lastHead() const { return lastHead_; }
    double at(int i) const { return samples_[(start_ + i) % kMaxSamples]; }

private:
    void append(const double* first, const double* last);

    std::vector<double> samples_;
    int start_ = 0;
    int size_ = 0;
    int lastHead_ = 0;
};

}  // namespace lv
