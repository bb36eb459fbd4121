#include "app/features/firmware_badge/developer_options_card.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/features/firmware_badge/robot_firmware_badge_view.h"
#include "app/features/usb_flash/usb_flash_icons.h"

namespace lv {
namespace {

QPushButton* entry(const QString& text, const QString& objectName, QWidget* parent, std::function<void()> action) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(objectName);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QPushButton { text-align: right; color: #3949AB; padding: 2px 4px; }"));
    QObject::connect(button, &QPushButton::clicked, parent, [action = std::move(action)] {
        if (action) action();
    });
    return button;
}

}  // namespace

DeveloperOptionsCard::DeveloperOptionsCard(Callbacks callbacks, QWidget* parent)
    : QWidget(parent), callbacks_(std::move(callbacks)) {
    setObjectName(QStringLiteral("developer_options_card"));
    setAttribute(Qt::WA_TranslucentBackground);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 8, 10, 8);
    column->setSpacing(2);
    auto* heading = new QLabel(QStringLiteral("Developer options"), this);
    QFont font = heading->font();
    font.setBold(true);
    heading->setFont(font);
    heading->setAlignment(Qt::AlignRight);
    column->addWidget(heading);
    column->addWidget(entry(QStringLiteral("Data capture"), QStringLiteral("developer_data_capture"), this,
                            [this] {
                                if (callbacks_.onDataCapture) callbacks_.onDataCapture();
                            }),
                      0, Qt::AlignRight);
    column->addWidget(entry(QStringLiteral("Disable developer options"), QStringLiteral("developer_disable"), this,
                            [this] {
                                if (callbacks_.onDisable) callbacks_.onDisable();
                            }),
                      0, Qt::AlignRight);
}

void DeveloperOptionsCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    card.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    painter.fillPath(card, QColor(255, 255, 255, 235));
    painter.setPen(QPen(QColor(0, 0, 0, 40), 1));
    painter.drawPath(card);
}

QWidget* makeFirmwareBadgeTrailing(bool updating, std::function<void()> onUsbFlash, QWidget* developerCard) {
    auto* trailing = new QWidget;
    trailing->setAttribute(Qt::WA_TranslucentBackground);
    auto* column = new QVBoxLayout(trailing);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* usb = entry(QStringLiteral("Repair or update over USB"), QStringLiteral("usb_flash_entry"), trailing,
                      std::move(onUsbFlash));
    // On the badge's own card, in its colours: white on the page's blue reads at only 3:1.
    const LumenvoleFirmwareBadgeStyle style = LumenvoleFirmwareBadgeStyle::standard();
    usb->setIcon(usbFlashIcon(UsbFlashIcon::usb, style.text, 16));
    usb->setIconSize(QSize(16, 16));
    QFont font = usb->font();
    font.setPixelSize(12);
    usb->setFont(font);
    usb->setStyleSheet(QStringLiteral("QPushButton { text-align: right; color: %1; padding: 2px 4px; }"
                                      "QPushButton:disabled { color: %2; }")
                           .arg(style.text.name(), style.secondaryText.name()));
    usb->setEnabled(!updating);
    QWidget* card = onFirmwareBadgeCard(usb, style, trailing);
    card->setObjectName(QStringLiteral("usb_flash_entry_card"));
    column->addWidget(card, 0, Qt::AlignRight);
    if (developerCard) {
        developerCard->setParent(trailing);
        column->addWidget(developerCard, 0, Qt::AlignRight);
    }
    return trailing;
}

}  // namespace lv
