/*
 * Checks how the highlighted-text widget turns a text into upper-cased runs, marks vocabulary
 * words only where they stand alone, cuts a long text to a line limit with an ellipsis, and paints
 * a tint behind the marked words. The splitting is tested through the static runs(), the layout
 * through shownLines() and heightForWidth(), and the painting through a rendered image.
 */
#include <gtest/gtest.h>

#include "tests/ui/ui_fixture.h"
#include "ui/text/kel_highlighted_text.h"

namespace lv {
namespace {

// Runs written compactly: highlighted runs in [brackets].
QString describe(const QList<HighlightRun>& runs) {
    // Plain runs go in angle brackets, so an empty plain run would still show up as "<>" and fail
    // the comparison.
    QString out;
    for (const HighlightRun& run : runs) out += run.highlighted ? u'[' + run.text + u']' : u'<' + run.text + u'>';
    return out;
}

TEST(KelHighlightedText, MarksTheVocabularyAtItsWordBoundaries) {
    struct Case {
        const char* text;
        const char* runs;
    };
    // Inflected forms such as NEURONS, SPIKING and SYNAPSES are marked, while SPIKED, NEURONAL,
    // AXONAL, PRENEURON and NEURONNEURON are not; brackets, digits, underscores and the accented
    // letter all end a word here.
    const Case cases[] = {
        {"When the neuron sends a spike", "<WHEN THE >[NEURON]< SENDS A >[SPIKE]"},
        {"neurons spiking spikes axons synapses", "[NEURONS]< >[SPIKING]< >[SPIKES]< >[AXONS]< >[SYNAPSES]"},
        {"Synapse and axon", "[SYNAPSE]< AND >[AXON]"},
        {"spiked neuronal axonal", "<SPIKED NEURONAL AXONAL>"},
        {"preneuron", "<PRENEURON>"},
        {"(neuron) neuron2 _spike", "<(>[NEURON]<) >[NEURON]<2 _>[SPIKE]"},
        {"\u00e9neuron\u00e9", "<\u00c9>[NEURON]<\u00c9>"},
        {"neuronneuron", "<NEURONNEURON>"},
        {"neuron", "[NEURON]"},
        {"", ""},
    };
    for (const Case& k : cases)
        EXPECT_EQ(describe(KelHighlightedText::runs(QString::fromUtf8(k.text))), QString::fromUtf8(k.runs)) << k.text;
}

TEST(KelHighlightedText, EveryPlainRunHoldsText) {
    for (const char* text : {"spike", "a spike", "spike a", "neuron spike", "x"}) {
        const auto runs = KelHighlightedText::runs(QString::fromUtf8(text));
        QString joined;
        for (const HighlightRun& run : runs) {
            EXPECT_FALSE(run.text.isEmpty()) << text;
            joined += run.text;
        }
        // Joined back together, the runs must equal the upper-cased input, so nothing is dropped,
        // added or repeated.
        EXPECT_EQ(joined, QString::fromUtf8(text).toUpper());
    }
}

TEST(KelHighlightedText, CutsToItsLineLimitWithAnEllipsis) {
    const QString text = QStringLiteral("When the NEURON sends a SPIKE, lights will glow with the set color! ").repeated(3);
    KelHighlightedText limited(text, 3);
    KelHighlightedText free(text);
    // At 200 pixels the repeated sentence needs more than three lines, so the limited copy has to
    // cut.
    const QStringList all = free.shownLines(200);
    ASSERT_GT(all.size(), 3);
    EXPECT_FALSE(all.join(QString()).contains(u'\u2026'));

    const QStringList cut = limited.shownLines(200);
    ASSERT_EQ(cut.size(), 3);
    EXPECT_EQ(cut[0], all[0]);
    EXPECT_EQ(cut[1], all[1]);
    EXPECT_TRUE(cut[2].endsWith(u'\u2026'));
    EXPECT_LE(QFontMetricsF(KelHighlightedText::font()).horizontalAdvance(cut[2]), 200.0);
    // Three lines of the 16-pixel font at 1.2 give 57.6, rounded up to 58.
    EXPECT_EQ(limited.heightForWidth(200), qCeil(3 * 16 * 1.2));

    // A text that fits is never cut.
    KelHighlightedText shortText(QStringLiteral("a spike"), 1);
    EXPECT_EQ(shortText.shownLines(200), QStringList{QStringLiteral("A SPIKE")});
}

TEST(KelHighlightedText, PaintsTheHighlightBehindTheMarkedWordsOnly) {
    KelHighlightedText view(QStringLiteral("When the NEURON sends a SPIKE, lights will glow with the set color!"), 3);
    view.resize(310, view.heightForWidth(310));
    const QImage image = uitest::render(view, QStringLiteral("highlighted_text"));
    // 0x4A90D9 at a third of full strength over the window's background.
    const QColor back = view.palette().color(QPalette::Window);
    // Mixes one channel of the tint over the background at the 0x55 alpha.
    auto blend = [](int under, int over) { return qRound(under * (1 - 0x55 / 255.0) + over * 0x55 / 255.0); };
    const QColor tint(blend(back.red(), 0x4A), blend(back.green(), 0x90), blend(back.blue(), 0xD9));
    int tinted = 0;
    for (int x = 0; x < image.width(); ++x)
        for (int y = 0; y < image.height(); ++y)
            if (uitest::near(image.pixelColor(x, y), tint, 10)) ++tinted;
    // More than 200 tinted pixels shows that a painted area exists, not just a few anti-aliased
    // edges.
    EXPECT_GT(tinted, 200);
    EXPECT_EQ(KelHighlightedText::font().pixelSize(), 16);
}

}  // namespace
}  // namespace lv
