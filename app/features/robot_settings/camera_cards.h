#pragma once

#include <QDateTime>
#include <QPointF>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "app/components/settings_card_parts.h"
#include "core/foundation/ordered.h"
#include "ui/common/svg_drawing.h"

class QLabel;
class QLineEdit;
class QGridLayout;

namespace lv {

class ArcSliderWidget;

struct RobotCameraTargetOption {
    QString icon;   // a colour target's own label, else the target's glyph
    QString label;  // "Color " + label for a colour target, else the label
    int index = 0;  // position in the page's camera target labels
    bool operator==(const RobotCameraTargetOption&) const = default;
};

// One step of a tap on a camera card, for the selection diagnostics.
struct CameraGestureDiagnostic {
    QString stage;
    int pointer = -1;
    std::int64_t timestampUs = 0;
    std::optional<QPointF> localPosition, globalPosition;
    std::optional<QString> acceptedRecognizer, rejectedRecognizers;

    static CameraGestureDiagnostic pointerStep(const QString& phase, int pointer, std::int64_t timestampUs,
                                               QPointF local, QPointF global);
    static CameraGestureDiagnostic tapUp(int pointer, QPointF local, QPointF global);
    static CameraGestureDiagnostic arena(int pointer, bool accepted);
};

using CameraSelectionSnapshot = OrderedMap<QString, QString>;
// The one log line of a diagnostic: "camera_selection_diagnostic " and key=value pairs.
QString _cameraGestureDiagnosticLine(const CameraGestureDiagnostic& diagnostic,
                                     const CameraSelectionSnapshot& snapshot);

QString _baseColorTarget(const QString& label);
bool _isColorTarget(const QString& label);
// The picker's options: colour targets, and other labels that have a glyph, filtered by the query.
std::vector<RobotCameraTargetOption> _cameraTargetOptions(const QStringList& labels, const OrderedMap<QString, QString>& icons,
                                                          const QString& query);

// The image columns (1..320) a region lights.
std::pair<double, double> cameraRegionColumns(const QString& position, double areaStart, double areaEnd);
// Where the target tile sits over the preview, as fractions of its width and height.
QPointF cameraTilePlace(double start, double end);
ClipFractions cameraAreaClip(double start, double end);
QString cameraInfoSentence(const AppLocalizations& strings, const QString& position, const QString& targetLabel);
// Why an eye's target cannot be seen: the detector's own reason when it has
// one (no model, a refused model), else that the detector lacks the target.
QString cameraTargetUnavailableSentence(const QString& detectorReason);

// Camera-card callbacks beyond the shared ones.
struct CameraCardCallbacks {
    CardCallbacks card;
    std::function<void(const CameraGestureDiagnostic&)> onDiagnostic;
    std::function<void(const RobotCameraTargetOption&)> onTargetSelection;
};

// A round target tile: a coloured dot for a colour target, the glyph otherwise.
class RobotCameraTargetTile final : public QWidget {
    Q_OBJECT
public:
    RobotCameraTargetTile(RobotCameraTargetOption option, QString selectedLabel, bool suppressHighlight,
                          const CameraCardCallbacks* callbacks, QWidget* parent = nullptr);
    const RobotCameraTargetOption& option() const { return option_; }
    RoundChoiceTile* tile() const { return tile_; }
    void setOption(RobotCameraTargetOption option, const QString& selectedLabel);

private:
    RobotCameraTargetOption option_;
    bool suppressHighlight_;
    const CameraCardCallbacks* callbacks_;
    RoundChoiceTile* tile_;
    int lastPointer_ = -1;
    int nextPointer_ = 1;
};

struct RobotCameraAreaConfig {
    static constexpr double kFirstColumn = 1, kLastColumn = 320;
    QString cameraPosition = QStringLiteral("Left");
    RobotCameraTargetOption target;
    double areaStart = 1;
    double areaEnd = 320;
    int infoMode = 1;
    // Set while the target cannot be seen: said in place of the info sentence.
    QString targetUnavailableReason;
    QSizeF screenSize{1280, 800};
    std::function<void(const QString&)> onCameraPosition;
    std::function<void(double, double)> onAreaRange;
    CameraCardCallbacks callbacks;  // isEdgeStillSelected is the page's camera-edge guard
};

// The camera's field of view with the chosen part lit and the target tile over it.
class _CameraAreaPreview final : public QWidget {
    Q_OBJECT
public:
    _CameraAreaPreview(const CameraCardCallbacks* guarded, QWidget* parent = nullptr);
    void setValues(const RobotCameraAreaConfig& config, bool isShortScreen);
    ArcSliderWidget* slider() const { return slider_; }
    RobotCameraTargetTile* targetTile() const { return tile_; }
    ClipFractions clip() const { return clip_; }
    QPointF tileCentre() const;

signals:
    void areaRange(double start, double end);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    SvgDrawing background_, selection_;
    ClipFractions clip_;
    QPointF place_;
    RobotCameraTargetTile* tile_ = nullptr;
    ArcSliderWidget* slider_ = nullptr;
};

class _CameraRegionButton final : public QWidget {
    Q_OBJECT
public:
    _CameraRegionButton(const QString& text, QWidget* parent = nullptr);
    void setSelected(bool selected);
    bool isSelected() const { return selected_; }

signals:
    void pressed();
    void tapped();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QString text_;
    bool selected_ = false;
};

// What the eye's connection reacts to, and where in the picture.
class RobotCameraAreaCard final : public SettingsCardSurface {
    Q_OBJECT
public:
    explicit RobotCameraAreaCard(RobotCameraAreaConfig config, QWidget* parent = nullptr);
    void setConfig(RobotCameraAreaConfig config);
    const RobotCameraAreaConfig& config() const { return config_; }

    _CameraRegionButton* regionButton(const QString& choice) const;
    _CameraAreaPreview* preview() const { return preview_; }
    CardInfoRow* infoRow() const { return info_; }

private:
    void refresh();
    void deliverCameraPosition(const QString& choice);

    RobotCameraAreaConfig config_;
    CameraCardCallbacks guarded_;
    CardInfoRow* info_ = nullptr;
    _CameraAreaPreview* preview_ = nullptr;
    std::vector<std::pair<QString, _CameraRegionButton*>> buttons_;
};

struct RobotCameraTargetPickerConfig {
    QString query;
    QStringList labels;
    OrderedMap<QString, QString> icons;
    QString selectedLabel;
    // Set while object targets cannot be chosen: the card says so in place of them.
    QString objectTargetsUnavailableReason;
    QSizeF screenSize{1280, 800};
    std::function<void(const QString&)> onSearchChanged;
    CameraCardCallbacks callbacks;
};

// A searchable grid of every target an eye can be set to see.
class RobotCameraTargetPickerCard final : public SettingsCardSurface {
    Q_OBJECT
public:
    explicit RobotCameraTargetPickerCard(RobotCameraTargetPickerConfig config, QWidget* parent = nullptr);
    void setConfig(RobotCameraTargetPickerConfig config);
    const RobotCameraTargetPickerConfig& config() const { return config_; }
    QLineEdit* searchField() const { return search_; }
    std::vector<RobotCameraTargetTile*> tiles() const { return tiles_; }
    QLabel* objectTargetsNote() const { return objectNote_; }

private:
    void refresh();

    RobotCameraTargetPickerConfig config_;
    CameraCardCallbacks guarded_;
    QLineEdit* search_ = nullptr;
    QWidget* grid_ = nullptr;
    QGridLayout* gridLayout_ = nullptr;
    QLabel* objectNote_ = nullptr;
    std::vector<RobotCameraTargetTile*> tiles_;
};

}  // namespace lv
