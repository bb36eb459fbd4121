// Whole editing sessions in the running application: neurons dropped,
// cloned and deleted in any order, connections made and removed, behaviours,
// values and keys set, the brain played, saved on each road a user
// takes and opened again, example brains changed. After every save the brain
// reopens as it was, and the engine holds every card's value in the cells of
// the card's own neuron.
#include <QSignalSpy>
#include <iostream>
#include <map>
#include <random>
#include <sstream>

#include "app/components/snack_bar.h"
#include "app/dialogs/library_prompts.h"
#include "app/dialogs/load_brain_new_ui.h"
#include "app/dialogs/load_brain_widgets.h"
#include "app/features/robot_settings/microphone_card.h"
#include "tests/app/editing_session.h"
#include "tests/app/unsaved_question.h"
#include "tests/support/screenshot.h"

namespace {

using namespace lv;
using lvtest::EditingSession;
using lvtest::click;
using lvtest::runFor;
using lvtest::shownWidget;
using lvtest::waitFor;
using Json = nlohmann::ordered_json;

// The folder under the session's documents where the library's saves are looked for; the tests
// count its files to tell that a save landed.
QString brainsFolder(const EditingSession& s) { return s.documents.filePath("lumenvole/text"); }

// Only regular files ending in .brain, sorted by name, so size() counts saved brains and front()
// is the same file on every run.
QStringList savedFiles(const QString& folder) {
    return QDir(folder).entryList({QStringLiteral("*.brain")}, QDir::Files, QDir::Name);
}

// How the neuron added after the delete is made.
enum class Made { dropOnBrain, clone, dropOnZone };

// Drops two neurons when the brain has fewer, deletes the first user neuron
// with the Delete key (not the newest), then adds one by `made`.
void deleteOneNotTheNewestThenAdd(EditingSession& s, Made made) {
    while (s.userNeurons() < 2) ASSERT_TRUE(s.dropAt(s.onBrain(-60 + 50 * s.userNeurons(), 0), 0));
    // With at least two user neurons, user(0) is an older neuron than the one added last, so the
    // Delete below never removes the newest.
    const NodePtr first = s.user(0);
    // The tap must select this very neuron, or the Delete key would remove whatever the tap picked
    // instead.
    ASSERT_EQ(s.tap(first), first);
    QTest::keyClick(s.window(), Qt::Key_Delete);
    // Polls for up to 2000 ms until the neuron's key is gone from the canvas nodes.
    ASSERT_TRUE(waitFor([&] { return !s.canvas().nodes.find(first->key); }, 2000)) << "the Delete key removed it";
    // A tap on empty space clears the selection before the new neuron is added.
    s.tapNothing();
    switch (made) {
        case Made::dropOnBrain:
            // Drops at an offset of (70, 40) from the brain.
            ASSERT_TRUE(s.dropAt(s.onBrain(70, 40), 1));
            break;
        case Made::clone: {
            // All canvas nodes are counted, so the clone must show as exactly one more.
            const std::size_t before = s.canvas().nodes.size();
            // The clone's source is the newest user neuron.
            const NodePtr source = s.user(s.userNeurons() - 1);
            ASSERT_EQ(s.tap(source), source);
            ASSERT_TRUE(s.pressBubble(true)) << "the bubble's Clone";
            // Waits until exactly one node has been added.
            ASSERT_TRUE(waitFor([&] { return s.canvas().nodes.size() == before + 1; }, 2000));
            s.tapNothing();
            break;
        }
        case Made::dropOnZone:
            ASSERT_TRUE(s.dropAt(s.onZone(4), 0)) << "a drop on the right motor's zone";
            break;
    }
}

// Checks the file a save wrote against the brain described before it, and
// opens it on `s`'s page.
void expectSavedAsDescribed(EditingSession& s, const QString& path, const Json& before, int userNeurons) {
    // An empty path means no file was written.
    ASSERT_FALSE(path.isEmpty()) << "the brain was saved";
    const Json saved = EditingSession::readJson(path);
    ASSERT_TRUE(saved.is_object()) << path.toStdString();
    // The file holds 15 fixed nodes before the user neurons; with 2 user neurons it must list 17.
    EXPECT_EQ(saved.at("nodes").size(), static_cast<std::size_t>(15 + userNeurons)) << "every neuron is in the file";
    // repeatedIndexes returns an empty string when no two nodes share an index.
    EXPECT_EQ(lvtest::repeatedIndexes(saved), "") << "each node's index is its own";
    ASSERT_TRUE(s.open(path));
    // Both descriptions are dumped with an indent of 1, so a mismatch prints a readable,
    // line-by-line difference.
    EXPECT_EQ(s.describe().dump(1), before.dump(1)) << "the brain opens again as it was saved";
}

// A neuron other than the newest deleted and one added, by a drop on the
// brain, a clone or a drop on a zone: the brain saves, on the library's
// Save, its Save Copy, and the Save that answers the question on closing,
// and opens again as it was.
TEST(EditingSessionsInTheApp, ANeuronAddedAfterADeleteSavesOnEveryRoad) {
    // Each way of adding a neuron runs all three saves below, one after another on the same
    // session.
    const std::pair<Made, const char*> roads[] = {
        {Made::dropOnBrain, "a drop on the brain"}, {Made::clone, "a clone"}, {Made::dropOnZone, "a drop on a zone"}};
    for (const auto& [made, name] : roads) {
        SCOPED_TRACE(name);
        // Each road starts from a fresh library state and a fresh session.
        BrainLibraryState::instance() = BrainLibraryState();
        // Held by unique_ptr so the close block can destroy the session in the middle of the loop.
        auto s = std::make_unique<EditingSession>();
        const QString folder = brainsFolder(*s);

        {
            SCOPED_TRACE("the library's Save");
            deleteOneNotTheNewestThenAdd(*s, made);
            const Json before = s->describe();
            // Each neuron's w told apart, to find it in the file.
            const int n = DesignBrainPageStatics::instance().neuronSize;
            // Engine slot j gets w = 1000 + j, so a node's w in the file names the slot it came
            // from; slot 3 holds 1003.
            for (int j = 0; j < n; ++j) s->buffers().wBufView().set(j, 1000.0 + j);
            std::map<std::string, int> slotOf;
            // Records each node's engine slot by node id before the save, to check against the
            // file afterwards.
            for (const NodePtr& node : s->canvas().nodes) slotOf[node->id().toStdString()] = s->slot(node);
            click(s->page->labNotebookButton());
            ASSERT_TRUE(waitFor([] { return shownWidget<LoadBrainDialog>() != nullptr; }));
            LoadBrainDialog* dialog = shownWidget<LoadBrainDialog>();
            click(dialog->titleField());
            QTest::keyClicks(dialog->titleField(), "Session");
            click(dialog->actionButton("Save"));
            // Stops at one file or at a snack bar, so a failed save reports its notice instead of
            // only timing out.
            const bool written = waitFor([&] { return savedFiles(folder).size() == 1 || shownWidget<SnackBar>(); });
            if (SnackBar* notice = shownWidget<SnackBar>()) ADD_FAILURE() << notice->text().toStdString();
            ASSERT_TRUE(written && savedFiles(folder).size() == 1);
            lvtest::saveScreenshot(*dialog, QStringLiteral("editing_session_library_save"));
            dialog->closeDialog();
            // The wait's result is not checked; it gives the dialog time to close before the next
            // block opens a new one.
            waitFor([] { return shownWidget<LoadBrainDialog>() == nullptr; }, 2000);
            // The folder holds exactly one file here, so front() is the brain just written.
            const QString path = folder + "/" + savedFiles(folder).front();
            const Json saved = EditingSession::readJson(path);
            // From the third node on, each node's valKey is looked up as a node id; a node whose
            // id had slot 5 must carry w 1005.
            for (std::size_t p = 2; p < saved.at("nodes").size(); ++p) {
                const std::string valKey = saved.at("nodes")[p].at("valKey");
                EXPECT_EQ(saved.at("w")[p].get<double>(), 1000.0 + slotOf.at(valKey)) << "the w of " << valKey;
            }
            expectSavedAsDescribed(*s, path, before, s->userNeurons());
        }
        {
            SCOPED_TRACE("the library's Save Copy");
            deleteOneNotTheNewestThenAdd(*s, made);
            const Json before = s->describe();
            // Files already there, so the copy is found as the one new name.
            const QStringList earlier = savedFiles(folder);
            click(s->page->labNotebookButton());
            ASSERT_TRUE(waitFor([] { return shownWidget<LoadBrainDialog>() != nullptr; }));
            LoadBrainDialog* dialog = shownWidget<LoadBrainDialog>();
            click(dialog->actionButton("Save Copy"));
            SaveCopyNameDialog* naming = nullptr;
            // The name dialog is found by scanning the children of every top-level window; the
            // last visible one found is used.
            ASSERT_TRUE(waitFor([&] {
                for (QWidget* w : QApplication::topLevelWidgets())
                    for (auto* d : w->findChildren<SaveCopyNameDialog*>())
                        if (d->isVisible()) naming = d;
                return naming != nullptr;
            })) << "the name dialog";
            naming->nameField()->setText("Session copy");
            click(naming->saveButton());
            const bool written =
                waitFor([&] { return savedFiles(folder).size() == earlier.size() + 1 || shownWidget<SnackBar>(); });
            if (SnackBar* notice = shownWidget<SnackBar>()) ADD_FAILURE() << notice->text().toStdString();
            ASSERT_TRUE(written);
            QString copy;
            // The copy is the name missing from the earlier list.
            for (const QString& file : savedFiles(folder))
                if (!earlier.contains(file)) copy = file;
            dialog->closeDialog();
            waitFor([] { return shownWidget<LoadBrainDialog>() == nullptr; }, 2000);
            expectSavedAsDescribed(*s, folder + "/" + copy, before, s->userNeurons());
        }
        {
            SCOPED_TRACE("Save in answer to the question on closing");
            deleteOneNotTheNewestThenAdd(*s, made);
            // The delete and add must leave the brain marked unsaved, or closing would not ask the
            // question.
            ASSERT_TRUE(DesignBrainPageStatics::instance().brainHasUnsavedChanges.value());
            const Json before = s->describe();
            // Read now, because the session is destroyed before the check.
            const int neurons = s->userNeurons();
            const QStringList earlier = savedFiles(folder);
            // Counts exitRequestAnswered, which must fire once when the Save answer lets the
            // window close.
            QSignalSpy answered(s->app.get(), &MyApp::exitRequestAnswered);
            // Closing with unsaved changes shows the question answered below.
            s->app->close();
            UnsavedChangesDialog* question = nullptr;
            ASSERT_TRUE(waitFor([&] { return (question = shownWidget<UnsavedChangesDialog>()) != nullptr; }));
            click(lvtest::answerButton(*question, "Save"));
            ASSERT_TRUE(waitFor([&] { return answered.count() == 1 || shownWidget<SnackBar>(); }));
            if (SnackBar* notice = shownWidget<SnackBar>()) ADD_FAILURE() << notice->text().toStdString();
            ASSERT_EQ(answered.count(), 1) << "the window closed";
            QString written;
            for (const QString& file : savedFiles(folder))
                if (!earlier.contains(file)) written = file;
            ASSERT_FALSE(written.isEmpty()) << "the close question's Save wrote the brain";
            // Kept apart: the closed window's documents folder goes with it.
            QTemporaryDir kept;
            ASSERT_TRUE(QFile::copy(folder + "/" + written, kept.filePath("closed.brain")));
            // Destroys the closed session; the kept copy is opened on a fresh one.
            s.reset();
            EditingSession reopened;
            expectSavedAsDescribed(reopened, kept.filePath("closed.brain"), before, neurons);
        }
    }
    // Leaves the library singleton fresh for the tests after this one.
    BrainLibraryState::instance() = BrainLibraryState();
}

// The example brains with a distance or microphone connection, each opened
// and the connection's card changed: the new range goes to the connection's
// own neuron in the engine, stays there when the brain plays, and is what
// the saved file holds and the card shows again after a reopen.
TEST(EditingSessionsInTheApp, ARangeSetOnAnExampleReachesTheEngineAndTheFile) {
    struct Case {
        const char* example;
        bool distance;  // else the microphone
    };
    for (const Case& c : {Case{"Obstacle Avoider", true}, Case{"Clap Lights", false}}) {
        SCOPED_TRACE(c.example);
        EditingSession s;
        ASSERT_TRUE(s.open(assetPath(QStringLiteral("assets/example brains/%1.brain").arg(c.example))));
        // Node 2 is taken as the distance sensor and node 9 as the microphone, as the seeded
        // sessions also assume.
        const NodePtr sensor = s.canvas().nodes[c.distance ? 2 : 9];
        EdgePtr edge;
        // The last connection leaving the sensor is the one changed.
        for (const EdgePtr& e : s.canvas().edges)
            if (e->from == sensor->key) edge = e;
        ASSERT_TRUE(edge) << "the example's sensor connection";
        ASSERT_TRUE(s.tapConnection(edge)) << "a tap on its line selects it";
        // The connection key is what indexes the brain's limit maps and the file's.
        const QString key = edge->connectionKey();
        // The engine slot of the connection's target neuron, whose cells must hold the range.
        const int slot = lv::engineIndexOf(s.canvas(), edge->to);
        QString wanted;
        if (c.distance) {
            RobotDistanceSettingsCard* card = nullptr;
            ASSERT_TRUE(waitFor([&] { return (card = shownWidget<RobotDistanceSettingsCard>()) != nullptr; }));
            // Tile 1 must select the preset named Medium, which this test expects to be 8 to 30.
            click(card->tile(1));
            ASSERT_TRUE(waitFor([&] { return s.state->cards.selectedDistancePreset == "Medium"; }, 2000));
            wanted = "8_@_30";
            EXPECT_EQ(s.buffers().distanceMinLimitBufView()[slot], 8);
            EXPECT_EQ(s.buffers().distanceMaxLimitBufView()[slot], 30);
        } else {
            RobotMicrophoneSettingsCard* card = nullptr;
            ASSERT_TRUE(waitFor([&] { return (card = shownWidget<RobotMicrophoneSettingsCard>()) != nullptr; }));
            // Calls the card's range handler directly with 3000 to 20000, with no slider drag.
            card->config().onVolumeRangeChanged(3000, 20000);
            wanted = "3000_@_20000";
            EXPECT_EQ(s.buffers().microphoneMinLimitBufView()[slot], 3000);
            EXPECT_EQ(s.buffers().microphoneMaxLimitBufView()[slot], 20000);
        }
        // A reference into the document's map for this kind of sensor.
        const auto& limits = c.distance ? s.state->document.mapDistanceLimitNeuron
                                        : s.state->document.mapMicrophoneLimitNeuron;
        ASSERT_TRUE(limits.count(key));
        // Ranges are kept as text "lower_@_upper", e.g. "8_@_30".
        EXPECT_EQ(limits.at(key).toString(), wanted) << "the brain keeps the card's range";
        lvtest::saveScreenshot(*s.app, QStringLiteral("editing_session_range_on_%1").arg(c.distance ? "distance" : "mic"));
        s.tapNothing();

        // A neuron added, then Play: the upload writes the range again from the brain.
        ASSERT_TRUE(s.dropAt(s.onBrain(-90, 60), 0));
        s.play();
        // The engine's cells must still match the brain after the upload.
        EXPECT_TRUE(s.engineDisagreements().empty()) << s.engineDisagreements().front();
        s.pause();

        const QString path = s.save(QStringLiteral("Changed %1").arg(c.example));
        ASSERT_FALSE(path.isEmpty());
        const Json saved = EditingSession::readJson(path);
        const char* map = c.distance ? "mapDistanceLimitNeuron" : "mapMicrophoneLimitNeuron";
        // The file's maps use the connection's key texts of the saved brain.
        EXPECT_EQ(saved.at(map).value(key.toStdString(), std::string("none")), wanted.toStdString()) << saved.at(map).dump();
        const Json before = s.describe();
        ASSERT_TRUE(s.open(path));
        // The reopened brain must describe the same as before the save.
        EXPECT_EQ(s.describe().dump(1), before.dump(1));
        EXPECT_TRUE(s.engineDisagreements().empty()) << s.engineDisagreements().front();
    }
}

// ---- Seeded sessions

// One session of random ordinary edits, with the steps it took.
class Session {
public:
    // The seed fixes every random choice, so a seed replays the same steps.
    Session(EditingSession& s, unsigned seed) : s_(s), random_(seed) {}

