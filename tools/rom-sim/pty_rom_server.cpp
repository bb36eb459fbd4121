/*
 * Serves the simulated ROM on the master side of a pseudo-terminal whose slave path the
 * application opens as a serial port. The constructor opens the master non-blocking, keeps one
 * slave descriptor open in raw mode, creates a wake pipe, hooks the ROM's output and hang-up
 * callbacks, and only then starts the thread running serve. serve polls the master and the wake
 * pipe and hands each read to the ROM under the mutex, and the ROM answers through writeAll on the
 * master. Any failure in the constructor leaves slavePath_ empty with error_ set, and no thread is
 * started.
 */
#include "tools/rom-sim/pty_rom_server.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

namespace lv::sim {

namespace {

// Loops over partial writes and retries only on EINTR; once the descriptor is -1 nothing is
// written.
void writeAll(int fd, const QByteArray& bytes) {
    qsizetype at = 0;
    while (fd >= 0 && at < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + at, size_t(bytes.size() - at));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // the other side is gone; the bytes are lost like on a cable
        at += n;
    }
}

}  // namespace

PtyRomServer::PtyRomServer(RomFaults faults) : rom_(faults) {
    // O_NOCTTY keeps the pseudo-terminal from becoming this process's controlling terminal.
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    // Non-blocking matters because serve reads while holding the mutex: a read with nothing to
    // read returns EAGAIN instead of stalling every other caller.
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0 ||
        ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK) != 0) {
        error_ = QStringLiteral("no pseudo-terminal: ") + QString::fromLocal8Bit(std::strerror(errno));
        closeMaster();
        return;
    }
    char name[128] = {};
    if (::ptsname_r(master_, name, sizeof name) != 0) {
        error_ = QStringLiteral("no pseudo-terminal name: ") + QString::fromLocal8Bit(std::strerror(errno));
        closeMaster();
        return;
    }
    // Failing to open the slave here is not an error; the pair then lasts only while the
    // application has it open.
    slaveKeeper_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slaveKeeper_ >= 0) {
        // Raw both ways, or the terminal layer would echo and translate bytes.
        termios raw{};
        if (::tcgetattr(slaveKeeper_, &raw) == 0) {
            ::cfmakeraw(&raw);
            ::tcsetattr(slaveKeeper_, TCSANOW, &raw);
        }
    }
    if (::pipe2(wake_, O_CLOEXEC) != 0) {
        error_ = QStringLiteral("no wake pipe: ") + QString::fromLocal8Bit(std::strerror(errno));
        closeMaster();
        return;
    }
    slavePath_ = QString::fromLocal8Bit(name);
    // Because the output runs under the mutex, a reply delay also holds off further reads and
    // every caller of withRom, setLines and the other locked methods.
    rom_.setOutput([this](const QByteArray& bytes) {
        // Called on the server thread with the mutex held.
        if (rom_.faults().replyDelayMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(rom_.faults().replyDelayMs));
        writeAll(master_, bytes);
    });
    // The ROM calls this from inside receive, on the server thread with the mutex already held, so
    // it closes the master directly; hangUp would lock the non-recursive mutex again and deadlock.
    rom_.setHangUp([this] { closeMaster(); });
    // Started last, so the thread only sees fully set up descriptors and callbacks.
    thread_ = std::thread([this] { serve(); });
}

PtyRomServer::~PtyRomServer() {
    stopping_ = true;
    // The byte makes poll in serve return so the thread notices stopping_ even while nothing comes
    // from the application.
    if (wake_[1] >= 0) {
        const char byte = 0;
        [[maybe_unused]] const ssize_t n = ::write(wake_[1], &byte, 1);
    }
    // Joining before closing the master keeps the thread from polling or reading a descriptor that
    // is being closed.
    if (thread_.joinable()) thread_.join();
    closeMaster();
    for (int& fd : wake_)
        if (fd >= 0) ::close(std::exchange(fd, -1));
    if (slaveKeeper_ >= 0) ::close(std::exchange(slaveKeeper_, -1));
}

void PtyRomServer::closeMaster() {
    if (master_ >= 0) ::close(std::exchange(master_, -1));
}

void PtyRomServer::serve() {
    char buffer[4096];
    while (!stopping_) {
        int master;
        {
            // master_ is copied under the lock and polled without it, so other threads can take
            // the mutex while this one waits.
            std::lock_guard lock(mutex_);
            master = master_;
        }
        pollfd fds[2] = {{wake_[0], POLLIN, 0}, {master, POLLIN, 0}};
        // After a hang-up the master is -1 and only the wake pipe is watched, with no timeout.
        const int ready = ::poll(fds, master >= 0 ? 2 : 1, -1);
        if (ready < 0 && errno == EINTR) continue;
        // Any wake byte ends the thread, including the one hangUp writes, so after a hang-up
        // nothing more is read.
        if (ready < 0 || (fds[0].revents & POLLIN)) return;
        if (fds[1].revents & (POLLERR | POLLNVAL)) return;
        if (!(fds[1].revents & POLLIN)) continue;
        std::lock_guard lock(mutex_);
        // The descriptor may have been closed by hangUp between the poll and taking the lock.
        if (master_ != master) continue;  // hung up meanwhile
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        // End of file or a real read error ends the thread for good.
        if (n <= 0) return;
        rom_.receive(QByteArray(buffer, qsizetype(n)));
    }
}

void PtyRomServer::setLines(bool dtr, bool rts) {
    std::lock_guard lock(mutex_);
    rom_.setLines(dtr, rts);
}

void PtyRomServer::enterDownloadMode() {
    std::lock_guard lock(mutex_);
    rom_.enterDownloadMode();
}

void PtyRomServer::hangUp() {
    std::lock_guard lock(mutex_);
    // Closing under the lock means serve, which checks master_ again after locking, never reads a
    // descriptor that is closed.
    closeMaster();
    // Wake the thread so it stops polling the closed descriptor.
    const char byte = 0;
    [[maybe_unused]] const ssize_t n = ::write(wake_[1], &byte, 1);
}

void PtyRomServer::withRom(const std::function<void(SimulatedEsp32S3Rom&)>& fn) {
    std::lock_guard lock(mutex_);
    // fn runs with the mutex held, so it must not call the locked methods of this server.
    fn(rom_);
}

}  // namespace lv::sim
