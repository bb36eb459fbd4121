#pragma once

#include <QDeadlineTimer>
#include <QObject>
#include <QUrl>
#include <cstdint>
#include <memory>

#include "robot/transport/transport_message.h"
#include "robot/transport/transport_settings.h"

namespace lv {

// The link as the robot client sees it: open, send, close, and one ordered
// stream of what came back, delivered on the owner's thread.
class RobotTransport : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~RobotTransport() override = default;

    // (Re)opens the WebSocket.
    virtual void init() = 0;
    // One text frame; dropped while the link is not open.
    virtual void send(const QString& frame) = 0;
    // A frame that stands until the next one: should the next come late, it
    // is sent again, and `fallback` goes out once the sender has been silent
    // too long. Any other frame, and any change of the link, ends the hold.
    // `fallbacksSeen` is how many of those fallbacks the sender knew of when
    // it made the frame (see heldFallbacksSent): should the link have sent
    // another since, the frame was meant to follow the held one, not that
    // stop, and is dropped. Negative: the sender does not count them.
    // `drivesUntil`: how long what the frame says may stand at all, whatever
    // the sender does (what it was made from can age while the sender is
    // held up); then `fallback` goes out, and a frame arriving after it is
    // replaced by `fallback` at once.
    virtual void sendHeld(const QString& frame, const QString& fallback, std::int64_t fallbacksSeen = -1,
                          QDeadlineTimer drivesUntil = QDeadlineTimer(QDeadlineTimer::Forever)) {
        (void)fallback;
        (void)fallbacksSeen;
        (void)drivesUntil;
        send(frame);
    }
    // How many fallbacks the link has sent so far for a sender that fell
    // silent: each is a stop the sender did not ask for. Readable from any thread.
    virtual std::int64_t heldFallbacksSent() const { return 0; }
    // Closes the WebSocket at the application's request.
    virtual void disconnect() = 0;
    // Idempotent; afterwards every call does nothing and nothing is reported.
    virtual void dispose() = 0;

signals:
    void inbound(const lv::RobotTransportMessage& message);
};

std::unique_ptr<RobotTransport> createRobotTransport(const QUrl& url, const RobotTransportSettings& settings = {});

}  // namespace lv
