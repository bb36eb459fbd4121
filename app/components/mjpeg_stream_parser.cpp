#include "app/components/mjpeg_stream_parser.h"

#include <algorithm>

namespace lv {
namespace {

const QByteArray kStart("\xFF\xD8", 2);
const QByteArray kEnd("\xFF\xD9", 2);
const QByteArray kHeaderEnd("\r\n\r\n");
const QByteArray kBoundary("--");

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
    for (Step taken = step(frame); taken != Step::NeedMore; taken = step(frame)) {
        if (taken == Step::Frame && isWholeJpeg(frame))
            frames << frame;
        else if (taken != Step::Skipped)
            ++dropped_;
    }
    if (buffer_.size() > kMaxPartBytes) {
        // A part being thrown away was counted when its header was.
        if (awaiting_ == Awaiting::Header || awaiting_ == Awaiting::Body) ++dropped_;
        consume(buffer_.size());
        awaiting_ = Awaiting::Header;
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

// Throws away what was searched without a hit, keeping only what could be
// the front of a blank line or a marker that the next bytes complete.
void MjpegStreamParser::keepOnlyTail() {
    const qsizetype keep = kHeaderEnd.size() - 1;
    if (buffer_.size() > keep) consume(buffer_.size() - keep);
}

MjpegStreamParser::Step MjpegStreamParser::step(QByteArray& frame) {
    switch (awaiting_) {
    case Awaiting::Header: return header(frame);
    case Awaiting::Body: return body(frame);
    case Awaiting::RestOfLongHeader: return skipLongHeader();
    case Awaiting::BodyOfLongHeader: return skipBodyOfLongHeader();
    }
    return Step::NeedMore;
}

MjpegStreamParser::Step MjpegStreamParser::header(QByteArray& frame) {
    // A part header ends at the first blank line; the multipart boundary and
    // the header are whatever comes before the body.
    const qsizetype headerEnd = find(kHeaderEnd, 0, headerScanned_);
    const qsizetype start = find(kStart, 0, startScanned_);
    if (headerEnd >= 0 && (start < 0 || headerEnd < start)) {
        if (headerEnd > kMaxHeaderBytes) {
            consume(headerEnd + kHeaderEnd.size());
            awaiting_ = Awaiting::BodyOfLongHeader;
            return Step::Dropped;
        }
        bodyLength_ = contentLength(buffer_.left(headerEnd));
        bodyAt_ = headerEnd + kHeaderEnd.size();
        awaiting_ = Awaiting::Body;
        return Step::Skipped;
    }
    if (start >= 0) return frameFrom(start, frame);
    if (buffer_.size() > kMaxHeaderBytes + kHeaderEnd.size()) {
        keepOnlyTail();
        awaiting_ = Awaiting::RestOfLongHeader;
        return Step::Dropped;
    }
    return Step::NeedMore;
}

MjpegStreamParser::Step MjpegStreamParser::body(QByteArray& frame) {
    if (bodyLength_ > kMaxPartBytes) {
        // No frame is that large: the part is dropped as it stands, and its
        // body, if one follows, is found by its markers.
        consume(bodyAt_);
        awaiting_ = Awaiting::Header;
        return Step::Dropped;
    }
    if (bodyLength_ >= 0) {
        if (buffer_.size() - bodyAt_ < bodyLength_) return Step::NeedMore;
        frame = buffer_.mid(bodyAt_, bodyLength_);
        consume(bodyAt_ + bodyLength_);
        awaiting_ = Awaiting::Header;
        return Step::Frame;
    }
    const qsizetype start = find(kStart, bodyAt_, startScanned_);
    return start < 0 ? Step::NeedMore : frameFrom(start, frame);
}

// The frame from a start marker to its end marker, once both have arrived.
MjpegStreamParser::Step MjpegStreamParser::frameFrom(qsizetype start, QByteArray& frame) {
    const qsizetype end = find(kEnd, start + kStart.size(), endScanned_);
    if (end < 0) return Step::NeedMore;
    frame = buffer_.mid(start, end + kEnd.size() - start);
    consume(end + kEnd.size());
    awaiting_ = Awaiting::Header;
    return Step::Frame;
}

MjpegStreamParser::Step MjpegStreamParser::skipLongHeader() {
    const qsizetype headerEnd = find(kHeaderEnd, 0, headerScanned_);
    const qsizetype start = find(kStart, 0, startScanned_);
    if (start >= 0 && (headerEnd < 0 || start < headerEnd)) {
        // No header holds a start marker: what was thrown away was junk
        // before a bare JPEG, which is read as one.
        consume(start);
        awaiting_ = Awaiting::Header;
        return Step::Skipped;
    }
    if (headerEnd >= 0) {
        // A boundary among the bytes kept since the last throw-away starts
        // the next part: what was thrown away was junk, not a part's header,
        // and this part is read.
        const qsizetype boundary = buffer_.lastIndexOf(kBoundary, headerEnd);
        if (boundary >= 0) {
            consume(boundary);
            awaiting_ = Awaiting::Header;
            return Step::Skipped;
        }
        consume(headerEnd + kHeaderEnd.size());
        awaiting_ = Awaiting::BodyOfLongHeader;
        return Step::Skipped;
    }
    keepOnlyTail();
    return Step::NeedMore;
}

// The long header's Content-Length went with it, so its body is known by its
// markers; a header before any start marker means the part had no JPEG body.
MjpegStreamParser::Step MjpegStreamParser::skipBodyOfLongHeader() {
    const qsizetype headerEnd = find(kHeaderEnd, 0, headerScanned_);
    const qsizetype start = find(kStart, 0, startScanned_);
    if (headerEnd >= 0 && (start < 0 || headerEnd < start)) {
        awaiting_ = Awaiting::Header;
        return Step::Skipped;
    }
    if (start < 0) {
        keepOnlyTail();
        return Step::NeedMore;
    }
    const qsizetype end = find(kEnd, start + kStart.size(), endScanned_);
    if (end < 0) return Step::NeedMore;
    consume(end + kEnd.size());
    awaiting_ = Awaiting::Header;
    return Step::Skipped;
}

}  // namespace lv
