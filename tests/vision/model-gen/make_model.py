#!/usr/bin/python3
"""Writes the detector's model package: a TensorFlow Lite model, an ONNX twin
and the manifest that declares both with their digests.

Two kinds of model are made, both with the detector's tensor contract (input
[1, S, S, 3] float32; output 0 holding boxes, class scores and mask
coefficients per anchor; output 1 the mask prototypes):

  canned  A tiny model whose outputs are fixed tensors added to a zeroed mean
          of the input, so that tests know exactly which detections and masks
          a frame must produce. It is a test fixture (tests/vision/canned-model),
          never shipped: its detections do not depend on what the camera sees.
  dense   A model of realistic size (input 320 x 320, 80 classes, 2100
          anchors, 32 prototypes of 80 x 80) built from convolutions with
          dense weights, for timing the detector.

The TensorFlow Lite file is written with the Python classes that flatc makes
from tflite_subset.fbs beside this script. Output is byte-for-byte the same on
every run.

Usage: make_model.py canned|dense OUTPUT_ROOT
  writes OUTPUT_ROOT/assets/models/model_manifest.json and the model files.
"""

import hashlib
import importlib
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile

import flatbuffers

HERE = os.path.dirname(os.path.abspath(__file__))
# The detector converter's encoders: protocol buffer fields and aligned flatbuffer data.
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "tools", "detector-model"))
from onnx_writer import field  # noqa: E402
from tflite_writer import aligned_bytes  # noqa: E402


def load_schema_classes():
    """Compiles the subset schema with flatc and imports the generated classes."""
    out = tempfile.mkdtemp(prefix="tflite-schema-")
    try:
        subprocess.run(["flatc", "--python", "-o", out, os.path.join(HERE, "tflite_subset.fbs")], check=True)
        sys.path.insert(0, out)
        names = ["Model", "SubGraph", "Tensor", "Operator", "OperatorCode", "Buffer", "BuiltinOperator",
                 "BuiltinOptions", "TensorType", "AddOptions", "MulOptions", "ReducerOptions", "Conv2DOptions",
                 "ReshapeOptions", "ConcatenationOptions", "TransposeOptions", "Padding", "ActivationFunctionType"]
        return {name: importlib.import_module("tflite." + name) for name in names}
    finally:
        shutil.rmtree(out, ignore_errors=True)


T = None  # generated schema classes, filled by main()


def floats(values):
    return struct.pack("<%df" % len(values), *values)


def int32s(values):
    return struct.pack("<%di" % len(values), *values)


class Graph:
    """Collects tensors, constant buffers and operators of one subgraph."""

    def __init__(self):
        self.tensors = []   # (name, shape, type, buffer index)
        self.buffers = [b""]  # buffer 0 is the empty sentinel
        self.operators = []  # (opcode, inputs, outputs, options type, options writer)
        self.opcodes = []

    def tensor(self, name, shape, data=None, dtype=None):
        dtype = T["TensorType"].TensorType.FLOAT32 if dtype is None else dtype
        buffer = 0
        if data is not None:
            self.buffers.append(data)
            buffer = len(self.buffers) - 1
        self.tensors.append((name, list(shape), dtype, buffer))
        return len(self.tensors) - 1

    def const(self, name, shape, values):
        return self.tensor(name, shape, floats(values))

    def const_int(self, name, shape, values):
        return self.tensor(name, shape, int32s(values), T["TensorType"].TensorType.INT32)

    def op(self, code, inputs, outputs, options_type=0, options=None):
        if code not in self.opcodes:
            self.opcodes.append(code)
        self.operators.append((self.opcodes.index(code), inputs, outputs, options_type, options))


def int_vector(builder, start, values):
    start(builder, len(values))
    for v in reversed(values):
        builder.PrependInt32(v)
    return builder.EndVector()


def offset_vector(builder, start, offsets):
    start(builder, len(offsets))
    for off in reversed(offsets):
        builder.PrependUOffsetTRelative(off)
    return builder.EndVector()


