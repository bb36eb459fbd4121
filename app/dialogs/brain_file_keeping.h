#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>

#include "app/dialogs/brain_library_state.h"
#include "core/foundation/ui_future.h"
#include "persistence/brain_file_stamp.h"

namespace lv {

// The folders whose files are the library's own copies: the brains' folder and
// the examples' cache. Only there does a save replace a brain's earlier file;
// a file the user opened from elsewhere is never removed.
struct LibraryFolders {
    QString brains;
    QString examplesCache;

    // Whether the entry `file` names lies in one of the folders itself: a
    // link elsewhere to a file there does not, nor a link there.
    bool holds(const QString& file) const;
};

// What a brain's file held when the brain was loaded from it or saved to it,
// kept in the status map beside the file's name: a save removes the earlier
// file only while it still holds that. Outside the app the file may have been
// renamed and another brain written under its name, which is then no longer
// the brain's to remove.
inline const QString kBrainFileStampKey = QStringLiteral("currentFileStamp");
// What the brain `status` describes was loaded from or saved as; empty when never taken.
QByteArray brainFileStampIn(const BrainStatusMap& status);

// Writes the brain on the page as a new file; completes with its path, empty
// when nothing was written.
using BrainFileSave = std::function<UiFuture<QString>(const QString& title, const QString& description)>;

// Saves the brain on the page as the same brain, whichever control asked (the
// library's Save, Save in answer to a question about unsaved changes): the
// file the status map gives the brain (opened or last saved) makes way for
// the new one, so the library lists each brain once, and the status map names
// the new file. The earlier file stays when it lies outside `folders`, when it
// no longer holds what the brain was loaded from or saved as (see
// kBrainFileStampKey), when the library would not list the new file in its
// place, and when a load replaced the brain during the save: the
// new file is then only a file in the folder. Completes with the new file's path, or empty when
// nothing was written; the status map then stays as it was.
UiFuture<QString> saveKeepingOneFile(std::shared_ptr<BrainStatusMap> status, BrainFileSave save, QString title,
                                     QString description, LibraryFolders folders);

}  // namespace lv
