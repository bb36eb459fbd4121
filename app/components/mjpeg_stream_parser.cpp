#include "app/components/mjpeg_stream_parser.h"

#include <algorithm>

namespace lv {
namespace {

const QByteArray kStart("\xFF\xD8", 2);
const QByteArray kEnd("\xFF\xD9", 2);
const QByteArray kHeaderEnd("\r\n\r\n");

// The Content-Length of a part header, or -1.
qsizetype contentLength(const QByteArray& header) {
    for (const QByteArray& line : header.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon < 0) continue;
        if (line.left(colon).trimmed().toLower() != "content-length") continue;
        bool ok = false;
        const qlonglong length = line.mid(colon + 1).trimmed().toLongLong(&ok);
        return ok && length >= 0 ? static_cast<qsizetype>(length) : -1;
    }
    return -1;
}

}  // namespace

bool MjpegStreamParser::isWholeJpeg(const QByteArray& frame) {
    return frame.size() >= 4 && frame.startsWith(kStart) && frame.endsWith(kEnd);
}

QList<QByteArray> MjpegStreamParser::feed(const QByteArray& bytes) {
    buffer_.append(bytes);
    QList<QByteArray> frames;
    QByteArray frame;
    while (takeFrame(frame)) {
        if (isWholeJpeg(frame))
            frames << frame;
        else
            ++dropped_;
    }
    if (buffer_.size() > kMaxPartBytes) {
        consume(buffer_.size());
        ++dropped_;
    }
    return frames;
}

// The first occurrence of the pattern at or after `from`, searching only
// where an earlier call has not already found nothing.
qsizetype MjpegStreamParser::find(const QByteArray& pattern, qsizetype from, qsizetype& scanned) const {
    const qsizetype hit = buffer_.indexOf(pattern, std::max(from, scanned));
    scanned = hit >= 0 ? hit : std::max(scanned, buffer_.size() - pattern.size() + 1);
    return hit;
}

void MjpegStreamParser::consume(qsizetype bytes) {
    buffer_.remove(0, bytes);
    headerScanned_ = startScanned_ = endScanned_ = 0;
}

bool MjpegStreamParser::takeFrame(QByteArray& frame) {
    // A part header ends at the first blank line; the multipart boundary and
    // the header are whatever comes before the body.
    const qsizetype headerEnd = find(kHeaderEnd, 0, headerScanned_);
    const qsizetype start = find(kStart, 0, startScanned_);
    if (headerEnd >= 0 && (start < 0 || headerEnd < start)) {
        const qsizetype length = contentLength(buffer_.left(headerEnd));
        const qsizetype body = headerEnd + kHeaderEnd.size();
        if (length > kMaxPartBytes) {
            // No frame is that large: the part is dropped as it stands, and
            // its body, if one follows, is found by its markers.
            frame.clear();
            consume(body);
            return true;
        }
        if (length >= 0) {
            if (buffer_.size() - body < length) return false;
            frame = buffer_.mid(body, length);
            consume(body + length);
            return true;
        }
    }
    if (start < 0) return false;
    const qsizetype end = find(kEnd, start + kStart.size(), endScanned_);
    if (end < 0) return false;
    frame = buffer_.mid(start, end + kEnd.size() - start);
    consume(end + kEnd.size());
    return true;
}

}  // namespace lv
