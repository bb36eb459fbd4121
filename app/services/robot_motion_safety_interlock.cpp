/*
 * Classifies outgoing robot text frames by how much motion they could cause, and runs the
 * interlock's state machine. A small cursor walks the text one grammar element at a time.
 * classifyRobotMotorFrame uses it to split frames starting with "l:" into well-formed and
 * malformed motor frames. isKnownMotionFreeFrame adds fixed requests, renames and LED-only frames
 * to the motion-free set. The interlock goes from armed to latched on a disconnect and to
 * reconnectedStopped when the link returns. It returns to armed only through resetForNoSession, or
 * when a pause noted while latched on a ready link is followed by a play on a ready link.
 */
#include "app/services/robot_motion_safety_interlock.h"

#include <optional>

namespace lv {
namespace {

// Reads the text from a position, one grammar element at a time; any
// mismatch leaves it failed.
class FrameCursor {
public:
    explicit FrameCursor(QStringView text) : text_(text) {}

    bool literal(QStringView expected) {
        if (!text_.mid(pos_).startsWith(expected)) return false;
        pos_ += expected.size();
        return true;
    }
    // Takes an optional sign, then at least one digit, so "-;" fails. Digits that overflow
    // qlonglong make toLongLong fail too. The cursor has already moved past them by then, but
    // every caller abandons the parse on failure.
    std::optional<std::int64_t> integer() {
        const qsizetype start = pos_;
        if (pos_ < text_.size() && (text_[pos_] == u'+' || text_[pos_] == u'-')) ++pos_;
        const qsizetype digits = pos_;
        while (pos_ < text_.size() && text_[pos_] >= u'0' && text_[pos_] <= u'9') ++pos_;
        if (pos_ == digits) return std::nullopt;
        QStringView number = text_.mid(start, pos_ - start);
        if (number.startsWith(u'+')) number = number.mid(1);
        bool ok = false;
        const qlonglong value = number.toLongLong(&ok);
        if (!ok) return std::nullopt;
        return value;
    }
    bool atEnd() const { return pos_ >= text_.size(); }
    bool peek(QStringView expected) const { return text_.mid(pos_).startsWith(expected); }
    bool onlyBlanksLeft() const {
        for (qsizetype i = pos_; i < text_.size(); ++i)
            if (text_[i] != u' ') return false;
        return true;
    }

private:
    QStringView text_;
    qsizetype pos_ = 0;
};

// l, r and s are required in that order, a is optional, and d items are checked but their values
// are dropped. For example "l:5;r:-5;s:0;" gives l=5, r=-5; "l:5;r:5;" fails because s is missing.
std::optional<RobotMotorFrameClassification> parseMotorFrame(QStringView text) {
    FrameCursor cursor(text);
    RobotMotorFrameClassification result;
    result.kind = RobotMotorFrameKind::motor;
    auto item = [&cursor](QStringView key, std::int64_t& into) {
        if (!cursor.literal(key)) return false;
        const auto value = cursor.integer();
        if (!value || !cursor.literal(u";")) return false;
        into = *value;
        return true;
    };
    if (!item(u"l:", result.l) || !item(u"r:", result.r) || !item(u"s:", result.s)) return std::nullopt;
    // A present but broken "a:" item fails the whole frame rather than being left for the
    // trailing-blank check.
    if (cursor.peek(u"a:") && !item(u"a:", result.a)) return std::nullopt;
    // Each LED item is four integers, three commas and a closing semicolon. Its values never reach
    // the result, so they never count as motion.
    while (cursor.literal(u"d:")) {
        for (int part = 0; part < 4; ++part) {
            if (!cursor.integer()) return std::nullopt;
            if (!cursor.literal(part < 3 ? u"," : u";")) return std::nullopt;
        }
    }
    // Only spaces count as blanks; a tab or newline after the items makes the frame fail.
    if (!cursor.onlyBlanksLeft()) return std::nullopt;
    return result;
}

// Only LED items, then blanks.
bool isLedOnlyFrame(QStringView text) {
    FrameCursor cursor(text);
    // Without this check, an empty or all-space text would pass the loop with zero items and count
    // as LED-only.
    if (!cursor.peek(u"d:")) return false;
    while (cursor.literal(u"d:")) {
        for (int part = 0; part < 4; ++part) {
            if (!cursor.integer()) return false;
            if (!cursor.literal(part < 3 ? u"," : u";")) return false;
        }
    }
    return cursor.onlyBlanksLeft();
}

}  // namespace

// Text not starting exactly with "l:" is nonMotor with zero values, so " l:5;" is not parsed here
// at all.
RobotMotorFrameClassification classifyRobotMotorFrame(QStringView text) {
    if (!text.startsWith(u"l:")) return {};
    if (auto motor = parseMotorFrame(text)) return *motor;
    RobotMotorFrameClassification malformed;
    malformed.kind = RobotMotorFrameKind::malformedMotor;
    return malformed;
}

bool isKnownMotionFreeFrame(QStringView text) {
    const RobotMotorFrameClassification frame = classifyRobotMotorFrame(text);
    // A well-formed motor frame is motion-free only when l, r, s and a are all 0; a malformed one
    // always counts as possible motion.
    if (frame.kind == RobotMotorFrameKind::motor) return !frame.carriesMotion();
    if (frame.kind == RobotMotorFrameKind::malformedMotor) return false;
    // The requests the application makes of a robot besides driving it.
    static const QStringView kRequests[] = {u"v:1;", u"v:", u"p:2;", u"c", u"m:0;0;", u"DISCONNECT", u"INIT_WEBSOCKET"};
    // Matches are exact, so "v:1; " with a trailing space is not a known request.
    for (QStringView request : kRequests)
        if (text == request) return true;
    // A rename: one "n:" item whose name holds no item separators.
    if (text.startsWith(u"n:") && text.endsWith(u";")) {
        // For "n:bot;" the name is "bot".
        const QStringView name = text.mid(2, text.size() - 3);
        if (!name.contains(u';') && !name.contains(u':')) return true;
    }
    return isLedOnlyFrame(text);
}

// latchCount_ keeps growing across latches until resetForNoSession.
bool RobotMotionSafetyInterlock::latchAfterDisconnect() {
    if (state_ != RobotMotionSafetyState::armed) return false;
    ++latchCount_;
    explicitPauseNoted_ = false;
    state_ = RobotMotionSafetyState::latchedAfterDisconnect;
    return true;
}

void RobotMotionSafetyInterlock::markDisconnectedWhileLatched() {
    if (state_ == RobotMotionSafetyState::reconnectedStopped) state_ = RobotMotionSafetyState::latchedAfterDisconnect;
}

bool RobotMotionSafetyInterlock::markReconnectedStopped() {
    if (state_ != RobotMotionSafetyState::latchedAfterDisconnect) return false;
    state_ = RobotMotionSafetyState::reconnectedStopped;
    return true;
}

// A pause is noted only while latched or reconnectedStopped on a ready link; a pause while the
// link is down is forgotten.
void RobotMotionSafetyInterlock::noteExplicitPause(bool isReady) {
    if (state_ != RobotMotionSafetyState::armed && isReady) explicitPauseNoted_ = true;
}

// Each play attempt consumes the noted pause. A play on an unready link discards it, and the user
// must pause again after the link is ready.
bool RobotMotionSafetyInterlock::rearmForExplicitPlay(bool isReady) {
    if (state_ == RobotMotionSafetyState::armed) return true;
    const bool noted = explicitPauseNoted_;
    explicitPauseNoted_ = false;
    if (noted && isReady) {
        state_ = RobotMotionSafetyState::armed;
        return true;
    }
    return false;
}

void RobotMotionSafetyInterlock::resetForNoSession() {
    state_ = RobotMotionSafetyState::armed;
    latchCount_ = 0;
    explicitPauseNoted_ = false;
}

// Values outside the enum give an empty string.
QString robotMotionSafetyStateName(RobotMotionSafetyState state) {
    switch (state) {
    case RobotMotionSafetyState::armed: return QStringLiteral("armed");
    case RobotMotionSafetyState::latchedAfterDisconnect: return QStringLiteral("latchedAfterDisconnect");
    case RobotMotionSafetyState::reconnectedStopped: return QStringLiteral("reconnectedStopped");
    }
    return {};
}

}  // namespace lv
