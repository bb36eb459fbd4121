#include "app/pages/designbrain_page.h"

#include "app/components/left_toolbar.h"
#include "app/features/canvas_view/design_canvas_view.h"
#include "app/features/scaffold/design_scaffold.h"

namespace lv {

DesignBrainPage::DesignBrainPage(DesignBrainServices services, QWidget* parent)
    : QWidget(parent),
      state_(std::make_unique<DesignBrainPageState>(std::move(services))),
      scaffold_(new DesignScaffold(this)),
      canvasView_(new DesignCanvasView) {
    setObjectName(QStringLiteral("designBrainPage"));
    state_->attach(this);
    state_->initState();
    placeOverlayControls();
    connect(state_.get(), &DesignBrainPageState::changed, this, [this] { build(); });
    build();
}

DesignBrainPage::~DesignBrainPage() {
    // The quiesce is synchronous; the drain it starts finishes without the page.
    state_->dispose();
    state_->unmount();
}

void DesignBrainPage::placeOverlayControls() {
    // The same test as the canvas's home view, so the palette sits where the view leaves room for it.
    const bool landscape = width() > height();
    if (overlayLandscape_ == landscape) return;
    overlayLandscape_ = landscape;
    std::vector<QWidget*> layers{canvasView_};
    QPointer<DesignBrainPage> self = this;
    const PaletteCallback palette = [self](const QVariantMap& command) {
        if (self) self->state_->leftToolbarCallback(command);
    };
    for (auto* layer : DesignScaffold::buildOverlayControls({}, landscape, false, palette,
                                                            QStringLiteral("liveToolbarKey"),
                                                            QStringLiteral("liveToolbarRefreshKey"), 0, 0, 0, 0))
        layers.push_back(layer);
    scaffold_->setLayers(layers);
}

void DesignBrainPage::build() {
    ++buildCount_;
    if (!state_->services._packageInfo) state_->_schedulePackageInfoLoad();
    if (sized_ && !state_->lifecycle._isQuiesced) state_->_layOutCanvas(QSizeF(size()));
    if (state_->geometry.isInitialized && state_->canvas.canvasController && !state_->lifecycle._isQuiesced)
        state_->canvas.canvasController->setDropTargets(state_->getDragTargets());

    const auto& drawings = state_->dropZones.brainDrawingAssets;
    DesignCanvasView::Setup canvas;
    canvas.isInitialized = state_->geometry.isInitialized;
    canvas.controller = state_->canvas.canvasController;
    canvas.width = width();
    canvas.height = height();
    canvas.activeComponent = drawings.at(QStringLiteral("activeComponent"));
    canvas.background = drawings.at(QStringLiteral("activeBg"));
    canvas.dragPayloadFormat = QString::fromLatin1(kNeuronDragMime);
    const auto& controller = state_->canvas.canvasController;
    if (state_->isPlayingMenu()) {
        LivePinOverlay::Setup pins;
        pins.controller = controller;
        pins.pinnedNeurons = state_->play.livePinNeurons;
        pins.highlightedNeuron = state_->play.livePinNeuronIndex;
        pins.neuronCount = DesignBrainPageStatics::instance().neuronSize;
        pins.payloadFormat = canvas.dragPayloadFormat;
        canvas.livePins = pins;
    } else if (state_->cards.isDeleteMenu) {
        CanvasContextMenuOverlay::Setup menu;
        menu.controller = controller;
        menu.isDeleteMenu = true;
        menu.isAnnotationMode = state_->notebook.isAnnotationMode;
        menu.showLabels = state_->play.infoMode != 0;
        QPointer<DesignBrainPageState> page = state_.get();
        menu.onDelete = [page] {
            if (page) page->_handleContextMenuDelete();
        };
        menu.onClone = [page] {
            if (page) page->_cloneSelectedNeuronFromContextMenu();
        };
        canvas.contextMenu = menu;
    }
    canvasView_->setUp(canvas);
    update();
}

void DesignBrainPage::resizeEvent(QResizeEvent* event) {
    scaffold_->setGeometry(rect());
    QWidget::resizeEvent(event);
    sized_ = true;
    placeOverlayControls();
    build();
}

}  // namespace lv
