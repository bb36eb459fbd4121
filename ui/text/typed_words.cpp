#include "ui/text/typed_words.h"

#include <QList>

namespace lv {
namespace {

// Punctuation that closes a sentence or a clause, or brackets a word, rather
// than belonging to a command.
bool isAroundWord(QChar c) {
    return c == u'.' || c == u',' || c == u';' || c == u':' || c == u'!' || c == u'?' || c == u'(' || c == u')' ||
           c == u'"' || c == u'\'';
}

struct TypedWord {
    qsizetype start = 0;
    qsizetype length = 0;
};

// The typed words of `text`, in order, without the punctuation around them.
QList<TypedWord> typedWords(const QString& text) {
    QList<TypedWord> words;
    qsizetype i = 0;
    while (i < text.size()) {
        if (text[i].isSpace()) {
            ++i;
            continue;
        }
        qsizetype start = i;
        while (i < text.size() && !text[i].isSpace()) ++i;
        qsizetype end = i;
        while (start < end && isAroundWord(text[start])) ++start;
        while (end > start && isAroundWord(text[end - 1])) --end;
        const QStringView word = QStringView(text).mid(start, end - start);
        bool letters = false;
        for (QChar c : word) letters = letters || c.isLetterOrNumber();
        // A slash that only closes a word ("either/") joins nothing to it.
        if (letters && word.contains(u'/') && word.back() != u'/') words.append({start, end - start});
    }
    return words;
}

}  // namespace

QString keepTypedWordsWhole(const QString& text) {
    QString kept;
    kept.reserve(text.size() + 4);
    qsizetype at = 0;
    for (const TypedWord& word : typedWords(text)) {
        kept += QStringView(text).mid(at, word.start - at);
        const QStringView typed = QStringView(text).mid(word.start, word.length);
        for (qsizetype i = 0; i < typed.size(); ++i) {
            kept += typed[i];
            // Inside a word, a line break is only ever offered after a slash.
            if (typed[i] == u'/' && i + 1 < typed.size()) kept += QChar(kWordJoiner);
        }
        at = word.start + word.length;
    }
    kept += QStringView(text).mid(at);
    return kept;
}

QString capitalsKeepingTypedWords(const QString& text) {
    QString capitals;
    capitals.reserve(text.size());
    qsizetype at = 0;
    for (const TypedWord& word : typedWords(text)) {
        capitals += QStringView(text).mid(at, word.start - at).toString().toUpper();
        capitals += QStringView(text).mid(word.start, word.length);
        at = word.start + word.length;
    }
    capitals += QStringView(text).mid(at).toString().toUpper();
    return keepTypedWordsWhole(capitals);
}

}  // namespace lv
