#include "app/features/tune_neuron/tune_neuron_card.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <cmath>

#include "app/components/settings_card_parts.h"
#include "app/features/tune_neuron/tune_neuron_parts.h"
#include "canvas/presentation/widgets/nucleus.h"
#include "ui/arc_slider/arc_slider_widget.h"
#include "ui/common/round_choice_tile.h"
#include "ui/neuron_plot/embedded_neuron_plot_widget.h"
#include "ui/radial_dial/radial_dial_widget.h"

namespace lv {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kInnerWidth = TuneNeuronCard::kWidth - cardstyle::kInsetLeft - cardstyle::kInsetRight - 8;

struct BehaviourLook {
    const char* icon;
    const char* description;
};

const OrderedMap<QString, BehaviourLook>& vocabulary() {
    static const OrderedMap<QString, BehaviourLook> table{
        {QStringLiteral("Quiet"), {"💤", "Only sends a single SPIKE whenever it receives enough input"}},
        {QStringLiteral("Bursts when activated"),
         {"⚡", "Only sends a strong burst of SPIKES whenever it receives enough input."}},
        {QStringLiteral("Delay"), {"🕧", "When it gets a strong enough input, this NEURON waits before sending SPIKES!"}},
        {QStringLiteral("Remote Control"),
         {"assets/icons/remoteControlKeys/RemoteControl.svg",
          "Waits for an input to SPIKE. Trigger it with neurons, or keypresses/buttons!"}},
        {QStringLiteral("Occassionally active"),
         {"✨", "Sends single SPIKES at random every so often without the need for input. Still SPIKES with input too!"}},
        {QStringLiteral("Generates bursts"),
         {"⛈️", "Sends giant bursts of SPIKES on and off at random, just like a random sensor input"}},
        {QStringLiteral("Highly active"),
         {"🔥", "Sends constant SPIKES all the time without input. You can stop it with inhibitory SPIKES!"}},
        {QStringLiteral("Custom"),
         {"assets/icons/tune.svg", "Adjust the parameters of the Izhikevich integrate and fire model directly!"}},
        {QStringLiteral("Motion"), {"🤖", "Responds to TAP, TILT, or MOVEMENT detected by the robot's motion sensor!"}},
        {QStringLiteral("Aux Motor"), {"⚙️", "Advanced: Used for controlling auxiliary servos and expansion motors."}},
    };
    return table;
}

QLabel* label(const QString& text, double size, int weight, QWidget* parent, Qt::Alignment align = Qt::AlignHCenter) {
    auto* l = new QLabel(text, parent);
    l->setFont(cardstyle::textFont(size, weight));
    l->setAlignment(align | Qt::AlignVCenter);
    l->setStyleSheet(QStringLiteral("color: black; background: transparent;"));
    return l;
}

// A column box without margins, shown or hidden as a whole.
QVBoxLayout* column(QWidget* box, int left = 0, int top = 0, int right = 0, int bottom = 0) {
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(left, top, right, bottom);
    layout->setSpacing(0);
    return layout;
}

QHBoxLayout* centredRow(QVBoxLayout* into, int spacing) {
    auto* row = new QHBoxLayout;
    row->setSpacing(spacing);
    row->addStretch();
    into->addLayout(row);
    return row;
}

// The white panel of the behaviour menu, with its grey border.
class MenuPanel final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor::fromRgba(0xFFE0E0E0), 1));
        p.setBrush(Qt::white);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    }
};

// The style row: a tap anywhere on it toggles the style.
class TapRow final : public QWidget {
public:
    using QWidget::QWidget;
    std::function<void()> onTap;

protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onTap) onTap();
    }
};

template <class F, class... A>
void call(const F& f, A&&... args) {
    if (f) f(std::forward<A>(args)...);
}

}  // namespace

QString TuneNeuronCard::description(const QString& behaviour) {
    const auto it = vocabulary().find(behaviour);
    return it == vocabulary().end() ? QString() : QString::fromUtf8(it->second.description);
}

