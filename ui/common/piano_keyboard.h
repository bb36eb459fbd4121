#pragma once

#include <QColor>
#include <QVariantAnimation>
#include <QWidget>
#include <array>

namespace lv {

// One octave of piano keys, 360 x 150, without captions: seven white keys and
// five black keys over them, each with a black border and rounded lower
// corners. The key of the lit note is filled with the accent colour.
class PianoKeyboard : public QWidget {
    Q_OBJECT
public:
    struct Look {
        double blackKeyWidth = 0.7;  // as a share of a white key's step
        int fadeMs = 0;              // how long a key takes to change colour; 0 at once
    };
    explicit PianoKeyboard(Look look, QWidget* parent = nullptr);

    // -1 (or any other value outside 0..11) lights no key.
    void setLitNote(int note, bool animate = false);
    int litNote() const { return lit_; }
    // The semitone under a point, or -1; black keys lie over the white ones.
    int noteAt(QPointF point) const;
    QRectF keyRect(int note) const;

signals:
    // The pointer went down on a key, and came up after that.
    void pressedDown();
    void releasedUp();
    // The pointer went down and up on the same key.
    void noteTapped(int note);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QColor restingColor(int note) const;
    QColor shownColor(int note) const;

    Look look_;
    int lit_ = -1;
    int pressed_ = -1;
    std::array<QColor, 12> from_{};
    double fade_ = 1;  // 0 shows `from_`, 1 the colours of the lit note
    QVariantAnimation fadeAnimation_;
};

}  // namespace lv
