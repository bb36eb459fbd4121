#pragma once

#include <QSettings>
#include <QWidget>

namespace lv {

class DesignScaffold;

// The one screen of the application. For now it is the blue page with its
// palette; the page state and its services grow into it.
class DesignBrainPage : public QWidget {
    Q_OBJECT
public:
    explicit DesignBrainPage(QSettings* prefs, QWidget* parent = nullptr);
    DesignScaffold* scaffold() const { return scaffold_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    DesignScaffold* scaffold_;
};

}  // namespace lv
