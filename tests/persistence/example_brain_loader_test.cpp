#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "persistence/example_brain_loader.h"

using namespace lv;

namespace {

QString info(const BrainInfoMap& map) {
    QStringList parts;
    for (const auto& [key, value] : map) parts << key + "=" + value;
    return parts.join("; ");
}

}  // namespace

TEST(ExampleBrainInfo, TagsTitlesAndFallbacks) {
    struct Case {
        const char* name;
        QString content;
        QString expected;
    };
    const QString nodes =
        R"("nodes":[{"valKey":"a","index":1},{"valKey":"b","index":2},{"valKey":"c","index":13},{"valKey":"d","index":0}])";
    const Case cases[] = {
        {"no nodes, no edges", "{}", "complexity=0; tags=; title=walk; description=Example Brain"},
        {"only connected nodes count", "{" + nodes + R"(,"edges":["a_#_c","b_#_c"]})",
         "complexity=6; tags=Camera Target; title=walk; description=Example Brain"},
        {"three parts are no edge", "{" + nodes + R"(,"edges":["d_#_c_#_a"]})",
         "complexity=5; tags=; title=walk; description=Example Brain"},
        {"remote control and info", "{" + nodes +
             R"(,"edges":["c_#_d"],"mapRemoteControlNeuron":{"c":"W"},"info":{"title":"T","description":"D","timestamp":"2026"}})",
         "complexity=5; tags=Distance,Remote Control; title=T; description=D; timestamp=2026"},
        {"null title", R"({"info":{"title":null}})", "complexity=0; tags=; title=walk; description=Example Brain"},
        {"info not an object", R"({"nodes":[],"info":7})", "complexity=0; tags=; title=walk; description=Example Brain"},
        {"not JSON", "nonsense", "title=walk; description=Example Brain; complexity=0"},
        {"index not whole", R"({"nodes":[{"valKey":"a","index":1.5}],"edges":["a_#_a"]})",
         "complexity=0; title=walk; description=Example Brain"},
    };
    for (const auto& c : cases) EXPECT_EQ(info(_extractBrainInfo(c.content, "walk.brain")), c.expected) << c.name;
}

TEST(ExampleBrainLoader, CopiesEveryExampleIntoTheCacheInOrder) {
    QTemporaryDir root;
    const QString examples = root.filePath("assets/example brains");
    QDir().mkpath(examples);
    const auto write = [&](const QString& name, const QByteArray& content) {
        QFile f(examples + "/" + name);
        f.open(QIODevice::WriteOnly);
        f.write(content);
    };
    write("Beta.brain", R"({"info":{"title":"Beta"}})");
    write("Alpha%20One.brain", "not json");
    write("notes.txt", "ignored");
    const QString cache = root.filePath("support/example_brains_cache");
    QDir().mkpath(cache);
    QFile stale(cache + "/Beta.brain");
    stale.open(QIODevice::WriteOnly);
    stale.write("old copy");
    stale.close();

    std::vector<BrainInfoMap> infos{BrainInfoMap{}};
    const auto files = loadExampleBrains(infos, {examples, cache});
    ASSERT_TRUE(files.isFinished());
    EXPECT_EQ(files.value(), (QStringList{cache + "/Alpha One.brain", cache + "/Beta.brain"}));
    ASSERT_EQ(infos.size(), 2u);
    EXPECT_EQ(infos[0].at("title"), "Alpha One");
    EXPECT_EQ(infos[1].at("title"), "Beta");
    QFile copy(cache + "/Beta.brain");
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), R"({"info":{"title":"Beta"}})") << "an older copy is replaced";
}
