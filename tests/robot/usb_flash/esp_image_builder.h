#pragma once

#include <QByteArray>
#include <QCryptographicHash>
#include <vector>

namespace lvtest {

// Builds an image in the chip maker's layout: 24-byte header, segments, filler
// up to the checksum byte that ends a 16-byte block, and an optional SHA-256.
struct EspImageRecipe {
    std::vector<QByteArray> segments{QByteArray(4, char(0x11))};
    bool digest = false;
    int chipId = 9;
};

inline QByteArray buildEspImage(const EspImageRecipe& recipe) {
    QByteArray image(24, char(0));
    image[0] = char(0xE9);
    image[1] = char(recipe.segments.size());
    image[12] = char(recipe.chipId & 0xFF);
    image[13] = char(recipe.chipId >> 8);
    image[23] = recipe.digest ? 1 : 0;
    unsigned char sum = 0xEF;
    for (const QByteArray& data : recipe.segments) {
        const auto length = std::uint32_t(data.size());
        image.append(QByteArray("\x00\x00\xC8\x3F", 4));
        for (int i = 0; i < 4; ++i) image.append(char((length >> (8 * i)) & 0xFF));
        image.append(data);
        for (char b : data) sum ^= static_cast<unsigned char>(b);
    }
    image.append(15 - image.size() % 16, char(0));
    image.append(char(sum));
    if (recipe.digest) image.append(QCryptographicHash::hash(image, QCryptographicHash::Sha256));
    return image;
}

// An application image: its first segment starts with the descriptor magic.
inline QByteArray buildEspAppImage(int dataBytes, bool digest = true) {
    QByteArray data(dataBytes, char(0));
    for (int i = 0; i < dataBytes; ++i) data[i] = char((i * 131 + 7) & 0xFF);
    data.replace(0, 4, QByteArray("\x32\x54\xCD\xAB", 4));
    return buildEspImage({{data}, digest});
}

}  // namespace lvtest
