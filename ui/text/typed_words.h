#pragma once

#include <QString>

namespace lv {

// A typed word is a stretch of text a user types exactly as it stands: a
// command or a path, told by a slash between its characters (scripts/setup,
// /dev/ttyACM0). Its letters keep their case wherever the rest is set in
// capitals, and it is never broken across lines: either would change what the
// user types.

// The WORD JOINER: no line breaks beside it, and it is drawn as nothing.
inline constexpr char16_t kWordJoiner = u'\u2060';

// `text` with a word joiner after each slash inside its typed words, where a
// line could otherwise be broken; Qt's text layout honours it, and a label's
// rich-text no-wrap span does not hold at a slash.
QString keepTypedWordsWhole(const QString& text);

// `text` in capitals, but for its typed words, which stay as typed and whole.
QString capitalsKeepingTypedWords(const QString& text);

}  // namespace lv
