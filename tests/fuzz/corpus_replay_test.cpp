#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "tests/fuzz/brain_document_fuzz.h"

namespace {

// Every seed of the fuzz corpus goes through the fuzz entry, so the seeds run
// under the sanitizers in every build. Seeds named "valid-" must be accepted
// and seeds named "broken-" refused.
TEST(FuzzCorpus, EverySeedIsReadWithoutFaultAndAsItsNameSays) {
    const QDir corpus(QStringLiteral(LV_FUZZ_CORPUS_DIR));
    const QStringList seeds = corpus.entryList(QDir::Files, QDir::Name);
    ASSERT_GE(seeds.size(), 20) << corpus.path().toStdString();
    int valid = 0, broken = 0;
    for (const QString& seed : seeds) {
        QFile file(corpus.filePath(seed));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << seed.toStdString();
        const QByteArray bytes = file.readAll();
        const auto outcome =
            lvfuzz::readBrainDocumentBytes(reinterpret_cast<const std::uint8_t*>(bytes.constData()), bytes.size());
        if (seed.startsWith(QStringLiteral("valid-"))) {
            EXPECT_EQ(outcome, lvfuzz::Outcome::accepted) << seed.toStdString();
            ++valid;
        } else if (seed.startsWith(QStringLiteral("broken-"))) {
            EXPECT_EQ(outcome, lvfuzz::Outcome::refused) << seed.toStdString();
            ++broken;
        }
    }
    EXPECT_GT(valid, 0);
    EXPECT_GT(broken, 0);
}

}  // namespace
