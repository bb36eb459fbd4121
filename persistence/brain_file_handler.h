#pragma once

#include <QString>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>

#include "core/foundation/clock.h"

namespace lv {

// Where a brain file taken into the brains' folder now lies.
struct TakenBrainFile {
    QString name;  // the file's name there without ".brain"
    QString path;
};

// A brain file the host asked to open: checked to be a brain document, not
// yet taken into the brains' folder. The page asks the user first and takes
// it only once the brain on the page may go.
struct IncomingBrainFile {
    QString fileName;  // the file's own name, as the user knows it
    // Copies the file into the brains' folder (one lying there already stays
    // where it is) and says where it now lies; nothing when the copy failed,
    // the user having been told why.
    std::function<std::optional<TakenBrainFile>()> takeIn;
};

// Receives brain files that the operating system opens with the application
// and hands them to the design page. A file that arrives before the page has
// registered is held (the last one only) and delivered 500 ms after it does.
// Only brain documents are handed on, and taken into the brains' folder only
// when the page says so; every file that cannot be opened is reported to the
// page in a sentence.
class BrainFileHandler {
public:
    using FileOpenCallback = std::function<void(const IncomingBrainFile& file)>;
    // One sentence for the user about a file that could not be opened.
    using FailureCallback = std::function<void(const QString& sentence)>;
    using ConsoleWriter = std::function<void(const QString& line)>;

    struct Options {
        // The brains' folder: "<documents>/lumenvole/text".
        std::function<QString()> brainsFolder;
        TimerFactory* timers = nullptr;
        ConsoleWriter console;
    };

    explicit BrainFileHandler(Options options);

    // The process-wide handler, using the real documents folder and timers.
    static BrainFileHandler& instance();
    static QString defaultBrainsFolder();
    // Moves `from` over `to` in one step: `to` is either the old file or the
    // new one, never missing, and a failed move leaves both as they were.
    static bool replaceFile(const QString& from, const QString& to);

    // The host's file-open channel. Returns false when the call fails back to
    // the host (an "openFile" whose argument is not text).
    bool handleMethodCall(const QString& method, const QVariant& argument);

    void registerCallback(FileOpenCallback callback, FailureCallback onFailure = {});
    void unregisterCallback() {
        fileOpenCallback_ = nullptr;
        failureCallback_ = nullptr;
    }

    bool hasCallback() const { return static_cast<bool>(fileOpenCallback_); }
    std::optional<QString> pendingFilePath() const { return pendingFilePath_; }

private:
    void processFile(const QString& path);
    void console(const QString& line) const;
    void refuse(const QString& path, const QString& reason) const;
    // The sentence telling the user why the file at `path` cannot be opened.
    static QString refusal(const QString& path, const QString& reason);

    Options options_;
    FileOpenCallback fileOpenCallback_;
    FailureCallback failureCallback_;
    std::optional<QString> pendingFilePath_;
    std::unique_ptr<TimerHandle> replayTimer_;
};

// The static front through which the page registers for opened files.
struct BrainRepository {
    static void registerFileOpenCallback(BrainFileHandler::FileOpenCallback callback,
                                         BrainFileHandler::FailureCallback onFailure = {}) {
        BrainFileHandler::instance().registerCallback(std::move(callback), std::move(onFailure));
    }
    static void unregisterFileOpenCallback() { BrainFileHandler::instance().unregisterCallback(); }
};

}  // namespace lv
