/*
 * Parses a model-package manifest into VisionModelManifest through typed accessors that name the
 * failing key's dotted path. Any failure other than a VisionModelPackageException becomes an
 * invalidManifest error, and validateContract then cross-checks counts, references, thresholds and
 * declared shapes. Once a model is loaded, validateModelHash and validateRuntimeTensors compare
 * its digest, shapes and element types with its entry. The remaining methods derive class names,
 * visual-target labels and icons, and the camera menu from the parsed classes.
 */
#include "vision/model_manifest.h"

#include <set>
#include <stdexcept>

#include "vision/model_package_error.h"

namespace lv {
namespace {

using Json = nlohmann::ordered_json;
using Code = VisionModelPackageErrorCode;

// channel_formula must equal this text exactly; the sum it names is checked numerically in
// validateContract.
const char* kChannelFormula = "box_channels + class_count + mask_coefficients";

// A missing key or a value of the wrong JSON type is a parse failure; its text
// ends up after "Malformed model manifest: ".
[[noreturn]] void typeFailure(const std::string& path, const char* expected, const Json* value) {
    const std::string found = value ? std::string(value->type_name()) : std::string("missing");
    throw std::runtime_error("\"" + path + "\" must be " + expected + ", found " + found);
}

// A missing key is reported by its full path; at top level, where path is empty, the key stands
// alone.
const Json& member(const Json& object, const char* key, const std::string& path) {
    if (!object.is_object()) typeFailure(path, "an object", &object);
    const auto it = object.find(key);
    if (it == object.end()) typeFailure(path.empty() ? std::string(key) : path + "." + key, "present", nullptr);
    return *it;
}

std::string join(const std::string& path, const char* key) { return path.empty() ? key : path + "." + key; }

const Json& objectAt(const Json& object, const char* key, const std::string& path = {}) {
    const Json& v = member(object, key, path);
    if (!v.is_object()) typeFailure(join(path, key), "an object", &v);
    return v;
}

const Json& arrayAt(const Json& object, const char* key, const std::string& path = {}) {
    const Json& v = member(object, key, path);
    if (!v.is_array()) typeFailure(join(path, key), "an array", &v);
    return v;
}

QString textAt(const Json& object, const char* key, const std::string& path = {}) {
    const Json& v = member(object, key, path);
    if (!v.is_string()) typeFailure(join(path, key), "a text", &v);
    return QString::fromStdString(v.get<std::string>());
}

// Only JSON integers pass, so 3.0 is refused. The value is read as long long before narrowing, so
// 3000000000 is reported as out of range instead of wrapping.
int intValue(const Json& v, const std::string& path) {
    if (!v.is_number_integer()) typeFailure(path, "an integer", &v);
    const auto wide = v.get<long long>();
    if (wide < INT32_MIN || wide > INT32_MAX) throw std::runtime_error("\"" + path + "\" is out of range");
    return static_cast<int>(wide);
}

int intAt(const Json& object, const char* key, const std::string& path = {}) {
    return intValue(member(object, key, path), join(path, key));
}

// Integers and floating-point numbers are both accepted, read as double.
double numberAt(const Json& object, const char* key, const std::string& path = {}) {
    const Json& v = member(object, key, path);
    if (!v.is_number()) typeFailure(join(path, key), "a number", &v);
    return v.get<double>();
}

// Each element's failure names its index, e.g. "visual_target_projection.class_ids[2]".
std::vector<int> intsAt(const Json& object, const char* key, const std::string& path = {}) {
    const Json& array = arrayAt(object, key, path);
    std::vector<int> out;
    out.reserve(array.size());
    for (std::size_t i = 0; i < array.size(); ++i)
        out.push_back(intValue(array[i], join(path, key) + "[" + std::to_string(i) + "]"));
    return out;
}

// Checks membership only, so the contract check ignores dimension order and position.
bool contains(const Shape& shape, int value) {
    for (int d : shape)
        if (d == value) return true;
    return false;
}

// Gives "[a, b]", or "[]" for an empty list.
QString textListText(const QStringList& texts) { return QStringLiteral("[") + texts.join(QStringLiteral(", ")) + "]"; }

}  // namespace

QString shapeText(const Shape& shape) {
    QStringList parts;
    for (int d : shape) parts << QString::number(d);
    return textListText(parts);
}

QString shapeListText(const std::vector<Shape>& shapes) {
    QStringList parts;
    for (const auto& s : shapes) parts << shapeText(s);
    return textListText(parts);
}

// Paths here always start with "tensor", so a failure does not say whether it came from the input
// or an output.
VisionTensorSpec VisionTensorSpec::fromJson(const Json& json) {
    VisionTensorSpec tensor;
    tensor.shape = intsAt(json, "shape", "tensor");
    tensor.layout = textAt(json, "layout", "tensor");
    tensor.elementType = textAt(json, "dtype", "tensor");
    return tensor;
}

// Paths take the form "models.tflite". Outputs keep their manifest order, which
// validateTensorShapes compares position by position.
VisionModelSpec VisionModelSpec::fromJson(const QString& formatName, const Json& json) {
    const std::string path = "models." + formatName.toStdString();
    VisionModelSpec model;
    model.formatName = formatName;
    model.assetPath = textAt(json, "asset_path", path);
    model.declaredDigest = textAt(json, "sha256", path);
    model.input = VisionTensorSpec::fromJson(objectAt(json, "input", path));
    const Json& outputs = arrayAt(json, "outputs", path);
    for (const Json& output : outputs) {
        if (!output.is_object()) typeFailure(path + ".outputs[]", "an object", &output);
        model.outputs.push_back(VisionTensorSpec::fromJson(output));
    }
    return model;
}

VisionClassSpec VisionClassSpec::fromJson(const Json& json) {
    return VisionClassSpec{textAt(json, "name", "classes[]"), textAt(json, "icon_key", "classes[]")};
}

// Keys are read in a fixed order, and the first failure ends parsing. package_version,
// postprocessing.revision and serialized_index_offset are read only to require them with the right
// type.
VisionModelManifest VisionModelManifest::fromJson(const Json& json) {
    try {
        VisionModelManifest m;
        if (!json.is_object()) typeFailure("manifest", "an object", &json);
        m.schemaVersion = intAt(json, "schema_version");
        textAt(json, "package_version");
        // ordered_json keeps document order, so models follow the manifest; validateContract
        // accepts either order.
        for (const auto& [name, entry] : objectAt(json, "models").items()) {
            if (!entry.is_object()) typeFailure("models." + name, "an object", &entry);
            m.models.push_back(VisionModelSpec::fromJson(QString::fromStdString(name), entry));
        }
        for (const Json& c : arrayAt(json, "classes")) {
            if (!c.is_object()) typeFailure("classes[]", "an object", &c);
            m.classes.push_back(VisionClassSpec::fromJson(c));
        }
        for (const auto& [key, value] : objectAt(json, "icons").items()) {
            if (!value.is_string()) typeFailure("icons." + key, "a text", &value);
            m.icons[QString::fromStdString(key)] = QString::fromStdString(value.get<std::string>());
        }
        const Json& output = objectAt(json, "output_contract");
        m.boxChannels = intAt(output, "box_channels", "output_contract");
        m.classCount = intAt(output, "class_count", "output_contract");
        m.maskCoefficients = intAt(output, "mask_coefficients", "output_contract");
        m.expectedChannels = intAt(output, "expected_channels", "output_contract");
        m.anchors = intAt(output, "anchors", "output_contract");
        const QString formula = textAt(output, "channel_formula", "output_contract");
        const Json& mask = objectAt(json, "mask_contract");
        m.prototypeWidth = intAt(mask, "prototype_width", "mask_contract");
        m.prototypeHeight = intAt(mask, "prototype_height", "mask_contract");
        m.prototypeChannels = intAt(mask, "prototype_channels", "mask_contract");
        m.preprocessingRevision = textAt(objectAt(json, "preprocessing"), "revision", "preprocessing");
        const Json& post = objectAt(json, "postprocessing");
        textAt(post, "revision", "postprocessing");
        m.nmsIouThreshold = numberAt(post, "nms_iou_threshold", "postprocessing");
        const Json& native = objectAt(post, "native_confidence", "postprocessing");
        m.confidenceMinimum = numberAt(native, "minimum", "postprocessing.native_confidence");
        m.confidenceMaximum = numberAt(native, "maximum", "postprocessing.native_confidence");
        m.confidenceInitial = numberAt(native, "initial", "postprocessing.native_confidence");
        m.webThreshold = numberAt(objectAt(post, "web_confidence", "postprocessing"), "threshold",
                                  "postprocessing.web_confidence");
        const Json& projection = objectAt(json, "visual_target_projection");
        m.visualTargetClassIds = intsAt(projection, "class_ids", "visual_target_projection");
        intAt(projection, "serialized_index_offset", "visual_target_projection");

        // The formula is checked after every field is read, so a type failure elsewhere is
        // reported first.
        if (formula != QLatin1String(kChannelFormula))
            throw VisionModelPackageException(Code::invalidManifest, QStringLiteral("Unsupported output-channel formula."));
        m.validateContract();
        return m;
    } catch (const VisionModelPackageException&) {
        throw;
    } catch (const std::exception& e) {
        throw VisionModelPackageException(Code::invalidManifest,
                                          QStringLiteral("Malformed model manifest: ") + QString::fromUtf8(e.what()));
    }
}

void VisionModelManifest::validateContract() const {
    // Exactly two entries, named "tflite" and "onnx" in either order; two tflite entries fail.
    const bool schemaOk = schemaVersion == 1 && models.size() == 2 &&
                          ((models[0].formatName == "tflite" && models[1].formatName == "onnx") ||
                           (models[0].formatName == "onnx" && models[1].formatName == "tflite"));
    if (!schemaOk)
        throw VisionModelPackageException(Code::invalidManifest,
                                          QStringLiteral("Expected schema 1 with TFLite and ONNX model entries."));

    const int classTotal = static_cast<int>(classes.size());
    // Wide arithmetic: declared counts near INT_MAX must not wrap into a match.
    const long long channelSum = 0LL + classCount + boxChannels + maskCoefficients;
    // For example, 80 classes with 4 box channels and 32 mask coefficients need expected_channels
    // 116 and prototype_channels 32.
    if (classCount != classTotal || boxChannels != 4 || channelSum != expectedChannels ||
        maskCoefficients != prototypeChannels)
        throw VisionModelPackageException(
            Code::classCountMismatch, QStringLiteral("classes=%1, declared=%2, channels=%3 vs %4+%5+%6, prototype channels=%7.")
                                          .arg(classTotal)
                                          .arg(classCount)
                                          .arg(expectedChannels)
                                          .arg(boxChannels)
                                          .arg(classCount)
                                          .arg(maskCoefficients)
                                          .arg(prototypeChannels));

    // Fails on more ids than maxVisualTargets, an empty name or icon key, a duplicate class name,
    // or a duplicate or out-of-range id. It also fails when an id's icon key is absent from icons.
    // Shared icon keys are allowed.
    bool referencesOk = visualTargetClassIds.size() <= static_cast<std::size_t>(maxVisualTargets);
    std::set<QString> names;
    for (const auto& c : classes) {
        if (c.name.isEmpty() || c.iconKey.isEmpty() || !names.insert(c.name).second) referencesOk = false;
    }
    std::set<int> ids;
    for (int id : visualTargetClassIds) {
        if (!ids.insert(id).second || id < 0 || id >= classTotal) {
            referencesOk = false;
            // Skipping here keeps classes[id] from being indexed with an id that failed the range
            // check.
            continue;
        }
        if (icons.find(classes[static_cast<std::size_t>(id)].iconKey) == icons.end()) referencesOk = false;
    }
    if (!referencesOk)
        throw VisionModelPackageException(
            Code::invalidManifest, QStringLiteral("Class names and visual-target references must be unique and valid."));

    // Equality is allowed, so minimum == initial == maximum passes.
    if (confidenceMinimum > confidenceInitial || confidenceInitial > confidenceMaximum)
        throw VisionModelPackageException(Code::invalidManifest,
                                          QStringLiteral("Native confidence bounds must contain the initial threshold."));

    // Each model needs two float32 outputs, and their declared shapes must include the contract's
    // values in any dimension.
    for (const auto& model : models) {
        const bool ok = model.outputs.size() == 2 && model.input.elementType == "float32" &&
                        model.outputs[0].elementType == "float32" && model.outputs[1].elementType == "float32" &&
                        contains(model.outputs[0].shape, expectedChannels) && contains(model.outputs[0].shape, anchors) &&
                        contains(model.outputs[1].shape, prototypeChannels) &&
                        contains(model.outputs[1].shape, prototypeWidth) &&
                        contains(model.outputs[1].shape, prototypeHeight);
        if (!ok)
            throw VisionModelPackageException(Code::shapeMismatch,
                                              model.formatName + " declared shapes contradict the output contract.");
    }
}

// Returns the first entry with that format name. An unknown format throws invalidManifest.
const VisionModelSpec& VisionModelManifest::modelFor(const QString& format) const {
    for (const auto& model : models)
        if (model.formatName == format) return model;
    throw VisionModelPackageException(Code::invalidManifest, QStringLiteral("No %1 model entry.").arg(format));
}

// The comparison is exact and case-sensitive, so a digest written in another letter case fails.
void VisionModelManifest::validateModelHash(const QString& digest, const QString& format) const {
    const QString& declared = modelFor(format).declaredDigest;
    if (digest != declared)
        throw VisionModelPackageException(
            Code::hashMismatch, QStringLiteral("%1 model SHA-256 %2 does not match %3.").arg(format, digest, declared));
}

// Comparison is positional: the output count, their order and every dimension must match.
void VisionModelManifest::validateTensorShapes(const QString& format, const std::vector<Shape>& inputShapes,
                                               const std::vector<Shape>& outputShapes) const {
    const VisionModelSpec& model = modelFor(format);
    const std::vector<Shape> expectedInputs{model.input.shape};
    std::vector<Shape> expectedOutputs;
    for (const auto& o : model.outputs) expectedOutputs.push_back(o.shape);
    if (inputShapes != expectedInputs || outputShapes != expectedOutputs)
        throw VisionModelPackageException(Code::shapeMismatch,
                                          QStringLiteral("%1 tensor shapes inputs=%2 outputs=%3 do not match inputs=%4 outputs=%5.")
                                              .arg(format, shapeListText(inputShapes), shapeListText(outputShapes),
                                                   shapeListText(expectedInputs), shapeListText(expectedOutputs)));
}

// Shapes are checked first, so a model with both kinds of mismatch reports the shape error.
void VisionModelManifest::validateRuntimeTensors(const QString& format, const QStringList& inputTypes,
                                                 const std::vector<Shape>& inputShapes, const QStringList& outputTypes,
                                                 const std::vector<Shape>& outputShapes) const {
    validateTensorShapes(format, inputShapes, outputShapes);
    const VisionModelSpec& model = modelFor(format);
    const QStringList expectedInputs{model.input.elementType};
    QStringList expectedOutputs;
    for (const auto& o : model.outputs) expectedOutputs << o.elementType;
    if (inputTypes != expectedInputs || outputTypes != expectedOutputs)
        throw VisionModelPackageException(Code::shapeMismatch,
                                          QStringLiteral("%1 tensor dtypes inputs=%2 outputs=%3 do not match inputs=%4 outputs=%5.")
                                              .arg(format, textListText(inputTypes), textListText(outputTypes),
                                                   textListText(expectedInputs), textListText(expectedOutputs)));
}

QStringList VisionModelManifest::detectorClassNames() const {
    QStringList names;
    for (const auto& c : classes) names << c.name;
    return names;
}

// at() throws std::out_of_range for an id outside classes; validateContract rules such ids out.
QStringList VisionModelManifest::visualTargetLabels() const {
    QStringList labels;
    for (int id : visualTargetClassIds) labels << classes.at(static_cast<std::size_t>(id)).name;
    return labels;
}

// Classes whose icon key has no entry in icons are skipped, so the map can hold fewer entries than
// there are ids.
OrderedMap<QString, QString> VisionModelManifest::visualTargetIcons() const {
    OrderedMap<QString, QString> out;
    for (int id : visualTargetClassIds) {
        const auto& c = classes.at(static_cast<std::size_t>(id));
        const auto icon = icons.find(c.iconKey);
        if (icon != icons.end()) out[c.name] = icon->second;
    }
    return out;
}

// Fixed entries come first, then visual-target labels in class_ids order.
QStringList buildVisionCameraMenu(const VisionModelManifest& manifest, const QStringList& fixedEntries) {
    return fixedEntries + manifest.visualTargetLabels();
}

}  // namespace lv
