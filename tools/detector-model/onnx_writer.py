"""Writes a network of detector_ir as an ONNX model (opset 13), encoded by
hand in protocol buffers: the same operations, weights and tensor contract as
the TensorFlow Lite file. ONNX convolutions and pooling are channels first, so
each is wrapped in a pair of transposes; the inputs and outputs stay channels
last, as the application's manifest declares them."""

import struct

import numpy as np

FLOAT, INT64 = 1, 7


def varint(v):
    out = bytearray()
    while True:
        byte = v & 0x7F
        v >>= 7
        if v:
            out.append(byte | 0x80)
        else:
            out.append(byte)
            return bytes(out)


def field(number, value):
    if isinstance(value, int):
        return varint(number << 3) + varint(value)
    if isinstance(value, str):
        value = value.encode()
    return varint(number << 3 | 2) + varint(len(value)) + value


def _float_field(number, value):
    return varint(number << 3 | 5) + struct.pack("<f", value)


def _tensor(name, array):
    array = np.asarray(array)
    dtype = INT64 if array.dtype.kind in "iu" else FLOAT
    raw = array.astype(np.int64 if dtype == INT64 else np.float32).tobytes()
    return b"".join(field(1, int(d)) for d in array.shape) + field(2, dtype) + field(8, name) + field(9, raw)


def _attribute(name, value):
    # AttributeProto: name 1, f 2, i 3, floats 7, ints 8, type 20 (FLOAT 1, INT 2, STRING 3, FLOATS 6, INTS 7).
    if isinstance(value, float):
        return field(1, name) + _float_field(2, value) + field(20, 1)
    if isinstance(value, int):
        return field(1, name) + field(3, value & ((1 << 64) - 1)) + field(20, 2)
    if isinstance(value, str):
        return field(1, name) + field(4, value) + field(20, 3)
    return field(1, name) + b"".join(field(8, int(v) & ((1 << 64) - 1)) for v in value) + field(20, 7)


def _value_info(name, shape):
    dims = b"".join(field(1, field(1, int(d))) for d in shape)
    return field(1, name) + field(2, field(1, field(1, FLOAT) + field(2, dims)))


class _Graph:
    def __init__(self):
        self.nodes = []
        self.initializers = []
        self.count = 0

    def name(self, prefix):
        self.count += 1
        return "%s_%d" % (prefix, self.count)

    def const(self, array, prefix="c"):
        name = self.name(prefix)
        self.initializers.append(_tensor(name, array))
        return name

    def node(self, op, inputs, outputs=None, **attrs):
        outputs = outputs or [self.name(op.lower())]
        body = b"".join(field(1, i) for i in inputs) + b"".join(field(2, o) for o in outputs)
        body += field(3, self.name("n")) + field(4, op)
        body += b"".join(field(5, _attribute(k, v)) for k, v in attrs.items())
        self.nodes.append(body)
        return outputs[0] if len(outputs) == 1 else outputs


def serialize(net, description):
    g = _Graph()
    names = {}

    def name_of(t):
        if t.index not in names:
            names[t.index] = g.const(t.const) if t.const is not None else t.name
        return names[t.index]

    to_first, to_last = [0, 3, 1, 2], [0, 2, 3, 1]
    for op in net.ops:
        k, p = op.kind, op.params
        # Convolution and fully connected weights are rewritten below, not taken as they are.
        skip = {1} if k in ("conv", "fully_connected") else set()
        ins = [None if t is None or i in skip else name_of(t) for i, t in enumerate(op.inputs)]
        out = [t.name for t in op.outputs]
        if k == "conv":
            w = np.transpose(op.inputs[1].const, (0, 3, 1, 2))  # [cout, kh, kw, cin] -> [cout, cin, kh, kw]
            x = g.node("Transpose", [ins[0]], perm=to_first)
            pads = [w.shape[2] // 2, w.shape[3] // 2] * 2 if p.get("same") else [0, 0, 0, 0]
            y = g.node("Conv", [x, g.const(w), ins[2]], strides=list(p["stride"]), pads=pads)
            g.node("Transpose", [y], out, perm=to_last)
        elif k == "max_pool":
            x = g.node("Transpose", [ins[0]], perm=to_first)
            y = g.node("MaxPool", [x], kernel_shape=list(p["size"]), strides=list(p["stride"]))
            g.node("Transpose", [y], out, perm=to_last)
        elif k == "resize_bilinear":
            x = g.node("Transpose", [ins[0]], perm=to_first)
            sizes = [op.inputs[0].shape[0], op.inputs[0].shape[3]] + list(p["size"])
            y = g.node("Resize", [x, "", "", g.const(np.asarray(sizes, np.int64))], mode="linear",
                       coordinate_transformation_mode="half_pixel")
            g.node("Transpose", [y], out, perm=to_last)
        elif k == "pad":
            pads = np.asarray(p["pads"], np.int64)
            g.node("Pad", [ins[0], g.const(np.concatenate([pads[:, 0], pads[:, 1]])),
                           g.const(np.asarray(p["value"], np.float32))], out, mode="constant")
        elif k in ("add", "mul"):
            g.node({"add": "Add", "mul": "Mul"}[k], ins, out)
        elif k == "leaky_relu":
            g.node("LeakyRelu", ins, out, alpha=float(p["alpha"]))
        elif k == "sigmoid":
            g.node("Sigmoid", ins, out)
        elif k == "softmax":
            g.node("Softmax", ins, out, axis=-1)
        elif k == "concat":
            g.node("Concat", ins, out, axis=p["axis"])
        elif k == "split_v":
            g.node("Split", [ins[0], g.const(np.asarray(p["sizes"], np.int64))], out, axis=p["axis"])
        elif k in ("reshape",):
            g.node("Reshape", [ins[0], g.const(np.asarray(op.outputs[0].shape, np.int64))], out)
        elif k == "transpose":
            g.node("Transpose", ins, out, perm=list(p["perm"]))
        elif k == "fully_connected":
            w = op.inputs[1].const
            flat = g.node("Reshape", [ins[0], g.const(np.asarray([-1, w.shape[1]], np.int64))])
            g.node("MatMul", [flat, g.const(np.ascontiguousarray(w.T))], out)
        elif k == "slice":
            begin = np.asarray(p["begin"], np.int64)
            g.node("Slice", [ins[0], g.const(begin), g.const(begin + np.asarray(p["size"], np.int64))], out)
        else:
            raise ValueError("no ONNX rendering for %s" % k)

    graph = b"".join(field(1, n) for n in g.nodes) + field(2, "detector")
    graph += b"".join(field(5, t) for t in g.initializers)
    graph += field(10, description)
    graph += b"".join(field(11, _value_info(t.name, t.shape)) for t in net.inputs)
    graph += b"".join(field(12, _value_info(t.name, t.shape)) for t in net.outputs)
    opset = field(1, "") + field(2, 13)
    return field(1, 7) + field(2, "lumenvole-detector-model") + field(7, graph) + field(8, opset)
