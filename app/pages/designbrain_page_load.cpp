// Loading a brain document into the page: the guarded pipeline, the graph
// clearing it starts from, and the design mode it ends in. The rebuild itself
// is done by BrainGraphRebuild and BrainEngineRestore.
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include "app/controllers/brain_set_aside.h"
#include "app/controllers/brain_engine_restore.h"
#include "app/controllers/brain_graph_rebuild.h"
#include "app/controllers/network_upload.h"
#include "app/state/state_error.h"
#include "app/dialogs/brain_file_keeping.h"
#include "app/dialogs/library_prompts.h"
#include "app/pages/designbrain_page_state.h"
#include "canvas/presentation/state/infinite_canvas_controller.h"
#include "core/brain_codec/brain_codec.h"
#include "core/brain_codec/brain_document_reader.h"
#include "core/brain_codec/brain_engine_limits.h"
#include "core/brain_codec/brain_legacy_lights.h"
#include "core/foundation/app_log.h"
#include "core/foundation/file_error.h"
#include "core/foundation/ui_coroutine.h"
#include "native/engine_buffers.h"
#include "persistence/brain_catalogue.h"
#include "persistence/brain_file_import.h"
#include "persistence/brain_file_store.h"
#include "persistence/example_brain_loader.h"

namespace lv {
namespace {

const QString kNewBrain = QStringLiteral("-1");
const QString kBrainsFolder = QStringLiteral("/lumenvole/text");

void console(const QString& line) { qDebug().noquote() << line; }

// A name is joined into a path only when it names a file in the brains' folder itself.
bool isPlainBrainName(const QString& name) {
    return !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && name != QLatin1String(".") &&
           name != QLatin1String("..") && !name.contains(QChar(0));
}

// How a message names the brain: by its title, never by the library's file name.
QString titleForMessage(const QString& file) { return brainInfoFromFileName(file).at(QStringLiteral("title")); }

// Settles its promise once: with a value when it runs, with an error when the
// page's guard drops it unrun.
struct TurnPromise {
    UiPromise<void> promise;
    ~TurnPromise() { promise.setError(std::make_exception_ptr(std::runtime_error("the page went away"))); }
};

// Settles `ms` later on the page's clock.
UiFuture<void> afterDelay(DesignBrainPageState& page, int ms) {
    auto turn = std::make_shared<TurnPromise>();
    UiFuture<void> future = turn->promise.future();
    page._scheduleDelayed(ms, [turn] { turn->promise.setValue(); });
    return future;
}

}  // namespace

UiFuture<void> DesignBrainPageState::_nextTurn() { return afterDelay(*this, 0); }

void DesignBrainPageState::_tellUser(const QString& sentence) {
    document.lastNotice = sentence;
    AppLog::w(sentence);
    emit userNotice(sentence);
}

bool DesignBrainPageState::_isLoadCurrent(std::optional<std::int64_t> epoch, int generation) const {
    return _isContinuationCurrent(epoch) && document.loadGeneration == generation;
}

UiFuture<bool> DesignBrainPageState::selectSavedBrain(const QString& name, const QString& filePath) {
    const auto epoch = _captureContinuationEpoch();
    if (!epoch) return readyFuture(false);
    UiFuture<bool> future = _selectSavedBrain(name, filePath, *epoch);
    _trackResourceFuture(QStringLiteral("brain_load"), future.asVoid());
    return future;
}

UiFuture<bool> DesignBrainPageState::_settleUnsavedChanges(std::int64_t epoch, QString opening) {
    QPointer<DesignBrainPageState> self(this);
    auto& statics = DesignBrainPageStatics::instance();
    if (!statics.brainHasUnsavedChanges.value()) co_return true;
    // One question at a time: a window closed while another question is
    // about to show, or is open, waits for the user to answer that one and
    // close again (as the toolkit ignores a close behind an open question).
    if (document.unsavedQuestionsAnswering > 0 || unsavedChangesQuestionOpen()) co_return false;
    // Counted from here, not from when the question shows: a file or a
    // close that comes during the pause below is refused, not asked about
    // beside it. Until the answer is carried out, too: a second question
    // would outlive the first one's save.
    ++document.unsavedQuestionsAnswering;
    const auto answered = qScopeGuard([self] {
        if (self) --self->document.unsavedQuestionsAnswering;
    });
    const BrainAnswerHold holding(QStringLiteral("the question about unsaved changes"));
    // Paused as its Pause button does it, before the question: a brain left
    // driving the robot while the user reads would go on unseen behind it,
    // and the question keeps the Pause button out of reach. The question
    // shows once the pause's ramp has sent the robot its stop.
    if (isPlayingMenu()) {
        rightToolbarCallback({{QStringLiteral("menuIdx"), kPlayMenuIdx}});
        const auto& controller = services._simulationController;
        while (controller.isSet() && (*controller)->isRampingDown()) {
            co_await afterDelay(*this, SimulationController::kRampDownStepMs);
            if (!self || !_isContinuationCurrent(epoch)) co_return false;
        }
    }
    const auto outcome = co_await askUnsavedChanges(element_, opening);
    if (!self || !_isContinuationCurrent(epoch)) co_return false;
    if (outcome == UnsavedChangesDialog::Outcome::none) co_return false;
    if (outcome == UnsavedChangesDialog::Outcome::save) {
        // Cancelled, the brain stays as it is.
        const bool titled = co_await giveTheBrainATitle(element_);
        if (!self || !_isContinuationCurrent(epoch) || !titled) co_return false;
        const QString saved =
            co_await saveKeepingItsFile(statics.tecBrainName()->text(), statics.tecBrainDescription()->text());
        if (!self || !_isContinuationCurrent(epoch)) co_return false;
        // The save told the user why it failed; the brain stays on the page.
        if (saved.isEmpty()) co_return false;
    }
    co_return true;
}

UiFuture<QString> DesignBrainPageState::saveKeepingItsFile(QString title, QString description) {
    QPointer<DesignBrainPageState> self(this);
    const QString documents = co_await deps_.host->documentsDirectory();
    if (!self) co_return QString();
    const BrainFileSave save = [self](const QString& name, const QString& about) {
        return self ? self->saveCurrentBrain(name, about) : readyFuture(QString());
    };
    // Started in a statement of its own, apart from the co_await: g++ 12
    // destroys twice the members of an aggregate built from a braced list in a
    // co_await's full expression (as it does a lambda's captures by copy), and
    // the heap broke under the save of a brain answering a second start.
    UiFuture<QString> saving =
        saveKeepingOneFile(document.brainStatusMap, save, title, description,
                           {brainsFolderIn(documents), ExampleBrainSources::standard().cacheFolder});
    co_return co_await saving;
}

UiFuture<void> DesignBrainPageState::_openFileFromSystem(IncomingBrainFile file) {
    QPointer<DesignBrainPageState> self(this);
    const auto epoch = _captureContinuationEpoch();
    if (!epoch) co_return;
    // Whatever the user is answering about the brain on the page (a question,
    // a name) is for that brain: the file waits for the user, not the answer for the file.
    if (const QString answering = brainAnswerAwaited(); !answering.isEmpty()) {
        _tellUser(QStringLiteral("The brain \"%1\" was not opened while %2 is open: "
                                 "answer it, then open the file again.")
                      .arg(file.fileName, answering));
        co_return;
    }
    const QString before = (*document.brainStatusMap)[QStringLiteral("currentFileName")].toString();
    const bool mayGo = co_await _settleUnsavedChanges(*epoch, file.fileName);
    if (!self || !mayGo || !_isContinuationCurrent(*epoch)) co_return;
    const std::optional<TakenBrainFile> taken = file.takeIn ? file.takeIn() : std::nullopt;
    if (!taken) co_return;
    const QString now = (*document.brainStatusMap)[QStringLiteral("currentFileName")].toString();
    if (taken->path == before && now != before && !QFileInfo::exists(taken->path)) {
        // The file was the brain's own, which the save just replaced: the
        // brain it holds is the one now saved.
        co_await selectSavedBrain(brainFileBaseName(now), now);
        co_return;
    }
    co_await selectSavedBrain(taken->name, taken->path);
}

UiFuture<bool> DesignBrainPageState::_selectSavedBrain(QString name, QString filePath, std::int64_t epoch) {
    if (name.isEmpty()) co_return false;
    if (filePath.isEmpty() && name != kNewBrain && !isPlainBrainName(name)) {
        _tellUser(QStringLiteral("The brain \"%1\" cannot be opened: its name is not a plain file name.")
                      .arg(titleForMessage(name + QStringLiteral(".brain"))));
        co_return false;
    }
    QPointer<DesignBrainPageState> self(this);
    auto& statics = DesignBrainPageStatics::instance();
    const int generation = ++document.loadGeneration;
    const bool previousDirty = statics.brainHasUnsavedChanges.value();
    canvas._pendingConnectionEdit.reset();
    _retirePlayForGraphReplacement();
    document.isLoadingBrain = true;
    document.isSettlingAfterLoad = true;
    bool graphReplaced = false;
    bool markClean = false;
    const auto current = [&] { return self && self->_isLoadCurrent(epoch, generation); };

    const auto finalStep = [&] {
        if (!current()) return;
        if (graphReplaced) _animateCanvasToReset(false);
        document.isLoadingBrain = false;
        document.isSettlingAfterLoad = false;
        if (markClean) _setCleanBaseline();
        else statics.brainHasUnsavedChanges.setValue(previousDirty);
        if (services._simulationTickDelegates.isSet())
            (*services._simulationController)->startTicker(**services._simulationTickDelegates);
        _restoreDesignInteractionAfterLoad();
        if (mounted()) setState();
        // A library open over the page shows the brain now on it.
        statics.brainFileChanged.notifyListeners();
    };

    if (const AudioSourcePtr& flip = sounds.pageFlipSound(); flip && services._audioService) {
        // A sound that cannot play does not stop the load.
        co_await _playOwnedAudio(flip, QStringLiteral("page_flip_audio"));
        if (!self || !current()) co_return false;
    }
    cards.uiDebugLog = QStringLiteral("Debug Overlay Active\nLoad: ") + name + QStringLiteral("\n");

    // The engine takes the brain once, after the rebuild's last change to it;
    // the settle uploads only when no step of this load got that far.
    const auto uploaded = std::make_shared<bool>(false);
    QString fileText;
    QString statusPath;
    QString loadedFile;
    QByteArray fileStamp;
    QString title = titleForMessage(filePath.isEmpty() ? name + QStringLiteral(".brain") : filePath);
    std::optional<BrainDocumentRead> read;
    std::optional<BrainSetAside> previous;
    std::exception_ptr failure;
    bool abandoned = false;
    try {
        if (name == kNewBrain) {
            _clearGraphForLoad();
            graphReplaced = true;
            markClean = true;
            _nameTheBrain({}, {});
            statics.captureService()->updateBrainFileContent(std::nullopt);
            setBrainAnnotations({});
            _schedulePostFrame([self, epoch, generation] {
                if (self && self->_isLoadCurrent(epoch, generation)) self->_animateCanvasToReset(false);
            });
            if (canvas.canvasController) canvas.canvasController->notifyListeners();
        } else {
            const QString documents = co_await deps_.host->documentsDirectory();
            if (!current()) {
                abandoned = true;
            } else {
                const QString folder = documents + kBrainsFolder;
                const QString brainFile =
                    filePath.isEmpty() ? folder + QLatin1Char('/') + name + QStringLiteral(".brain") : filePath;
                co_await _nextTurn();
                if (!current()) {
                    abandoned = true;
                } else {
                    QFile file(QFile::exists(brainFile) ? brainFile
                                                        : folder + QLatin1Char('/') + name + QStringLiteral(".txt"));
                    // A legacy file names its title its own way; a missing one is named as asked for.
                    title = titleForMessage(file.exists() ? file.fileName() : brainFile);
                    if (!file.open(QIODevice::ReadOnly))
                        throw FileError(FileError::Action::read, file.fileName(), file.errorString());
                    const QByteArray bytes = file.readAll();
                    fileText = QString::fromUtf8(bytes);
                    loadedFile = file.fileName();
                    fileStamp = brainFileStamp(bytes);
                    statusPath = filePath.isEmpty() ? brainFile : filePath;

                    read = readBrainDocument(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())),
                                             geometry.screenWidth, geometry.screenHeight);
                    Json& doc = read->document;
                    if (!doc.contains("version")) {
                        insertLegacyLightsNode(doc, canvas.canvasController->nodes.at(2 + EngineIndex::lights)
                                                        ->id()
                                                        .toStdString());
                        // The lights node is one more neuron: the limit is checked on what will be built.
                        checkBrainEngineLimits(doc);
                    }
                    console(QStringLiteral("Sizing!!"));
                    console(doc.contains("windowWidth") ? QStringLiteral("true") : QStringLiteral("false"));
                    console(doc.contains("windowHeight") ? QStringLiteral("true") : QStringLiteral("false"));

                    // Taken before anything is cleared: a document that fails half-way
                    // through the rebuild gives the page its own brain back.
                    if (canvas.canvasController) {
                        previous.emplace(BrainSetAside::Page{
                            *canvas.canvasController, document, engine, *statics.mapSensoryNeuron,
                            *statics.mapAreaSize, *canvas.syntheticNeurons, canvas.rawSyntheticNeurons,
                            services.engineMemory ? services.engineMemory->engineBuffers() : nullptr});
                    }
                    graphReplaced = true;
                    _rebuildFromDocument(*read);
                }
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (abandoned || !self) co_return false;

    if (failure && current()) {
        const QString reason = whyABrainCannotOpen(failure);
        if (graphReplaced) {
            bool restored = false;
            if (previous) {
                try {
                    // Read back as the save would write it; only a failed load pays for this.
                    const BrainDocumentContent content = previous->gather(
                        geometry.screenWidth, geometry.screenHeight, element_ ? element_->devicePixelRatioF() : 1.0);
                    BrainDocumentRead again = prepareBrainDocument(BrainCodec::decode(content.toLegacyJson()).toV2Map(),
                                                                   geometry.screenWidth, geometry.screenHeight);
                    _rebuildFromDocument(again);
                    _finishEngineAfterRebuild();
                    *uploaded = true;
                    restored = true;
                } catch (...) {
                }
            }
            if (restored) {
                // The page holds the brain it had, under its file name and with its unsaved flag.
                _tellUser(QStringLiteral("The brain \"%1\" could not be loaded (%2); the brain you had stays open.")
                              .arg(title, reason));
            } else {
                // The old brain cannot be put back: an empty one, which forgets the old file
                // so that saving cannot replace it, and which stays unsaved when the old one was.
                try {
                    _clearGraphForLoad();
                    setBrainAnnotations({});
                    document.selectedFileName = QStringLiteral("-");
                    (*document.brainStatusMap)[QStringLiteral("currentFileName")] = QStringLiteral("-");
                    _nameTheBrain({}, {});
                    statics.captureService()->updateBrainFileContent(std::nullopt);
                    populateMatrix();
                    *uploaded = true;
                    markClean = !previousDirty;
                } catch (...) {
                }
                _tellUser(
                    QStringLiteral("The brain \"%1\" could not be loaded (%2), so an empty brain is shown instead.")
                        .arg(title, reason));
            }
        } else {
            _tellUser(QStringLiteral("The brain \"%1\" could not be opened: %2.").arg(title, reason));
        }
    }

    if (current() && graphReplaced) {
        _schedulePostFrame([self, epoch, generation] {
            if (!self || !self->_isLoadCurrent(epoch, generation)) return;
            self->repositionContactNeurons();
            self->setState();
        });
        _scheduleDelayed(150, [self, epoch, generation, uploaded] {
            if (!self || !self->_isLoadCurrent(epoch, generation)) return;
            // Edits since the load wrote their own cells, so a load that uploaded needs no second pass.
            if (!*uploaded) {
                try {
                    self->populateMatrix();
                } catch (...) {
                }
            }
            self->_settleAfterLoad();
        });
    }

    if (failure || name == kNewBrain) {
        finalStep();
        co_return !failure && current();
    }
    if (!current()) co_return false;

    std::exception_ptr lateFailure;
    try {
        _finishEngineAfterRebuild();
        *uploaded = true;
        markClean = true;
        document.selectedFileName = name;
        (*document.brainStatusMap)[QStringLiteral("isSavingBrain")] = 10;
        (*document.brainStatusMap)[QStringLiteral("currentFileName")] = statusPath;
        (*document.brainStatusMap)[kBrainFileStampKey] = fileStamp;
        // Every save takes the brain's title and description from here,
        // whichever road brought the brain, not only the library's.
        BrainInfoMap info = brainFileInfo(loadedFile, fileText);
        _nameTheBrain(info[QStringLiteral("title")], info[QStringLiteral("description")]);
        statics.captureService()->updateBrainFileContent(fileText);
    } catch (...) {
        lateFailure = std::current_exception();
    }
    finalStep();
    if (lateFailure) std::rethrow_exception(lateFailure);
    co_return true;
}

void DesignBrainPageState::_nameTheBrain(const QString& title, const QString& description) {
    auto& statics = DesignBrainPageStatics::instance();
    statics.tecBrainName()->setText(title);
    statics.tecBrainDescription()->setText(description);
}

void DesignBrainPageState::_rebuildFromDocument(BrainDocumentRead& read) {
    auto& statics = DesignBrainPageStatics::instance();
    Json& doc = read.document;
    _clearGraphForLoad();
    std::vector<std::shared_ptr<BrainAnnotation>> annotations;
    for (const auto& annotation : read.annotations)
        annotations.push_back(std::make_shared<BrainAnnotation>(annotation));
    setBrainAnnotations(std::move(annotations));

    auto& controller = *canvas.canvasController;
    BrainNodeRebuildTarget nodeTarget{controller.nodes, *canvas.syntheticNeurons,
                                      canvas.rawSyntheticNeurons, document.annotationKeyMap,
                                      canvas.inlineNodePaint, {}};
    BrainGraphRebuild rebuild({document, cards, *statics.mapSensoryNeuron, *statics.mapAreaSize,
                               controller, nodeTarget, cards.uiDebugLog,
                               [this] { _upgradeSuspendedForStructuralEdit(); }, console},
                              doc, read.isVersion2);
    rebuild.prepareNodes();
    rebuild.nodePass();
    rebuild.restoreFirstMaps();
    rebuild.edgePass();
    rebuild.restoreSecondMaps();

    statics.neuronSize = static_cast<int>(controller.nodes.size()) - 2;
    initNativeC(true, true);
    _dumpMotorBufferColumns(QStringLiteral("LOAD_1_AFTER_INITNATIVEC"));
    rebuild.labelNodes();
    rebuild.pruneLedMaps();
    rebuild.labelEdges();
    linkMicrophoneConnection();

    EngineBuffers* buffers =
        services.engineMemory ? services.engineMemory->engineBuffers() : nullptr;
    BrainEngineRestore restore(document, engine, controller, buffers, statics.engineInputs().get(),
                               statics.neuronSize, console);
    restore.writeParameters(doc, rebuild);
    restore.applyPresets();
    restore.restoreLists(doc);
    silentRepositionNeurons(doc);
    statics.neuronSize = static_cast<int>(controller.nodes.size()) - 2;
    // The drawn list is whole again: from the next paint on every edge finds
    // its two neurons, not only once the settle after the load has run.
    controller.rebuildSyntheticNeuronIndexAndMarkConnectionsDirty();
    // No upload yet: nothing runs or reads the engine before
    // _finishEngineAfterRebuild uploads the finished brain.
}

void DesignBrainPageState::_finishEngineAfterRebuild() {
    auto& statics = DesignBrainPageStatics::instance();
    auto& controller = *canvas.canvasController;
    EngineBuffers* buffers = services.engineMemory ? services.engineMemory->engineBuffers() : nullptr;
    BrainEngineRestore restore(document, engine, controller, buffers, statics.engineInputs().get(), statics.neuronSize,
                               console);
    restore.syncMotorWeights();
    controller.setMapContactsNeuron(std::make_shared<CanvasValueMap>(document.mapContactsNeuron));
    statics.neuronSize = static_cast<int>(controller.nodes.size()) - 2;
    populateMatrix();
    populateMotorMatrix();
    _dumpMotorBufferColumns(QStringLiteral("LOAD_2_AFTER_FINAL_POPULATE"));
    restore.applyPolarity();
}

void DesignBrainPageState::_settleAfterLoad() {
    try {
        if (const auto& controller = canvas.canvasController) {
            controller->rebuildSyntheticNeuronIndexAndMarkConnectionsDirty();
            controller->notifyListeners();
        }
        if (mounted()) setState();
    } catch (...) {
    }
    try {
        if (DesignBrainPageStatics::instance().neuronSize > 0) {
            engine.protoNeuron.reset();
            _regenerateCircles();
        }
    } catch (...) {
    }
    _ensureNeuronListsSized();
    try {
        initializeNucleus();
    } catch (const std::exception& error) {
        console(QStringLiteral("Error in initializeNucleus: ") + QString::fromUtf8(error.what()));
    }
}

void DesignBrainPageState::_clearGraphForLoad() {
    auto& statics = DesignBrainPageStatics::instance();
    play.livePinNeurons.clear();
    play.livePinNeuronIndex = -1;
    play.plotNeuronIndex1 = -1;
    play.plotNeuronIndex2 = -1;
    if (services.nativec.isSet() && *services.nativec) {
        (*services.nativec)->changeIdxSelected(-1);
        (*services.nativec)->changeIdxSelected2(-1);
    }
    const auto& controller = canvas.canvasController;
    if (!controller) throw StateError("the canvas is not set up");
    controller->zoomReset();
    controller->edges.clear();
    controller->selectedEdge.reset();
    controller->hoveredEdge.reset();
    controller->selectedEdges.clear();
    controller->isEdgeSelected = false;
    controller->deselectAll();
    // The tail handle would stay where the last pressed neuron of the old brain stood.
    _forgetPressedNeurons();
    document.neuronTypes->clear();
    controller->nodes.truncate(std::min<std::size_t>(controller->nodes.size(), 15));

    // Every map starts empty, also those an edit never clears, so nothing of
    // the previous brain is kept or saved again under keys that name no node.
    for (AnyMap* map : {&document.mapConnectome, &document.mapContactsNeuron, &document.mapDistanceNeuron,
                        &document.mapDistanceLimitNeuron, &document.mapSpeakerNeuron, &document.mapMicrophoneNeuron,
                        &document.mapMicrophoneTypeNeuron, &document.mapMicrophoneLimitNeuron, &document.mapLedNeuron,
                        &document.mapLedNeuronPosition, statics.mapSensoryNeuron.get(), statics.mapAreaSize.get()})
        map->clear();
    document.mapLedHex.clear();
    document.mapLedBrightness.clear();
    document.mapRemoteControlNeuron.clear();
    document.mapMotionNeuron.clear();
    document.mapAuxMotorPower.clear();
    controller->mapLedNeuron->clear();
    for (auto setter : {&InfiniteCanvasController::setMapContactsNeuron, &InfiniteCanvasController::setMapSensoryNeuron,
                        &InfiniteCanvasController::setMapDistanceNeuron, &InfiniteCanvasController::setMapSpeakerNeuron,
                        &InfiniteCanvasController::setMapMicrophoneNeuron,
                        &InfiniteCanvasController::setMapMicrophoneTypeNeuron,
                        &InfiniteCanvasController::setMapMicrophoneLimitNeuron})
        ((*controller).*setter)(nullptr);

    // The empty brain: thirteen fixed neurons with their drawings and defaults.
    clearBridge();
    document.annotationKeyMap = StringMap();
}

void DesignBrainPageState::_restoreDesignInteractionAfterLoad() {
    canvas.menuIdx = 0;
    if (const auto& controller = canvas.canvasController) {
        controller->selectionEnabled = true;
        controller->canvasMoveEnabled = true;
        controller->isEdgeSelected = false;
        controller->isPlaying = false;
        controller->setSpacePressed(true);
    }
    disallowMoveNodes();
    _syncLiveTuneGate();
}

}  // namespace lv
