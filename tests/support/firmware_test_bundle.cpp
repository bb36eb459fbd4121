#include "tests/support/firmware_test_bundle.h"

namespace lvtest {

QString firmwareTestBundleRoot() { return QStringLiteral(LV_SOURCE_DIR "/tests/firmware-test-bundle"); }

QString shippedAssetsRoot() { return QStringLiteral(LV_SOURCE_DIR); }

namespace {

// For the whole test binary, as if the application shipped the test bundle.
const lv::ScopedPinnedBootParts testBundlePins(kFirmwareTestBundlePins);

}  // namespace

}  // namespace lvtest
