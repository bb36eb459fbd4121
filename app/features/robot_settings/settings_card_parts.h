#pragma once

#include <QColor>
#include <QFont>
#include <QFrame>
#include <QLabel>
#include <QString>
#include <QWidget>
#include <functional>

#include "app/l10n/app_localizations.h"
#include "ui/common/info_icon.h"
#include "ui/text/kel_highlighted_text.h"

class QVBoxLayout;

namespace lv {

// The texts every settings card takes: the installed catalogue, English when none is.
const AppLocalizations& _strings();

// What every settings card receives from the page besides its values: the
// press and release sounds (played on the page, which may keep their handles)
// and the guard that tells whether the edge the card was built for is still
// the selected one. An unset guard lets every change through.
struct CardCallbacks {
    std::function<void()> onPressSound;
    std::function<void()> onReleaseSound;
    std::function<bool()> isEdgeStillSelected;

    void press() const {
        if (onPressSound) onPressSound();
    }
    void release() const {
        if (onReleaseSound) onReleaseSound();
    }
    bool stillSelected() const { return !isEdgeStillSelected || isEdgeStillSelected(); }
};

namespace cardstyle {
inline constexpr QRgb kAccent = 0xFFFD8164;
inline constexpr QRgb kRegionSelected = 0xFFF0AB91;
// The card's insets: left, top, right, bottom.
inline constexpr int kInsetLeft = 8, kInsetTop = 7, kInsetRight = 8, kInsetBottom = 3;
QFont emojiFont(double pixelSize);
QFont textFont(double pixelSize, int weight = QFont::Normal);
}  // namespace cardstyle

// The white rounded surface every side card stands on, with the card insets.
class SettingsCardSurface : public QFrame {
    Q_OBJECT
public:
    explicit SettingsCardSurface(QWidget* parent = nullptr);
    QVBoxLayout* column() const { return column_; }

    // A title line at size 17.
    QLabel* addTitle(const QString& text, Qt::Alignment alignment = Qt::AlignHCenter);
    // A thin grey rule across the card.
    QFrame* addDivider(int height = 1);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QVBoxLayout* column_;
};

// How a round tile draws the content of its circle.
using TileIconPainter = std::function<void(QPainter&, const QRectF& circle)>;

// A round choice with a caption card overlapping its lower edge: the mode,
// preset and target tiles of the settings cards. Filled with the accent
// colour when selected. It reports the pointer going down and a tap (the
// pointer released over it); the card decides the order of sound and choice.
class RoundChoiceTile final : public QWidget {
    Q_OBJECT
public:
    struct Look {
        QSize size{110, 100};
        double circleDiameter = 70;
        double emojiSize = 40;
        int captionTop = 62;
    };
    RoundChoiceTile(Look look, QString icon, QString label, QWidget* parent = nullptr);

    void setSelected(bool selected);
    bool isSelected() const { return selected_; }
    void setIconPainter(TileIconPainter painter);
    void setIcon(const QString& icon, const QString& label);
    QString label() const { return label_; }
    QRectF circleRect() const;

signals:
    void pressedDown(QPointF local, QPointF global);
    void releasedUp(QPointF local, QPointF global);
    void tapped(QPointF local, QPointF global);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    Look look_;
    QString icon_;
    QString label_;
    bool selected_ = false;
    bool down_ = false;
    TileIconPainter iconPainter_;
};

// An info badge and an explanation: the row a card shows while the page's info mode is 1.
class CardInfoRow final : public QWidget {
    Q_OBJECT
public:
    CardInfoRow(int iconDiameter, int textWidth, std::optional<int> maxLines, QWidget* parent = nullptr);
    void setText(const QString& text);
    KelHighlightedText* text() const { return text_; }

signals:
    void tapped();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    InfoIcon* icon_;
    KelHighlightedText* text_;
};

// The lit part of a clipped drawing, as fractions of its width.
struct ClipFractions {
    double left = 0;
    double right = 1;
};

// Rounds halves away from zero, as every card shows its numbers.
long long roundHalfAway(double value);

}  // namespace lv
