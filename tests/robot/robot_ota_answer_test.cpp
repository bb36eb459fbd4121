#include <gtest/gtest.h>

#include <array>
#include <ostream>

#include "robot/robot_ota_answer.h"

// The reader of the receiver's answer to an upload, fed as a socket hands the
// bytes over: whatever the receiver sends, the reader holds no more than its
// limit, refuses an answer as soon as it is known to be too long or broken,
// and comes to the same verdict however the bytes are cut.

using namespace lv;

namespace {

enum class Verdict { waiting, complete, oversize, malformed };

void PrintTo(Verdict verdict, std::ostream* out) {
    *out << std::array{"waiting", "complete", "oversize", "malformed"}[static_cast<int>(verdict)];
}

struct Fed {
    Verdict verdict = Verdict::waiting;
    QByteArray body;
    qint64 fed = 0;       // bytes handed over until the verdict
    qsizetype held = 0;   // the most the reader held after any piece
};

Verdict verdictOf(const RobotOtaAnswerReader& reader) {
    if (reader.complete()) return Verdict::complete;
    if (reader.oversize()) return Verdict::oversize;
    if (reader.malformed()) return Verdict::malformed;
    return Verdict::waiting;
}

// Hands over `answer` and then `filler` again and again, `fillerBytes` in all,
// in pieces of `piece` bytes until the reader's verdict; then, when asked,
// ends the connection.
Fed feed(const QByteArray& answer, const QByteArray& filler, qint64 fillerBytes, qsizetype piece, bool close) {
    RobotOtaAnswerReader reader;
    Fed fed;
    QByteArray pending;
    qint64 fillerLeft = filler.isEmpty() ? 0 : fillerBytes;
    for (qsizetype at = 0; !reader.finished() && (at < answer.size() || fillerLeft > 0 || !pending.isEmpty());) {
        while (pending.size() < piece && (at < answer.size() || fillerLeft > 0)) {
            if (at < answer.size()) {
                pending += answer.mid(at, piece);
                at += std::min(piece, answer.size() - at);
            } else {
                const qsizetype n = std::min<qint64>(filler.size(), fillerLeft);
                pending += filler.first(n);
                fillerLeft -= n;
            }
        }
        const QByteArray next = pending.first(std::min(piece, pending.size()));
        pending.remove(0, next.size());
        reader.add(next);
        fed.fed += next.size();
        fed.held = std::max(fed.held, reader.heldBytes());
    }
    if (close) reader.closed();
    fed.verdict = verdictOf(reader);
    fed.body = reader.body();
    return fed;
}

QByteArray jsonHead(const QByteArray& framing) {
    return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n" + framing + "\r\n";
}

}  // namespace

TEST(RobotOtaAnswerReader, HoldsNoMoreThanItsLimitAndRefusesAnAnswerAsSoonAsItIsKnownBad) {
    const QByteArray json = R"({"ok":true,"bytes":4096,"restarting":true})";
    const QByteArray chunked = jsonHead("Transfer-Encoding: chunked\r\n");
    const QByteArray data(64 * 1024, '{');
    const qint64 tenMegabytes = 10'000'000;
    const qsizetype limit = RobotOtaClient::kMaxAnswerBytes;
    const QByteArray half(limit / 2, 'a');
    const QByteArray switching = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: other\r\n\r\n";
    const struct {
        const char* name;
        QByteArray answer;
        QByteArray filler;  // sent after the answer, 10 MB of it
        bool close;
        Verdict verdict;
        QByteArray body;
        qint64 within;  // bytes after which the verdict has come
    } cases[] = {
        {"by its length", jsonHead("Content-Length: 42\r\n") + json + "trailing", {}, false, Verdict::complete, json, 0},
        {"by the connection's end", jsonHead("") + json, {}, true, Verdict::complete, json, 0},
        {"in chunks", chunked + "7\r\n{\"ok\":t\r\n1A;name=\"value\" \r\nrue,\"bytes\":4096,\"restarti\r\n0009\r\nng\":true}\r\n0\r\nX: y\r\n\r\n",
         {}, false, Verdict::complete, json, 0},
        {"in chunks to the limit", chunked + "1000\r\n" + half + "\r\n1000 \r\n" + half + "\r\n0\r\n\r\n", {}, false,
         Verdict::complete, half + half, 0},
        {"in chunks one past the limit", chunked + "1000\r\n" + half + "\r\n1001\r\n", data, false, Verdict::oversize, {},
         chunked.size() + 4108},
        {"the largest chunk size", chunked + "7fffffffffffffff\r\n", data, false, Verdict::oversize, {}, chunked.size() + 4},
        {"a chunk size past 64 GB", chunked + "fffffffff\r\n", data, false, Verdict::oversize, {}, chunked.size() + 4},
        {"a chunk of ten million", chunked + "989680\r\n", data, false, Verdict::oversize, {}, chunked.size() + 4},
        {"many leading zeros", chunked + QByteArray(300, '0') + "1\r\n", {}, false, Verdict::malformed, {},
         chunked.size() + RobotOtaAnswerReader::kMaxChunkLineBytes + 1},
        {"a chunk-size line without end", chunked + "10;name=", QByteArray(4096, 'v'), false, Verdict::malformed, {},
         chunked.size() + RobotOtaAnswerReader::kMaxChunkLineBytes + 1},
        {"a chunk without its line end", chunked + "5\r\nhelloXX", data, false, Verdict::malformed, {}, chunked.size() + 9},
        {"a negative chunk size", chunked + "-5\r\n", data, false, Verdict::malformed, {}, chunked.size() + 1},
        {"a length past the limit", jsonHead("Content-Length: 100000\r\n"), data, false, Verdict::oversize, {},
         jsonHead("Content-Length: 100000\r\n").size()},
        {"a body without end", jsonHead(""), data, true, Verdict::oversize, {}, jsonHead("").size() + limit + 1},
        {"a head without end", "HTTP/1.1 200 OK\r\nX-Pad: ", QByteArray(4096, 'p'), false, Verdict::oversize, {},
         RobotOtaAnswerReader::kMaxHeadBytes},
        // Nothing after a 101 is HTTP: its head is the whole answer.
        {"101 with the connection left open", switching, {}, false, Verdict::complete, {}, 0},
        {"101 and another protocol after it", switching, data, false, Verdict::complete, {}, switching.size()},
        {"101 after an interim answer", "HTTP/1.1 100 Continue\r\n\r\n" + switching, {}, false, Verdict::complete, {}, 0},
    };
    for (const auto& c : cases) {
        for (const qsizetype piece : {qsizetype(1), qsizetype(7), qsizetype(1500), qsizetype(64 * 1024)}) {
            SCOPED_TRACE(testing::Message() << c.name << " in pieces of " << piece);
            const Fed fed = feed(c.answer, c.filler, tenMegabytes, piece, c.close);
            EXPECT_EQ(fed.verdict, c.verdict);
            EXPECT_EQ(fed.body, c.body);
            EXPECT_LE(fed.held, RobotOtaAnswerReader::kMaxHeldBytes);
            if (c.within > 0) {
                EXPECT_LT(fed.fed, c.within + piece) << "refused as soon as it was known";
            }
        }
    }
}
