#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

#include "engine/engine_runtime.h"

namespace lvtest {

// A step that does not end: while it lives, the engine's run thread is held
// in the payload receiver from its next payload on, until release() or, so
// that no test can hang on it, `bound` has passed. One at a time: the
// receiver is a plain function. A later binding installs its own receiver.
class EngineWedge {
public:
    explicit EngineWedge(std::chrono::milliseconds bound = std::chrono::seconds(10)) {
        boundMs_() = bound.count();
        held_() = true;
        entered_() = false;
        lv::engine::EngineRuntime::instance().setReceiver(&hold);
    }
    ~EngineWedge() { release(); }
    EngineWedge(const EngineWedge&) = delete;
    EngineWedge& operator=(const EngineWedge&) = delete;

    // True once the run thread is held.
    bool entered() const { return entered_().load(); }
    void release() { held_() = false; }

private:
    static std::atomic<bool>& held_() {
        static std::atomic<bool> held{false};
        return held;
    }
    static std::atomic<bool>& entered_() {
        static std::atomic<bool> entered{false};
        return entered;
    }
    static std::atomic<std::int64_t>& boundMs_() {
        static std::atomic<std::int64_t> bound{0};
        return bound;
    }
    static void hold(const char* payload) {
        entered_() = true;
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs_().load());
        while (held_() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        lv::engine::EngineRuntime::instance().freePayload(payload);
    }
};

}  // namespace lvtest