def serialize(graph, inputs, outputs, description):
    b = flatbuffers.Builder(1024)
    M = T

    buffer_offsets = []
    for data in graph.buffers:
        data_off = aligned_bytes(b, data) if data else None
        M["Buffer"].BufferStart(b)
        if data_off is not None:
            M["Buffer"].BufferAddData(b, data_off)
        buffer_offsets.append(M["Buffer"].BufferEnd(b))

    tensor_offsets = []
    for name, shape, dtype, buffer in graph.tensors:
        name_off = b.CreateString(name)
        shape_off = int_vector(b, M["Tensor"].TensorStartShapeVector, shape)
        M["Tensor"].TensorStart(b)
        M["Tensor"].TensorAddShape(b, shape_off)
        M["Tensor"].TensorAddType(b, dtype)
        M["Tensor"].TensorAddBuffer(b, buffer)
        M["Tensor"].TensorAddName(b, name_off)
        tensor_offsets.append(M["Tensor"].TensorEnd(b))

    operator_offsets = []
    for opcode_index, ins, outs, options_type, options in graph.operators:
        options_off = options(b) if options else None
        ins_off = int_vector(b, M["Operator"].OperatorStartInputsVector, ins)
        outs_off = int_vector(b, M["Operator"].OperatorStartOutputsVector, outs)
        M["Operator"].OperatorStart(b)
        M["Operator"].OperatorAddOpcodeIndex(b, opcode_index)
        M["Operator"].OperatorAddInputs(b, ins_off)
        M["Operator"].OperatorAddOutputs(b, outs_off)
        if options_off is not None:
            M["Operator"].OperatorAddBuiltinOptionsType(b, options_type)
            M["Operator"].OperatorAddBuiltinOptions(b, options_off)
        operator_offsets.append(M["Operator"].OperatorEnd(b))

    name_off = b.CreateString("main")
    tensors_vec = offset_vector(b, M["SubGraph"].SubGraphStartTensorsVector, tensor_offsets)
    inputs_vec = int_vector(b, M["SubGraph"].SubGraphStartInputsVector, inputs)
    outputs_vec = int_vector(b, M["SubGraph"].SubGraphStartOutputsVector, outputs)
    ops_vec = offset_vector(b, M["SubGraph"].SubGraphStartOperatorsVector, operator_offsets)
    M["SubGraph"].SubGraphStart(b)
    M["SubGraph"].SubGraphAddTensors(b, tensors_vec)
    M["SubGraph"].SubGraphAddInputs(b, inputs_vec)
    M["SubGraph"].SubGraphAddOutputs(b, outputs_vec)
    M["SubGraph"].SubGraphAddOperators(b, ops_vec)
    M["SubGraph"].SubGraphAddName(b, name_off)
    subgraph_off = M["SubGraph"].SubGraphEnd(b)

    opcode_offsets = []
    for code in graph.opcodes:
        M["OperatorCode"].OperatorCodeStart(b)
        M["OperatorCode"].OperatorCodeAddBuiltinCode(b, code)
        M["OperatorCode"].OperatorCodeAddVersion(b, 1)
        opcode_offsets.append(M["OperatorCode"].OperatorCodeEnd(b))

    description_off = b.CreateString(description)
    opcodes_vec = offset_vector(b, M["Model"].ModelStartOperatorCodesVector, opcode_offsets)
    subgraphs_vec = offset_vector(b, M["Model"].ModelStartSubgraphsVector, [subgraph_off])
    buffers_vec = offset_vector(b, M["Model"].ModelStartBuffersVector, buffer_offsets)
    M["Model"].ModelStart(b)
    M["Model"].ModelAddVersion(b, 3)
    M["Model"].ModelAddOperatorCodes(b, opcodes_vec)
    M["Model"].ModelAddSubgraphs(b, subgraphs_vec)
    M["Model"].ModelAddDescription(b, description_off)
    M["Model"].ModelAddBuffers(b, buffers_vec)
    b.Finish(M["Model"].ModelEnd(b), file_identifier=b"TFL3")
    return bytes(b.Output())


def no_activation(module, name):
    def write(b):
        getattr(module, name + "Start")(b)
        getattr(module, name + "AddFusedActivationFunction")(b, T["ActivationFunctionType"].ActivationFunctionType.NONE)
        return getattr(module, name + "End")(b)
    return write


# --- the canned model -------------------------------------------------------

