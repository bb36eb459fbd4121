#include "app/pages/designbrain_page.h"

#include "app/features/scaffold/design_scaffold.h"

namespace lv {

DesignBrainPage::DesignBrainPage(DesignBrainServices services, QWidget* parent)
    : QWidget(parent),
      state_(std::make_unique<DesignBrainPageState>(std::move(services))),
      scaffold_(new DesignScaffold(this)) {
    setObjectName(QStringLiteral("designBrainPage"));
    state_->attach(this);
    state_->initState();
    std::vector<QWidget*> layers;
    for (auto* layer : DesignScaffold::buildOverlayControls({}, true, false, nullptr, QStringLiteral("liveToolbarKey"),
                                                            QStringLiteral("liveToolbarRefreshKey"), 0, 0, 0, 0))
        layers.push_back(layer);
    scaffold_->setLayers(layers);
    connect(state_.get(), &DesignBrainPageState::changed, this, [this] { build(); });
    build();
}

DesignBrainPage::~DesignBrainPage() {
    // The quiesce is synchronous; the drain it starts finishes without the page.
    state_->dispose();
    state_->unmount();
}

void DesignBrainPage::build() {
    ++buildCount_;
    if (!state_->services._packageInfo) state_->_schedulePackageInfoLoad();
    update();
}

void DesignBrainPage::resizeEvent(QResizeEvent* event) {
    scaffold_->setGeometry(rect());
    QWidget::resizeEvent(event);
}

}  // namespace lv
