/*
 * Lets the user set up and run capture sessions on a CaptureService, and lists the sessions
 * already on disk. build lays out the widgets once, and each control writes its choice into a
 * member and then calls _refresh. _refresh also runs on every service notification and on a
 * one-second timer. It sets texts and enabled states from whether a recording is running, and
 * rebuilds the session rows only when what it shows has changed. Starting runs as a coroutine that
 * loads vision provenance first. A shared alive_ token lets late callbacks and the coroutine see
 * that the dialog is gone.
 */
#include "app/dialogs/data_capture_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

#include "app/components/settings_card_parts.h"
#include "core/foundation/app_log.h"
#include "core/foundation/error_text.h"
#include "core/foundation/ui_coroutine.h"

namespace lv {
namespace {

// The scrolled column is fixed to this width, and the dialog opens 60 pixels wider than it.
constexpr int kContentWidth = 560;
// Colours are ARGB with full alpha and are read through QColor::fromRgba.
constexpr QRgb kRecordingRed = 0xFFD32F2F;
constexpr QRgb kWarningOrange = 0xFFEF6C00;

// Profile identifiers handed to the service in the start options and compared with each listed
// session's captureProfile; any other value gets the generic label.
const QString kTrainingCandidate = QStringLiteral("training_candidate");
const QString kDebugIncident = QStringLiteral("debug_incident");

enum class Glyph { recordDot, stopSquare, folder, box, trash };

// Small flat icons drawn here, so they look the same whatever icon theme the host has.
QIcon glyphIcon(Glyph glyph, QColor colour) {
    // Every glyph is drawn in this 36 by 36 space with a 3-pixel round-capped pen, so outlines
    // keep a few pixels clear of the edge.
    QPixmap pixmap(36, 36);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(colour, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    switch (glyph) {
        case Glyph::recordDot:
            // Filled shapes drop the pen, so their edge is the brush alone and matches the
            // outlined glyphs' size.
            p.setPen(Qt::NoPen);
            p.setBrush(colour);
            p.drawEllipse(QRectF(8, 8, 20, 20));
            break;
        case Glyph::stopSquare:
            p.setPen(Qt::NoPen);
            p.setBrush(colour);
            p.drawRoundedRect(QRectF(9, 9, 18, 18), 2, 2);
            break;
        case Glyph::folder: {
            QPainterPath path;
            // The tab runs from x 5 to 14 at y 10 and slopes down to the body's top at y 13; the
            // body spans x 5 to 31 and reaches y 28.
            path.moveTo(5, 10);
            path.lineTo(14, 10);
            path.lineTo(17, 13);
            path.lineTo(31, 13);
            path.lineTo(31, 28);
            path.lineTo(5, 28);
            path.closeSubpath();
            p.drawPath(path);
            break;
        }
        case Glyph::box:
            // A 24 by 15 body sits under a lid 28 wide, which overhangs it by 2 on each side; the
            // short line across the body is its handle.
            p.drawRect(QRectF(6, 14, 24, 15));
            p.drawRect(QRectF(4, 8, 28, 6));
            p.drawLine(QPointF(14, 20), QPointF(22, 20));
            break;
        case Glyph::trash:
            // The lid line is drawn first, then a three-segment handle above it, then a can that
            // narrows from x 10 to 26 at the top to x 12 to 24 at the bottom.
            p.drawLine(QPointF(7, 10), QPointF(29, 10));
            p.drawLine(QPointF(14, 10), QPointF(15, 6));
            p.drawLine(QPointF(15, 6), QPointF(21, 6));
            p.drawLine(QPointF(21, 6), QPointF(22, 10));
            p.drawLine(QPointF(10, 10), QPointF(12, 30));
            p.drawLine(QPointF(12, 30), QPointF(24, 30));
            p.drawLine(QPointF(24, 30), QPointF(26, 10));
            break;
    }
    return QIcon(pixmap);
}

// A pixelSize of 0 keeps the inherited font size; bold is set in both cases, so false clears an
// inherited bold.
QLabel* textLabel(const QString& text, QWidget* parent, bool bold = false, int pixelSize = 0) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setBold(bold);
    if (pixelSize > 0) font.setPixelSize(pixelSize);
    label->setFont(font);
    return label;
}

// Only the WindowText role changes, which is the role a QLabel draws its text with.
void colour(QLabel* label, QRgb rgb) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, QColor::fromRgba(rgb));
    label->setPalette(palette);
}