const std::vector<std::pair<QString, QStringList>>& TuneNeuronCard::behaviourGroups() {
    static const std::vector<std::pair<QString, QStringList>> groups{
        {QStringLiteral("Needs an input to send spikes:"),
         {QStringLiteral("Quiet"), QStringLiteral("Bursts when activated"), QStringLiteral("Delay"),
          QStringLiteral("Remote Control")}},
        {QStringLiteral("Sends spikes on its own without input:"),
         {QStringLiteral("Occassionally active"), QStringLiteral("Generates bursts"), QStringLiteral("Highly active")}},
        {QStringLiteral("Advanced neurons:"),
         {QStringLiteral("Custom"), QStringLiteral("Motion"), QStringLiteral("Aux Motor")}},
    };
    return groups;
}

QString TuneNeuronCard::delayClock(int delayMs) {
    return kClockGlyphs[static_cast<std::size_t>(clockGlyphIndex(std::max(delayMs, 100)))];
}

TuneNeuronCard::TuneNeuronCard(TuneNeuronCardConfig config, QWidget* parent)
    : QWidget(parent), config_(std::move(config)) {
    setObjectName(QStringLiteral("tuneNeuronCard"));
    setAttribute(Qt::WA_TranslucentBackground);
    build();
    apply();
}

TuneNeuronCard::~TuneNeuronCard() {
    if (listenedFlag_ && !listenedFlag_->isDisposed()) listenedFlag_->removeListener(flagListener_);
}

void TuneNeuronCard::followSpikeFlag() {
    if (config_.spikeFlag == listenedFlag_) return;
    if (listenedFlag_ && !listenedFlag_->isDisposed()) listenedFlag_->removeListener(flagListener_);
    listenedFlag_ = config_.spikeFlag;
    flagListener_ = 0;
    if (!listenedFlag_ || listenedFlag_->isDisposed()) return;
    QPointer<TuneNeuronCard> self = this;
    // Every change of the neuron's notifier redraws the knob; a new spike time flashes it.
    flagListener_ = listenedFlag_->addListener([self] {
        if (!self) return;
        auto* pill = static_cast<StylePill*>(self->stylePill_);
        if (self->config_.lastSpikeTime) pill->spiked(self->config_.lastSpikeTime());
        pill->update();
    });
}

void TuneNeuronCard::setConfig(TuneNeuronCardConfig config) {
    config_ = std::move(config);
    apply();
}

QWidget* TuneNeuronCard::behaviourTile(const QString& name) const {
    for (QWidget* tile : tiles_)
        if (static_cast<BehaviourTile*>(tile)->name() == name) return tile;
    return nullptr;
}

QWidget* TuneNeuronCard::motionChoice(const QString& name) const {
    for (QWidget* choice : motionChoices_)
        if (static_cast<MotionChoice*>(choice)->name() == name) return choice;
    return nullptr;
}

