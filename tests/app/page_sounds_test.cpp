// The page's one road for playing a sound: handles are owned by the page while
// it lives, a handle that arrives after teardown is stopped, and a failing
// sound is logged once per page life.
#include <gtest/gtest.h>

#include "tests/app/page_fakes.h"
#include "tests/support/log_capture.h"

namespace {

using namespace lv;

// Counts captured log entries whose text contains the fragment anywhere, so one matching line
// gives 1 and a repeated error gives 2.
int errorLines(const lvtest::LogCapture& log, const QString& fragment) {
    int n = 0;
    for (const auto& entry : log.entries()) n += entry.text.contains(fragment) ? 1 : 0;
    return n;
}

TEST(PageSounds, AHandleIsKeptByThePageAndHandedToTheCaller) {
    lvtest::PageHarness h;
    auto& page = h.start();
    h.audio->initialized = true;
    auto source = std::make_shared<AudioSource>(AudioSource{"assets/audio/Erase.mp3"});
    std::optional<AudioHandle> kept;
    // The callback gets the handle the fake engine returned; the fake numbers its first play 1,
    // and the page also keeps that handle in its owned set.
    const auto played = page._playOwnedAudio(source, QStringLiteral("erase"), false, [&](AudioHandle handle) { kept = handle; });
    EXPECT_TRUE(played.isFinished()) << "a waiting caller knows its callback has run";
    EXPECT_EQ(kept, 1);
    EXPECT_TRUE(page.sounds._ownedSoundHandles.count(1));
    // A null source returns an already finished result and reaches no engine, so the played list
    // keeps only the erase path.
    EXPECT_TRUE(page._playOwnedAudio(nullptr, QStringLiteral("none")).isFinished());
    EXPECT_EQ(h.audio->played, QStringList{"assets/audio/Erase.mp3"}) << "an absent source plays nothing";
}

TEST(PageSounds, AHandleThatArrivesAfterTeardownIsStoppedAtOnce) {
    lvtest::PageHarness h;
    auto& page = h.start();
    // Held plays stay pending in heldPlays until the test resolves them, which lets a handle
    // arrive after teardown.
    h.audio->holdPlays = true;
    bool handed = false;
    page._playOwnedAudio(std::make_shared<AudioSource>(AudioSource{"flip"}), QStringLiteral("flip"), false,
                         [&](AudioHandle) { handed = true; });
    ASSERT_EQ(h.audio->heldPlays.size(), 1u);
    page._quiesceAndCapture()->drain();
    // Resolving the held play with handle 7 after the drain must stop that handle and skip the
    // callback, leaving the owned set empty.
    h.audio->heldPlays[0].setValue(7);
    EXPECT_EQ(h.log->count("audio.stop 7"), 1);
    EXPECT_FALSE(handed);
    EXPECT_TRUE(page.sounds._ownedSoundHandles.empty());
    EXPECT_TRUE(page._playOwnedAudio(std::make_shared<AudioSource>(AudioSource{"late"}), "late").isFinished());
    EXPECT_EQ(h.audio->heldPlays.size(), 1u) << "nothing plays once the page is torn down";
}

TEST(PageSounds, OnlyTheFirstFailedPlayOfAPageLifeIsLogged) {
    lvtest::LogCapture log;
    lvtest::PageHarness h;
    auto& page = h.start();
    h.audio->initialized = true;
    // With failPlays every play throws; the first failure is logged and sets _audioBlocked.
    h.audio->failPlays = true;
    auto source = std::make_shared<AudioSource>(AudioSource{"pop"});
    EXPECT_TRUE(page._playOwnedAudio(source, "pop").isFinished());
    // A second failure in the same page life adds no error line, so the count stays 1.
    page._playOwnedAudio(source, "pop");
    EXPECT_EQ(errorLines(log, "Audio play failed platform=macOS engine_initialized=true "
                              "exception_class=std::runtime_error error=device lost"),
              1);
    EXPECT_TRUE(page.sounds._audioBlocked);

    // A play that fails after teardown gives only the console line, never the error.
    h.audio->failPlays = false;
    h.audio->holdPlays = true;
    // Clearing the block lets this play reach the engine and be held, so its failure lands after
    // teardown.
    page.sounds._audioBlocked = false;
    page._playOwnedAudio(source, "pop");
    page._quiesceAndCapture()->drain();
    h.audio->heldPlays[0].setError(std::make_exception_ptr(std::runtime_error("device lost")));
    EXPECT_EQ(errorLines(log, "Audio play failed"), 1);
}

}  // namespace
