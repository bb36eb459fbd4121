/*
 * Builds draggable palettes: a panel of painted icon entries, set out as a column or a row, that
 * starts a platform drag when an entry is pulled past the drag distance. During the drag, a
 * rocking image widget on the window follows the cursor on a timer. The caller's callback learns
 * which entry was taken, or that the drag was dropped nowhere. Looping and one-shot sounds play
 * through an audio service whose assets are loaded after a timed wait. Accessibility interfaces
 * expose each painted entry as a named button. Two subclasses supply the neuron and pin entries;
 * the pin palette draws its icons enlarged and clipped.
 */
#include "app/components/left_toolbar.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QCursor>
#include <QDebug>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QWindow>
#include <cmath>

#include "ui/common/soft_shadow.h"

namespace lv {
namespace {

// Each entry occupies a square of 70 + 2 × 3 = 76 px.
constexpr int kEntryBox = PaletteBar::kIconSize + 2 * PaletteBar::kEntryPadding;
constexpr int kSpaceBelowColumn = 10;
// Room at the far edge for the panel's shadow.
constexpr int kShadowRoom = 3;
// Roughly sixty position updates a second for the drag image.
constexpr int kDragImageTickMs = 16;

// One entry of a palette, for assistive tools: a button named by the entry's
// label, at the entry's box on screen. The palette paints its entries itself,
// so without these they would be unnamed pixels.
class PaletteEntryAccessible final : public QAccessibleInterface {
public:
    PaletteEntryAccessible(PaletteBar* bar, int index) : bar_(bar), index_(index) {}
    // The index is checked against the live entry list, so an interface that outlives its palette
    // reports itself invalid instead of reading past the end.
    bool isValid() const override { return bar_ && index_ < static_cast<int>(bar_->entries().size()); }
    // No QObject backs an entry; only the palette and the index identify it.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return bar_ && bar_->window() ? bar_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override {
        return bar_ ? QAccessible::queryAccessibleInterface(bar_.data()) : nullptr;
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text kind) const override {
        if (kind != QAccessible::Name || !isValid()) return {};
        return bar_->entries()[static_cast<std::size_t>(index_)].accessibleName;
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        if (!isValid()) return {};
        const QRect box = bar_->itemRect(index_);
        // The rectangle is mapped to screen coordinates, as accessibility rectangles are global.
        return QRect(bar_->mapToGlobal(box.topLeft()), box.size());
    }
    QAccessible::Role role() const override { return QAccessible::Button; }
    QAccessible::State state() const override {
        QAccessible::State state;
        state.invisible = !bar_ || !bar_->isVisible();
        return state;
    }

private:
    QPointer<PaletteBar> bar_;
    int index_;
};

class PaletteBarAccessible final : public QAccessibleWidget {
public:
    explicit PaletteBarAccessible(PaletteBar* bar) : QAccessibleWidget(bar, QAccessible::ToolBar) {}
    // QAccessible owns the registered entry interfaces; they are released by id here, together
    // with the palette's own interface.
    ~PaletteBarAccessible() override {
        for (const QAccessible::Id id : entryIds_) QAccessible::deleteAccessibleInterface(id);
    }
    int childCount() const override { return static_cast<int>(bar()->entries().size()); }
    QAccessibleInterface* child(int index) const override {
        if (index < 0 || index >= childCount()) return nullptr;
        // Entry interfaces are created lazily and in order, so asking for index 3 first also
        // registers 0 to 2. After that, each index keeps its one id.
        while (static_cast<int>(entryIds_.size()) <= index)
            entryIds_.push_back(QAccessible::registerAccessibleInterface(
                new PaletteEntryAccessible(bar(), static_cast<int>(entryIds_.size()))));
        return QAccessible::accessibleInterface(entryIds_[static_cast<std::size_t>(index)]);
    }
    int indexOfChild(const QAccessibleInterface* entry) const override {
        for (std::size_t i = 0; i < entryIds_.size(); ++i)
            if (QAccessible::accessibleInterface(entryIds_[i]) == entry) return static_cast<int>(i);
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        // itemAt gives -1 off every entry, which child rejects with nullptr.
        return child(bar()->itemAt(bar()->mapFromGlobal(QPoint(x, y))));
    }

private:
    PaletteBar* bar() const { return static_cast<PaletteBar*>(widget()); }
    mutable std::vector<QAccessible::Id> entryIds_;
};

QAccessibleInterface* paletteAccessibleFactory(const QString&, QObject* object) {
    // Returning nullptr for other objects lets Qt use its usual interfaces for them.
    if (auto* bar = qobject_cast<PaletteBar*>(object)) return new PaletteBarAccessible(bar);
    return nullptr;
}

}  // namespace