// A labelled drop-down whose items carry their values.
QComboBox* labelledBox(const QString& label, const std::vector<std::pair<QString, QVariant>>& items,
                       const QVariant& current, const QString& objectName, QWidget* parent, QLayout* into) {
    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    column->addWidget(textLabel(label, parent));
    auto* box = new QComboBox(parent);
    box->setObjectName(objectName);
    for (const auto& [text, value] : items) box->addItem(text, value);
    // findData gives -1 when `current` is not among the items; the max then selects the first
    // item, so the box never starts blank. The handlers are connected after this call, so this
    // selection runs none of them.
    box->setCurrentIndex(std::max(0, box->findData(current)));
    column->addWidget(box);
    // The column is added only to a box layout, with stretch 1, so boxes placed side by side share
    // the row's width equally.
    if (auto* vertical = qobject_cast<QBoxLayout*>(into)) vertical->addLayout(column, 1);
    return box;
}

// A switch with a title and a subtitle under it.
QCheckBox* switchRow(const QString& title, const QString& subtitle, bool checked, const QString& objectName,
                     QWidget* parent, QVBoxLayout* into) {
    auto* box = new QCheckBox(title, parent);
    box->setObjectName(objectName);
    box->setChecked(checked);
    into->addWidget(box);
    auto* sub = textLabel(subtitle, parent);
    // The subtitle is indented 24 pixels and greyed so that it reads as part of the switch above
    // it.
    sub->setContentsMargins(24, 0, 0, 4);
    colour(sub, 0xFF616161);
    into->addWidget(sub);
    return box;
}

}  // namespace

DataCaptureDialog::DataCaptureDialog(std::shared_ptr<CaptureService> service, QString appVersion, QString buildNumber,
                                     bool robotConnected, Environment environment, QWidget* parent)
    : QDialog(parent),
      service_(std::move(service)),
      appVersion_(std::move(appVersion)),
      buildNumber_(std::move(buildNumber)),
      robotConnected_(robotConnected),
      env_(std::move(environment)) {
    // Each hook the caller left empty falls back to the system: the system timer factory, the real
    // provenance loader, and the desktop's handler for a local folder URL.
    if (!env_.timers) env_.timers = &TimerFactory::system();
    if (!env_.loadVisionProvenance) env_.loadVisionProvenance = [] { return loadVisionProvenance(); };
    if (!env_.openDirectory)
        env_.openDirectory = [](const QString& path) { QDesktopServices::openUrl(QUrl::fromLocalFile(path)); };
    setObjectName(QStringLiteral("data_capture_dialog"));
    setWindowTitle(QStringLiteral("Data capture"));
    setModal(true);
    // build must run before the listener and timer are set up, because _refresh reads every widget
    // it creates.
    build();

    // The callbacks hold only a weak copy of the token. Once the destructor resets alive_, any
    // notification or tick that still arrives does nothing.
    std::weak_ptr<bool> alive = alive_;
    listenerId_ = service_->addListener([this, alive] {
        if (!alive.expired()) _refresh();
    });
    refreshTimer_ = env_.timers->periodic(1000, [this, alive] {
        if (!alive.expired()) _refresh();
    });
    // The first refresh runs at once instead of a second later. refreshSessions asks the service
    // to reload its list, which a later notification or tick then shows.
    _refresh();
    service_->refreshSessions();
}

DataCaptureDialog::~DataCaptureDialog() {
    // The dialog never stops a session: it only lets go of the service.
    alive_.reset();
    // The token is reset first so that nothing fired during teardown touches the dialog; then the
    // timer and the listener are released.
    refreshTimer_.reset();
    service_->removeListener(listenerId_);
}

