/*
 * Shared data for the vision model package tests: a manifest whose figures agree with each other,
 * and a helper that captures the package exception a call must throw. The manifest's counts are
 * chosen to match one another. Its box, class and mask figures give 4 + 3 + 2 = 9 channels, which
 * is the 9 in the first output shape [1, 9, 8400]. Its mask contract, 32 x 32 with 2 channels,
 * matches the second output's shape. A test can change one field to break exactly one rule.
 */
#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "vision/model_package_error.h"

namespace lvtest {

using Json = nlohmann::ordered_json;

// A consistent manifest: 3 classes, 4 box channels, 2 mask coefficients,
// output 0 [1, 9, 8400], prototypes [1, 32, 32, 2].
inline Json validManifestJson() {
    // ordered_json keeps the keys in the order written here, so a dump lists them in this same
    // order.
    return Json::parse(R"({
      "schema_version": 1,
      "package_version": "test-1",
      "models": {
        "tflite": {"asset_path": "assets/models/m.tflite", "sha256": "ab", "input": {"shape": [1, 640, 640, 3], "layout": "NHWC", "dtype": "float32"},
                   "outputs": [{"shape": [1, 9, 8400], "layout": "CA", "dtype": "float32"}, {"shape": [1, 32, 32, 2], "layout": "NHWC", "dtype": "float32"}]},
        "onnx": {"asset_path": "assets/models/m.onnx", "sha256": "cd", "input": {"shape": [1, 640, 640, 3], "layout": "NHWC", "dtype": "float32"},
                 "outputs": [{"shape": [1, 9, 8400], "layout": "CA", "dtype": "float32"}, {"shape": [1, 32, 32, 2], "layout": "NHWC", "dtype": "float32"}]}
      },
      "classes": [{"name": "person", "icon_key": "p"}, {"name": "cup", "icon_key": "c"}, {"name": "ball", "icon_key": "b"}],
      "icons": {"p": "P", "c": "C", "b": "B"},
      "output_contract": {"box_channels": 4, "class_count": 3, "mask_coefficients": 2, "expected_channels": 9, "anchors": 8400,
                          "channel_formula": "box_channels + class_count + mask_coefficients"},
      "mask_contract": {"prototype_width": 32, "prototype_height": 32, "prototype_channels": 2},
      "preprocessing": {"revision": "pre-1"},
      "postprocessing": {"revision": "post-1", "nms_iou_threshold": 0.45,
                         "native_confidence": {"minimum": 0.25, "maximum": 0.6, "initial": 0.4},
                         "web_confidence": {"threshold": 0.5}},
      "visual_target_projection": {"class_ids": [0, 2], "serialized_index_offset": 7}
    })");
}

// Runs `fn`, which must throw VisionModelPackageException, and hands it back.
inline lv::VisionModelPackageException catchPackageError(const std::function<void()>& fn) {
    // Exceptions of any other type are not caught here and reach the test unchanged.
    try {
        fn();
    } catch (const lv::VisionModelPackageException& e) {
        return e;
    }
    // Reached only when fn returns normally, so a missing error fails the test instead of
    // returning an empty exception.
    throw std::logic_error("no VisionModelPackageException was thrown");
}

}  // namespace lvtest
