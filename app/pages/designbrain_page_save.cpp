// Saving the brain on the page as a new version-2 document with a square
// thumbnail. The gathering is done by gatherBrainDocument, the writing by the
// persistence layer.
#include <QBuffer>
#include <QCloseEvent>
#include <QDebug>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QProgressDialog>
#include <QSysInfo>
#include <chrono>

#include "app/controllers/brain_document_gather.h"
#include "app/dialogs/library_prompts.h"
#include "app/state/engine_mutations.h"
#include "app/state/state_error.h"
#include "app/pages/designbrain_page_state.h"
#include "canvas/presentation/state/infinite_canvas_controller.h"
#include "core/brain_codec/brain_codec.h"
#include "core/brain_codec/brain_document_reader.h"
#include "core/foundation/app_log.h"
#include "core/foundation/error_text.h"
#include "core/foundation/file_error.h"
#include "core/foundation/ui_coroutine.h"
#include "native/engine_buffers.h"
#include "persistence/brain_file_store.h"

namespace lv {
namespace {

// Wall-clock microseconds since the epoch; a save takes this value once and uses it for both the
// file path and the document.
std::int64_t microsNow() {
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

// A brain was loaded while the save waited: what is on the canvas is no
// longer the brain the user asked to save under this title.
struct LoadBeganDuringSave : std::runtime_error {
    LoadBeganDuringSave() : std::runtime_error("another brain was opened while it was being saved") {}
};

// Settles after `ms` on the page's guard; fails when the page drops it.
struct DelayPromise {
    // The shared pointer is held by the scheduled callback, so this promise lives until that
    // callback has run or has been dropped.
    UiPromise<void> promise;
    ~DelayPromise() { promise.setError(std::make_exception_ptr(std::runtime_error("the page went away"))); }
};

}  // namespace

// Returns the largest square that fits the picture, centred on the picture's middle moved by (tx,
// ty), then clamped to stay inside it. For a 1000 by 600 picture with tx = 100, the side is 600
// and left is 500 + 100 - 300 = 300; with tx = 300, left would be 500 and clamps to 400.
QRectF DesignBrainPageState::_brainSquareRect(QSizeF picture, double tx, double ty) {
    const double w = picture.width(), h = picture.height();
    const double side = std::min(w, h);
    const double left = std::clamp(w / 2.0 + tx - side / 2.0, 0.0, w - side);
    const double top = std::clamp(h / 2.0 + ty - side / 2.0, 0.0, h - side);
    return QRectF(left, top, side, side);
}

// Each failure path (bad PNG, non-finite offsets, an empty square, an encoding error, or an
// exception) returns the uncropped input, so a failed crop still leaves a thumbnail.
QByteArray DesignBrainPageState::_cropScreenshotToBrainSquare(const QByteArray& png, double tx, double ty) const {
    try {
        QImage image;
        if (!image.loadFromData(png, "PNG") || image.isNull()) return png;
        if (!std::isfinite(tx) || !std::isfinite(ty)) return png;
        const QRectF source = _brainSquareRect(QSizeF(image.size()), tx, ty);
        // The side is truncated to whole pixels, so a side below 1 gives up on the crop.
        const int n = static_cast<int>(source.width());
        if (n <= 0) return png;
        QImage square(n, n, QImage::Format_ARGB32_Premultiplied);
        square.fill(Qt::transparent);
        {
            // The painter lives in its own scope so that it has finished with the square before
            // the square is saved.
            QPainter painter(&square);
            painter.drawImage(QRectF(0, 0, source.width(), source.height()), image, source);
        }
        QByteArray out;
        QBuffer buffer(&out);
        if (!buffer.open(QIODevice::WriteOnly) || !square.save(&buffer, "PNG") || out.isEmpty()) return png;
        return out;
    } catch (...) {
        return png;
    }
}

QString DesignBrainPageState::_captureDiagnosticContext(const QString& path, double pixelRatio) const {
    const auto& controller = canvas.canvasController;
    // Whole numbers get ".0" appended, so 2 prints as "2.0", while 1.5 and exponent forms print
    // unchanged.
    QString ratio = QString::number(pixelRatio, 'g', 15);
    if (!ratio.contains(QLatin1Char('.')) && !ratio.contains(QLatin1Char('e'))) ratio += QStringLiteral(".0");
    return QStringLiteral("path=%1 platform=%2 pixelRatio=%3 nodes=%4 edges=%5 annotations=%6")
        .arg(path, QSysInfo::productType(), ratio)
        .arg(controller ? controller->nodes.size() : 0)
        .arg(controller ? controller->edges.size() : 0)
        .arg(document.brainAnnotations.size());
}

// Without a current continuation epoch, this returns an empty path at once. Otherwise the save is
// tracked as a page resource under "brain_save".
UiFuture<QString> DesignBrainPageState::saveCurrentBrain(const QString& title, const QString& description) {
    const auto epoch = _captureContinuationEpoch();
    if (!epoch) return readyFuture(QString());
    UiFuture<QString> future = _saveCurrentBrain(title, description, *epoch);
    _trackResourceFuture(QStringLiteral("brain_save"), future.asVoid());
    return future;
}

// A coroutine that checks, after every await, whether the page is gone or stale (returning an
// empty path) and whether another brain was loaded (throwing). The user's view is saved before the
// canvas is moved for the thumbnail and restored at the end, unless a load took over.
UiFuture<QString> DesignBrainPageState::_saveCurrentBrain(QString title, QString description, std::int64_t epoch) {
    QPointer<DesignBrainPageState> self(this);
    const auto gone = [&] { return !self || !self->_isContinuationCurrent(epoch); };
    const int generation = document.loadGeneration;
    const auto checkNoLoadBegan = [&] {
        if (document.loadGeneration != generation) throw LoadBeganDuringSave();
    };
    // Each wait makes its own promise; the scheduled callback holds it until the delay elapses.
    const auto wait = [this](int ms) {
        auto delay = std::make_shared<DelayPromise>();
        UiFuture<void> future = delay->promise.future();
        _scheduleDelayed(ms, [delay] { delay->promise.setValue(); });
        return future;
    };

    QPointer<SavingBrainDialog> dialog;
    if (element_) {
        dialog = new SavingBrainDialog(element_);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->show();
    }
    const auto& controller = canvas.canvasController;
    // Taken before zoomReset and pan, so the user's own zoom and position can be put back after
    // the capture.
    const Matrix4 userTransform = controller ? controller->matrix() : Matrix4::identity();
    const double userScale = controller ? controller->scale() : 1.0;
    std::int64_t saveMicros = microsNow();

    bool saved = false;
    QString path;
    std::exception_ptr failure;
    try {
        if (!controller) throw StateError("the canvas is not set up");
        const QString documents = co_await deps_.host->documentsDirectory();
        if (gone()) co_return QString();
        checkNoLoadBegan();
        const QString folder = brainsFolderIn(documents);
        if (!QDir().mkpath(folder)) throw FileError(FileError::Action::makeFolder, folder);
        // The save timestamp goes into the file name, which makes each save a new file rather than
        // an overwrite.
        path = newBrainFilePath(folder, title, saveMicros);

        // The thumbnail is taken at the reset zoom, shifted 60 to the left unless the page is
        // known to be portrait.
        controller->zoomReset();
        if (!geometry.isPortrait.value_or(false)) controller->pan(QPointF(-60, 0));

        QByteArray thumbnail;
        try {
            const Matrix4 beforeHome = controller->matrix();
            _animateCanvasToReset(false);
            // Elements 12 and 13 of the matrix after the reset animation are passed to the crop as
            // the square's offset.
            const double tx = controller->matrix()[12], ty = controller->matrix()[13];
            // Two short waits give the canvas time to paint in its new position before the
            // capture, with the page and load checks repeated after each one.
            co_await wait(50);
            if (gone()) co_return QString();
            checkNoLoadBegan();
            co_await wait(20);
            if (gone()) co_return QString();
            checkNoLoadBegan();
            QByteArray captured;
            // A capture hook, when one is set, takes precedence over rendering the page element.
            if (captureScreenshotRegion) {
                captured = captureScreenshotRegion();
            } else if (element_) {
                QImage image(element_->size(), QImage::Format_ARGB32_Premultiplied);
                image.setDevicePixelRatio(1.0);
                image.fill(Qt::transparent);
                element_->render(&image);
                QBuffer buffer(&captured);
                buffer.open(QIODevice::WriteOnly);
                image.save(&buffer, "PNG");
            }
            // The matrix from before the reset animation is put back once the image has been
            // taken.
            controller->transform().setValue(beforeHome);
            if (!captured.isEmpty()) thumbnail = _cropScreenshotToBrainSquare(captured, tx, ty);
        } catch (const LoadBeganDuringSave&) {
            throw;
        } catch (...) {
            if (gone()) co_return QString();
            const auto error = std::current_exception();
            AppLog::e(QStringLiteral("Brain thumbnail live capture error: ") +
                          _captureDiagnosticContext(QStringLiteral("saved-brain-thumbnail"), 1.0),
                      errorText(error));
            thumbnail.clear();
        }
        qDebug().noquote() << QStringLiteral("💾 SAVE: encoding JSON...");

        auto& statics = DesignBrainPageStatics::instance();
        EngineBuffers* buffers = services.engineMemory ? services.engineMemory->engineBuffers() : nullptr;
        const BrainDocumentSources sources{controller->nodes,
                                           controller->edges,
                                           document,
                                           engine.mapDelayNeuronList,
                                           engine.mapRhytmicNeuronList,
                                           engine.mapCountingNeuronList,
                                           *statics.mapSensoryNeuron,
                                           *statics.mapAreaSize,
                                           *canvas.syntheticNeurons,
                                           canvas.rawSyntheticNeurons,
                                           engineCurrents(buffers),
                                           engineWeights(buffers),
                                           geometry.screenWidth,
                                           geometry.screenHeight,
                                           element_ ? element_->devicePixelRatioF() : 1.0};
        const BrainDocumentContent content = gatherBrainDocument(sources, title, description, saveMicros, thumbnail);
        // The gathered content goes out as legacy JSON and is decoded again as a version-2 map.
        Json v2 = BrainCodec::decode(content.toLegacyJson()).toV2Map();
        // A document the loader would refuse is never written.
        prepareBrainDocument(v2, geometry.screenWidth, geometry.screenHeight);
        const std::string text = encodeBrainDocument(v2);
        const QString json = QString::fromStdString(text);
        qDebug().noquote() << QStringLiteral("💾 SAVE: JSON encoded OK (%1 chars)").arg(json.size());

        // If the page goes away after this write, the file stays on disk but the caller gets an
        // empty path.
        writeFileAtomically(path, QByteArray::fromStdString(text));
        if (gone()) co_return QString();
        qDebug().noquote() << QStringLiteral("💾 SAVE: file written to ") + path;
        // The capture service is given the same JSON text that was written to the file.
        statics.captureService()->updateBrainFileContent(json);
        saved = true;
    } catch (...) {
        // A page that is gone or stale ends the save silently, with no message to the user.
        if (gone()) co_return QString();
        failure = std::current_exception();
        qDebug().noquote() << QStringLiteral("⚠️ SAVE ERROR: ") + errorText(failure);
    }

    // After a load the view is the loaded brain's, not the one this save took.
    if (document.loadGeneration == generation) {
        try {
            controller->transform().setValue(userTransform);
            controller->setScale(userScale);
        } catch (...) {
        }
    }
    if (dialog) dialog->finish();
    // When the save did not succeed, the user is told the reason; a non-blank title is quoted
    // after trimming, so "  Crab " gives ' as "Crab"'.
    if (!clearDocumentDirtyAfterSuccessfulSave(saved, [this] { _setCleanBaseline(); }))
        _tellUser(QStringLiteral("The brain could not be saved%1: %2.")
                      .arg(title.trimmed().isEmpty() ? QString() : QStringLiteral(" as \"%1\"").arg(title.trimmed()),
                           plainErrorText(failure)));
    try {
        // The menu is reset to index 0 and the nucleus is set up again after every save, and any
        // failure of either is ignored.
        rightToolbarCallback({{QStringLiteral("menuIdx"), 0}});
    } catch (...) {
    }
    try {
        initializeNucleus();
    } catch (...) {
    }
    // The repaint waits for a zero-delay callback and happens only if the page still exists, is
    // not quiesced and is still mounted.
    _scheduleDelayed(0, [self] {
        if (self && !self->lifecycle._isQuiesced && self->mounted()) self->setState();
    });
    co_return saved ? path : QString();
}

}  // namespace lv