// Below 1 MiB the size is shown in KB with one decimal, for example 1536 bytes gives "1.5 KB" and
// 500 gives "0.5 KB"; from 1048576 bytes it is MB, giving "1.0 MB".
QString DataCaptureDialog::_formatSize(std::int64_t bytes) {
    if (bytes < 1048576) return QString::number(double(bytes) / 1024.0, 'f', 1) + QStringLiteral(" KB");
    return QString::number(double(bytes) / 1048576.0, 'f', 1) + QStringLiteral(" MB");
}

// An empty optional compares unequal to both identifiers, so a session with no profile falls
// through to "Capture profile".
QString DataCaptureDialog::_profileLabel(const std::optional<QString>& profile) {
    if (profile == kTrainingCandidate) return QStringLiteral("Training candidate");
    if (profile == kDebugIncident) return QStringLiteral("Debug incident");
    return QStringLiteral("Capture profile");
}

// Lays out a fixed-width scrolled column above a Cancel row that stays outside the scroll area.
// Each control starts from its member's current value, and its handler writes the new value back
// before refreshing.
void DataCaptureDialog::build() {
    auto* outer = new QVBoxLayout(this);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(scroll);
    content->setFixedWidth(kContentWidth);
    auto* column = new QVBoxLayout(content);
    column->setSpacing(10);

    column->addWidget(textLabel(QStringLiteral("Data capture"), content, true, 20));

    auto* chipRow = new QHBoxLayout;
    chipRow->setSpacing(6);
    for (const QString& label : kLabels) {
        auto* chip = new QPushButton(label, content);
        chip->setObjectName(QStringLiteral("capture_label_") + label);
        chip->setCheckable(true);
        chip->setStyleSheet(QStringLiteral(
            "QPushButton { border: 1px solid #9E9E9E; border-radius: 10px; padding: 3px 12px; background: white; }"
            "QPushButton:checked { background: #C5CAE9; border-color: #3949AB; color: #1A237E; }"
            "QPushButton:disabled { color: #9E9E9E; border-color: #E0E0E0; }"));
        // The checked state is set before connecting, so restoring a selection does not run the
        // toggle handler.
        chip->setChecked(labels_.contains(label));
        connect(chip, &QPushButton::toggled, this, [this, label](bool selected) {
            // removeAll followed by append keeps one entry per label and puts a newly selected
            // label last. optionsWith sorts the labels, while markIncident takes the earliest one
            // still selected.
            labels_.removeAll(label);
            if (selected) labels_.append(label);
            _refresh();
        });
        chips_.push_back(chip);
        chipRow->addWidget(chip);
    }
    chipRow->addStretch(1);
    column->addLayout(chipRow);

    column->addWidget(textLabel(QStringLiteral("Notes"), content));
    notes_ = new QLineEdit(content);
    notes_->setObjectName(QStringLiteral("capture_notes"));
    notes_->setPlaceholderText(QStringLiteral("Notes"));
    column->addWidget(notes_);

    auto* profileRow = new QHBoxLayout;
    profileBox_ = labelledBox(QStringLiteral("Capture profile"),
                              {{QStringLiteral("Training candidate"), kTrainingCandidate},
                               {QStringLiteral("Debug incident"), kDebugIncident}},
                              profile_, QStringLiteral("capture_profile"), content, profileRow);
    column->addLayout(profileRow);
    connect(profileBox_, &QComboBox::currentIndexChanged, this, [this] {
        const QVariant value = profileBox_->currentData();
        // When no item is current the data is invalid, and the profile falls back to training
        // candidate.
        profile_ = value.isValid() ? value.toString() : kTrainingCandidate;
        _refresh();
    });
    profileDescription_ = textLabel(QString(), content);
    profileDescription_->setObjectName(QStringLiteral("capture_profile_description"));
    column->addWidget(profileDescription_);

    // This section is shown only for the debug incident profile; _refresh toggles its visibility.
    debugSection_ = new QWidget(content);
    auto* debugColumn = new QVBoxLayout(debugSection_);
    debugColumn->setContentsMargins(0, 0, 0, 0);
    auto* windows = new QHBoxLayout;
    const std::vector<std::pair<QString, QVariant>> seconds{
        {QStringLiteral("5s"), 5}, {QStringLiteral("15s"), 15}, {QStringLiteral("30s"), 30}, {QStringLiteral("60s"), 60}};
    preBox_ = labelledBox(QStringLiteral("Time before trigger"), seconds, preTriggerSeconds_,
                          QStringLiteral("capture_pre_trigger"), debugSection_, windows);
    postBox_ = labelledBox(QStringLiteral("Time after trigger"), seconds, postTriggerSeconds_,
                           QStringLiteral("capture_post_trigger"), debugSection_, windows);
    debugColumn->addLayout(windows);
    connect(preBox_, &QComboBox::currentIndexChanged, this, [this] {
        // 15 seconds is the fallback when no item is current; the pre and post windows are chosen
        // independently.
        preTriggerSeconds_ = preBox_->currentData().isValid() ? preBox_->currentData().toInt() : 15;
        _refresh();
    });
    connect(postBox_, &QComboBox::currentIndexChanged, this, [this] {
        postTriggerSeconds_ = postBox_->currentData().isValid() ? postBox_->currentData().toInt() : 15;
        _refresh();
    });
    verboseSwitch_ = switchRow(QStringLiteral("Verbose inference evidence"),
                               QStringLiteral("Adds pre-NMS candidates and preprocessing decisions; increases capture size."),
                               verboseInference_, QStringLiteral("capture_verbose_inference"), debugSection_, debugColumn);
    simSwitch_ = switchRow(QStringLiteral("Simulation summaries"),
                           QStringLiteral("Optional summaries at no more than 2 per second."), simulationSummaries_,
                           QStringLiteral("capture_sim_summaries"), debugSection_, debugColumn);
    connect(verboseSwitch_, &QCheckBox::toggled, this, [this](bool on) {
        verboseInference_ = on;
        _refresh();
    });
    connect(simSwitch_, &QCheckBox::toggled, this, [this](bool on) {
        simulationSummaries_ = on;
        _refresh();
    });
    column->addWidget(debugSection_);

    auto* sampleRow = new QHBoxLayout;
    // 0 stands for every frame; the value goes to the start options as sampleFps, and 5 is the
    // fallback when no item is current.
    sampleBox_ = labelledBox(QStringLiteral("Frame sample rate"),
                             {{QStringLiteral("1 frame per second"), 1},
                              {QStringLiteral("5 frames per second"), 5},
                              {QStringLiteral("All frames"), 0}},
                             sampleRate_, QStringLiteral("capture_sample_rate"), content, sampleRow);
    column->addLayout(sampleRow);
    connect(sampleBox_, &QComboBox::currentIndexChanged, this, [this] {
        sampleRate_ = sampleBox_->currentData().isValid() ? sampleBox_->currentData().toInt() : 5;
        _refresh();
    });

    // The status label is bold red and is shown only while recording, when _refresh fills in the
    // elapsed time, frames and size.
    status_ = textLabel(QString(), content, true);
    status_->setObjectName(QStringLiteral("capture_status"));
    colour(status_, kRecordingRed);
    column->addWidget(status_);

    auto* buttons = new QHBoxLayout;
    startStop_ = new QPushButton(content);
    startStop_->setObjectName(QStringLiteral("capture_start_stop"));
    // As the default button, Start/Stop is what Enter presses; Cancel turns its auto-default off
    // so that it cannot take Enter instead.
    startStop_->setDefault(true);
    startStop_->setStyleSheet(QStringLiteral(
        "QPushButton { background: #3949AB; color: white; border-radius: 16px; padding: 8px 18px; font-weight: bold; }"));
    connect(startStop_, &QPushButton::clicked, this, [this] {
        // The click keeps no handle on the coroutine, so a failure to start or stop is reported
        // only in the log.
        startOrStop().onSettledWith([](std::exception_ptr error) {
            if (error) AppLog::w(QStringLiteral("Data capture start or stop failed: ") + errorText(error));
        });
    });
    mark_ = new QPushButton(content);
    mark_->setObjectName(QStringLiteral("capture_mark"));
    mark_->setStyleSheet(QStringLiteral(
        "QPushButton { border: 1px solid #3949AB; color: #3949AB; border-radius: 16px; padding: 8px 18px; }"
        "QPushButton:disabled { border-color: #BDBDBD; color: #9E9E9E; }"));
    connect(mark_, &QPushButton::clicked, this, [this] { markIncident(); });
    buttons->addWidget(startStop_);
    buttons->addWidget(mark_);
    buttons->addStretch(1);
    column->addLayout(buttons);

    // The text is fixed; whether it shows is decided on each refresh by the service's
    // capturesOverWarningSize.
    sizeWarning_ = textLabel(QStringLiteral("Captures use more than 500 MB. Delete sessions you no longer need."), content);
    sizeWarning_->setObjectName(QStringLiteral("capture_size_warning"));
    colour(sizeWarning_, kWarningOrange);
    column->addWidget(sizeWarning_);

    auto* divider = new QFrame(content);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    column->addWidget(divider);
    column->addWidget(textLabel(QStringLiteral("Capture sessions"), content, true));
    path_ = textLabel(QString(), content);
    path_->setObjectName(QStringLiteral("capture_path"));
    path_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(path_);
    showInFolder_ = new QPushButton(glyphIcon(Glyph::folder, QColor(0xFF3949AB)), QStringLiteral("Show in folder"), content);
    showInFolder_->setObjectName(QStringLiteral("capture_show_in_folder"));
    showInFolder_->setFlat(true);
    // The folder is looked up when the button is clicked, so the click follows any change in the
    // service's path.
    connect(showInFolder_, &QPushButton::clicked, this, [this] { env_.openDirectory(service_->capturesPath()); });
    column->addWidget(showInFolder_, 0, Qt::AlignLeft);
    // This layout holds only the session rows, which rebuildSessions empties and fills again.
    sessionRows_ = new QVBoxLayout;
    sessionRows_->setSpacing(2);
    column->addLayout(sessionRows_);
    column->addStretch(1);

    scroll->setWidget(content);
    outer->addWidget(scroll, 1);
    auto* actions = new QHBoxLayout;
    actions->addStretch(1);
    cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    cancel_->setObjectName(QStringLiteral("capture_cancel"));
    cancel_->setAutoDefault(false);
    // showDataCaptureDialog sets WA_DeleteOnClose, so Cancel, through reject, also deletes the
    // dialog.
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    actions->addWidget(cancel_);
    outer->addLayout(actions);
    resize(kContentWidth + 60, 720);
}

