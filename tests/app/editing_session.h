#pragma once

// The running application with its design page, the edits a person makes on
// it (through its window where a person's hand goes, through the page's own
// operations where a gesture would only stand for one), and a description of
// the brain on the page that a save and a reopen must keep.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <set>

#include "app/components/context_menu_widget.h"
#include "app/controllers/network_upload.h"
#include "app/features/canvas_view/design_canvas_view.h"
#include "app/features/robot_settings/distance_card.h"
#include "app/pages/designbrain_page.h"
#include "app/state/designbrain_page_statics.h"
#include "canvas/presentation/state/infinite_canvas_controller.h"
#include "canvas/presentation/view/infinite_canvas.h"
#include "core/foundation/assets.h"
#include "engine/engine_runtime.h"
#include "native/engine_buffers.h"
#include "tests/app/app_window.h"
#include "tests/app/palette_drop.h"
#include "tests/support/wait_for.h"

namespace lvtest {

struct EditingSession {
    QTemporaryDir documents;
    std::unique_ptr<lv::MyApp> app;
    lv::DesignBrainPage* page = nullptr;
    lv::DesignBrainPageState* state = nullptr;

    EditingSession() {
        auto& statics = lv::DesignBrainPageStatics::instance();
        statics.tecBrainName()->setText(QString());
        statics.brainHasUnsavedChanges.setValue(false);
        app = startApp(documents);
        page = app->home()->page();
        state = &page->state();
        // The fresh page takes its clean baseline after its first frame.
        waitFor([&] { return state->document.cleanNodeCount == static_cast<int>(canvas().nodes.size()); });
    }
    ~EditingSession() {
        if (app && state->canvas.canvasController) {
            if (state->_isSimulationPlaying()) pause();
            state->clearUIMenu();
            state->setState();
            waitFor([&] { return page->sideCard() == nullptr; }, 2000);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        QThreadPool::globalInstance()->waitForDone();
        auto& statics = lv::DesignBrainPageStatics::instance();
        statics.brainHasUnsavedChanges.setValue(false);
        statics.isTuneCardExpanded = false;
        statics.tecBrainName()->setText(QString());
        app.reset();
    }

    lv::InfiniteCanvasController& canvas() const { return *state->canvas.canvasController; }
    lv::InfiniteCanvas* canvasWidget() const { return page->canvasView()->canvas(); }
    QWindow* window() const { return app->windowHandle(); }
    QPointF onScreen(QPointF scene) const { return canvas().matrix().transformPoint(scene); }
    int userNeurons() const { return static_cast<int>(canvas().nodes.size()) - 15; }
    lv::NodePtr user(int k) const { return canvas().nodes[static_cast<std::size_t>(15 + k)]; }
    int slot(const lv::NodePtr& node) const { return lv::engineIndexOf(canvas(), node->key); }
    lv::EngineBuffers& buffers() const { return *state->_engineBuffers(); }

    // The palette's neuron (payload 0 excitatory, 1 inhibitory) dragged onto
    // the canvas at `at` (canvas coordinates) and dropped; true when it made one.
    bool dropAt(QPointF at, int payload) {
        const std::size_t before = canvas().nodes.size();
        if (!dropPaletteIcon(canvasWidget(), payload, at)) return false;
        if (!waitFor([&] { return canvas().nodes.size() == before + 1; }, 2000)) return false;
        // The drop lets go of its neuron a moment later: a tap before that would be undone.
        runFor(300);
        return true;
    }
    // A point of the brain, `across` and `down` from its middle, on the canvas.
    QPointF onBrain(double across, double down) const {
        const auto& g = state->geometry;
        return onScreen(QPointF(g.brainHomeX + 250 * g.brainScale + across, 300 * g.brainScale + g.zoneOffsetY + down));
    }
    // A point inside each zone's outline, in the unscaled drawing's frame (zone 2 has none).
    QPointF onZone(int zone) const {
        static const QPointF inside[] = {{60, 80},   {300, 30},  {0, 0},     {35, 260},  {565, 260},
                                         {35, 380},  {560, 380}, {520, 90},  {520, 540}, {95, 555}};
        const auto& g = state->geometry;
        const lv::SensorZone& z = state->dropZones.sensorZones[static_cast<std::size_t>(zone)];
        const double s = g.brainScale;
        const QPointF box(g.brainHomeX + 245 * s + z.posXDiff * s, z.top * s + g.zoneOffsetY);
        return onScreen(box + (inside[zone] - QPointF(z.xDiff, z.yDiff)) * s);
    }

    // A tap on the neuron, as a person's click; the neuron the tap selected (the
    // one on top where neurons overlap), or null.
    lv::NodePtr tap(const lv::NodePtr& node) {
        // A dialog that closed leaves no window active here, where a window
        // manager would give the keyboard back to the window beneath.
        if (QApplication::activeWindow() != app.get()) {
            QApplication::setActiveWindow(app.get());
            waitFor([&] { return QApplication::activeWindow() == app.get(); }, 1000);
        }
        clickAt(*canvasWidget(), onScreen(node->center()));
        // The press selects at once; the tail handle, which Delete needs, comes with the page's next step.
        waitFor([&] { return canvas().hasSelection() && state->canvas.isDrawTail; }, 1000);
        return canvas().firstSelectedNode();
    }
    // A tap where nothing is: no neuron, connection or drop zone.
    void tapNothing() {
        clickAt(*canvasWidget(), onScreen(QPointF(state->geometry.brainHomeX + 150, 520)));
        state->clearUIMenu();
        canvas().deselectAll();
    }
    lv::ContextMenuWidget* bubble() const { return shownWidget<lv::ContextMenuWidget>(); }
    // The bubble's Clone or Delete, pressed as a person presses it.
    bool pressBubble(bool clone) {
        if (!waitFor([&] { return bubble() != nullptr; }, 2000)) return false;
        lv::ContextMenuWidget* menu = bubble();
        const QRectF area = clone ? menu->cloneArea() : menu->deleteArea();
        if (area.isEmpty()) return false;
        clickAt(*menu, area.center());
        return true;
    }
    // Taps the connection's drawn line; true when that tap selected it.
    bool tapConnection(const lv::EdgePtr& edge) {
        const lv::NodePtr from = canvas().nodes.find(edge->from), to = canvas().nodes.find(edge->to);
        if (!from || !to) return false;
        std::optional<QPointF> at;
        // The connection is drawn, and so can be hit, on the next paint.
        if (!waitFor([&] { return (at = pointOnLine(canvas(), from, to)).has_value(); }, 1000)) return false;
        clickAt(*canvasWidget(), onScreen(*at));
        return canvas().isEdgeSelected && canvas().selectedEdge == edge;
    }

    // Play, until the engine has stepped the brain a while.
    void play() {
        auto& runtime = lv::engine::EngineRuntime::instance();
        const auto before = runtime.simulatedMs();
        state->_rightToolbarCallback(lv::DesignBrainPageState::kPlayMenuIdx);
        waitFor([&] { return state->_isSimulationPlaying() && runtime.simulatedMs() >= before + 50; }, 10000);
    }
    void pause() {
        state->_rightToolbarCallback(lv::DesignBrainPageState::kPlayMenuIdx);
        waitFor([&] { return !state->_isSimulationPlaying(); }, 5000);
        runFor(600);  // the motors' ramp down
    }

    // Saves as the page saves for every caller; the path written, empty when none.
    QString save(const QString& title) {
        auto saved = state->saveCurrentBrain(title, QStringLiteral("an editing session"));
        if (!waitFor([&] { return saved.isFinished(); }) || !saved.hasValue()) return {};
        return saved.value();
    }
    bool open(const QString& path) {
        auto loaded = state->selectSavedBrain(QFileInfo(path).completeBaseName(), path);
        if (!waitFor([&] { return loaded.isFinished(); }) || !loaded.hasValue() || !loaded.value()) return false;
        // The settle after a load.
        runFor(400);
        return true;
    }
    static nlohmann::ordered_json readJson(const QString& path) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) return nullptr;
        return nlohmann::ordered_json::parse(file.readAll().toStdString(), nullptr, false);
    }

