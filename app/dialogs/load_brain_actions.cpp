// The brain library's file actions: open, new, save, save a copy, import,
// share and delete, with the guard that asks before unsaved changes go. Each
// keeps the page's status map and the library state in step with the disk and
// hands loading and saving to the page.
#include <QApplication>
#include <QDebug>
#include <QMessageBox>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QWidget>

#include "app/dialogs/library_prompts.h"
#include "app/dialogs/load_brain_new_ui.h"
#include "app/pages/designbrain_page_statics.h"
#include "core/foundation/error_text.h"
#include "core/foundation/ui_coroutine.h"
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
    (*library.mapStatus)[QStringLiteral("isSavingBrain")] = saving;
    (*library.mapStatus)[QStringLiteral("currentFileName")] = file;
}

QString baseNameOf(const QString& path) {
    return QFileInfo(path).fileName().remove(QStringLiteral(".txt")).remove(QStringLiteral(".brain"));
}

// The name offered when a card is shared: the title without the characters
// that file systems refuse.
QString suggestedShareName(const QString& title) {
    QString name = title;
    for (QChar c : QStringLiteral("<>:\"/\\|?*")) name.replace(c, QLatin1Char('_'));
    name = name.trimmed();
    return name.isEmpty() ? QStringLiteral("BrainBackup") : name;
}

}  // namespace

UiFuture<bool> LoadBrainDialog::_confirmIfUnsaved() {
    if (!dirtyFlag().value()) co_return true;
    QPointer<LoadBrainDialog> self(this);
    const auto outcome = co_await askUnsavedChanges(this);
    if (outcome == UnsavedChangesDialog::Outcome::discard) co_return true;
    if (outcome != UnsavedChangesDialog::Outcome::save) co_return false;

    // Saved as Save does, without listing the folder again; the caller goes on even when it failed.
    auto& library = BrainLibraryState::instance();
    const QString path = co_await save_(brainName().text(), brainDescription().text());
    if (!path.isEmpty() && library.savingState == kHasFile && library.currentFileName != path &&
        QFileInfo(library.currentFileName).isFile() && self && self->mayReplace(library.currentFileName))
        QFile::remove(library.currentFileName);
    library.currentFileName = path;
    setStatus(kHasFile, path);
    library.savingState = kHasFile;
    dirtyFlag().setValue(false);
    if (self) self->rebuild();
    co_return true;
}

UiFuture<void> LoadBrainDialog::openCard(int position) {
    QPointer<LoadBrainDialog> self(this);
    auto& library = BrainLibraryState::instance();
    if (position < 0 || position >= library.listing.files.size()) co_return;
    const QString path = library.listing.files[position];
    const auto& info = library.listing.infos[static_cast<std::size_t>(position)];
    const QString title = info.count(QStringLiteral("title")) ? info.at(QStringLiteral("title")) : QString();
    const QString description =
        info.count(QStringLiteral("description")) ? info.at(QStringLiteral("description")) : QString();
    const bool fromExamples = selectedTab_ == exampleBrains;
    if (!co_await _confirmIfUnsaved()) co_return;

    const bool loaded = co_await load_(baseNameOf(path), path);
    // A load that failed leaves the library open, recording nothing.
    if (!loaded) co_return;
    setStatus(kHasFile, path);
    library.isExampleBrain = fromExamples;
    brainName().setText(title);
    brainDescription().setText(description);
    if (self) self->closeDialog();
}

