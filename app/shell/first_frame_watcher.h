#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include "core/foundation/startup_trace.h"

namespace lv {

// Records "first_frame" and seals the start-up trace once the design page in
// the watched window has drawn its first frame. It listens to the paints of
// every widget in the window, because the page's own layers cover the window
// and the page, which therefore never paint themselves.
class FirstFrameWatcher : public QObject {
    Q_OBJECT
public:
    // Parented to `window`; stops listening once the frame is recorded.
    FirstFrameWatcher(QWidget* window, StartupTrace& trace);
    ~FirstFrameWatcher() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool showsThePage(const QWidget* painted) const;
    void stopListening();

    QPointer<QWidget> window_;
    StartupTrace& trace_;
    bool listening_ = false;
};

}  // namespace lv
