// The COCO detector set-up installs, on a labelled set of real photos that
// set-up unpacks from Debian's packages (scripts/fetch-test-photos) and on a
// few scenes made here, at two framings: the photo as it is, and as the
// robot's camera frames it (320 x 240, filled and cropped, JPEG, as the
// simulated robot streams a photo).
//
// Each photo is looked at as a camera stream of it settles: the running
// luminance at the photo's own mean, so the tone curve and the adaptive
// threshold are those of the thousandth frame, not of the first. Prints, per
// photo and framing, the expected classes found (hits), those not found
// (misses) and what was found that is not in the photo (false detections),
// with the manifest's confidence bounds and suppression threshold; then the
// same counts for other bounds, so the choice can be seen beside its
// neighbours.
#include <benchmark/benchmark.h>

#include <QFile>
#include <QImage>
#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

#include "tools/robot-sim/mjpeg_endpoint.h"
#include "vision/detector/candidate_decode.h"
#include "vision/detector/detector.h"
#include "vision/detector/frame_enhancement.h"
#include "vision/detector/letterbox.h"
#include "vision/detector/tflite_interpreter.h"
#include "vision/model_manifest.h"
#include "vision/model_package.h"

namespace {

// What is in each photo: the classes a user aims an eye at (every one must be
// found) and the classes also truly there, small or in the background, whose
// detection is no fault. A photo without expected classes holds no COCO
// object: anything found there is a false detection, unless tolerated.
struct LabelledPhoto {
    const char* folder;  // "darknet" or "scenes"
    const char* file;
    const char* what;
    std::vector<QString> expected;
    std::vector<QString> tolerated;
};

const std::vector<LabelledPhoto>& labelledPhotos() {
    static const std::vector<LabelledPhoto> photos = {
        {"darknet", "dog.jpg", "a dog beside a bicycle, a pickup behind", {"dog", "bicycle"}, {"car", "truck"}},
        {"darknet", "horses.jpg", "horses in a field", {"horse"}, {}},
        {"darknet", "kite.jpg", "kites over a beach, people", {"kite"}, {"person"}},
        {"darknet", "person.jpg", "a woman, her dog, a horse", {"person", "dog", "horse"}, {}},
        {"darknet", "giraffe.jpg", "a giraffe and a zebra", {"giraffe", "zebra"}, {}},
        {"darknet", "eagle.jpg", "an eagle", {"bird"}, {}},
        {"scenes", "astronaut.png", "an astronaut's portrait", {"person"}, {}},
        {"scenes", "camera.png", "a cameraman on a lawn (grey)", {"person"}, {}},
        {"scenes", "chelsea.png", "a cat's face", {"cat"}, {}},
        {"scenes", "coffee.png", "a cup of coffee on a saucer", {"cup"}, {"spoon", "bowl", "dining table"}},
        {"scenes", "motorcycle.png", "a motorcycle in a garage", {"motorcycle"}, {}},
        {"scenes", "grace_hopper.jpg", "an officer's portrait", {"person"}, {"tie"}},
        {"darknet", "scream.jpg", "a painting of a figure on a bridge", {}, {"person"}},
        {"scenes", "coins.png", "old coins on black (grey)", {}, {}},
        {"scenes", "page.png", "a printed page (grey)", {}, {}},
        {"scenes", "text.png", "handwriting on a board (grey)", {}, {}},
        {"scenes", "brick.png", "a brick wall (grey)", {}, {}},
        {"scenes", "grass.png", "grass (grey)", {}, {}},
        {"scenes", "gravel.png", "gravel (grey)", {}, {}},
        {"scenes", "moon.png", "the moon's surface (grey)", {}, {}},
        {"scenes", "hubble_deep_field.jpg", "a deep sky field", {}, {}},
        {"scenes", "retina.jpg", "a retina", {}, {}},
        {"scenes", "ihc.png", "stained tissue", {}, {}},
        {"scenes", "rocket.jpg", "a rocket on its pad at dusk", {}, {}},
        {"scenes", "china.jpg", "a temple over a lake", {}, {"boat"}},
        {"scenes", "flower.jpg", "a dahlia", {}, {}},
        {"scenes", "clouds.jpg", "sky, clouds, bare branches (small)", {}, {}},
        {"scenes", "castle.jpg", "castle walls over trees (small)", {}, {}},
        {"scenes", "windmill.jpg", "a windmill (small)", {}, {}},
        {"scenes", "playground.jpg", "a playground slide (small)", {}, {}},
        {"scenes", "blackberries.jpg", "blackberries on a bramble (small)", {}, {}},
        {"scenes", "gorilla.jpg", "a gorilla on grass (small)", {}, {}},
        {"scenes", "helicopter.jpg", "a helicopter over a sailing boat (small)", {}, {"boat", "airplane"}},
    };
    return photos;
}

// Scenes made here: what a camera sees with no object before it.
std::vector<std::pair<QString, QImage>> madeScenes() {
    std::vector<std::pair<QString, QImage>> scenes;
    QImage black(640, 480, QImage::Format_RGB888);
    black.fill(Qt::black);
    scenes.emplace_back("black", black);
    QImage wall(640, 480, QImage::Format_RGB888);  // a painted wall under a lamp
    for (int y = 0; y < wall.height(); ++y)
        for (int x = 0; x < wall.width(); ++x) {
            const int light = 40 - (x + y) / 28;
            wall.setPixelColor(x, y, QColor(190 + light, 180 + light, 160 + light));
        }
    scenes.emplace_back("plain wall", wall);
    QImage noise(640, 480, QImage::Format_RGB888);
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int y = 0; y < noise.height(); ++y) {
        uchar* row = noise.scanLine(y);
        for (int x = 0; x < noise.width() * 3; ++x) row[x] = static_cast<uchar>(byte(rng));
    }
    scenes.emplace_back("noise", noise);
    QImage sky(640, 480, QImage::Format_RGB888);  // clear sky, paler towards the horizon
    for (int y = 0; y < sky.height(); ++y)
        for (int x = 0; x < sky.width(); ++x) sky.setPixelColor(x, y, QColor(90 + y / 4, 150 + y / 6, 230));
    scenes.emplace_back("sky", sky);
    return scenes;
}

