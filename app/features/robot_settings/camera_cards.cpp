/*
 * Builds the robot settings cards that choose what the camera looks for and where in its view: an
 * area card with a preview picture, a column slider and region buttons, and a searchable picker of
 * target tiles. Each card keeps its configuration and rebuilds its widgets from it in refresh,
 * both when it is built and on every setConfig. Taps on tiles, buttons and the slider reach the
 * configuration's callbacks through guarded forwarders, which read the current callbacks on each
 * call and drop a choice once the card is no longer selected. Tiles also report each pointer step
 * as a gesture diagnostic, which is turned into one key=value log line.
 */
#include "app/features/robot_settings/camera_cards.h"

#include <QGridLayout>
#include <QLabel>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>

#include "app/components/search_text_field.h"
#include "ui/arc_slider/arc_slider_widget.h"
#include "ui/text/typed_words.h"

namespace lv {
namespace {

// The preview picture is drawn 330 pixels wide; tile positions and clip fractions are scaled by
// this width.
constexpr int kPreviewWidth = 330;
// The area card's info sentence fits this many lines; a reason may take more.
constexpr int kInfoLines = 3;
// Each colour is written with full alpha in the top byte.
constexpr QRgb kTargetRed = 0xFFFF4444, kTargetGreen = 0xFF55EE55, kTargetBlue = 0xFF1996FC;

// Built from a millisecond clock, so the last three digits are always zero.
std::int64_t nowUs() { return QDateTime::currentMSecsSinceEpoch() * 1000; }

QString pointText(QPointF p) { return QString::number(p.x()) + QLatin1Char(',') + QString::number(p.y()); }

// For example an 800x400 screen is both compact and short, while a 500x700 one is compact but not
// short.
bool isCompact(QSizeF screen) { return std::min(screen.width(), screen.height()) < 600; }
bool isShort(QSizeF screen) { return isCompact(screen) && screen.height() < 480; }

// Draws what a target tile holds: a coloured dot for the three base colours, the glyph otherwise.
void paintTargetIcon(QPainter& p, const QRectF& circle, const QString& icon) {
    // Stripping the side suffix lets "Red (side)" draw the same red dot as "Red".
    const QString base = _baseColorTarget(icon);
    std::optional<QRgb> dot;
    if (base == QLatin1String("Red")) dot = kTargetRed;
    else if (base == QLatin1String("Green")) dot = kTargetGreen;
    else if (base == QLatin1String("Blue")) dot = kTargetBlue;
    if (dot) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor::fromRgba(*dot));
        // The dot is inset 15 on each side of the tile's circle.
        p.drawEllipse(circle.adjusted(15, 15, -15, -15));
        return;
    }
    p.setPen(Qt::black);
    // The glyph size follows the circle: a 70-wide circle gives a 45 * 0.8 = 36 font.
    p.setFont(cardstyle::emojiFont(45 * circle.width() / 70.0 * 0.8));
    p.drawText(circle, Qt::AlignCenter, icon);
}

}  // namespace

// ---- Diagnostics

CameraGestureDiagnostic CameraGestureDiagnostic::pointerStep(const QString& phase, int pointer,
                                                             std::int64_t timestampUs, QPointF local,
                                                             QPointF global) {
    CameraGestureDiagnostic d;
    // A phase of "down" gives the stage "pointer_down".
    d.stage = QStringLiteral("pointer_") + phase;
    d.pointer = pointer;
    d.timestampUs = timestampUs;
    d.localPosition = local;
    d.globalPosition = global;
    return d;
}

CameraGestureDiagnostic CameraGestureDiagnostic::tapUp(int pointer, QPointF local, QPointF global) {
    CameraGestureDiagnostic d;
    d.stage = QStringLiteral("on_tap_up");
    d.pointer = pointer;
    d.timestampUs = nowUs();
    d.localPosition = local;
    d.globalPosition = global;
    return d;
}

