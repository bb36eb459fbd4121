#pragma once

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace lv {

// Listeners called synchronously in registration order. A listener may
// re-enter (notify again, add or remove listeners): one added during a
// notification waits for the next one, one removed before its turn is skipped.
class ListenerList {
public:
    using Listener = std::function<void()>;

    int add(Listener listener) {
        const int id = nextId_++;
        entries_.emplace_back(id, std::make_shared<Listener>(std::move(listener)));
        return id;
    }

    void remove(int id) {
        std::erase_if(entries_, [id](const auto& entry) { return entry.first == id; });
    }

    void notify() {
        const auto snapshot = entries_;
        for (const auto& [id, listener] : snapshot)
            if (contains(id)) (*listener)();
    }

    bool contains(int id) const {
        for (const auto& entry : entries_)
            if (entry.first == id) return true;
        return false;
    }
    int size() const { return static_cast<int>(entries_.size()); }

private:
    int nextId_ = 1;
    std::vector<std::pair<int, std::shared_ptr<Listener>>> entries_;
};

// A value whose listeners hear of every change (setting an equal value is not one).
template <class T>
class ObservableValue {
public:
    explicit ObservableValue(T initial = T{}) : value_(std::move(initial)) {}

    const T& value() const { return value_; }
    void setValue(T value) {
        if (value == value_) return;
        value_ = std::move(value);
        listeners_.notify();
    }
    int addListener(ListenerList::Listener listener) { return listeners_.add(std::move(listener)); }
    void removeListener(int id) { listeners_.remove(id); }
    int listenerCount() const { return listeners_.size(); }

private:
    T value_;
    ListenerList listeners_;
};

}  // namespace lv
