#include "robot/robot_ota_answer.h"

#include <QList>

namespace lv {
namespace {

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

void RobotOtaAnswerReader::add(QByteArrayView bytes) {
    // Each step takes at least one byte or reaches a verdict.
    while (!bytes.isEmpty() && !finished()) bytes = bytes.sliced(headDone_ ? readBody(bytes) : readHead(bytes));
}

void RobotOtaAnswerReader::closed() {
    if (headDone_ && !finished() && !length_ && !chunked_) complete_ = true;
}

qsizetype RobotOtaAnswerReader::readHead(QByteArrayView bytes) {
    if (head_.isEmpty()) head_.reserve(kMaxHeadBytes);
    // Only the new bytes and the three before them can hold the head's end.
    const qsizetype from = std::max<qsizetype>(0, head_.size() - 3);
    const qsizetype room = kMaxHeadBytes - interimBytes_;
    const qsizetype taken = std::min(bytes.size(), room - head_.size());
    head_.append(bytes.first(taken));
    const qsizetype end = head_.indexOf("\r\n\r\n", from);
    if (end < 0) {
        if (head_.size() == room) refuse(true);
        return taken;
    }
    const qsizetype beyond = head_.size() - (end + 4);
    head_.truncate(end);
    parseHead();
    if (!headDone_ && !finished()) {
        // An interim answer: the final one follows in the same room.
        interimBytes_ += end + 4;
        head_.truncate(0);
        return taken - beyond;
    }
    head_ = QByteArray();
    return taken - beyond;
}

void RobotOtaAnswerReader::parseHead() {
    headDone_ = true;
    const QList<QByteArray> lines = head_.split('\n');
    const QList<QByteArray> statusLine = lines.value(0).trimmed().split(' ');
    bool ok = false;
    status_ = statusLine.value(1).toInt(&ok);
    if (!statusLine.value(0).startsWith("HTTP/1.") || !ok) return refuse(false);
    // 101 ends HTTP on the connection: whatever follows, or its staying open,
    // is no body to wait for, so its head is the whole answer.
    if (status_ == 101) {
        complete_ = true;
        return;
    }
    // 100 Continue, 102, 103 and the like carry no body.
    if (status_ >= 100 && status_ < 200) {
        headDone_ = false;
        status_ = 0;
        return;
    }
    for (qsizetype k = 1; k < lines.size(); ++k) {
        const qsizetype colon = lines[k].indexOf(':');
        if (colon < 0) continue;
        const QByteArray name = lines[k].left(colon).trimmed().toLower();
        const QByteArray value = lines[k].mid(colon + 1).trimmed();
        if (name == "content-length") {
            const qint64 n = value.toLongLong(&ok);
            if (!ok || n < 0) return refuse(false);
            length_ = n;
        } else if (name == "transfer-encoding" && value.toLower().contains("chunked")) {
            chunked_ = true;
        }
    }
    if (chunked_) {
        length_.reset();
    } else if (length_ && *length_ > RobotOtaClient::kMaxAnswerBytes) {
        return refuse(true);
    } else if (length_ == 0) {
        complete_ = true;
        return;
    }
    body_.reserve(RobotOtaClient::kMaxAnswerBytes);
}

qsizetype RobotOtaAnswerReader::readBody(QByteArrayView bytes) {
    if (!chunked_) {
        const qsizetype taken = length_ ? std::min<qint64>(bytes.size(), *length_ - body_.size()) : bytes.size();
        if (body_.size() + taken > RobotOtaClient::kMaxAnswerBytes) {
            refuse(true);
            return bytes.size();
        }
        body_.append(bytes.first(taken));
        if (length_ && body_.size() == *length_) complete_ = true;
        return taken;
    }
    switch (chunk_) {
    case Chunk::sizeLine: return readChunkSizeLine(bytes);
    case Chunk::data: {
        // The size was judged against the limit before any of its data came.
        const qsizetype taken = std::min<qint64>(bytes.size(), chunkLeft_);
        body_.append(bytes.first(taken));
        chunkLeft_ -= taken;
        if (chunkLeft_ == 0) chunk_ = Chunk::dataEnd;
        return taken;
    }
    case Chunk::dataEnd:
        if (bytes.front() != (lineCr_ ? '\n' : '\r')) {
            refuse(false);
        } else if (lineCr_) {
            lineCr_ = false;
            chunk_ = Chunk::sizeLine;
        } else {
            lineCr_ = true;
        }
        return 1;
    }
    return bytes.size();
}

qsizetype RobotOtaAnswerReader::readChunkSizeLine(QByteArrayView bytes) {
    qsizetype taken = 0;
    while (taken < bytes.size() && chunk_ == Chunk::sizeLine && !finished()) takeChunkSizeByte(bytes[taken++]);
    return taken;
}

// "<hex digits>[blanks][;extensions]\r\n", a byte at a time as it passes.
void RobotOtaAnswerReader::takeChunkSizeByte(char c) {
    if (++lineBytes_ > kMaxChunkLineBytes) return refuse(false);
    if (lineCr_) return c == '\n' ? endChunkSizeLine() : refuse(false);
    if (c == '\r') {
        lineCr_ = true;
    } else if (inExtension_) {
        // extensions say nothing this client needs
    } else if (c == ';') {
        inExtension_ = true;
    } else if (c == ' ' || c == '\t') {
        sizeEnded_ = sizeDigits_ > 0;
    } else if (const int digit = hexDigit(c); digit < 0 || sizeEnded_) {
        refuse(false);
    } else {
        ++sizeDigits_;
        // Never past what is left of the limit, so no digit can overflow it.
        chunkLeft_ = chunkLeft_ * 16 + digit;
        if (chunkLeft_ > RobotOtaClient::kMaxAnswerBytes - body_.size()) refuse(true);
    }
}

void RobotOtaAnswerReader::endChunkSizeLine() {
    if (sizeDigits_ == 0) return refuse(false);
    // The last chunk: what trailers may follow are not needed.
    if (chunkLeft_ == 0) complete_ = true;
    chunk_ = Chunk::data;
    lineBytes_ = 0;
    sizeDigits_ = 0;
    sizeEnded_ = inExtension_ = lineCr_ = false;
}

void RobotOtaAnswerReader::refuse(bool tooLong) {
    (tooLong ? oversize_ : malformed_) = true;
    head_ = QByteArray();
    body_ = QByteArray();
}

}  // namespace lv