    // The numbered log of steps, printed when a seed fails.
    std::string steps() const { return steps_.str(); }
    int saves() const { return saves_; }
    // Deletes of a neuron that was not the newest, and connection ranges changed on an example.
    int earlierDeletes() const { return earlierDeletes_; }
    int rangesChanged() const { return rangesChanged_; }

    // Runs `count` steps; stops at the first one that finds the brain not kept.
    void run(int count) {
        // Stops after the first step that fails, so the printed log ends at that step.
        for (int k = 0; k < count && !::testing::Test::HasFailure(); ++k) step(k);
    }
    // Given the step count as k, so the closing save is logged after the last step.
    void finish(int k) { saveAndReopen(k); }

private:
    // Uniform in 0 to n - 1; n must be at least 1.
    int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }
    void note(int k, const std::string& what) { steps_ << k << ": " << what << "\n"; }

    // A random user neuron, or null when there are none.
    NodePtr someNeuron() { return s_.userNeurons() ? s_.user(below(s_.userNeurons())) : nullptr; }
    // A user neuron tapped and selected; null when there is none or the tap picked something else.
    NodePtr tapSome() {
        const NodePtr node = someNeuron();
        if (!node) return nullptr;
        s_.tapNothing();
        const NodePtr tapped = s_.tap(node);
        // Nodes from index 15 on are user neurons; a tap that landed on a fixed node counts as no
        // neuron.
        return tapped && s_.canvas().nodes.indexOf(tapped->key) >= 15 ? tapped : nullptr;
    }

