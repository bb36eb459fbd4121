#pragma once

#include <QMutex>
#include <QObject>
#include <QString>
#include <any>
#include <functional>
#include <memory>
#include <vector>

namespace lv {

// The messages between the detector's main side and its worker.
enum class DetectorCode {
    init,    // worker -> main: [worker port]; main -> worker: [host token, interpreter, parameters]
    busy,    // worker -> main, first thing on each detect
    ready,   // worker -> main, once after set-up
    detect,  // main -> worker: [frame bytes, frame id (std::optional<int>), verbose flag]
    result,  // worker -> main, once per detect: [result object]
};

// "_Codes.init", ...: how console lines name a code.
QString toString(DetectorCode code);

struct DetectorCommand {
    DetectorCode code;
    std::vector<std::any> payload;
};

// One side's inbox: messages sent to it are handled one after another on the
// thread of its receiver object. After close() nothing more is delivered, not
// even a message already on its way.
class DetectorPort : public std::enable_shared_from_this<DetectorPort> {
public:
    using Handler = std::function<void(const DetectorCommand&)>;

    // `receiver` must outlive the port's open life; close() before destroying it.
    static std::shared_ptr<DetectorPort> open(QObject* receiver, Handler handler);

    // Thread-safe; false once the port is closed.
    bool send(DetectorCommand command);
    // Call on the receiver's thread.
    void close();
    bool isOpen() const;

private:
    DetectorPort(QObject* receiver, Handler handler) : receiver_(receiver), handler_(std::move(handler)) {}
    void deliver(const DetectorCommand& command);

    mutable QMutex mutex_;
    QObject* receiver_;
    Handler handler_;
    bool open_ = true;
};

}  // namespace lv
