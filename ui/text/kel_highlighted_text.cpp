/*
 * Draws a text in capitals with its vocabulary words on a coloured background, wrapped to the
 * widget's width and cut to a line limit when one is set. `runs` splits the capitalised text into
 * plain and highlighted stretches, and `setText` joins them back into `upper_`, the string every
 * layout uses. `layoutLines` wraps `upper_` and elides the last kept line; height, `shownLines`
 * and painting all call it again at the width they need. Painting sets each line on its own and
 * maps the highlighted runs into that line's positions.
 */
#include "ui/text/kel_highlighted_text.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>
#include <cmath>

#include "ui/text/typed_words.h"

namespace lv {
namespace {

// A single ellipsis character, so cutting and measuring count it as one column.
const QString kEllipsis = QStringLiteral("\u2026");

// Tried in this order at every position, so the longer forms win.
const QStringList& vocabulary() {
    static const QStringList words = {
        QStringLiteral("NEURONS"), QStringLiteral("NEURON"), QStringLiteral("SYNAPSES"),
        QStringLiteral("SYNAPSE"), QStringLiteral("SPIKING"), QStringLiteral("SPIKES"),
        QStringLiteral("SPIKE"),   QStringLiteral("AXONS"),   QStringLiteral("AXON")};
    return words;
}

// Only the ASCII letters join a word to its neighbours; digits, brackets and
// letters of other alphabets stand apart.
bool isAsciiLetter(QChar c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }

// The vocabulary word that stands at `i`, or null.
const QString* wordAt(const QString& u, qsizetype i) {
    // A word only starts where no ASCII letter comes before it, so the NEURON inside INTERNEURON
    // is not marked.
    if (i > 0 && isAsciiLetter(u[i - 1])) return nullptr;
    for (const QString& w : vocabulary()) {
        if (QStringView(u).mid(i, w.size()) != w) continue;
        const qsizetype end = i + w.size();
        // A word only ends where no ASCII letter follows it, so SPIKED matches nothing, while
        // NEURON2 matches because digits stand apart.
        if (end < u.size() && isAsciiLetter(u[end])) continue;
        return &w;
    }
    return nullptr;
}

// Clips each highlighted run to the line's span [from, from + length) and shifts it to line
// positions. For example, with runs "THE " and "NEURON" (highlighted), a line with from 2 and
// length 6 gives start max(4, 2) = 4 and end min(10, 8) = 8, which is a range at 2 of length 4. An
// ellipsis after `length` is never covered.
QList<QTextLayout::FormatRange> highlightFormats(const QList<HighlightRun>& runs, int from, int length) {
    QList<QTextLayout::FormatRange> formats;
    int at = 0;
    for (const HighlightRun& run : runs) {
        const int start = std::max(at, from);
        const int end = std::min<int>(at + run.text.size(), from + length);
        if (run.highlighted && end > start) {
            QTextLayout::FormatRange range;
            range.start = start - from;
            range.length = end - start;
            range.format.setBackground(QColor::fromRgba(KelHighlightedText::kHighlightColor));
            formats.append(range);
        }
        at += run.text.size();
    }
    return formats;
}

}  // namespace

KelHighlightedText::KelHighlightedText(QString text, std::optional<int> maxLines, QWidget* parent)
    : QWidget(parent), maxLines_(maxLines) {
    // Height-for-width lets layouts ask how tall the wrapped text is at a given width.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setText(text);
}

QFont KelHighlightedText::font() {
    // The hand-drawn face ships as a Debian font; its name here is the one the application asks for.
    static const bool substituted = [] {
        QFont::insertSubstitution(QStringLiteral("KelHanddrawn"), QStringLiteral("Comic Neue"));
        return true;
    }();
    (void)substituted;
    QFont f(QStringLiteral("KelHanddrawn"));
    f.setPixelSize(static_cast<int>(kFontSize));
    return f;
}

QList<HighlightRun> KelHighlightedText::runs(const QString& text) {
    // Every later step works on the capitalised text, with its typed words kept as typed.
    const QString u = capitalsKeepingTypedWords(text);
    QList<HighlightRun> result;
    qsizetype i = 0;
    while (i < u.size()) {
        // Every character goes into exactly one run, so the runs joined in order give back `u`; an
        // empty text gives no runs.
        if (const QString* w = wordAt(u, i)) {
            result.append({*w, true});
            i += w->size();
            continue;
        }
        qsizetype j = i + 1;
        while (j < u.size() && !wordAt(u, j)) ++j;
        result.append({u.mid(i, j - i), false});
        i = j;
    }
    return result;
}

void KelHighlightedText::setText(const QString& text) {
    text_ = text;
    runs_ = runs(text);
    upper_.clear();
    // `upper_` is the concatenation of the runs, so line positions and run positions count the
    // same characters.
    for (const HighlightRun& run : runs_) upper_ += run.text;
    updateGeometry();
    update();
}

void KelHighlightedText::setMaxLines(std::optional<int> maxLines) {
    maxLines_ = maxLines;
    updateGeometry();
    update();
}

std::vector<KelHighlightedText::Line> KelHighlightedText::layoutLines(double width) const {
    std::vector<Line> lines;
    // Empty text has no lines, and so a height of zero.
    if (upper_.isEmpty()) return lines;
    QTextLayout layout(upper_, font());
    QTextOption option(Qt::AlignLeft);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // Every line gets the same width; a word longer than the width is broken anywhere.
        line.setLineWidth(width);
        lines.push_back({line.textStart(), line.textLength(), false});
    }
    layout.endLayout();

