#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>

#include "robot/usb_flash/esp_rom_protocol.h"
#include "tools/rom-sim/pty_rom_server.h"

using namespace lv;
using lv::sim::PtyRomServer;

namespace {

// The application's side of the pseudo-terminal, opened like a serial port.
class Client {
public:
    explicit Client(const QString& path) : fd_(::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_CLOEXEC)) {
        termios raw{};
        if (fd_ >= 0 && ::tcgetattr(fd_, &raw) == 0) {
            ::cfmakeraw(&raw);
            ::tcsetattr(fd_, TCSANOW, &raw);
        }
    }
    ~Client() {
        if (fd_ >= 0) ::close(fd_);
    }
    int fd() const { return fd_; }

    bool send(const QByteArray& bytes) { return ::write(fd_, bytes.constData(), size_t(bytes.size())) == bytes.size(); }

    // Reply frames until `count` have come or the line stays quiet for 2 s.
    std::vector<EspRomResponse> replies(std::size_t count) {
        std::vector<EspRomResponse> out;
        char buffer[512];
        while (out.size() < count) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 2000) <= 0 || !(p.revents & POLLIN)) break;
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            if (n <= 0) break;
            for (const QByteArray& frame : decoder_.add(QByteArray(buffer, n)))
                if (auto reply = EspRomResponse::tryParse(frame)) out.push_back(*reply);
        }
        return out;
    }

private:
    int fd_;
    SlipDecoder decoder_;
};

QByteArray command(std::uint8_t opcode, const QByteArray& data) { return slipEncode(encodeEspCommand(opcode, data)); }

}  // namespace

TEST(PtyRomServer, AnswersTheRomProtocolOnTheSlaveSide) {
    sim::RomFaults faults;
    faults.syncReplies = 2;
    PtyRomServer server(faults);
    ASSERT_FALSE(server.slavePath().isEmpty()) << server.error().toStdString();
    Client client(server.slavePath());
    ASSERT_GE(client.fd(), 0);

    EXPECT_TRUE(server.slavePath().startsWith("/dev/pts/"));

    // The reset pattern that the flasher drives through the modem lines.
    for (const auto& [dtr, rts] : {std::pair{true, false}, {false, true}, {false, false}}) server.setLines(dtr, rts);
    ASSERT_TRUE(client.send(command(kEspSync, kEspSyncPayload()) + command(kEspReadReg, packU32s({0x40001000}))));
    const auto replies = client.replies(3);
    ASSERT_EQ(replies.size(), 3u);
    EXPECT_EQ(replies[0].command(), kEspSync);
    EXPECT_EQ(replies[1].command(), kEspSync);
    EXPECT_EQ(replies[2].command(), kEspReadReg);
    EXPECT_EQ(replies[2].value(), 9u);
    server.withRom([](sim::SimulatedEsp32S3Rom& rom) { EXPECT_EQ(rom.downloadBoots(), 1); });
}

TEST(PtyRomServer, AHangUpLooksLikeAnUnpluggedPort) {
    PtyRomServer server;
    ASSERT_FALSE(server.slavePath().isEmpty()) << server.error().toStdString();
    server.enterDownloadMode();
    Client client(server.slavePath());
    ASSERT_GE(client.fd(), 0);
    // Take the boot banner first: bytes already queued would otherwise be
    // read before the hang-up shows.
    for (pollfd banner{client.fd(), POLLIN, 0}; ::poll(&banner, 1, 200) == 1 && (banner.revents & POLLIN);) {
        char buffer[256];
        if (::read(client.fd(), buffer, sizeof buffer) <= 0) break;
    }
    server.hangUp();

    pollfd p{client.fd(), POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 2000), 1);
    EXPECT_TRUE(p.revents & (POLLHUP | POLLERR));
    char byte;
    EXPECT_LE(::read(client.fd(), &byte, 1), 0);
    errno = 0;
    EXPECT_LT(::write(client.fd(), "x", 1), 0);
    EXPECT_EQ(errno, EIO);
}
