/*
 * Builds the live panel through a single builder that the page creates on first use, and renames
 * the robot from that panel. The builder gets a LivePanelPage that bundles the page's state groups
 * with callbacks into the page. Through those callbacks the panel reads dependencies and
 * connection state, gets camera labels and opens the rename dialog. Renaming opens at most one
 * dialog. Its accept callback stops any playing run, sends the new name and then a restart frame
 * over the robot link, resets play and selection state, closes the dialog and reports the result
 * in a snack bar.
 */
#include <QPointer>

#include "app/components/snack_bar.h"
#include "app/dialogs/rename_lumenvole_dialog.h"
#include "app/features/live_panel/live_panel_builder.h"
#include "app/features/live_panel/live_panel_layers.h"
#include "app/pages/designbrain_page_state.h"
#include "canvas/presentation/state/infinite_canvas_controller.h"
#include "core/foundation/app_log.h"
#include "core/foundation/error_text.h"

namespace lv {

// The builder is made on the first call and reused after that, so every build shares one
// LivePanelPage. Its lambdas capture `this` directly, unlike the dialog callbacks below, which go
// through a QPointer.
LivePanelBuilder& DesignBrainPageState::livePanelBuilder() {
    if (!livePanelBuilder_) {
        LivePanelPage page{this, elementKeys, services, play, engine, cards, robotLink,
                           [this]() -> const DesignBrainServices& { return deps(); },
                           [this] { return isRobotConnected(); },
                           [this] { return _activeAiLabelsForCameraOverlay(); },
                           [this] { _showRenameDialog(); }};
        livePanelBuilder_ = std::make_shared<LivePanelBuilder>(std::move(page));
    }
    return *livePanelBuilder_;
}

PersistentLivePanelSubtree* DesignBrainPageState::_buildLivePanel(QSizeF window,
                                                                  std::function<void()> onToggleExpanded) {
    return livePanelBuilder().build(window, std::move(onToggleExpanded));
}

void DesignBrainPageState::_showRenameDialog() {
    // Does nothing while a rename dialog is still tracked or when there is no widget to parent it
    // to, so repeated taps never stack dialogs.
    if (renameDialog_ || !element_) return;
    QPointer<DesignBrainPageState> self(this);
    auto* dialog = new RenameLumenvoleDialog(
        element_,
        [self](const QString& name) {
            if (self) self->_renameLumenvole(name);
        },
        [self] {
            if (self && self->renameDialog_) self->renameDialog_->done(QDialog::Rejected);
        });
    // The dialog deletes itself once it closes. The cancel callback closes it through
    // renameDialog_, not through the local pointer.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    renameDialog_ = dialog;
    dialog->open();
}

void DesignBrainPageState::_renameLumenvole(const QString& name) {
    bool sent = false;
    try {
        // Frames handed to a link that is not open are dropped, so without a
        // robot nothing is sent and the user hears that the rename failed. The
        // restart frame only follows a name the link took: alone it would
        // reboot the robot for nothing.
        // A playing run is stopped first, while the robot still listens.
        play.isPlayingInputActive = false;
        setIsPlayingMenu(false);
        // The && chain short-circuits. Nothing is sent without a connection, and the restart frame
        // goes out only after the name frame, for example "n:Rex;", reports transmitted. sent is
        // true only when both frames were transmitted.
        sent = isRobotConnected() &&
               sendToRobot(QStringLiteral("n:") + name + QStringLiteral(";")) == RobotSendDisposition::transmitted &&
               sendToRobot(QStringLiteral("m:0;0;")) == RobotSendDisposition::transmitted;
        play.pauseButtonShown = false;
        if (const auto& cc = canvas.canvasController) {
            cc->isPlaying = false;
            cc->deselectAll();
        }
        canvas.isDrawTail = false;
        play.livePinNeurons.clear();
        play.livePinNeuronIndex = -1;
        _animateCanvasToReset(true);
        play.plotNeuronIndex1 = -1;
        play.plotNeuronIndex2 = -1;
        if (services.nativec.isSet()) {
            (*services.nativec)->changeIdxSelected(-1);
            (*services.nativec)->changeIdxSelected2(-1);
        }
        setState();
    } catch (...) {
        AppLog::w(QStringLiteral("Renaming the robot failed"), errorText(std::current_exception()));
        // Any exception counts as a failed rename, even if frames had already gone out. The dialog
        // is still closed below.
        sent = false;
    }
    // The dialog closes as Accepted whether or not the name reached the robot; the snack bar
    // carries the result.
    if (renameDialog_) renameDialog_->done(QDialog::Accepted);
    const QString message =
        sent ? QStringLiteral("Renaming to %1... Lumenvole is rebooting.").arg(name)
             : QStringLiteral("Lumenvole could not be renamed to %1: the name did not reach it. Check the connection "
                            "and try again.")
                   .arg(name);
    if (element_) SnackBar::show(element_, message, QColor::fromRgba(kRenameBarColour));
}

}  // namespace lv