    void step(int k) {
        // kind 0 to 19 weighs the steps: 4 in 20 drop on the brain; 2 each drop on a zone, clone,
        // delete, connect, set a behaviour, play, and save; 1 each delete a connection and open an
        // example.
        const int kind = below(20);
        if (kind < 4) {
            // x in -110 to 109 and y in -70 to 69 from the brain; some drops land outside it and
            // make nothing.
            const bool made = s_.dropAt(s_.onBrain(below(220) - 110, below(140) - 70), below(2));
            note(k, std::string("drop on the brain") + (made ? "" : " (outside it: nothing made)"));
        } else if (kind < 6) {
            static const int zones[] = {0, 1, 3, 4, 5, 6, 7, 8, 9};
            const int zone = zones[below(9)];
            const bool made = s_.dropAt(s_.onZone(zone), below(2));
            note(k, "drop on zone " + std::to_string(zone) + (made ? "" : " (nothing made)"));
            runFor(150);  // a microphone's link follows 100 ms later
        } else if (kind < 8) {
            const NodePtr source = tapSome();
            if (!source || !s_.pressBubble(true)) return note(k, "clone: no neuron to clone");
            note(k, "clone " + s_.nameOf(source->key).toStdString());
        } else if (kind < 10) {
            const NodePtr doomed = tapSome();
            if (!doomed) return note(k, "delete: no neuron");
            const std::string name = s_.nameOf(doomed->key).toStdString();
            // Decided before the delete, while the neuron is still in the list.
            const bool newest = doomed == s_.user(s_.userNeurons() - 1);
            // Either key must delete the selected neuron.
            QTest::keyClick(s_.window(), below(2) ? Qt::Key_Delete : Qt::Key_Backspace);
            const bool gone = waitFor([&] { return !s_.canvas().nodes.find(doomed->key); }, 2000);
            // Only deletes that happened and were not of the newest neuron count toward the test's
            // final check.
            if (gone && !newest) ++earlierDeletes_;
            note(k, "delete " + name + (gone ? "" : " (still there)"));
        } else if (kind < 11) {
            if (s_.canvas().edges.empty()) return note(k, "delete a connection: none");
            // A random connection from all of the canvas's edges.
            const EdgePtr edge = s_.canvas().edges[static_cast<std::size_t>(below(static_cast<int>(s_.canvas().edges.size())))];
            const std::string name = (s_.nameOf(edge->from) + "->" + s_.nameOf(edge->to)).toStdString();
            s_.tapNothing();
            // The bubble's other button, pressed with false, deletes the tapped connection.
            if (!s_.tapConnection(edge) || !s_.pressBubble(false)) return note(k, "delete " + name + ": not tapped");
            note(k, "delete the connection " + name);
        } else if (kind < 13) {
            // From a user neuron or an input, to a user neuron or an output.
            const int neurons = s_.userNeurons();
            if (!neurons) return note(k, "connect: no neuron");
            static const int inputs[] = {2, 3, 9}, outputs[] = {5, 6, 7, 8, 10, 11};
            // Two times in three a user neuron, else one of the inputs at indexes 2, 3 and 9; the
            // target is chosen the same way among the outputs.
            const NodePtr from = below(3) ? someNeuron() : s_.canvas().nodes[static_cast<std::size_t>(inputs[below(3)])];
            const NodePtr to = below(3) ? someNeuron() : s_.canvas().nodes[static_cast<std::size_t>(outputs[below(6)])];
            // Both ends can draw the same user neuron; that link is not made.
            if (from == to) return note(k, "connect: a neuron to itself, skipped");
            // The link is added on the canvas directly, with no drag.
            s_.canvas().addLink(from->key, to->key);
            // As after a drop on the microphone's zone: the link takes its mode and range.
            if (from == s_.canvas().nodes[9]) s_.state->linkMicrophoneConnection();
            runFor(150);
            note(k, "connect " + (s_.nameOf(from->key) + "->" + s_.nameOf(to->key)).toStdString());
        } else if (kind < 15) {
            const NodePtr node = tapSome();
            if (!node) return note(k, "behaviour: no neuron");
            static const char* behaviours[] = {"Quiet", "Highly active", "Generates bursts", "Custom", "Delay",
                                               "Remote Control"};
            const QString behaviour = behaviours[below(6)];
            // Returns a task; the wait of up to 5 s lets it finish before the next step.
            auto chosen = s_.state->_handleTuneNeuronBehaviorSelected(behaviour);
            waitFor([&] { return chosen.isFinished(); }, 5000);
            note(k, "behaviour of " + s_.nameOf(node->key).toStdString() + ": " + behaviour.toStdString());
            if (behaviour == "Custom") {
                // C from -40 down to -79.
                const double c = -40 - below(40);
                s_.state->_handleTuneNeuronCChanged(c);
                note(k, "  C " + std::to_string(c));
            } else if (behaviour == "Delay") {
                // Delay from 100 to 2000 in steps of 100.
                const double delay = 100 * (1 + below(20));
                s_.state->_handleTuneNeuronDelayChanged(delay);
                note(k, "  delay " + std::to_string(delay));
            } else if (behaviour == "Remote Control") {
                // Starts listening, so the next key pressed binds to the neuron.
                s_.state->_toggleRemoteInputListening();
                // One of the six letters, picked by index into the literal.
                const char key = "WASDQE"[below(6)];
                QTest::keyClick(s_.window(), key);
                // Listening ends once the key is taken.
                waitFor([&] { return !s_.state->remote._isListeningForRemoteInput; }, 2000);
                note(k, std::string("  bound to ") + key);
            }
            s_.tapNothing();
        } else if (kind < 17) {
            s_.play();
            runFor(100 + below(300));
            s_.pause();
            note(k, "play and pause");
        } else if (kind < 19) {
            saveAndReopen(k);
        } else {
            openAnExampleAndChangeItsRange(k);
        }
    }

