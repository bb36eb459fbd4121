#include <gtest/gtest.h>

#include <QStringList>
#include <array>

#include "core/sim_frame/engine_payload.h"

using lv::EnginePayloadReduction;
using lv::reduceEnginePayloads;

TEST(EnginePayloadReduction, ReducesOneTicksPayloadsItemByItem) {
    using Drives = std::array<double, 4>;  // lf, lb, rf, rb
    struct Case {
        const char* what;
        QStringList payloads;
        int users;
        Drives drives;
        int speaker;
        std::vector<int> spikes;
        QStringList malformed;
    } cases[] = {
        {"a zero drive is not counted", {"lf:40;", "lf:0;"}, 0, {40, 0, 0, 0}, 0, {}, {}},
        {"the mean of the non-zero drives", {"lf:40;", "lf:20;"}, 0, {30, 0, 0, 0}, 0, {}, {}},
        {"a mean need not be whole", {"rb:40;rb:25;"}, 0, {0, 0, 0, 32.5}, 0, {}, {}},
        {"a negative mean gives 0", {"lf:-10;"}, 0, {0, 0, 0, 0}, 0, {}, {}},
        {"each direction on its own", {"lf:10;lb:20;rf:30;rb:40;"}, 0, {10, 20, 30, 40}, 0, {}, {}},
        {"the loudest speaker code", {"s:3;", "s:7;", "s:0;"}, 0, {}, 7, {}, {}},
        {"a negative speaker code stays 0", {"s:-4;"}, 0, {}, 0, {}, {}},
        {"spikes beyond the user neurons are ignored", {"n:0|1|0|1;"}, 3, {}, 0, {0, 1, 0}, {}},
        {"an empty entry means nothing", {"n:|1;"}, 3, {}, 0, {0, 1, 0}, {}},
        {"the largest value per neuron", {"n:1|0;", "n:0|2;"}, 2, {}, 0, {1, 2}, {}},
        {"an unknown key is skipped", {"x:5;lf:8;"}, 0, {8, 0, 0, 0}, 0, {}, {}},
        {"a trailing empty item is ignored", {"lf:8;;;"}, 0, {8, 0, 0, 0}, 0, {}, {}},
        {"a known key without a value is skipped alone", {"lf;rf:9;s:2"}, 0, {0, 0, 9, 0}, 2, {}, {"lf"}},
        {"a value that is not an integer is skipped alone",
         {"lf:4.5;lf:6;", "s:loud;"}, 0, {6, 0, 0, 0}, 0, {}, {"lf:4.5", "s:loud"}},
        {"a bad spike entry is skipped, the others read", {"n:1|x|1;"}, 3, {}, 0, {1, 0, 1}, {"n:1|x|1"}},
        {"blanks are not digits", {"lf: 5;"}, 0, {}, 0, {}, {"lf: 5"}},
        {"the engine's own form", {"lf:0;lb:0;rf:35;rb:0;s:0;n:0|1|0;"}, 3, {0, 0, 35, 0}, 0, {0, 1, 0}, {}},
        {"no payloads", {}, 2, {}, 0, {0, 0}, {}},
    };
    for (const auto& c : cases) {
        const EnginePayloadReduction r = reduceEnginePayloads(c.payloads, c.users);
        EXPECT_EQ((Drives{r.leftForward, r.leftBackward, r.rightForward, r.rightBackward}), c.drives) << c.what;
        EXPECT_EQ(r.speaker, c.speaker) << c.what;
        EXPECT_EQ(r.spikeValues, c.spikes.empty() ? std::vector<int>(c.users, 0) : c.spikes) << c.what;
        EXPECT_EQ(r.malformedItems.join(" | ").toStdString(), c.malformed.join(" | ").toStdString()) << c.what;
    }
}

TEST(EnginePayloadReduction, ALongBacklogOfLargeDrivesDoesNotOverflowItsSum) {
    QStringList backlog;
    for (int k = 0; k < 4000; ++k) backlog << "lf:2147483647;";
    EXPECT_EQ(reduceEnginePayloads(backlog, 0).leftForward, 2147483647.0);
    EXPECT_EQ(reduceEnginePayloads(QStringList{"lf:99999999999999;"}, 0).leftForward, 2147483647.0)
        << "a drive beyond an int counts as the largest int";
}