// ---- MenuIconAnimation

MenuIconAnimation::MenuIconAnimation(const QString& iconAsset, int durationMs, QSizeF size, QWidget* parent)
    : QWidget(parent), drawing_(iconAsset) {
    // Pointer events pass through the image to whatever lies beneath it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    resize(size.toSize());
    animation_.setDuration(durationMs);
    animation_.setStartValue(0.0);
    animation_.setEndValue(kMaxAngle);
    // Every animation step feeds the angle through setAngle, which repaints.
    connect(&animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) { setAngle(v.toDouble()); });
    // Back and forth for as long as the image lives.
    connect(&animation_, &QVariantAnimation::finished, this, [this] {
        // Reversing and restarting on each finish gives an endless 0 → kMaxAngle → 0 swing without
        // a loop count.
        animation_.setDirection(animation_.direction() == QAbstractAnimation::Forward ? QAbstractAnimation::Backward
                                                                                       : QAbstractAnimation::Forward);
        animation_.start();
    });
    animation_.start();
}

void MenuIconAnimation::setAngle(double radians) {
    angle_ = radians;
    update();
}

void MenuIconAnimation::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(width() / 2.0, height() / 2.0);
    // The angle is kept in radians, but QPainter::rotate takes degrees. The turn is about the
    // centre because of the translate above.
    painter.rotate(angle_ * 180.0 / M_PI);
    // The rectangle is centred on the origin so the drawing turns about its middle.
    drawing_.paint(painter, QRectF(-width() / 2.0, -height() / 2.0, width(), height()));
}

// ---- PaletteBar

PaletteBar::PaletteBar(PaletteCallback callback, double inset, bool isLandscape, std::vector<Entry> entries,
                       QSizeF dragImageSize, PaletteSounds sounds, QWidget* parent)
    : QWidget(parent),
      callback_(std::move(callback)),
      inset_(inset),
      isLandscape_(isLandscape),
      entries_(std::move(entries)),
      dragImageSize_(dragImageSize),
      sounds_(std::move(sounds)) {
    // A function-local static installs the accessibility factory once per process, when the first
    // palette is built.
    static const bool accessible = [] {
        QAccessible::installFactory(paletteAccessibleFactory);
        return true;
    }();
    (void)accessible;
    setAttribute(Qt::WA_TranslucentBackground);
    // One drawing is made per entry, in entry order; paintEntry looks it up by the entry's
    // position.
    for (const Entry& entry : entries_) icons_.push_back(std::make_unique<SvgDrawing>(entry.inactiveIcon));
    resize(sizeHint());
    // The service is fetched only here; getSound then waits until it reports itself initialised.
    audio_ = sounds_.audio ? sounds_.audio() : nullptr;
    getSound();
}

PaletteBar::~PaletteBar() {
    // Set before anything is released, so getSound, loadSounds and the keep step refuse to store
    // sounds from here on.
    disposed_ = true;
    soundTimer_.reset();
    // A drag sound still playing is left to finish its own fade.
    if (audio_) {
        if (spikesSound_) audio_->disposeSource(spikesSound_);
        if (touchSound_) audio_->disposeSource(touchSound_);
    }
    spikesSound_.reset();
    touchSound_.reset();
}

void PaletteBar::getSound() {
    if (disposed_) return;
    soundTimer_.reset();
    // Timer callbacks hold only a QPointer, so a palette destroyed before they fire is skipped.
    QPointer<PaletteBar> self = this;
    // Until the service exists and is initialised, this checks again every kSoundRetryMs (1 s).
    // Once it is ready, loading starts after a further kSoundLoadDelayMs (1.5 s).
    if (!audio_ || !audio_->isInitialized()) {
        soundTimer_ = sounds_.timers->singleShot(kSoundRetryMs, [self] {
            if (self) self->getSound();
        });
        return;
    }
    soundTimer_ = sounds_.timers->singleShot(kSoundLoadDelayMs, [self] {
        if (self) self->loadSounds();
    });
}

