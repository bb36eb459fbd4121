/*
 * Checks ESP32-S3 firmware images and partition tables before anything is flashed, and writes
 * partition tables. parseEsp32S3Image reads the header, the segment table, the XOR checksum and
 * the optional SHA-256 digest in that order, and throws EspImageException with a problem kind at
 * the first mismatch. tryParsePartitionTable reads 32-byte rows up to an MD5 row and returns none
 * on any malformed row. encodePartitionTable writes the same row layout that the parser reads.
 * Every multi-byte field is little-endian.
 */
#include "robot/usb_flash/esp_image.h"

#include <QCryptographicHash>
#include <algorithm>

namespace lv {

namespace {

constexpr std::uint8_t kImageMagic = 0xE9;
constexpr int kEsp32S3ChipId = 9;
constexpr int kMaxSegments = 16;
constexpr std::uint32_t kAppDescriptorMagic = 0xABCD5432;
constexpr int kRowSize = 32;

// There is no bounds check here. Before each read, the parser first checks that the range is long
// enough.
std::uint8_t byteAt(const QByteArray& bytes, std::int64_t at) { return std::uint8_t(bytes[qsizetype(at)]); }

// Little-endian: the bytes 01 02 03 04 give 0x04030201.
std::uint32_t u32At(const QByteArray& bytes, std::int64_t at) {
    return std::uint32_t(byteAt(bytes, at)) | std::uint32_t(byteAt(bytes, at + 1)) << 8 |
           std::uint32_t(byteAt(bytes, at + 2)) << 16 | std::uint32_t(byteAt(bytes, at + 3)) << 24;
}

[[noreturn]] void fail(EspImageProblem problem, const QString& message) { throw EspImageException(problem, message); }

}  // namespace

// The returned names match the enumerator spellings. The final empty return is reached only for a
// value outside the enum.
QString espImageProblemName(EspImageProblem problem) {
    switch (problem) {
    case EspImageProblem::truncated: return QStringLiteral("truncated");
    case EspImageProblem::badMagic: return QStringLiteral("badMagic");
    case EspImageProblem::wrongChip: return QStringLiteral("wrongChip");
    case EspImageProblem::badSegmentTable: return QStringLiteral("badSegmentTable");
    case EspImageProblem::badChecksum: return QStringLiteral("badChecksum");
    case EspImageProblem::badHash: return QStringLiteral("badHash");
    }
    return {};
}

// what_ is built once so that what() can return a pointer that lives as long as the exception.
// This relies on problem_ and message_ being declared, and so initialized, before what_.
EspImageException::EspImageException(EspImageProblem problem, QString message)
    : problem_(problem), message_(std::move(message)), what_(toString().toStdString()) {}

QString EspImageException::toString() const {
    return QStringLiteral("EspImageException(") + espImageProblemName(problem_) + QStringLiteral("): ") + message_;
}

EspImageInfo parseEsp32S3Image(const QByteArray& bytes, std::int64_t start, std::optional<std::int64_t> endOrNone) {
    // A range that reaches outside the bytes is read as far as the bytes go.
    const std::int64_t end = std::clamp<std::int64_t>(endOrNone.value_or(bytes.size()), 0, bytes.size());
    // A negative start is read as 0.
    start = std::max<std::int64_t>(start, 0);
    // The magic byte is checked before the length, so a short file that is not an image reports
    // badMagic. An empty range skips this check and fails as truncated.
    if (start < end && byteAt(bytes, start) != kImageMagic)
        fail(EspImageProblem::badMagic, QStringLiteral("the file is not an ESP firmware image (it does not start with 0xE9)"));
    // The header is 24 bytes: the segment count is at +1, the chip id at +12 and +13, and the
    // digest flag at +23.
    if (end - start < 24) fail(EspImageProblem::truncated, QStringLiteral("the file is too short to be a firmware image"));

    const int count = byteAt(bytes, start + 1);
    const int chip = byteAt(bytes, start + 12) | byteAt(bytes, start + 13) << 8;
    if (chip != kEsp32S3ChipId)
        fail(EspImageProblem::wrongChip, QStringLiteral("the image is built for a different chip (chip id %1), not the "
                                                        "ESP32-S3 in LumenVole")
                                             .arg(chip));
    if (count == 0 || count > kMaxSegments)
        fail(EspImageProblem::badSegmentTable,
             QStringLiteral("the image has %1 segments (expected 1-%2)").arg(count).arg(kMaxSegments));
    // Only 0 (no digest) and 1 (digest follows the checksum) are accepted.
    const int digestFlag = byteAt(bytes, start + 23);
    if (digestFlag > 1) fail(EspImageProblem::badSegmentTable, QStringLiteral("the image header is malformed"));

    // The checksum is 0xEF XORed with the data bytes of every segment. The 8-byte segment headers
    // are not included.
    std::uint8_t sum = 0xEF;
    std::int64_t pos = start + 24;
    for (int i = 0; i < count; ++i) {
        // Each segment header is 8 bytes. Its data length is at +4, and the data follows the
        // header.
        if (pos + 8 > end)
            fail(EspImageProblem::truncated, QStringLiteral("the image ends in the middle of its segment table"));
        const std::int64_t length = u32At(bytes, pos + 4);
        if (length % 4 != 0)
            fail(EspImageProblem::badSegmentTable,
                 QStringLiteral("segment %1 has an unaligned length (%2 bytes)").arg(i).arg(length));
        // This compares the length with the room left after the header. For example, with 100
        // bytes left, a length of 104 fails.
        if (length > end - (pos + 8))
            fail(EspImageProblem::truncated, QStringLiteral("segment %1 runs past the end of the image").arg(i));
        for (std::int64_t at = pos + 8; at < pos + 8 + length; ++at) sum ^= byteAt(bytes, at);
        pos += 8 + length;
    }

    // The checksum byte is the last byte of a 16-byte block counted from start. If the segments
    // end 40 bytes in, pos moves 7 to offset 47; if they end 48 bytes in, it moves 15 to offset
    // 63.
    pos += 15 - ((pos - start) % 16);
    if (pos >= end) fail(EspImageProblem::truncated, QStringLiteral("the image is missing its checksum"));
    if (byteAt(bytes, pos) != sum)
        fail(EspImageProblem::badChecksum, QStringLiteral("the image checksum does not match (the file is corrupt)"));
    std::int64_t length = pos + 1 - start;

    // The digest covers every byte from start through the checksum byte. It sits in the 32 bytes
    // right after the checksum.
    if (digestFlag == 1) {
        if (pos + 33 > end) fail(EspImageProblem::truncated, QStringLiteral("the image is missing its SHA-256 digest"));
        const QByteArray digest = QCryptographicHash::hash(
            QByteArrayView(bytes).sliced(qsizetype(start), qsizetype(pos + 1 - start)), QCryptographicHash::Sha256);
        if (digest != bytes.mid(qsizetype(pos + 1), 32))
            fail(EspImageProblem::badHash, QStringLiteral("the image SHA-256 does not match (the file is corrupt)"));
        length += 32;
    }

    // Offset 32 is the first data byte of the first segment, just past the 24-byte header and the
    // 8-byte segment header. It is read whenever the range holds 36 bytes, whatever the segment
    // lengths.
    const bool hasAppDescriptor = end - start >= 36 && u32At(bytes, start + 32) == kAppDescriptorMagic;
    return EspImageInfo{length, hasAppDescriptor};
}

std::optional<std::vector<EspPartitionEntry>> tryParsePartitionTable(const QByteArray& bytes) {
    std::vector<EspPartitionEntry> entries;
    bool md5Seen = false;
    // Only whole 32-byte rows are read, so a trailing partial row is ignored.
    for (qsizetype i = 0; i + kRowSize <= bytes.size(); i += kRowSize) {
        const QByteArray row = bytes.mid(i, kRowSize);
        // An entry row holds the type at 2, the subtype at 3, the offset at 4, the size at 8, a
        // 16-byte NUL-padded name at 12 and the flags at 28.
        if (row.startsWith("\xAA\x50")) {
            const QByteArray label = row.mid(12, 16);
            // The name ends at the first NUL. A 16-character name with no NUL uses all 16 bytes.
            const qsizetype nul = label.indexOf('\0');
            entries.push_back(EspPartitionEntry{QString::fromLatin1(nul < 0 ? label : label.left(nul)),
                                                std::uint8_t(row[2]), std::uint8_t(row[3]), u32At(row, 4),
                                                u32At(row, 8), u32At(row, 28)});
        } else if (row.startsWith("\xEB\xEB")) {
            // A second MD5 row makes the whole table invalid.
            if (md5Seen) return std::nullopt;
            // The MD5 covers every byte before this row and is compared with bytes 16 to 31 of the
            // row. Bytes 2 to 15 are not checked.
            if (QCryptographicHash::hash(bytes.left(i), QCryptographicHash::Md5) != row.mid(16, 16)) return std::nullopt;
            md5Seen = true;
        } else if (row == QByteArray(kRowSize, char(0xFF))) {
            break;
        } else {
            return std::nullopt;
        }
    }
    // A table needs at least one entry and its MD5 row.
    if (entries.empty() || !md5Seen) return std::nullopt;
    return entries;
}

QByteArray encodePartitionTable(const std::vector<EspPartitionEntry>& entries) {
    QByteArray table;
    // Only the low 32 bits are written, low byte first.
    const auto appendU32 = [&table](std::int64_t value) {
        for (int i = 0; i < 4; ++i) table.append(char((value >> (8 * i)) & 0xFF));
    };
    for (const auto& entry : entries) {
        table.append("\xAA\x50", 2);
        table.append(char(entry.type));
        table.append(char(entry.subtype));
        appendU32(entry.offset);
        appendU32(entry.size);
        // Names are cut to 16 Latin-1 bytes and padded with NUL.
        table.append(entry.name.toLatin1().left(16).leftJustified(16, '\0'));
        appendU32(entry.flags);
    }
    // The hash is taken over the entry rows alone, before the MD5 row is added, which matches the
    // bytes the parser hashes.
    const QByteArray md5 = QCryptographicHash::hash(table, QCryptographicHash::Md5);
    table.append("\xEB\xEB", 2);
    // Fourteen 0xFF bytes fill the row up to offset 16, where the MD5 goes.
    table.append(14, char(0xFF));
    table.append(md5);
    // For example, 2 entries make 64 bytes plus the 32-byte MD5 row, so 2976 bytes of 0xFF pad the
    // table to 0xC00.
    table.append(qsizetype(kEspPartitionTableBytes) - table.size(), char(0xFF));
    return table;
}

}  // namespace lv
