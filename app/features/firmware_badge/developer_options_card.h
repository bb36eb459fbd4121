#pragma once

#include <QWidget>
#include <functional>

namespace lv {

// Shown under the firmware badge while developer options are on: its two
// entries open the data capture dialog and turn the options off again.
class DeveloperOptionsCard final : public QWidget {
    Q_OBJECT
public:
    struct Callbacks {
        std::function<void()> onDataCapture;
        std::function<void()> onDisable;
    };

    explicit DeveloperOptionsCard(Callbacks callbacks, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Callbacks callbacks_;
};

}  // namespace lv
