#pragma once

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QString>
#include <optional>

#include "app/dialogs/load_brain_widgets.h"

class QPainter;

// The small painted parts the lab notebook's card and panel share: their
// glyphs, the rounded action buttons and the "Add Annotation" pill.
namespace lv {

namespace notebookstyle {
inline constexpr QRgb kAccent = 0xFFFD8164;
inline constexpr QRgb kDeleteRed = 0xFFE96565;
inline constexpr QRgb kPlaceholderBlue = 0xFF1996FC;
inline constexpr QRgb kDisabledGrey = 0xFFE8E8E8;
inline constexpr QRgb kNeutralGrey = 0xFFEEEEEE;
inline constexpr QRgb kDarkText = 0xDE000000;
inline constexpr QRgb kMutedText = 0xFF757575;
inline constexpr QRgb kRowBorder = 0xFFE0E0E0;
}  // namespace notebookstyle

// The base font at a pixel size.
QFont notebookFont(const QFont& base, int pixels, bool bold = false);

enum class NotebookGlyph { close, back, forward, edit, remove, plus, handle, noNotes };

// Draws `glyph` centred in `box`, in `color`; the delete glyph is the bin drawing.
void paintNotebookGlyph(QPainter& painter, NotebookGlyph glyph, const QRectF& box, const QColor& color);

// A rounded button: a box of its background holding an optional glyph before
// the label, an optional glyph after it and the label. A disabled one ignores
// taps whatever its action.
class NotebookButton final : public TapDarken {
    Q_OBJECT
public:
    struct Look {
        QColor background;
        QColor foreground;
        QString label;
        int height = 38;
        int minWidth = 0;
        std::optional<NotebookGlyph> iconBefore;
        std::optional<NotebookGlyph> iconAfter;
        // A white button on the white card needs an outline to be seen.
        std::optional<QColor> border;
        double radius = 10;
        int fontSize = 14;
    };

    NotebookButton(Look look, std::function<void()> action, bool enabled = true, QWidget* parent = nullptr);
    const Look& look() const { return look_; }
    QString label() const { return look_.label; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Look look_;
};

// The "Add Annotation" pill: a "+" and the label, small in a header row, large above a list.
class NotebookAddPill final : public TapDarken {
    Q_OBJECT
public:
    NotebookAddPill(bool large, QWidget* parent = nullptr);
    bool isLarge() const { return large_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool large_;
};

}  // namespace lv
