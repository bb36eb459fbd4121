#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace lv {

// The short build identity inside an ESP32 application image: the first four
// bytes of the application's ELF SHA-256 as its app description records them,
// as 8 lower-case hex digits. None when the image carries no app description.
std::optional<QString> robotFirmwareBuildId(const QByteArray& bytes);

}  // namespace lv
