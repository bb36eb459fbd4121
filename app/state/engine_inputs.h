#pragma once

#include <functional>

#include "native/buf_view.h"

namespace lv {

// The one writer through which sensor readings, visual inputs and input
// currents reach the engine's buffers. It owns no memory: it writes through
// the page's own views, attached after every view set-up. Before the first
// attach every operation throws NullViewError; an index or count outside a
// view throws std::out_of_range and writes nothing.
class EngineInputs {
public:
    using VisualRecorder = std::function<void(int index, double value)>;

    // `visualRecorder` journals every visual-input write (capture).
    explicit EngineInputs(VisualRecorder visualRecorder);

    void attach(BufView<double> iBufView, BufView<double> distanceBufView, BufView<double> microphoneBufView,
                BufView<double> visualInputBufView, BufView<double> visPrefsValsBufView);

    void setCurrent(int index, double value);
    // Centimetres.
    void setDistance(double value);
    void setMicrophone(double frequency, double volume);
    // Visual input of engine neuron j, slot s is index j x 80 + s.
    void setVisual(int index, double value);
    void clearVisual(int index);
    void setVisualPreferenceValue(int index, double value);
    void clearVisualPreferenceValue(int index);

    void fillCurrents(int count);
    void fillDistance();
    void fillMicrophone(int count);
    void fillVisual(int count);
    void fillVisualPreferenceValues(int count);

    BufView<double> iBufView() const { return iBufView_; }
    BufView<double> distanceBufView() const { return distanceBufView_; }
    BufView<double> microphoneBufView() const { return microphoneBufView_; }
    BufView<double> visualInputBufView() const { return visualInputBufView_; }
    BufView<double> visPrefsValsBufView() const { return visPrefsValsBufView_; }

private:
    VisualRecorder visualRecorder_;
    BufView<double> iBufView_, distanceBufView_, microphoneBufView_, visualInputBufView_, visPrefsValsBufView_;
};

}  // namespace lv
