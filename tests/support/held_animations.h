#pragma once

#include <QAnimationDriver>

namespace lvtest {

// While one lives, Qt's animations stand still unless a test moves them on:
// a machine busy with other tests cannot run an animation to its end between
// two checks of it. Animations still start, stop and take a current time set
// by hand (settleLivePanelAnimations).
class HeldAnimations final : public QAnimationDriver {
public:
    HeldAnimations() { install(); }
    ~HeldAnimations() override { uninstall(); }
    qint64 elapsed() const override { return 0; }
};

}  // namespace lvtest
