#pragma once

#include <QByteArray>
#include <QList>

namespace lv {

// Splits the body of a multipart MJPEG stream into JPEG frames. Each part's
// Content-Length is used when its header gives one; otherwise the frame runs
// from the JPEG start marker FF D8 to the end marker FF D9. A part that is not
// a whole JPEG is counted and dropped. The buffer never holds more than one
// unfinished part (at most `kMaxPartBytes`), so a peer that never ends a part
// cannot grow it without bound.
class MjpegStreamParser {
public:
    static constexpr qsizetype kMaxPartBytes = 4 * 1024 * 1024;

    // Feeds received bytes; returns the frames they completed, in order.
    QList<QByteArray> feed(const QByteArray& bytes);

    int droppedParts() const { return dropped_; }
    static bool isWholeJpeg(const QByteArray& frame);

private:
    bool takeFrame(QByteArray& frame);
    qsizetype find(const QByteArray& pattern, qsizetype from, qsizetype& scanned) const;
    void consume(qsizetype bytes);

    QByteArray buffer_;
    // How far each marker has been searched for in the buffer without a hit,
    // so that a feed scans only the bytes it brought.
    qsizetype headerScanned_ = 0;
    qsizetype startScanned_ = 0;
    qsizetype endScanned_ = 0;
    int dropped_ = 0;
};

}  // namespace lv
