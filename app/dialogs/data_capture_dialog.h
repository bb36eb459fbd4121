#pragma once

#include <QDialog>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

#include "app/services/capture_service.h"
#include "core/foundation/clock.h"
#include "core/foundation/ui_future.h"
#include "vision/provenance.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace lv {

// The one screen through which a developer records, marks and manages capture
// sessions. It drives the page's capture service and shows that service's live
// state; the choices for the next session live only as long as the dialog,
// and a session it started keeps recording when it closes.
class DataCaptureDialog final : public QDialog {
    Q_OBJECT
public:
    struct Environment {
        TimerFactory* timers = nullptr;
        // The object detector's provenance; the application's own when not given.
        std::function<UiFuture<VisionProvenance>()> loadVisionProvenance;
        // Opens a directory with the host's default handler.
        std::function<void(const QString& path)> openDirectory;
    };

    static inline const QStringList kLabels{QStringLiteral("robot_present"), QStringLiteral("no_robot"),
                                            QStringLiteral("color_target"), QStringLiteral("other")};

    DataCaptureDialog(std::shared_ptr<CaptureService> service, QString appVersion, QString buildNumber,
                      bool robotConnected, Environment environment, QWidget* parent = nullptr);
    ~DataCaptureDialog() override;

    // "0.0 KB" below one MiB, else "1.0 MB": one decimal.
    static QString _formatSize(std::int64_t bytes);
    static QString _profileLabel(const std::optional<QString>& profile);

    // The filled button: stops a running session, else starts one from the choices.
    UiFuture<void> startOrStop();
    // The outlined button.
    void markIncident();
    // Redraws what follows the service's state, while the dialog is shown.
    void _refresh();

    const QStringList& labels() const { return labels_; }

private:
    void build();
    void rebuildSessions();
    bool recording() const { return service_->isCapturing(); }
    // Recording or still stopping: stored sessions are left alone until the stop's zip is written.
    bool busy() const { return service_->isCapturing() || service_->isStopping(); }
    CaptureStartOptions optionsWith(const VisionProvenance& provenance) const;

    std::shared_ptr<CaptureService> service_;
    QString appVersion_;
    QString buildNumber_;
    bool robotConnected_;
    Environment env_;
    int listenerId_ = 0;
    std::unique_ptr<TimerHandle> refreshTimer_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

    // The choices for the next session.
    QStringList labels_{QStringLiteral("robot_present")};
    int sampleRate_ = 5;
    QString profile_ = QStringLiteral("training_candidate");
    int preTriggerSeconds_ = 15;
    int postTriggerSeconds_ = 15;
    bool verboseInference_ = false;
    bool simulationSummaries_ = false;

    std::vector<QPushButton*> chips_;
    QLineEdit* notes_ = nullptr;
    QComboBox* profileBox_ = nullptr;
    QLabel* profileDescription_ = nullptr;
    QWidget* debugSection_ = nullptr;
    QComboBox* preBox_ = nullptr;
    QComboBox* postBox_ = nullptr;
    QCheckBox* verboseSwitch_ = nullptr;
    QCheckBox* simSwitch_ = nullptr;
    QComboBox* sampleBox_ = nullptr;
    QLabel* status_ = nullptr;
    QPushButton* startStop_ = nullptr;
    QPushButton* mark_ = nullptr;
    QLabel* sizeWarning_ = nullptr;
    QLabel* path_ = nullptr;
    QPushButton* showInFolder_ = nullptr;
    QVBoxLayout* sessionRows_ = nullptr;
    std::vector<CaptureSessionInfo> shownSessions_;
    bool sessionsShownWhileBusy_ = false;
    QPushButton* cancel_ = nullptr;
};

// Opens the dialog over `parent` without waiting for it to close.
DataCaptureDialog* showDataCaptureDialog(QWidget* parent, std::shared_ptr<CaptureService> service,
                                         const QString& appVersion, const QString& buildNumber, bool robotConnected,
                                         DataCaptureDialog::Environment environment = {});

}  // namespace lv