struct Seen {
    QString label;
    double score;
};

// A photo as a settled camera stream of it sees it: every detection kept by
// suppression down to a floor under any bound tried, and the luminance the
// adaptive threshold follows.
struct Look {
    std::vector<Seen> kept;
    double luminance = 0;
};

class SettledDetector {
public:
    explicit SettledDetector(const lv::VisionModelPackage& package)
        : manifest_(*package.manifest), interpreter_(lv::Detector::loadModel(package)) {
        interpreter_->allocateTensors();
        size_ = interpreter_->inputShape(0).at(1);
        input_.resize(static_cast<std::size_t>(size_) * size_ * 3);
        output0_.resize(static_cast<std::size_t>(manifest_.expectedChannels) * manifest_.anchors);
        const auto shape1 = interpreter_->outputShape(1);
        output1_.resize(static_cast<std::size_t>(shape1.at(1)) * shape1.at(2) * shape1.at(3));
        labels_ = manifest_.detectorClassNames();
    }

    Look look(const QImage& image, double iou) {
        // The detector's own steps (DetectorServer::analyseImage), with the
        // running luminance at its fixed point: the frame's mean luma.
        const auto g = lv::VisionLetterboxGeometry::calculate(size_, image.height(), image.width());
        const QImage resized = image.width() == g.resizedWidth && image.height() == g.resizedHeight
                                   ? image
                                   : image.scaled(g.resizedWidth, g.resizedHeight, Qt::IgnoreAspectRatio,
                                                  Qt::FastTransformation);
        Look look;
        look.luminance = lv::fillModelInput(resized, g, size_, false, lv::buildEnhancementTable(127), input_) /
                         (double(g.resizedWidth) * g.resizedHeight);
        lv::fillModelInput(resized, g, size_, false, lv::buildEnhancementTable(look.luminance), input_);
        interpreter_->copyToInput(0, input_);
        interpreter_->invoke();
        interpreter_->copyFromOutput(0, output0_);
        interpreter_->copyFromOutput(1, output1_);
        auto decoded = lv::decodeVisionCandidates(manifest_.boxChannels, labels_, g, false, manifest_.maskCoefficients,
                                                  size_, kFloor, manifest_.anchors, manifest_.expectedChannels,
                                                  output0_);
        std::stable_sort(decoded.candidates.begin(), decoded.candidates.end(),
                         [](const lv::Recognition& a, const lv::Recognition& b) { return a.score > b.score; });
        const lv::MaskPrototypes prototypes{manifest_.prototypeHeight, manifest_.maskCoefficients, false, output1_};
        // Suppression among the kept ones only ever removes a lower score, so
        // what a higher threshold keeps is what is kept here, above it.
        for (const auto& r : lv::suppressAndMask(decoded.candidates, iou, prototypes, g, size_))
            look.kept.push_back({r.label, r.score});
        return look;
    }

