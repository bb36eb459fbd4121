/*
 * Turns one typed line into a change on the simulated robot, its OTA receiver or its camera, and
 * returns the text to print. execute splits the trimmed line into a command word, the raw
 * remainder and the space-separated arguments. Each branch checks its argument count and parses
 * its numbers before it touches anything; a line no branch takes falls through to the shared "?
 * ... (try "help")" answer. Small name tables, read through lookUp, map console words onto OTA
 * modes, card colours and card places, and help lists the same words. Settings are written
 * straight into the structures the robot and its endpoints hold, so a change is in place as soon
 * as execute returns.
 */
#include "tools/robot-sim/sim_console.h"

#include <QStringList>
#include <array>
#include <utility>

#include "tools/robot-sim/simulated_robot.h"
#include "tools/robot-sim/ws_session.h"

namespace lv::sim {
namespace {

// Console words for the capability modes; these must match the words help() prints. The array size
// must equal the entry count, because a shorter list would leave a null key at the end for lookUp
// to compare against.
const std::array<std::pair<const char*, OtaCapabilityMode>, 9> kCapabilityModes{{
    {"advertise", OtaCapabilityMode::advertise},
    {"no-receipt-schema", OtaCapabilityMode::noReceiptSchema},
    {"error-json", OtaCapabilityMode::errorWithJson},
    {"error-plain", OtaCapabilityMode::errorWithoutJson},
    {"html-404", OtaCapabilityMode::html404},
    {"bad-json", OtaCapabilityMode::badJson},
    {"silent", OtaCapabilityMode::silent},
    {"head-then-silence", OtaCapabilityMode::headThenSilence},
    {"endless-body", OtaCapabilityMode::endlessBody},
}};

// Console words for the upload modes, twelve entries, kept in step with help() in the same way as
// the capability table.
const std::array<std::pair<const char*, OtaUploadMode>, 12> kUploadModes{{
    {"accept", OtaUploadMode::accept},
    {"bytes-one-short", OtaUploadMode::bytesOneShort},
    {"upper-case-sha", OtaUploadMode::upperCaseSha},
    {"error-json", OtaUploadMode::errorWithJson},
    {"error-plain", OtaUploadMode::errorWithoutJson},
    {"bad-json", OtaUploadMode::badJson},
    {"silent-after-body", OtaUploadMode::silentAfterBody},
    {"reset-after-body", OtaUploadMode::resetAfterBody},
    {"unchanged-generation", OtaUploadMode::unchangedGeneration},
    {"head-then-silence", OtaUploadMode::headThenSilence},
    {"endless-answer", OtaUploadMode::endlessAnswer},
    {"stop-reading", OtaUploadMode::stopReading},
}};

// Card colours for "camera card"; qRgb builds an opaque colour, which is later wrapped in QColor.
const std::array<std::pair<const char*, QRgb>, 3> kCardColours{{
    {"red", qRgb(220, 40, 40)},
    {"green", qRgb(40, 190, 70)},
    {"blue", qRgb(40, 80, 220)},
}};

const std::array<std::pair<const char*, CameraCard::Place>, 3> kCardPlaces{{
    {"left", CameraCard::Place::left},
    {"middle", CameraCard::Place::middle},
    {"right", CameraCard::Place::right},
}};

// Linear search with an exact, case-sensitive compare. mode is written only on a match, so an
// unknown word such as "ota upload Accept" leaves the current mode untouched. The template also
// serves the QRgb and Place tables.
template <typename Mode, std::size_t N>
bool lookUp(const std::array<std::pair<const char*, Mode>, N>& table, const QString& name, Mode& mode) {
    for (const auto& [key, value] : table)
        if (name == QLatin1String(key)) {
            mode = value;
            return true;
        }
    return false;
}

// Same contract as lookUp: value is written only when the whole text parses, so "12x" fails and
// value keeps what it held before.
bool toInt(const QString& text, int& value) {
    bool ok = false;
    const int parsed = text.toInt(&ok);
    if (ok) value = parsed;
    return ok;
}

}  // namespace

QString SimConsole::help() {
    return QStringLiteral(
        "commands:\n"
        "  send <text>              send a text frame (the rest of the line, as typed)\n"
        "  binary <hex>             send a binary message\n"
        "  garbage                  write bytes that are no WebSocket frame\n"
        "  close <code> [reason]    close the WebSocket with a code from 1000 to 1023\n"
        "  drop                     cut the TCP connection without a close frame\n"
        "  freeze | thaw            stop or resume all traffic, pongs and camera included\n"
        "  refuse | accept          refuse or accept new connections\n"
        "  restart <ms>             drop everything and be unreachable for a while\n"
        "  telemetry <hz>           telemetry rate, 0 stops it\n"
        "  protocol <1|2>           protocol version of the hello reply and the telemetry\n"
        "  version <text> | noversion   firmware version reply, or none\n"
        "  hello on|off             answer the protocol hello or not\n"
        "  mic <freq> <vol> | distance <cm> | battery <adc> | flags <xyz|off>\n"
        "  ota capability <advertise|no-receipt-schema|error-json|error-plain|html-404|bad-json|silent|\n"
        "                  head-then-silence|endless-body>\n"
        "  ota upload <accept|bytes-one-short|upper-case-sha|error-json|error-plain|bad-json|\n"
        "              silent-after-body|reset-after-body|unchanged-generation|head-then-silence|\n"
        "              endless-answer|stop-reading>\n"
        "  ota status <code>        status of the error modes\n"
        "  camera fps <n> | camera bad <every> | camera drop <after> | camera cut\n"
        "  camera card <red|green|blue> <left|middle|right> | camera card none | camera hues\n"
        "                           a card on a grey wall, the bare wall, or the cycling hues\n"
        "  camera image <file>      stream a photo (JPEG, PNG...), framed to 320 x 240\n"
        "  log                      frames received so far\n"
        "  help");
}

// section(' ', 1) keeps everything after the first space exactly as typed, while args drops empty
// parts; "close 1001 bye" gives args ["1001", "bye"] and the reason "bye". value is shared by the
// branches, but each branch reads it only after its own toInt has succeeded.
QString SimConsole::execute(const QString& line) {
    const QString trimmed = line.trimmed();
    const QString command = trimmed.section(QLatin1Char(' '), 0, 0);
    const QString rest = trimmed.section(QLatin1Char(' '), 1);
    const QStringList args = rest.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    RobotSettings& settings = robot_.settings();
    // Built up front so that every failing branch answers with the same echo of the trimmed line.
    const QString bad = QStringLiteral("? %1 (try \"help\")").arg(trimmed);
    int value = 0;

    // A blank line prints nothing and changes nothing.
    if (command.isEmpty()) return QString();
    if (command == QStringLiteral("help")) return help();
    if (command == QStringLiteral("send") && !rest.isEmpty()) {
        // mid(5) skips the five characters "send " and keeps any further spaces as typed; the
        // rest.isEmpty() check guarantees there is text after the command.
        robot_.sendFrame(line.trimmed().mid(5));
        return QStringLiteral("sent");
    }
    if (command == QStringLiteral("binary") && args.size() == 1) {
        // The hex is not checked here; whatever fromHex makes of it is sent.
        robot_.sendBinary(QByteArray::fromHex(args[0].toLatin1()));
        return QStringLiteral("sent");
    }
    if (command == QStringLiteral("garbage")) {
        // The explicit length of 10 is needed because the literal holds a NUL byte, and without it
        // the array would end there.
        robot_.sendRawBytes(QByteArray("\x8f\xff\x00garbage", 10));
        return QStringLiteral("garbage written");
    }
    // The code must parse and pass isSendableCloseCode. Everything after the code becomes the
    // reason, which may be empty.
    if (command == QStringLiteral("close") && !args.isEmpty() && toInt(args[0], value) && isSendableCloseCode(value)) {
        robot_.closeSessions(value, rest.section(QLatin1Char(' '), 1));
        return QStringLiteral("closing with %1").arg(value);
    }
    if (command == QStringLiteral("drop")) {
        robot_.dropSessions();
        return QStringLiteral("dropped");
    }
    if (command == QStringLiteral("freeze") || command == QStringLiteral("thaw")) {
        robot_.setFrozen(command == QStringLiteral("freeze"));
        return command == QStringLiteral("freeze") ? QStringLiteral("frozen") : QStringLiteral("thawed");
    }
    if (command == QStringLiteral("refuse") || command == QStringLiteral("accept")) {
        const bool accepting = command == QStringLiteral("accept");
        // Refusing always succeeds; accepting fails only when the listeners cannot bind again.
        if (!robot_.setAccepting(accepting)) return QStringLiteral("could not listen again");
        return accepting ? QStringLiteral("accepting") : QStringLiteral("refusing");
    }
    // Zero milliseconds is allowed and reopens on the timer's next turn; a negative value falls
    // through to bad.
    if (command == QStringLiteral("restart") && args.size() == 1 && toInt(args[0], value) && value >= 0) {
        robot_.restart(value);
        return QStringLiteral("restarting");
    }
    // A rate of 0 stops the telemetry timer.
    if (command == QStringLiteral("telemetry") && args.size() == 1 && toInt(args[0], value) && value >= 0) {
        robot_.setTelemetryHz(value);
        return QStringLiteral("telemetry at %1 Hz").arg(value);
    }
    // Only a lower bound is checked: any value of 2 or more selects the itemised telemetry format
    // in sendTelemetry.
    if (command == QStringLiteral("protocol") && args.size() == 1 && toInt(args[0], value) && value >= 1) {
        settings.protocolVersion = value;
        return QStringLiteral("protocol %1").arg(value);
    }
    // Setting a version also turns its reply back on after "noversion".
    if (command == QStringLiteral("version") && args.size() == 1) {
        settings.firmwareVersion = args[0];
        settings.answerVersion = true;
        return QStringLiteral("version %1").arg(args[0]);
    }
    if (command == QStringLiteral("noversion")) {
        settings.answerVersion = false;
        return QStringLiteral("no version reply");
    }
    if (command == QStringLiteral("hello") && args.size() == 1 &&
        (args[0] == QStringLiteral("on") || args[0] == QStringLiteral("off"))) {
        settings.answerHello = args[0] == QStringLiteral("on");
        return QStringLiteral("hello %1").arg(args[0]);
    }
    // Both numbers are parsed before either is stored, so a half-valid line such as "mic 440 x"
    // changes neither.
    if (command == QStringLiteral("mic") && args.size() == 2) {
        bool a = false, b = false;
        const double freq = args[0].toDouble(&a), vol = args[1].toDouble(&b);
        if (!a || !b) return bad;
        settings.telemetry.micFrequency = freq;
        settings.telemetry.micVolume = vol;
        return QStringLiteral("mic %1 %2").arg(freq).arg(vol);
    }
    if (command == QStringLiteral("distance") && args.size() == 1) {
        bool ok = false;
        const double cm = args[0].toDouble(&ok);
        if (!ok) return bad;
        settings.telemetry.distanceCm = cm;
        return QStringLiteral("distance %1").arg(cm);
    }
    if (command == QStringLiteral("battery") && args.size() == 1 && toInt(args[0], value)) {
        settings.telemetry.batteryAdc = value;
        return QStringLiteral("battery %1").arg(value);
    }
    // The three characters themselves are not checked; sendTelemetry sends flags only when there
    // are exactly three, so clearing them stops the flags item.
    if (command == QStringLiteral("flags") && args.size() == 1) {
        if (args[0] == QStringLiteral("off"))
            settings.telemetry.motionFlags.clear();
        else if (args[0].size() == 3)
            settings.telemetry.motionFlags = args[0];
        else
            return bad;
        return QStringLiteral("flags %1").arg(args[0]);
    }
    // Needs exactly two arguments. A known subcommand with an unknown word or a status outside
    // 100..599 returns bad and leaves the settings as they were.
    if (command == QStringLiteral("ota") && args.size() == 2) {
        OtaSettings& ota = robot_.ota().settings();
        if (args[0] == QStringLiteral("capability") && lookUp(kCapabilityModes, args[1], ota.capability))
            return QStringLiteral("capability %1").arg(args[1]);
        if (args[0] == QStringLiteral("upload") && lookUp(kUploadModes, args[1], ota.upload))
            return QStringLiteral("upload %1").arg(args[1]);
        if (args[0] == QStringLiteral("status") && toInt(args[1], value) && value >= 100 && value <= 599) {
            ota.errorStatus = value;
            return QStringLiteral("status %1").arg(value);
        }
        return bad;
    }
    if (command == QStringLiteral("camera") && !args.isEmpty()) {
        CameraSettings& camera = robot_.camera().settings();
        if (args[0] == QStringLiteral("cut") && args.size() == 1) {
            robot_.camera().dropViewers();
            return QStringLiteral("camera cut");
        }
        if (args[0] == QStringLiteral("image") && args.size() >= 2) {
            // The rest of the line, as typed: a path may hold spaces.
            const QString path = rest.section(QLatin1Char(' '), 1).trimmed();
            // An empty frame is taken to mean the file gave no usable image, and the current
            // picture is kept.
            const QByteArray frame = MjpegEndpoint::makePictureFrame(QImage(path));
            if (frame.isEmpty()) return QStringLiteral("? camera image: %1 is no readable image").arg(path);
            camera.picture = frame;
            return QStringLiteral("camera image %1").arg(path);
        }
        // Clearing the wall, the cards and the picture together leaves only the cycling hues to be
        // drawn.
        if (args[0] == QStringLiteral("hues") && args.size() == 1) {
            camera.wall = false;
            camera.cards.clear();
            camera.picture.clear();
            return QStringLiteral("camera hues");
        }
        // The bare grey wall: wall is on, with no card and no photo.
        if (args[0] == QStringLiteral("card") && args.size() == 2 && args[1] == QStringLiteral("none")) {
            camera.wall = true;
            camera.cards.clear();
            camera.picture.clear();
            return QStringLiteral("camera wall");
        }
        // Both lookups must succeed before anything changes. Any earlier card or photo is replaced
        // by this single card.
        if (args[0] == QStringLiteral("card") && args.size() == 3) {
            QRgb colour = 0;
            CameraCard::Place place{};
            if (!lookUp(kCardColours, args[1], colour) || !lookUp(kCardPlaces, args[2], place)) return bad;
            camera.wall = true;
            camera.cards = {CameraCard::at(QColor(colour), place)};
            camera.picture.clear();
            return QStringLiteral("camera card %1 %2").arg(args[1], args[2]);
        }
        // What remains is fps, bad and drop, each with one integer. fps must be above 0 and bad
        // must not be negative; drop takes any integer.
        if (args.size() != 2 || !toInt(args[1], value)) return bad;
        if (args[0] == QStringLiteral("fps") && value > 0)
            camera.framesPerSecond = value;
        else if (args[0] == QStringLiteral("bad") && value >= 0)
            camera.badFrameEvery = value;
        else if (args[0] == QStringLiteral("drop"))
            camera.dropAfterFrames = value;
        else
            return bad;
        return QStringLiteral("camera %1 %2").arg(args[0]).arg(value);
    }
    if (command == QStringLiteral("log")) {
        QStringList lines;
        // One line per logged frame: milliseconds since the robot's clock started, the session id
        // and the trimmed text. The answer is empty when no frame has arrived.
        for (const auto& frame : robot_.frameLog())
            lines << QStringLiteral("%1 ms session %2 \"%3\"")
                         .arg(frame.elapsedMs)
                         .arg(frame.session)
                         .arg(frame.text.trimmed());
        return lines.join(QLatin1Char('\n'));
    }
    // Reached by unknown commands and by known ones with the wrong number of arguments.
    return bad;
}

}  // namespace lv::sim
