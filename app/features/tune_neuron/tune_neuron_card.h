#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "app/state/change_notifier.h"
#include "app/controllers/neuron_tuning.h"
#include "core/foundation/clock.h"
#include "core/foundation/gamepad_events.h"

class QLabel;

namespace lv {

class ArcSliderWidget;
class CardInfoRow;
class EmbeddedNeuronPlotWidget;
class RadialDialWidget;
class SettingsCardSurface;

// What the page hands the tune card at every build: the selected neuron's
// values and the operations each gesture calls.
struct TuneNeuronCardConfig {
    QString neuronMenuType;
    bool isMenuExpanded = false;
    bool isShowDelayTime = false;
    int infoMode = 1;  // 0 hides the description row and the style explanation
    QString neuronStyle = QStringLiteral("Excitatory");
    bool isTestInputPressed = false;
    double aValue = 0.02, bValue = 0.1, cValue = -65, dValue = 2;
    double delayValue = 100;  // ms
    int minDelayMs = 100, maxDelayMs = 2500;
    QString remoteControlBoundKeyLabel;
    std::optional<QString> remoteControlKey;
    bool isListeningForRemoteInput = false;
    QString motionInput = QStringLiteral("Tap");
    double auxMotorPower = 255;
    double auxServoRestPosition = 0;
    int symbolDelayMs = 100;
    TuneNeuronSymbolGeometry symbolGeometry;
    std::shared_ptr<ValueNotifier<std::int64_t>> spikeFlag;
    std::function<std::int64_t()> lastSpikeTime;
    // Where the plot is found by whoever feeds it a test input; may be null.
    QPointer<EmbeddedNeuronPlotWidget>* plotKey = nullptr;
    // The plot's time and gamepads.
    const Clock* clock = &Clock::system();
    TimerFactory* timers = &TimerFactory::system();
    GamepadEvents* gamepads = nullptr;

    std::function<void()> onExpand;
    std::function<void(const QString&)> onBehaviorSelected;
    std::function<void()> onTestInputPressed, onTestInputReleased, onTestInputCanceled;
    std::function<void(double)> onAChanged, onBChanged, onCChanged, onDChanged;
    std::function<void(const QString&)> onASubmitted, onBSubmitted, onCSubmitted, onDSubmitted;
    std::function<void(double)> onDelayChanged;
    std::function<void()> onToggleListening;
    std::function<void()> onToggleInputDebug;
    std::function<void(const QString&)> onMotionSelected;
    std::function<void(double)> onAuxMotorPowerChanged, onAuxServoRestPositionChanged;
    std::function<void()> onStyleToggle;
    std::function<void()> onEmbeddedSpike;
};

// The side card "Tune Neuron Behavior": the selected neuron's behaviour (a
// menu of ten), its style, the settings some behaviours add, and a small plot
// of the neuron spiking with a Test Input button. It keeps no values of its
// own: every gesture goes to the page, which builds it again with new ones.
// Its parts stay across builds (a dial being dragged, the plot's run).
class TuneNeuronCard final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 340;

    explicit TuneNeuronCard(TuneNeuronCardConfig config, QWidget* parent = nullptr);
    ~TuneNeuronCard() override;
    void setConfig(TuneNeuronCardConfig config);
    const TuneNeuronCardConfig& config() const { return config_; }

    static QString description(const QString& behaviour);
    // The menu's ten behaviours, by group.
    static const std::vector<std::pair<QString, QStringList>>& behaviourGroups();
    // The clock face of a "Delay" knob for its delay.
    static QString delayClock(int delayMs);

    // Parts, for those who look at or press them.
    QWidget* behaviourButton() const { return behaviourButton_; }
    QWidget* testInputButton() const { return testInput_; }
    QWidget* menuPanel() const { return menu_; }
    QWidget* behaviourTile(const QString& name) const;
    EmbeddedNeuronPlotWidget* plot() const { return plot_; }
    CardInfoRow* descriptionRow() const { return description_; }
    RadialDialWidget* dial(int index) const { return dials_[static_cast<std::size_t>(index)]; }
    RadialDialWidget* delayDial() const { return delayDial_; }
    QWidget* remoteBox() const { return remoteBox_; }
    QWidget* listenButton() const { return listenButton_; }
    QLabel* remoteStatus() const { return remoteStatus_; }
    QWidget* motionChoice(const QString& name) const;
    ArcSliderWidget* auxSlider(int index) const { return auxSliders_[static_cast<std::size_t>(index)]; }
    QWidget* stylePill() const { return stylePill_; }
    QLabel* styleExplanation() const { return styleText_; }

private:
    void build();
    void apply();
    void followSpikeFlag();

    TuneNeuronCardConfig config_;
    SettingsCardSurface* surface_ = nullptr;
    QWidget* collapsed_ = nullptr;
    QWidget* behaviourButton_ = nullptr;
    QWidget* testInput_ = nullptr;
    CardInfoRow* description_ = nullptr;
    QWidget* plotBox_ = nullptr;
    EmbeddedNeuronPlotWidget* plot_ = nullptr;
    QWidget* menu_ = nullptr;
    std::vector<QWidget*> tiles_;
    QWidget* customBox_ = nullptr;
    std::array<RadialDialWidget*, 4> dials_{};
    QWidget* delayBox_ = nullptr;
    RadialDialWidget* delayDial_ = nullptr;
    QWidget* remoteBox_ = nullptr;
    QLabel* remoteStatus_ = nullptr;
    QWidget* listenButton_ = nullptr;
    QWidget* motionBox_ = nullptr;
    std::vector<QWidget*> motionChoices_;
    QWidget* auxBox_ = nullptr;
    std::array<ArcSliderWidget*, 2> auxSliders_{};
    QWidget* styleRow_ = nullptr;
    QWidget* stylePill_ = nullptr;
    QLabel* styleText_ = nullptr;
    // The spike notifier the knob follows between the page's builds.
    std::shared_ptr<ValueNotifier<std::int64_t>> listenedFlag_;
    int flagListener_ = 0;
};

}  // namespace lv
