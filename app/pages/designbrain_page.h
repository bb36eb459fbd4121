#pragma once

#include <QWidget>
#include <memory>
#include <optional>

#include "app/pages/designbrain_page_state.h"
#include "app/services/designbrain_services.h"

namespace lv {

class DesignCanvasView;
class DesignScaffold;

// The one screen of the application. It owns the page state, which starts
// every service of the page when the page is created and tears them down
// when it goes.
class DesignBrainPage : public QWidget {
    Q_OBJECT
public:
    explicit DesignBrainPage(DesignBrainServices services, QWidget* parent = nullptr);
    ~DesignBrainPage() override;

    DesignBrainPageState& state() { return *state_; }
    DesignScaffold* scaffold() const { return scaffold_; }
    DesignCanvasView* canvasView() const { return canvasView_; }
    int buildCount() const { return buildCount_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void build();
    // Builds the palette and the action buttons for the page's orientation
    // when it has changed: portrait when the page is not wider than tall.
    void placeOverlayControls();

    std::unique_ptr<DesignBrainPageState> state_;
    DesignScaffold* scaffold_;
    DesignCanvasView* canvasView_;
    // The canvas is laid out once the page has a size of its own.
    bool sized_ = false;
    std::optional<bool> overlayLandscape_;
    int buildCount_ = 0;
};

}  // namespace lv
