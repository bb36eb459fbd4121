#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "canvas_fixture.h"

using namespace lv;
using canvastest::CanvasFixture;

namespace {

void expectNear(QPointF actual, QPointF expected, double tolerance = 1e-9) {
    EXPECT_NEAR(actual.x(), expected.x(), tolerance);
    EXPECT_NEAR(actual.y(), expected.y(), tolerance);
}

}  // namespace

TEST(Matrix4, InverseUndoesAGeneralMatrix) {
    const Matrix4 m = Matrix4::fromColumnMajor({2, 0.5, 0, 0.01, -0.3, 1.5, 0, 0.02, 0, 0, 1, 0, 40, -25, 3, 1});
    const Matrix4 product = m * m.inverted();
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(product[i], Matrix4::identity()[i], 1e-12) << i;
    EXPECT_THROW(Matrix4::scaling(0, 1).inverted(), std::invalid_argument);
}

TEST(Matrix4, AppendedOperationsApplyLastFirst) {
    // A translation appended after a scaling moves by scene units, i.e. it is
    // scaled on screen: (1, 1) -> ((1 + 10) * 2, (1 + 0) * 3).
    const Matrix4 m = Matrix4::scaling(2, 3).translated(10, 0);
    expectNear(m.transformPoint(QPointF(1, 1)), QPointF(22, 3));
    const Matrix4 other = Matrix4::translation(10, 0).scaled(2, 3);
    expectNear(other.transformPoint(QPointF(1, 1)), QPointF(12, 3));
}

TEST(Transform, ToLocalOfATransformedPointIsThePoint) {
    CanvasFixture f;
    struct Case {
        const char* name;
        Matrix4 matrix;
    };
    const Case cases[] = {
        {"identity", Matrix4::identity()},
        {"pan and zoom", Matrix4::translation(-60, 35).scaled(2.7, 2.7)},
        {"zoom about a point", Matrix4::translation(300, 200).scaled(0.85, 0.85).translated(-300, -200)},
        {"tiny scale", Matrix4::scaling(0.15, 0.15).translated(1000, -4000)},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        f.c().transform().setValue(tc.matrix);
        for (const QPointF scene : {QPointF(0, 0), QPointF(123.5, -77.25), QPointF(-4000, 9000)})
            expectNear(f.c().toLocal(tc.matrix.transformPoint(scene)), scene, 1e-7);
    }
}

TEST(Transform, PanMovesByOffsetTimesScaleAndNotifiesBothSides) {
    CanvasFixture f;
    int transformNotifications = 0;
    f.c().transform().addListener([&] { ++transformNotifications; });
    f.c().transform().setValue(Matrix4::scaling(2, 2));
    EXPECT_EQ(transformNotifications, 1);
    EXPECT_EQ(f.notifications, 0);  // the transform's own listeners only

    f.c().pan(QPointF(-60, 10));
    EXPECT_EQ(transformNotifications, 2);
    EXPECT_EQ(f.notifications, 1);
    expectNear(f.c().matrix().transformPoint(QPointF(0, 0)), QPointF(-120, 20));
    EXPECT_EQ(f.c().getScale(), 2.0);

    const Matrix4 reset = f.c().zoomReset();
    EXPECT_EQ(reset, Matrix4::identity());
    EXPECT_EQ(transformNotifications, 3);
    EXPECT_EQ(f.notifications, 1);
}

TEST(Transform, UnmappablePointsAndTransformsGiveNoScenePoint) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        Matrix4 matrix;
        QPointF point;
        bool mapped;
    };
    const Case cases[] = {
        {"ordinary", Matrix4::scaling(2, 2), QPointF(10, 10), true},
        {"NaN point", Matrix4::identity(), QPointF(nan, 1), false},
        {"infinite point", Matrix4::identity(), QPointF(1, inf), false},
        {"scale 0", Matrix4::scaling(0, 0), QPointF(1, 1), false},
        {"infinite entry", Matrix4::translation(inf, 0), QPointF(1, 1), false},
        {"NaN entry", Matrix4::scaling(nan, 1), QPointF(1, 1), false},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        CanvasFixture f;
        f.c().transform().setValue(tc.matrix);
        EXPECT_EQ(f.c()._selectionScenePoint(tc.point).has_value(), tc.mapped);
    }
}
