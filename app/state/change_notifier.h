#pragma once

#include <QString>
#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

#include "app/state/state_error.h"
#include "core/foundation/listener_list.h"

namespace lv {

// Observable state: listeners run synchronously, in the order they were added.
// Disposing twice, or using it after disposal, is a programming error.
class ChangeNotifier {
public:
    virtual ~ChangeNotifier() = default;

    int addListener(std::function<void()> listener) {
        checkAlive();
        return listeners_.add(std::move(listener));
    }
    void removeListener(int id) { listeners_.remove(id); }
    int listenerCount() const { return listeners_.size(); }
    void notifyListeners() {
        checkAlive();
        listeners_.notify();
    }
    virtual void dispose() {
        checkAlive();
        disposed_ = true;
        listeners_ = ListenerList();
    }
    bool isDisposed() const { return disposed_; }

protected:
    void checkAlive() const {
        if (disposed_) throw StateError("A ChangeNotifier was used after being disposed.");
    }

private:
    ListenerList listeners_;
    bool disposed_ = false;
};

template <class T>
class ValueNotifier : public ChangeNotifier {
public:
    explicit ValueNotifier(T value = T{}) : value_(std::move(value)) {}
    const T& value() const { return value_; }
    void setValue(T value) {
        if (value == value_) return;
        value_ = std::move(value);
        notifyListeners();
    }

private:
    T value_;
};

// The text model behind one text field of a card.
class TextFieldController : public ValueNotifier<QString> {
public:
    explicit TextFieldController(const QString& text = {}) : ValueNotifier<QString>(text) {}
    const QString& text() const { return value(); }
    void setText(const QString& text) { setValue(text); }
};

// Scroll position of a scrolling panel. The view that shows the position
// attaches itself with its extent; until one does, the position has no clients
// and jumps only record the offset the next view starts from.
class ScrollController : public ValueNotifier<double> {
public:
    bool hasClients() const { return static_cast<bool>(maxExtent_); }
    double offset() const { return value(); }
    double maxScrollExtent() const { return maxExtent_ ? std::max(0.0, maxExtent_()) : 0.0; }
    // Replaces any earlier view; the token lets only that view detach itself.
    int attach(std::function<double()> maxExtent) {
        maxExtent_ = std::move(maxExtent);
        return ++attachment_;
    }
    void detach(int token) {
        if (token == attachment_) maxExtent_ = nullptr;
    }
    // An immediate move, kept inside [0, maxScrollExtent] while a view is attached.
    void jumpTo(double offset) { setValue(hasClients() ? std::clamp(offset, 0.0, maxScrollExtent()) : offset); }

private:
    std::function<double()> maxExtent_;
    int attachment_ = 0;
};

// Keyboard-focus handle of one field.
class FocusNode : public ValueNotifier<bool> {};

}  // namespace lv
