#pragma once

#include <QApplication>
#include <QEvent>
#include <QWidget>
#include <map>

namespace lvtest {

// Counts the paint events every widget receives while it lives: what a change
// repaints, not only what it draws.
class PaintCounter final : public QObject {
public:
    PaintCounter() { QApplication::instance()->installEventFilter(this); }
    ~PaintCounter() override { QApplication::instance()->removeEventFilter(this); }

    int of(const QObject* widget) const {
        const auto found = counts_.find(widget);
        return found == counts_.end() ? 0 : found->second;
    }
    // The widget's paints and those of everything inside it.
    int within(const QWidget* root) const {
        int total = 0;
        for (const auto& [widget, count] : counts_)
            for (const QObject* o = widget; o; o = o->parent())
                if (o == root) {
                    total += count;
                    break;
                }
        return total;
    }
    void reset() { counts_.clear(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++counts_[watched];
        return false;
    }

private:
    std::map<const QObject*, int> counts_;
};

}  // namespace lvtest
