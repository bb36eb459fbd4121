#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "tests/fuzz/input_fuzz.h"

namespace {

// Every seed of every input target goes through its fuzz entry, so the seeds
// (among them the inputs that once crashed or hung a parser) run under the
// sanitizers in every build. A target without seeds is a mistake.
class InputCorpus : public testing::TestWithParam<lvfuzz::InputTarget> {};

TEST_P(InputCorpus, EverySeedIsReadWithoutFault) {
    const QDir seeds(QStringLiteral(LV_INPUT_CORPUS_DIR "/") + QString::fromLatin1(GetParam().name));
    const QStringList names = seeds.entryList(QDir::Files, QDir::Name);
    ASSERT_FALSE(names.isEmpty()) << seeds.path().toStdString();
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        QFile file(seeds.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        GetParam().run(reinterpret_cast<const std::uint8_t*>(bytes.constData()), static_cast<std::size_t>(bytes.size()));
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, InputCorpus, testing::ValuesIn(lvfuzz::inputTargets().begin(), lvfuzz::inputTargets().end()),
                         [](const testing::TestParamInfo<lvfuzz::InputTarget>& info) { return std::string(info.param.name); });

}  // namespace