void DataCaptureDialog::rebuildSessions() {
    // Items are taken from the front until none remain. Widgets go by deleteLater, so a row whose
    // own button click led here is destroyed only after control returns to the event loop.
    while (QLayoutItem* item = sessionRows_->takeAt(0)) {
        if (QWidget* widget = item->widget()) widget->deleteLater();
        delete item;
    }
    // Busy is read once for every row, so all recover and delete buttons agree; the rows are
    // rebuilt when it changes.
    const bool idle = !busy();
    for (const CaptureSessionInfo& info : shownSessions_) {
        // Rows are parented to the widget that owns the session layout, which is the scrolled
        // content.
        auto* row = new QWidget(sessionRows_->parentWidget());
        row->setObjectName(QStringLiteral("capture_session_") + info.name);
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(4, 2, 4, 2);
        auto* text = new QVBoxLayout;
        text->setSpacing(0);
        auto* title = textLabel(info.name, row);
        title->setWordWrap(false);
        text->addWidget(title);
        // For example: "Debug incident · 2.3 MB", followed for a partial session by " ·
        // Interrupted session" when it is valid, or by its problem text (empty when there is none)
        // when it is not.
        QString subtitle = _profileLabel(info.captureProfile) + QStringLiteral(" · ") + _formatSize(info.sizeBytes);
        if (info.isPartial)
            subtitle += QStringLiteral(" · ") +
                        (info.isValid ? QStringLiteral("Interrupted session") : info.problem.value_or(QString()));
        auto* sub = textLabel(subtitle, row, false, 11);
        colour(sub, 0xFF616161);
        text->addWidget(sub);
        layout->addLayout(text, 1);
        // The name is copied so that each button acts on its own session, whatever rows are built
        // later.
        const QString name = info.name;
        if (info.isPartial) {
            auto* recover = new QToolButton(row);
            recover->setObjectName(QStringLiteral("capture_recover"));
            recover->setToolTip(QStringLiteral("Recover and export"));
            recover->setIcon(glyphIcon(Glyph::box, QColor(0xFF3949AB)));
            recover->setAutoRaise(true);
            // Recovery is offered only for a partial session that is valid, and only while the
            // service is idle.
            recover->setEnabled(idle && info.isValid);
            connect(recover, &QToolButton::clicked, this, [this, name] {
                service_->recoverSession(name).onSettledWith([name](std::exception_ptr error) {
                    if (error)
                        AppLog::w(QStringLiteral("Capture session %1 could not be recovered: %2").arg(name, errorText(error)));
                });
                // A session that failed to finish is listed again with what became of it.
                service_->refreshSessions();
            });
            layout->addWidget(recover);
        }
        auto* remove = new QToolButton(row);
        remove->setObjectName(QStringLiteral("capture_delete"));
        remove->setToolTip(QStringLiteral("Delete capture"));
        remove->setIcon(glyphIcon(Glyph::trash, QColor(0xFF616161)));
        remove->setAutoRaise(true);
        remove->setEnabled(idle);
        // Deleting asks for no confirmation, and its result is not observed; the row goes when the
        // service's list no longer holds the session.
        connect(remove, &QToolButton::clicked, this, [this, name] { service_->deleteSession(name); });
        layout->addWidget(remove);
        sessionRows_->addWidget(row);
    }
}

