#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>

#include <QCryptographicHash>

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

// What a client other than the flasher sends must be answered as the chip's ROM
// answers it, or faults in such clients go unseen: a non-zero sync value (0 marks
// a flasher stub), the security info, the factory MAC, compressed writes, the
// flash end, the declared block size, and an error for what the ROM lacks.
TEST(PtyRomServer, AnswersEveryCommandAClientMaySendAsTheRomDoes) {
    sim::RomFaults once;
    once.syncReplies = 1;
    PtyRomServer server(once);
    ASSERT_FALSE(server.slavePath().isEmpty()) << server.error().toStdString();
    server.enterDownloadMode();
    Client client(server.slavePath());
    ASSERT_GE(client.fd(), 0);

    QByteArray image(3000, '\0');
    for (int i = 0; i < image.size(); ++i) image[i] = char((i * 7) % 251);
    const QByteArray deflated = qCompress(image).mid(4);  // the zlib stream without Qt's length prefix
    const QByteArray half1 = deflated.left(deflated.size() / 2), half2 = deflated.mid(deflated.size() / 2);
    const auto block = [](std::uint32_t seq, const QByteArray& bytes) {
        return slipEncode(encodeEspCommand(0x11, packU32s({std::uint32_t(bytes.size()), seq, 0, 0}) + bytes,
                                           espFlashDataChecksum(bytes)));
    };
    const QByteArray plainBlock(1024, char(0x5A));
    const auto plain = [&](std::uint32_t seq, const QByteArray& bytes) {
        return slipEncode(encodeEspCommand(kEspFlashData, packU32s({std::uint32_t(bytes.size()), seq, 0, 0}) + bytes,
                                           espFlashDataChecksum(bytes)));
    };

    struct Step {
        const char* name;
        QByteArray sent;
        int opcode;
        int status;  // 0 success, else the ROM's error code
        std::function<void(const EspRomResponse&)> check = {};
    };
    const std::vector<Step> steps{
        {"sync", command(kEspSync, kEspSyncPayload()), kEspSync, 0,
         [](const EspRomResponse& r) { EXPECT_NE(r.value(), 0u) << "0 is a flasher stub's answer"; }},
        {"security info", command(0x14, {}), 0x14, 0,
         [](const EspRomResponse& r) {
             ASSERT_EQ(r.data().size(), 20);
             EXPECT_EQ(quint8(r.data()[12]), 9) << "the ESP32-S3's chip id";
         }},
        {"MAC, low word", command(kEspReadReg, packU32s({0x60007044})), kEspReadReg, 0,
         [](const EspRomResponse& r) { EXPECT_NE(r.value(), 0u); }},
        {"MAC, high word", command(kEspReadReg, packU32s({0x60007048})), kEspReadReg, 0,
         [](const EspRomResponse& r) { EXPECT_NE(r.value() & 0xFFFF, 0u); }},
        {"a baud rate change", command(0x0F, packU32s({460800, 0})), 0x0F, 0},
        {"compressed begin", command(0x10, packU32s({std::uint32_t(image.size()), 2, 0x4000, 0x20000, 0})), 0x10, 0},
        {"compressed data 0", block(0, half1), 0x11, 0},
        {"compressed data 1", block(1, half2), 0x11, 0},
        {"MD5 of what was inflated", command(kEspSpiFlashMd5, packU32s({0x20000, std::uint32_t(image.size()), 0, 0})),
         kEspSpiFlashMd5, 0,
         [&](const EspRomResponse& r) {
             EXPECT_EQ(r.data(), QCryptographicHash::hash(image, QCryptographicHash::Md5).toHex());
         }},
        {"compressed end, staying in the loader", command(0x12, packU32s({1})), 0x12, 0},
        {"a block larger than declared", command(kEspFlashBegin, packU32s({0x1000, 4, 512, 0x30000, 0})), kEspFlashBegin, 0},
        {"... is refused", plain(0, plainBlock), kEspFlashData, 5},
        {"a block past the declared count", plain(4, plainBlock.left(512)), kEspFlashData, 6},
        {"flash end, staying in the loader", command(0x04, packU32s({1})), 0x04, 0},
        {"memory upload, which this ROM lacks", command(0x05, packU32s({0, 0, 0x1800, 0x40380000})), 0x05, 5},
        {"a flasher stub's erase", command(0xD0, {}), 0xD0, 5},
    };
    for (const Step& step : steps) {
        ASSERT_TRUE(client.send(step.sent)) << step.name;
        const auto replies = client.replies(1);
        ASSERT_EQ(replies.size(), 1u) << step.name;
        const EspRomResponse& r = replies.back();
        EXPECT_EQ(r.command(), step.opcode) << step.name;
        EXPECT_EQ(r.status(), step.status == 0 ? 0 : 1) << step.name;
        if (step.status != 0) {
            EXPECT_EQ(r.error(), step.status) << step.name;
        }
        if (step.check) step.check(r);
    }
    server.withRom([&](sim::SimulatedEsp32S3Rom& rom) {
        EXPECT_EQ(rom.readFlash(0x20000, image.size()), image);
        EXPECT_EQ(rom.readFlash(0x30000, 16), QByteArray(16, char(0xFF))) << "the refused block wrote nothing";
        EXPECT_TRUE(rom.inDownloadMode());
    });
    // Flash end asking for a reboot starts the app.
    ASSERT_TRUE(client.send(command(kEspFlashBegin, packU32s({0x1000, 1, 0x1000, 0x40000, 0}))));
    ASSERT_EQ(client.replies(1).size(), 1u);
    ASSERT_TRUE(client.send(command(0x04, packU32s({0}))));
    ASSERT_EQ(client.replies(1).size(), 1u);
    server.withRom([](sim::SimulatedEsp32S3Rom& rom) { EXPECT_FALSE(rom.inDownloadMode()); });
}
