/*
 * Carries payloads from the engine's one C callback to the binding that registered last. On the
 * engine thread, trampoline tags each payload with the currently registered listener and queues it
 * under postedMutex_. A queued Qt call then drains that queue on the UI thread, where deliver
 * hands each payload to its live owner or frees it. Callers open a listener, mark it registered
 * before giving the engine the trampoline, and close it later.
 */
#include "native/simulation_callback_hub.h"

#include <QMetaObject>

#include "core/foundation/clock.h"
#include "native/nativec.h"

namespace lv {
namespace {
std::atomic<SimulationCallbackHub*> theHub{nullptr};
}

SimulationCallbackHub& SimulationCallbackHub::instance() {
    // Never destroyed: payloads may be in flight for bindings long replaced.
    static SimulationCallbackHub* hub = [] {
        auto* created = new SimulationCallbackHub;
        // Published for trampoline, which is static and has no other way to reach the hub.
        theHub.store(created);
        return created;
    }();
    return *hub;
}

int SimulationCallbackHub::openListener(Nativec* owner, FreeFn freePayload) {
    // Ids start at 1 and only grow, so 0 can mean that no listener is registered.
    const int id = nextId_++;
    entries_[id] = Entry{owner, freePayload};
    // Kept for payloads whose listener entry has already been erased.
    if (freePayload) lastFree_ = freePayload;
    return id;
}

void SimulationCallbackHub::closeListener(int id) {
    auto it = entries_.find(id);
    if (it == entries_.end()) return;
    it->second.owner = nullptr;
    // Keep the entry only while the engine may still call on its behalf.
    if (registered_.load() != id) entries_.erase(it);
}

void SimulationCallbackHub::markRegistered(int id) {
    const int previous = registered_.exchange(id);
    auto it = entries_.find(previous);
    if (previous != id && it != entries_.end() && it->second.owner == nullptr) entries_.erase(it);
}

void SimulationCallbackHub::trampoline(const char* payload) {
    SimulationCallbackHub* hub = theHub.load();
    if (!hub || !payload) return;
    // Read at post time, so a payload stays bound to the listener that was registered when the
    // engine sent it.
    const int id = hub->registered_.load();
    {
        std::lock_guard lock(hub->postedMutex_);
        hub->posted_.push_back({id, payload, Clock::system().nowMs()});
    }
    // Several wake-ups can find the queue already drained; deliverPosted then just returns.
    QMetaObject::invokeMethod(hub, "deliverPosted", Qt::QueuedConnection);
}

void SimulationCallbackHub::deliverPosted() {
    for (;;) {
        Posted next;
        {
            std::lock_guard lock(postedMutex_);
            if (posted_.empty()) return;
            next = posted_.front();
            // The lock is released before deliver, so the engine thread can keep posting while a
            // binding handles the payload.
            posted_.pop_front();
        }
        deliver(next);
    }
}

void SimulationCallbackHub::deliver(const Posted& posted) {
    const char* payload = posted.payload;
    auto it = entries_.find(posted.id);
    if (it != entries_.end() && it->second.owner) {
        // The second argument is the time spent queued: posted at 1000 ms and delivered at 1040 ms
        // gives 40.
        it->second.owner->onNativeSimulationCallback(payload, Clock::system().nowMs() - posted.postedAtMs);
        return;
    }
    const FreeFn freePayload = (it != entries_.end() && it->second.freePayload) ? it->second.freePayload : lastFree_;
    if (freePayload) freePayload(payload);
}

}  // namespace lv
