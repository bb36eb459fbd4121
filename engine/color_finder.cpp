#include "engine/color_finder.h"

#include <algorithm>
#include <csetjmp>
#include <cstddef>
#include <cstdio>  // jpeglib.h needs FILE and size_t declared before it
#include <cstring>
#include <vector>

#include <jpeglib.h>

#include "engine/engine_abi.h"

namespace lv::engine {
namespace {

constexpr int kW = ColorFinder::kWidth;
constexpr int kH = ColorFinder::kHeight;
constexpr int kPixels = kW * kH;

// libjpeg reports a fatal error by calling error_exit, which must not return:
// it jumps back to the decode call instead of ending the process.
struct JpegErrors {
    jpeg_error_mgr manager;
    std::jmp_buf exit;
};

void leaveDecode(j_common_ptr info) { std::longjmp(reinterpret_cast<JpegErrors*>(info->err)->exit, 1); }
void keepQuiet(j_common_ptr) {}

// The frame as 320 x 240 RGB (nearest pixel when the JPEG has another size).
// No object with a destructor lives in this frame across the jump.
bool decodeFrame(const std::uint8_t* jpeg, std::uint32_t length, std::uint8_t* rgb, std::uint8_t* row) {
    jpeg_decompress_struct info;
    JpegErrors errors;
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = leaveDecode;
    errors.manager.output_message = keepQuiet;
    if (setjmp(errors.exit)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, jpeg, length);
    jpeg_read_header(&info, TRUE);
    // The header alone says how large the picture claims to be; starting the
    // decoder on a huge progressive frame would make libjpeg allocate and fill
    // whole-image buffers before any row could be refused.
    if (info.image_width == 0 || info.image_height == 0 || info.image_width > ColorFinder::kMaxFrameSide ||
        info.image_height > ColorFinder::kMaxFrameSide) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    const int w = static_cast<int>(info.output_width), h = static_cast<int>(info.output_height);
    if (w <= 0 || h <= 0 || info.output_components != 3) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    int targetRow = 0;
    while (info.output_scanline < info.output_height) {
        const int sourceRow = static_cast<int>(info.output_scanline);
        JSAMPROW rows[1] = {row};
        jpeg_read_scanlines(&info, rows, 1);
        // Every frame row that maps to this source row takes its pixels.
        while (targetRow < kH && targetRow * h / kH == sourceRow) {
            std::uint8_t* out = rgb + static_cast<std::ptrdiff_t>(targetRow) * kW * 3;
            for (int x = 0; x < kW; ++x) std::memcpy(out + x * 3, row + (x * w / kW) * 3, 3);
            ++targetRow;
        }
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return targetRow == kH;
}

// Colour 0 blue, 1 green, 2 red, or -1: a saturated, bright enough pixel
// whose hue falls in one of the three bands.
int colourOf(int r, int g, int b) {
    const int hi = std::max({r, g, b}), lo = std::min({r, g, b});
    const int delta = hi - lo;
    if (hi < 60 || delta < 50 || delta * 10 < hi * 4) return -1;
    double hue;
    if (hi == r) hue = 60.0 * (g - b) / delta;
    else if (hi == g) hue = 60.0 * (b - r) / delta + 120.0;
    else hue = 60.0 * (r - g) / delta + 240.0;
    if (hue < 0) hue += 360.0;
    if (hue < 20.0 || hue >= 340.0) return 2;
    if (hue >= 80.0 && hue < 160.0) return 1;
    if (hue >= 190.0 && hue < 265.0) return 0;
    return -1;
}

struct Blob {
    int area = 0, minX = kW, maxX = -1, minY = kH, maxY = -1;
    long sumX = 0, sumY = 0;
};

bool insideBoxes(int x, int y, const float* boxes, int boxCount) {
    if (!boxes || boxCount <= 0) return true;
    for (int k = 0; k < boxCount; ++k) {
        const float* box = boxes + static_cast<std::ptrdiff_t>(k) * 4;
        if (x >= box[0] && x <= box[2] && y >= box[1] && y <= box[3]) return true;
    }
    return false;
}

std::uint16_t clampValue(long value) { return static_cast<std::uint16_t>(std::clamp<long>(value, 0, 65535)); }

}  // namespace

// Called on the UI thread (hand-over) and on the colour worker (search); the
// search touches only its own buffers, so the hand-over needs no lock.
ColorFinder& ColorFinder::instance() {
    static ColorFinder finder;
    return finder;
}

void ColorFinder::attach(const Attached& buffers) { attached_ = buffers; }

ColorFinder::Attached ColorFinder::attached() const { return attached_; }

std::int32_t ColorFinder::find(const std::uint8_t* jpeg, std::uint32_t length, std::uint16_t* centroids,
                               std::uint8_t* debugImage, const float* boxes, std::int32_t boxCount,
                               std::int32_t activeColours) {
    if (centroids) std::fill(centroids, centroids + kCentroidValues, std::uint16_t{0});
    if (debugImage) std::fill(debugImage, debugImage + kDebugImageBytes, std::uint8_t{0});
    if (!jpeg || length < 4) return -1;

    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(kPixels) * 3);
    std::vector<std::uint8_t> row(8192 * 3);
    if (!decodeFrame(jpeg, length, rgb.data(), row.data())) return -1;