void TuneNeuronCard::build() {
    auto* outer = column(this);
    outer->setSizeConstraint(QLayout::SetFixedSize);
    surface_ = new SettingsCardSurface(this);
    surface_->setFixedWidth(kWidth);
    surface_->column()->setSizeConstraint(QLayout::SetDefaultConstraint);
    outer->addWidget(surface_);
    QVBoxLayout* card = surface_->column();

    // ---- Header
    card->addWidget(label(QStringLiteral("Tune Neuron Behavior"), 17, QFont::Bold, surface_));
    card->addSpacing(2);
    card->addWidget(label(QStringLiteral("Select how this neuron sends spikes:"), 13, QFont::Normal, surface_));
    card->addSpacing(8);

    collapsed_ = new QWidget(surface_);
    auto* collapsed = column(collapsed_);
    auto* buttons = centredRow(collapsed, 8);
    auto* behaviour = new BehaviourButton(collapsed_);
    behaviour->onTap = [this] { call(config_.onExpand); };
    behaviourButton_ = behaviour;
    buttons->addWidget(behaviour);
    auto* test = new TestInputButton(collapsed_);
    test->onDown = [this] { call(config_.onTestInputPressed); };
    test->onUp = [this] { call(config_.onTestInputReleased); };
    test->onCancel = [this] { call(config_.onTestInputCanceled); };
    testInput_ = test;
    buttons->addWidget(test);
    buttons->addStretch();
    collapsed->addSpacing(8);
    description_ = new CardInfoRow(InfoIcon::kSize, kInnerWidth - InfoIcon::kSize - 10, std::nullopt, collapsed_);
    collapsed->addWidget(description_);
    plotBox_ = new QWidget(collapsed_);
    auto* plotColumn = column(plotBox_, 0, 12, 0, 0);
    EmbeddedNeuronPlotWidget::Services services;
    services.clock = config_.clock;
    services.timers = config_.timers;
    services.gamepads = config_.gamepads;
    plot_ = new EmbeddedNeuronPlotWidget({}, services, plotBox_);
    plotColumn->addWidget(plot_);
    collapsed->addWidget(plotBox_);
    card->addWidget(collapsed_);

    // ---- The behaviour menu, in place of the buttons, description and plot
    menu_ = new QWidget(surface_);
    auto* menuColumn = column(menu_, 0, 2, 0, 0);
    auto* panel = new MenuPanel(menu_);
    auto* panelColumn = column(panel, 2, 0, 2, 0);
    bool first = true;
    for (const auto& [header, names] : behaviourGroups()) {
        if (!first) {
            auto* divider = new QFrame(panel);
            divider->setFixedHeight(1);
            divider->setStyleSheet(QStringLiteral("background-color: #E0E0E0; border: none;"));
            panelColumn->addWidget(divider);
        }
        first = false;
        auto* title = new QLabel(header, panel);
        QFont font(QStringLiteral("Roboto"));
        font.setPixelSize(11);
        font.setWeight(QFont::DemiBold);
        title->setFont(font);
        title->setStyleSheet(QStringLiteral("color: #757575; background: transparent;"));
        title->setContentsMargins(4, 1, 4, 0);
        panelColumn->addWidget(title);
        auto* grid = new QGridLayout;
        grid->setContentsMargins(0, 10, 0, 10);
        grid->setSpacing(2);
        const int tileWidth = (kInnerWidth - 4 - 3 * 2) / 4;
        for (int i = 0; i < names.size(); ++i) {
            const auto& look = vocabulary().at(names[i]);
            auto* tile = new BehaviourTile(names[i], QString::fromUtf8(look.icon), panel);
            tile->setFixedSize(tileWidth, static_cast<int>(std::lround(tileWidth / 1.15)));
            tile->onTap = [this, name = names[i]] { call(config_.onBehaviorSelected, name); };
            tiles_.push_back(tile);
            grid->addWidget(tile, 0, i, Qt::AlignRight);
        }
        panelColumn->addLayout(grid);
    }
    menuColumn->addWidget(panel);
    card->addWidget(menu_);
    card->addSpacing(8);

    // ---- Settings of some behaviours
    customBox_ = new QWidget(surface_);
    auto* customColumn = column(customBox_, 8, 4, 8, 16);
    struct DialRow {
        const char* label;
        double from, to;
    };
    const DialRow dials[] = {{"A value:", 0, 0.15}, {"B value:", 0, 0.5}, {"C value:", -80, -30}, {"D value:", 0, 10}};
    QHBoxLayout* dialRow = nullptr;
    for (int i = 0; i < 4; ++i) {
        if (i % 2 == 0) {
            if (i > 0) customColumn->addSpacing(12);
            dialRow = new QHBoxLayout;
            dialRow->addStretch();
            customColumn->addLayout(dialRow);
        }
        RadialDialConfig dial;
        dial.label = QString::fromUtf8(dials[i].label);
        dial.min = dials[i].from;
        dial.max = dials[i].to;
        dial.dialSize = 65;
        dial.width = 125;
        dial.startAngle = kPi;
        auto* widget = new RadialDialWidget(dial, customBox_);
        dials_[static_cast<std::size_t>(i)] = widget;
        connect(widget, &RadialDialWidget::changed, this, [this, i](double v) {
            const std::function<void(double)>* changed[] = {&config_.onAChanged, &config_.onBChanged,
                                                            &config_.onCChanged, &config_.onDChanged};
            call(*changed[i], v);
        });
        connect(widget, &RadialDialWidget::textSubmitted, this, [this, i](const QString& text) {
            const std::function<void(const QString&)>* submitted[] = {&config_.onASubmitted, &config_.onBSubmitted,
                                                                      &config_.onCSubmitted, &config_.onDSubmitted};
            call(*submitted[i], text);
        });
        dialRow->addWidget(widget);
        dialRow->addStretch();
    }
    card->addWidget(customBox_);

    delayBox_ = new QWidget(surface_);
    auto* delayColumn = column(delayBox_, 0, 4, 0, 16);
    RadialDialConfig delay;
    delay.label = QStringLiteral("Delay Time:");
    delay.renderMin = 0;
    delay.isTime = true;
    delay.dialSize = 84;
    delay.width = 210;
    delay.startAngle = 0;
    delayDial_ = new RadialDialWidget(delay, delayBox_);
    connect(delayDial_, &RadialDialWidget::changed, this, [this](double v) { call(config_.onDelayChanged, v); });
    delayColumn->addWidget(delayDial_, 0, Qt::AlignHCenter);
    card->addWidget(delayBox_);

    remoteBox_ = new QWidget(surface_);
    auto* remoteColumn = column(remoteBox_, 0, 16, 0, 16);
    remoteColumn->addWidget(label(QStringLiteral("Select an input for remote control:"), 13, QFont::Normal, remoteBox_));
    remoteColumn->addSpacing(8);
    auto* remoteRow = centredRow(remoteColumn, 16);
    remoteStatus_ = label(QString(), 13, QFont::Bold, remoteBox_);
    remoteRow->addWidget(remoteStatus_);
    auto* listen = new ListenButton(remoteBox_);
    listen->onPress = [this] { call(config_.onToggleListening); };
    listen->onLongPress = [this] { call(config_.onToggleInputDebug); };
    listenButton_ = listen;
    remoteRow->addWidget(listen);
    remoteRow->addStretch();
    card->addWidget(remoteBox_);

    motionBox_ = new QWidget(surface_);
    auto* motionColumn = column(motionBox_, 0, 16, 0, 16);
    motionColumn->addWidget(label(QStringLiteral("Select a motion input:"), 13, QFont::Normal, motionBox_));
    motionColumn->addSpacing(8);
    auto* motionRow = centredRow(motionColumn, 12);
    const std::pair<const char*, const char*> motions[] = {{"Tap", "👆"}, {"Tilt", "📐"}, {"Motion", "🏃"}};
    for (const auto& [name, emoji] : motions) {
        auto* choice = new MotionChoice(QString::fromUtf8(name), QString::fromUtf8(emoji), motionBox_);
        choice->onTap = [this, n = QString::fromUtf8(name)] { call(config_.onMotionSelected, n); };
        motionChoices_.push_back(choice);
        motionRow->addWidget(choice);
    }
    motionRow->addStretch();
    card->addWidget(motionBox_);

    auxBox_ = new QWidget(surface_);
    auto* auxColumn = column(auxBox_);
    const char* titles[] = {"Triggered Speed / Angle", "Resting Position (Global)"};
    for (int i = 0; i < 2; ++i) {
        auto* holder = new QWidget(auxBox_);
        holder->setFixedSize(kInnerWidth, 105 + 20);
        ArcSliderConfig arc;
        arc.min = -255;
        arc.max = 255;
        arc.activeColor = QColor::fromRgba(cardstyle::kAccent);
        arc.width = 240;
        arc.lowerLabel = std::nullopt;
        arc.upperLabel = QString();
        auto* slider = new ArcSliderWidget(arc, holder);
        slider->placeBox(QPointF((kInnerWidth - 240) / 2.0, i == 0 ? -10 + 10 : -20 + 10));
        auxSliders_[static_cast<std::size_t>(i)] = slider;
        connect(slider, &ArcSliderWidget::changed, this, [this, i](double v) {
            call(i == 0 ? config_.onAuxMotorPowerChanged : config_.onAuxServoRestPositionChanged, v);
        });
        auxColumn->addWidget(holder);
        auto* title = label(QString::fromUtf8(titles[i]), 14, QFont::Bold, auxBox_);
        title->setContentsMargins(0, 0, 0, i == 0 ? 6 : 16);
        auxColumn->addWidget(title);
        auxColumn->addSpacing(i == 0 ? -6 : -16);
    }
    card->addWidget(auxBox_);

    // ---- Style
    auto* styleRow = new TapRow(surface_);
    styleRow->onTap = [this] { call(config_.onStyleToggle); };
    styleRow_ = styleRow;
    auto* styleLayout = new QHBoxLayout(styleRow);
    styleLayout->setContentsMargins(0, 0, 8, 8);
    styleLayout->setSpacing(8);
    stylePill_ = new StylePill(styleRow);
    styleText_ = new QLabel(styleRow);
    QFont explanation(QStringLiteral("Roboto"));
    explanation.setPixelSize(15);
    styleText_->setFont(explanation);
    styleText_->setStyleSheet(QStringLiteral("color: rgba(0, 0, 0, 222); background: transparent;"));
    styleLayout->addWidget(stylePill_);
    styleLayout->addWidget(styleText_, 1);
    card->addWidget(styleRow);
    card->addSpacing(4);
}

