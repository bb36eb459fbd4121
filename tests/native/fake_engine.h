#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "native/symbol_resolver.h"

namespace lvtest {

// A stand-in engine for the binding's own rules: C functions over one
// recorded state, so a test can set what the engine answers (retired,
// outstanding, results) and see what it was handed. The real engine library
// is tested through the same binding elsewhere.
struct FakeEngine {
    static FakeEngine& state();
    void reset() { *this = FakeEngine{}; }

    // Answers.
    int retired = 1;
    int parked = 0;
    double startResult = 1.0;
    std::int16_t stopResult = 0;

    // What it was given.
    void (*receiver)(const char*) = nullptr;
    int registrations = 0;
    int outstanding = 0;
    std::vector<std::string> freed;
    std::vector<void*> pointers;  // the 16 of the last pointer hand-over
    std::vector<void*> inputs;    // the 7 of the last input hand-over
    std::vector<void*> colourBuffers;  // the 4 of the last colour hand-over
    int colourInitializations = 0;
    std::uint32_t startNeuronCount = 0;
    std::vector<long> startConstants;  // 1, 200, 2000, 1 as received
    std::vector<std::int16_t> pins1;
    std::int16_t playing = 0;

    // Posts `text` the way the engine does: counted outstanding, then handed
    // to the registered receiver.
    void post(const std::string& text);
    void post(const char* bytes, std::size_t length);
};

// Resolves the fake engine's functions by their real names, leaving out
// `missing`.
class FakeEngineResolver final : public lv::SymbolResolver {
public:
    explicit FakeEngineResolver(std::set<std::string> missing = {}) : missing_(std::move(missing)) {}
    void* lookup(const char* name, QString& error) const override;
    static std::shared_ptr<const lv::SymbolResolver> make(std::set<std::string> missing = {}) {
        return std::make_shared<FakeEngineResolver>(std::move(missing));
    }

private:
    std::set<std::string> missing_;
};

// Names of the symbols the binding requires, in look-up order.
const std::vector<std::string>& requiredEngineSymbols();

}  // namespace lvtest
