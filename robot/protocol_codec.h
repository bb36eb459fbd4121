#pragma once

#include <QString>
#include <QStringList>
#include <optional>

#include "robot/telemetry.h"

namespace lv {

// The one place that knows the robot's frame texts. Pure functions only, so the
// WebSocket worker and the UI thread can both call it.
//
// Frame grammar: items "key:value;", several numbers in a value separated by ",",
// lower-case keys outward, upper-case keys inward; one text message is one frame.
class RobotProtocolCodec {
public:
    // Every command frame is padded with blanks to this length before it goes out;
    // the robot's receive path flushes on a full buffer.
    static constexpr int kFlushLength = 1450;
    static inline const QString kProtocolHello = QStringLiteral("p:2;");
    static inline const QString kIdleFrame = QStringLiteral("l:0;r:0;s:0;d:0,0,89,0;d:1,0,89,0;d:2,0,89,0;d:3,0,89,0;");
    static inline const QString kFirmwareVersionRequest = QStringLiteral("v:1;");
    static inline const QStringList kKnownGoodFirmwareVersions{QStringLiteral("V1.0.0"), QStringLiteral("V1.1.0"),
                                                               QStringLiteral("V1.2.0")};
    static inline const QString kKnownGoodFirmwareText = QStringLiteral("V1.0.0, V1.1.0, or V1.2.0");

    // "p:2;", then the padded idle frame: what goes out as soon as the socket opens.
    static QStringList connectHandshakeFrames();
    // The idle frame padded to the flush length.
    static QString padForFlush();
    // Blanks appended up to the flush length; a longer frame is left alone.
    static QString padToFlushLength(const QString& frame);
    static QString motorCommand(int left, int right, int speaker, int aux);
    static QString ledCommand(int index, int red, int green, int blue);

    // Never fails: unreadable numbers become 0 or drop the reading. Without a
    // protocol version, version-2 items are tried first and the version-1 form after.
    static TelemetryEvent decode(const QString& frame, std::optional<int> protocolVersion = std::nullopt);
    // n of a "P:n;" frame.
    static std::optional<int> protocolHelloReplyVersion(const QString& frame);
    static bool isKnownGoodFirmwareVersion(const QString& version);
};

}  // namespace lv
