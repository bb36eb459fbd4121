#include <gtest/gtest.h>

#include "persistence/brain_file_handler.h"
#include "tests/app/documents/document_page.h"
#include "tests/core/brain_codec/sample_brain.h"

// Files opened from the operating system reach the page's load pipeline.

using namespace lv;
using lvtest::DocumentPage;

TEST(FileOpen, AFileOpenedBeforeThePageIsLoadedHalfASecondAfterItRegisters) {
    DocumentPage p;
    QTemporaryDir elsewhere;
    const auto write = [&](const QString& name, const Json& document) {
        QFile file(elsewhere.filePath(name));
        file.open(QIODevice::WriteOnly);
        file.write(QByteArray::fromStdString(document.dump()));
        return file.fileName();
    };
    const QString first = write("first.brain", lvtest::SampleBrain(1, 0).v2());
    const QString second = write("second.brain", lvtest::SampleBrain(3, 2).v2());
    BrainFileHandler handler({[&p] { return p.folder(); }, &p.harness.clock, [](const QString&) {}});
    handler.handleMethodCall("openFile", first);
    handler.handleMethodCall("openFile", second);

    handler.registerCallback([&p](const QString& name, const QString& path) { p.page.selectSavedBrain(name, path); });
    p.harness.clock.advance(499);
    EXPECT_EQ(p.userNeurons(), 0);
    p.harness.clock.advance(1);
    p.afterLoad();
    EXPECT_EQ(p.userNeurons(), 3) << "only the last file is kept";
    EXPECT_EQ(p.page.document.selectedFileName, "second");
    EXPECT_EQ(p.page.document.brainStatusMap->at("currentFileName").toString(), p.folder() + "/second.brain");
    EXPECT_TRUE(QFile::exists(p.folder() + "/second.brain")) << "the file was copied into the brains' folder";
}