    // Each pixel's colour, -1 where none is looked for.
    std::vector<std::int8_t> colour(kPixels, -1);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const int p = y * kW + x;
            const int c = colourOf(rgb[p * 3], rgb[p * 3 + 1], rgb[p * 3 + 2]);
            if (c >= 0 && (activeColours & (1 << c)) && insideBoxes(x, y, boxes, boxCount))
                colour[static_cast<std::size_t>(p)] = static_cast<std::int8_t>(c);
        }

    // Blobs: four-connected pixels of one colour, found by a fill that
    // marks each pixel once.
    std::vector<Blob> blobs[3];
    std::vector<int> stack;
    std::vector<bool> seen(kPixels, false);
    for (int start = 0; start < kPixels; ++start) {
        const int c = colour[static_cast<std::size_t>(start)];
        if (c < 0 || seen[static_cast<std::size_t>(start)]) continue;
        Blob blob;
        stack.assign(1, start);
        seen[static_cast<std::size_t>(start)] = true;
        while (!stack.empty()) {
            const int p = stack.back();
            stack.pop_back();
            const int x = p % kW, y = p / kW;
            ++blob.area;
            blob.sumX += x;
            blob.sumY += y;
            blob.minX = std::min(blob.minX, x);
            blob.maxX = std::max(blob.maxX, x);
            blob.minY = std::min(blob.minY, y);
            blob.maxY = std::max(blob.maxY, y);
            const int neighbours[4] = {x > 0 ? p - 1 : -1, x < kW - 1 ? p + 1 : -1, y > 0 ? p - kW : -1,
                                       y < kH - 1 ? p + kW : -1};
            for (int q : neighbours) {
                if (q < 0 || seen[static_cast<std::size_t>(q)] || colour[static_cast<std::size_t>(q)] != c) continue;
                seen[static_cast<std::size_t>(q)] = true;
                stack.push_back(q);
            }
        }
        blobs[c].push_back(blob);
    }

    std::int32_t found = 0;
    for (int c = 0; c < 3; ++c) {
        auto& list = blobs[c];
        std::stable_sort(list.begin(), list.end(), [](const Blob& a, const Blob& b) { return a.area > b.area; });
        const int kept = std::min(static_cast<int>(list.size()), kBlobsPerColour);
        for (int b = 0; b < kept && centroids; ++b) {
            const Blob& blob = list[static_cast<std::size_t>(b)];
            std::uint16_t* record = centroids + c * 25 + b * kRecordValues;
            record[0] = clampValue(blob.sumX / blob.area);
            record[1] = clampValue(blob.sumY / blob.area);
            record[2] = clampValue(blob.area);
            record[3] = clampValue(blob.maxX - blob.minX + 1);
            record[4] = clampValue(blob.maxY - blob.minY + 1);
        }
        found += kept;
    }

    if (debugImage) {
        static constexpr std::uint8_t kShown[3][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}};  // B, G, R
        for (int p = 0; p < kPixels; ++p) {
            std::uint8_t* out = debugImage + static_cast<std::ptrdiff_t>(p) * 4;
            const int c = colour[static_cast<std::size_t>(p)];
            if (c >= 0) {
                std::memcpy(out, kShown[c], 3);
            } else {
                const auto grey = static_cast<std::uint8_t>((rgb[p * 3] + rgb[p * 3 + 1] + rgb[p * 3 + 2]) / 9);
                out[0] = out[1] = out[2] = grey;
            }
            out[3] = 255;
        }
    }
    return found;
}

}  // namespace lv::engine

extern "C" {

int32_t initializeOpenCV(void) { return 0; }

int32_t passPreprocessPointers(int32_t* state, double* visPrefsVals, int16_t* visPrefs, double* neuronContacts) {
    lv::engine::ColorFinder::instance().attach({state, visPrefsVals, visPrefs, neuronContacts});
    return 0;
}

int32_t findColorInImage_opencv(uint8_t* jpeg, uint32_t length, uint16_t* centroids, uint8_t* debugImage,
                                float* boxes, int32_t boxCount, int32_t activeColours) {
    return lv::engine::ColorFinder::find(jpeg, length, centroids, debugImage, boxes, boxCount, activeColours);
}

}  // extern "C"
