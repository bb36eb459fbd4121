#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QLayout>
#include <QPushButton>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

#include "app/features/usb_flash/usb_flash_icons.h"

class QLabel;

// The building blocks the USB repair dialog's views are made of.
namespace lv {

struct ColorScheme;

// Colours that carry a meaning in the dialog.
inline constexpr QRgb kUsbFlashGreen = 0xFF28A745;
inline constexpr QRgb kUsbFlashRed = 0xFFCC4444;
inline constexpr QRgb kUsbFlashLightRed = 0xFFE96565;

// The colour scheme of the theme that applies to `widget`.
const ColorScheme& usbFlashScheme(const QWidget* widget);

// Lays its items out from the end of the line in the order given, wrapping
// onto further lines when they do not fit.
class EndAlignedFlowLayout final : public QLayout {
public:
    explicit EndAlignedFlowLayout(QWidget* parent = nullptr, int spacing = 8);
    ~EndAlignedFlowLayout() override;

    void addItem(QLayoutItem* item) override;
    int count() const override { return int(items_.size()); }
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return arrange(QRect(0, 0, width, 0), false); }
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

private:
    int arrange(const QRect& rect, bool apply) const;

    std::vector<QLayoutItem*> items_;
    int spacing_;
};

enum class UsbFlashButtonStyle { primary, secondary, text };

// A button of the dialog: disabled when it has no action.
QPushButton* makeUsbFlashButton(QWidget* parent, UsbFlashButtonStyle style, const QString& label, const QString& key,
                                std::function<void()> action, const QString& tooltip = {});

// A paragraph; small ones carry secondary details, smaller and subdued.
QLabel* makeUsbFlashParagraph(QWidget* parent, const QString& text, bool small = false);

// The state's title row: an optional icon in the colour, then the title in bold.
QWidget* makeUsbFlashStateTitle(QWidget* parent, const QString& text, std::optional<UsbFlashIcon> icon = std::nullopt,
                                std::optional<QColor> color = std::nullopt);

// One robot to choose: a chip icon, the path, what the app knows of it, and a chevron.
class UsbRobotCard final : public QAbstractButton {
public:
    UsbRobotCard(const QString& path, const QString& subtitle, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QString subtitle_;
    bool hovered_ = false;
};

}  // namespace lv
