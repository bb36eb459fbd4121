/*
 * Runs the native colour finder on one JPEG frame off the UI thread and turns its blob centroids
 * into engine visual inputs. checkColorCV() packs the arguments into a QVariantMap and starts a
 * dedicated QThread that calls _checkNativeColorCv(). That call fills fresh buffers through
 * NativeOpenCV and returns the result code, 75 centroid values and a BMP-wrapped debug image. The
 * outcome is posted back to the application object's thread to settle the promise.
 * driveColorVisualInputs() reads those centroids as three colours of five blobs each.
 */
#include "vision/color_detection/color_detection.h"

#include <QCoreApplication>
#include <QThread>
#include <QtEndian>
#include <algorithm>
#include <vector>

#include "native/native_open_cv.h"

namespace lv {
namespace {

// The finder writes into 100 uint16 values, of which only the first kColorCentroidCount are
// returned.
constexpr int kCentroidBufferValues = 100;
constexpr int kFirstUserNeuron = 13;
constexpr int kVisualSlotsPerNeuron = 80;

// An empty key would be "contained" in every connection key.
bool mentions(const QString& connectionKey, const QString& nodeKey) {
    return !nodeKey.isEmpty() && connectionKey.contains(nodeKey);
}

// qToLittleEndian writes sizeof(T) bytes at offset; the header is pre-sized to 54 bytes, so every
// write lands inside it.
template <class T>
void putLittle(QByteArray& bytes, int offset, T value) {
    qToLittleEndian(value, bytes.data() + offset);
}

}  // namespace

QByteArray _addBmpHeader(const QByteArray& pixels) {
    const auto n = static_cast<quint32>(pixels.size());
    QByteArray bmp(54, '\0');
    bmp[0] = 'B';
    bmp[1] = 'M';
    // Standard BMP fields: file size at 2, pixel data offset at 10, info header size 40 at 14,
    // width and height at 18 and 22, one plane, 32 bits per pixel and image size at 34; all other
    // fields stay zero.
    putLittle<quint32>(bmp, 2, 54 + n);
    putLittle<quint32>(bmp, 10, 54);
    putLittle<quint32>(bmp, 14, 40);
    putLittle<qint32>(bmp, 18, 320);
    putLittle<qint32>(bmp, 22, -240);
    putLittle<quint16>(bmp, 26, 1);
    putLittle<quint16>(bmp, 28, 32);
    putLittle<quint32>(bmp, 34, n);
    bmp.append(pixels);
    return bmp;
}

QVariantMap _checkNativeColorCv(const QVariantMap& request, std::shared_ptr<const SymbolResolver> resolver) {
    const QByteArray frame = request.value(QStringLiteral("frameData")).toByteArray();
    const QVariant boxesValue = request.value(QStringLiteral("boundingBoxes"));
    const int activeColors = request.contains(QStringLiteral("activeColors"))
                                 ? request.value(QStringLiteral("activeColors")).toInt()
                                 : 7;
    // Buffers of this check alone, zero-filled, released when it returns.
    std::vector<std::uint8_t> jpeg(frame.begin(), frame.end());
    std::vector<std::uint16_t> centroids(kCentroidBufferValues, 0);
    std::vector<std::uint8_t> debug(kColorDebugImageBytes, 0);
    std::vector<float> boxes;
    if (boxesValue.isValid()) {
        for (const QVariant& value : boxesValue.toList()) boxes.push_back(value.toFloat());
    }
    NativeOpenCV binding(std::move(resolver));
    // Boxes go as a flat float list read four at a time; a trailing group of fewer than four is
    // not counted, and an empty list passes a null pointer.
    const std::int32_t result = binding.findColorInImage(
        jpeg.data(), static_cast<std::uint32_t>(jpeg.size()), centroids.data(), debug.data(),
        boxes.empty() ? nullptr : boxes.data(), static_cast<std::int32_t>(boxes.size() / 4), activeColors);

    QVariantList centroidList;
    centroidList.reserve(kColorCentroidCount);
    for (int k = 0; k < kColorCentroidCount; ++k) centroidList.append(static_cast<int>(centroids[k]));
    return {
        {QStringLiteral("result"), result},
        {QStringLiteral("centroids"), centroidList},
        {QStringLiteral("debugImage"),
         _addBmpHeader(QByteArray(reinterpret_cast<const char*>(debug.data()), static_cast<qsizetype>(debug.size())))},
    };
}

UiFuture<QVariantMap> checkColorCV(const QByteArray& frame, std::optional<QList<float>> boundingBoxes,
                                   int activeColors, std::shared_ptr<const SymbolResolver> resolver) {
    QVariantMap request{{QStringLiteral("frameData"), frame}, {QStringLiteral("activeColors"), activeColors}};
    if (boundingBoxes) {
        QVariantList boxes;
        for (float value : *boundingBoxes) boxes.append(value);
        request.insert(QStringLiteral("boundingBoxes"), boxes);
    }
    UiPromise<QVariantMap> promise;
    // A worker of its own per check: checks never share a thread or a buffer.
    QThread* worker = QThread::create([promise, request, resolver = std::move(resolver)]() mutable {
        QVariantMap result;
        std::exception_ptr error;
        try {
            result = _checkNativeColorCv(request, std::move(resolver));
        } catch (...) {
            error = std::current_exception();
        }
        // The queued call to QCoreApplication::instance() runs the settling lambda from that
        // object's thread's event loop, not on the worker.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [promise, result = std::move(result), error]() mutable {
                if (error)
                    promise.setError(error);
                else
                    promise.setValue(std::move(result));
            },
            Qt::QueuedConnection);
    });
    QObject::connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker->start();
    return promise.future();
}

