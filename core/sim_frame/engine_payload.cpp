/*
 * Folds engine payload strings of semicolon-separated key:value items into one reduction. The
 * drive keys lf, lb, rf and rb are averaged over their non-zero values, s keeps the largest
 * speaker value, and n carries pipe-separated spike values kept as a per-neuron maximum;
 * unparsable items are recorded as malformed and unknown keys are skipped. finish moves the result
 * out, so it is called once after the last add.
 */
#include "core/sim_frame/engine_payload.h"

#include <algorithm>
#include <limits>
#include <optional>

namespace lv {
namespace {

// A decimal integer, optionally signed, with nothing around it.
std::optional<long long> parseInteger(QStringView text) {
    if (text.isEmpty()) return std::nullopt;
    bool ok = false;
    const long long value = text.toLongLong(&ok, 10);
    if (!ok) return std::nullopt;
    // toLongLong accepts blanks around the digits; the engine never writes them.
    if (text.front().isSpace() || text.back().isSpace()) return std::nullopt;
    return value;
}

int clampToInt(long long value) {
    return static_cast<int>(std::clamp<long long>(value, std::numeric_limits<int>::min(),
                                                  std::numeric_limits<int>::max()));
}

}  // namespace

double EnginePayloadReducer::Mean::value() const {
    if (count == 0) return 0.0;
    const double mean = static_cast<double>(sum) / static_cast<double>(count);
    // A negative mean reads as 0: drives of -10 and 4 average to -3.0, reported as 0.0.
    return mean < 0 ? 0.0 : mean;
}

EnginePayloadReducer::EnginePayloadReducer(int userNeuronCount) {
    // A negative count gives no slots, so every spike value is dropped.
    result_.spikeValues.assign(std::max(userNeuronCount, 0), 0);
}

void EnginePayloadReducer::add(QStringView payload) {
    for (QStringView item : payload.tokenize(u';'))
        if (!item.isEmpty()) addItem(item);
}

void EnginePayloadReducer::addItem(QStringView item) {
    const qsizetype colon = item.indexOf(u':');
    const QStringView key = colon < 0 ? item : item.left(colon);
    // An item without a colon gets a null value, which parseInteger refuses, so a bare drive or s
    // key counts as malformed.
    const QStringView value = colon < 0 ? QStringView() : item.mid(colon + 1);
    static constexpr char16_t kDriveKeys[4][3] = {u"lf", u"lb", u"rf", u"rb"};

    for (int k = 0; k < 4; ++k) {
        if (key != QStringView(kDriveKeys[k])) continue;
        const auto drive = parseInteger(value);
        // A zero drive is neither summed nor counted, so it cannot pull the mean down: 0, 6 and 10
        // average to 8.
        if (!drive) {
            result_.malformedItems << item.toString();
        } else if (*drive != 0) {
            // Each drive fits an int; the sum of a long backlog may not.
            drives_[k].sum += std::clamp<long long>(*drive, std::numeric_limits<int>::min(),
                                                    std::numeric_limits<int>::max());
            ++drives_[k].count;
        }
        return;
    }
    if (key == u"s") {
        const auto speaker = parseInteger(value);
        if (!speaker)
            result_.malformedItems << item.toString();
        else
            result_.speaker = std::max(result_.speaker, clampToInt(*speaker));
        return;
    }
    if (key == u"n") {
        if (colon < 0) {
            result_.malformedItems << item.toString();
            return;
        }
        const int users = static_cast<int>(result_.spikeValues.size());
        int t = 0;
        bool reported = false;
        for (QStringView entry : value.tokenize(u'|')) {
            // Entries past the user neuron count are dropped, but each entry, empty or not, takes
            // its position: n:|5 sets neuron 1. An item with several bad entries is recorded once.
            if (t >= users) break;
            if (!entry.isEmpty()) {
                const auto spike = parseInteger(entry);
                if (spike)
                    result_.spikeValues[t] = std::max(result_.spikeValues[t], clampToInt(*spike));
                else if (!reported)
                    result_.malformedItems << item.toString(), reported = true;
            }
            ++t;
        }
    }
    // Any other key belongs to no one here.
}

EnginePayloadReduction EnginePayloadReducer::finish() {
    result_.leftForward = drives_[0].value();
    result_.leftBackward = drives_[1].value();
    result_.rightForward = drives_[2].value();
    result_.rightBackward = drives_[3].value();
    return std::move(result_);
}

}  // namespace lv
