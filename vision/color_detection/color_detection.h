#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>

#include "core/foundation/ordered.h"
#include "core/foundation/ui_future.h"
#include "native/symbol_resolver.h"

namespace lv {

// Colour blobs (blue, green, red) found by the engine library's colour finder
// in one camera frame, and their drive into the engine's visual inputs.

inline constexpr int kColorCentroidCount = 75;
inline constexpr int kColorDebugImageBytes = 320 * 240 * 4;

// Runs one colour check on a worker thread of its own and settles on the UI
// thread with {"result", "centroids" (75 ints), "debugImage" (a BMP)}. A
// missing native symbol fails the future.
UiFuture<QVariantMap> checkColorCV(const QByteArray& frame, std::optional<QList<float>> boundingBoxes = std::nullopt,
                                   int activeColors = 7,
                                   std::shared_ptr<const SymbolResolver> resolver = SymbolResolver::processImage());

// The worker's part: the native call over zero-filled buffers of its own.
QVariantMap _checkNativeColorCv(const QVariantMap& request,
                                std::shared_ptr<const SymbolResolver> resolver = SymbolResolver::processImage());

// A 32-bit, 320 x 240, top-down BMP around the finder's pixel bytes.
QByteArray _addBmpHeader(const QByteArray& pixels);

struct ColorVisualDriveResult {};

// The blob areas of one colour (0 blue, 1 green, 2 red), areas under 10
// ignored, clamped to 0..50.
double _accumulateColorScores(const QList<int>& centroids, int colour);
// Whether a blob centred at column x, w wide, overlaps the area text
// ("Any", or "<side>_@_<low>_@_<high>").
bool _containsColorBlob(const QString& areaText, int x, int w);

// Writes each colour's score into its visual preference values and into the
// visual inputs of the neurons whose eye connection targets that colour and
// sees one of its blobs in its area; every colour slot is cleared first.
ColorVisualDriveResult driveColorVisualInputs(const OrderedMap<QString, QVariant>& areaTexts,
                                              const QList<int>& centroids, const std::function<void(int)>& clearVisual,
                                              const QString& leftEyeKey, const QStringList& neuronKeys,
                                              const QString& rightEyeKey, const OrderedMap<QString, int>& targets,
                                              const std::function<void(int, double)>& setVisual,
                                              const std::function<void(int, double)>& setVisualPreferenceValue);

}  // namespace lv