// The flag decides which recognizer is reported as the winner and which as rejected.
CameraGestureDiagnostic CameraGestureDiagnostic::arena(int pointer, bool accepted) {
    CameraGestureDiagnostic d;
    d.stage = QStringLiteral("gesture_arena");
    d.pointer = pointer;
    d.timestampUs = nowUs();
    d.acceptedRecognizer =
        accepted ? QStringLiteral("_CameraDiagnosticTapGestureRecognizer") : QStringLiteral("external_framework_recognizer");
    d.rejectedRecognizers = accepted ? QStringLiteral("all_competing_framework_recognizers")
                                     : QStringLiteral("_CameraDiagnosticTapGestureRecognizer");
    return d;
}

QString _cameraGestureDiagnosticLine(const CameraGestureDiagnostic& d, const CameraSelectionSnapshot& snapshot) {
    OrderedMap<QString, QString> entries;
    entries[QStringLiteral("stage")] = d.stage;
    entries[QStringLiteral("pointer")] = QString::number(d.pointer);
    entries[QStringLiteral("timestamp_us")] = QString::number(d.timestampUs);
    if (d.localPosition) entries[QStringLiteral("local")] = pointText(*d.localPosition);
    if (d.globalPosition) entries[QStringLiteral("global")] = pointText(*d.globalPosition);
    if (d.acceptedRecognizer) entries[QStringLiteral("accepted_recognizer")] = *d.acceptedRecognizer;
    if (d.rejectedRecognizers) entries[QStringLiteral("rejected_recognizers")] = *d.rejectedRecognizers;
    // Snapshot entries are written last, so a snapshot key equal to a diagnostic key replaces the
    // diagnostic's value.
    for (const auto& [key, value] : snapshot) entries[key] = value;
    QStringList parts;
    for (const auto& [key, value] : entries) parts << key + QLatin1Char('=') + value;
    return QStringLiteral("camera_selection_diagnostic ") + parts.join(QLatin1Char(' '));
}

// ---- Targets and places

QString _baseColorTarget(const QString& label) {
    QString base = label;
    const int at = base.indexOf(QStringLiteral(" (side)"));
    // Only the first occurrence is removed; 7 is the length of " (side)".
    if (at >= 0) base.remove(at, 7);
    return base;
}

bool _isColorTarget(const QString& label) {
    const QString base = _baseColorTarget(label);
    return base == QLatin1String("Red") || base == QLatin1String("Green") || base == QLatin1String("Blue");
}

std::vector<RobotCameraTargetOption> _cameraTargetOptions(const QStringList& labels,
                                                          const OrderedMap<QString, QString>& icons,
                                                          const QString& query) {
    const QString q = query.trimmed().toLower();
    std::vector<RobotCameraTargetOption> options;
    for (int i = 0; i < labels.size(); ++i) {
        const QString& label = labels[i];
        const bool color = _isColorTarget(label);
        const auto icon = icons.find(label);
        // A non-colour label needs an icon entry with a non-null glyph, or it is not offered at
        // all.
        if (!color && (icon == icons.end() || icon->second.isNull())) continue;
        const QString shown = color ? QStringLiteral("Color ") + label : label;
        const QString glyph = icon == icons.end() ? QString() : icon->second;
        // The trimmed, lower-cased query is searched in the shown text, the label and the glyph
        // together, so "red" matches "Color Red".
        if (!q.isEmpty() && !(shown + QLatin1Char(' ') + label + QLatin1Char(' ') + glyph).toLower().contains(q))
            continue;
        // A colour option carries its label as its icon, which paintTargetIcon turns into a dot;
        // the index is the position in labels, not in the filtered list.
        options.push_back({color ? label : glyph, shown, i});
    }
    return options;
}

// The camera's columns run from 1 to 320; Left and Right each take one half, and Custom or any
// other position uses the area's own bounds.
std::pair<double, double> cameraRegionColumns(const QString& position, double areaStart, double areaEnd) {
    if (position == QLatin1String("Left")) return {1, 160};
    if (position == QLatin1String("Any")) return {1, 320};
    if (position == QLatin1String("Right")) return {161, 320};
    return {areaStart, areaEnd};
}

