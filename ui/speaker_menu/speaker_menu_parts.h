#pragma once

#include <QColor>
#include <QString>
#include <QVariantAnimation>
#include <QWidget>

namespace lv {

// The picker's two tabs on a rounded grey bar: the chosen tab is a white pill
// with a soft shadow and a black caption, the other a grey caption.
class SpeakerTabBar final : public QWidget {
    Q_OBJECT
public:
    explicit SpeakerTabBar(QWidget* parent = nullptr);
    void setSelectedTab(int tab);
    int selectedTab() const { return selected_; }
    QRectF tabRect(int tab) const;

signals:
    void pressedDown();
    void releasedUp();
    // The pointer went down and up on this tab.
    void tabTapped(int tab);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    int tabAt(QPointF point) const;
    int selected_ = 0;
    int pressed_ = -1;
};

// "Octave" above a switch between "Low" and "High"; the knob slides to the
// active side, whose caption is black.
class OctaveSwitch final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSlideMs = 200;
    explicit OctaveSwitch(QWidget* parent = nullptr);
    // Moves the knob; slides it when `animate`, else jumps.
    void setOctave(int octave, bool animate);
    int octave() const { return octave_; }
    QRectF trackRect() const;

signals:
    void pressedDown();
    void releasedUp();
    void toggled();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    int octave_ = 0;
    double knob_ = 0;  // 0 on Low, 1 on High
    bool down_ = false;
    QVariantAnimation slide_;
};

}  // namespace lv
