#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <vector>

// Readers of the chip maker's image and partition-table formats, used before
// anything is written to the robot. Both only read the bytes.
namespace lv {

struct EspImageInfo {
    std::int64_t length = 0;  // start through the checksum byte, plus 32 with a digest
    bool hasAppDescriptor = false;

    bool operator==(const EspImageInfo&) const = default;
};

enum class EspImageProblem { truncated, badMagic, wrongChip, badSegmentTable, badChecksum, badHash };

QString espImageProblemName(EspImageProblem problem);

class EspImageException : public std::exception {
public:
    // `message` is lower-case and without a final period, for the caller to finish.
    EspImageException(EspImageProblem problem, QString message);

    EspImageProblem problem() const { return problem_; }
    const QString& message() const { return message_; }
    // "EspImageException(<problem>): <message>"
    QString toString() const;
    const char* what() const noexcept override { return what_.c_str(); }

private:
    EspImageProblem problem_;
    QString message_;
    std::string what_;
};

// Checks the ESP32-S3 image that begins at `start` and must lie before `end`
// (default: the byte count). Bytes after the image are allowed; callers compare
// `length` with what they expect.
EspImageInfo parseEsp32S3Image(const QByteArray& bytes, std::int64_t start = 0,
                               std::optional<std::int64_t> end = std::nullopt);

struct EspPartitionEntry {
    QString name;
    int type = 0;
    int subtype = 0;
    std::int64_t offset = 0;
    std::int64_t size = 0;
    std::int64_t flags = 0;

    bool operator==(const EspPartitionEntry&) const = default;
};

// Where the bootloader looks for the partition table, and the most it reads.
inline constexpr std::int64_t kEspPartitionTableOffset = 0x8000;
inline constexpr std::int64_t kEspPartitionTableBytes = 0xC00;

// The entries in table order, or none when the bytes are not a well-formed
// table ending with its MD5 row. Never throws for bad content.
std::optional<std::vector<EspPartitionEntry>> tryParsePartitionTable(const QByteArray& bytes);

// The table as the chip maker's tools write it: one row per entry, the MD5
// row, and 0xFF up to kEspPartitionTableBytes.
QByteArray encodePartitionTable(const std::vector<EspPartitionEntry>& entries);

}  // namespace lv
