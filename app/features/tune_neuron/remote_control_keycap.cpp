#include "app/features/tune_neuron/remote_control_keycap.h"

#include <QHash>
#include <QPainter>
#include <memory>

#include "canvas/domain/model/infinite_canvas_node.h"
#include "canvas/presentation/widgets/edge_badges.h"
#include "ui/common/svg_drawing.h"

namespace lv {
namespace {

bool containsAny(const QString& t, std::initializer_list<const char*> parts) {
    for (const char* part : parts)
        if (t.contains(QLatin1String(part))) return true;
    return false;
}

std::optional<QString> dpadIcon(const QString& t) {
    if (t.contains(QLatin1String("xaxis"))) {
        if (t.contains(QLatin1String("-1.0"))) return QStringLiteral("dPadLeft.svg");
        if (t.contains(QLatin1String("1.0"))) return QStringLiteral("dPadRight.svg");
        if (t.contains(QLatin1String("left"))) return QStringLiteral("dPadLeft.svg");
        if (t.contains(QLatin1String("right"))) return QStringLiteral("dPadRight.svg");
    }
    if (t.contains(QLatin1String("yaxis"))) {
        if (t.contains(QLatin1String("-1.0"))) return QStringLiteral("dPadDown.svg");
        if (t.contains(QLatin1String("1.0"))) return QStringLiteral("dPadUp.svg");
        if (t.contains(QLatin1String("up"))) return QStringLiteral("dPadUp.svg");
        if (t.contains(QLatin1String("down"))) return QStringLiteral("dPadDown.svg");
    }
    if (t.contains(QLatin1String("left"))) return QStringLiteral("dPadLeft.svg");
    if (t.contains(QLatin1String("right"))) return QStringLiteral("dPadRight.svg");
    if (t.contains(QLatin1String("up"))) return QStringLiteral("dPadUp.svg");
    if (t.contains(QLatin1String("down"))) return QStringLiteral("dPadDown.svg");
    const bool negative = t.contains(QLatin1String(":-")) || t.contains(QLatin1String(" -1"));
    if (t.contains(QLatin1String("xaxis"))) return negative ? QStringLiteral("dPadLeft.svg") : QStringLiteral("dPadRight.svg");
    if (t.contains(QLatin1String("yaxis"))) return negative ? QStringLiteral("dPadDown.svg") : QStringLiteral("dPadUp.svg");
    return std::nullopt;
}

std::optional<QString> stickIcon(const QString& t) {
    if (t.contains(QLatin1String("xaxis"))) {
        if (containsAny(t, {"+", ">0.4", "> 0.4", "right"})) return QStringLiteral("JoyRight.svg");
        if (containsAny(t, {"-", "left"})) return QStringLiteral("JoyLeft.svg");
    }
    if (t.contains(QLatin1String("yaxis"))) {
        if (containsAny(t, {"+", ">0.4", "> 0.4", "up"})) return QStringLiteral("JoyUp.svg");
        if (t.contains(QLatin1String("-1.0"))) return QStringLiteral("JoyDown.svg");
        if (t.contains(QLatin1String("1.0"))) return QStringLiteral("JoyUp.svg");
        if (containsAny(t, {"-", "down"})) return QStringLiteral("JoyDown.svg");
    }
    if (t.contains(QLatin1String("axis 0")))
        return containsAny(t, {"+", ">"}) ? QStringLiteral("JoyRight.svg") : QStringLiteral("JoyLeft.svg");
    if (t.contains(QLatin1String("axis 1")))
        return containsAny(t, {"+", ">"}) ? QStringLiteral("JoyDown.svg") : QStringLiteral("JoyUp.svg");
    return std::nullopt;
}

std::optional<QString> touchIcon(const QString& t) {
    if (t.contains(QLatin1String("xaxis"))) {
        if (containsAny(t, {">", "+"})) return QStringLiteral("PadRight.svg");
        if (containsAny(t, {"<", "-"})) return QStringLiteral("PadLeft.svg");
    }
    if (t.contains(QLatin1String("yaxis"))) {
        if (containsAny(t, {">", "+"})) return QStringLiteral("PadUp.svg");
        if (containsAny(t, {"<", "-"})) return QStringLiteral("PadDown.svg");
    }
    return std::nullopt;
}

std::optional<QString> iconName(const QString& t) {
    if (t.isEmpty()) return QStringLiteral("RemoteControl.svg");
    if (t.contains(QLatin1String("a.circle"))) return QStringLiteral("ButtonA.svg");
    if (t.contains(QLatin1String("b.circle"))) return QStringLiteral("ButtonB.svg");
    if (t.contains(QLatin1String("x.circle"))) return QStringLiteral("ButtonX.svg");
    if (t.contains(QLatin1String("y.circle"))) return QStringLiteral("ButtonY.svg");
    if (t.contains(QLatin1String("xmark"))) return QStringLiteral("ButtonX.svg");
    if (t.contains(QLatin1String("minus"))) return QStringLiteral("ButtonMinus.svg");
    if (t.contains(QLatin1String("plus"))) return QStringLiteral("ButtonPlus.svg");
    if (containsAny(t, {"dpad", "hat"}))
        if (auto icon = dpadIcon(t)) return icon;
    if (t.contains(QLatin1String("button a")) || t == QLatin1String("button 0")) return QStringLiteral("ButtonA.svg");
    if (t.contains(QLatin1String("button b")) || t == QLatin1String("button 1")) return QStringLiteral("ButtonB.svg");
    if (t.contains(QLatin1String("button x")) || t == QLatin1String("button 2")) return QStringLiteral("ButtonX.svg");
    if (t.contains(QLatin1String("button y")) || t == QLatin1String("button 3")) return QStringLiteral("ButtonY.svg");
    if (t.contains(QLatin1String("triangle"))) return QStringLiteral("ButtonTriangle.svg");
    if (t.contains(QLatin1String("square"))) return QStringLiteral("ButtonSquare.svg");
    if (t.contains(QLatin1String("circle")) && !containsAny(t, {"button", "a.", "b.", "x.", "y.", "minus.", "plus."}))
        return QStringLiteral("ButtonCircle.svg");
    if (t.contains(QLatin1String("cross"))) return QStringLiteral("ButtonX.svg");
    if (containsAny(t, {"select", "back"})) return QStringLiteral("ButtonMinus.svg");
    if (containsAny(t, {"start", "menu", "options"})) return QStringLiteral("ButtonPlus.svg");
    if (containsAny(t, {"padclick", "touchpad"})) return QStringLiteral("PadClick.svg");
    if (containsAny(t, {"joystick", "thumb", "stick"}))
        if (auto icon = stickIcon(t)) return icon;
    if (t.contains(QLatin1String("hand.draw")))
        if (auto icon = touchIcon(t)) return icon;
    if (t.contains(QLatin1String("arrow"))) {
        if (t.contains(QLatin1String("left"))) return QStringLiteral("KeyLeft.svg");
        if (t.contains(QLatin1String("right"))) return QStringLiteral("KeyRight.svg");
        if (t.contains(QLatin1String("up"))) return QStringLiteral("KeyUp.svg");
        if (t.contains(QLatin1String("down"))) return QStringLiteral("KeyDown.svg");
    }
    return std::nullopt;
}

// Every nucleus repaints its keycap; each drawing is read once.
const SvgDrawing& drawingOf(const QString& path) {
    static QHash<QString, std::shared_ptr<SvgDrawing>> cache;
    auto& drawing = cache[path];
    if (!drawing) drawing = std::make_shared<SvgDrawing>(path);
    return *drawing;
}

}  // namespace

RemoteControlKeycap::RemoteControlKeycap(QString keyLabel, double size, QColor color, NodePtr node,
                                         const StringMap* remoteControlMap)
    : keyLabel_(std::move(keyLabel)), size_(size), color_(std::move(color)), node_(std::move(node)), map_(remoteControlMap) {}

QString RemoteControlKeycap::bindingText() const {
    QString binding = keyLabel_;
    if (node_ && map_) {
        const auto it = map_->find(node_->id());
        if (it != map_->end()) binding = it->second;
    }
    return binding.toLower().trimmed();
}

std::optional<QString> RemoteControlKeycap::getIconPath() const {
    const auto name = iconName(bindingText());
    if (!name) return std::nullopt;
    return QLatin1String(kIconFolder) + *name;
}

QString RemoteControlKeycap::getLabel() const {
    QString t = bindingText();
    if (containsAny(t, {"l.joystick.down", "thumb l", "stick l"})) return QStringLiteral("L3");
    if (containsAny(t, {"r.joystick.press.down", "thumb r", "stick r"})) return QStringLiteral("R3");
    if (containsAny(t, {"l.rectangle.roundedbottom", "l1.rectangle", "bumper left", "button 4"})) return QStringLiteral("L1");
    if (containsAny(t, {"r.rectangle.roundedbottom", "r1.rectangle", "bumper right", "button 5"})) return QStringLiteral("R1");
    if (containsAny(t, {"zl.rectangle.roundedtop", "l2.rectangle", "trigger left", "button 6"})) return QStringLiteral("L2");
    if (containsAny(t, {"zr.rectangle.roundedtop", "r2.rectangle", "trigger right", "button 7"})) return QStringLiteral("R2");
    if (t.startsWith(QLatin1String("pad:"))) {
        const QStringList parts = t.split(QLatin1Char(':'));
        if (parts.size() >= 3) t = parts[2];
    }
    if (t.startsWith(QLatin1String("key "))) {
        const QString k = t.mid(4).toUpper();
        if (k.size() == 1) return k;
        if (k == QLatin1String("SPACE")) return QStringLiteral("SP");
        if (k == QLatin1String("ENTER")) return QStringLiteral("RET");
        if (k == QLatin1String("SHIFT")) return QStringLiteral("SH");
        if (k.size() > 2) return k.left(2);
        return k;
    }
    return t.toUpper().left(2);
}

void RemoteControlKeycap::paint(QPainter& painter, QPointF centre) const {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    if (const auto icon = getIconPath()) {
        const double side = iconSide();
        drawingOf(*icon).paintTinted(painter, QRectF(centre.x() - side / 2, centre.y() - side / 2, side, side), color_);
    } else {
        QFont font = edge_badges::fontFor(edge_badges::kHanddrawnFont, labelFontSize());
        font.setWeight(QFont::Bold);
        painter.setFont(font);
        painter.setPen(color_);
        // The box may grow to three times the square, so a long label overflows instead of being cut.
        const double box = 3 * size_;
        painter.drawText(QRectF(centre.x() - box / 2, centre.y() - box / 2, box, box), Qt::AlignCenter, getLabel());
    }
    painter.restore();
}

}  // namespace lv