QPointF cameraTilePlace(double start, double end) {
    // e is the centre column as a 0..1 fraction: Left's centre 80.5 gives e = 0.249 and f = 0.413,
    // while Any gives e = 0.5 and f = 0.35, the highest point.
    const double e = ((start + end) / 2.0 - 1.0) / 319.0;
    const double f = (2 * e - 1) * (2 * e - 1) * 0.25 + 0.35;
    return {e, f};
}

ClipFractions cameraAreaClip(double start, double end) {
    // Left gives 0 to 159/319 = 0.498; both ends are clamped to the 0..1 range.
    return {std::max(0.0, (start - 1) / 319.0), std::min(1.0, (end - 1) / 319.0)};
}

QString cameraInfoSentence(const AppLocalizations& strings, const QString& position, const QString& targetLabel) {
    // A label starting with "color" is used as it stands; any other gets an article, as in "a
    // Cup".
    const QString phrase =
        targetLabel.toLower().startsWith(QLatin1String("color")) ? targetLabel : QStringLiteral("a ") + targetLabel;
    if (position == QLatin1String("Left")) return strings.robotSettingsCameraInfoLeft(phrase);
    if (position == QLatin1String("Right")) return strings.robotSettingsCameraInfoRight(phrase);
    if (position == QLatin1String("Custom")) return strings.robotSettingsCameraInfoCustom(phrase);
    // "Any" and every unmatched position share the Any sentence.
    return strings.robotSettingsCameraInfoAny(phrase);
}

QString cameraTargetUnavailableSentence(const QString& detectorReason) {
    if (!detectorReason.isEmpty()) return detectorReason;
    return QStringLiteral("NEURON will not SPIKE: the object detector does not know this target. Pick another one.");
}

// ---- Target tile

RobotCameraTargetTile::RobotCameraTargetTile(RobotCameraTargetOption option, QString selectedLabel,
                                             bool suppressHighlight, const CameraCardCallbacks* callbacks,
                                             QWidget* parent)
    : QWidget(parent),
      suppressHighlight_(suppressHighlight),
      callbacks_(callbacks),
      tile_(new RoundChoiceTile({}, {}, {}, this)) {
    // The wrapper takes the inner tile's size so the grid and the preview lay out the tile itself.
    setFixedSize(tile_->size());
    setOption(std::move(option), selectedLabel);
    const auto diagnose = [this](const CameraGestureDiagnostic& d) {
        if (callbacks_ && callbacks_->onDiagnostic) callbacks_->onDiagnostic(d);
    };
    connect(tile_, &RoundChoiceTile::pressedDown, this, [this, diagnose](QPointF local, QPointF global) {
        // Each press gets a new pointer number, which the up, arena and tap diagnostics that
        // follow all reuse.
        lastPointer_ = nextPointer_++;
        diagnose(CameraGestureDiagnostic::pointerStep(QStringLiteral("down"), lastPointer_, nowUs(), local, global));
        if (callbacks_) callbacks_->card.press();
    });
    connect(tile_, &RoundChoiceTile::releasedUp, this, [this, diagnose](QPointF local, QPointF global) {
        diagnose(CameraGestureDiagnostic::pointerStep(QStringLiteral("up"), lastPointer_, nowUs(), local, global));
        // The tap wins the pointer when it ends over the tile; a release elsewhere loses it.
        diagnose(CameraGestureDiagnostic::arena(lastPointer_, tile_->rect().contains(local.toPoint())));
    });
    connect(tile_, &RoundChoiceTile::tapped, this, [this, diagnose](QPointF local, QPointF global) {
        diagnose(CameraGestureDiagnostic::tapUp(lastPointer_, local, global));
        // The option is copied first because the selection callback may lead to setOption on this
        // tile or to the tile being replaced.
        const RobotCameraTargetOption chosen = option_;
        if (callbacks_ && callbacks_->onTargetSelection) callbacks_->onTargetSelection(chosen);
        if (callbacks_) callbacks_->card.release();
    });
}

