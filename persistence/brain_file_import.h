#pragma once

#include <QString>
#include <exception>

namespace lv {

// Puts a brain file into `directory` (made when missing) and returns the path
// it now has there. A file already lying in `directory` (compared as
// canonical paths, not as text) is returned as it is; a file whose name is
// taken by the same content reuses that file; a file whose name is taken by a
// different content, or whose base name a file of the other kind holds (a
// legacy "name.txt" beside "name.brain", see brainFilePartner), gets a free
// name ("name (2).brain", ...), so an import never silently replaces another
// brain nor pairs with one. Throws std::runtime_error when the
// folder cannot be made or the copy fails; nothing is left half-copied.
QString copyBrainFileToDirectory(const QString& file, const QString& directory);

// True when `path` names a file directly inside `folder`, after resolving
// "..", symbolic links and the like, so a look-alike prefix does not count.
bool liesDirectlyIn(const QString& path, const QString& folder);

// Why the file at `path` is not a brain document the page could load (read,
// checked and converted as a load does it, without touching anything), in a
// few words for the user; empty when it is one.
QString whyNotABrainDocument(const QString& path);

// Why a brain could not be opened, in a few words for the user that name no
// folder: a brain with more neurons than the robot runs is said to be too
// large, a file that cannot be read says so, anything else gives its own text.
QString whyABrainCannotOpen(const std::exception_ptr& error);

}  // namespace lv
