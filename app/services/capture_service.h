#pragma once

#include <QString>
#include <functional>
#include <optional>

#include "core/foundation/ui_future.h"
#include "core/sim_frame/sim_frame.h"

namespace lv {

// The one capture recorder, as far as the page's start-up and teardown use it.
class CaptureService {
public:
    virtual ~CaptureService() = default;
    virtual int addListener(std::function<void()> listener) = 0;
    virtual void removeListener(int id) = 0;
    // Initialises capture storage once, then refreshes the list of sessions.
    virtual UiFuture<void> initialize() = 0;
    // Journals {"type": "mode_transition", "domain": "simulation", "state": state}.
    virtual void recordModeTransition(const QString& state) = 0;
    // Journals {"type": "visual", "index": index, "value": value}: one write of a visual input.
    virtual void recordVisual(int index, double value) = 0;
    // Every published simulation frame; only a debug-incident capture keeps a summary of some.
    virtual void recordSimFrameSummary(const SimFrame& frame) = 0;
    // The text of the brain now on the page, after a load or save; none for a
    // fresh brain. A recorder that keeps no brain digest ignores it.
    virtual void updateBrainFileContent(const std::optional<QString>& text) { (void)text; }
    // The stop already running when there is one; a finished future when no capture is active.
    virtual UiFuture<void> stop(bool endedClean = true) = 0;
};

}  // namespace lv
