#pragma once

#include <QDialog>
#include <QPixmap>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>

#include "app/state/change_notifier.h"
#include "app/dialogs/brain_file_keeping.h"
#include "app/dialogs/brain_library_state.h"
#include "core/foundation/clock.h"
#include "core/foundation/ui_future.h"

class QBoxLayout;
class QFrame;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace lv {

class LibraryActionButton;
class LibraryTabPill;
class BrainCardWidget;
class LabNotebookCurrentBrainPanel;
struct LabNotebookCurrentBrainPanelConfig;
class BrainFilterDialog;
class LibraryControlPill;

// The host's file panels, as the library asks for them.
class BrainFilePanels {
public:
    virtual ~BrainFilePanels() = default;
    // The open panel for one ".brain" file; empty when cancelled.
    virtual UiFuture<QString> chooseBrainToImport(QWidget* parent) = 0;
    // The save panel titled "Save Brain File" offering `suggestedName`; empty when cancelled.
    virtual UiFuture<QString> chooseShareTarget(QWidget* parent, const QString& suggestedName) = 0;
};

// The panels over Qt's file dialogs.
class QtBrainFilePanels final : public BrainFilePanels {
public:
    UiFuture<QString> chooseBrainToImport(QWidget* parent) override;
    UiFuture<QString> chooseShareTarget(QWidget* parent, const QString& suggestedName) override;
};

// What the library reaches outside itself.
struct BrainLibraryEnvironment {
    std::function<UiFuture<QString>()> documentsDirectory;
    std::shared_ptr<AudioService> audio;
    TimerFactory* timers = &TimerFactory::system();
    std::shared_ptr<BrainFilePanels> panels = std::make_shared<QtBrainFilePanels>();
    ExampleBrainSources examples = ExampleBrainSources::standard();
};

// The page's load and save, as the library calls them.
using LibraryLoadEntry = std::function<UiFuture<bool>(const QString& name, const QString& filePath)>;
using LibrarySaveEntry = BrainFileSave;

// The brain library: a modal dialog over the whole window with three tabs,
// Current Brain (title, description and notes of the brain on the canvas;
// Save, Save Copy or Save As, New), My Brains (the user's files as cards;
// Import, Share, Delete) and Example Brains. It closes only through its own
// controls: the close button, a tap on the dark layer below the header
// zone, New, a successful open, and the notes' add and open actions.
class LoadBrainDialog final : public QDialog {
    Q_OBJECT
public:
    enum Tab { myBrains = 0, exampleBrains = 1, currentBrain = 2 };
    // Taps on the dark layer above this line are ignored: the window's controls live there.
    static constexpr int kHeaderSafetyZone = 100;

    LoadBrainDialog(QWidget* parent, LibraryLoadEntry load, LibrarySaveEntry save, BrainLibraryEnvironment env);
    ~LoadBrainDialog() override;

    int selectedTab() const { return selectedTab_; }
    bool closePermitted() const { return closePermitted_; }
    // The card's rectangle inside the dialog, by the window's shortest side.
    QRect cardGeometry() const;
    // Action buttons stand at the top right when the body is wider than high, else in a bottom bar.
    bool actionsOnTop() const;

    // Recomputes what is derived and redraws.
    void rebuild();
    void closeDialog();
    // Selects a tab and lists its files; only the latest switch's listing is kept.
    UiFuture<void> switchTab(int tab);
    void startScroll(double step);
    void stopScroll();

    // ---- File actions (load_brain_actions.cpp)
    // True when the caller may go on: nothing unsaved, changes dropped, or changes saved.
    UiFuture<bool> _confirmIfUnsaved();
    UiFuture<void> openCard(int position);
    UiFuture<void> newBrain();
    UiFuture<void> saveBrain();
    UiFuture<void> saveCopy();
    UiFuture<void> importBrain();
    UiFuture<void> shareCard(int position);
    void toggleShareMode();
    void toggleDeleteMode();
    void deleteCard(int position);

    // ---- Sorting and filtering the listing tabs (load_brain_grid.cpp)
    // The sort menu anchored on the sort button; choosing an entry stores its key for the tab.
    void openSortMenu();
    void chooseSortKey(BrainSortKey key);
    void flipSortDirection();
    // Shows "Filter Brains" and rebuilds once it has closed.
    UiFuture<void> openFilterDialog();

