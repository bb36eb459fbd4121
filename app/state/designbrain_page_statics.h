#pragma once

#include <QByteArray>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>

#include "app/state/engine_inputs.h"
#include "app/state/designbrain_fixed_nodes.h"
#include "app/state/designbrain_page_fields.h"
#include "app/services/capture_service.h"
#include "app/services/vision_services.h"
#include "native/buf_view.h"
#include "ui/neuron_plot/embedded_neuron_plot_widget.h"

namespace lv {

class DesignBrainAsyncLifecycle;
class DesignBrainPageState;

// The active page as the camera frame hook sees it: the field groups it reads
// and the few answers only the page itself gives. The page hands it over when
// it becomes the active one, so the hook never sees the page state.
struct CameraFramePage {
    LifecycleFields& lifecycle;
    CardFields& cards;
    CanvasFields& canvas;
    DesignBrainFixedNodes& fixedNodes;
    std::function<std::shared_ptr<DesignBrainAsyncLifecycle>()> asyncGuard;
    std::function<bool()> mounted;
    std::function<void()> _markLiveMjpegStreamFresh;
    // The stream failed or went silent: what it showed last no longer counts.
    std::function<bool()> isCameraStreamDegraded;
};

// Members shared by the page class and other code: each is made on first use
// and lives for the process.
class DesignBrainPageStatics {
public:
    static DesignBrainPageStatics& instance();

    std::shared_ptr<CaptureService> captureService();
    // Replaces the capture recorder (the real one, or a test's).
    void setCaptureService(std::shared_ptr<CaptureService> service) { captureService_ = std::move(service); }
    std::shared_ptr<VisionController> visionSession();
    // The one writer of sensory input into the engine buffers; it journals
    // each visual write through the capture service of the moment.
    std::shared_ptr<EngineInputs> engineInputs();
    const NodePtr& nodeLeftEyeSensor();
    // The identity of the viewport node, the same for every page of the process.
    const NodeKey& viewportKey();
    const ElementKey& embeddedPlotKey();
    // The brain library dialog's shared name and description fields; a disposed one is made anew.
    std::shared_ptr<TextFieldController> tecBrainName();
    std::shared_ptr<TextFieldController> tecBrainDescription();

    // Canvas node count - 2 once the canvas set-up has run.
    int neuronSize = 13;
    std::shared_ptr<AnyMap> mapSensoryNeuron = std::make_shared<AnyMap>();
    std::shared_ptr<AnyMap> mapAreaSize = std::make_shared<AnyMap>();
    // Engine views shared with the engine-input writer. Checked views: until the
    // engine binds them every access is an error, never a stray write.
    BufView<double> motorCommandBufView, visPrefsValsBufView, visualInputBufView;
    QByteArray prevFrame;  // DesignBrainPage.prevFrame: the previous camera frame
    QPointer<DesignBrainPageState> activeDesignPage;
    // The active page's parts for the camera frame hook, handed over with activeDesignPage.
    std::shared_ptr<CameraFramePage> cameraFramePage;
    // Null whenever activeDesignPage is: a page that went away takes its parts with it.
    CameraFramePage* activeCameraFramePage() const {
        return activeDesignPage.isNull() ? nullptr : cameraFramePage.get();
    }
    // Rebuilds the page that set it while it is mounted; the colour results call it.
    std::function<void()> cameraRepaintHook;
    // One detector submission and one colour check in flight at most; while a
    // colour check runs the output composer sends "c".
    bool isDetectorBusy = false;
    bool isColorCheckBusy = false;
    // Eye connections that target an object label, counted when play toggles.
    int eyeObjectTargetCount = 0;
    // The colours (bits: 1 blue, 2 green, 4 red) and picture of the latest colour check.
    int lastActiveColors = 0;
    std::optional<QByteArray> colorDebugImage;
    // The tune card shows its behaviour menu (one value for the whole page).
    bool isTuneCardExpanded = false;
    // The tune card's plot now mounted under embeddedPlotKey; null while none is shown.
    QPointer<EmbeddedNeuronPlotWidget> embeddedPlot;
    // The open brain has edits that are not saved.
    ValueNotifier<bool> brainHasUnsavedChanges{false};
    // Told whenever a load has put a brain on the page (its file in the status map may have changed).
    ChangeNotifier brainFileChanged;

private:
    std::shared_ptr<CaptureService> captureService_;
    std::shared_ptr<VisionController> visionSession_;
    std::shared_ptr<EngineInputs> engineInputs_;
    NodePtr nodeLeftEyeSensor_;
    std::optional<NodeKey> viewportKey_;
    std::unique_ptr<ElementKey> embeddedPlotKey_;
    std::shared_ptr<TextFieldController> tecBrainName_;
    std::shared_ptr<TextFieldController> tecBrainDescription_;
};

}  // namespace lv
