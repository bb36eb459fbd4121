/*
 * Turns a captured exception into text by rethrowing it. It gives either the dynamic type name,
 * demangled and without a leading lv::, or the exception's message. When there is no message, or
 * the object is not a std::exception, it falls back to the type name.
 */
#include "core/foundation/error_text.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace lv {
namespace {

QString demangle(const char* name) {
    int status = 0;
    // __cxa_demangle returns a malloc'd buffer, hence std::free; when demangling fails, the raw
    // mangled name is shown.
    std::unique_ptr<char, void (*)(void*)> readable(abi::__cxa_demangle(name, nullptr, nullptr, &status), std::free);
    QString text = QString::fromUtf8(status == 0 && readable ? readable.get() : name);
    // Our own types read better without the namespace.
    if (text.startsWith(QLatin1String("lv::"))) text = text.mid(4);
    return text;
}

}  // namespace

QString errorTypeName(const std::exception_ptr& error) {
    if (!error) return QStringLiteral("null");
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return demangle(typeid(e).name());
    } catch (...) {
        const std::type_info* type = abi::__cxa_current_exception_type();
        return type ? demangle(type->name()) : QStringLiteral("unknown");
    }
}

QString errorText(const std::exception_ptr& error) {
    if (!error) return {};
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        const QString text = QString::fromUtf8(e.what());
        return text.isEmpty() ? errorTypeName(error) : text;
    } catch (...) {
        return errorTypeName(error);
    }
}

}  // namespace lv
