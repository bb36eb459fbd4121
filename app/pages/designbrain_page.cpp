#include "app/pages/designbrain_page.h"

#include "app/features/scaffold/design_scaffold.h"

namespace lv {

DesignBrainPage::DesignBrainPage(QSettings*, QWidget* parent) : QWidget(parent), scaffold_(new DesignScaffold(this)) {
    std::vector<QWidget*> layers;
    for (auto* layer : DesignScaffold::buildOverlayControls({}, true, false, nullptr, QStringLiteral("liveToolbarKey"),
                                                            QStringLiteral("liveToolbarRefreshKey"), 0, 0, 0, 0))
        layers.push_back(layer);
    scaffold_->setLayers(layers);
}

void DesignBrainPage::resizeEvent(QResizeEvent* event) {
    scaffold_->setGeometry(rect());
    QWidget::resizeEvent(event);
}

}  // namespace lv
