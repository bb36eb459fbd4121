#include "app/features/firmware_badge/developer_options_card.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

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

}  // namespace lv