    static constexpr double kFloor = 0.2;

private:
    const lv::VisionModelManifest& manifest_;
    std::shared_ptr<lv::TfliteInterpreter> interpreter_;
    int size_ = 0;
    std::vector<float> input_, output0_, output1_;
    QStringList labels_;
};

struct Verdict {
    std::vector<QString> hits, misses;
    std::vector<Seen> falses, tolerated;
};

Verdict judge(const Look& look, double threshold, const std::vector<QString>& expected,
              const std::vector<QString>& tolerated) {
    Verdict v;
    std::vector<Seen> found;
    for (const Seen& s : look.kept)
        if (s.score > threshold) found.push_back(s);
    for (const QString& e : expected)
        (std::any_of(found.begin(), found.end(), [&](const Seen& s) { return s.label == e; }) ? v.hits : v.misses)
            .push_back(e);
    for (const Seen& s : found) {
        const auto in = [&](const std::vector<QString>& list) {
            return std::find(list.begin(), list.end(), s.label) != list.end();
        };
        if (in(expected)) continue;
        (in(tolerated) ? v.tolerated : v.falses).push_back(s);
    }
    return v;
}

// Classes with the best score each had, if any above the floor.
QString bestText(const Look& look, const std::vector<QString>& labels) {
    QStringList parts;
    for (const QString& label : labels) {
        double best = 0;
        for (const Seen& s : look.kept)
            if (s.label == label) best = std::max(best, s.score);
        parts << (best > 0 ? QStringLiteral("%1 %2").arg(label).arg(best, 0, 'f', 2) : label);
    }
    return parts.join(", ");
}

QString seenText(const std::vector<Seen>& seen) {
    QStringList parts;
    for (const Seen& s : seen) parts << QStringLiteral("%1 %2").arg(s.label).arg(s.score, 0, 'f', 2);
    return parts.join(", ");
}

// One photo at one framing, ready to judge at any bounds.
struct Sample {
    QString name, framing, what;
    const LabelledPhoto* photo = nullptr;  // none for a made scene
    Look look;
};

