/*
 * Receives "openFile" requests for brain files and turns them into an IncomingBrainFile for the
 * registered callback. A request that arrives before a callback exists is held and replayed after
 * registration. Files outside the brains folder must exist and pass whyNotABrainDocument before
 * they are handed on. The copy into the folder is deferred into takeIn, a closure that owns its
 * inputs, so the page decides when or whether it runs. Failures are logged and, when a failure
 * callback is set, reported to the user as a sentence naming only the file.
 */
#include "persistence/brain_file_handler.h"

#include "persistence/brain_file_import.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <filesystem>
#include <system_error>

namespace lv {

BrainFileHandler::BrainFileHandler(Options options) : options_(std::move(options)) {
    // Missing options are filled with system defaults, so the rest of the class never checks them
    // for null.
    if (!options_.timers) options_.timers = &TimerFactory::system();
    if (!options_.brainsFolder) options_.brainsFolder = &BrainFileHandler::defaultBrainsFolder;
    console(QStringLiteral("BrainFileHandler: file-open channel initialised"));
}

BrainFileHandler& BrainFileHandler::instance() {
    static BrainFileHandler handler{Options{}};
    return handler;
}

QString BrainFileHandler::defaultBrainsFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + QStringLiteral("/lumenvole/text");
}

bool BrainFileHandler::replaceFile(const QString& from, const QString& to) {
    // A rename within one folder replaces the target atomically.
    std::error_code error;
    // The error_code overload reports failure through the return value instead of throwing.
    std::filesystem::rename(QFile::encodeName(from).toStdString(), QFile::encodeName(to).toStdString(), error);
    return !error;
}

void BrainFileHandler::console(const QString& line) const {
    if (options_.console)
        options_.console(line);
    else
        qDebug().noquote() << line;
}

bool BrainFileHandler::handleMethodCall(const QString& method, const QVariant& argument) {
    console(QStringLiteral("BrainFileHandler: received method=") + method + QStringLiteral(" args=") +
            argument.toString());
    // Other methods are accepted and ignored; only a non-string argument to "openFile" is
    // rejected.
    if (method != QStringLiteral("openFile")) return true;
    if (argument.typeId() != QMetaType::QString) return false;
    processFile(argument.toString());
    return true;
}

void BrainFileHandler::refuse(const QString& path, const QString& reason) const {
    console(QStringLiteral("BrainFileHandler: cannot open ") + path + QStringLiteral(": ") + reason);
    if (failureCallback_) failureCallback_(refusal(path, reason));
}

QString BrainFileHandler::refusal(const QString& path, const QString& reason) {
    return QStringLiteral("The file \"%1\" cannot be opened: %2.").arg(QFileInfo(path).fileName(), reason);
}

void BrainFileHandler::processFile(const QString& path) {
    console(QStringLiteral("BrainFileHandler: _processFile path=") + path + QStringLiteral(", hasCallback=") +
            (fileOpenCallback_ ? QStringLiteral("true") : QStringLiteral("false")));
    if (!fileOpenCallback_) {
        // Only one path is held: a second request before registration replaces the first.
        pendingFilePath_ = path;
        console(QStringLiteral("BrainFileHandler: No callback yet, queuing file"));
        return;
    }
    QString sourceName = QFileInfo(path).fileName();
    // A file named just ".brain" is left empty by this and is refused.
    if (sourceName.remove(QStringLiteral(".brain")).isEmpty()) {
        refuse(path, QStringLiteral("it has no name besides \".brain\""));
        return;
    }
    try {
        const QString folder = options_.brainsFolder();
        // A file already in the brains folder is used as it is, with no existence or content
        // check.
        const bool inPlace = liesDirectlyIn(path, folder);
        if (inPlace) {
            console(QStringLiteral("BrainFileHandler: File already in Documents, using directly"));
        } else {
            if (!QFileInfo(path).isFile()) {
                console(QStringLiteral("BrainFileHandler: Source file does not exist: ") + path);
                refuse(path, QStringLiteral("there is no such file"));
                return;
            }
            // Nothing but a brain document is handed on.
            if (const QString why = whyNotABrainDocument(path); !why.isEmpty()) {
                refuse(path, why);
                return;
            }
        }
        IncomingBrainFile incoming{QFileInfo(path).fileName(), {}};
        // The copy waits for the page: a user who keeps the brain on the page
        // finds nothing new in the library. It owns what it needs, since the
        // page may take it in after this handler has moved on to another file.
        incoming.takeIn = [path, folder, inPlace, writeLine = options_.console,
                           tell = failureCallback_]() -> std::optional<TakenBrainFile> {
            const auto say = [&writeLine](const QString& line) {
                if (writeLine) writeLine(line);
                else qDebug().noquote() << line;
            };
            try {
                // Another brain of the same name is never replaced: the copy gets a free name.
                const QString target = inPlace ? path : copyBrainFileToDirectory(path, folder);
                if (target != path) say(QStringLiteral("BrainFileHandler: Copied to ") + target);
                QString name = QFileInfo(target).fileName();
                name.remove(QStringLiteral(".brain"));
                say(QStringLiteral("BrainFileHandler: Calling selectSavedBrain with name=") + name +
                    QStringLiteral(" path=") + target);
                return TakenBrainFile{name, target};
            } catch (const std::exception& error) {
                say(QStringLiteral("BrainFileHandler error: ") + QString::fromUtf8(error.what()));
                // The log keeps the whole path; the user's sentence names no folder.
                if (tell) tell(refusal(path, whyABrainCannotOpen(std::current_exception())));
                return std::nullopt;
            }
        };
        // Calls through a copy, so the callable stays alive even if the callback registers a new
        // one while it runs.
        auto callback = fileOpenCallback_;
        callback(incoming);
    } catch (const std::exception& error) {
        console(QStringLiteral("BrainFileHandler error: ") + QString::fromUtf8(error.what()));
        refuse(path, whyABrainCannotOpen(std::current_exception()));
    }
}

void BrainFileHandler::registerCallback(FileOpenCallback callback, FailureCallback onFailure) {
    fileOpenCallback_ = std::move(callback);
    failureCallback_ = std::move(onFailure);
    console(QStringLiteral("BrainFileHandler: callback registered, pending=") +
            pendingFilePath_.value_or(QStringLiteral("null")));
    if (!pendingFilePath_) return;
    const QString path = *pendingFilePath_;
    pendingFilePath_.reset();
    // The replay is delayed by 500 ms and runs through processFile, so it takes the same checks as
    // a fresh request.
    replayTimer_ = options_.timers->singleShot(500, [this, path] { processFile(path); });
}

}  // namespace lv
