// The brain library's file actions: open, new, save, save a copy, import,
// share and delete, with the guard that asks before unsaved changes go. Each
// keeps the page's status map and the library state in step with the disk and
// hands loading and saving to the page.
#include <QApplication>
#include <QDir>
#include <QDebug>
#include <QMessageBox>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QWidget>

#include "app/dialogs/brain_file_keeping.h"
#include "app/dialogs/library_prompts.h"
#include "app/dialogs/load_brain_new_ui.h"
#include "app/state/designbrain_page_statics.h"
#include "core/foundation/file_error.h"
#include "core/foundation/ui_coroutine.h"
#include "core/brain_codec/brain_document_format.h"
#include "persistence/brain_catalogue.h"
#include "persistence/brain_file_import.h"
#include "persistence/brain_file_store.h"

namespace lv {
namespace {

constexpr int kHasFile = 10;

void console(const QString& line) { qDebug().noquote() << line; }

TextFieldController& brainName() { return *DesignBrainPageStatics::instance().tecBrainName(); }
TextFieldController& brainDescription() { return *DesignBrainPageStatics::instance().tecBrainDescription(); }
ValueNotifier<bool>& dirtyFlag() { return DesignBrainPageStatics::instance().brainHasUnsavedChanges; }

void setStatus(int saving, const QString& file) {
    auto& library = BrainLibraryState::instance();
    if (!library.mapStatus) return;
    auto& status = *library.mapStatus;
    status[QStringLiteral("isSavingBrain")] = saving;
    // The load that gave the brain this file took its stamp as it read it.
    const auto current = status.find(QStringLiteral("currentFileName"));
    if (current == status.end() || current->second.toString() != file)
        status[kBrainFileStampKey] = brainFileStampOf(file);
    status[QStringLiteral("currentFileName")] = file;
}

// The name offered when a card is shared: the title without the characters
// that file systems refuse.
QString suggestedShareName(const QString& title) {
    QString name = title;
    for (QChar c : QStringLiteral("<>:\"/\\|?*")) name.replace(c, QLatin1Char('_'));
    name = name.trimmed();
    return name.isEmpty() ? QStringLiteral("BrainBackup") : name;
}

QString titleOfCard(const BrainLibraryState& library, int position) {
    const auto& info = library.listing.infos[static_cast<std::size_t>(position)];
    const auto title = info.find(QStringLiteral("title"));
    return title != info.end() ? title->second
                               : brainInfoFromFileName(library.listing.files[position]).at(QStringLiteral("title"));
}

// What the listing read from `file`; empty for a file it did not read.
QByteArray listedStamp(const BrainListing& listing, const QString& file) {
    const auto at = static_cast<std::size_t>(listing.files.indexOf(file));
    return at < listing.stamps.size() ? listing.stamps[at] : QByteArray();
}

// Whether `file` still holds what the listing read from it; a file the
// listing did not read is not known to.
bool stillAsListed(const BrainListing& listing, const QString& file) {
    const QByteArray stamp = listedStamp(listing, file);
    return !stamp.isEmpty() && brainFileStampOf(file) == stamp;
}

// Whether the page still says that `file` is the brain on its canvas.
bool stillOnCanvas(const QString& file) {
    const auto& library = BrainLibraryState::instance();
    if (!library.mapStatus) return true;
    const auto current = library.mapStatus->find(QStringLiteral("currentFileName"));
    return current != library.mapStatus->end() && current->second.toString() == file;
}

// A message over the library, named for what it says; it goes when closed.
void showLibraryBox(QWidget* parent, QMessageBox::Icon icon, const QString& name, const QString& text) {
    auto* box = new QMessageBox(icon, QStringLiteral("Brain library"), text, QMessageBox::Ok, parent);
    box->setObjectName(name);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

}  // namespace

void LoadBrainDialog::followPageStatus() {
    auto& library = BrainLibraryState::instance();
    if (!library.mapStatus) return;
    const auto& status = *library.mapStatus;
    const auto saving = status.find(QStringLiteral("isSavingBrain"));
    const auto current = status.find(QStringLiteral("currentFileName"));
    if (saving == status.end() || current == status.end()) return;
    library.savingState = saving->second.toInt();
    const QString file = current->second.toString();
    if (!library.followFile(file, env_.examples.cacheFolder)) return;
    // Another brain reached the canvas while the library was open (a file
    // opened from the system, a load that failed). Its load named it from
    // what it read; the listing read the file earlier and may have read
    // another brain under that name, so it names nothing here.
    console(QStringLiteral("The page holds another brain now: ") + file);
    if (file == QLatin1String("-")) {
        brainName().setText(QString());
        brainDescription().setText(QString());
    }
    rebuild();
}

void takeListedTitle(const QString& file) {
    const auto& library = BrainLibraryState::instance();
    // Only a listing that read what the brain was loaded from or saved as names it.
    if (!library.mapStatus) return;
    const QByteArray read = listedStamp(library.listing, file);
    if (read.isEmpty() || read != brainFileStampIn(*library.mapStatus)) return;
    const int listed = static_cast<int>(library.listing.files.indexOf(file));
    if (listed < 0 || listed >= static_cast<int>(library.listing.infos.size())) return;
    const auto& info = library.listing.infos[static_cast<std::size_t>(listed)];
    if (const auto title = info.find(QStringLiteral("title")); title != info.end()) brainName().setText(title->second);
    if (const auto description = info.find(QStringLiteral("description")); description != info.end())
        brainDescription().setText(description->second);
}

UiFuture<QString> LoadBrainDialog::saveReplacingPrevious() {
    QPointer<LoadBrainDialog> self(this);
    auto& library = BrainLibraryState::instance();
    followPageStatus();
    const bool titled = co_await giveTheBrainATitle(this);
    if (!self || !titled) co_return QString();
    const bool wasUnsaved = dirtyFlag().value();
    // The brain keeps one file: the one it was saved over goes, as with every save that keeps the brain.
    const QString path = co_await saveKeepingOneFile(library.mapStatus, save_, brainName().text(),
                                                     brainDescription().text(), libraryFolders());
    if (path.isEmpty()) {
        // Nothing was written: the brain, its file and its unsaved changes stay as they were.
        if (wasUnsaved) dirtyFlag().setValue(true);
        co_return QString();
    }
    // A load that replaced the brain during the save has the canvas now; the new file is only a file.
    if (!stillOnCanvas(path)) co_return path;
    library.currentFileName = path;
    library.savingState = kHasFile;
    dirtyFlag().setValue(false);
    co_return path;
}

UiFuture<LoadBrainDialog::GuardOutcome> LoadBrainDialog::guardUnsaved() {
    if (!dirtyFlag().value()) co_return GuardOutcome{true, {}, {}};
    QPointer<LoadBrainDialog> self(this);
    const auto outcome = co_await askUnsavedChanges(this);
    if (outcome == UnsavedChangesDialog::Outcome::discard) co_return GuardOutcome{true, {}, {}};
    if (outcome != UnsavedChangesDialog::Outcome::save || !self) co_return GuardOutcome{};

    // Saved as Save does, without listing the folder again. A save that failed
    // stops what asked: going on would throw the unsaved brain away.
    const QString before = BrainLibraryState::instance().currentFileName;
    const QString path = co_await self->saveReplacingPrevious();
    if (self) self->rebuild();
    if (path.isEmpty()) co_return GuardOutcome{};
    co_return GuardOutcome{true, before, path};
}

UiFuture<bool> LoadBrainDialog::_confirmIfUnsaved() { co_return (co_await guardUnsaved()).goOn; }

UiFuture<void> LoadBrainDialog::openCard(int position) {
    QPointer<LoadBrainDialog> self(this);
    auto& library = BrainLibraryState::instance();
    if (position < 0 || position >= library.listing.files.size()) co_return;
    QString path = library.listing.files[position];
    bool fromExamples = selectedTab_ == exampleBrains;
    followPageStatus();
    const GuardOutcome guard = co_await guardUnsaved();
    if (!guard.goOn || !self) co_return;
    if (!guard.saved.isEmpty() && guard.replaced == path && !QFileInfo::exists(path)) {
        // The card was the current brain's own file, which the save just
        // replaced: the brain it asks for is the one now saved.
        path = guard.saved;
        fromExamples = false;
    }

    const bool loaded = co_await load_(brainFileBaseName(path), path);
    // A load that failed leaves the library open, recording nothing.
    if (!loaded) {
        // The guard's save may have replaced a listed file: the grid shows the folder as it is now.
        if (!guard.saved.isEmpty() && self) co_await self->switchTab(self->selectedTab_);
        co_return;
    }
    setStatus(kHasFile, path);
    // The flag belongs to this file: the next opening keeps it unless the page has another brain by then.
    library.currentFileName = path;
    library.isExampleBrain = fromExamples;
    // The load named the brain from the document it read, not from the card,
    // which shows the file as the listing found it.
    if (self) self->closeDialog();
}

UiFuture<void> LoadBrainDialog::newBrain() {
    QPointer<LoadBrainDialog> self(this);
    followPageStatus();
    if (!co_await _confirmIfUnsaved()) co_return;
    auto& library = BrainLibraryState::instance();
    brainName().setText(QString());
    brainDescription().setText(QString());
    setStatus(1, QStringLiteral("-"));
    library.currentFileName = QStringLiteral("-");
    dirtyFlag().setValue(false);
    library.isExampleBrain = false;
    // The library closes without waiting for the new brain.
    load_(QStringLiteral("-1"), QString());
    if (!self) co_return;
    self->playSound(library.pageFlipSound);
    self->closeDialog();
}

void LoadBrainDialog::tellFailure(const QString& text) {
    console(text);
    showLibraryBox(this, QMessageBox::Warning, QStringLiteral("libraryFailure"), text);
}

LibraryFolders LoadBrainDialog::libraryFolders() const { return {brainsFolder(), env_.examples.cacheFolder}; }

UiFuture<void> LoadBrainDialog::saveBrain() {
    QPointer<LoadBrainDialog> self(this);
    co_await saveReplacingPrevious();
    if (self) co_await self->relistMyBrains();
}

UiFuture<void> LoadBrainDialog::saveCopy() {
    QPointer<LoadBrainDialog> self(this);
    auto& library = BrainLibraryState::instance();
    // Titled after the brain on the canvas: "Save As" over an example brain, "Save Copy" over the user's own.
    followPageStatus();
    const QString heading = library.isExampleBrain ? QStringLiteral("Save As") : QStringLiteral("Save A Copy");
    // The name is for the brain on the page now, until the copy is written.
    BrainAnswerHold hold(QStringLiteral("the \"%1\" name dialog").arg(heading));
    playSound(library.buttonPopSound);
    co_await delay(100);
    if (!self || !self->isVisible()) co_return;
    const std::optional<QString> entered = co_await askCopyName(this, heading);
    if (!self || !entered) co_return;
    // The title as the save writes it, so the page, the library and the file say the same.
    const QString name = *entered;
    if (QWidget* focused = QApplication::focusWidget()) focused->clearFocus();
    co_await self->delay(350);
    if (!self) co_return;

    self->followPageStatus();
    const bool wasUnsaved = dirtyFlag().value();
    library.isSavingFromLibrary = true;
    QPointer<SavingBrainDialog> progress = new SavingBrainDialog(self);
    progress->show();
    const QString path = co_await save_(name, brainDescription().text());
    const bool saved = !path.isEmpty();
    // A copy always adds a file: the one it came from stays. A copy that was
    // not written changes nothing; one written while a load replaced the brain
    // is only a file in the folder.
    if (saved && stillOnCanvas(library.currentFileName)) {
        library.currentFileName = path;
        setStatus(kHasFile, path);
        brainName().setText(name);
        library.isExampleBrain = false;
        library.savingState = kHasFile;
        dirtyFlag().setValue(false);
    } else if (!saved && wasUnsaved) {
        dirtyFlag().setValue(true);
    }
    if (self) {
        co_await self->switchTab(currentBrain);
        if (self) self->rebuild();
    }
    if (progress) {
        progress->finish();
        progress->deleteLater();
    }
    TimerFactory* timers = self ? self->env_.timers : &TimerFactory::system();
    auto pending = std::make_shared<std::unique_ptr<TimerHandle>>();
    *pending = timers->singleShot(200, [pending, restoreUnsaved = !saved && wasUnsaved] {
        BrainLibraryState::instance().isSavingFromLibrary = false;
        // The page keeps the flag down while the copy is written; a copy that failed saved nothing.
        if (restoreUnsaved) dirtyFlag().setValue(true);
        pending->reset();
    });
}

UiFuture<void> LoadBrainDialog::importBrain() {
    QPointer<LoadBrainDialog> self(this);
    auto& library = BrainLibraryState::instance();
    library.isShareMode = false;
    playSound(library.buttonPopSound);
    rebuild();
    const QString chosen = co_await env_.panels->chooseBrainToImport(this);
    if (!self) co_return;
    if (!chosen.isEmpty()) {
        try {
            copyBrainFileToDirectory(chosen, self->brainsFolder());
        } catch (...) {
            // A failed copy ends the import; the list stays as it was.
            self->tellFailure(QStringLiteral("The file \"%1\" could not be imported: %2.")
                                  .arg(QFileInfo(chosen).fileName(), plainErrorText(std::current_exception())));
            co_return;
        }
    }
    library.thumbnailCache.clear();
    library.thumbnailPictures.clear();
    co_await self->relistMyBrains();
}

void LoadBrainDialog::toggleShareMode() {
    auto& library = BrainLibraryState::instance();
    playSound(library.buttonPopSound);
    library.isShareMode = !library.isShareMode;
    rebuild();
}

void LoadBrainDialog::toggleDeleteMode() {
    auto& library = BrainLibraryState::instance();
    library.isDeleteMode = !library.isDeleteMode;
    rebuild();
}

UiFuture<void> LoadBrainDialog::shareCard(int position) {
    auto& library = BrainLibraryState::instance();
    if (position < 0 || position >= library.listing.files.size()) co_return;
    playSound(library.buttonPopSound);
    const QString source = library.listing.files[position];
    const auto& info = library.listing.infos[static_cast<std::size_t>(position)];
    const QString title = info.count(QStringLiteral("title")) ? info.at(QStringLiteral("title")) : QString();
    QPointer<LoadBrainDialog> self(this);
    const QString brains = brainsFolder();
    QString target = co_await env_.panels->chooseShareTarget(this, suggestedShareName(title));
    if (target.isEmpty()) co_return;
    if (!target.endsWith(QLatin1String(".brain"))) {
        target += QStringLiteral(".brain");
        // The panel asked about the name as typed; a file under the name the
        // app writes has not been asked about yet.
        if (QFileInfo::exists(target)) {
            const QFileInfo there(target);
            const bool replace = co_await askYesNo(
                self, QStringLiteral("shareReplaceQuestion"), QStringLiteral("Share"),
                QStringLiteral("\"%1\" already exists in %2. Replace it with the brain \"%3\"?")
                    .arg(there.fileName(), QDir::toNativeSeparators(there.absolutePath()), title));
            if (!replace) co_return;
        }
    }
    // A new file in My Brains beside a legacy file of its base name would be
    // that brain's other file, and either card's Delete would take both: the
    // copy takes a base name of its own instead.
    const bool intoMyBrains = liesDirectlyIn(target, brains);
    const QString typed = target;
    if (intoMyBrains && !entryExists(target)) target = unpairedBrainFilePath(target);
    try {
        QFile file(source);
        if (!file.open(QIODevice::ReadOnly))
            throw FileError(FileError::Action::read, source, file.errorString());
        // Written whole or not at all, so a brain already there is never left half-replaced.
        writeFileAtomically(target, file.readAll());
    } catch (...) {
        if (self)
            self->tellFailure(QStringLiteral("The brain \"%1\" could not be shared: %2.")
                                  .arg(title, plainErrorText(std::current_exception())));
        co_return;
    }
    if (!self) co_return;
    if (target != typed)
        showLibraryBox(self, QMessageBox::Information, QStringLiteral("shareRenamedNotice"),
                       QStringLiteral("The brain \"%1\" was shared as \"%2\": \"%3\" in My Brains is another "
                                      "brain, and a copy named \"%4\" would have been deleted with it.")
                           .arg(title, QFileInfo(target).fileName(), QFileInfo(brainFilePartner(typed)).fileName(),
                                QFileInfo(typed).fileName()));
    // The copy is a brain of My Brains now: its card shows at once.
    if (intoMyBrains) co_await self->relistMyBrains();
}

void LoadBrainDialog::deleteCard(int position) {
    auto& library = BrainLibraryState::instance();
    if (position < 0 || position >= library.listing.files.size()) return;
    followPageStatus();
    const QString path = library.listing.files[position];
    const QString title = titleOfCard(library, position);
    // A document and a legacy file of the same base name go together: the
    // card's own file, then the other one beside it.
    QStringList going{path};
    if (const QString partner = brainFilePartner(path); QFileInfo::exists(partner)) going << partner;
    // Each goes only while it holds what the listing read: one replaced or
    // removed outside since is another brain, or none, and not the card's to take.
    for (const QString& file : going) {
        if (stillAsListed(library.listing, file)) continue;
        const QString what = file == path ? QStringLiteral("its file")
                                          : QStringLiteral("\"%1\" beside it").arg(QFileInfo(file).fileName());
        const QString how = !QFileInfo::exists(file)                    ? QStringLiteral("was removed")
                            : library.listing.files.contains(file) ? QStringLiteral("changed")
                                                                   : QStringLiteral("appeared");
        tellFailure(QStringLiteral("The brain \"%1\" was not deleted: %2 %3 after the library listed it.")
                        .arg(title, what, how));
        relistMyBrains();
        return;
    }
    // The files go first: a card whose file stays keeps everything as it was.
    if (!QFile::remove(path)) {
        console(QStringLiteral("err cannot delete ") + path);
        tellFailure(QStringLiteral("The brain \"%1\" could not be deleted.").arg(title));
        return;
    }
    QStringList gone{path};
    for (const QString& file : going.mid(1)) {
        if (QFile::remove(file)) gone << file;
        else console(QStringLiteral("err ") + file + QStringLiteral(" was not deleted"));
    }
    // The page's brain loses its file whichever card took it: its own, or its partner's.
    if (gone.contains(library.currentFileName)) {
        brainName().setText(QString());
        brainDescription().setText(QString());
        library.currentFileName = QStringLiteral("-");
        library.savingState = 0;
        setStatus(0, QStringLiteral("-"));
        // The brain stays on the canvas with no file left: the next New or open must ask before it goes.
        dirtyFlag().setValue(true);
    }
    library.listing.files.removeAt(position);
    library.listing.infos.erase(library.listing.infos.begin() + position);
    if (static_cast<std::size_t>(position) < library.listing.stamps.size())
        library.listing.stamps.erase(library.listing.stamps.begin() + position);
    playSound(library.eraseSound);
    rebuild();
}

}  // namespace lv
