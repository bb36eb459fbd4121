// The lab notebook's operations on a design page shown offscreen over the
// real engine: clicks on the real canvas widget, brains saved to and loaded
// from real files, the real canvas animation run by the fake clock.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileInfo>
#include <QImage>
#include <QMouseEvent>
#include <QTest>

#include "app/controllers/annotation_keys.h"
#include "app/dialogs/brain_library_state.h"
#include "app/features/lab_notebook/lab_notebook_annotation_overlay_card.h"
#include "core/brain_codec/brain_annotation.h"
#include "core/brain_codec/brain_json.h"
#include "tests/app/shown_page.h"
#include "tests/support/screenshot.h"

using namespace lv;

namespace {

// Resets the process-wide library state and the unsaved flag both on construction and on
// destruction, so no test sees what an earlier one left behind.
struct NotebookPage : lvtest::ShownPage {
    int libraryOpenings = 0;

    NotebookPage() {
        BrainLibraryState::instance() = BrainLibraryState();
        DesignBrainPageStatics::instance().brainHasUnsavedChanges.setValue(false);
        // The library is another screen: here it only counts its openings.
        state.showLoadBrainDialog = [this](DesignBrainPageState::LoadEntry, DesignBrainPageState::SaveEntry,
                                           std::shared_ptr<AnyMap>) {
            ++libraryOpenings;
            return readyFuture();
        };
    }
    ~NotebookPage() {
        BrainLibraryState::instance() = BrainLibraryState();
        DesignBrainPageStatics::instance().brainHasUnsavedChanges.setValue(false);
    }