CANNED = {
    "size": 64,
    "classes": [("person", "person"), ("ball", "ball"), ("cup", "cup"), ("bottle", "bottle")],
    "icons": {"person": "\U0001F9CD", "ball": "\u26BD", "cup": "\u2615", "bottle": "\U0001F37C"},
    "visual_targets": [0, 1, 2],
    "anchors": 20,
    "mask_coefficients": 4,
    "prototype": 16,
    # anchor -> (box cx, cy, w, h in model pixels or normalised, class, score, coefficients)
    "detections": {
        2: ((32.0, 24.0, 20.0, 16.0), 0, 0.90, (1.0, 0.0, 0.0, 0.0)),
        5: ((33.0, 25.0, 20.0, 16.0), 0, 0.80, (1.0, 0.0, 0.0, 0.0)),
        9: ((0.75, 0.5, 0.25, 0.25), 2, 0.70, (0.0, 1.0, 0.0, 0.0)),
        13: ((16.0, 16.0, 8.0, 8.0), 1, 0.35, (0.0, 0.0, 1.0, 0.0)),
        17: ((10.0, 50.0, 8.0, 8.0), 3, 0.60, (0.0, 0.0, 1.0, 0.0)),
    },
    "nms": 0.45,
    "confidence": (0.25, 0.6, 0.4),
}


