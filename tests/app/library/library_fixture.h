#pragma once

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QMouseEvent>
#include <QTest>
#include <QThreadPool>

#include "app/dialogs/brain_file_keeping.h"
#include "app/dialogs/library_prompts.h"
#include "app/dialogs/load_brain_new_ui.h"
#include "app/dialogs/load_brain_widgets.h"
#include "tests/app/documents/document_page.h"
#include "tests/support/screenshot.h"
#include "tests/support/wait_for.h"

namespace lvtest {

using namespace lv;

// The host's file panels, answered by the test.
struct ScriptedPanels final : BrainFilePanels {
    QString importChoice;
    QString shareChoice;
    QStringList suggested;
    UiFuture<QString> chooseBrainToImport(QWidget*) override { return readyFuture(importChoice); }
    UiFuture<QString> chooseShareTarget(QWidget*, const QString& name) override {
        suggested << name;
        return readyFuture(shareChoice);
    }
};

// A started page over the real engine with a window for the library to open
// over; the library loads and saves through the page itself.
struct LibraryFixture {
    DocumentPage p;
    QWidget window;
    std::shared_ptr<ScriptedPanels> panels = std::make_shared<ScriptedPanels>();
    UiFuture<void> closed;
    // Wraps the page's own entries; tests may replace them.
    LibraryLoadEntry load = [this](const QString& name, const QString& path) {
        loads << name + "|" + path;
        return p.page.selectSavedBrain(name, path);
    };
    LibrarySaveEntry save = [this](const QString& title, const QString& description) {
        return p.page.saveCurrentBrain(title, description);
    };
    QStringList loads;

    LibraryFixture() {
        auto& library = BrainLibraryState::instance();
        library = BrainLibraryState();
        auto& statics = DesignBrainPageStatics::instance();
        statics.tecBrainName()->setText(QString());
        statics.tecBrainDescription()->setText(QString());
        window.resize(1200, 800);
        window.show();
    }
    ~LibraryFixture() {
        if (auto* d = dialog()) d->closeDialog();
        // A listing still running on the worker pool settles before the test
        // ends, so the step waiting for it runs to its end instead of staying
        // suspended for good.
        QThreadPool::globalInstance()->waitForDone();
        for (int round = 0; round < 3; ++round) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        BrainLibraryState::instance() = BrainLibraryState();
    }

    BrainLibraryEnvironment environment() {
        BrainLibraryEnvironment env;
        auto host = p.harness.host;
        env.documentsDirectory = [host] { return host->documentsDirectory(); };
        env.audio = p.harness.audio;
        env.timers = &p.harness.clock;
        env.panels = panels;
        env.examples.examplesFolder = p.harness.folder.path() + "/examples";
        env.examples.cacheFolder = p.harness.folder.path() + "/example_cache";
        return env;
    }

    // Opens the library as the page would and waits until it shows.
    LoadBrainDialog* open() {
        closed = showLoadBrainDialog(&window, [this](auto n, auto f) { return load(n, f); },
                                     [this](auto t, auto d) { return save(t, d); }, p.page.document.brainStatusMap,
                                     environment());
        until([this] { return dialog() != nullptr || closed.isFinished(); });
        return dialog();
    }
    LoadBrainDialog* dialog() const {
        for (auto* d : window.findChildren<LoadBrainDialog*>())
            if (d->isVisible()) return d;
        return nullptr;
    }
    template <class W>
    W* shown() const {
        for (auto* w : window.findChildren<W*>())
            if (w->isVisible()) return w;
        return nullptr;
    }
    // One turn of the page (its clock, its frames, the event loop) once the
    // work on the worker pool has landed.
    void turn() {
        awaitWorkerPool();
        p.turn();
    }
    // Turns the page at each wake of the event loop until `done` holds.
    // Bounded on the wall clock, not in turns, and only to stop a test whose
    // event never comes.
    bool until(const std::function<bool()>& done) {
        return waitUntil([&] {
            if (done()) return true;
            turn();
            return done();
        });
    }
    void settleFor(int turns) {
        for (int k = 0; k < turns; ++k) turn();
    }
    static void click(QWidget* widget, QPoint at = {-1, -1}) {
        ASSERT_TRUE(widget);
        if (at.x() < 0) at = widget->rect().center();
        QTest::mouseClick(widget, Qt::LeftButton, {}, at);
    }

    QString writeBrain(const QString& fileName, const QString& title, const QString& description,
                       const QByteArray& extra = {}) const {
        const QByteArray body = "{\"nodes\":[],\"edges\":[]" + extra + ",\"info\":{\"title\":\"" + title.toUtf8() +
                                "\",\"description\":\"" + description.toUtf8() + "\"}}";
        QFile file(p.folder() + "/" + fileName);
        if (!file.open(QIODevice::WriteOnly)) throw std::runtime_error("cannot write the fixture");
        file.write(body);
        return p.folder() + "/" + fileName;
    }
    QStringList folderFiles() const { return QDir(p.folder()).entryList(QDir::Files, QDir::Name); }
    QStringList cardTitles() const {
        QStringList titles;
        if (auto* d = dialog())
            for (auto* card : d->cards()) titles << card->title();
        return titles;
    }
    bool unsaved() const { return DesignBrainPageStatics::instance().brainHasUnsavedChanges.value(); }
    // The brain on the page belongs to `file`, as a load of it leaves the status map.
    void belongsTo(const QString& file) const {
        status()["isSavingBrain"] = 10;
        status()["currentFileName"] = file;
        status()[kBrainFileStampKey] = brainFileStampOf(file);
    }
    AnyMap& status() const { return *p.page.document.brainStatusMap; }
};

}  // namespace lvtest
