#pragma once

#include <QColor>
#include <QImage>
#include <QWidget>
#include <functional>
#include <optional>

#include "core/foundation/ui_future.h"

class QPainter;

// The small widgets of the brain library: press feedback, the tab pills, the
// round action buttons, the pointer under a pill or thumbnail, and the cards.
namespace lv {

// Fills the tapered pointer: flat along the top, narrowing to a rounded tip
// at the bottom centre of `box`.
void paintBrainCardArrow(QPainter& painter, const QRectF& box, const QColor& color);

// Press feedback: pressed while a finger or button is down on it. Touch-down
// runs `onTapDown`; a release inside runs `onTap`; the whole area is pressable.
class TapDarken : public QWidget {
public:
    explicit TapDarken(QWidget* parent = nullptr);
    bool isPressed() const { return pressed_; }
    std::function<void()> onTapDown;
    std::function<void()> onTap;
    // Runs a whole tap, as a pointer would.
    void tap();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    bool pressed_ = false;
};

// One tab of the header: a pill, coloured while selected, with a pointer under it when asked.
class LibraryTabPill final : public TapDarken {
public:
    LibraryTabPill(QString label, QColor selectedColor, bool pointer, QWidget* parent = nullptr);
    void setLabel(const QString& label);
    void setSelected(bool selected);
    QString label() const { return label_; }
    bool isSelected() const { return selected_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString label_;
    QColor selectedColor_;
    bool pointer_;
    bool selected_ = false;
};

// A round action button with its icon and its label beside it or under it;
// `tint` recolours the icon (share and delete modes).
class LibraryActionButton final : public TapDarken {
public:
    LibraryActionButton(QString icon, QString label, bool labelOnRight, QWidget* parent = nullptr);
    QString label() const { return label_; }
    void setTint(std::optional<QColor> tint);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString icon_;
    QString label_;
    bool labelOnRight_;
    std::optional<QColor> tint_;
};

// One brain file as a card: its thumbnail on a blue square, the pointer under
// it, the title on one line and the description on at most two. The current
// brain's card glows; the share and delete modes add their badges.
class BrainCardWidget final : public TapDarken {
public:
    BrainCardWidget(QString path, QString title, QString description, int width, QWidget* parent = nullptr);
    QString path() const { return path_; }
    QString title() const { return title_; }
    QString description() const { return description_; }
    // The thumbnail square's side; the card is a little wider for its glow.
    int cardWidth() const { return width_; }
    void setCardWidth(int width);
    void setThumbnail(UiFuture<QByteArray> thumbnail);
    void setGlow(bool glow);
    bool glows() const { return glow_; }
    // The badges run these when tapped; a badge shows while its action is set.
    void setShareBadge(std::function<void()> onPress, std::function<void()> onShare);
    void setDeleteBadge(std::function<void()> onPress, std::function<void()> onDelete);
    TapDarken* shareBadge() const { return shareBadge_; }
    TapDarken* deleteBadge() const { return deleteBadge_; }
    bool thumbnailPending() const { return pending_; }
    bool hasPicture() const { return !picture_.isNull(); }
    const QImage& picture() const { return picture_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString path_, title_, description_;
    int width_;
    bool glow_ = false;
    bool pending_ = false;
    QImage picture_;
    // The picture cropped to the square's side, made at the first paint of that side.
    QImage scaled_;
    TapDarken* shareBadge_ = nullptr;
    TapDarken* deleteBadge_ = nullptr;
};

}  // namespace lv