    // Maps scene coordinates through the controller's current matrix, so clicks still hit a node
    // after a framing has moved the view.
    QPointF onScreen(QPointF scene) const { return controller->matrix().transformPoint(scene); }
    void send(QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
        // `buttons` is the held state: a press holds the left button, while a release passes
        // NoButton because nothing is held afterwards.
        QMouseEvent event(type, at, canvas->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(canvas, &event);
    }
    void click(const NodePtr& node) {
        const QPointF at = onScreen(node->rect().center());
        send(QEvent::MouseButtonPress, at, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, at, Qt::NoButton);
        // A turn after each click lets the queued work from the release run before the test looks.
        turn();
    }
    NodePtr neuronAt(double dx, double y) {
        const NodePtr node = state._makeUserNeuron(QPointF(state.geometry.brainHomeX + dx, y), 0);
        // Re-uploads so the canvas knows the new neuron before a test clicks it.
        state._reuploadAfterNewNeuron();
        return node;
    }
    EdgePtr link(const NodePtr& from, const NodePtr& to) {
        controller->addLink(from->key, to->key);
        // addLink gives no edge back, so the new edge is looked up by its direction. The result is
        // null if no such edge was added.
        for (const EdgePtr& edge : controller->edges)
            if (edge->from == from->key && edge->to == to->key) return edge;
        return nullptr;
    }
    void turn(int ms = 20) {
        // The fake clock moves first, then frames are pumped, then Qt events run, so animation
        // frames see the new time before queued work reacts to them.
        harness.clock.advance(ms);
        harness.frames.pump();
        QCoreApplication::processEvents();
    }
    // Long enough for the 700 ms framing and the home animation, and their
    // completions. These tests look at where the animations end, so a frame
    // every 100 ms does: each frame repaints the page and redraws the moving
    // canvas's drawings.
    void settleAnimations() {
        // Twelve turns of 100 ms give 1.2 s of fake time, enough for the 700 ms framing and the
        // home move.
        for (int k = 0; k < 12; ++k) turn(100);
    }
    template <class T>
    void settle(const UiFuture<T>& future) {
        // At most 300 turns of 10 ms, which is 3 s of fake time, ending early once the future
        // finishes. Callers check that it did finish.
        for (int k = 0; k < 300 && !future.isFinished(); ++k) turn(10);
    }
    void save() {
        auto future = state._saveAnnotation();
        settle(future);
        ASSERT_TRUE(future.isFinished());
    }
    QString saveBrain(const QString& title) {
        auto future = state.saveCurrentBrain(title, QStringLiteral("notes"));
        settle(future);
        // An empty string stands for a failed or unfinished save, and callers assert against it.
        return future.isFinished() && future.hasValue() ? future.value() : QString();
    }
    bool loadBrain(const QString& path) {
        auto future = state.selectSavedBrain(QFileInfo(path).completeBaseName(), path);
        settle(future);
        // Four more 100 ms turns after the load let the page settle before the test looks at it.
        for (int k = 0; k < 4; ++k) turn(100);
        return future.isFinished() && future.hasValue() && future.value();
    }
    // A brain with one neuron and one saved annotation of it, counted as saved.
    NodePtr annotatedNeuron() {
        const NodePtr a = neuronAt(200, 260);
        state._enterAnnotationMode();
        click(a);
        save();
        settleAnimations();
        // The clean baseline comes last, so the unsaved mark left by the save is cleared and each
        // test sets the flag itself.
        state._setCleanBaseline();
        return a;
    }
    const auto& annotations() const { return state.document.brainAnnotations; }
    // The stable keys of the highlighted neurons, and their places on the canvas.
    QStringList highlightedAnnotationKeys() const {
        QStringList out;
        // The controller holds key texts. Mapping them back through the document's key map gives
        // names that can be compared across a save and load.
        for (const QString& text : controller->annotationHighlightKeys)
            if (const NodePtr node = annotation_keys::nodeWithKeyText(controller->nodes, text))
                out << annotation_keys::annotationKeyOf(*node, state.document.annotationKeyMap);
        return out;
    }
    std::vector<QPointF> highlightedOffsets() const {
        std::vector<QPointF> out;
        for (const QString& text : controller->annotationHighlightKeys)
            if (const NodePtr node = annotation_keys::nodeWithKeyText(controller->nodes, text)) out.push_back(node->offset);
        return out;
    }
    bool unsaved() const { return DesignBrainPageStatics::instance().brainHasUnsavedChanges.value(); }
};

// Collects the notebook's and the controller's mode flags so that one EXPECT_EQ checks all seven
// at once.
struct Flags {
    bool mode, selecting, editing;
    int index;
    bool controllerMode, moveLocked, controllerEditing;
    bool operator==(const Flags&) const = default;
};

Flags flagsOf(const NotebookPage& p) {
    const auto& n = p.state.notebook;
    const auto& c = *p.controller;
    return {n.isAnnotationMode, n.isSelectingAnnotation, n.isEditingAnnotation, n.editingAnnotationIndex,
            c.annotationMode, c.nodeMoveLocked, c.annotationEditing};
}

// An index of -1 means no stored annotation is open. A new annotation selects and edits on the
// controller, but the notebook does not count it as editing.
constexpr Flags kOff{false, false, false, -1, false, false, false};
constexpr Flags kNew{true, true, false, -1, true, true, true};
// While viewing, the notebook's editing flag is on but selecting and the controller's editing are
// off. Editing sets all of them. Node moving stays locked in every annotation state.
Flags viewing(int index) { return {true, false, true, index, true, true, false}; }
Flags editing(int index) { return {true, true, true, index, true, true, true}; }

}  // namespace

TEST(AnnotationMode, ClicksWhileSelectingToggleNeuronsInTheOrderTheyCameIn) {
    NotebookPage p;
    const NodePtr a = p.neuronAt(200, 260), b = p.neuronAt(260, 300), c = p.neuronAt(320, 260);
    p.state._enterAnnotationMode();
    EXPECT_EQ(flagsOf(p), kNew);

    p.click(a);
    p.click(b);
    p.click(c);
    // A second click removes a neuron from the highlights, and a third adds it back at the end, so
    // the order records the latest addition.
    p.click(a);  // a second click takes it out ...
    EXPECT_EQ(p.controller->annotationHighlightKeys.size(), 2u);
    p.click(a);  // ... and a third puts it back at the end
    const QStringList order(p.controller->annotationHighlightKeys.begin(), p.controller->annotationHighlightKeys.end());
    EXPECT_EQ(order, (QStringList{b->id(), c->id(), a->id()}));
    EXPECT_FALSE(p.controller->hasSelection()) << "the notebook consumes the selection";
    EXPECT_FALSE(p.state.cards.isNeuronMenu) << "no neuron card opens in annotation mode";

    // The fixed robot nodes and the link-tail handle are not neurons to mark.
    p.controller->setSelection({p.state.fixedNodes.nodeDistanceSensor->key, p.state.tailNode()->key});
    EXPECT_EQ(p.controller->annotationHighlightKeys.size(), 3u);
    EXPECT_FALSE(p.controller->hasSelection());
}

TEST(AnnotationMode, SavingANewAnnotationAppendsItWithItsKeysAndAThumbnailAndOpensTheList) {
    NotebookPage p;
    const NodePtr a = p.neuronAt(200, 260), b = p.neuronAt(300, 300);
    const EdgePtr ab = p.link(a, b);
    // A link from a fixed sensor node makes one edge string start with that node's key text.
    const EdgePtr sensor = p.link(p.state.fixedNodes.nodeDistanceSensor, a);
    ASSERT_TRUE(ab && sensor);
    p.state._enterAnnotationMode();
    p.click(b);
    p.click(a);
    p.controller->annotationHighlightEdges.insert(sensor);
    p.controller->annotationHighlightEdges.insert(ab);
    // A description that is only whitespace is saved as "No description".
    p.state.textFields.tecAnnotationDescription.setText("  \n ");
    // The flag is cleared just before the save, so the later check shows that the save itself set
    // it.
    DesignBrainPageStatics::instance().brainHasUnsavedChanges.setValue(false);

    // Taken before the save, so the saved id, which is its save time in ms, must not be smaller.
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    p.save();
    ASSERT_EQ(p.annotations().size(), 1u);
    const BrainAnnotation& saved = *p.annotations()[0];
    EXPECT_GE(saved.id.toLongLong(), before) << "a new annotation's id is its save time in ms";
    // A brain never saved has no stable keys yet: the key texts stand in.
    EXPECT_EQ(saved.neuronKeys, (QStringList{b->id(), a->id()}));
    const QString distance = p.state.fixedNodes.nodeDistanceSensor->id();
    EXPECT_EQ(saved.edgeStrings, (QStringList{distance + "_#_" + a->id(), a->id() + "_#_" + b->id()}));
    EXPECT_EQ(saved.description, "No description");
    QImage thumbnail;
    ASSERT_TRUE(thumbnail.loadFromData(saved.thumbnail, "PNG"));
    EXPECT_EQ(thumbnail.size(), QSize(256, 256));
    lvtest::saveScreenshot(thumbnail, "annotation_thumbnail");

    EXPECT_TRUE(p.unsaved());
    EXPECT_EQ(flagsOf(p), kOff);
    EXPECT_TRUE(p.controller->annotationHighlightKeys.empty());
    EXPECT_EQ(p.libraryOpenings, 1);
    const auto& library = BrainLibraryState::instance();
    EXPECT_EQ(library.currentBrainAnnotations, &p.state.document.brainAnnotations) << "the page's own list";
    ASSERT_TRUE(library.onEnterAnnotationMode && library.onViewAnnotation && library.onAnnotationsChanged);

    // The library's "Add Annotation" starts a second one through the page.
    library.onEnterAnnotationMode();
    EXPECT_EQ(flagsOf(p), kNew);
    p.click(a);
    // The surrounding spaces are trimmed on save.
    p.state.textFields.tecAnnotationDescription.setText("  the second  ");
    p.save();
    ASSERT_EQ(p.annotations().size(), 2u);
    EXPECT_EQ(p.annotations()[1]->description, "the second");
    EXPECT_NE(p.annotations()[1]->id, saved.id);
}

TEST(AnnotationMode, SavingNothingOnlyLeavesAnnotationMode) {
    NotebookPage p;
    p.neuronAt(200, 260);
    p.state._setCleanBaseline();
    p.state._enterAnnotationMode();
    // With no neuron or edge marked, saving stores nothing, opens no library and leaves the
    // unsaved flag clear.
    p.state.textFields.tecAnnotationDescription.setText("no items");
    p.save();
    EXPECT_TRUE(p.annotations().empty());
    EXPECT_EQ(flagsOf(p), kOff);
    EXPECT_EQ(p.libraryOpenings, 0);
    EXPECT_FALSE(p.unsaved());
}

TEST(AnnotationMode, APageWhoseContinuationMovesDuringTheThumbnailStoresNothing) {
    NotebookPage p;
    const NodePtr a = p.neuronAt(200, 260);
    p.state._enterAnnotationMode();
    p.click(a);
    const auto shoot = p.state.captureAnnotationScreenshot;
    // The continuation epoch is bumped while the thumbnail is taken. The save must see this, store
    // nothing and leave the mode exactly as it was.
    p.state.captureAnnotationScreenshot = [&p, shoot](double ratio) {
        ++p.state.lifecycle._continuationEpoch;  // as a quiesce or a newer generation would
        return shoot(ratio);
    };
    p.save();
    EXPECT_TRUE(p.annotations().empty());
    EXPECT_EQ(flagsOf(p), kNew) << "annotation mode stays as it was left";
    EXPECT_EQ(p.libraryOpenings, 0);
}

TEST(AnnotationMode, ViewEditSaveChangesAndDeleteWorkOnTheOpenAnnotation) {
    NotebookPage p;
    const NodePtr a = p.neuronAt(200, 260), b = p.neuronAt(300, 300), c = p.neuronAt(250, 340);
    // Two annotations, each of one neuron and with a description naming it, give the list two
    // entries to step through.
    for (const NodePtr& n : {a, b}) {
        p.state._enterAnnotationMode();
        p.click(n);
        p.state.textFields.tecAnnotationDescription.setText("about " + n->id());
        p.save();
    }
    ASSERT_EQ(p.annotations().size(), 2u);
    const QString firstId = p.annotations()[0]->id;

    // A row tapped in the library: the dialog closes, then the page views it.
    BrainLibraryState::instance().onViewAnnotation(p.annotations()[0], 0);
    EXPECT_EQ(flagsOf(p), viewing(0));
    EXPECT_TRUE(p.state.notebook.isViewingAnnotation);
    EXPECT_EQ(p.state.textFields.tecAnnotationDescription.text(), "about " + a->id());
    EXPECT_EQ(p.controller->annotationHighlightKeys.size(), 1u);
    p.turn();
    ASSERT_TRUE(p.page.annotationCard());
    EXPECT_TRUE(p.page.annotationCard()->config().autofocus) << "the card takes the keys";

    // While viewing, clicks change nothing.
    p.click(c);
    EXPECT_EQ(p.controller->annotationHighlightKeys.size(), 1u);
    EXPECT_FALSE(p.controller->hasSelection());

    // Arrow keys step through the list, and stop at its ends.
    QKeyEvent right(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
    EXPECT_TRUE(p.state._onAnnotationKey(right));
    EXPECT_EQ(flagsOf(p), viewing(1));
    EXPECT_TRUE(p.state._onAnnotationKey(right)) << "consumed without a next one";
    EXPECT_EQ(flagsOf(p), viewing(1));
    QKeyEvent up(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier);
    EXPECT_TRUE(p.state._onAnnotationKey(up));
    EXPECT_EQ(flagsOf(p), viewing(0));
    QKeyEvent letter(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier);
    EXPECT_FALSE(p.state._onAnnotationKey(letter));

    // Edit, change, cancel: the stored description comes back, the highlights stay.
    p.state._onAnnotationEdit();
    EXPECT_EQ(flagsOf(p), editing(0));
    EXPECT_FALSE(p.state._onAnnotationKey(right)) << "while editing the keys go to the text";
    p.click(c);
    p.state.textFields.tecAnnotationDescription.setText("changed");
    p.state._onAnnotationCancelEdit();
    EXPECT_EQ(flagsOf(p), viewing(0));
    EXPECT_EQ(p.state.textFields.tecAnnotationDescription.text(), "about " + a->id());
    EXPECT_EQ(p.controller->annotationHighlightKeys.size(), 2u);

    // Save Changes keeps the id and the place.
    p.state._onAnnotationEdit();
    p.state.textFields.tecAnnotationDescription.setText("a and c");
    p.save();
    ASSERT_EQ(p.annotations().size(), 2u);
    EXPECT_EQ(p.annotations()[0]->id, firstId);
    EXPECT_EQ(p.annotations()[0]->description, "a and c");
    EXPECT_EQ(p.annotations()[0]->neuronKeys, (QStringList{a->id(), c->id()}));

    // Delete removes the open one; with a new annotation open it only leaves.
    p.state._viewAnnotation(p.annotations()[1], 1);
    p.state._onAnnotationEdit();
    // Cleared before the delete, so the check that follows shows that deleting marked the brain
    // unsaved.
    DesignBrainPageStatics::instance().brainHasUnsavedChanges.setValue(false);
    p.state._deleteEditingAnnotation();
    ASSERT_EQ(p.annotations().size(), 1u);
    EXPECT_EQ(p.annotations()[0]->id, firstId);
    EXPECT_TRUE(p.unsaved());
    EXPECT_EQ(flagsOf(p), kOff);
    // A new annotation has index -1, so delete only leaves the mode and the list keeps its one
    // entry.
    p.state._enterAnnotationMode();
    p.state._deleteEditingAnnotation();
    EXPECT_EQ(p.annotations().size(), 1u);
    EXPECT_EQ(flagsOf(p), kOff);
}

TEST(AnnotationMode, AnIndexNoLongerInTheListSavesANewAnnotationAndDeletesNothing) {
    NotebookPage p;
    p.annotatedNeuron();
    p.state._viewAnnotation(p.annotations()[0], 0);
    p.state._onAnnotationEdit();
    // The list is emptied while index 0 is open. Saving must then append instead of writing to a
    // slot that no longer exists.
    p.state.setBrainAnnotations({});  // a load replaced the list under the open annotation
    p.save();
    ASSERT_EQ(p.annotations().size(), 1u) << "stored as a new one";
    p.state._viewAnnotation(p.annotations()[0], 0);
    // An index past the end of the list makes delete remove nothing.
    p.state.notebook.editingAnnotationIndex = 5;
    p.state._deleteEditingAnnotation();
    EXPECT_EQ(p.annotations().size(), 1u);
}

TEST(AnnotationMode, OpeningAndClosingAnAnnotationLeavesTheUnsavedFlagAsItWas) {
    // Runs with the flag both clear and set, to show that viewing and leaving restore whichever
    // value was there.
    for (const bool dirty : {false, true}) {
        NotebookPage p;
        p.annotatedNeuron();
        DesignBrainPageStatics::instance().brainHasUnsavedChanges.setValue(dirty);

        p.state._viewAnnotation(p.annotations()[0], 0);
        p.settleAnimations();
        // Leaving the mode starts the move home. Viewing lasts until that animation completes, and
        // only then is the flag restored.
        p.state._exitAnnotationMode();
        EXPECT_TRUE(p.state.notebook.isViewingAnnotation) << "until the home animation completes";
        p.settleAnimations();
        EXPECT_FALSE(p.state.notebook.isViewingAnnotation);
        EXPECT_EQ(p.unsaved(), dirty);
        EXPECT_EQ(flagsOf(p), kOff);
    }
}

TEST(AnnotationMode, WhatChangesTheUnsavedFlagDuringTheMoveHomeStands) {
    const struct {
        const char* name;
        bool before;
        std::function<void(NotebookPage&)> duringTheMove;
        bool after;
    } cases[] = {
        {"an edit", false, [](NotebookPage& p) { p.state._markBrainUnsaved(); }, true},
        {"a change the library clears", true,
         [](NotebookPage&) { DesignBrainPageStatics::instance().brainHasUnsavedChanges.setValue(false); }, false},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        NotebookPage p;
        p.annotatedNeuron();
        DesignBrainPageStatics::instance().brainHasUnsavedChanges.setValue(tc.before);
        p.state._viewAnnotation(p.annotations()[0], 0);
        p.settleAnimations();
        p.state._exitAnnotationMode();
        ASSERT_TRUE(p.state.notebook.isViewingAnnotation) << "the move home runs";
        tc.duringTheMove(p);
        p.settleAnimations();
        EXPECT_FALSE(p.state.notebook.isViewingAnnotation);
        EXPECT_EQ(p.unsaved(), tc.after);
    }
}

TEST(AnnotationMode, AHomeMoveCutShortStillEndsTheViewingSoNewNeuronsCountAsUnsaved) {
    NotebookPage p;
    p.annotatedNeuron();

    p.state._viewAnnotation(p.annotations()[0], 0);
    p.settleAnimations();
    p.state._exitAnnotationMode();
    // Play stops the canvas animation the way every newer canvas move does.
    (*p.state.services._canvasAnimController)->stop(true);
    p.settleAnimations();
    EXPECT_FALSE(p.state.notebook.isViewingAnnotation);
    p.neuronAt(300, 300);
    EXPECT_TRUE(p.unsaved()) << "the canvas listener sees the new neuron again";

    // Viewing another annotation while the home move runs keeps that one viewed.
    p.state._viewAnnotation(p.annotations()[0], 0);
    p.settleAnimations();
    p.state._exitAnnotationMode();
    // An annotation viewed while the move home is still running stays viewed after that move has
    // ended.
    p.state._viewAnnotation(p.annotations()[0], 0);
    EXPECT_TRUE(p.state.notebook.isViewingAnnotation);
    p.settleAnimations();
    EXPECT_TRUE(p.state.notebook.isViewingAnnotation);
}

TEST(AnnotationMode, AfterSaveAndLoadEveryKeyIsNewYetTheAnnotationFindsItsItems) {
    NotebookPage p;
    const NodePtr a = p.neuronAt(200, 260), b = p.neuronAt(300, 300), c = p.neuronAt(250, 340);
    p.link(a, b);
    p.link(p.state.fixedNodes.nodeDistanceSensor, c);
    p.state._enterAnnotationMode();
    p.click(c);
    p.click(a);
    // Both edges, neuron to neuron and sensor to neuron, are highlighted, so both edge strings are
    // saved.
    for (const EdgePtr& edge : p.controller->edges) p.controller->annotationHighlightEdges.insert(edge);
    ASSERT_EQ(p.controller->annotationHighlightEdges.size(), 2u);
    p.save();
    const BrainAnnotation made = *p.annotations()[0];

    // The first save writes every node's key text as its annKey.
    const QString first = p.saveBrain("notebook");
    ASSERT_FALSE(first.isEmpty());
    QFile file(first);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const Json document = Json::parse(file.readAll().toStdString());
    QStringList annKeys;
    // Nodes without an annKey read as empty strings, and every saved neuron key must be among the
    // annKeys in the file.
    for (const auto& node : document["nodes"]) annKeys << QString::fromStdString(node.value("annKey", std::string()));
    for (const QString& key : made.neuronKeys) EXPECT_TRUE(annKeys.contains(key)) << key.toStdString();
    ASSERT_EQ(document["annotations"].size(), 1u);

    const QString oldA = a->id(), oldC = c->id();
    const QPointF offsetA = a->offset, offsetC = c->offset;
    QString path = first;
    // Two rounds: load, check, then save again and load that new file next, so a file written
    // after a load keeps the keys as well.
    for (int cycle = 0; cycle < 2; ++cycle) {
        ASSERT_TRUE(p.loadBrain(path)) << "cycle " << cycle;
        ASSERT_EQ(p.annotations().size(), 1u);
        EXPECT_EQ(*p.annotations()[0], made) << "the stored annotation comes back unchanged";
        EXPECT_FALSE(annotation_keys::nodeWithKeyText(p.controller->nodes, oldA)) << "node keys are new in every load";

        p.state._viewAnnotation(p.annotations()[0], 0);
        // The same neurons: the file's annKeys are their key texts of the first run.
        EXPECT_EQ(p.highlightedAnnotationKeys(), (QStringList{oldC, oldA})) << "cycle " << cycle;
        EXPECT_EQ(p.highlightedOffsets(), (std::vector<QPointF>{offsetC, offsetA})) << "cycle " << cycle;
        ASSERT_EQ(p.controller->annotationHighlightEdges.size(), 2u);
        for (const EdgePtr& edge : p.controller->annotationHighlightEdges) {
            // Each highlighted edge, named again from the loaded nodes, must give one of the
            // strings stored with the annotation.
            const QString edgeString = annotation_keys::edgeStringOf(*edge, p.controller->nodes,
                                                                     p.state.document.annotationKeyMap);
            EXPECT_TRUE(made.edgeStrings.contains(edgeString)) << edgeString.toStdString();
        }
        p.settleAnimations();
        p.state._exitAnnotationMode();
        p.settleAnimations();
        path = p.saveBrain("notebook again");
        ASSERT_FALSE(path.isEmpty());
    }
}

TEST(AnnotationMode, ItemsGoneFromTheCanvasAreSkippedAndNothingFoundLeavesTheView) {
    NotebookPage p;
    const NodePtr a = p.neuronAt(200, 260);
    auto annotation = std::make_shared<BrainAnnotation>();
    // Unknown keys and a string without a separator are skipped, leaving one neuron and no edge.
    annotation->neuronKeys = {"gone", a->id()};
    annotation->edgeStrings = {"gone_#_" + a->id(), "no separator"};
    p.state.setBrainAnnotations({annotation});
    p.state._viewAnnotation(annotation, 0);
    EXPECT_EQ(p.controller->annotationHighlightKeys.size(), 1u);
    EXPECT_TRUE(p.controller->annotationHighlightEdges.empty());
    p.settleAnimations();
    p.state._exitAnnotationMode();
    p.settleAnimations();

    // The view before viewing is recorded. When nothing in the annotation is found, no animation
    // starts and the matrix stays the same.
    const Matrix4 home = p.controller->matrix();
    annotation->neuronKeys = {"gone"};
    annotation->edgeStrings = {"gone_#_gone too"};
    p.state._viewAnnotation(annotation, 0);
    EXPECT_TRUE(p.controller->annotationHighlightKeys.empty());
    EXPECT_FALSE(p.controller->isAnimating);
    p.settleAnimations();
    EXPECT_EQ(p.controller->matrix(), home) << "nothing to frame: the view stays";
}

TEST(AnnotationFraming, ViewingFramesTheItemsInTheFreeAreaAndTheHighlightsAreDrawn) {
    NotebookPage p;
    const NodePtr a = p.neuronAt(170, 250), b = p.neuronAt(330, 330);
    const EdgePtr ab = p.link(a, b);
    p.state._enterAnnotationMode();
    p.click(a);
    p.click(b);
    p.controller->annotationHighlightEdges.insert(ab);
    p.save();
    p.settleAnimations();

    p.state._viewAnnotation(p.annotations()[0], 0);
    EXPECT_TRUE(p.controller->isAnimating);
    p.settleAnimations();
    EXPECT_FALSE(p.controller->isAnimating);
    const double scale = p.controller->matrix()[0];
    EXPECT_DOUBLE_EQ(p.controller->scale(), scale) << "the controller's scale follows the framing";
    // The middle of the two neurons lies in the middle of the area the card leaves free.
    const auto& g = p.state.geometry;
    // The free area's right edge is the screen width less the padding plus 20, the 300-wide card
    // and the 16-pixel margin. The left edge is the left padding plus 70 plus 16.
    const double right = g.screenWidth - (g.safePadding + 20) - 300 - 16;
    const double left = g.safePaddingLeft + 70 + 16;
    const QPointF middle = p.onScreen((a->offset + b->offset) / 2.0);
    EXPECT_NEAR(middle.x(), (left + right) / 2.0, 1e-6);
    EXPECT_NEAR(middle.y(), (g.safePaddingTop + 16 + g.screenHeight - 16) / 2.0, 1e-6);

    p.page.repaint();
    QImage shot = p.page.grab().toImage();
    lvtest::saveScreenshot(shot, "annotation_view_canvas");
    // The highlighted neurons carry the accent disc.
    const QPointF centre = p.onScreen(a->rect().center());
    bool accent = false;
    // Searches a 25 x 25 pixel square around the neuron's centre for a pixel within 12 of the
    // accent colour on every channel.
    for (int dy = -12; dy <= 12 && !accent; ++dy)
        for (int dx = -12; dx <= 12 && !accent; ++dx) {
            const QColor colour = shot.pixelColor(int(centre.x()) + dx, int(centre.y()) + dy);
            accent = std::abs(colour.red() - 0xFD) < 12 && std::abs(colour.green() - 0x81) < 12 &&
                     std::abs(colour.blue() - 0x64) < 12;
        }
    EXPECT_TRUE(accent) << "no accent colour around the highlighted neuron";
}

TEST(AnnotationLibrary, ThePageTakesItsListBackFromTheLibraryWhenItGoes) {
    // The page lives in an inner scope, so its destructor has run before the library state is
    // checked.
    BrainLibraryState::instance() = BrainLibraryState();
    {
        lvtest::ShownPage p;
        p.state._publishAnnotationsToLibrary();
        EXPECT_EQ(BrainLibraryState::instance().currentBrainAnnotations, &p.state.document.brainAnnotations);
    }
    const auto& library = BrainLibraryState::instance();
    EXPECT_EQ(library.currentBrainAnnotations, nullptr);
    EXPECT_FALSE(library.onViewAnnotation || library.onEnterAnnotationMode || library.onAnnotationsChanged);
}

TEST(AnnotationCard, TheMainScreenShowsTheCardWhileAnnotationModeIsOnAndItsButtonsDriveThePage) {
    NotebookPage p;
    const NodePtr a = p.neuronAt(200, 260), b = p.neuronAt(300, 300);
    p.state._setCleanBaseline();
    EXPECT_FALSE(p.page.annotationCard());
    p.state._enterAnnotationMode();
    p.turn();
    LabNotebookAnnotationOverlayCard* card = p.page.annotationCard();
    ASSERT_TRUE(card);
    EXPECT_TRUE(card->isVisible());
    EXPECT_EQ(card->title(), "New Annotation");
    // Top right, 20 pixels in from the right edge, 300 wide in landscape.
    const QRect at(card->mapTo(&p.page, QPoint(0, 0)), card->size());
    EXPECT_EQ(at.width(), 300);
    EXPECT_EQ(at.right() + 1, p.page.width() - 20);
    EXPECT_EQ(at.top(), 0);

    p.click(a);
    p.click(b);
    p.state.textFields.tecAnnotationDescription.setText("two neurons that talk");
    p.page.repaint();
    lvtest::saveScreenshot(p.page, "annotation_card_new");
    QTest::mouseClick(card->button("Save Annotation"), Qt::LeftButton);
    // Thirty turns give the save started by the button time to finish.
    for (int k = 0; k < 30; ++k) p.turn();
    ASSERT_EQ(p.annotations().size(), 1u);
    EXPECT_FALSE(p.page.annotationCard()) << "the card goes with annotation mode";

    // Viewing: the numbered title; Edit, then Delete through the card.
    p.state._viewAnnotation(p.annotations()[0], 0);
    p.settleAnimations();
    card = p.page.annotationCard();
    ASSERT_TRUE(card);
    EXPECT_EQ(card->title(), "Annotation 1 of 1");
    p.page.repaint();
    lvtest::saveScreenshot(p.page, "annotation_card_viewing");
    // Edit switches to selecting, and the card then offers Delete, which removes the open
    // annotation and ends annotation mode.
    QTest::mouseClick(card->button("Edit"), Qt::LeftButton);
    p.turn();
    EXPECT_TRUE(p.state.notebook.isSelectingAnnotation);
    ASSERT_TRUE(p.page.annotationCard()->button("Delete"));
    QTest::mouseClick(p.page.annotationCard()->button("Delete"), Qt::LeftButton);
    p.turn();
    EXPECT_TRUE(p.annotations().empty());
    EXPECT_FALSE(p.state.notebook.isAnnotationMode);
}