// Runs on every control change, service notification and timer tick. It only sets texts,
// visibility and enabled states, and rebuilds the session rows only when the list or the busy
// state differs from what was last shown.
void DataCaptureDialog::_refresh() {
    const bool isRecording = recording();
    for (QPushButton* chip : chips_) chip->setEnabled(!isRecording);
    notes_->setEnabled(!isRecording);
    profileBox_->setEnabled(!isRecording);
    // The debug profile switches the description, shows the trigger-window section, and renames
    // Mark to "Freeze incident".
    const bool debug = profile_ == kDebugIncident;
    profileDescription_->setText(
        debug ? QStringLiteral("Rolling incident window. Local only and never training data. A trigger keeps the 15 "
                               "seconds before and after it.")
              : QStringLiteral("Start/stop session for explicitly reviewed training candidates. Local only, never "
                               "uploaded automatically; maximum 15 minutes or 1 GB."));
    debugSection_->setVisible(debug);
    for (QWidget* control : std::initializer_list<QWidget*>{preBox_, postBox_, verboseSwitch_, simSwitch_, sampleBox_})
        control->setEnabled(!isRecording);

    status_->setVisible(isRecording);
    if (isRecording)
        status_->setText(_strings().captureStatus(int(service_->elapsedMilliseconds() / 1000),
                                                  int(service_->frameCount()), _formatSize(service_->bytesUsed())));
    startStop_->setText(isRecording ? QStringLiteral("Stop capture") : QStringLiteral("Start capture"));
    startStop_->setIcon(glyphIcon(isRecording ? Glyph::stopSquare : Glyph::recordDot,
                                  isRecording ? QColor(Qt::white) : QColor(0xFFFF5252)));
    mark_->setText(debug ? QStringLiteral("Freeze incident") : QStringLiteral("Mark"));
    mark_->setEnabled(isRecording);
    sizeWarning_->setVisible(service_->capturesOverWarningSize());

    const QString path = service_->capturesPath();
    // The path is shown only once the service is initialized, but the folder button below is
    // judged on the path alone.
    path_->setText(QStringLiteral("Path") + QStringLiteral(": ") + (service_->isInitialized() ? path : QString()));
    // Enabled only for a non-empty path that does not begin with "browser-".
    showInFolder_->setEnabled(!path.isEmpty() && !path.startsWith(QLatin1String("browser-")));
    const std::vector<CaptureSessionInfo> sessions = service_->sessions();
    // The list and the busy state shown are compared, so rows are rebuilt both when sessions
    // change and when the buttons' enabled state must follow busy.
    if (sessions != shownSessions_ || busy() != sessionsShownWhileBusy_) {
        shownSessions_ = sessions;
        sessionsShownWhileBusy_ = busy();
        rebuildSessions();
    }
    // Cancel is disabled while recording, so this button cannot close the dialog during a capture.
    cancel_->setEnabled(!isRecording);
}

