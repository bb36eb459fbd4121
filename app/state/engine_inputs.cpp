/*
 * Routes each write to one of five attached engine views. Single-cell writes go straight to their
 * view, and a visual write then calls the recorder. Fill operations reset a prefix of a view to
 * its rest value. attach only swaps the view handles, so it has to run again whenever the views
 * are rebuilt.
 */
#include "app/state/engine_inputs.h"

#include <stdexcept>
#include <string>

namespace lv {

EngineInputs::EngineInputs(VisualRecorder visualRecorder) : visualRecorder_(std::move(visualRecorder)) {}

void EngineInputs::attach(BufView<double> iBufView, BufView<double> distanceBufView,
                          BufView<double> microphoneBufView, BufView<double> visualInputBufView,
                          BufView<double> visPrefsValsBufView) {
    iBufView_ = iBufView;
    distanceBufView_ = distanceBufView;
    microphoneBufView_ = microphoneBufView;
    visualInputBufView_ = visualInputBufView;
    visPrefsValsBufView_ = visPrefsValsBufView;
}

void EngineInputs::setCurrent(int index, double value) { iBufView_.set(index, value); }

void EngineInputs::setDistance(double value) { distanceBufView_.set(0, value); }

void EngineInputs::setMicrophone(double frequency, double volume) {
    // Both cells or neither.
    if (microphoneBufView_.length() < 2) {
        // The length is checked before any write, so a one-cell view throws here instead of taking
        // the frequency without the volume.
        throw std::out_of_range("the microphone view holds " + std::to_string(microphoneBufView_.length()) +
                                " elements; frequency and volume need 2");
    }
    microphoneBufView_.set(0, frequency);
    microphoneBufView_.set(1, volume);
}

void EngineInputs::setVisual(int index, double value) {
    visualInputBufView_.set(index, value);
    // The value stays written even when journaling fails.
    if (visualRecorder_) visualRecorder_(index, value);
}

// The clear goes through setVisual, so clears are journaled too. Preference clears have no
// recorder.
void EngineInputs::clearVisual(int index) { setVisual(index, 0.0); }

void EngineInputs::setVisualPreferenceValue(int index, double value) { visPrefsValsBufView_.set(index, value); }

void EngineInputs::clearVisualPreferenceValue(int index) { setVisualPreferenceValue(index, 0.0); }

// Currents rest at 5.0, unlike the other fills. For example, fillCurrents(3) sets cells 0 to 2 to
// 5.0.
void EngineInputs::fillCurrents(int count) { iBufView_.fillRange(0, count, 5.0); }

// Only cell 0 is written, whatever the view's length.
void EngineInputs::fillDistance() { distanceBufView_.set(0, 0.0); }

void EngineInputs::fillMicrophone(int count) { microphoneBufView_.fillRange(0, count, 0.0); }

void EngineInputs::fillVisual(int count) { visualInputBufView_.fillRange(0, count, 0.0); }

void EngineInputs::fillVisualPreferenceValues(int count) { visPrefsValsBufView_.fillRange(0, count, 0.0); }

}  // namespace lv
