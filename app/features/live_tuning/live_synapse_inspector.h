#pragma once

#include <QFrame>
#include <QPointer>
#include <QString>
#include <functional>

#include "app/features/live_tuning/live_tuning_availability.h"

class QLabel;
class QPushButton;
class QSlider;
class QToolButton;

namespace lv {

// One or more lines of text cut with an ellipsis after the last allowed line.
class LiveSynapseElidedText final : public QWidget {
public:
    explicit LiveSynapseElidedText(QWidget* parent = nullptr);
    void setText(const QString& text, int maxLines = 1);
    const QString& text() const { return text_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    int maxLines_ = 1;
};

// The live weight tuning card for one connection: its title and weight on the
// first row with the run's state, a slider and a cut/restore button on the
// second. It holds no state of its own: whoever shows it sets it up again
// whenever the inspected connection or the run changes.
class LiveSynapseInspector final : public QFrame {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 48;
    static constexpr int kCompactRowHeight = 44;
    static constexpr int kMinTapSize = 44;

    struct Setup {
        QString title;
        double weight = 0;
        LiveTuningAvailability availability;
        bool cut = false;
        std::function<void()> onClose;
        std::function<void(double)> onWeightChanged;
        std::function<void()> onCutOrRestore;
        bool compact = false;
    };

    explicit LiveSynapseInspector(Setup setup, QWidget* parent = nullptr);
    void setUp(Setup setup);
    const Setup& setup() const { return setup_; }

    // The weight as the card shows it: rounded to a whole percent within 0..100.
    static int roundedWeight(double weight);
    // Only a run that is running or parked may have its weights edited.
    static bool isEditable(const LiveTuningAvailability& availability);
    // The sentence under the title for this state; empty when there is none.
    static QString explanation(LiveTuningAvailabilityKind kind);

    static inline const QString kStartingExplanation =
        QStringLiteral("Preparing simulation — editing will unlock when the current run is ready.");
    static inline const QString kSuspendedExplanation = QStringLiteral("Simulation paused — editing this parked run.");
    static inline const QString kRobotLockedTooltip = QStringLiteral(
        "Live weight tuning is available only in simulation. Disconnect Lumenvole to tune this connection during Play.");

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void apply();

    Setup setup_;
    QWidget* firstRow_;
    QWidget* secondRow_;
    LiveSynapseElidedText* title_;
    LiveSynapseElidedText* explanation_;
    QLabel* percent_;
    QWidget* spinner_;
    QWidget* lock_;
    QToolButton* close_;
    QSlider* slider_;
    QPushButton* cutRestore_;
};

}  // namespace lv
