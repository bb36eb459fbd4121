/*
 * Tests the motor and synapse weight card. It checks the sentence chosen for a weight, the title,
 * side and direction looked up per target kind, the sweep state advanced by tick, and the pose
 * drawn from a phase. The widget test gives the card one FakeClock for both clock parameters and
 * advances it to move the sweep. It reuses a single config across setConfig calls, going from a
 * left forward motor, to a right reverse brake without an info row, to a mixed synapse card that
 * has no motor widget.
 */
#include <gtest/gtest.h>

#include "app/features/robot_settings/motor_card.h"
#include "tests/app/robot_settings/card_test_support.h"
#include "tests/support/fake_clock.h"
#include "ui/arc_slider/arc_slider_widget.h"

namespace lv {
namespace {

TEST(MotorCard, SentencesFollowTheRoundedWeight) {
    struct Case {
        bool excitatory, motor;
        double weight;
        const char* sentence;
    };
    // The bands the cases fix for an excitatory motor are: 0 does not move, up to 24 moves slowly,
    // 25 to 60 moves, and 61 or more moves fast. For an inhibitory motor: 0 will not stop, up to
    // 10 may not stop, 11 to 50 will likely stop, 51 to 99 will stop, and 100 always stops.
    // Synapse weights are rounded first, so 24.5 counts as 25 and 49.5 as 50.
    const Case cases[] = {
        {true, true, 0, "Left wheel will not move when it gets a SPIKE."},
        {false, true, 0, "Left wheel will not stop moving Forward when it gets a SPIKE."},
        {true, true, 24, "Left wheel will move forward slowly when it gets a SPIKE."},
        {true, true, 25, "Left wheel will move forward when it gets a SPIKE."},
        {true, true, 60, "Left wheel will move forward when it gets a SPIKE."},
        {true, true, 61, "Left wheel will move forward fast when it gets a SPIKE."},
        {false, true, 10, "Left wheel may not stop moving Forward when it gets a SPIKE."},
        {false, true, 11, "Left wheel will likely stop moving Forward when it gets a SPIKE."},
        {false, true, 50, "Left wheel will likely stop moving Forward when it gets a SPIKE."},
        {false, true, 51, "Left wheel will stop moving Forward when it gets a SPIKE."},
        {false, true, 99, "Left wheel will stop moving Forward when it gets a SPIKE."},
        {false, true, 100, "Left wheel always will stop moving Forward when it gets a SPIKE."},
        {true, false, 0, "The parent NEURON will not make the next NEURON SPIKE."},
        {false, false, 0, "The parent NEURON will not make the next NEURON stop SPIKING."},
        {true, false, 24.5, "The parent NEURON will make the next NEURON SPIKE usually."},
        {true, false, 49.4, "The parent NEURON will make the next NEURON SPIKE usually."},
        {true, false, 49.5, "The parent NEURON will make the next NEURON SPIKE most of the time."},
        {true, false, 100, "The parent NEURON will make the next NEURON SPIKE always."},
        {false, false, 3, "The parent NEURON will make the next NEURON stop SPIKING with help from other NEURONS."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sentence);
        // Every case gets the same side and direction. The inhibitory motor sentences capitalise
        // the direction, and the synapse sentences leave both out.
        EXPECT_EQ(robotDynamicSynapticText(_strings(), c.excitatory, c.motor, "Left", "forward", c.weight), c.sentence);
    }
}

// Kinds 5 to 8 are motors, and 4 and no kind are not. The second argument picks speed wording or
// brake wording, and kind 7 with brake wording also gives the reverse direction.
TEST(MotorCard, TargetKindDecidesTitleSideAndDirection) {
    EXPECT_EQ(motorEdgeLook(5, true).title, "Left Wheel Forward Speed");
    EXPECT_EQ(motorEdgeLook(6, false).title, "Right Wheel Front Brake Strength");
    const MotorEdgeLook rearLeft = motorEdgeLook(7, false);
    EXPECT_EQ(rearLeft.title, "Left Wheel Rear Brake Strength");
    EXPECT_EQ(rearLeft.direction, "reverse");
    EXPECT_EQ(rearLeft.side, "Left");
    EXPECT_TRUE(rearLeft.isMotor);
    EXPECT_EQ(motorEdgeLook(8, true).side, "Right");
    EXPECT_FALSE(motorEdgeLook(4, true).isMotor);
    EXPECT_FALSE(motorEdgeLook(std::nullopt, true).isMotor);

    // Equal weights are reported as they are and not mixed. Weights that differ are shown as mixed
    // at 50.
    EXPECT_EQ(commonEdgeWeight({20, 20, 20}), (std::pair{20.0, false}));
    EXPECT_EQ(commonEdgeWeight({20, 30, 20}), (std::pair{50.0, true}));
}

TEST(MotorCard, SweepMovesAtTheWeightsPaceAndInhibitionHolds) {
    // Excitatory at weight 0: the drawing stands still in the middle.
    MotorSweep still;
    EXPECT_FALSE(still.tick(1, 1, 0, true));
    EXPECT_FALSE(still.tick(500, 500, 0, true));
    EXPECT_DOUBLE_EQ(still.phase, 0.5);

    // The first tick only sets the time base. The second tick, 200 ms later at weight 100, moves
    // 0.2 s × 1.5 = 0.3 to a phase of 0.8 and returns true. Another 200 ms adds 0.3 again, giving
    // 1.1, which is kept as 0.1.
    MotorSweep fast;
    fast.tick(1, 0, 100, true);
    EXPECT_TRUE(fast.tick(201, 0, 100, true));
    EXPECT_NEAR(fast.phase, 0.5 + 0.2 * 1.5, 1e-9);
    fast.tick(401, 0, 100, true);
    EXPECT_NEAR(fast.phase, 0.1, 1e-9);  // wrapped past 1

    // Inhibitory at weight 100 holds for the whole second; at 1 it moves at 0.375 a second.
    MotorSweep held;
    held.tick(1, 0, 100, false);
    for (int ms = 17; ms < 2000; ms += 16) held.tick(ms, ms, 100, false);
    EXPECT_DOUBLE_EQ(held.phase, 0.5);
    // After the 1000 ms between these two ticks at weight 1, the phase is 0.5 + 0.375 = 0.875.
    MotorSweep slow;
    slow.tick(1, 0, 1, false);
    slow.tick(1001, 500, 1, false);
    EXPECT_NEAR(slow.phase, 0.875, 1e-9);
    slow.tick(1101, 2005, 1, false);  // the first hundredth of a second: held
    EXPECT_NEAR(slow.phase, 0.875, 1e-9);
}

// Phase 0.5 is the unrotated middle. The right and left poses are anchored at 120 + 90 and 180 −
// 90, each less the same 74.5. Near a phase end an excitatory pose fades to half opacity while an
// inhibitory one stays opaque. In reverse at phase 0 the drawing is turned by −π/8.
TEST(MotorCard, PoseSweepsAroundThePivot) {
    const MotorPose middleRight = motorPose("Right", "forward", true, 50, 0.5);
    EXPECT_NEAR(middleRight.topLeft.x(), 120 + 90 - 74.5, 1e-9);
    EXPECT_NEAR(middleRight.topLeft.y(), 120 - 74.5, 1e-9);
    EXPECT_NEAR(middleRight.rotation, 0, 1e-9);
    const MotorPose middleLeft = motorPose("Left", "forward", true, 50, 0.5);
    EXPECT_NEAR(middleLeft.topLeft.x(), 180 - 90 - 74.5, 1e-9);
    EXPECT_NEAR(motorPose("Right", "forward", true, 50, 0.05).opacity, 0.5, 1e-9);
    EXPECT_NEAR(motorPose("Right", "forward", false, 50, 0.05).opacity, 1, 1e-9);
    EXPECT_NEAR(motorPose("Right", "reverse", true, 50, 0).rotation, -std::numbers::pi / 8, 1e-9);
}

TEST(MotorCard, RendersMotorAndSynapseEdgesAndReportsTheWeight) {
    lvtest::FakeClock clock;
    std::vector<double> weights;
    RobotMotorEdgeWeightConfig config;
    const MotorEdgeLook look = motorEdgeLook(5, true);
    config.weight = 40;
    config.isMotor = true;
    config.side = look.side;
    config.direction = look.direction;
    config.title = look.title;
    config.onWeightChanged = [&](double w) { weights.push_back(w); };
    // The same FakeClock fills both clock parameters, so advancing it moves the sweep the card
    // animates.
    RobotMotorEdgeWeightCard card(config, clock, clock);
    cardtest::render(card, "motor_card_left_forward");
    ASSERT_NE(card.motor(), nullptr);
    EXPECT_FALSE(card.synapseSlider()->isVisible());
    // Two advances are made: the first tick sets the sweep's time base, and the 500 ms after it
    // move the phase past the resting 0.5 at weight 40.
    clock.advance(16);
    clock.advance(500);
    EXPECT_GT(card.motor()->sweep().phase, 0.5);
    // A commit on the motor's own slider reaches onWeightChanged as the value 70.
    emit card.motor()->slider()->lowerField()->committed("70");
    ASSERT_FALSE(weights.empty());
    EXPECT_DOUBLE_EQ(weights.back(), 70);

    const MotorEdgeLook brake = motorEdgeLook(8, false);
    config.isExcitatory = false;
    config.side = brake.side;
    config.direction = brake.direction;
    config.title = brake.title;
    config.infoMode = 0;
    card.setConfig(config);
    cardtest::render(card, "motor_card_right_reverse_brake_no_info");
    EXPECT_FALSE(card.infoRow()->isVisible());

    // Turning isMotor off removes the motor widget, so motor() becomes null. It also shows the
    // synapse slider, which takes isMixed from the config, and changes the card's object name.
    config.isMotor = false;
    config.isExcitatory = true;
    config.title = "Set Many Synaptic Weights";
    config.valueLabel = "Signal strength:";
    config.isMixed = true;
    config.weight = 50;
    config.infoMode = 1;
    card.setConfig(config);
    cardtest::render(card, "motor_card_synapse_mixed");
    EXPECT_EQ(card.motor(), nullptr);
    EXPECT_TRUE(card.synapseSlider()->isVisible());
    EXPECT_TRUE(card.synapseSlider()->config().isMixed);
    EXPECT_EQ(card.objectName(), "ordinary-design-synapse-card");
}

}  // namespace
}  // namespace lv
