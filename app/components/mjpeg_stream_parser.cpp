#include "app/components/mjpeg_stream_parser.h"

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
        buffer_.clear();
        ++dropped_;
    }
    return frames;
}

bool MjpegStreamParser::takeFrame(QByteArray& frame) {
    // A part header ends at the first blank line; the multipart boundary and
    // the header are whatever comes before the body.
    const qsizetype headerEnd = buffer_.indexOf(kHeaderEnd);
    const qsizetype start = buffer_.indexOf(kStart);
    if (headerEnd >= 0 && (start < 0 || headerEnd < start)) {
        const qsizetype length = contentLength(buffer_.left(headerEnd));
        if (length >= 0) {
            const qsizetype body = headerEnd + kHeaderEnd.size();
            if (buffer_.size() < body + length) return false;
            frame = buffer_.mid(body, length);
            buffer_.remove(0, body + length);
            return true;
        }
    }
    if (start < 0) return false;
    const qsizetype end = buffer_.indexOf(kEnd, start + kStart.size());
    if (end < 0) return false;
    frame = buffer_.mid(start, end + kEnd.size() - start);
    buffer_.remove(0, end + kEnd.size());
    return true;
}

}  // namespace lv
