#pragma once

#include <QByteArray>
#include <QtGlobal>
#include <optional>
#include <utility>

namespace lv {

// Reading a late field before its writer ran, or setting a once field twice,
// is a programming error: it stops the program with the field's name.
[[noreturn]] inline void failFieldContract(const char* what, const char* field) {
    qFatal("%s: %s", what, field);
}

// A field without a value until its writer runs.
template <class T>
class Late {
public:
    explicit Late(const char* name) : name_(name) {}
    bool isSet() const { return value_.has_value(); }
    T& get() {
        if (!value_) failFieldContract("late field read before it was set", name_);
        return *value_;
    }
    const T& get() const { return const_cast<Late*>(this)->get(); }
    T& operator*() { return get(); }
    const T& operator*() const { return get(); }
    auto operator->() { return &get(); }
    auto operator->() const { return &get(); }
    void set(T value) { value_ = std::move(value); }
    Late& operator=(T value) {
        set(std::move(value));
        return *this;
    }
    const char* name() const { return name_; }

private:
    const char* name_;
    std::optional<T> value_;
};

// A late field that is set exactly once.
template <class T>
class Once : public Late<T> {
public:
    using Late<T>::Late;
    void set(T value) {
        if (this->isSet()) failFieldContract("once field set a second time", this->name());
        Late<T>::set(std::move(value));
    }
    Once& operator=(T value) {
        set(std::move(value));
        return *this;
    }
};

}  // namespace lv
