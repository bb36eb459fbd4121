/*
 * Checks the text formatPayload makes from a StepReport, and the drive, speaker and spike values
 * an IzhikevichNetwork reports as BrainFixture brains step ten at a time. One test fixes exact
 * strings. The others run real networks and check the grammar, that one excitatory contact drives
 * only its own motor column, that drives saturate at 255, and that the speaker takes the largest
 * code among firing sources.
 */
#include <gtest/gtest.h>

#include <QRegularExpression>

#include "engine/izhikevich_network.h"
#include "tests/engine/brain_fixture.h"

using namespace lv::engine;
using lvtest::BrainFixture;
using lvtest::Preset;

TEST(Payload, FormatsDrivesSpeakerAndOneFlagPerUserNeuron) {
    StepReport report;
    report.leftForward = 40;
    report.leftBackward = 0;
    report.rightForward = 35;
    report.rightBackward = 7;
    report.speaker = 440;
    report.userSpikes = {0, 1, 0};
    EXPECT_EQ(formatPayload(report), "lf:40;lb:0;rf:35;rb:7;s:440;n:0|1|0;");

    // Without user neurons the "n" item would be empty, which the robot step
    // reads as malformed; it is left out.
    report.userSpikes.clear();
    EXPECT_EQ(formatPayload(report), "lf:40;lb:0;rf:35;rb:7;s:440;");
}

TEST(Payload, StepsOfARealBrainFollowTheGrammar) {
    BrainFixture brain(20);
    for (int m = kFirstUserNeuron; m < brain.n; ++m) brain.setPreset(m, Preset::highlyActive);
    IzhikevichNetwork network(brain.bindings(), 3);
    const QRegularExpression grammar(QRegularExpression::anchoredPattern(
        R"(lf:\d+;lb:\d+;rf:\d+;rb:\d+;s:\d+;n:[01](\|[01]){6};)"));
    int spikingSteps = 0;
    for (int k = 0; k < 100; ++k) {
        const std::string text = formatPayload(network.step(brain.bindings(), 10));
        ASSERT_TRUE(grammar.match(QString::fromStdString(text)).hasMatch()) << text;
        // This counts any step whose text holds the digit 1 anywhere, so "lf:10" counts as well as
        // a spike flag.
        if (text.find("1") != std::string::npos) ++spikingSteps;
    }
    EXPECT_GT(spikingSteps, 10);
}

TEST(Payload, MotorDrivesFollowTheContactsOfFiringSources) {
    struct Case {
        const char* name;
        int motor;
        double contact;
        // Pointer to the StepReport member this case expects to be driven; report.*c.drive reads
        // that member.
        int StepReport::*drive;
        bool driven;
    };
    const Case cases[] = {
        {"left forward", kLeftForward, 40, &StepReport::leftForward, true},
        {"right forward", kRightForward, 40, &StepReport::rightForward, true},
        {"left backward", kLeftBackward, 40, &StepReport::leftBackward, true},
        {"right backward", kRightBackward, 40, &StepReport::rightBackward, true},
        {"inhibitory contact", kLeftForward, -40, &StepReport::leftForward, false},
    };
    for (const auto& c : cases) {
        BrainFixture brain(14);
        brain.setPreset(kFirstUserNeuron, Preset::highlyActive);
        brain.contact(kFirstUserNeuron, c.motor) = c.contact;
        IzhikevichNetwork network(brain.bindings(), 5);
        int strongest = 0, others = 0;
        for (int k = 0; k < 100; ++k) {
            const StepReport report = network.step(brain.bindings(), 10);
            strongest = std::max(strongest, report.*c.drive);
            // The three drives other than the expected one, summed over every step; all must stay
            // zero.
            others += report.leftForward + report.leftBackward + report.rightForward + report.rightBackward -
                      report.*c.drive;
            ASSERT_LE(report.*c.drive, 255);
        }
        EXPECT_EQ(strongest > 5, c.driven) << c.name << " " << strongest;
        EXPECT_EQ(others, 0) << c.name;
    }

    // Many strong contacts saturate at 255 instead of overflowing.
    BrainFixture crowd(60);
    for (int m = kFirstUserNeuron; m < crowd.n; ++m) {
        crowd.setPreset(m, Preset::remoteControl);
        // A constant current of 50 keeps each source firing, so many contacts of 100 add up far
        // past the 255 cap.
        crowd.i[m] = 50.0;
        crowd.contact(m, kLeftForward) = 100;
    }
    IzhikevichNetwork network(crowd.bindings(), 5);
    int strongest = 0;
    for (int k = 0; k < 50; ++k) strongest = std::max(strongest, network.step(crowd.bindings(), 10).leftForward);
    EXPECT_EQ(strongest, 255);
}

TEST(Payload, SpeakerCarriesTheLargestCodeAmongFiringSources) {
    BrainFixture brain(16);
    const int low = 13, high = 14, silent = 15;
    for (int m : {low, high}) {
        brain.setPreset(m, Preset::remoteControl);
        brain.i[m] = 50.0;
    }
    brain.setPreset(silent, Preset::quiet);
    brain.neuronSpeaker[low * brain.n + kSpeaker] = 128;
    brain.neuronSpeaker[high * brain.n + kSpeaker] = 300;
    // The row is the source neuron and the column is kSpeaker; if a quiet neuron counted, its 451
    // would beat 300 and fail the check.
    brain.neuronSpeaker[silent * brain.n + kSpeaker] = 451;  // never fires
    IzhikevichNetwork network(brain.bindings(), 5);
    int largest = 0;
    for (int k = 0; k < 50; ++k) largest = std::max(largest, network.step(brain.bindings(), 10).speaker);
    EXPECT_EQ(largest, 300);
}
