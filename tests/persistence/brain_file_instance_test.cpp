#include <gtest/gtest.h>

#include <cstring>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QTemporaryDir>
#include <QUuid>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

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

TEST(BrainFileInstance, ASocketLeftByACrashedStartIsTakenOverAndFilesReachTheNextStart) {
    // A start that crashed leaves its socket file bound with nobody listening.
    const QString name = uniqueName();
    const QByteArray file = QFile::encodeName(QDir(QDir::tempPath()).absoluteFilePath(name));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(static_cast<std::size_t>(file.size()), sizeof(address.sun_path));
    std::memcpy(address.sun_path, file.constData(), static_cast<std::size_t>(file.size()));
    const int leftOver = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(leftOver, 0);
    ASSERT_EQ(::bind(leftOver, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
    ::close(leftOver);
    ASSERT_TRUE(QFile::exists(QString::fromLocal8Bit(file)));

    EXPECT_FALSE(BrainFileInstanceChannel::forwardToRunning(name, {"a.brain"}, "/tmp", 200))
        << "nobody runs behind the left-over socket";
    QStringList received;
    BrainFileInstanceChannel next([&](const QString& path) { received << path; });
    ASSERT_TRUE(next.listen(name)) << "the left-over socket does not keep the next start from taking files";
    ASSERT_TRUE(BrainFileInstanceChannel::forwardToRunning(name, {"late.brain"}, "/home/me"));
    pumpUntil([&] { return !received.isEmpty(); });
    EXPECT_EQ(received, QStringList{"/home/me/late.brain"});
}

TEST(BrainFileInstance, StartsOverDifferentDocumentsFoldersNeverHandFilesToEachOther) {
    QTemporaryDir root;
    QDir().mkpath(root.filePath("a/Documents"));
    QDir().mkpath(root.filePath("b/Documents"));
    const QString a = BrainFileInstanceChannel::serverNameFor("me", root.filePath("a/Documents"));
    const QString b = BrainFileInstanceChannel::serverNameFor("me", root.filePath("b/Documents"));
    EXPECT_NE(a, b);
    EXPECT_NE(a, BrainFileInstanceChannel::serverNameFor("you", root.filePath("a/Documents")));
    EXPECT_EQ(a, BrainFileInstanceChannel::serverNameFor("me", root.filePath("a/../a/Documents/")))
        << "one folder, however it is written";

    QStringList toA, toB;
    BrainFileInstanceChannel first([&](const QString& path) { toA << path; });
    BrainFileInstanceChannel second([&](const QString& path) { toB << path; });
    ASSERT_TRUE(first.listen(a));
    ASSERT_TRUE(second.listen(b)) << "both run, each with its own brains";
    ASSERT_TRUE(BrainFileInstanceChannel::forwardToRunning(b, {"walker.brain"}, "/home/me"));
    pumpUntil([&] { return !toB.isEmpty(); });
    EXPECT_EQ(toB, QStringList{"/home/me/walker.brain"});
    EXPECT_TRUE(toA.isEmpty());
}

TEST(BrainFileInstance, APathThatCannotTravelIsReportedAndTheRestArrive) {
    const QString name = uniqueName();
    QStringList received;
    BrainFileInstanceChannel running([&](const QString& path) { received << path; });
    ASSERT_TRUE(running.listen(name));

    const auto result =
        BrainFileInstanceChannel::forwardToRunning(name, {"one.brain", "line\nbreak.brain", "two.brain"}, "/home/me");
    EXPECT_TRUE(result.answered);
    EXPECT_FALSE(result) << "not everything was handed over";
    EXPECT_EQ(result.unsent, QStringList{"/home/me/line\nbreak.brain"});
    pumpUntil([&] { return received.size() == 2; });
    EXPECT_EQ(received, (QStringList{"/home/me/one.brain", "/home/me/two.brain"}));
}