    // Deselects before describing, so the description and the save see the same brain.
    void saveAndReopen(int k) {
        s_.tapNothing();
        const Json before = s_.describe();
        // Names run "Session 1", "Session 2" and so on, so no save reuses an earlier name.
        const QString path = s_.save(QStringLiteral("Session %1").arg(++saves_));
        note(k, "save and reopen");
        // A failed assert returns from this step; run then stops at the failure.
        ASSERT_FALSE(path.isEmpty()) << "the brain was not saved";
        const Json saved = EditingSession::readJson(path);
        ASSERT_TRUE(saved.is_object());
        EXPECT_EQ(lvtest::repeatedIndexes(saved), "") << "repeated node indexes";
        ASSERT_TRUE(s_.open(path));
        EXPECT_EQ(s_.describe().dump(1), before.dump(1)) << "the reopened brain differs";
        // Copied out, so the message reads the same list the check saw.
        const auto engine = s_.engineDisagreements();
        EXPECT_TRUE(engine.empty()) << engine.front();
    }

    void openAnExampleAndChangeItsRange(int k) {
        static const char* examples[] = {"Obstacle Avoider", "Clap Lights", "Colour Chaser", "Remote Driver",
                                         "Singing Robot"};
        // One of five examples; only connections from the distance sensor or the microphone are
        // changed.
        const QString example = examples[below(5)];
        s_.tapNothing();
        DesignBrainPageStatics::instance().brainHasUnsavedChanges.setValue(false);
        note(k, "open the example " + example.toStdString());
        ASSERT_TRUE(s_.open(assetPath("assets/example brains/" + example + ".brain")));
        // Iterates over a copy, so changes the taps make to the canvas's edges cannot disturb the
        // loop.
        for (const EdgePtr& edge : std::vector<EdgePtr>(s_.canvas().edges)) {
            const int from = s_.canvas().nodes.indexOf(edge->from);
            // Only connections leaving node 2 or node 9 have a range card.
            if (from != 2 && from != 9) continue;
            if (!s_.tapConnection(edge)) continue;
            const int slot = engineIndexOf(s_.canvas(), edge->to);
            if (from == 2) {
                auto* card = shownWidget<RobotDistanceSettingsCard>();
                // A connection whose card does not show within 2 s is skipped.
                if (!waitFor([&] { return (card = shownWidget<RobotDistanceSettingsCard>()) != nullptr; }, 2000)) continue;
                // One of three presets; its bounds come from distancePresetFor below.
                const int preset = below(3);
                click(card->tile(preset));
                waitFor([&] { return s_.state->cards.distancePresetIndex == preset; }, 2000);
                const auto range = distancePresetFor(preset);
                note(k, "  distance range " + s_.state->cards.distancePresets[preset].toStdString());
                ++rangesChanged_;
                EXPECT_EQ(s_.buffers().distanceMinLimitBufView()[slot], range->lower) << "the engine's low limit";
                EXPECT_EQ(s_.buffers().distanceMaxLimitBufView()[slot], range->upper) << "the engine's high limit";
                // The brain keeps the same bounds as text, e.g. 8 and 30 as "8_@_30".
                EXPECT_EQ(s_.state->document.mapDistanceLimitNeuron[edge->connectionKey()].toString(),
                          QStringLiteral("%1_@_%2").arg(range->lower).arg(range->upper))
                    << "the brain's range";
            } else {
                auto* card = shownWidget<RobotMicrophoneSettingsCard>();
                if (!waitFor([&] { return (card = shownWidget<RobotMicrophoneSettingsCard>()) != nullptr; }, 2000)) continue;
                // lower is 1000 to 5900 and upper exceeds it by 1000 to 5900, both in steps of
                // 100; draws of 5 and 10 give 1500 and 3500.
                const int lower = 1000 + 100 * below(50), upper = lower + 1000 + 100 * below(50);
                card->config().onVolumeRangeChanged(lower, upper);
                note(k, "  microphone range " + std::to_string(lower) + "-" + std::to_string(upper));
                ++rangesChanged_;
                EXPECT_EQ(s_.buffers().microphoneMinLimitBufView()[slot], lower);
                EXPECT_EQ(s_.buffers().microphoneMaxLimitBufView()[slot], upper);
            }
            s_.tapNothing();
        }
        // After every changed connection, the engine must still agree with the brain.
        const auto engine = s_.engineDisagreements();
        EXPECT_TRUE(engine.empty()) << engine.front();
    }

