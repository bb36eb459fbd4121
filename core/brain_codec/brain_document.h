#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <cstdint>
#include <string>
#include <vector>

#include "core/brain_codec/brain_annotation.h"
#include "core/brain_codec/brain_json.h"

namespace lv {

// One element of "nodes".
struct BrainNodeEntry {
    std::string valKey;
    std::string annKey;
    std::int64_t index = 0;
    double x = 0.0;
    double y = 0.0;

    // The first annotation key a node ever had wins: the page's mapping for
    // its current key text, else the key text it was loaded under, else the
    // current key text.
    static std::string chooseAnnKey(const std::string* mappedAnnotationKey, const std::string& loadedValKey,
                                    const std::string& currentKeyText);

    // "color" repeats "position"; the version-1 form adds "shape" last.
    Json toJson() const;
};

struct BrainDendriteEntry {
    double angle = 0.0;
    bool hasSecondLevel = false;
    Json sinapseSecondLevel = Json::array();
    double xFirstLevel = 0.0, xSecondLevel = 0.0, xTriangleFirstLevel = 0.0, xTriangleSecondLevel = 0.0;
    double yFirstLevel = 0.0, ySecondLevel = 0.0, yTriangleFirstLevel = 0.0, yTriangleSecondLevel = 0.0;

    Json toJson() const;
};

struct BrainNucleus {
    double x = 0.0, y = 0.0, width = 30.0, height = 30.0;
};

// The undisturbed drawing of one neuron, as created.
struct BrainDrawnNeuronTemplate {
    double arrowSize = 1.0;
    std::vector<BrainDendriteEntry> dendrites;
    double centerX = 0.0, centerY = 0.0;
    double circleRadius = 10.0;
    std::int64_t neuronIdx = 0;
    double randomVariation1 = 0.0, randomVariation2 = 0.0;
};

// "rawSyntheticNeuron": one entry per template, the nucleus taken from the
// live drawing at the same position, or the template's centre and 30 x 30
// when there are fewer live drawings.
Json drawnNeuronListToJson(const std::vector<BrainDrawnNeuronTemplate>& templates,
                           const std::vector<BrainNucleus>& liveNuclei);

struct BrainInfo {
    QString title;  // already sanitised: the same text as in the file name
    QString description;
    QString author = QStringLiteral("User");
    QString version;
    QString timestamp;

    static BrainInfo forSave(const QString& title, const QString& description, std::int64_t saveMicrosSinceEpoch);
    Json toJson() const;
};

// Everything a save gathers, written as the version-1 form of a document
// (no "formatVersion", nodes ending with "shape"), which the codec turns into
// version 2.
struct BrainDocumentContent {
    std::string version;
    std::vector<BrainNodeEntry> nodes;
    std::vector<std::string> edges;
    Json maps = Json::object();  // map name -> object; absent maps are written empty
    Json rawSyntheticNeuron = Json::array();
    std::vector<std::int64_t> delays, rhythms, counts;
    double auxServoRestPosition = 0.0;
    std::vector<double> a, b, c, d, i, w;  // one per node
    double windowWidth = 0.0, windowHeight = 0.0, screenDensity = 1.0;
    QByteArray screenshot;
    QList<BrainAnnotation> annotations;
    BrainInfo info;

    // Throws std::logic_error when a parameter list is not node-aligned.
    Json toLegacyJson() const;
};

}  // namespace lv
