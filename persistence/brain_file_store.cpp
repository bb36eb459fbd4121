#include "persistence/brain_file_store.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTextBoundaryFinder>
#include <algorithm>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

#include "core/brain_codec/brain_document_format.h"
#include "core/foundation/file_error.h"

namespace lv {

bool entryExists(const QString& path) {
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

QString brainsFolderIn(const QString& documents) { return documents + QStringLiteral("/lumenvole/text"); }

namespace {

// A title as the first part of a file name: a control character would end
// the name early (a NUL) or hide in it, a leading dot hides the file from
// the library, and a lone surrogate has no UTF-8 form.
QString titleForFileName(const QString& title) {
    QString out = sanitizeBrainTitle(title);
    for (QChar& ch : out)
        if (ch.category() == QChar::Other_Control) ch = QLatin1Char('_');
    for (qsizetype i = 0; i < out.size(); ++i) {
        const QChar ch = out[i];
        const bool pairedHigh = ch.isHighSurrogate() && i + 1 < out.size() && out[i + 1].isLowSurrogate();
        const bool pairedLow = ch.isLowSurrogate() && i > 0 && out[i - 1].isHighSurrogate();
        if (ch.isSurrogate() && !pairedHigh && !pairedLow) out[i] = QLatin1Char('_');
    }
    for (qsizetype i = 0; i < out.size() && out[i] == QLatin1Char('.'); ++i) out[i] = QLatin1Char('_');
    return out;
}

// Whether a cut at `at` would part the two halves of one character.
bool splitsACharacter(const QString& text, qsizetype at) {
    return at > 0 && at < text.size() && text[at - 1].isHighSurrogate() && text[at].isLowSurrogate();
}

// The longest leading run of whole graphemes of `text` whose UTF-8 fits
// `bytes`. The toolkit's grapheme finder reports boundaries inside an
// emoji's surrogate pair after Indic, Thai, Tibetan, Myanmar or Khmer text,
// so a boundary there is passed over, and the cut is measured again once
// made: the name is whole text, and the file system keeps it as given.
QString cutToBytes(const QString& text, qsizetype bytes) {
    if (text.toUtf8().size() <= bytes) return text;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    qsizetype fits = 0, used = 0;
    for (qsizetype at = graphemes.toNextBoundary(); at > 0; at = graphemes.toNextBoundary()) {
        if (splitsACharacter(text, at)) continue;
        used += QStringView(text).mid(fits, at - fits).toUtf8().size();
        if (used > bytes) break;
        fits = at;
    }
    QString cut = text.left(fits);
    while (cut.toUtf8().size() > bytes) cut.chop(splitsACharacter(cut, cut.size() - 1) ? 2 : 1);
    return cut;
}

int nameLimitOf(const QString& folder) {
    const long limit = ::pathconf(QFile::encodeName(folder).constData(), _PC_NAME_MAX);
    return limit > 0 ? static_cast<int>(std::min<long>(limit - kTemporaryNameEnding, kBrainFileNameLimit))
                     : kBrainFileNameLimit;
}

}  // namespace

QString brainFileName(const QString& title, std::int64_t saveMicros, int limitBytes) {
    const QString tail = QStringLiteral("@@@_@@@") + QString::number(saveMicros) + QStringLiteral(".brain");
    const qsizetype room = std::max<qsizetype>(0, limitBytes - tail.toUtf8().size());
    return cutToBytes(titleForFileName(title), room) + tail;
}

QString newBrainFilePath(const QString& folder, const QString& title, std::int64_t& saveMicros) {
    const int limit = nameLimitOf(folder);
    QString path = folder + QLatin1Char('/') + brainFileName(title, saveMicros, limit);
    while (entryExists(path)) path = folder + QLatin1Char('/') + brainFileName(title, ++saveMicros, limit);
    return path;
}

void writeFileAtomically(const QString& path, const QByteArray& bytes, const std::function<void()>& beforeCommit) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw FileError(FileError::Action::write, path, file.errorString());
    if (file.write(bytes) != bytes.size()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        throw FileError(FileError::Action::write, path, reason);
    }
    if (beforeCommit) beforeCommit();
    if (!file.commit()) throw FileError(FileError::Action::write, path, file.errorString());
}

}  // namespace lv
