/*
 * Plays sounds through Qt Multimedia with one media player and its own output per play, kept in a
 * map from handle to Voice until release tears them down. Until initialize has set the engine
 * flag, loads yield null, plays yield kNoAudioHandle, and stop, fade, scheduled stop and looping
 * do nothing. A load only checks that the file exists and records a load id, and a play refuses
 * any source whose id has been disposed. A voice is released on end of media, invalid media or a
 * player error.
 */
#include "audio/qt_audio_service.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QTimer>
#include <QUrl>
#include <QVariantAnimation>
#include <stdexcept>

#include "core/foundation/assets.h"

namespace lv {

QtAudioService::QtAudioService(QObject* parent) : QObject(parent) {}

QtAudioService::~QtAudioService() {
    while (!voices_.empty()) release(voices_.begin()->first);
}

bool QtAudioService::outputAvailable() { return !QMediaDevices::defaultAudioOutput().isNull(); }

UiFuture<void> QtAudioService::initialize() {
    // A repeat call after a start that worked does nothing. After a failed start initialized_
    // stays false, so the next call runs the start again.
    if (initialized_) return readyFuture();
    return runAsFuture([this] {
        engine_ = true;
        // The media back-ends keep their scratch files in the temporary folder.
        const QString temp = QDir::tempPath();
        if (!QDir().mkpath(temp)) throw std::runtime_error(("cannot create " + temp).toStdString());
        // The sounds are MP3: the FFmpeg back-end decodes them with what the
        // multimedia package brings; the GStreamer one needs plug-ins that may be missing.
        if (!qEnvironmentVariableIsSet("QT_MEDIA_BACKEND")) qputenv("QT_MEDIA_BACKEND", "ffmpeg");
        hasOutput_ = outputAvailable();
        initialized_ = true;
        qDebug().noquote() << (hasOutput_ ? QStringLiteral("Audio engine initialised")
                                          : QStringLiteral("Audio engine initialised without an output: sounds are silent"));
    });
}

UiFuture<AudioSourcePtr> QtAudioService::loadAsset(const QString& path) {
    if (!engine_) return readyFuture<AudioSourcePtr>(nullptr);
    const QString file = assetPath(path);
    if (!QFileInfo(file).isFile())
        return failedFuture<AudioSourcePtr>(
            std::make_exception_ptr(std::runtime_error(("missing sound asset " + path).toStdString())));
    // Load ids start at 1 and never repeat, so the id of a disposed source never comes back into
    // loaded_.
    auto source = std::make_shared<AudioSource>(AudioSource{path, file, ++lastLoad_});
    loaded_.insert(source->loadId);
    return readyFuture(source);
}

UiFuture<AudioHandle> QtAudioService::play(const AudioSourcePtr& source, bool looping) {
    if (!engine_ || !source || !loaded_.count(source->loadId)) return readyFuture(kNoAudioHandle);
    // The handle is taken even when no output exists. Stop and fade on such a handle then find no
    // voice and do nothing.
    const AudioHandle handle = ++lastHandle_;
    // Asked at every play: an output unplugged since the start must not be used.
    if (!outputAvailable()) return readyFuture(handle);

    Voice voice;
    voice.player = new QMediaPlayer(this);
    voice.output = new QAudioOutput(voice.player);
    voice.player->setAudioOutput(voice.output);
    voice.player->setLoops(looping ? QMediaPlayer::Infinite : 1);
    connect(voice.player, &QMediaPlayer::mediaStatusChanged, this, [this, handle](QMediaPlayer::MediaStatus status) {
        if (status == QMediaPlayer::EndOfMedia || status == QMediaPlayer::InvalidMedia) release(handle);
    });
    connect(voice.player, &QMediaPlayer::errorOccurred, this, [this, handle] { release(handle); });
    voice.player->setSource(QUrl::fromLocalFile(source->file));
    // Taken before the emplace, because the map holds its own copy of voice.
    QMediaPlayer* player = voice.player;
    voices_.emplace(handle, voice);
    player->play();
    return readyFuture(handle);
}

void QtAudioService::release(AudioHandle handle) {
    const auto it = voices_.find(handle);
    if (it == voices_.end()) return;
    // Copied out and erased first, so a second release of the same handle, coming from a player
    // signal, finds nothing.
    Voice voice = it->second;
    voices_.erase(it);
    if (voice.fade) voice.fade->stop(), voice.fade->deleteLater();
    if (voice.stopTimer) voice.stopTimer->stop(), voice.stopTimer->deleteLater();
    if (voice.player) {
        // Disconnected before the stop, so that the stop cannot reach the status handler and run
        // release again.
        voice.player->disconnect(this);
        voice.player->stop();
        // Deleted later: this may run inside one of the player's own signals.
        voice.player->deleteLater();
    }
}

void QtAudioService::stop(AudioHandle handle) {
    if (!engine_) return;
    release(handle);
}

void QtAudioService::fadeVolume(AudioHandle handle, int durationMs, double volume) {
    if (!engine_) return;
    const auto it = voices_.find(handle);
    if (it == voices_.end() || !it->second.output) return;
    Voice& voice = it->second;
    // A new fade replaces a running one and starts from the output's current volume, so the volume
    // does not jump.
    if (voice.fade) voice.fade->stop(), voice.fade->deleteLater();
    auto* fade = new QVariantAnimation(this);
    fade->setStartValue(static_cast<double>(voice.output->volume()));
    fade->setEndValue(volume);
    fade->setDuration(std::max(0, durationMs));
    // Guarded, so once the output has gone with its player the animation no longer sets a volume.
    QPointer<QAudioOutput> output = voice.output;
    connect(fade, &QVariantAnimation::valueChanged, this, [output](const QVariant& value) {
        if (output) output->setVolume(static_cast<float>(value.toDouble()));
    });
    voice.fade = fade;
    fade->start();
}

void QtAudioService::scheduleStop(AudioHandle handle, int delayMs) {
    if (!engine_) return;
    const auto it = voices_.find(handle);
    if (it == voices_.end()) return;
    Voice& voice = it->second;
    // A later call replaces the timer. A delay below 0 counts as 0.
    if (voice.stopTimer) voice.stopTimer->deleteLater();
    voice.stopTimer = new QTimer(this);
    voice.stopTimer->setSingleShot(true);
    // stop goes through release, which also removes this timer.
    connect(voice.stopTimer, &QTimer::timeout, this, [this, handle] { stop(handle); });
    voice.stopTimer->start(std::max(0, delayMs));
}

void QtAudioService::setLooping(AudioHandle handle) {
    if (!engine_) return;
    const auto it = voices_.find(handle);
    if (it != voices_.end() && it->second.player) it->second.player->setLoops(QMediaPlayer::Infinite);
}

UiFuture<void> QtAudioService::disposeSource(const AudioSourcePtr& source) {
    // Only forgets the load id. Voices already playing from the source play on, and later plays of
    // it yield kNoAudioHandle.
    if (engine_ && source) loaded_.erase(source->loadId);
    return readyFuture();
}

}  // namespace lv
