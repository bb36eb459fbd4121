#pragma once

#include <QColor>
#include <QLabel>
#include <QString>

namespace lv {

// A short message in a bar along the bottom of a page, gone after a few seconds.
class SnackBar final : public QLabel {
    Q_OBJECT
public:
    static constexpr int kShownMs = 4000;

    // Shows the bar over `page`, replacing one it already shows.
    static SnackBar* show(QWidget* page, const QString& text, QColor background, int shownMs = kShownMs);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    SnackBar(QWidget* page, const QString& text, QColor background);
    void place();
};

}  // namespace lv