void RobotCameraTargetTile::setOption(RobotCameraTargetOption option, const QString& selectedLabel) {
    option_ = std::move(option);
    tile_->setIcon(option_.icon, option_.label);
    // The preview's tile passes suppressHighlight and so is never drawn as selected.
    tile_->setSelected(!suppressHighlight_ && selectedLabel == option_.label);
    const QString icon = option_.icon;
    // The icon is captured by value, so the painter does not read option_ later.
    tile_->setIconPainter([icon](QPainter& p, const QRectF& circle) { paintTargetIcon(p, circle, icon); });
}

// ---- Preview

_CameraAreaPreview::_CameraAreaPreview(const CameraCardCallbacks* guarded, QWidget* parent)
    : QWidget(parent),
      background_(QStringLiteral("assets/icons/CameraBG.svg")),
      selection_(QStringLiteral("assets/icons/CameraSelection.svg")) {
    setAttribute(Qt::WA_TranslucentBackground);
    // The preview's tile reports through the guarded forwarders, like the picker's tiles.
    tile_ = new RobotCameraTargetTile({}, {}, true, guarded, this);
    ArcSliderConfig arc;
    arc.min = RobotCameraAreaConfig::kFirstColumn;
    arc.max = RobotCameraAreaConfig::kLastColumn;
    arc.isRange = true;
    arc.isAngle = true;
    arc.lowerLabel = QStringLiteral("From:");
    arc.upperLabel = QStringLiteral("To:");
    slider_ = new ArcSliderWidget(arc, this);
    // The slider's range is passed on as this widget's areaRange signal; the card decides whether
    // to use it.
    connect(slider_, &ArcSliderWidget::rangeChanged, this, &_CameraAreaPreview::areaRange);
}

// place_ holds fractions of the 330x190 picture.
QPointF _CameraAreaPreview::tileCentre() const { return {place_.x() * kPreviewWidth, place_.y() * 190}; }

void _CameraAreaPreview::setValues(const RobotCameraAreaConfig& config, bool isShortScreen) {
    const bool custom = config.cameraPosition == QLatin1String("Custom");
    const auto [start, end] = cameraRegionColumns(config.cameraPosition, config.areaStart, config.areaEnd);
    clip_ = cameraAreaClip(start, end);
    place_ = cameraTilePlace(start, end);
    // The Custom view is taller to make room for the slider below the picture, and shorter again
    // on short screens.
    const int height = custom ? (isShortScreen ? 180 : 240) : 190;
    // The slider stretches 15 beyond both sides of the picture.
    const int margin = custom ? std::max(0, (slider_->width() - kPreviewWidth) / 2) : 0;
    setFixedSize(kPreviewWidth + 2 * margin, height);
    tile_->setOption(config.target, {});
    const QPointF centre = tileCentre() + QPointF(margin, 0);
    // The circle's centre, not the centre of the tile widget, is placed on the computed point.
    tile_->move((centre - QPointF(tile_->width() / 2.0, tile_->tile()->circleRect().center().y())).toPoint());
    slider_->setVisible(custom);
    if (custom) {
        ArcSliderConfig arc = slider_->config();
        arc.lowerValue = config.areaStart;
        arc.upperValue = config.areaEnd;
        slider_->setConfig(arc);
        // The slider sits centred along the bottom edge of the preview.
        slider_->move((width() - slider_->width()) / 2, height - slider_->height());
    }
    update();
}

void _CameraAreaPreview::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The picture is centred across the widget's width, which is wider than 330 only in the Custom
    // view.
    const double margin = (width() - kPreviewWidth) / 2.0;
    // The drawings are 330 x 190 units.
    const QRectF box(margin, 0, kPreviewWidth, 190);
    background_.paint(p, box);
    // An empty or inverted clip leaves out the selection overlay.
    if (clip_.right > clip_.left) {
        p.save();
        p.setClipRect(QRectF(margin + clip_.left * kPreviewWidth, 0, (clip_.right - clip_.left) * kPreviewWidth, 190));
        selection_.paint(p, box);
        p.restore();
    }
}

// ---- Region buttons

