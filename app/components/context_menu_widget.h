#pragma once

#include <QWidget>
#include <functional>

namespace lv {

// The canvas's small menu: a white rounded card with a pointer below it,
// holding a round Clone button (when asked) and a round red Delete button,
// each with its caption when captions are asked for. A press on a button runs
// the tap-down action, its release the button's own.
class ContextMenuWidget : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> onClone;
        std::function<void()> onDelete;
        std::function<void()> onTapDown;
        bool showClone = true;
        bool showLabels = false;
    };

    static constexpr int kButton = 40;
    static constexpr int kPadding = 8;
    static constexpr int kPointer = 10;
    static constexpr int kCaption = 16;

    explicit ContextMenuWidget(QWidget* parent = nullptr);
    void setActions(Actions actions);
    // The buttons in menu coordinates; an empty rectangle for a hidden one.
    QRect cloneButton() const;
    QRect deleteButton() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QSize menuSize() const;
    Actions actions_;
    enum class Pressed { none, clone, remove } pressed_ = Pressed::none;
};

}  // namespace lv
