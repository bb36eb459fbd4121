#pragma once

#include <QColor>
#include <QElapsedTimer>
#include <QString>
#include <QTimer>
#include <QVariantAnimation>
#include <QWidget>
#include <functional>

#include "app/controllers/neuron_tuning.h"

namespace lv {

// The tune card's own controls. Each paints itself from what the card last
// gave it and reports gestures through its callbacks.

// A white pill with the behaviour's name and a drop-down arrow.
class BehaviourButton final : public QWidget {
public:
    explicit BehaviourButton(QWidget* parent = nullptr);
    void setText(const QString& text);
    std::function<void()> onTap;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QString text_;
};

// A press-and-hold pill: down, up on it, or up elsewhere (cancelled).
class TestInputButton final : public QWidget {
public:
    static constexpr QRgb kIdle = 0xFF1996FC, kPressed = 0xFF0E7ACC;
    explicit TestInputButton(QWidget* parent = nullptr);
    void setPressed(bool pressed);
    std::function<void()> onDown, onUp, onCancel;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QVariantAnimation fill_;
    bool pressed_ = false;
};

// One behaviour of the menu: its icon above its name; the current one filled.
class BehaviourTile final : public QWidget {
public:
    BehaviourTile(QString name, QString icon, QWidget* parent = nullptr);
    const QString& name() const { return name_; }
    void setCurrent(bool current);
    bool isCurrent() const { return current_; }
    std::function<void()> onTap;

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QString name_, icon_;
    bool current_ = false;
    bool pressed_ = false;
};

// A raised button that acts on a press, and on a long press does something else.
class ListenButton final : public QWidget {
public:
    static constexpr int kLongPressMs = 500;
    explicit ListenButton(QWidget* parent = nullptr);
    void setListening(bool listening);
    std::function<void()> onPress, onLongPress;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QTimer longPress_;
    bool listening_ = false;
    bool longPressed_ = false;
};

// One motion input: its emoji above its name.
class MotionChoice final : public QWidget {
public:
    MotionChoice(QString name, QString emoji, QWidget* parent = nullptr);
    const QString& name() const { return name_; }
    void setChosen(bool chosen);
    bool isChosen() const { return chosen_; }
    std::function<void()> onTap;

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QString name_, emoji_;
    bool chosen_ = false;
};

// The style pill: green "Excitatory" or red "Inhibitory" with a knob that
// holds the neuron's symbol and flashes when the neuron spikes.
class StylePill final : public QWidget {
public:
    static constexpr QRgb kExcitatory = 0xFF55EE55, kInhibitory = 0xFFFF4444;
    struct Look {
        bool excitatory = true;
        QString behaviour;
        int delayMs = 100;
        QString boundKeyLabel;
        TuneNeuronSymbolGeometry geometry;
        bool flashes = false;  // a spike notifier is given
    };
    explicit StylePill(QWidget* parent = nullptr);
    void setLook(const Look& look);
    // The neuron's last spike time: a new one starts the knob's flash.
    void spiked(std::int64_t lastSpikeMs);
    // The knob's symbol colour now.
    QColor symbolColour() const;
    double knobLeft() const { return knobLeft_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    Look look_;
    QVariantAnimation slide_;
    QVariantAnimation flash_;
    double knobLeft_ = 106;
    std::optional<std::int64_t> lastSpike_;
};

}  // namespace lv