_CameraRegionButton::_CameraRegionButton(const QString& text, QWidget* parent) : QWidget(parent), text_(text) {
    const QFontMetrics metrics(cardstyle::textFont(14, QFont::Medium));
    // The text gets 28 horizontal and 12 vertical padding, plus 6 each way for the drop shadow.
    setFixedSize(metrics.horizontalAdvance(text_) + 28 + 6, metrics.height() + 12 + 6);
    setAttribute(Qt::WA_TranslucentBackground);
    setCursor(Qt::PointingHandCursor);
}

void _CameraRegionButton::setSelected(bool selected) {
    if (selected_ == selected) return;
    selected_ = selected;
    update();
}

void _CameraRegionButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF body = QRectF(rect()).adjusted(3, 2, -3, -4);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 40));
    // The shadow is the same rounded shape drawn 2 pixels lower in translucent black.
    p.drawRoundedRect(body.translated(0, 2), 20, 20);
    p.setBrush(selected_ ? QColor::fromRgba(cardstyle::kRegionSelected) : QColor(Qt::white));
    p.drawRoundedRect(body, 20, 20);
    p.setPen(selected_ ? QColor(Qt::black) : QColor(Qt::gray));
    p.setFont(cardstyle::textFont(14, QFont::Medium));
    p.drawText(body, Qt::AlignCenter, text_);
}

void _CameraRegionButton::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) emit pressed();
}

void _CameraRegionButton::mouseReleaseEvent(QMouseEvent* event) {
    // A release outside the button emits no tap, so dragging off it cancels the choice.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) emit tapped();
}

// ---- Area card

namespace {
// What the tiles of a card call: the card's callbacks of the moment, with a
// target passed on only while the card's edge is still the selected one.
CameraCardCallbacks guardedForwarders(std::function<const CameraCardCallbacks&()> current) {
    CameraCardCallbacks guarded;
    guarded.card.onPressSound = [current] { current().card.press(); };
    guarded.card.onReleaseSound = [current] { current().card.release(); };
    guarded.onDiagnostic = [current](const CameraGestureDiagnostic& d) {
        if (current().onDiagnostic) current().onDiagnostic(d);
    };
    guarded.onTargetSelection = [current](const RobotCameraTargetOption& option) {
        const CameraCardCallbacks& callbacks = current();
        // The selection check is made when the tap happens, against the callbacks current at that
        // moment.
        if (!callbacks.card.stillSelected()) return;
        if (callbacks.onTargetSelection) callbacks.onTargetSelection(option);
    };
    return guarded;
}
}  // namespace

namespace {
// The robot seen from behind with the four region buttons around it.
class RegionStack final : public QWidget {
public:
    explicit RegionStack(QWidget* parent) : QWidget(parent), robot_(QStringLiteral("assets/icons/RobotPOV.svg")) {
        setFixedSize(340, 100);
        setAttribute(Qt::WA_TranslucentBackground);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The drawing is 220 x 100 units, standing 3 below the bottom edge.
        robot_.paint(p, QRectF((width() - 220) / 2.0, height() - 100 + 3, 220, 100));
    }

private:
    SvgDrawing robot_;
};
}  // namespace