    // The session must outlive this object.
    EditingSession& s_;
    // Seeded once in the constructor; every below() call draws from it in order.
    std::mt19937 random_;
    std::ostringstream steps_;
    int saves_ = 0;
    int earlierDeletes_ = 0;
    int rangesChanged_ = 0;
};

// Seeded sessions of ordinary edits; a failure prints the seed and the steps,
// and LV_SESSION_SEED=n runs that one again.
TEST(EditingSessionsInTheApp, SeededSessionsSaveAndReopenAsTheyWere) {
    // Three seeds of 60 steps unless one seed is given.
    std::vector<unsigned> seeds = {11, 2024, 77};
    int steps = 60;
    if (const QByteArray seed = qgetenv("LV_SESSION_SEED"); !seed.isEmpty()) {
        seeds = {seed.toUInt()};
        // LV_SESSION_STEPS is read only with a seed given and only when above zero.
        steps = qEnvironmentVariableIntValue("LV_SESSION_STEPS") > 0 ? qEnvironmentVariableIntValue("LV_SESSION_STEPS")
                                                                     : steps;
    }
    int saves = 0, earlierDeletes = 0, ranges = 0;
    for (const unsigned seed : seeds) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        // Each seed starts from a fresh library state and a fresh session.
        BrainLibraryState::instance() = BrainLibraryState();
        EditingSession s;
        Session session(s, seed);
        session.run(steps);
        // Every session ends with a save and a reopen, whatever its last step was.
        if (!::testing::Test::HasFailure()) session.finish(steps);
        // On failure, saves a screenshot, prints the seed and its steps, and skips the remaining
        // seeds.
        if (::testing::Test::HasFailure()) {
            lvtest::saveScreenshot(*s.app, QStringLiteral("editing_session_seed_%1").arg(seed));
            ADD_FAILURE() << "seed " << seed << " (LV_SESSION_SEED=" << seed << "), steps:\n" << session.steps();
            return;
        }
        saves += session.saves();
        earlierDeletes += session.earlierDeletes();
        ranges += session.rangesChanged();
    }
    // The sessions did what they are for: saves after deletes of earlier neurons, ranges set on examples.
    EXPECT_GE(saves, static_cast<int>(seeds.size()));
    EXPECT_GT(earlierDeletes, 0) << "no session deleted a neuron other than the newest";
    // One example open in 20 steps may never come up in a single replayed seed, so the ranges are
    // checked only across several seeds.
    if (seeds.size() > 1) EXPECT_GT(ranges, 0) << "no session changed an example's range";
    std::cout << "sessions: " << saves << " saves, " << earlierDeletes << " deletes of earlier neurons, " << ranges
              << " example ranges changed\n";
    // Leaves the library singleton fresh for the tests after this one.
    BrainLibraryState::instance() = BrainLibraryState();
}

}  // namespace