void PaletteBar::loadSounds() {
    soundTimer_.reset();
    if (disposed_ || !audio_) return;
    QPointer<PaletteBar> self = this;
    // The callbacks hold their own shared reference to the service, so they can still give a sound
    // back after the palette is gone.
    const std::shared_ptr<AudioService> audio = audio_;
    // A sound that arrives after the palette went is given back at once.
    const auto keep = [self, audio](const AudioSourcePtr& sound, AudioSourcePtr PaletteBar::*slot) {
        if (!self || self->disposed_) {
            if (sound) audio->disposeSource(sound);
            return false;
        }
        // The sound is stored through a pointer-to-member, so one helper serves both sound slots.
        self.data()->*slot = sound;
        return true;
    };
    audio->loadAsset(kSpikesSound).onComplete([self, audio, keep](const UiFuture<AudioSourcePtr>& spikes) {
        if (spikes.hasError()) {
            qDebug() << "onError" << kSpikesSound;
            return;
        }
        if (!keep(spikes.value(), &PaletteBar::spikesSound_)) return;
        // The touch sound loads only after the spikes sound arrived and was kept. A failed spikes
        // load leaves both slots empty, so hasSounds stays false.
        audio->loadAsset(kTouchSound).onComplete([keep](const UiFuture<AudioSourcePtr>& touch) {
            if (touch.hasError()) {
                qDebug() << "onError" << kTouchSound;
                return;
            }
            keep(touch.value(), &PaletteBar::touchSound_);
        });
    });
}

QSize PaletteBar::sizeHint() const {
    const int count = static_cast<int>(entries_.size());
    const int lead = static_cast<int>(inset_);
    // A column is the inset plus one box plus the shadow room wide, and the space above plus all
    // boxes plus 10 tall; a row swaps the roles. For example, two entries with inset 20 in
    // landscape give 20 + 76 + 3 = 99 by 30 + 152 + 10 = 192.
    return isLandscape_ ? QSize(lead + kEntryBox + kShadowRoom, kSpaceAbove + count * kEntryBox + kSpaceBelowColumn)
                        : QSize(count * kEntryBox + kShadowRoom, kSpaceAbove + kEntryBox + lead);
}

QRectF PaletteBar::panelRect() const {
    const int count = static_cast<int>(entries_.size());
    // The inset lies to the left of the entries in a column and below them in a row, matching
    // itemRect.
    return isLandscape_ ? QRectF(0, kSpaceAbove, inset_ + kEntryBox, count * kEntryBox)
                        : QRectF(0, kSpaceAbove, count * kEntryBox, kEntryBox + inset_);
}

QRect PaletteBar::itemRect(int index) const {
    // Only a column is shifted by the inset, because a row's inset lies below its entries.
    const int lead = isLandscape_ ? static_cast<int>(inset_) : 0;
    const int along = index * kEntryBox;
    return isLandscape_ ? QRect(lead, kSpaceAbove + along, kEntryBox, kEntryBox)
                        : QRect(along, kSpaceAbove, kEntryBox, kEntryBox);
}

// Returns -1 when the point is on no entry; callers treat a negative index as no entry.
int PaletteBar::itemAt(QPoint position) const {
    for (int i = 0; i < static_cast<int>(entries_.size()); ++i)
        if (itemRect(i).contains(position)) return i;
    return -1;
}

void PaletteBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF panel = panelRect();
    // Rounded only where the panel stands free: the right side of a column, the top of a row.
    QPainterPath path;
    const double r = kCornerRadius;
    // The corners are quadratic curves with the corner point as control, rounding each free corner
    // over kCornerRadius.
    if (isLandscape_) {
        path.moveTo(panel.topLeft());
        path.lineTo(panel.right() - r, panel.top());
        path.quadTo(panel.topRight(), QPointF(panel.right(), panel.top() + r));
        path.lineTo(panel.right(), panel.bottom() - r);
        path.quadTo(panel.bottomRight(), QPointF(panel.right() - r, panel.bottom()));
        path.lineTo(panel.bottomLeft());
    } else {
        path.moveTo(panel.bottomLeft());
        path.lineTo(panel.left(), panel.top() + r);
        path.quadTo(panel.topLeft(), QPointF(panel.left() + r, panel.top()));
        path.lineTo(panel.right() - r, panel.top());
        path.quadTo(panel.topRight(), QPointF(panel.right(), panel.top() + r));
        path.lineTo(panel.bottomRight());
    }
    path.closeSubpath();
    // The shadow is cast from the panel widened by a 2 px stroke, so it spreads a little beyond
    // the white fill drawn over it.
    QPainterPathStroker spread;
    spread.setWidth(2);
    paintSoftShadow(painter, path.united(spread.createStroke(path)), QPointF(1, 1), 0.5, QColor(0, 0, 0, 128));
    painter.fillPath(path, Qt::white);
    for (int i = 0; i < static_cast<int>(entries_.size()); ++i) {
        // Each icon's box is shrunk by the 3 px padding on every side, leaving 70 px.
        const QRectF box = QRectF(itemRect(i)).adjusted(kEntryPadding, kEntryPadding, -kEntryPadding, -kEntryPadding);
        paintEntry(painter, i, box);
    }
}

