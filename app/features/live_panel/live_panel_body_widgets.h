#pragma once

#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>
#include <optional>
#include <vector>

#include "app/features/live_panel/animated_box.h"
#include "app/features/live_panel/live_camera_preview_stack.h"
#include "app/features/live_panel/live_panel_content.h"

namespace lv {

class InfoIcon;
class KelHighlightedText;

// The eye-area bars under the camera: one 4-high track per eye connection
// with the connection's image area marked on it. Changes animate over 1 s.
class EyeAreaBarsView final : public QWidget {
    Q_OBJECT
public:
    static constexpr QRgb kTrackColour = 0xFFD0D0D0;

    explicit EyeAreaBarsView(QWidget* parent = nullptr);
    void setBars(std::vector<live_panel_content::EyeAreaBar> bars);
    const std::vector<live_panel_content::EyeAreaBar>& bars() const { return target_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<live_panel_content::EyeAreaBar> shown() const;

    std::vector<live_panel_content::EyeAreaBar> from_, target_;
    double progress_ = 1;
    QVariantAnimation animation_;
};

// The camera box (the preview, clipped round, sized with the panel) over the eye-area bars.
class CameraColumn final : public QWidget {
    Q_OBJECT
public:
    explicit CameraColumn(QWidget* parent = nullptr);
    AnimatedBox* cameraBox() const { return box_; }
    LiveCameraPreviewStack* preview() const { return preview_; }
    EyeAreaBarsView* bars() const { return bars_; }
    void setBox(QSizeF box);
    void setBarsShown(bool shown);
    QSize sizeHint() const override;

private:
    void arrange();

    AnimatedBox* box_;
    LiveCameraPreviewStack* preview_;
    EyeAreaBarsView* bars_;
};

// The "Visual Targets:" legend: a column beside the camera, or in a phone's
// expanded portrait panel a row whose entries wrap.
class VisualTargetsLegend final : public QWidget {
    Q_OBJECT
public:
    static inline const QString kTitle = QStringLiteral("Visual Targets:");
    static inline const QString kPhoneTitle = QStringLiteral("Visual\nTargets:");
    static constexpr double kEntryHeight = 24;
    static constexpr double kEmptyHeight = 20;

    explicit VisualTargetsLegend(QWidget* parent = nullptr);
    // `width` none: as wide as its content.
    void setContent(std::vector<live_panel_content::LegendEntry> entries, bool phoneRow, std::optional<double> width);
    const std::vector<live_panel_content::LegendEntry>& entries() const { return entries_; }
    bool isPhoneRow() const { return phoneRow_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double naturalWidth() const;
    double entryWidth(const live_panel_content::LegendEntry& entry) const;
    // Where each entry of the phone row goes, for a row `width` wide; the height used.
    double phoneRowLayout(double width, std::vector<QPointF>* places) const;
    void paintEntry(QPainter& p, const live_panel_content::LegendEntry& entry, QPointF at) const;

    std::vector<live_panel_content::LegendEntry> entries_;
    bool phoneRow_ = false;
    std::optional<double> target_;
    double width_ = -1;
    QVariantAnimation animation_;
};

// The hint under the panel in info mode: the info circle and the sentence about pins.
class PinHint final : public QWidget {
    Q_OBJECT
public:
    static inline const QString kText = QStringLiteral("Drag pins onto different neurons to compare!");

    explicit PinHint(QWidget* parent = nullptr);
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    KelHighlightedText* text() const { return text_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    InfoIcon* icon_;
    KelHighlightedText* text_;
};

// The live plot's place: what shows when no pin is placed.
class LivePlotPlaceholder final : public QWidget {
    Q_OBJECT
public:
    explicit LivePlotPlaceholder(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace lv