void TuneNeuronCard::apply() {
    const auto& c = config_;
    const QString& type = c.neuronMenuType;

    collapsed_->setVisible(!c.isMenuExpanded);
    menu_->setVisible(c.isMenuExpanded);
    static_cast<BehaviourButton*>(behaviourButton_)->setText(type);
    static_cast<TestInputButton*>(testInput_)->setPressed(c.isTestInputPressed);
    description_->setVisible(c.infoMode != 0);
    description_->setText(description(type));

    EmbeddedNeuronPlotWidget::Parameters plot;
    plot.behaviour = type;
    plot.a = c.aValue;
    plot.b = c.bValue;
    plot.c = c.cValue;
    plot.d = c.dValue;
    plot.delay = static_cast<int>(std::lround(c.delayValue));
    plot.remoteKeyLabel = c.remoteControlKey;
    QPointer<TuneNeuronCard> self = this;
    plot.onSpike = [self] {
        if (self) call(self->config_.onEmbeddedSpike);
    };
    plot_->setParameters(std::move(plot));
    // The plot is found through its key only while it is shown.
    if (c.plotKey) *c.plotKey = c.isMenuExpanded ? nullptr : plot_;

    for (QWidget* tile : tiles_) {
        auto* t = static_cast<BehaviourTile*>(tile);
        t->setCurrent(t->name() == type);
    }

    customBox_->setVisible(type == QLatin1String("Custom"));
    const double values[] = {c.aValue, c.bValue, c.cValue, c.dValue};
    for (int i = 0; i < 4; ++i) {
        RadialDialConfig dial = dials_[static_cast<std::size_t>(i)]->config();
        dial.value = values[i];
        dials_[static_cast<std::size_t>(i)]->setConfig(dial);
    }
    delayBox_->setVisible(c.isShowDelayTime);
    RadialDialConfig delay = delayDial_->config();
    delay.min = c.minDelayMs;
    delay.max = c.maxDelayMs;
    delay.value = c.delayValue;
    delayDial_->setConfig(delay);

    remoteBox_->setVisible(type == QLatin1String("Remote Control"));
    remoteStatus_->setText(c.remoteControlBoundKeyLabel.isEmpty() ? QStringLiteral("No input set")
                                                                  : QStringLiteral("Input set"));
    static_cast<ListenButton*>(listenButton_)->setListening(c.isListeningForRemoteInput);

    motionBox_->setVisible(type == QLatin1String("Motion"));
    for (QWidget* choice : motionChoices_) {
        auto* m = static_cast<MotionChoice*>(choice);
        m->setChosen(m->name() == c.motionInput);
    }

    auxBox_->setVisible(type == QLatin1String("Aux Motor"));
    const double aux[] = {c.auxMotorPower, c.auxServoRestPosition};
    for (int i = 0; i < 2; ++i) {
        ArcSliderConfig arc = auxSliders_[static_cast<std::size_t>(i)]->config();
        arc.value = aux[i];
        auxSliders_[static_cast<std::size_t>(i)]->setConfig(arc);
    }

    auto* pill = static_cast<StylePill*>(stylePill_);
    StylePill::Look look;
    look.excitatory = c.neuronStyle == QLatin1String("Excitatory");
    look.behaviour = type;
    look.delayMs = c.symbolDelayMs;
    look.boundKeyLabel = c.remoteControlBoundKeyLabel;
    look.geometry = c.symbolGeometry;
    look.flashes = c.spikeFlag != nullptr;
    pill->setLook(look);
    followSpikeFlag();
    if (c.spikeFlag && c.lastSpikeTime) pill->spiked(c.lastSpikeTime());
    styleText_->setVisible(c.infoMode != 0);
    styleText_->setText(look.excitatory ? QStringLiteral("Makes other neurons\nspike!")
                                        : QStringLiteral("Makes other neurons\nstop spiking."));
    auto* styleLayout = static_cast<QHBoxLayout*>(styleRow_->layout());
    styleLayout->setAlignment(stylePill_, c.infoMode != 0 ? Qt::AlignLeft : Qt::AlignHCenter);
    adjustSize();
}

}  // namespace lv
