#pragma once

#include <QFont>
#include <QList>
#include <QString>
#include <QWidget>
#include <optional>

class QTextLayout;

namespace lv {

// One stretch of the shown text: a word of the vocabulary, or the plain text between such words.
struct HighlightRun {
    QString text;
    bool highlighted = false;
    bool operator==(const HighlightRun&) const = default;
};

// The application's short explanations: hand-drawn capitals with the words of
// its neuroscience vocabulary (NEURON, SYNAPSE, SPIKE, AXON, ...) marked by a
// soft blue background, cut to a number of lines with an ellipsis when asked.
class KelHighlightedText final : public QWidget {
    Q_OBJECT
public:
    static constexpr QRgb kTextColor = 0xDD000000;
    static constexpr QRgb kHighlightColor = 0x554A90D9;
    static constexpr double kFontSize = 16.0;
    static constexpr double kLineHeight = 1.2;

    explicit KelHighlightedText(QString text = {}, std::optional<int> maxLines = std::nullopt,
                                QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const { return text_; }
    void setMaxLines(std::optional<int> maxLines);

    // The text in capitals, split into plain and highlighted runs. A command
    // or a path in it stays as typed, and whole on its line.
    static QList<HighlightRun> runs(const QString& text);
    // The face the explanations are set in.
    static QFont font();

    // The lines as shown at `width`, the last one cut with an ellipsis where the limit falls.
    QStringList shownLines(double width) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct Line {
        int start = 0;
        int length = 0;
        bool elided = false;
    };
    std::vector<Line> layoutLines(double width) const;

    QString text_;
    QString upper_;
    QList<HighlightRun> runs_;
    std::optional<int> maxLines_;
};

}  // namespace lv
