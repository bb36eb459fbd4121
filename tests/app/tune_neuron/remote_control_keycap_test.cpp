/*
 * Checks the keycap drawn on a Remote Control neuron: which icon file or short text label each
 * binding string maps to, and whether a binding stored for the node replaces the one given to the
 * constructor. Bindings cover gamepad inputs written as Pad, a pad id and a control name, plus
 * arrow keys, named keys and single letters. The paint test draws each keycap into a tile, counts
 * pixels of its colour, saves a sheet of them as a screenshot and checks that a wide label spills
 * past its square.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "app/features/tune_neuron/remote_control_keycap.h"
#include "canvas/domain/model/infinite_canvas_node.h"
#include "canvas/presentation/view/node_renderer.h"
#include "tests/support/screenshot.h"

// The keycap of a Remote Control neuron: which icon or label a binding
// shows, and what it paints.

using namespace lv;

namespace {

// Returns only the file name after the last slash of the icon path, or an empty string when the
// keycap has no icon and shows a label instead.
QString iconOf(const QString& binding) {
    const auto path = RemoteControlKeycap(binding, 24, Qt::black).getIconPath();
    return path ? path->section('/', -1) : QString();
}

QString labelOf(const QString& binding) { return RemoteControlKeycap(binding, 24, Qt::black).getLabel(); }

// Pixels of `image` close to `colour`.
int pixelsOf(const QImage& image, QColor colour) {
    // A pixel counts when it is nearly opaque, alpha above 200, and each channel is within 39 of
    // the colour, so faint anti-aliased edges drop out.
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.alpha() > 200 && std::abs(c.red() - colour.red()) < 40 && std::abs(c.green() - colour.green()) < 40 &&
                std::abs(c.blue() - colour.blue()) < 40)
                ++count;
        }
    return count;
}

}  // namespace

// A null label skips the label check; blank bindings, even all spaces, show the generic icon,
// while a stick axis with no direction, an unmapped button and text keys get labels.
TEST(RemoteControlKeycap, EachBindingShowsItsIconOrItsLabel) {
    struct Case {
        const char* binding;
        const char* icon;  // "" for the label
        const char* label;
    };
    const Case cases[] = {
        {"", "RemoteControl.svg", ""},
        {"  ", "RemoteControl.svg", ""},
        {"Pad:3:a.circle", "ButtonA.svg", nullptr},
        {"Pad:3:button 9", "", "BU"},
        {"Pad:0:l1.rectangle.roundedbottom", "", "L1"},
        {"Pad:1:stick l yaxis:-", "JoyDown.svg", nullptr},
        {"Pad:1:joystick yaxis -1.0", "JoyDown.svg", nullptr},
        {"Pad:1:stick r xaxis:+", "JoyRight.svg", nullptr},
        {"Pad:1:stick l xaxis", "", "L3"},
        {"Pad:2:dpad left", "dPadLeft.svg", nullptr},
        {"Pad:2:hat yaxis:-", "dPadDown.svg", nullptr},
        {"Pad:2:hat xaxis -1.0", "dPadLeft.svg", nullptr},
        {"Pad:2:button b", "ButtonB.svg", nullptr},
        {"button 3", "ButtonY.svg", nullptr},
        {"Pad:2:select", "ButtonMinus.svg", nullptr},
        {"Pad:2:start", "ButtonPlus.svg", nullptr},
        {"Pad:2:touchpad", "PadClick.svg", nullptr},
        {"Pad:2:hand.draw xaxis:-", "PadLeft.svg", nullptr},
        {"Pad:2:circle", "ButtonCircle.svg", nullptr},
        {"Pad:2:trigger right:+", "", "R2"},
        {"Arrow Left", "KeyLeft.svg", nullptr},
        {"Arrow Up", "KeyUp.svg", nullptr},
        {"Space", "", "SP"},
        {"a", "", "A"},
        {"Enter", "", "EN"},
        {"Return", "", "RE"},
        {"key q", "", "Q"},
        {"key enter", "", "RET"},
        {"key shift", "", "SH"},
        {"key escape", "", "ES"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(iconOf(c.binding), c.icon) << c.binding;
        if (c.label) {
            EXPECT_EQ(labelOf(c.binding), c.label) << c.binding;
        }
    }
}

// Once a node and a binding map are passed, the node's entry decides: with no entry the
// constructor's Space gives SP, an entry of Arrow Down gives the down-arrow icon, and an empty
// entry gives the unbound icon rather than Space.
TEST(RemoteControlKeycap, TheNodesOwnBindingWinsOverTheLabel) {
    const auto node = std::make_shared<InfiniteCanvasNode>(std::make_shared<EmptyBox>(), NodeKey::create(),
                                                           QPointF(0, 0), QSizeF(20, 20));
    StringMap bindings;
    EXPECT_EQ(RemoteControlKeycap("Space", 18, Qt::white, node, &bindings).getLabel(), "SP") << "no entry: the label";
    bindings.insert_or_assign(node->id(), "Arrow Down");
    EXPECT_EQ(RemoteControlKeycap("Space", 18, Qt::white, node, &bindings).getIconPath(),
              std::optional<QString>("assets/icons/remoteControlKeys/KeyDown.svg"));
    bindings.insert_or_assign(node->id(), QString());
    EXPECT_EQ(RemoteControlKeycap("Space", 18, Qt::white, node, &bindings).getIconPath(),
              std::optional<QString>("assets/icons/remoteControlKeys/RemoteControl.svg"))
        << "an empty entry is unbound";
    const RemoteControlKeycap cap("x", 24, Qt::white);
    // For a side of 24, the label font is 20.25 and the icon side 24.3, so an icon is a little
    // larger than its square.
    EXPECT_DOUBLE_EQ(cap.labelFontSize(), 20.25);
    EXPECT_DOUBLE_EQ(cap.iconSide(), 24.3);
}

// Each keycap is painted alone on a transparent 48 by 48 tile centred at (24, 24) and counted,
// then copied onto a white sheet side by side.
TEST(RemoteControlKeycap, PaintsTheIconOrLabelInItsColourOverflowingItsSquare) {
    const char* bindings[] = {"", "Pad:0:button a", "Arrow Up", "Pad:0:stick l xaxis:+", "Pad:0:dpad right",
                              "Space", "Pad:0:bumper left", "Pad:0:touchpad"};
    const QColor orange = QColor::fromRgba(0xFFFD8164);
    QImage sheet(8 * 48, 48, QImage::Format_ARGB32_Premultiplied);
    sheet.fill(Qt::white);
    QPainter painter(&sheet);
    int x = 0;
    for (const char* binding : bindings) {
        QImage one(48, 48, QImage::Format_ARGB32_Premultiplied);
        one.fill(Qt::transparent);
        {
            QPainter p(&one);
            RemoteControlKeycap(binding, 24, orange).paint(p, QPointF(24, 24));
        }
        EXPECT_GT(pixelsOf(one, orange), 20) << binding;
        painter.drawImage(x, 0, one);
        x += 48;
    }
    painter.end();
    lvtest::saveScreenshot(sheet, "remote_control_keycaps");

    // A label wider than the square is drawn whole, past the square's sides.
    QImage wide(72, 24, QImage::Format_ARGB32_Premultiplied);
    wide.fill(Qt::transparent);
    {
        QPainter p(&wide);
        // Centred at x = 36, the 24-wide square spans x 24 to 48, so any pixel in columns 0 to 23
        // lies outside it on the left.
        RemoteControlKeycap("key ww", 24, Qt::black).paint(p, QPointF(36, 12));
    }
    int outside = 0;
    for (int y = 0; y < 24; ++y)
        for (int px = 0; px < 24; ++px) outside += qAlpha(wide.pixel(px, y)) > 0 ? 1 : 0;
    EXPECT_GT(outside, 0) << "the label reaches left of its 24-wide square";
}