def canned_outputs(recipe):
    k = len(recipe["classes"])
    m = recipe["mask_coefficients"]
    a = recipe["anchors"]
    n = 4 + k + m
    out0 = [0.0] * (n * a)  # stored channel by channel: [1, n, a]
    for anchor, (box, cls, score, coeffs) in recipe["detections"].items():
        for ch, v in enumerate(box):
            out0[ch * a + anchor] = v
        out0[(4 + cls) * a + anchor] = score
        for j, v in enumerate(coeffs):
            out0[(4 + k + j) * a + anchor] = v
    p = recipe["prototype"]
    out1 = []  # [1, p, p, m], channel last
    for row in range(p):
        for col in range(p):
            out1 += [1.0 if col < p // 2 else -1.0, 1.0 if row < p // 2 else -1.0, 1.0, -1.0]
    return n, out0, out1


def build_canned(recipe):
    s = recipe["size"]
    n, out0, out1 = canned_outputs(recipe)
    a, p, m = recipe["anchors"], recipe["prototype"], recipe["mask_coefficients"]
    g = Graph()
    ops = T["BuiltinOperator"].BuiltinOperator
    opts = T["BuiltinOptions"].BuiltinOptions
    image = g.tensor("image", [1, s, s, 3])
    axes = g.const_int("mean_axes", [3], [1, 2, 3])
    mean = g.tensor("image_mean", [1])
    zero = g.const("zero", [1], [0.0])
    zeroed = g.tensor("zeroed_mean", [1])
    canned0 = g.const("canned_detections", [1, n, a], out0)
    canned1 = g.const("canned_prototypes", [1, p, p, m], out1)
    output0 = g.tensor("detections", [1, n, a])
    output1 = g.tensor("prototypes", [1, p, p, m])

    def reducer(b):
        T["ReducerOptions"].ReducerOptionsStart(b)
        T["ReducerOptions"].ReducerOptionsAddKeepDims(b, False)
        return T["ReducerOptions"].ReducerOptionsEnd(b)

    g.op(ops.MEAN, [image, axes], [mean], opts.ReducerOptions, reducer)
    g.op(ops.MUL, [mean, zero], [zeroed], opts.MulOptions, no_activation(T["MulOptions"], "MulOptions"))
    add = no_activation(T["AddOptions"], "AddOptions")
    g.op(ops.ADD, [zeroed, canned0], [output0], opts.AddOptions, add)
    g.op(ops.ADD, [zeroed, canned1], [output1], opts.AddOptions, add)
    model = serialize(g, [image], [output0, output1], "Canned detections for the detector's tests")
    return model, (s, n, a, p, m), (out0, out1)


# --- the dense model --------------------------------------------------------

class Lcg:
    """A small deterministic generator, so the dense weights are the same on every run."""

    def __init__(self, seed):
        self.state = seed

    def uniform(self, scale):
        self.state = (self.state * 6364136223846793005 + 1442695040888963407) % (1 << 64)
        return ((self.state >> 40) / float(1 << 24) * 2.0 - 1.0) * scale


def build_dense():
    s, k, m, p = 320, 80, 32, 80
    n = 4 + k + m
    rng = Lcg(20240611)
    g = Graph()
    ops = T["BuiltinOperator"].BuiltinOperator
    opts = T["BuiltinOptions"].BuiltinOptions

    def conv(name, x, cin, cout, size, stride, relu, out_hw, bias=0.0):
        fan_in = cin * size * size
        weights = [rng.uniform(1.0 / fan_in ** 0.5) for _ in range(cout * size * size * cin)]
        w = g.const(name + "_w", [cout, size, size, cin], weights)
        bvals = [bias] * cout
        bt = g.const(name + "_b", [cout], bvals)
        y = g.tensor(name, [1, out_hw, out_hw, cout])

        def options(b):
            C = T["Conv2DOptions"]
            C.Conv2DOptionsStart(b)
            C.Conv2DOptionsAddPadding(b, T["Padding"].Padding.SAME)
            C.Conv2DOptionsAddStrideW(b, stride)
            C.Conv2DOptionsAddStrideH(b, stride)
            act = T["ActivationFunctionType"].ActivationFunctionType
            C.Conv2DOptionsAddFusedActivationFunction(b, act.RELU if relu else act.NONE)
            return C.Conv2DOptionsEnd(b)

        g.op(ops.CONV_2D, [x, w, bt], [y], opts.Conv2DOptions, options)
        return y

    def reshape(name, x, shape):
        target = g.const_int(name + "_shape", [len(shape)], shape)
        y = g.tensor(name, shape)

        def options(b):
            R = T["ReshapeOptions"]
            R.ReshapeOptionsStartNewShapeVector(b, len(shape))
            for v in reversed(shape):
                b.PrependInt32(v)
            vec = b.EndVector()
            R.ReshapeOptionsStart(b)
            R.ReshapeOptionsAddNewShape(b, vec)
            return R.ReshapeOptionsEnd(b)

        g.op(ops.RESHAPE, [x, target], [y], opts.ReshapeOptions, options)
        return y

    image = g.tensor("image", [1, s, s, 3])
    c1 = conv("stem1", image, 3, 16, 3, 2, True, 160)
    c2 = conv("stem2", c1, 16, 32, 3, 2, True, 80)
    protos = conv("prototypes", c2, 32, m, 1, 1, False, p)
    f1 = conv("stage1", c2, 32, 64, 3, 2, True, 40)
    f2 = conv("stage2", f1, 64, 128, 3, 2, True, 20)
    f3 = conv("stage3", f2, 128, 128, 3, 2, True, 10)
    heads = []
    for name, f, cin, hw in (("head1", f1, 64, 40), ("head2", f2, 128, 20), ("head3", f3, 128, 10)):
        # A negative bias keeps most class scores under the threshold, as a
        # trained detector's are on an ordinary frame.
        h = conv(name, f, cin, n, 1, 1, False, hw, bias=-2.0)
        heads.append(reshape(name + "_flat", h, [1, hw * hw, n]))
    anchors = 40 * 40 + 20 * 20 + 10 * 10
    joined = g.tensor("joined", [1, anchors, n])

    def concat(b):
        C = T["ConcatenationOptions"]
        C.ConcatenationOptionsStart(b)
        C.ConcatenationOptionsAddAxis(b, 1)
        C.ConcatenationOptionsAddFusedActivationFunction(b, T["ActivationFunctionType"].ActivationFunctionType.NONE)
        return C.ConcatenationOptionsEnd(b)

    g.op(ops.CONCATENATION, heads, [joined], opts.ConcatenationOptions, concat)
    perm = g.const_int("perm", [3], [0, 2, 1])
    detections = g.tensor("detections", [1, n, anchors])

    def transpose(b):
        T["TransposeOptions"].TransposeOptionsStart(b)
        return T["TransposeOptions"].TransposeOptionsEnd(b)

    g.op(ops.TRANSPOSE, [joined, perm], [detections], opts.TransposeOptions, transpose)
    model = serialize(g, [image], [detections, protos], "Dense detector of realistic size for timing")
    return model, (s, n, anchors, p, m)


# --- the ONNX twin ----------------------------------------------------------

def onnx_value_info(name, shape):
    dims = b"".join(field(1, field(1, d)) for d in shape)
    tensor_type = field(1, 1) + field(2, dims)  # elem_type FLOAT, shape
    return field(1, name) + field(2, field(1, tensor_type))


def onnx_twin(shapes, outputs):
    """An ONNX graph with the same contract whose outputs are the canned tensors."""
    s, n, a, p, m = shapes
    out0, out1 = outputs
    graph = field(2, "canned_detections")
    for name, shape, values in (("canned0", [1, n, a], out0), ("canned1", [1, p, p, m], out1)):
        tensor = b"".join(field(1, d) for d in shape) + field(2, 1) + field(8, name) + field(9, floats(values))
        graph += field(5, tensor)
    for src, dst in (("canned0", "detections"), ("canned1", "prototypes")):
        graph += field(1, field(1, src) + field(2, dst) + field(3, "emit_" + dst) + field(4, "Identity"))
    graph += field(11, onnx_value_info("image", [1, s, s, 3]))
    graph += field(12, onnx_value_info("detections", [1, n, a]))
    graph += field(12, onnx_value_info("prototypes", [1, p, p, m]))
    opset = field(2, 13)
    return field(1, 7) + field(2, "lumenvole-model-gen") + field(7, graph) + field(8, opset)


# --- the manifest -----------------------------------------------------------

def manifest(name, shapes, classes, icons, targets, files, nms, confidence):
    s, n, a, p, m = shapes
    tensors = {
        "input": {"shape": [1, s, s, 3], "layout": "NHWC", "dtype": "float32"},
        "outputs": [
            {"shape": [1, n, a], "layout": "channels_by_anchors", "dtype": "float32"},
            {"shape": [1, p, p, m], "layout": "NHWC", "dtype": "float32"},
        ],
    }
    models = {}
    for fmt, (path, digest) in files.items():
        models[fmt] = {"asset_path": path, "sha256": digest, **tensors}
    minimum, maximum, initial = confidence
    return {
        "schema_version": 1,
        "package_version": name + "-1",
        "models": models,
        "classes": [{"name": c, "icon_key": key} for c, key in classes],
        "icons": icons,
        "output_contract": {
            "box_channels": 4,
            "class_count": len(classes),
            "mask_coefficients": m,
            "expected_channels": n,
            "anchors": a,
            "channel_formula": "box_channels + class_count + mask_coefficients",
        },
        "mask_contract": {"prototype_width": p, "prototype_height": p, "prototype_channels": m},
        "preprocessing": {"revision": "letterbox-nearest-lut-1"},
        "postprocessing": {
            "revision": "per-label-nms-1",
            "nms_iou_threshold": nms,
            "native_confidence": {"minimum": minimum, "maximum": maximum, "initial": initial},
            "web_confidence": {"threshold": 0.5},
        },
        "visual_target_projection": {"class_ids": targets, "serialized_index_offset": 7},
    }


def write_package(root, name, tflite, onnx, shapes, classes, icons, targets, nms, confidence):
    folder = os.path.join(root, "assets", "models")
    os.makedirs(folder, exist_ok=True)
    files = {}
    for fmt, data, ext in (("tflite", tflite, "tflite"), ("onnx", onnx, "onnx")):
        path = "assets/models/%s.%s" % (name, ext)
        with open(os.path.join(root, path), "wb") as f:
            f.write(data)
        files[fmt] = (path, hashlib.sha256(data).hexdigest())
    doc = manifest(name, shapes, classes, icons, targets, files, nms, confidence)
    with open(os.path.join(folder, "model_manifest.json"), "w", encoding="utf-8") as f:
        json.dump(doc, f, indent=2, ensure_ascii=False)
        f.write("\n")


def main():
    global T
    if len(sys.argv) != 3 or sys.argv[1] not in ("canned", "dense"):
        print(__doc__.strip().splitlines()[-2], file=sys.stderr)
        return 2
    kind, root = sys.argv[1], sys.argv[2]
    T = load_schema_classes()
    if kind == "canned":
        recipe = CANNED
        model, shapes, outputs = build_canned(recipe)
        write_package(root, "detector-canned", model, onnx_twin(shapes, outputs), shapes, recipe["classes"],
                      recipe["icons"], recipe["visual_targets"], recipe["nms"], recipe["confidence"])
    else:
        model, shapes = build_dense()
        s, n, a, p, m = shapes
        classes = [("class%02d" % i, "class%02d" % i) for i in range(n - 4 - m)]
        icons = {key: "\u25CF" for _, key in classes}
        # The ONNX twin of the dense model carries only its contract: nothing times it.
        twin = onnx_twin(shapes, ([0.0] * (n * a), [0.0] * (p * p * m)))
        write_package(root, "detector-dense", model, twin, shapes, classes, icons, list(range(8)), 0.45,
                      (0.25, 0.6, 0.4))
    return 0


if __name__ == "__main__":
    sys.exit(main())
