#pragma once

#include <QString>
#include <memory>
#include <stdexcept>

namespace lv {

// A required native symbol is missing from the process.
class NativeSymbolError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Finds native functions by name. The application looks in the running
// process; tests hand in a table of their own.
class SymbolResolver {
public:
    virtual ~SymbolResolver() = default;
    // The address of `name`, or null with `error` set to why not.
    virtual void* lookup(const char* name, QString& error) const = 0;

    // dlsym over the whole process image, where the engine library is loaded.
    static std::shared_ptr<const SymbolResolver> processImage();
};

// Looks up `name` and casts it to the function type F; throws
// NativeSymbolError when it is missing.
template <class F>
F requireSymbol(const SymbolResolver& resolver, const char* name) {
    QString error;
    void* address = resolver.lookup(name, error);
    if (!address) {
        throw NativeSymbolError(QStringLiteral("Failed to lookup symbol '%1': %2").arg(name, error).toStdString());
    }
    return reinterpret_cast<F>(address);
}

// Looks up `name`; null when it is missing.
template <class F>
F optionalSymbol(const SymbolResolver& resolver, const char* name) {
    QString error;
    return reinterpret_cast<F>(resolver.lookup(name, error));
}

}  // namespace lv
