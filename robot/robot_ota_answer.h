#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <algorithm>
#include <optional>

#include "robot/robot_ota_client.h"

namespace lv {

// The receiver's HTTP answer to an upload, read as its bytes arrive: the head,
// then a body framed by its length, in chunks, or by the end of the
// connection. Interim answers (1xx but 101) before it are read and skipped,
// as HTTP asks of a client; their heads count towards the final head's
// limit, so a flood of them is refused as too long. A 101 is an answer of its
// head alone, since nothing after it is HTTP. Whatever the receiver
// sends, the reader holds no more than kMaxHeldBytes: the head while it
// gathers it, then the body. A chunk's size
// is judged against what is left of the answer's limit digit by digit, and
// its line is read as it passes, never gathered. Internal to the update
// client; declared apart so it can be fuzzed.
class RobotOtaAnswerReader {
public:
    // The head (status line, headers and the blank line), with the interim
    // heads before it, beyond which it is not gathered.
    static constexpr qsizetype kMaxHeadBytes = 8192;
    // A chunk-size line with its extensions and its line end; a longer one is malformed.
    static constexpr qsizetype kMaxChunkLineBytes = 256;
    static constexpr qsizetype kMaxHeldBytes = std::max<qsizetype>(kMaxHeadBytes, RobotOtaClient::kMaxAnswerBytes);

    // Bytes after a verdict (complete, oversize or malformed) are not looked at.
    void add(QByteArrayView bytes);
    // The connection ended: a body framed by it is whole now.
    void closed();

    bool headDone() const { return headDone_; }
    int status() const { return status_; }
    const QByteArray& body() const { return body_; }
    bool complete() const { return complete_; }
    bool oversize() const { return oversize_; }
    bool malformed() const { return malformed_; }
    bool finished() const { return complete_ || oversize_ || malformed_; }
    // The memory the reader keeps, counted by what its buffers have reserved.
    qsizetype heldBytes() const { return head_.capacity() + body_.capacity(); }

private:
    enum class Chunk { sizeLine, data, dataEnd };

    qsizetype readHead(QByteArrayView bytes);
    void parseHead();
    qsizetype readBody(QByteArrayView bytes);
    qsizetype readChunkSizeLine(QByteArrayView bytes);
    void takeChunkSizeByte(char c);
    void endChunkSizeLine();
    void refuse(bool tooLong);

    QByteArray head_;
    // The bytes of the interim heads skipped so far.
    qsizetype interimBytes_ = 0;
    bool headDone_ = false;
    int status_ = 0;
    std::optional<qint64> length_;
    bool chunked_ = false;
    QByteArray body_;
    bool complete_ = false;
    bool oversize_ = false;
    bool malformed_ = false;

    Chunk chunk_ = Chunk::sizeLine;
    qint64 chunkLeft_ = 0;  // the size while its line is read, then the bytes of data still to come
    qsizetype lineBytes_ = 0;
    int sizeDigits_ = 0;
    bool sizeEnded_ = false;  // blanks after the digits: only an extension or the line end may follow
    bool inExtension_ = false;
    bool lineCr_ = false;
};

}  // namespace lv
