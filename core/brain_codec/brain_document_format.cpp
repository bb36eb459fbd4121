/*
 * Holds the helpers shared by brain reading and writing. These are default parameters looked up by
 * document index, the "_#_" edge and "_@_" value separators, title cleaning, timestamp text and
 * thumbnail Base64. thumbnailFromBase64 throws on bad Base64, while screenshotBytes turns that
 * into no result and also accepts a list of byte values.
 */
#include "core/brain_codec/brain_document_format.h"

#include <QDateTime>

#include "core/brain_codec/brain_document_error.h"

namespace lv {

namespace brainparams {

// Negative handle indices, indices past the engine's 220 cells and cells the buffer does not hold
// all get the default. Index -2 gives 0.0, and index 5 with a 220-cell buffer gives cell 5.
double currentForNode(std::span<const double> currentBuffer, std::int64_t index) {
    if (index < 0 || index >= brainindex::engineCapacity || index >= static_cast<std::int64_t>(currentBuffer.size()))
        return i;
    return currentBuffer[static_cast<std::size_t>(index)];
}

double wForNode(std::span<const double> wBuffer, std::int64_t index) {
    if (index < 0 || index >= brainindex::engineCapacity || index >= static_cast<std::int64_t>(wBuffer.size()))
        return w;
    return wBuffer[static_cast<std::size_t>(index)];
}

}  // namespace brainparams

// Either side may be empty: "_#_b" gives ("", "b"), while "a_#_b_#_c" and "ab" give none.
std::optional<std::pair<std::string, std::string>> splitEdgeString(std::string_view edge) {
    constexpr std::string_view separator = "_#_";
    const auto first = edge.find(separator);
    if (first == std::string_view::npos) return std::nullopt;
    if (edge.find(separator, first + separator.size()) != std::string_view::npos) return std::nullopt;
    return std::make_pair(std::string(edge.substr(0, first)), std::string(edge.substr(first + separator.size())));
}

std::string joinValueParts(const std::vector<std::string>& parts) {
    std::string out;
    for (std::size_t k = 0; k < parts.size(); ++k) {
        if (k) out += "_@_";
        out += parts[k];
    }
    return out;
}

// Always returns at least one part: "" gives {""}, "1_@_2" gives {"1", "2"} and "1_@_" gives {"1",
// ""}.
std::vector<std::string> splitValueParts(std::string_view text) {
    constexpr std::string_view separator = "_@_";
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        const auto at = text.find(separator, start);
        if (at == std::string_view::npos) {
            parts.emplace_back(text.substr(start));
            return parts;
        }
        parts.emplace_back(text.substr(start, at - start));
        start = at + separator.size();
    }
}

bool isBannedInBrainTitle(QChar ch) {
    static const QString banned = QStringLiteral("\\/:*?\"<>|@");
    return banned.contains(ch);
}

QString sanitizeBrainTitle(const QString& title) {
    QString out = title;
    for (QChar& ch : out)
        if (isBannedInBrainTitle(ch)) ch = QLatin1Char('_');
    return out;
}

QString brainTimestampText(std::int64_t microsSinceEpoch) {
    // Splits into milliseconds and a 0-999 remainder, even for negative times. -1 gives millis -1
    // and micros 999, and 1234567 gives millis 1234, with "567" appended after ".234".
    std::int64_t millis = microsSinceEpoch / 1000;
    std::int64_t micros = microsSinceEpoch % 1000;
    if (micros < 0) {
        micros += 1000;
        millis -= 1;
    }
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(millis, Qt::LocalTime);
    QString text = local.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz"));
    if (micros != 0) text += QStringLiteral("%1").arg(micros, 3, 10, QLatin1Char('0'));
    return text;
}

std::string thumbnailToBase64(const QByteArray& bytes) { return bytes.toBase64().toStdString(); }

QByteArray thumbnailFromBase64(std::string_view text) {
    // Empty text skips decoding. AbortOnBase64DecodingErrors makes any bad character fail the
    // whole decode.
    if (text.empty()) return {};
    const auto result = QByteArray::fromBase64Encoding(QByteArray(text.data(), static_cast<qsizetype>(text.size())),
                                                       QByteArray::AbortOnBase64DecodingErrors);
    if (!result) throw BrainDocumentException::format("Brain thumbnail is not valid Base64");
    return *result;
}

std::optional<QByteArray> screenshotBytes(const Json& value) {
    if (value.is_string()) {
        try {
            return thumbnailFromBase64(value.get_ref<const std::string&>());
        } catch (const BrainDocumentException&) {
            return std::nullopt;
        }
    }
    if (!value.is_array()) return std::nullopt;
    QByteArray bytes;
    bytes.reserve(static_cast<qsizetype>(value.size()));
    // Any element that is not an integer from 0 to 255 rejects the whole list, and an empty list
    // gives empty bytes, not none.
    for (const auto& element : value) {
        if (!brainjson::isInteger(element)) return std::nullopt;
        const auto byte = brainjson::integerValue(element);
        if (byte < 0 || byte > 255) return std::nullopt;
        bytes.append(static_cast<char>(byte));
    }
    return bytes;
}

}  // namespace lv