    // Each neuron's name in a description: the robot's by their place, the user's in canvas order.
    QString nameOf(const lv::NodeKey& key) const {
        const int position = canvas().nodes.indexOf(key);
        if (position < 0) return QStringLiteral("?");
        return position < 15 ? QStringLiteral("robot%1").arg(position) : QStringLiteral("n%1").arg(position - 15);
    }

    // The brain on the page as a save must keep it: each user neuron's
    // behaviour, style, parameters, binding, delay and place; each connection
    // with the entries its kind keeps; the notes.
    nlohmann::ordered_json describe() const {
        using Json = nlohmann::ordered_json;
        const auto& d = state->document;
        const auto text = [](const auto& map, const QString& key) -> Json {
            const auto it = map.find(key);
            if (it == map.end()) return nullptr;
            if constexpr (std::is_same_v<std::decay_t<decltype(it->second)>, QVariant>) {
                const auto number = lv::NetworkUpload::readNumber(it->second);
                return number ? Json(*number) : Json(it->second.toString().toStdString());
            } else {
                return it->second.toStdString();
            }
        };
        Json neurons = Json::array();
        for (int k = 0; k < userNeurons(); ++k) {
            const lv::NodePtr node = user(k);
            const QString id = node->id();
            const int j = slot(node);
            const auto& delays = state->engine.mapDelayNeuronList;
            const Json behaviour = text(*d.neuronTypes, id);
            // A behaviour's own preset drives the engine; only a Custom neuron plays its A-D.
            const bool custom = behaviour == "Custom";
            neurons.push_back({{"behaviour", behaviour},
                               {"style", text(d.neuronStyles, id)},
                               {"a", custom ? text(d.aDesignArray, id) : Json()},
                               {"b", custom ? text(d.bDesignArray, id) : Json()},
                               {"c", custom ? text(d.cDesignArray, id) : Json()},
                               {"d", custom ? text(d.dDesignArray, id) : Json()},
                               {"key", text(d.mapRemoteControlNeuron, id)},
                               {"delay", j < static_cast<int>(delays.size()) ? delays[j] : -2},
                               {"x", node->offset.x()},
                               {"y", node->offset.y()}});
        }
        const auto& sensory = *lv::DesignBrainPageStatics::instance().mapSensoryNeuron;
        const auto& area = *lv::DesignBrainPageStatics::instance().mapAreaSize;
        Json connections = Json::array();
        for (const lv::EdgePtr& edge : canvas().edges) {
            const QString key = edge->connectionKey();
            Json entry = {{"from", nameOf(edge->from).toStdString()}, {"to", nameOf(edge->to).toStdString()}};
            const std::pair<const char*, Json> kept[] = {
                {"connectome", text(d.mapConnectome, key)},
                {"motor", text(d.mapContactsNeuron, key)},
                {"eye", text(sensory, key)},
                {"area", text(area, key)},
                {"distance", text(d.mapDistanceNeuron, key)},
                {"distance range", text(d.mapDistanceLimitNeuron, key)},
                {"speaker", text(d.mapSpeakerNeuron, key)},
                {"microphone", text(d.mapMicrophoneNeuron, key)},
                {"microphone mode", text(d.mapMicrophoneTypeNeuron, key)},
                {"microphone range", text(d.mapMicrophoneLimitNeuron, key)},
                {"led hex", text(d.mapLedHex, key)},
            };
            for (const auto& [name, value] : kept)
                if (!value.is_null()) entry[name] = value;
            connections.push_back(std::move(entry));
        }
        std::sort(connections.begin(), connections.end(),
                  [](const Json& x, const Json& y) { return x.dump() < y.dump(); });
        return {{"neurons", neurons},
                {"connections", connections},
                {"notes", static_cast<int>(d.brainAnnotations.size())}};
    }

