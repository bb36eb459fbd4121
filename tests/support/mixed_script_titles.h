#pragma once

#include <QString>
#include <QStringList>
#include <random>

namespace lvtest {

// Titles where a file name is hard to cut on whole characters: Indic, Thai,
// Tibetan, Myanmar and Khmer letters with their combining signs, emoji
// (four bytes of UTF-8, two UTF-16 units, some joined or with a skin tone),
// Chinese, Latin and spaces, drawn from a seeded generator so every run
// tries the same `count` titles.
inline QStringList mixedScriptTitles(int count, unsigned seed) {
    static const QStringList pieces{
        QString::fromUtf8("क"),  QString::fromUtf8("ि"), QString::fromUtf8("्"),  QString::fromUtf8("ष"),
        QString::fromUtf8("ก"),  QString::fromUtf8("ั"), QString::fromUtf8("ำ"),  QString::fromUtf8("ཀ"),
        QString::fromUtf8("ྐ"),  QString::fromUtf8("က"), QString::fromUtf8("်"),  QString::fromUtf8("ក"),
        QString::fromUtf8("្"),  QString::fromUtf8("🤖"), QString::fromUtf8("🐢"), QString::fromUtf8("👍🏽"),
        QString::fromUtf8("👩‍💻"), QString::fromUtf8("中"), QStringLiteral("a"),       QStringLiteral(" "),
    };
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> length(1, 140);
    std::uniform_int_distribution<qsizetype> piece(0, pieces.size() - 1);
    QStringList titles;
    for (int i = 0; i < count; ++i) {
        QString title;
        for (int n = length(random); n > 0; --n) title += pieces[piece(random)];
        titles << title;
    }
    return titles;
}

// Whether `name` is whole text: its UTF-8 reads back as the same name, so no
// character of it was split.
inline bool isWholeText(const QString& name) { return QString::fromUtf8(name.toUtf8()) == name; }

}  // namespace lvtest
