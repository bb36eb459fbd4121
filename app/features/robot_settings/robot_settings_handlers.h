#pragma once

#include <QString>
#include <functional>

#include "app/features/robot_settings/camera_cards.h"
#include "app/features/robot_settings/distance_card.h"
#include "app/features/robot_settings/microphone_card.h"
#include "app/features/robot_settings/motor_card.h"
#include "app/features/robot_settings/speaker_led_cards.h"
#include "app/state/designbrain_page_fields.h"
#include "canvas/domain/model/infinite_canvas_edge.h"
#include "canvas/domain/model/infinite_canvas_node.h"

namespace lv {

class EngineBuffers;
class InfiniteCanvasController;

// The edge a card was built for, with its end nodes and the target's engine
// index, taken when the page builds the card.
struct CapturedEdge {
    EdgePtr edge;
    NodePtr from, to;
    int index = -1;
    bool complete = false;

    static CapturedEdge of(const InfiniteCanvasController& canvas, const StringMap& neuronTypes);
    // The card's edge is still the very edge the canvas has selected.
    bool isStillSelected(const InfiniteCanvasController& canvas) const;
    // The same, for cards whose target needs no engine index (speaker, LEDs).
    bool isSameEdgeSelected(const InfiniteCanvasController& canvas) const;
};

// The page's handlers of the settings cards: each writes the page's fields
// and engine cells, marks the document changed and asks for a rebuild. The
// link operations of the page do the per-connection map and label work.
class RobotSettingsHandlers {
public:
    struct Hooks {
        std::function<void()> rebuild;
        std::function<void()> markUnsaved;
        std::function<void(const QString&, const NodePtr&, const NodePtr&, const EdgePtr&)> linkDistance;
        std::function<void()> linkMicrophone;
        std::function<void(const NodePtr&, const NodePtr&, const QString&)> linkAreaSize;
        std::function<void(const QString&, const NodePtr&, const NodePtr&, const EdgePtr&)> linkSensory;
        std::function<void(const QString&)> linkNeuron;
        std::function<void(const QString&)> linkMotor;
        std::function<void(const NodePtr&, const NodePtr&, const QString&, double)> liveCell;
        std::function<void(const QString&)> linkSpeaker;
        std::function<void(const QString& hex, const QString& brightness)> updateLedColor;
        std::function<void()> updateLedAddress;
        // Records a card edit the page commits when the selection moves on; may be unset.
        std::function<void(const EdgePtr&, const NodePtr&, const QString&, const NodePtr&, double)> stageEdit;
    };

    RobotSettingsHandlers(DocumentFields& document, CardFields& cards, TextFields& text, EngineFields& engine,
                          PlayFields& play, InfiniteCanvasController& canvas, EngineBuffers* buffers, Hooks hooks);

    // ---- Distance
    void onDistancePreset(const CapturedEdge& captured, int type);
    void onDistanceRange(const CapturedEdge& captured, double start, double end);
    RobotDistanceSettingsConfig distanceConfig(const CapturedEdge& captured) const;

    // ---- Microphone: the card's values for the selected edge. With
    // `writeCells` (the edge's selection, never a rebuild) the engine's type
    // and limit cells of its neuron are set to what the card will show.
    struct MicrophoneBuild {
        CapturedEdge captured;
        int mode = MicrophoneMode::tone;
        MicrophoneRange range;
    };
    MicrophoneBuild prepareMicrophone(bool writeCells = false);
    void onMicrophoneMode(const MicrophoneBuild& build, int mode);
    void onMicrophoneNote(const MicrophoneBuild& build, int note);
    void onMicrophoneRange(const MicrophoneBuild& build, int lower, int upper);
    void onInfoTap();

    // ---- Camera; `guard` is the page's camera-edge guard, which records its decision.
    void onCameraPosition(const CapturedEdge& captured, const std::function<bool()>& guard, const QString& choice);
    void onCameraAreaRange(const CapturedEdge& captured, const std::function<bool()>& guard, double start, double end);
    void onCameraTarget(const CapturedEdge& captured, const std::function<bool()>& guard,
                        const RobotCameraTargetOption& option);
    RobotCameraTargetOption currentCameraTarget() const;
    CameraSelectionSnapshot cameraSelectionSnapshot(const CapturedEdge& captured) const;

    // ---- Motor and synapse weights
    RobotMotorEdgeWeightConfig weightConfig() const;
    void onWeightChanged(bool isMotor, double value);

    // ---- Speaker and LEDs
    RobotSpeakerSettingsConfig speakerConfig() const;
    void onSpeakerChanged(const CapturedEdge& captured, double code);
    RobotLedSettingsConfig ledConfig() const;
    void onLedToggled(const CapturedEdge& captured, int index);
    void onLedColorChanged(const CapturedEdge& captured, const QString& hex, const QString& brightness);

    void markDirty();

private:
    void writeCell(BufView<std::int16_t> view, int index, int value) const;
    void storeMicrophoneLimit(const QString& key, int lower, int upper);

    DocumentFields& document_;
    CardFields& cards_;
    TextFields& text_;
    EngineFields& engine_;
    PlayFields& play_;
    InfiniteCanvasController& canvas_;
    EngineBuffers* buffers_;
    Hooks hooks_;
};

}  // namespace lv