    if (maxLines_ && static_cast<int>(lines.size()) > *maxLines_) {
        // A negative limit acts as zero and leaves no lines.
        lines.resize(std::max(*maxLines_, 0));
        if (lines.empty()) return lines;
        // The last kept line takes as much of the rest as fits beside the ellipsis.
        Line& last = lines.back();
        const QFontMetricsF metrics(font());
        // The rest runs from the last line's start to the end of the text, so the elided line can
        // take more than it held when wrapped.
        const QString rest = upper_.mid(last.start);
        int keep = static_cast<int>(rest.size());
        while (keep > 0 && metrics.horizontalAdvance(rest.left(keep) + kEllipsis) > width) --keep;
        last.length = keep;
        last.elided = true;
    }
    return lines;
}

QStringList KelHighlightedText::shownLines(double width) const {
    QStringList shown;
    for (const Line& line : layoutLines(width))
        shown << upper_.mid(line.start, line.length) + (line.elided ? kEllipsis : QString());
    return shown;
}

int KelHighlightedText::heightForWidth(int width) const {
    // For example, 3 lines give ceil(3 × 16 × 1.2) = ceil(57.6) = 58 pixels.
    return static_cast<int>(std::ceil(layoutLines(width).size() * kFontSize * kLineHeight));
}

QSize KelHighlightedText::sizeHint() const {
    // Width 300 is fixed here, and the hint's height is the one wrapping gives at that width.
    const int width = 300;
    return {width, heightForWidth(width)};
}

// The minimum height follows the current width, so the widget cannot be squeezed below its wrapped
// text.
QSize KelHighlightedText::minimumSizeHint() const { return {0, heightForWidth(width())}; }

void KelHighlightedText::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const double lineHeight = kFontSize * kLineHeight;
    double y = 0;
    // Painting wraps again at the current width, so it shows the same lines that `heightForWidth`
    // counted.
    for (const Line& line : layoutLines(width())) {
        QString shown = upper_.mid(line.start, line.length);
        if (line.elided) shown += kEllipsis;
        QTextLayout layout(shown, font());
        layout.setFormats(highlightFormats(runs_, line.start, line.length));
        layout.beginLayout();
        QTextLine textLine = layout.createLine();
        // Each line is set in a layout of its own, and this makes the whole line one text line
        // with no second wrap.
        textLine.setNumColumns(static_cast<int>(shown.size()));
        // The extra line height is shared above and below the glyphs.
        textLine.setPosition(QPointF(0, (lineHeight - textLine.height()) / 2.0));
        layout.endLayout();
        painter.setPen(QColor::fromRgba(kTextColor));
        layout.draw(&painter, QPointF(0, y));
        y += lineHeight;
    }
}

}  // namespace lv
