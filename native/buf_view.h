#pragma once

#include <atomic>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace lv {

// Using a view that was never attached: the caller skipped a set-up step.
class NullViewError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

// Told after every write through a view that carries it (see
// BufView::noticing): a reader that keeps its own copy of a block reads it
// again only when told that it changed.
class WriteNotice {
public:
    virtual void written() const = 0;

protected:
    ~WriteNotice() = default;
};

// A typed window of fixed length over native memory shared with the engine.
// Nothing is copied. Every access is bounds-checked (an index outside the
// view throws std::out_of_range and writes nothing) and goes through a
// relaxed atomic_ref, because the engine thread reads and writes the same
// cells while a run is live.
template <class T>
class BufView {
public:
    // A view with no value at all: every access throws NullViewError.
    BufView() = default;

    // An attached view of length 0.
    static BufView empty() {
        BufView view;
        view.attached_ = true;
        return view;
    }

    // `length` elements over a block of `capacity` elements at `data`.
    static BufView over(T* data, std::int64_t capacity, std::int64_t length) {
        if (reinterpret_cast<std::uintptr_t>(data) % alignof(T) != 0) {
            throw std::invalid_argument("Pointer address must be aligned to a multiple of the element size (" +
                                        std::to_string(sizeof(T)) + ").");
        }
        if (length < 0 || length > capacity || (length > 0 && data == nullptr)) {
            throw std::out_of_range("view length " + std::to_string(length) + " is out of range 0.." +
                                    std::to_string(data ? capacity : 0));
        }
        BufView view;
        view.data_ = data;
        view.length_ = static_cast<int>(length);
        view.attached_ = true;
        return view;
    }

    // This view, telling `notice` after each write through it or any copy
    // of it: set() after its cell, fillRange() once after the whole range.
    // The notice must outlive every such copy.
    BufView noticing(const WriteNotice* notice) const {
        BufView view = *this;
        view.notice_ = notice;
        return view;
    }

    bool isNull() const { return !attached_; }
    int length() const {
        requireAttached();
        return length_;
    }
    bool isEmpty() const { return length() == 0; }
    T* data() const { return data_; }

    T get(int index) const {
        check(index);
        return std::atomic_ref<T>(data_[index]).load(std::memory_order_relaxed);
    }
    T operator[](int index) const { return get(index); }

    void set(int index, T value) const {
        check(index);
        std::atomic_ref<T>(data_[index]).store(value, std::memory_order_relaxed);
        if (notice_) notice_->written();
    }

    // Elements [start, end) = value; the whole range is checked first.
    void fillRange(int start, int end, T value) const {
        requireAttached();
        if (start < 0 || end < start || end > length_) {
            throw std::out_of_range("range " + std::to_string(start) + ".." + std::to_string(end) +
                                    " is out of range for a view of " + std::to_string(length_) + " elements");
        }
        for (int k = start; k < end; ++k) std::atomic_ref<T>(data_[k]).store(value, std::memory_order_relaxed);
        if (notice_ && end > start) notice_->written();
    }
    void fill(T value) const { fillRange(0, length(), value); }

    // A copy of every element as it stands, each read like get().
    std::vector<T> toVector() const {
        requireAttached();
        std::vector<T> copy(static_cast<std::size_t>(length_));
        for (int k = 0; k < length_; ++k) copy[k] = std::atomic_ref<T>(data_[k]).load(std::memory_order_relaxed);
        return copy;
    }

private:
    void requireAttached() const {
        if (!attached_) throw NullViewError("the buffer view is not attached");
    }
    void check(int index) const {
        requireAttached();
        if (index < 0 || index >= length_) {
            throw std::out_of_range("index " + std::to_string(index) + " is out of range for a view of " +
                                    std::to_string(length_) + " elements");
        }
    }

    T* data_ = nullptr;
    int length_ = 0;
    bool attached_ = false;
    const WriteNotice* notice_ = nullptr;
};

}  // namespace lv