    // Where the engine's cells of each card's value disagree with the value:
    // each distance and microphone range at its target's slot, and each Custom
    // neuron's C and D at its own. Empty when they all agree.
    std::vector<std::string> engineDisagreements() const {
        std::vector<std::string> out;
        const auto& d = state->document;
        const lv::EngineBuffers& b = buffers();
        const auto limits = [](const QVariant& value) -> std::optional<std::pair<int, int>> {
            const QStringList parts = value.toString().split(QStringLiteral("_@_"));
            bool ok1 = false, ok2 = false;
            if (parts.size() != 2) return std::nullopt;
            const int low = parts[0].toInt(&ok1), high = parts[1].toInt(&ok2);
            if (!ok1 || !ok2) return std::nullopt;
            return std::pair{low, high};
        };
        const auto check = [&](const char* what, const lv::AnyMap& map, lv::BufView<std::int16_t> low,
                               lv::BufView<std::int16_t> high) {
            for (const lv::EdgePtr& edge : canvas().edges) {
                const auto it = map.find(edge->connectionKey());
                if (it == map.end()) continue;
                const auto range = limits(it->second);
                const int j = lv::engineIndexOf(canvas(), edge->to);
                if (!range || j < 0 || j >= low.length() || j >= high.length()) continue;
                if (low[j] != range->first || high[j] != range->second)
                    out.push_back(std::string(what) + " " + nameOf(edge->from).toStdString() + "->" +
                                  nameOf(edge->to).toStdString() + ": the card says " +
                                  it->second.toString().toStdString() + ", the engine's slot " + std::to_string(j) +
                                  " holds " + std::to_string(low[j]) + "_@_" + std::to_string(high[j]));
            }
        };
        check("distance", d.mapDistanceLimitNeuron, b.distanceMinLimitBufView(), b.distanceMaxLimitBufView());
        check("microphone", d.mapMicrophoneLimitNeuron, b.microphoneMinLimitBufView(), b.microphoneMaxLimitBufView());
        for (int k = 0; k < userNeurons(); ++k) {
            const lv::NodePtr node = user(k);
            const auto type = d.neuronTypes->find(node->id());
            if (type == d.neuronTypes->end() || type->second != QLatin1String("Custom")) continue;
            const int j = slot(node);
            const auto design = d.cDesignArray.find(node->id());
            const double c = design == d.cDesignArray.end()
                                 ? -65
                                 : lv::NetworkUpload::readNumber(design->second).value_or(0.0);
            if (b.cBufView()[j] != lv::NetworkUpload::toCell(std::round(c)))
                out.push_back("C of n" + std::to_string(k) + " is " + std::to_string(c) + ", the engine's slot " +
                              std::to_string(j) + " holds " + std::to_string(b.cBufView()[j]));
        }
        return out;
    }
};

// The node indexes of a saved document that are not unique, as text ("" when all are).
inline std::string repeatedIndexes(const nlohmann::ordered_json& document) {
    std::set<long long> seen;
    std::string repeated;
    for (const auto& node : document.at("nodes")) {
        const long long index = node.at("index").get<long long>();
        if (!seen.insert(index).second) repeated += std::to_string(index) + " ";
    }
    return repeated;
}

}  // namespace lvtest
