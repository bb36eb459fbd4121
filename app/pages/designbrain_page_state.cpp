/*
 * Holds the page's process-wide singletons and the page state's construction, teardown and
 * mounting. DesignBrainPageStatics builds each shared object on first request and returns the same
 * one afterwards, except that a disposed text field controller is replaced. The constructor wires
 * the async lifecycle to the injected timers and frame scheduler, making a private
 * PageFrameScheduler when none is injected. attach then hands that scheduler the element, so
 * after-frame callbacks posted earlier can run. The destructor disposes services that were started
 * and not already quiesced.
 */
#include "app/pages/designbrain_page_state.h"

#include <QEvent>

#include "app/controllers/canvas_layout.h"
#include "app/controllers/capture/capture_service.h"
#include "app/services/inert_services.h"
#include "canvas/presentation/view/widget_frame_scheduler.h"

namespace lv {
namespace {

// After-frame steps for a page whose services bring no frame scheduler: held
// until the page element exists, then run after its paints.
class PageFrameScheduler final : public FrameScheduler {
public:
    // Callbacks posted before attach are replayed in the order they were posted; the list is moved
    // out and cleared first.
    void attach(QWidget* element) {
        widget_ = new WidgetFrameScheduler(element);
        auto waiting = std::move(waiting_);
        waiting_.clear();
        for (auto& callback : waiting) widget_->postFrame(std::move(callback));
    }
    // widget_ is a QPointer, so once the WidgetFrameScheduler is destroyed, later callbacks go
    // back into the waiting list.
    void postFrame(std::function<void()> callback) override {
        if (widget_)
            widget_->postFrame(std::move(callback));
        else
            waiting_.push_back(std::move(callback));
    }

private:
    QPointer<WidgetFrameScheduler> widget_;
    std::vector<std::function<void()>> waiting_;
};

}  // namespace

DesignBrainPageStatics& DesignBrainPageStatics::instance() {
    // A function-local static, so there is one instance for the process, built on the first call.
    static DesignBrainPageStatics statics;
    return statics;
}

std::shared_ptr<CaptureService> DesignBrainPageStatics::captureService() {
    if (!captureService_) captureService_ = std::make_shared<DefaultCaptureService>();
    return captureService_;
}

std::shared_ptr<VisionController> DesignBrainPageStatics::visionSession() {
    if (!visionSession_) visionSession_ = std::make_shared<VisionController>();
    return visionSession_;
}

std::shared_ptr<EngineInputs> DesignBrainPageStatics::engineInputs() {
    if (!engineInputs_)
        engineInputs_ = std::make_shared<EngineInputs>(
            [](int index, double value) { instance().captureService()->recordVisual(index, value); });
    return engineInputs_;
}

const NodePtr& DesignBrainPageStatics::nodeLeftEyeSensor() {
    if (!nodeLeftEyeSensor_) nodeLeftEyeSensor_ = DesignBrainFixedNodes::makeLeftEye();
    return nodeLeftEyeSensor_;
}

const NodeKey& DesignBrainPageStatics::viewportKey() {
    if (!viewportKey_) viewportKey_ = NodeKey::create();
    return *viewportKey_;
}

const ElementKey& DesignBrainPageStatics::embeddedPlotKey() {
    if (!embeddedPlotKey_) embeddedPlotKey_ = std::make_unique<ElementKey>(QStringLiteral("embeddedPlotKey"));
    return *embeddedPlotKey_;
}

std::shared_ptr<TextFieldController> DesignBrainPageStatics::tecBrainName() {
    // A controller disposed elsewhere is replaced with a new one, so callers never get a disposed
    // controller.
    if (!tecBrainName_ || tecBrainName_->isDisposed()) tecBrainName_ = std::make_shared<TextFieldController>();
    return tecBrainName_;
}

std::shared_ptr<TextFieldController> DesignBrainPageStatics::tecBrainDescription() {
    if (!tecBrainDescription_ || tecBrainDescription_->isDisposed())
        tecBrainDescription_ = std::make_shared<TextFieldController>();
    return tecBrainDescription_;
}

DesignBrainPageState::DesignBrainPageState(DesignBrainServices deps, QObject* parent)
    : QObject(parent),
      fixedNodes(DesignBrainFixedNodes::build(DesignBrainPageStatics::instance().viewportKey())),
      debouncers(*deps.timers),
      deps_(std::move(deps)) {
    // Without injected frames, the page makes its own scheduler, which holds callbacks until
    // attach gives it a widget.
    if (!deps_.frames) {
        ownFrames_ = std::make_unique<PageFrameScheduler>();
        deps_.frames = ownFrames_.get();
    }
    _asyncLifecycle = std::make_shared<DesignBrainAsyncLifecycle>(*deps_.timers, *deps_.frames);
    canvasLayout_ = makeCanvasLayout();
    services._liveTuningFeatureFlag = std::make_shared<LiveTuningFeatureFlag>(deps_.prefs);
    (void)DesignBrainPageStatics::instance().nodeLeftEyeSensor();
    _openEdgeCard = [this] { selectEdgeMenuType(); };
    _setDataOnLeave = [this] { setDataOnLeave(); };
}

DesignBrainPageState::~DesignBrainPageState() {
    // A state that started its services always stops them, even without its page element.
    if (initStarted_ && !lifecycle._isQuiesced) dispose();
    // Annotations are withdrawn on every destruction, whether or not services were started.
    _withdrawAnnotationsFromLibrary();
}

void DesignBrainPageState::attach(QWidget* element) {
    element_ = element;
    mounted_ = element != nullptr;
    // Only the page's own scheduler is attached; an injected scheduler is left alone. Passing null
    // clears mounted_ but leaves the own scheduler on its earlier widget.
    if (element && ownFrames_) static_cast<PageFrameScheduler*>(ownFrames_.get())->attach(element);
}

}  // namespace lv
