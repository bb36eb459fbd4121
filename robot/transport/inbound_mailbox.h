#pragma once

#include <QMutex>
#include <QString>
#include <cstdint>
#include <deque>
#include <functional>

#include "robot/transport/transport_message.h"

namespace lv {

// What the link worker has heard and the owner's thread has not yet handled.
//
// Telemetry is a state, not a log: a newer frame of the same kind makes the
// one still waiting stale, and only the newer is kept (the stale one is
// counted). Whatever the owner's thread is busy with, it then acts on what
// the robot says now, and a robot that sends faster than the application
// handles can neither make it fall behind nor fill its memory. Control
// reports and every other frame keep their place and order; frames of a kind
// are never merged across a control report.
class InboundMailbox {
public:
    // More frames than this waiting (a flood of frames that are no state):
    // the oldest frame goes.
    static constexpr std::size_t kMaxWaiting = 1024;

    // `wake` asks the owner's thread to take what waits; it is called on the
    // putting thread for the first message after each take, never after close().
    explicit InboundMailbox(std::function<void()> wake) : wake_(std::move(wake)) {}

    void put(const RobotTransportMessage& message);
    // Everything waiting, oldest first.
    std::deque<RobotTransportMessage> take();
    // Frames dropped as stale (or past the bound) so far.
    std::int64_t dropped() const;
    // After this nothing more is taken in and no one is woken.
    void close();

    // The kind of state a frame reports: its items ("M:", "D:", "B:"), or a
    // version-one reading, with the motion flags it carries. Empty for any
    // other frame (a version, a hello reply, anything unknown): never stale.
    static QString stateKey(const QString& frame);

private:
    struct Waiting {
        RobotTransportMessage message;
        QString key;
    };

    mutable QMutex mutex_;
    std::function<void()> wake_;
    std::deque<Waiting> waiting_;
    std::int64_t dropped_ = 0;
    bool wakePending_ = false;
    bool closed_ = false;
};

}  // namespace lv