void PaletteBar::paintEntry(QPainter& painter, int index, const QRectF& box) const {
    icons_[static_cast<std::size_t>(index)]->paint(painter, box);
}

void PaletteBar::mousePressEvent(QMouseEvent* event) {
    // Only a left press on an entry arms a drag; any other press clears a pending one.
    pressedItem_ = event->button() == Qt::LeftButton ? itemAt(event->position().toPoint()) : -1;
    pressPosition_ = event->position().toPoint();
}

void PaletteBar::mouseMoveEvent(QMouseEvent* event) {
    if (pressedItem_ < 0) return;
    // The pointer must travel QApplication::startDragDistance, measured as Manhattan length,
    // before a drag starts, so a plain click never drags.
    if ((event->position().toPoint() - pressPosition_).manhattanLength() < QApplication::startDragDistance()) return;
    const int item = pressedItem_;
    // Cleared before startDrag, whose drag loop blocks, so the same press cannot start a second
    // drag.
    pressedItem_ = -1;
    startDrag(item);
}

void PaletteBar::mouseReleaseEvent(QMouseEvent*) { pressedItem_ = -1; }

void PaletteBar::dragStarted(int index) {
    const Entry& entry = entries_.at(static_cast<std::size_t>(index));
    qDebug().noquote() << entry.dragStartLine;
    // The entry's value is reported under modeIdx as soon as the drag begins, before any drop.
    if (callback_) callback_(QVariantMap{{QStringLiteral("modeIdx"), entry.value}});
    if (audio_ && spikesSound_) {
        QPointer<PaletteBar> self = this;
        const std::shared_ptr<AudioService> audio = audio_;
        // Looping from the start, at half volume after a short fade.
        audio->play(spikesSound_, true).onComplete([self, audio](const UiFuture<AudioHandle>& started) {
            // The handle is recorded only once playback has really started; dragEnded fades the
            // newest one.
            if (started.hasError()) return;
            audio->fadeVolume(started.value(), 500, 0.5);
            // The fade still runs when the palette is gone; only the handle bookkeeping needs the
            // palette.
            if (self) self->dragSoundHandles_.push_back(started.value());
        });
    }
    if (audio_ && touchSound_) audio_->play(touchSound_, false);
}

void PaletteBar::dragEnded(bool accepted) {
    // Only a drag that no target accepted resets the mode to -1.
    if (!accepted) {
        qDebug().noquote() << "Drag Canceled";
        if (callback_) callback_(QVariantMap{{QStringLiteral("modeIdx"), -1}});
    }
    if (dragSoundHandles_.empty() || !audio_) return;
    // Only the most recent looping sound is faded over 300 ms and stopped when the fade ends; any
    // older handles stay in the list.
    const AudioHandle last = dragSoundHandles_.back();
    audio_->fadeVolume(last, 300, 0.0);
    audio_->scheduleStop(last, 300);
    dragSoundHandles_.pop_back();
}

