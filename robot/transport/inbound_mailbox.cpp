/*
 * Keeps the worker's reports until the owner's thread takes them, and drops a waiting telemetry
 * frame when a newer one with the same state key arrives. stateKey classifies a frame before the
 * lock is taken; put replaces the stale frame, keeps the bound and wakes the owner once per take;
 * take drains everything oldest first; close ends both intake and wakes.
 */
#include "robot/transport/inbound_mailbox.h"

#include <QStringList>
#include <algorithm>
#include <utility>

namespace lv {
namespace {

// Three characters: stateKey skips them and reads the three flag characters that follow.
constexpr auto kMotionFlags = " i:";

bool isReading(const QString& field) {
    bool ok = false;
    // Only the text before any ';' in a field has to parse as a number.
    field.section(QLatin1Char(';'), 0, 0).trimmed().toDouble(&ok);
    return ok;
}

}  // namespace

QString InboundMailbox::stateKey(const QString& frame) {
    if (frame.contains(QLatin1Char('V'))) return {};
    QString rest = frame;
    QString flags;
    if (const auto at = rest.indexOf(QLatin1String(kMotionFlags)); at >= 0) {
        // For "M:440;D:12 i:101", flags become "101" and rest "M:440;D:12", so the key is
        // "M:D:|101"; frames differing only in flags never replace each other.
        flags = rest.mid(at + 3, 3);
        rest.remove(at, 3 + flags.size());
    }
    rest = rest.trimmed();
    if (rest.isEmpty()) return flags.size() == 3 ? QStringLiteral("i:") + flags : QString();

    QString items;
    bool readings = true;
    for (const QString& part : rest.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString item = part.trimmed();
        if (item.size() < 2 || item[1] != QLatin1Char(':') || !QStringLiteral("MDB").contains(item[0])) {
            readings = false;
            break;
        }
        items += item.left(2);
    }
    if (readings && !items.isEmpty()) return items + QLatin1Char('|') + flags;
    const QStringList fields = rest.split(QLatin1Char(','));
    // Four comma-separated numbers are a version-one reading, one key per set of flags.
    if (fields.size() == 4 && std::all_of(fields.begin(), fields.end(), isReading))
        return QStringLiteral("1:|") + flags;
    return {};
}

void InboundMailbox::put(const RobotTransportMessage& message) {
    const QString key = message.isFrame() ? stateKey(message.text) : QString();
    QMutexLocker lock(&mutex_);
    if (closed_) return;
    if (!key.isEmpty()) {
        // Back to the last control report at most: a state never crosses one.
        for (auto it = waiting_.rbegin(); it != waiting_.rend() && it->message.isFrame(); ++it) {
            if (it->key != key) continue;
            // The base of the next reverse iterator addresses this element; only the newest match
            // is dropped, at most one per put.
            waiting_.erase(std::next(it).base());
            ++dropped_;
            break;
        }
    }
    // Control reports are never dropped here, so with only they waiting the deque can grow past
    // the bound.
    if (message.isFrame() && waiting_.size() >= kMaxWaiting) {
        const auto oldest =
            std::find_if(waiting_.begin(), waiting_.end(), [](const Waiting& w) { return w.message.isFrame(); });
        if (oldest != waiting_.end()) {
            waiting_.erase(oldest);
            ++dropped_;
        }
    }
    waiting_.push_back({message, key});
    // Under the lock, so a close() on the owner's thread waits for a wake in progress.
    if (!std::exchange(wakePending_, true) && wake_) wake_();
}

std::deque<RobotTransportMessage> InboundMailbox::take() {
    QMutexLocker lock(&mutex_);
    std::deque<RobotTransportMessage> taken;
    for (Waiting& waiting : waiting_) taken.push_back(std::move(waiting.message));
    waiting_.clear();
    wakePending_ = false;
    return taken;
}

std::int64_t InboundMailbox::dropped() const {
    QMutexLocker lock(&mutex_);
    return dropped_;
}

void InboundMailbox::close() {
    QMutexLocker lock(&mutex_);
    closed_ = true;
    waiting_.clear();
    wake_ = nullptr;
}

}  // namespace lv
