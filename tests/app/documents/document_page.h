#pragma once

#include <QDir>
#include <QFile>
#include <QCoreApplication>

#include "app/controllers/network_upload.h"
#include "canvas/presentation/state/infinite_canvas_controller.h"
#include "core/brain_codec/brain_json.h"
#include "native/engine_buffers.h"
#include "tests/app/page_fakes.h"

namespace lvtest {

using namespace lv;

// The process-wide neuron count and maps are left as each test found them.
struct StaticsGuard {
    int neuronSize = DesignBrainPageStatics::instance().neuronSize;
    ~StaticsGuard() {
        auto& statics = DesignBrainPageStatics::instance();
        statics.neuronSize = neuronSize;
        statics.mapSensoryNeuron->clear();
        statics.mapAreaSize->clear();
        statics.brainHasUnsavedChanges.setValue(false);
    }
};

// A started page over the real engine, laid out at 1200 x 800, with a brains'
// folder under its documents folder.
struct DocumentPage {
    StaticsGuard guard;
    PageHarness harness{{.realEngine = true}};
    DesignBrainPageState& page = harness.start();

    DocumentPage() {
        page._layOutCanvas(QSizeF(1200, 800));
        QDir().mkpath(folder());
    }
    QString folder() const { return harness.host->documentsDirectory().value() + QStringLiteral("/lumenvole/text"); }
    QString write(const QString& name, const QByteArray& bytes, const QString& extension = ".brain") const {
        const QString path = folder() + "/" + name + extension;
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly)) throw std::runtime_error("cannot write the fixture");
        file.write(bytes);
        return path;
    }
    QString write(const QString& name, const Json& document) const {
        return write(name, QByteArray::fromStdString(document.dump()));
    }

    // Runs timers, frames and queued events until the future settles (or a
    // bounded number of rounds has passed).
    template <class T>
    void settle(const UiFuture<T>& future, int rounds = 200) {
        for (int k = 0; k < rounds && !future.isFinished(); ++k) turn();
    }
    void turn() {
        harness.clock.advance(10);
        harness.frames.pump();
        QCoreApplication::processEvents();
    }
    // Lets the deferred steps of a load run (the 150 ms settle among them).
    void afterLoad() {
        for (int k = 0; k < 4; ++k) {
            harness.clock.advance(100);
            turn();
        }
    }
    bool load(const QString& name, const QString& path = {}) {
        auto future = page.selectSavedBrain(name, path);
        settle(future);
        afterLoad();
        return future.isFinished() && future.hasValue() && future.value();
    }

    // Saves and waits for the path ("" when nothing was written).
    QString save(const QString& title, const QString& description = QStringLiteral("about it")) {
        auto future = page.saveCurrentBrain(title, description);
        settle(future);
        return future.isFinished() && future.hasValue() ? future.value() : QStringLiteral("<unfinished>");
    }
    static Json readJson(const QString& path) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) return nullptr;
        return Json::parse(file.readAll().toStdString());
    }

    InfiniteCanvasController& canvas() const { return *page.canvas.canvasController; }
    EngineBuffers& buffers() const { return *realEngineBuffers(page); }
    int n() const { return DesignBrainPageStatics::instance().neuronSize; }
    int userNeurons() const { return static_cast<int>(canvas().nodes.size()) - 15; }
    // The canvas node that the document's node with this key became.
    NodePtr nodeFor(const QString& valKey) const {
        for (const auto& node : canvas().nodes)
            if (node->valKey == valKey) return node;
        return nullptr;
    }
    int engineIndexFor(const QString& valKey) const {
        const NodePtr node = nodeFor(valKey);
        return node ? engineIndexOf(canvas(), node->key) : -1;
    }
    double cell(int from, int to) const { return buffers().connectomeBufView().get(from * n() + to); }
};

}  // namespace lvtest
