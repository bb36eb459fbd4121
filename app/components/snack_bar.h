#pragma once

#include <QColor>
#include <QLabel>
#include <QString>
#include <optional>

namespace lv {

// A short message in a bar along the bottom of a page, gone after a few
// seconds or at a click on it. A click on the bar is the bar's: it never
// reaches a button the bar lies over.
class SnackBar final : public QLabel {
    Q_OBJECT
public:
    static constexpr int kShownMs = 4000;
    static constexpr int kMsPerCharacter = 60;

    // How long `text` stays: long enough to read it, and never less than kShownMs.
    static int readingMs(const QString& text);

    // Shows the bar over `page`, replacing one it already shows, for `shownMs`
    // or, when none is given, for as long as the text takes to read. While a
    // dialog that covers the whole window is open over the page (the library),
    // the bar goes on that dialog instead: never inside a question or another
    // small dialog, where it would lie over its text and buttons.
    static SnackBar* show(QWidget* page, const QString& text, QColor background, std::optional<int> shownMs = {});

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    SnackBar(QWidget* page, const QString& text, QColor background);
    void place();
};

}  // namespace lv
