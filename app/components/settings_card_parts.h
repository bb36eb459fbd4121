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
#include "ui/common/round_choice_tile.h"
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
inline constexpr QRgb kRegionSelected = 0xFFF0AB91;
// The card's insets: left, top, right, bottom.
inline constexpr int kInsetLeft = 8, kInsetTop = 7, kInsetRight = 8, kInsetBottom = 3;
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
