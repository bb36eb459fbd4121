#pragma once

#include <QDialog>
#include <QPixmap>
#include <QStringList>
#include <functional>
#include <optional>

#include "app/dialogs/load_brain_widgets.h"
#include "persistence/brain_catalogue.h"

// The browsing controls of the brain library's listing tabs: the sort,
// direction and filter pills above the grid, and the "Filter Brains" dialog.
namespace lv {

// The sort key's name on the sort pill: "Recent", "Name (A-Z)" or "Complexity".
QString brainSortKeyName(BrainSortKey key);
// The filter pill's text: "Filters..." with no filter on, else "Filters (n)".
QString brainFilterButtonText(int activeFilters);
// How wide the grid wants each card: half the width after one gap, at most 200.
int desiredBrainCardWidth(int gridWidth);

// A pill of the controls row: an icon and a short text on light grey, or in
// green on pale green with a green rim while highlighted (active filters).
class LibraryControlPill final : public TapDarken {
public:
    enum class Icon { sortSwap, arrowUp, arrowDown, filter };
    LibraryControlPill(Icon icon, QString text, QWidget* parent = nullptr);
    void setIcon(Icon icon);
    void setText(const QString& text);
    void setHighlighted(bool highlighted);
    Icon icon() const { return icon_; }
    QString text() const { return text_; }
    bool isHighlighted() const { return highlighted_; }
    // What the pill is painted in: its text and icon, its fill and its rim (none when unset).
    QColor inkColor() const;
    QColor fillColor() const;
    std::optional<QColor> rimColor() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Icon icon_;
    QString text_;
    bool highlighted_ = false;
};

// "Filter Brains": one tick line per feature tag, then "Clear All" and
// "Apply". Every change lands in `filters` at once, so every way of closing
// (Apply, a tap outside the card, Escape) keeps what was chosen. It covers
// its parent, which stays visible, dimmed, under it.
class BrainFilterDialog final : public QDialog {
    Q_OBJECT
public:
    // `pressSound` runs when a finger goes down on a line or button, `popSound`
    // when a line's tick changes and when a button is tapped.
    BrainFilterDialog(QStringList& filters, std::function<void()> pressSound, std::function<void()> popSound,
                      QWidget* parent);

    TapDarken* line(const QString& filter) const;
    bool isTicked(const QString& filter) const { return filters_.contains(filter); }
    TapDarken* clearAllButton() const { return clearAll_; }
    TapDarken* applyButton() const { return apply_; }
    // The white card; taps elsewhere close the dialog.
    QWidget* panel() const { return panel_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void refreshLines();

    QStringList& filters_;
    std::function<void()> pressSound_, popSound_;
    QPixmap backdrop_;
    bool outsidePress_ = false;
    QWidget* panel_ = nullptr;
    QList<TapDarken*> lines_;
    TapDarken* clearAll_ = nullptr;
    TapDarken* apply_ = nullptr;
};

}  // namespace lv