    // What the user sees, for those who look at the dialog.
    LibraryTabPill* tabPill(int tab) const;
    LibraryActionButton* actionButton(const QString& label) const;
    QStringList actionLabels() const;
    QList<BrainCardWidget*> cards() const;
    QLineEdit* titleField() const;
    QLineEdit* descriptionField() const;
    LabNotebookCurrentBrainPanel* notebookPanel() const { return currentPanel_; }
    // The Current Brain tab's list position, which the auto-scroll moves.
    ScrollController& notebookScroll() const { return *notebookScroll_; }
    // The Current Brain panel is laid out for a body wider than high.
    bool bodyIsLandscape() const;
    QWidget* closeButton() const;
    LibraryControlPill* sortButton() const { return sortPill_; }
    LibraryControlPill* directionButton() const { return directionPill_; }
    LibraryControlPill* filterButton() const { return filterPill_; }
    // While open; null otherwise.
    QMenu* sortMenu() const;
    BrainFilterDialog* filterDialog() const;
    // The card width the grid asked for at its last layout, and the width it had then.
    int cardWidth() const { return cardWidth_; }
    int gridWidth() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // The Current Brain panel follows the body's shape.
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void reject() override;

private:
    void buildFrame();
    void rebuildHeader();
    void rebuildActions();
    void rebuildBody();
    void buildListingPanel();
    void rebuildControls();
    void rebuildGrid();
    // Sizes and places the cards for the grid's width; the cards stay.
    void layoutGrid();
    BrainSortKey& tabSortKey();
    bool& tabSortReversed();
    void syncCurrentPanel();
    LabNotebookCurrentBrainPanelConfig notebookPanelConfig();
    void placeCard();
    void playSound(const AudioSourcePtr& source);
    // Plays the pop sound and runs `action` once it has started.
    void popThen(std::function<void()> action);
    void onTitleOrDescriptionEdited();
    // Applies one change to the page's annotations and tells the page, unless the change found nothing to do.
    void changeAnnotations(const std::function<bool(std::vector<std::shared_ptr<BrainAnnotation>>&)>& change);
    QString brainsFolder() const;
    UiFuture<void> relistMyBrains();
    UiFuture<void> delay(int ms);
    // Where the files lie that a save may replace: only the library's own copies.
    LibraryFolders libraryFolders() const;
    // Takes the current file and saving state from the page's status map, which
    // the page's loads write while the library is open; when the page holds
    // another brain now, the title and description fields become that brain's.
    void followPageStatus();
    // Save as the Save button does, without listing the folder: the previous
    // file goes only when it is still the brain on the canvas. Empty when
    // nothing was written; the brain's file, status and unsaved flag then stay.
    UiFuture<QString> saveReplacingPrevious();
    struct GuardOutcome {
        bool goOn = false;
        // When the guard saved: the file the brain had before and the new one.
        QString replaced, saved;
    };
    UiFuture<GuardOutcome> guardUnsaved();
    void tellFailure(const QString& text);
    friend UiFuture<void> showLoadBrainDialog(QWidget*, LibraryLoadEntry, LibrarySaveEntry,
                                              std::shared_ptr<BrainStatusMap>, BrainLibraryEnvironment);

    LibraryLoadEntry load_;
    LibrarySaveEntry save_;
    BrainLibraryEnvironment env_;
    QString documents_;
    int selectedTab_ = currentBrain;
    bool closePermitted_ = false;
    int listingGeneration_ = 0;
    std::unique_ptr<TimerHandle> scrollTimer_;
    int dirtyListener_ = -1;
    int brainFileListener_ = -1;
    QPixmap backdrop_;
    std::optional<QPoint> barrierPress_;
    bool barrierDragged_ = false;

    QFrame* card_ = nullptr;
    QVBoxLayout* cardLayout_ = nullptr;
    QHBoxLayout* headerLayout_ = nullptr;
    QWidget* closeButton_ = nullptr;
    LibraryTabPill* tabs_[3] = {};
    QWidget* topActions_ = nullptr;
    QWidget* bottomActions_ = nullptr;
    QList<LibraryActionButton*> actions_;
    QStackedWidget* body_ = nullptr;
    LabNotebookCurrentBrainPanel* currentPanel_ = nullptr;
    std::shared_ptr<ScrollController> notebookScroll_ = std::make_shared<ScrollController>();
    QWidget* listingPanel_ = nullptr;
    LibraryControlPill* sortPill_ = nullptr;
    LibraryControlPill* directionPill_ = nullptr;
    LibraryControlPill* filterPill_ = nullptr;
    QPointer<QMenu> sortMenu_;
    QPointer<BrainFilterDialog> filterDialog_;
    QScrollArea* gridScroll_ = nullptr;
    QWidget* grid_ = nullptr;
    QList<BrainCardWidget*> cards_;
    std::vector<int> visibleOrder_;
    int cardWidth_ = 0;
};

// Shows the title and description that the library lists for `file`, the
// brain's file, in the brain's fields; nothing changes while `file` is not
// listed or no longer holds what the brain was opened from or saved as (it
// was replaced outside the app): the brain's own title then stands.
void takeListedTitle(const QString& file);

// Opens the library over `parent` on the Current Brain tab, after loading its
// sounds, reading the status map and listing the user's brains to preselect
// the current one; completes once it has closed. Fails, showing nothing, when
// the status map lacks its two entries or the listing fails.
UiFuture<void> showLoadBrainDialog(QWidget* parent, LibraryLoadEntry load, LibrarySaveEntry save,
                                   std::shared_ptr<BrainStatusMap> status, BrainLibraryEnvironment env);

}  // namespace lv
