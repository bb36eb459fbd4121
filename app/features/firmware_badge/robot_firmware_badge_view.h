#pragma once

#include <QDialog>
#include <QWidget>
#include <functional>

#include "app/features/firmware_badge/robot_firmware_badge_presentation.h"
#include "ui/theme/lumenvole_tokens.h"

namespace lv {

// Draws one badge presentation: the version box, then what its surface shows,
// then `trailing`. Each control carries its key as object name.
class RobotFirmwareBadgeView final : public QWidget {
    Q_OBJECT
public:
    struct Callbacks {
        std::function<void()> onBadgeTap;
        std::function<void()> onUpdatePressed;
        std::function<void()> onRetryProbe;
    };

    RobotFirmwareBadgeView(RobotFirmwareBadgePresentation presentation, Callbacks callbacks,
                           QWidget* trailing = nullptr, QWidget* parent = nullptr);

    const RobotFirmwareBadgePresentation& presentation() const { return presentation_; }
    // The theme's badge style, or the standard one when the theme carries no tokens.
    static LumenvoleFirmwareBadgeStyle styleOf(const QWidget* widget);
    // A version as the badge writes it: trimmed, without the "V" or "v" before its number.
    static QString shownVersion(const QString& version);
    // "v" + app version, a line break and "v" + firmware version, trailing blanks removed.
    static QString badgeText(const QString& appVersion, const QString& firmwareVersion);

private:
    QWidget* buildBadge(const LumenvoleFirmwareBadgeStyle& style);
    QWidget* buildOtaControls(const LumenvoleFirmwareBadgeStyle& style);

    RobotFirmwareBadgePresentation presentation_;
    Callbacks callbacks_;
};

// `content` on the badge's own card, as the controls under the badge stand:
// the page's blue under them leaves no grey or purple text readable.
QWidget* onFirmwareBadgeCard(QWidget* content, const LumenvoleFirmwareBadgeStyle& style, QWidget* parent = nullptr);

// Asks before the update starts; accepted means Update.
class RobotFirmwareUpdateConfirmDialog final : public QDialog {
    Q_OBJECT
public:
    explicit RobotFirmwareUpdateConfirmDialog(int batteryPercent, QWidget* parent = nullptr);
};

}  // namespace lv
