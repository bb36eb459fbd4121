#include "robot/robot_firmware_build_id.h"

#include <QtEndian>

namespace lv {

namespace {

// The app description follows the 24-byte image header and the first 8-byte
// segment header; its ELF digest starts 144 bytes into it.
constexpr qsizetype kDescriptionOffset = 32;
constexpr quint32 kDescriptionMagic = 0xABCD5432;
constexpr qsizetype kElfDigestOffset = 176;
constexpr qsizetype kMinimumBytes = kElfDigestOffset + 4;

}  // namespace

std::optional<QString> robotFirmwareBuildId(const QByteArray& bytes) {
    if (bytes.size() < kMinimumBytes) return std::nullopt;
    if (qFromLittleEndian<quint32>(bytes.constData() + kDescriptionOffset) != kDescriptionMagic) return std::nullopt;
    return QString::fromLatin1(bytes.mid(kElfDigestOffset, 4).toHex());
}

}  // namespace lv
