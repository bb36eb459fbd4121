#pragma once

#include <QString>
#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

#include "tools/rom-sim/simulated_esp32s3_rom.h"

namespace lv::sim {

// Serves a simulated ROM on a pseudo-terminal: the application opens the
// slave path like a USB serial port, and a thread of this server answers on
// the master side. Pseudo-terminals carry no modem lines, so line changes
// reach the device through setLines (or the device starts in download mode).
class PtyRomServer {
public:
    explicit PtyRomServer(RomFaults faults = {});
    ~PtyRomServer();

    PtyRomServer(const PtyRomServer&) = delete;
    PtyRomServer& operator=(const PtyRomServer&) = delete;

    // Empty when no pseudo-terminal could be had (the error says why).
    const QString& slavePath() const { return slavePath_; }
    const QString& error() const { return error_; }

    void setLines(bool dtr, bool rts);
    void enterDownloadMode();
    // Closes the master side, as when the robot is unplugged.
    void hangUp();
    // Runs `fn` on the device while the server thread keeps off it.
    void withRom(const std::function<void(SimulatedEsp32S3Rom&)>& fn);

private:
    void serve();
    void closeMaster();

    SimulatedEsp32S3Rom rom_;
    std::mutex mutex_;  // guards rom_ and master_
    int master_ = -1;
    int slaveKeeper_ = -1;  // keeps the pair alive while no client has the slave open
    int wake_[2] = {-1, -1};
    std::atomic<bool> stopping_{false};
    QString slavePath_;
    QString error_;
    std::thread thread_;
};

}  // namespace lv::sim
