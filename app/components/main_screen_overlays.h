#pragma once

#include <QColor>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

#include "ui/common/svg_drawing.h"

class QLabel;
class QPlainTextEdit;
class QVariantAnimation;

namespace lv {

// The area of a control that answers the pointer: press-down, and the release
// that completes a tap or the release elsewhere that cancels it.
struct PressHandlers {
    std::function<void()> onDown;
    std::function<void()> onUp;
    std::function<void()> onCancel;
};

// A round floating button of the main screen. Its own press does nothing: the
// icon sits in a gesture area (the whole button) whose press-down and release
// run the page's handlers.
class FloatingButton final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kDiameter = 56;

    // `buttonKey` names the button, `gestureKey` its gesture area.
    FloatingButton(const QString& buttonKey, const QString& gestureKey, QWidget* parent = nullptr);

    // The icon and its key; a tint draws the icon's shape in that colour.
    void setIcon(const QString& asset, const QString& iconKey, std::optional<QColor> tint = std::nullopt);
    void setHandlers(PressHandlers handlers) { handlers_ = std::move(handlers); }
    QString iconAsset() const { return asset_; }
    std::optional<QColor> tint() const { return tint_; }
    QWidget* gestureArea() const { return gesture_; }
    QWidget* iconView() const { return icon_; }
    QSize sizeHint() const override { return {kDiameter + 8, kDiameter + 8}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* gesture_;
    QWidget* icon_;
    QString asset_;
    std::optional<SvgDrawing> drawing_;
    std::optional<QColor> tint_;
    PressHandlers handlers_;
    bool pressed_ = false;
};

// "Remote Control Trigger": a coral pill that stands for a press of every
// remote-control neuron without a bound key.
class RemoteControlTriggerButton final : public QWidget {
    Q_OBJECT
public:
    static constexpr QRgb kColor = 0xFFFD8164;
    static constexpr QRgb kPressedColor = 0xFFE56A4F;
    static constexpr int kHeight = 48;
    // Its place and width move over a second; its colour over 80 ms.
    static constexpr int kMoveMs = 1000;
    static constexpr int kColorMs = 80;

    explicit RemoteControlTriggerButton(QWidget* parent = nullptr);
    void setPressed(bool pressed);
    // The width the button asks of its layer, which may still be moving towards it.
    void setPreferredWidth(int width);
    QSize sizeHint() const override;
    void setHandlers(PressHandlers handlers) { handlers_ = std::move(handlers); }
    QColor color() const { return color_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    PressHandlers handlers_;
    QColor color_ = QColor::fromRgba(kColor);
    QVariantAnimation* colorAnimation_;
    SvgDrawing bolt_{QStringLiteral("assets/icons/Bolt.svg")};
    bool down_ = false;
    int preferredWidth_ = 240;
};

// The key debugger: what the last keys reported, in a dark 400 x 300 box.
class InputDebuggerPanel final : public QWidget {
    Q_OBJECT
public:
    InputDebuggerPanel(std::function<void()> onClose, QWidget* parent = nullptr);
    void setText(const QString& text);
    QString text() const;
    QWidget* closeButton() const { return close_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPlainTextEdit* text_;
    QWidget* close_;
};

// A small black box of white text: the canvas tooltip.
class CanvasTooltipBox final : public QWidget {
    Q_OBJECT
public:
    explicit CanvasTooltipBox(QWidget* parent = nullptr);
    void setMessage(const QString& message);
    QString message() const;

private:
    QLabel* label_;
};

// "REC" on red while a capture session records.
class RecordingBadge final : public QWidget {
    Q_OBJECT
public:
    static constexpr QRgb kColor = 0xFFD32F2F;
    explicit RecordingBadge(QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The dark red strip that says why the object detector is not available.
class VisionModelBanner final : public QWidget {
    Q_OBJECT
public:
    static constexpr QRgb kColor = 0xFF7A1F1F;
    explicit VisionModelBanner(QWidget* parent = nullptr);
    void setMessage(const QString& message);
    QString message() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* label_;
    QString message_;
};

// A transparent layer that takes every pointer event, so nothing below it
// reacts while the engine parks.
class InputBlocker final : public QWidget {
    Q_OBJECT
public:
    explicit InputBlocker(QWidget* parent = nullptr);

protected:
    bool event(QEvent* event) override;
};

}  // namespace lv
