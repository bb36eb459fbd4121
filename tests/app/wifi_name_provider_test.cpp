// The host's Wi-Fi name, read through real child processes standing in for the wireless tools.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include "app/services/wifi_name_provider.h"
#include "tests/support/fake_clock.h"
#include "tests/support/wait_for.h"

using namespace lv;
using lvtest::waitFor;

namespace {

enum class Tool { answers, hangs, fails };

// A stand-in for one wireless tool: it writes its process id, then answers, hangs or fails.
QString writeTool(const QTemporaryDir& dir, const QString& name, Tool behaviour, const QString& output) {
    const QString path = dir.filePath(name);
    const QString pidFile = dir.filePath(name + ".pid");
    // The script writes its own process id ($$) to name.pid before anything else, so the test can
    // find the process even when it never answers; for a hanging tool `exec` makes the sleep keep
    // that same id.
    QString script = QStringLiteral("#!/bin/sh\necho $$ > '%1'\n").arg(pidFile);
    switch (behaviour) {
        // The output lands inside printf's single-quoted format, so callers pass a literal
        // backslash-n ("\\n" in C++) and printf turns it into a newline.
        case Tool::answers: script += QStringLiteral("printf '%1'\n").arg(output); break;
        case Tool::hangs: script += QStringLiteral("exec sleep 60\n"); break;
        case Tool::fails: script += QStringLiteral("exit 1\n"); break;
    }
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(script.toUtf8());
    f.close();
    // Owner execute permission lets the provider run the script straight by its path.
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

std::optional<qint64> pidOf(const QTemporaryDir& dir, const QString& name) {
    QFile f(dir.filePath(name + ".pid"));
    // No pid file means the tool has not started yet; an empty or half-written file also gives
    // nullopt, because toLongLong then clears ok.
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    bool ok = false;
    const qint64 pid = f.readAll().trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(pid) : std::nullopt;
}

// Gone, or a zombie not reaped yet: either way it no longer runs.
bool isRunning(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) return false;
    const QByteArray stat = status.readAll();
    // /proc/<pid>/stat reads like "123 (sleep) S …"; the name in parentheses may itself hold ')',
    // so the last one is taken and the state letter sits two bytes after it, past the space.
    const int close = stat.lastIndexOf(')');
    return close > 0 && stat.mid(close + 2, 1) != "Z";
}

}  // namespace

TEST(LinuxWifiNameProvider, AToolThatHangsIsKilledAtItsDeadlineAndCountsAsNoAnswer) {
    struct Case {
        const char* name;
        Tool iwgetid, nmcli;
        std::optional<QString> answer;
        int hungTools;
    };
    // hungTools counts the deadlines the test drives: "iwgetid fails, nmcli hangs" kills only
    // nmcli, so 1.
    const Case cases[] = {
        {"iwgetid answers", Tool::answers, Tool::hangs, QStringLiteral("Lumenvole-42"), 0},
        {"iwgetid hangs, nmcli answers", Tool::hangs, Tool::answers, QStringLiteral("Lumenvole-42"), 1},
        {"both hang", Tool::hangs, Tool::hangs, std::nullopt, 2},
        {"iwgetid fails, nmcli hangs", Tool::fails, Tool::hangs, std::nullopt, 1},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        QTemporaryDir dir;
        lvtest::FakeClock clock;
        // The provider times the tools on the fake clock, so a deadline passes only when the test
        // advances it.
        LinuxWifiNameProvider provider({&clock, writeTool(dir, "iwgetid", tc.iwgetid, "Lumenvole-42\\n"),
                                        writeTool(dir, "nmcli", tc.nmcli, "no:Other\\nyes:Lumenvole-42\\n")});
        const auto answer = provider.wifiName();

        std::vector<qint64> killed;
        const std::pair<const char*, Tool> tools[] = {{"iwgetid", tc.iwgetid}, {"nmcli", tc.nmcli}};
        // For each hanging tool in turn: wait for its pid, advance to one millisecond short of the
        // deadline and check it still runs, then advance the last millisecond.
        for (const auto& [tool, behaviour] : tools) {
            if (behaviour != Tool::hangs) continue;
            ASSERT_TRUE(waitFor([&, tool = tool] { return answer.isFinished() || pidOf(dir, tool); })) << tool << " started";
            // A finished answer means this tool was never started, as in "iwgetid answers", where
            // nmcli hangs but nothing is killed.
            if (answer.isFinished()) break;
            const qint64 pid = *pidOf(dir, tool);
            clock.advance(LinuxWifiNameProvider::kToolTimeoutMs - 1);
            // Lets whatever the clock advance posted run before the check.
            QCoreApplication::processEvents();
            EXPECT_TRUE(isRunning(pid)) << tool << " is left alone before its deadline";
            clock.advance(1);
            killed.push_back(pid);
        }
        ASSERT_TRUE(waitFor([&] { return answer.isFinished(); }));
        ASSERT_TRUE(answer.hasValue());
        EXPECT_EQ(answer.value(), tc.answer);
        EXPECT_EQ(static_cast<int>(killed.size()), tc.hungTools);
        // A zombie counts as stopped, so this passes once the process has ended, even before it is
        // reaped.
        for (const qint64 pid : killed) EXPECT_TRUE(waitFor([&] { return !isRunning(pid); })) << pid << " was killed";
        EXPECT_EQ(clock.activeTimers(), 0) << "no deadline outlives its tool";
    }
}
