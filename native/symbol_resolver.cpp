/*
 * Supplies the application's symbol resolver, which looks names up with dlsym across everything
 * loaded into the process.
 */
#include "native/symbol_resolver.h"

#include <dlfcn.h>

namespace lv {
namespace {

class ProcessImageResolver final : public SymbolResolver {
public:
    void* lookup(const char* name, QString& error) const override {
        // Clears any stale error so that the dlerror after dlsym reports this lookup only.
        dlerror();
        void* address = dlsym(RTLD_DEFAULT, name);
        if (!address) {
            const char* reason = dlerror();
            error = reason ? QString::fromLocal8Bit(reason) : QStringLiteral("undefined symbol: %1").arg(name);
        }
        return address;
    }
};

}  // namespace

std::shared_ptr<const SymbolResolver> SymbolResolver::processImage() {
    static const auto resolver = std::make_shared<ProcessImageResolver>();
    return resolver;
}

}  // namespace lv
