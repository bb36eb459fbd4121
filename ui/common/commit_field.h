#pragma once

#include <QColor>
#include <QLineEdit>

namespace lv {

// A one-line field that hands its text to its owner on the done key and
// whenever it loses focus, and selects its whole text when tapped.
class CommitField final : public QLineEdit {
    Q_OBJECT
public:
    enum class AfterDone {
        // The done key ends the focus and that loss commits the (by then rewritten) text again.
        commitAgainOnFocusLoss,
        // The done key ends the focus without a second commit.
        commitOnce,
    };

    // The rounded box the field draws around its text.
    struct Box {
        double radius = 12;
        double borderWidth = 1.5;
        QColor border = Qt::black;
        QColor focusedBorder = Qt::black;
        QColor fill = Qt::white;
    };

    CommitField(AfterDone afterDone, Box box, QWidget* parent = nullptr);

    // Replaces the shown text without counting as the user's typing.
    void showText(const QString& text);

signals:
    void committed(const QString& text);
    void focusChanged(bool hasFocus);

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    AfterDone afterDone_;
    Box box_;
    bool skipNextFocusCommit_ = false;
};

}  // namespace lv