RobotCameraAreaCard::RobotCameraAreaCard(RobotCameraAreaConfig config, QWidget* parent)
    : SettingsCardSurface(parent), config_(std::move(config)) {
    _strings();
    // The forwarders read config_.callbacks on every call, so callbacks replaced through setConfig
    // take effect without rebuilding guarded_.
    guarded_ = guardedForwarders([this]() -> const CameraCardCallbacks& { return config_.callbacks; });

    // The right-aligned title and the sentence keep about the inset the region
    // buttons keep: at the column's edge, a few pixels from the surface's
    // rounded edge drawn inside the card's shadow, they seem to touch it.
    constexpr int kTextInsetRight = 10;
    addTitle(QStringLiteral("Select Camera Target and Area"), Qt::AlignRight)
        ->setContentsMargins(0, 4, kTextInsetRight, 4);
    addDivider(2);
    column()->addSpacing(8);
    info_ = new CardInfoRow(40, 300, kInfoLines, this);
    info_->setContentsMargins(0, 0, kTextInsetRight, 0);
    column()->addWidget(info_);
    column()->addSpacing(8);
    preview_ = new _CameraAreaPreview(&guarded_, this);
    connect(preview_, &_CameraAreaPreview::areaRange, this, [this](double start, double end) {
        // A slider drag on a card that is no longer selected is dropped.
        if (!config_.callbacks.card.stillSelected()) return;
        if (config_.onAreaRange) config_.onAreaRange(start, end);
    });
    column()->addWidget(preview_, 0, Qt::AlignHCenter);
    column()->addSpacing(2);

    auto* stack = new RegionStack(this);
    // Each button is anchored to one side of the stack: left or right, top or bottom.
    enum Side { fromLeft, fromRight };
    enum Edge { fromTop, fromBottom };
    const auto add = [&](const QString& text, const QString& choice, Side side, int dx, Edge edge, int dy) {
        auto* button = new _CameraRegionButton(text, stack);
        // For example "Right", anchored from the right at dx 0, gets left = 340 - its own width.
        const int left = side == fromLeft ? dx : stack->width() - dx - button->width();
        const int top = edge == fromTop ? dy : stack->height() - dy - button->height();
        button->move(left, top);
        connect(button, &_CameraRegionButton::pressed, this, [this] { config_.callbacks.card.press(); });
        connect(button, &_CameraRegionButton::tapped, this, [this, choice] {
            // The chosen position is dropped if the card is no longer selected, but the release is
            // still sent.
            deliverCameraPosition(choice);
            config_.callbacks.card.release();
        });
        buttons_.emplace_back(choice, button);
    };
    add(QStringLiteral("Left"), QStringLiteral("Left"), fromLeft, 0, fromBottom, 10);
    add(QStringLiteral("Anywhere"), QStringLiteral("Any"), fromLeft, 20, fromTop, 10);
    add(QStringLiteral("Custom"), QStringLiteral("Custom"), fromRight, 20, fromTop, 10);
    add(QStringLiteral("Right"), QStringLiteral("Right"), fromRight, 0, fromBottom, 10);
    column()->addWidget(stack, 0, Qt::AlignHCenter);
    refresh();
}

void RobotCameraAreaCard::deliverCameraPosition(const QString& choice) {
    if (!config_.callbacks.card.stillSelected()) return;
    if (config_.onCameraPosition) config_.onCameraPosition(choice);
}

_CameraRegionButton* RobotCameraAreaCard::regionButton(const QString& choice) const {
    for (const auto& [c, button] : buttons_)
        if (c == choice) return button;
    return nullptr;
}

void RobotCameraAreaCard::setConfig(RobotCameraAreaConfig config) {
    config_ = std::move(config);
    refresh();
}

void RobotCameraAreaCard::refresh() {
    const bool compact = isCompact(config_.screenSize);
    const bool shortScreen = isShort(config_.screenSize);
    // The sentence is shown only in info mode 1 and never on short screens.
    info_->setVisible(config_.infoMode == 1 && !shortScreen);
    // A reason is shown whole: its last words say what to do.
    const bool unavailable = !config_.targetUnavailableReason.isEmpty();
    // The line cap is lifted for a reason, so the whole reason is shown.
    info_->text()->setMaxLines(unavailable ? std::nullopt : std::optional<int>(kInfoLines));
    info_->setText(unavailable ? config_.targetUnavailableReason
                               : cameraInfoSentence(_strings(), config_.cameraPosition, config_.target.label));
    preview_->setValues(config_, shortScreen);
    for (const auto& [choice, button] : buttons_) button->setSelected(choice == config_.cameraPosition);
    // Only compact screens fix the width; on a larger screen the card's width is left as it is.
    if (compact) setFixedWidth(364);
}

// ---- Target picker

