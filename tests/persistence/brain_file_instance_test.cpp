#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QUuid>

#include "persistence/brain_file_instance.h"

using namespace lv;

namespace {

QString uniqueName() { return QStringLiteral("lumenvole-test-") + QUuid::createUuid().toString(QUuid::Id128); }

// Lets the running side read what arrived; a bounded number of rounds.
void pumpUntil(const std::function<bool()>& done) {
    for (int round = 0; round < 200 && !done(); ++round) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

}  // namespace

TEST(BrainFileInstance, ASecondStartForwardsItsPathsToTheRunningOne) {
    const QString name = uniqueName();
    QStringList received;
    BrainFileInstanceChannel running([&](const QString& path) { received << path; });
    ASSERT_TRUE(running.listen(name));

    ASSERT_TRUE(BrainFileInstanceChannel::forwardToRunning(name, {"walker.brain", "/abs/other.brain"}, "/home/me"));
    pumpUntil([&] { return received.size() == 2; });
    EXPECT_EQ(received, (QStringList{"/home/me/walker.brain", "/abs/other.brain"}));

    BrainFileInstanceChannel second([](const QString&) {});
    EXPECT_FALSE(second.listen(name)) << "only one instance listens";
}

TEST(BrainFileInstance, WithoutARunningInstanceNothingIsSentAndTheNextStartListens) {
    const QString name = uniqueName();
    EXPECT_FALSE(BrainFileInstanceChannel::forwardToRunning(name, {"a.brain"}, "/tmp", 200));
    {
        BrainFileInstanceChannel ended([](const QString&) {});
        ASSERT_TRUE(ended.listen(name));
    }
    BrainFileInstanceChannel next([](const QString&) {});
    EXPECT_TRUE(next.listen(name)) << "the name of an instance that ended is free for the next start";
}
