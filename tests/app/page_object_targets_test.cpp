#include <gtest/gtest.h>

#include <QCoreApplication>

#include "tests/app/page_fakes.h"
#include "tests/support/log_capture.h"
#include "vision/model_package.h"
#include "vision/model_package_error.h"

// What the object targets say when the detector cannot run, and what quitting
// makes of it.

using namespace lv;

TEST(PageObjectTargets, SayWhyObjectsCannotBeSeenBeforeOneIsPickedAndAnAbsentModelIsNoQuitFailure) {
    const auto refused = std::make_exception_ptr(VisionModelPackageException(
        VisionModelPackageErrorCode::hashMismatch, QStringLiteral("tflite model SHA-256 00 does not match 11.")));
    const QString refusedText = QStringLiteral(
        "The object detector's model is damaged, so objects cannot be seen. Run scripts/setup to repair it, then start "
        "this app again.");
    struct Case {
        const char* name;
        std::exception_ptr loadError;   // null: the fakes' package loads
        std::exception_ptr startError;  // null: the detector starts
        QString reason;
        bool banner;
        bool quitFailure;
    } const cases[] = {
        {"no package installed", std::make_exception_ptr(VisionModelNotInstalledException()), nullptr,
         VisionModelNotInstalledException::reason(), false, false},
        {"the package refused", refused, nullptr, refusedText, true, true},
        {"the detector refused the model", nullptr, refused, refusedText, true, true},
        {"the detector failed otherwise", nullptr, std::make_exception_ptr(std::runtime_error("no threads left")),
         QStringLiteral("The object detector failed to start: no threads left"), true, true},
        {"the detector started", nullptr, nullptr, QString(), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lvtest::LogCapture log;
        lvtest::PageHarness h;
        DesignBrainServices services = h.services();
        if (c.loadError)
            services.loadVisionModel = [error = c.loadError] { return failedFuture<VisionModelPackage>(error); };
        if (c.startError)
            services.makeDetectorService = [error = c.startError] {
                return std::make_shared<lvtest::RefusingDetector>(error);
            };
        h.element = std::make_unique<QWidget>();
        h.page = std::make_unique<DesignBrainPageState>(services);
        h.page->attach(h.element.get());
        h.page->initState();
        QCoreApplication::processEvents();

        EXPECT_EQ(h.page->cards.objectTargetsUnavailableReason, c.reason);
        EXPECT_EQ(h.page->cards._detectorFailure != nullptr, c.banner);

        h.processor->quiesced.setValue();
        h.page->_quiesceAndCapture()->drain();
        EXPECT_EQ(log.contains("Shutdown cleanup failed stage=vision_model_callback"), c.quitFailure && c.loadError);
        if (!c.quitFailure) {
            EXPECT_FALSE(log.contains("Shutdown cleanup failed")) << "nothing failed";
        }
    }
}