RobotCameraTargetPickerCard::RobotCameraTargetPickerCard(RobotCameraTargetPickerConfig config, QWidget* parent)
    : SettingsCardSurface(parent), config_(std::move(config)) {
    _strings();
    guarded_ = guardedForwarders([this]() -> const CameraCardCallbacks& { return config_.callbacks; });
    auto* title = addTitle(QStringLiteral("Select Camera Target"), Qt::AlignRight);
    title->setContentsMargins(0, 4, 22, 4);
    addDivider(2);
    search_ = new SearchTextField(config_.query, [this](const QString& text) {
        if (config_.onSearchChanged) config_.onSearchChanged(text);
    }, this);
    column()->addSpacing(8);
    column()->addWidget(search_);
    column()->addSpacing(8);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The card floats over the brain: the grid is opaque white, or the drawing shows through it.
    QPalette white = scroll->palette();
    white.setColor(QPalette::Window, Qt::white);
    grid_ = new QWidget;
    grid_->setPalette(white);
    grid_->setAutoFillBackground(true);
    scroll->viewport()->setPalette(white);
    scroll->viewport()->setAutoFillBackground(true);
    gridLayout_ = new QGridLayout(grid_);
    gridLayout_->setContentsMargins(0, 0, 0, 0);
    gridLayout_->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    scroll->setWidget(grid_);
    column()->addWidget(scroll);
    objectNote_ = new QLabel(this);
    objectNote_->setObjectName(QStringLiteral("camera_object_targets_unavailable"));
    objectNote_->setWordWrap(true);
    objectNote_->setAlignment(Qt::AlignCenter);
    objectNote_->setContentsMargins(8, 6, 8, 6);
    // Shown greyed out, as the object targets it stands for cannot be chosen.
    objectNote_->setEnabled(false);
    column()->addWidget(objectNote_);
    refresh();
}

void RobotCameraTargetPickerCard::setConfig(RobotCameraTargetPickerConfig config) {
    config_ = std::move(config);
    refresh();
}

void RobotCameraTargetPickerCard::refresh() {
    const bool compact = isCompact(config_.screenSize);
    const int columns = compact ? 3 : 4;
    // On compact screens the width follows the screen: 390 wide gives 350 - 24 = 326, and any
    // width of 506 or more gives 466 - 24 = 442.
    const int gridWidth = compact ? std::clamp<int>(config_.screenSize.width() - 40, 320, 466) - 24 : 450;
    // setWidget placed the grid inside the scroll area's viewport, so the scroll area is the
    // grid's grandparent.
    auto* scroll = qobject_cast<QScrollArea*>(grid_->parentWidget()->parentWidget());
    // The columns keep the grid's width; the scroll bar stands beside them, not over the last one.
    const int scrollBar = scroll->verticalScrollBar()->sizeHint().width();
    // The list area is 220 tall on short screens and 300 tall otherwise.
    scroll->setFixedSize(gridWidth + scrollBar, isShort(config_.screenSize) ? 220 : 300);
    const bool objectsUnavailable = !config_.objectTargetsUnavailableReason.isEmpty();
    // The reason may name the command that repairs the model: never cut at its slash.
    objectNote_->setText(objectsUnavailable
                             ? keepTypedWordsWhole(QStringLiteral("Objects: ") + config_.objectTargetsUnavailableReason)
                             : QString());
    objectNote_->setFixedWidth(gridWidth + scrollBar);
    objectNote_->setVisible(objectsUnavailable);
    // The search field is a third of the screen's width, but never narrower than 200.
    search_->setFixedSize(std::max<int>(200, config_.screenSize.width() / 3), 40);
    // A tile may be the one whose tap asked for this rebuild: it goes once its handler returns.
    for (RobotCameraTargetTile* tile : tiles_) {
        gridLayout_->removeWidget(tile);
        tile->hide();
        tile->deleteLater();
    }
    tiles_.clear();
    int i = 0;
    for (const RobotCameraTargetOption& option : _cameraTargetOptions(config_.labels, config_.icons, config_.query)) {
        auto* tile = new RobotCameraTargetTile(option, config_.selectedLabel, false, &guarded_, grid_);
        // Tiles fill rows left to right: with 3 columns the sixth tile, i = 5, goes to row 1,
        // column 2.
        gridLayout_->addWidget(tile, i / columns, i % columns);
        tiles_.push_back(tile);
        ++i;
    }
}

}  // namespace lv
