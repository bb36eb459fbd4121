#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>

namespace lv {

// The look shared by the side cards and the pickers shown on them.
namespace cardstyle {
inline constexpr QRgb kAccent = 0xFFFD8164;
QFont emojiFont(double pixelSize);
QFont textFont(double pixelSize, int weight = QFont::Normal);
}  // namespace cardstyle

// How a round tile draws the content of its circle.
using TileIconPainter = std::function<void(QPainter&, const QRectF& circle)>;

// A round choice with a caption card overlapping its lower edge: the mode,
// preset and target tiles of the settings cards, the voices and instruments
// of the sound picker. Filled with the accent colour when selected. It
// reports the pointer going down and a tap (the pointer released over it);
// the owner decides the order of sound and choice.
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
    // The caption as drawn: one line, or two broken between words when one
    // cannot hold it; only a label too long for two lines is cut short.
    QStringList captionLines() const;

signals:
    void pressedDown(QPointF local, QPointF global);
    void releasedUp(QPointF local, QPointF global);
    void tapped(QPointF local, QPointF global);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    static QFont captionFont();

    Look look_;
    QString icon_;
    QString label_;
    bool selected_ = false;
    bool down_ = false;
    TileIconPainter iconPainter_;
};

}  // namespace lv
