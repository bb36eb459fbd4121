#pragma once

#include <QPointer>
#include <QVariantAnimation>
#include <QVariantMap>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/services/audio_service.h"
#include "core/foundation/clock.h"
#include "ui/common/svg_drawing.h"

namespace lv {

using PaletteCallback = std::function<void(const QVariantMap&)>;

// Mime type of a palette drag; the payload is the item's integer as text.
inline constexpr char kNeuronDragMime[] = "application/x-lumenvole-neuron";

// Where a palette finds its sounds: the application's one audio service
// (none: the palette stays silent) and the timers its loading waits on.
struct PaletteSounds {
    std::function<std::shared_ptr<AudioService>()> audio;
    TimerFactory* timers = &TimerFactory::system();
};

// The drag image: a drawing that rocks between upright and 10 degrees
// clockwise about its centre, one swing per `duration`, for as long as it lives.
class MenuIconAnimation final : public QWidget {
    Q_OBJECT
public:
    static constexpr double kMaxAngle = 0.17453292519943295;  // pi / 18

    MenuIconAnimation(const QString& iconAsset, int durationMs, QSizeF size, QWidget* parent = nullptr);
    double angle() const { return angle_; }
    // The angle at a moment of the swing, for pictures and tests.
    void setAngle(double radians);
    QVariantAnimation& animation() { return animation_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    SvgDrawing drawing_;
    QVariantAnimation animation_;
    double angle_ = 0;
};

// A column (landscape) or row (portrait) of draggable palette entries on a
// white panel that hangs off the left edge or stands on the bottom edge.
// Starting a drag reports {"modeIdx": the entry's value}; a drag dropped
// nowhere reports -1; a drop a target took reports nothing. A looping
// "spikes" sound plays while the drag lasts.
class PaletteBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kIconSize = 70;
    static constexpr int kEntryPadding = 3;
    static constexpr int kSpaceAbove = 30;
    static constexpr int kCornerRadius = 20;
    static constexpr int kSoundRetryMs = 1000;
    static constexpr int kSoundLoadDelayMs = 1500;
    static inline const QString kSpikesSound = QStringLiteral("assets/audio/NeuronSpikes.mp3");
    static inline const QString kTouchSound = QStringLiteral("assets/audio/NeuronOnTouch.mp3");

    // How an entry looks and what it carries.
    struct Entry {
        int value;
        QString inactiveIcon;
        QString activeIcon;
        QString accessibleName;
        QString dragStartLine;
    };

    PaletteBar(PaletteCallback callback, double inset, bool isLandscape, std::vector<Entry> entries,
               QSizeF dragImageSize, PaletteSounds sounds, QWidget* parent = nullptr);
    ~PaletteBar() override;

    QSize sizeHint() const override;
    bool isLandscape() const { return isLandscape_; }
    int itemAt(QPoint position) const;
    QRect itemRect(int index) const;
    const std::vector<Entry>& entries() const { return entries_; }
    // The panel's outline, inside the space kept above it.
    QRectF panelRect() const;

    // The steps of a drag, as QDrag's outcome drives them.
    void dragStarted(int index);
    void dragEnded(bool accepted);
    bool hasSounds() const { return spikesSound_ && touchSound_; }
    const std::vector<AudioHandle>& dragSoundHandles() const { return dragSoundHandles_; }
    // The moving drag image while a drag lasts.
    MenuIconAnimation* dragImage() const { return dragImage_; }

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    // How an entry's resting icon is drawn in its box.
    virtual void paintEntry(QPainter& painter, int index, const QRectF& box) const;

private:
    void startDrag(int index);
    void getSound();
    void loadSounds();

    PaletteCallback callback_;
    double inset_;
    bool isLandscape_;
    std::vector<Entry> entries_;
    std::vector<std::unique_ptr<SvgDrawing>> icons_;
    QSizeF dragImageSize_;
    PaletteSounds sounds_;
    std::shared_ptr<AudioService> audio_;
    AudioSourcePtr spikesSound_, touchSound_;
    std::unique_ptr<TimerHandle> soundTimer_;
    std::vector<AudioHandle> dragSoundHandles_;
    bool disposed_ = false;
    int pressedItem_ = -1;
    QPoint pressPosition_;
    QPointer<MenuIconAnimation> dragImage_;
};

// Design mode: the excitatory (0) and inhibitory (1) neuron.
class LeftToolbar final : public PaletteBar {
    Q_OBJECT
public:
    static constexpr const char* kExcitatoryIcon = "assets/icons/DragMenuIconsExcitatory";
    static constexpr const char* kInhibitoryIcon = "assets/icons/DragMenuIconsInhibitory";

    LeftToolbar(PaletteCallback callback, double inset, bool isLandscape, PaletteSounds sounds = {},
                QWidget* parent = nullptr);
};

// Play mode: the two live-plot pins, reported as 10 and 11.
class LiveLeftToolbar final : public PaletteBar {
    Q_OBJECT
public:
    LiveLeftToolbar(PaletteCallback callback, double inset, bool isLandscape, PaletteSounds sounds = {},
                    QWidget* parent = nullptr);

protected:
    // The pin drawings are drawn at twice their size, shifted by (16, 24).
    void paintEntry(QPainter& painter, int index, const QRectF& box) const override;
};

}  // namespace lv
