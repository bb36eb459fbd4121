#pragma once

#include <QByteArray>
#include <QList>

namespace lv {

// Splits the body of a multipart MJPEG stream into JPEG frames. Each part's
// Content-Length is used when its header gives one; otherwise the frame runs
// from the JPEG start marker FF D8 to the end marker FF D9. A part that is not
// a whole JPEG is counted and dropped. The buffer never holds more than one
// unfinished part (at most `kMaxPartBytes`), so a peer that never ends a part
// cannot grow it without bound. A part's header is read once, when its blank
// line arrives; a header longer than `kMaxHeaderBytes` is no camera's, and its
// part is dropped whole, header and body.
class MjpegStreamParser {
public:
    static constexpr qsizetype kMaxPartBytes = 4 * 1024 * 1024;
    // A boundary line and a few short fields; the camera's own take under 100 bytes.
    static constexpr qsizetype kMaxHeaderBytes = 8 * 1024;

    // Feeds received bytes; returns the frames they completed, in order.
    QList<QByteArray> feed(const QByteArray& bytes);

    int droppedParts() const { return dropped_; }
    static bool isWholeJpeg(const QByteArray& frame);

private:
    enum class Step { NeedMore, Frame, Dropped, Skipped };
    // What the buffer's front is awaited as: a part's header (or a bare
    // JPEG), the body of a header already read, or the rest of a part whose
    // header was too long, which is thrown away as it arrives.
    enum class Awaiting { Header, Body, RestOfLongHeader, BodyOfLongHeader };

    Step step(QByteArray& frame);
    Step header(QByteArray& frame);
    Step body(QByteArray& frame);
    Step skipLongHeader();
    Step skipBodyOfLongHeader();
    Step frameFrom(qsizetype start, QByteArray& frame);
    qsizetype find(const QByteArray& pattern, qsizetype from, qsizetype& scanned) const;
    void consume(qsizetype bytes);
    void keepOnlyTail();

    QByteArray buffer_;
    Awaiting awaiting_ = Awaiting::Header;
    // Where the body of the header already read begins, and its length (-1: none given).
    qsizetype bodyAt_ = 0;
    qsizetype bodyLength_ = -1;
    // How far each marker has been searched for in the buffer without a hit,
    // so that a feed scans only the bytes it brought.
    qsizetype headerScanned_ = 0;
    qsizetype startScanned_ = 0;
    qsizetype endScanned_ = 0;
    int dropped_ = 0;
};

}  // namespace lv
