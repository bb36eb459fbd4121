#pragma once

#include <QObject>
#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <unordered_map>

namespace lv {

class Nativec;

// Carries engine payloads from the engine thread to the UI thread. The
// engine holds one plain C function pointer (the trampoline); the hub routes
// each call to the listener that registered last and, on the UI thread,
// hands it to that binding or, when the binding has closed its listener or
// is gone, just frees it. The hub lives for the whole process, so a payload
// posted for a replaced binding still finds its way to the free function.
class SimulationCallbackHub : public QObject {
    Q_OBJECT
public:
    using FreeFn = void (*)(const char*);

    // Created on first use, on the UI thread.
    static SimulationCallbackHub& instance();

    int openListener(Nativec* owner, FreeFn freePayload);
    // The binding stops receiving; later payloads for this listener are freed.
    void closeListener(int id);
    // The engine is about to be given the trampoline on behalf of `id`.
    void markRegistered(int id);
    // The listener the engine currently calls; 0 none.
    int registeredListener() const { return registered_.load(); }
    static void trampoline(const char* payload);

private:
    SimulationCallbackHub() = default;
    // On the UI thread: hands on every payload posted so far, in order.
    Q_INVOKABLE void deliverPosted();

    struct Posted {
        int id;
        const char* payload;
        // When the engine posted it, on the process's monotonic clock: the UI
        // thread may take it much later.
        std::int64_t postedAtMs;
    };
    void deliver(const Posted& posted);
    // Payloads cross threads here, under a lock of our own, not inside the
    // queued call (which only wakes the UI thread): every hand-over is then
    // visible to a race checker as well as ordered by it.
    std::mutex postedMutex_;
    std::deque<Posted> posted_;

    struct Entry {
        Nativec* owner = nullptr;
        FreeFn freePayload = nullptr;
    };
    std::unordered_map<int, Entry> entries_;
    FreeFn lastFree_ = nullptr;
    int nextId_ = 1;
    std::atomic<int> registered_{0};
};

}  // namespace lv