// Camera source, the 320 by 240 size and the detector name are fixed. Labels are sorted, so the
// order they were selected in does not reach the options. Notes are trimmed, and the trigger
// windows become whole seconds.
CaptureStartOptions DataCaptureDialog::optionsWith(const VisionProvenance& provenance) const {
    CaptureStartOptions options;
    options.appVersion = appVersion_;
    options.buildNumber = buildNumber_;
    options.cameraSource = QStringLiteral("robot-mjpeg");
    options.width = 320;
    options.height = 240;
    options.sampleFps = sampleRate_;
    options.robotConnected = robotConnected_;
    options.colorDetectorImpl = QStringLiteral("native_opencv");
    options.visionProvenance = provenance;
    options.captureProfile = profile_;
    QStringList sorted = labels_;
    std::sort(sorted.begin(), sorted.end());
    options.labels = sorted;
    options.notes = notes_->text().trimmed();
    options.preTrigger = std::chrono::seconds(preTriggerSeconds_);
    options.postTrigger = std::chrono::seconds(postTriggerSeconds_);
    options.verboseInference = verboseInference_;
    options.simState = simulationSummaries_;
    return options;
}

UiFuture<void> DataCaptureDialog::startOrStop() {
    // A local copy of the shared pointer keeps the service alive across the awaits, even if the
    // dialog is deleted meanwhile.
    auto service = service_;
    // While capturing, a press only stops; no options are read.
    if (service->isCapturing()) {
        co_await service->stop();
        co_return;
    }
    std::weak_ptr<bool> alive = alive_;
    // The choices are taken when the button is pressed, not when the provenance is ready.
    const int sampleRate = sampleRate_;
    const VisionProvenance provenance = co_await env_.loadVisionProvenance();
    // If the dialog was deleted while the provenance loaded, nothing starts, because optionsWith
    // would read freed members.
    if (alive.expired()) co_return;
    // optionsWith reads the members as they are after the await; the sample rate kept from before
    // the await then replaces the one it read.
    CaptureStartOptions options = optionsWith(provenance);
    options.sampleFps = sampleRate;
    co_await service->start(options);
}

void DataCaptureDialog::markIncident() {
    // The label is the earliest one still selected, or "other" when none is; the notes go with it,
    // trimmed.
    const QString label = labels_.isEmpty() ? QStringLiteral("other") : labels_.first();
    service_->mark(label, notes_->text().trimmed());
}

DataCaptureDialog* showDataCaptureDialog(QWidget* parent, std::shared_ptr<CaptureService> service,
                                         const QString& appVersion, const QString& buildNumber, bool robotConnected,
                                         DataCaptureDialog::Environment environment) {
    auto* dialog = new DataCaptureDialog(std::move(service), appVersion, buildNumber, robotConnected,
                                         std::move(environment), parent);
    // The dialog deletes itself when it closes, so the returned pointer is valid only until then.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // open shows the dialog window-modal and returns at once, so the caller is not blocked.
    dialog->open();
    return dialog;
}

}  // namespace lv