void PaletteBar::startDrag(int index) {
    dragStarted(index);
    const Entry& entry = entries_.at(static_cast<std::size_t>(index));
    auto* mime = new QMimeData;
    // The payload is the entry's value as decimal text, e.g. "10" for the first pin.
    mime->setData(kNeuronDragMime, QByteArray::number(entry.value));
    auto* drag = new QDrag(this);
    drag->setMimeData(mime);
    // The platform's drag picture stays still; the rocking image follows the
    // pointer over the window instead, its centre under the pointer.
    QPixmap blank(1, 1);
    blank.fill(Qt::transparent);
    drag->setPixmap(blank);
    QWidget* host = window();
    // Parented to the top-level window so the image can move anywhere over it, not only over the
    // palette.
    dragImage_ = new MenuIconAnimation(entry.activeIcon, 500, dragImageSize_, host);
    // The offset is half the image size, so the cursor sits at its centre: 45 px up and left for a
    // 90 × 90 image.
    const QPointF anchor(dragImageSize_.width() / 2, dragImageSize_.height() / 2);
    // A QPointer, because the image or the window can go away while the drag runs.
    QPointer<MenuIconAnimation> image = dragImage_;
    const auto follow = [image, host, anchor] {
        if (image && host) image->move(host->mapFromGlobal(QCursor::pos()) - anchor.toPoint());
    };
    follow();
    dragImage_->show();
    dragImage_->raise();
    // A timer on the stack works here because QDrag::exec runs its own event loop until the drop,
    // keeping this function alive and the timer ticking.
    QTimer follower;
    connect(&follower, &QTimer::timeout, this, follow);
    follower.start(kDragImageTickMs);
    // Blocks until the drag ends. Only CopyAction is offered, so IgnoreAction means no target
    // accepted the drop.
    const Qt::DropAction result = drag->exec(Qt::CopyAction);
    follower.stop();
    // Deleted through the event loop rather than at once.
    if (image) image->deleteLater();
    dragEnded(result != Qt::IgnoreAction);
}

// ---- The two palettes

namespace {

std::vector<PaletteBar::Entry> neuronEntries() {
    const QString excitatory = QString::fromLatin1(LeftToolbar::kExcitatoryIcon);
    const QString inhibitory = QString::fromLatin1(LeftToolbar::kInhibitoryIcon);
    // Each base path gets "0.svg" for the resting icon and "1.svg" for the dragged one.
    return {{0, excitatory + "0.svg", excitatory + "1.svg", QStringLiteral("Inactive Excitatory neuron"),
             QStringLiteral("Drag started 0")},
            {1, inhibitory + "0.svg", inhibitory + "1.svg", QStringLiteral("Inactive Inhibitory neuron"),
             QStringLiteral("Drag started 1")}};
}

std::vector<PaletteBar::Entry> pinEntries() {
    // Pin values start at 10, apart from the neuron values 0 and 1 in the shared modeIdx report.
    return {{10, QStringLiteral("assets/icons/DragmenuPin1Placed.svg"), QStringLiteral("assets/icons/DragmenuPin1Lifted.svg"),
             QStringLiteral("Inactive Pin 1"), QStringLiteral("Drag started Live Pin 10")},
            {11, QStringLiteral("assets/icons/DragmenuPin2Placed.svg"), QStringLiteral("assets/icons/DragmenuPin2Lifted.svg"),
             QStringLiteral("Inactive Pin 2"), QStringLiteral("Drag started Live Pin 11")}};
}

}  // namespace

LeftToolbar::LeftToolbar(PaletteCallback callback, double inset, bool isLandscape, PaletteSounds sounds,
                         QWidget* parent)
    : PaletteBar(std::move(callback), inset, isLandscape, neuronEntries(), QSizeF(90, 90), std::move(sounds), parent) {
    setAccessibleName(QStringLiteral("Neuron palette"));
}

LiveLeftToolbar::LiveLeftToolbar(PaletteCallback callback, double inset, bool isLandscape, PaletteSounds sounds,
                                 QWidget* parent)
    : PaletteBar(std::move(callback), inset, isLandscape, pinEntries(), QSizeF(175, 175), std::move(sounds), parent) {
    setAccessibleName(QStringLiteral("Pin palette"));
}

void LiveLeftToolbar::paintEntry(QPainter& painter, int index, const QRectF& box) const {
    painter.save();
    // The clip is the full entry box, padding included, so the enlarged drawing cannot spill onto
    // the neighbouring entries.
    painter.setClipRect(box.adjusted(-PaletteBar::kEntryPadding, -PaletteBar::kEntryPadding, PaletteBar::kEntryPadding,
                                     PaletteBar::kEntryPadding));
    // This rect is twice the box's size and centred on the same point. For a 70 px box at (3, 33)
    // it is a 140 px square at (-32, -2), then moved to (-16, 22) by the shift below.
    const QRectF doubled(box.center() - QPointF(box.width(), box.height()), box.size() * 2);
    PaletteBar::paintEntry(painter, index, doubled.translated(16, 24));
    painter.restore();
}

}  // namespace lv