// Centroids come in groups of five values per blob and five blobs per colour, so colour c's blob b
// starts at c * 25 + b * 5, and value 2 of a group is its area; areas 12, 8 and 40 give 12 + 40 =
// 52, clamped to 50.
double _accumulateColorScores(const QList<int>& centroids, int colour) {
    int sum = 0;
    for (int b = 0; b < 5; ++b) {
        const int i = colour * 25 + b * 5;
        if (i + 4 >= centroids.size()) break;
        if (centroids[i + 2] >= 10) sum += centroids[i + 2];
    }
    return std::clamp(sum, 0, 50);
}

bool _containsColorBlob(const QString& areaText, int x, int w) {
    const QStringList parts = areaText.split(QStringLiteral("_@_"));
    // Only the first part decides "Any"; otherwise the side part is not checked, and the bounds
    // may come in either order.
    if (parts.first() == QStringLiteral("Any")) return true;
    if (parts.size() < 3) return false;
    bool lowOk = false, highOk = false;
    const int a = parts[1].toInt(&lowOk), b = parts[2].toInt(&highOk);
    if (!lowOk || !highOk) return false;
    const double half = w / 2.0;
    const int lo = std::min(a, b), hi = std::max(a, b);
    // Overlap is strict: for "s_@_100_@_200", a blob at x = 90, w = 30 spans 75..105 and counts,
    // while x = 85 spans 70..100 and does not.
    return x + half > lo && x - half < hi;
}

ColorVisualDriveResult driveColorVisualInputs(const OrderedMap<QString, QVariant>& areaTexts,
                                              const QList<int>& centroids, const std::function<void(int)>& clearVisual,
                                              const QString& leftEyeKey, const QStringList& neuronKeys,
                                              const QString& rightEyeKey, const OrderedMap<QString, int>& targets,
                                              const std::function<void(int, double)>& setVisual,
                                              const std::function<void(int, double)>& setVisualPreferenceValue) {
    // Each user neuron, counted from 13, owns 80 consecutive slots, and target picks one of them:
    // k = 0, target 3 gives 13 * 80 + 3 = 1043.
    const auto slotOf = [](int k, int target) { return (kFirstUserNeuron + k) * kVisualSlotsPerNeuron + target; };
    for (int c = 0; c < 3; ++c) {
        const int t = 2 * c;
        for (int k = 0; k < neuronKeys.size(); ++k) {
            // Clearing every neuron's two slots for this colour first leaves zero for neurons that
            // see none of its blobs in this frame.
            clearVisual(slotOf(k, t));
            clearVisual(slotOf(k, t + 1));
        }
        const double score = _accumulateColorScores(centroids, c);
        // Preference values get the score whether or not any blob passes the checks below.
        setVisualPreferenceValue(t, score);
        setVisualPreferenceValue(t + 1, score);
        for (int b = 0; b < 5; ++b) {
            const int i = c * 25 + b * 5;
            if (i + 4 >= centroids.size()) break;
            if (centroids[i + 2] < 10) continue;
            const int x = centroids[i];
            const int w = std::max(centroids[i + 3], 1);
            for (auto it = targets.begin(); it != targets.end(); ++it) {
                const QString& key = it->first;
                const int target = it->second;
                if (target != t && target != t + 1) continue;
                // Keys are matched by substring: only connections that mention either eye, and
                // then only neurons whose key the connection key contains.
                if (!mentions(key, leftEyeKey) && !mentions(key, rightEyeKey)) continue;
                const auto area = areaTexts.find(key);
                if (area == areaTexts.end()) continue;
                if (!_containsColorBlob(area->second.toString(), x, w)) continue;
                for (int k = 0; k < neuronKeys.size(); ++k) {
                    // Every matching blob writes the colour's whole score rather than a value of
                    // its own, so repeated matches write the same number.
                    if (mentions(key, neuronKeys[k])) setVisual(slotOf(k, target), target >= 0 && target <= 5 ? score : 0.0);
                }
            }
        }
    }
    return {};
}

}  // namespace lv
