#pragma once

#include <QLabel>
#include <QPointer>
#include <QString>
#include <QVariantAnimation>
#include <QWidget>
#include <functional>
#include <memory>

namespace lv {

class AnimationController;
class BatteryGauge;
class ExpandToggle;
class RenamePencil;

// Everything the live panel shows; the page's builder makes it on every build
// in play mode. The views are the builder's, kept across builds; the panel
// only arranges them.
struct LivePanelInputs {
    QString statusText;
    bool isConnected = false;
    int batteryPercent = 80;
    std::function<void()> onRename;
    std::function<void()> onToggleExpanded;
    std::shared_ptr<AnimationController> canvasAnimation;
    bool isLandscape = false;
    bool isLargeScreen = false;
    bool isExpanded = false;
    bool isPhonePortraitExpanded = false;
    bool isWideLayout = false;
    double expandedWidth = 0;
    double collapsedWidth = 0;
    QPointer<QWidget> wavePlot;
    QPointer<QWidget> cameraColumn;
    QPointer<QWidget> visualTargets;
    bool showPinHint = false;
    QPointer<QWidget> pinHint;
};

// The floating card of play mode: the header (rename pencil, connection
// label, battery gauge, expand toggle) over the camera column, the legend
// and the wave plot, arranged for the screen's case, and the pin hint.
class LivePanel final : public QWidget {
    Q_OBJECT
public:
    static constexpr double kMargin = 4;
    static constexpr double kInset = 14;
    static constexpr double kHeaderHeight = 24;
    static constexpr double kHeaderGap = 2;
    static inline const QString kNoRobotText = QStringLiteral("No LumenVole Detected");

    // How the body is arranged.
    enum class Arrangement { phonePortraitCollapsed, phonePortraitExpanded, row, scaledRow };

    explicit LivePanel(QWidget* parent = nullptr);

    void setInputs(LivePanelInputs inputs);
    const LivePanelInputs& inputs() const { return inputs_; }
    Arrangement arrangement() const;
    // The content column's width as it stands (animating towards its target).
    double contentWidth() const { return contentWidth_; }
    double targetContentWidth() const;

    RenamePencil* pencil() const { return pencil_; }
    QLabel* statusLabel() const { return status_; }
    BatteryGauge* batteryGauge() const { return battery_; }
    ExpandToggle* expandToggle() const { return toggle_; }

    QSize sizeHint() const override { return size(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void relayout();
    void adopt(QWidget* view);
    // Lays out the body from `top`; returns its bottom.
    double layoutBody(double left, double top, double width);

    LivePanelInputs inputs_;
    RenamePencil* pencil_;
    QLabel* status_;
    BatteryGauge* battery_;
    ExpandToggle* toggle_;
    double contentWidth_ = -1;
    QVariantAnimation widthAnimation_;
    bool relayingOut_ = false;
};

}  // namespace lv
