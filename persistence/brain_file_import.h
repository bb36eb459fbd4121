#pragma once

#include <QString>
#include <exception>

namespace lv {

// Puts a brain file into `directory` (made when missing) and returns the path
// it now has there. A file already lying in `directory` (compared as
// canonical paths, not as text) under a name the library lists is returned as
// it is. The copy comes in under a name the library lists (see the import's
// naming: ".hidden.brain" as "hidden.brain", "Robot.BRAIN" as "Robot.brain",
// "robot" as "robot.brain"). A plain file of that name with the same content
// is reused; any other entry of that name (a different file, a link broken or
// not, a folder, a pipe), or one holding its base name under the other ending
// (a legacy "name.txt" beside "name.brain", see brainFilePartner), makes it
// take a free name ("name (2).brain", ...), so an import never replaces
// another brain, pairs with one, writes through a link or waits on a pipe.
// Only plain files are ever opened to compare. Throws std::runtime_error
// when the folder cannot be made or the copy fails; nothing is left
// half-copied.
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