UiFuture<void> LoadBrainDialog::newBrain() {
    QPointer<LoadBrainDialog> self(this);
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
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Brain library"), text, QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("libraryFailure"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

bool LoadBrainDialog::mayReplace(const QString& previous) const {
    // Only the library's own copies: a file the user opened from elsewhere is never removed.
    return liesDirectlyIn(previous, brainsFolder()) || liesDirectlyIn(previous, env_.examples.cacheFolder);
}

UiFuture<void> LoadBrainDialog::saveBrain() {
    QPointer<LoadBrainDialog> self(this);
    auto& library = BrainLibraryState::instance();
    const QString path = co_await save_(brainName().text(), brainDescription().text());
    // The brain keeps one file: the one it was saved over goes.
    if (!path.isEmpty() && library.savingState == kHasFile && library.currentFileName != path &&
        QFileInfo(library.currentFileName).isFile() && self && self->mayReplace(library.currentFileName)) {
        if (!QFile::remove(library.currentFileName)) console(QStringLiteral("err cannot remove ") + library.currentFileName);
    }
    library.currentFileName = path;
    setStatus(kHasFile, path);
    library.savingState = kHasFile;
    dirtyFlag().setValue(false);
    if (self) co_await self->relistMyBrains();
}

UiFuture<void> LoadBrainDialog::saveCopy() {
    QPointer<LoadBrainDialog> self(this);
    auto& library = BrainLibraryState::instance();
    playSound(library.buttonPopSound);
    co_await delay(100);
    if (!self || !self->isVisible()) co_return;
    const std::optional<QString> entered = co_await askCopyName(this);
    if (!self || !entered) co_return;
    const QString name = entered->trimmed();
    if (QWidget* focused = QApplication::focusWidget()) focused->clearFocus();
    co_await self->delay(350);
    if (!self) co_return;

    library.isSavingFromLibrary = true;
    QPointer<SavingBrainDialog> progress = new SavingBrainDialog(self);
    progress->show();
    const QString path = co_await save_(name, brainDescription().text());
    // A copy always adds a file: the one it came from stays.
    library.currentFileName = path;
    setStatus(kHasFile, path);
    brainName().setText(name);
    library.isExampleBrain = false;
    library.savingState = kHasFile;
    dirtyFlag().setValue(false);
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
    *pending = timers->singleShot(200, [pending] {
        BrainLibraryState::instance().isSavingFromLibrary = false;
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
            self->tellFailure(QStringLiteral("The brain could not be imported: ") + errorText(std::current_exception()));
            co_return;
        }
    }
    library.thumbnailCache.clear();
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
    QString target = co_await env_.panels->chooseShareTarget(this, suggestedShareName(title));
    if (target.isEmpty()) co_return;
    if (!target.endsWith(QLatin1String(".brain"))) target += QStringLiteral(".brain");
    try {
        QFile file(source);
        if (!file.open(QIODevice::ReadOnly))
            throw std::runtime_error(("cannot read " + source + ": " + file.errorString()).toStdString());
        // Written whole or not at all, so a brain already there is never left half-replaced.
        writeFileAtomically(target, file.readAll());
    } catch (...) {
        if (self) self->tellFailure(QStringLiteral("The brain could not be shared: ") + errorText(std::current_exception()));
    }
}

void LoadBrainDialog::deleteCard(int position) {
    auto& library = BrainLibraryState::instance();
    if (position < 0 || position >= library.listing.files.size()) return;
    const QString path = library.listing.files[position];
    const QString base = baseNameOf(path);
    // A document and a legacy file of the same name go together. The files go
    // first: a card whose file stays keeps everything as it was.
    const QString folder = brainsFolder();
    const QString document = folder + QLatin1Char('/') + base + QStringLiteral(".brain");
    if (QFileInfo::exists(document) && !QFile::remove(document)) {
        console(QStringLiteral("err cannot delete ") + document);
        tellFailure(QStringLiteral("The brain could not be deleted: ") + document);
        return;
    }
    const QString legacy = folder + QLatin1Char('/') + base + QStringLiteral(".txt");
    if (!QFile::remove(legacy)) console(QStringLiteral("err ") + legacy + QStringLiteral(" was not deleted"));
    if (path == library.currentFileName) {
        brainName().setText(QString());
        brainDescription().setText(QString());
        library.currentFileName = QStringLiteral("-");
        library.savingState = 0;
        setStatus(0, QStringLiteral("-"));
    }
    library.listing.files.removeAt(position);
    library.listing.infos.erase(library.listing.infos.begin() + position);
    playSound(library.eraseSound);
    rebuild();
}

}  // namespace lv