void BM_CocoLabelledPhotos(benchmark::State& state) {
    const auto loaded =
        lv::loadVisionModelPackageFrom(std::make_shared<lv::FileAssetBundle>(QStringLiteral(LV_SOURCE_ROOT)));
    if (!loaded.hasValue()) {
        state.SkipWithError("no detector package: run scripts/setup");
        return;
    }
    const lv::VisionModelPackage package = loaded.value();
    const lv::VisionModelManifest& m = *package.manifest;
    SettledDetector detector(package);

    // Every photo at both framings, each once per suppression threshold tried.
    const std::vector<double> ious = {m.nmsIouThreshold, 0.35, 0.55};
    std::vector<std::vector<Sample>> byIou(ious.size());
    const std::vector<QString> empty;
    for (auto _ : state) {
        for (const LabelledPhoto& p : labelledPhotos()) {
            const QString folder = QString::fromUtf8(p.folder) == "darknet" ? QStringLiteral(LV_TEST_PHOTOS)
                                                                             : QStringLiteral(LV_SCENE_PHOTOS);
            const QImage full(folder + "/" + p.file);
            if (full.isNull()) {
                state.SkipWithError(qPrintable("missing " + folder + "/" + p.file + ": run scripts/setup"));
                return;
            }
            const QImage robot = QImage::fromData(lv::sim::MjpegEndpoint::makePictureFrame(full));
            for (std::size_t k = 0; k < ious.size(); ++k) {
                byIou[k].push_back({p.file, "full", p.what, &p, detector.look(full, ious[k])});
                byIou[k].push_back({p.file, "320x240", p.what, &p, detector.look(robot, ious[k])});
            }
        }
        for (const auto& [name, image] : madeScenes()) {
            const QImage robot = QImage::fromData(lv::sim::MjpegEndpoint::makePictureFrame(image));
            for (std::size_t k = 0; k < ious.size(); ++k) {
                byIou[k].push_back({name, "full", "made here", nullptr, detector.look(image, ious[k])});
                byIou[k].push_back({name, "320x240", "made here", nullptr, detector.look(robot, ious[k])});
            }
        }
    }

    const auto thresholdOf = [](const Sample& s, double minimum, double maximum) {
        return lv::adaptiveConfidenceThreshold(s.look.luminance, minimum, maximum);
    };
    std::printf("\nThe COCO detector on the labelled photos, settled stream; confidence %.2f..%.2f, "
                "suppression IoU %.2f\n",
                m.confidenceMinimum, m.confidenceMaximum, m.nmsIouThreshold);
    std::printf("%-22s %-8s %5s  %-28s %-20s %-30s %s\n", "photo", "framing", "thr", "hits", "misses", "false detections",
                "also there");
    int hits = 0, misses = 0, falses = 0, freeWithFalse = 0, freeCount = 0;
    for (const Sample& s : byIou[0]) {
        const double t = thresholdOf(s, m.confidenceMinimum, m.confidenceMaximum);
        const Verdict v = judge(s.look, t, s.photo ? s.photo->expected : empty, s.photo ? s.photo->tolerated : empty);
        std::printf("%-22s %-8s %5.3f  %-28s %-20s %-30s %s\n", qPrintable(s.name), qPrintable(s.framing), t,
                    qPrintable(bestText(s.look, v.hits)), qPrintable(bestText(s.look, v.misses)),
                    qPrintable(seenText(v.falses)), qPrintable(seenText(v.tolerated)));
        hits += static_cast<int>(v.hits.size());
        misses += static_cast<int>(v.misses.size());
        falses += static_cast<int>(v.falses.size());
        if (!s.photo || s.photo->expected.empty()) {
            ++freeCount;
            freeWithFalse += v.falses.empty() ? 0 : 1;
        }
    }
    std::printf("total: %d hits, %d misses, %d false detections; %d of %d object-free frames with one\n", hits, misses,
                falses, freeWithFalse, freeCount);

    // Other bounds at the manifest's suppression threshold, then other
    // suppression thresholds at the manifest's bounds: misses, false
    // detections and object-free frames with one, at full size and at 320 x 240.
    std::printf("\n%-11s %5s  %-28s %-28s %s\n", "confidence", "IoU", "full: miss/false/free-false",
                "320x240: miss/false/free-false", "missed");
    std::vector<std::pair<std::pair<double, double>, std::size_t>> settings;
    for (int lo = 30; lo <= 55; lo += 5)
        for (int hi = lo + 5; hi <= 65; hi += 5) settings.push_back({{lo / 100.0, hi / 100.0}, 0});
    for (std::size_t k = 1; k < ious.size(); ++k) settings.push_back({{m.confidenceMinimum, m.confidenceMaximum}, k});
    for (const auto& [bound, k] : settings) {
        const auto [lo, hi] = bound;
        int count[2][3] = {};
        QStringList missed;
        for (const Sample& s : byIou[k]) {
            const Verdict v = judge(s.look, thresholdOf(s, lo, hi), s.photo ? s.photo->expected : empty,
                                    s.photo ? s.photo->tolerated : empty);
            const bool full = s.framing == "full";
            int* c = count[full ? 0 : 1];
            for (const QString& label : v.misses) missed << (full ? "" : "(320x240) ") + s.name + " " + label;
            c[0] += static_cast<int>(v.misses.size());
            c[1] += static_cast<int>(v.falses.size());
            c[2] += (!s.photo || s.photo->expected.empty()) && !v.falses.empty() ? 1 : 0;
        }
        std::printf("%.2f..%.2f   %4.2f  %3d / %3d / %3d               %3d / %3d / %3d                %s\n", lo, hi,
                    ious[k], count[0][0], count[0][1], count[0][2], count[1][0], count[1][1], count[1][2],
                    qPrintable(missed.join(", ")));
    }
    std::fflush(stdout);
    state.counters["hits"] = hits;
    state.counters["misses"] = misses;
    state.counters["false_detections"] = falses;
    state.counters["object_free_frames_with_false"] = freeWithFalse;
}

}  // namespace

BENCHMARK(BM_CocoLabelledPhotos)->Iterations(1)->Unit(benchmark::kMillisecond);
