"""Writes a network of detector_ir as a TensorFlow Lite flatbuffer.

Written with the flatbuffers builder directly, field slot by field slot of
TensorFlow Lite's public schema (version 3). Every operator is kept to the
versions TensorFlow Lite 2.2 registers, the library the application links.
"""

import flatbuffers
import numpy as np

# Builtin operator codes and the versions written.
OPS = {
    "add": (0, 1), "concat": (2, 1), "conv": (3, 1), "fully_connected": (9, 1), "sigmoid": (14, 1),
    "max_pool": (17, 1), "mul": (18, 1), "reshape": (22, 1),
    # Version 3 carries half-pixel centres.
    "resize_bilinear": (23, 3),
    "softmax": (25, 1), "pad": (34, 1), "transpose": (39, 1), "padv2": (60, 1), "slice": (65, 1),
    "leaky_relu": (98, 1), "split_v": (102, 1),
}

# Builtin option union type codes.
OPTION_TYPES = {
    "conv": 1, "max_pool": 5, "fully_connected": 8, "softmax": 9, "concat": 10, "add": 11,
    "resize_bilinear": 15, "reshape": 17, "mul": 21, "pad": 22, "transpose": 26, "padv2": 43, "slice": 48,
    "leaky_relu": 75, "split_v": 79,
}

FLOAT32, INT32 = 0, 2
PADDING_SAME, PADDING_VALID = 0, 1


def _table(b, fields):
    """fields: (slot, kind, value) with kind int8/int32/uint32/float/bool/offset."""
    b.StartObject(max([f[0] for f in fields], default=-1) + 1)
    for slot, kind, value in fields:
        if kind == "offset":
            b.PrependUOffsetTRelativeSlot(slot, value, 0)
        elif kind == "int8":
            b.PrependInt8Slot(slot, value, -1)  # never equal to the default: always written
        elif kind == "uint8":
            b.PrependUint8Slot(slot, value, 255)
        elif kind == "int32":
            b.PrependInt32Slot(slot, value, -1 << 31)
        elif kind == "uint32":
            b.PrependUint32Slot(slot, value, 0xFFFFFFFF)
        elif kind == "float":
            b.PrependFloat32Slot(slot, value, float("nan"))
        elif kind == "bool":
            b.PrependBoolSlot(slot, value, not value)
    return b.EndObject()


def _ints(b, values):
    b.StartVector(4, len(values), 4)
    for v in reversed(values):
        b.PrependInt32(int(v))
    return b.EndVector()


def _offsets(b, offsets):
    b.StartVector(4, len(offsets), 4)
    for o in reversed(offsets):
        b.PrependUOffsetTRelative(o)
    return b.EndVector()


def aligned_bytes(b, data):
    # Constant data 16-byte aligned, copied in one slice.
    b.StartVector(1, len(data), 16)
    b.head = b.head - len(data)
    b.Bytes[b.head:b.head + len(data)] = data
    return b.EndVector()


def _options(b, op):
    k, p = op.kind, op.params
    if k == "conv":
        padding = PADDING_SAME if p.get("same") else PADDING_VALID
        return _table(b, [(0, "int8", padding), (1, "int32", p["stride"][1]), (2, "int32", p["stride"][0]),
                          (3, "int8", 0)])
    if k == "max_pool":
        return _table(b, [(0, "int8", PADDING_VALID), (1, "int32", p["stride"][1]), (2, "int32", p["stride"][0]),
                          (3, "int32", p["size"][1]), (4, "int32", p["size"][0]), (5, "int8", 0)])
    if k == "fully_connected":
        return _table(b, [(0, "int8", 0)])
    if k == "softmax":
        return _table(b, [(0, "float", 1.0)])
    if k == "concat":
        return _table(b, [(0, "int32", p["axis"]), (1, "int8", 0)])
    if k in ("add", "mul"):
        return _table(b, [(0, "int8", 0)])
    if k == "resize_bilinear":
        return _table(b, [(2, "bool", False), (3, "bool", True)])
    if k == "reshape":
        shape = _ints(b, op.outputs[0].shape)
        return _table(b, [(0, "offset", shape)])
    if k == "leaky_relu":
        return _table(b, [(0, "float", p["alpha"])])
    if k == "split_v":
        return _table(b, [(0, "int32", len(p["sizes"]))])
    return _table(b, [])  # pad, padv2, transpose, slice: empty options


def serialize(net, description):
    """The network as TFLite bytes. Operator parameters that the schema keeps
    in tensors (pads, permutations, sizes) become int32 constants here."""
    tensors = list(net.tensors)
    extra = []  # constants added for operator parameters

    def int_const(values, name, dtype=np.int32):
        array = np.asarray(values, dtype)
        t = type("T", (), {})()
        t.index, t.shape, t.const, t.name = len(tensors) + len(extra), list(array.shape), array, name
        extra.append(t)
        return t

    ops = []  # (kind, input indices, output indices, op)
    for op in net.ops:
        k, p = op.kind, op.params
        ins = [-1 if t is None else t.index for t in op.inputs]
        outs = [t.index for t in op.outputs]
        if k == "pad":
            pads = int_const(p["pads"], "pads%d" % len(ops))
            if p["value"] == 0.0:
                ops.append(("pad", ins + [pads.index], outs, op))
            else:
                value = int_const([p["value"]], "value%d" % len(ops), np.float32)
                ops.append(("padv2", ins + [pads.index, value.index], outs, op))
        elif k == "transpose":
            ops.append((k, ins + [int_const(p["perm"], "perm%d" % len(ops)).index], outs, op))
        elif k == "reshape":
            ops.append((k, ins + [int_const(op.outputs[0].shape, "shape%d" % len(ops)).index], outs, op))
        elif k == "resize_bilinear":
            ops.append((k, ins + [int_const(p["size"], "size%d" % len(ops)).index], outs, op))
        elif k == "split_v":
            sizes = int_const(p["sizes"], "sizes%d" % len(ops))
            axis = int_const(p["axis"], "axis%d" % len(ops))
            ops.append((k, ins + [sizes.index, axis.index], outs, op))
        elif k == "slice":
            begin = int_const(p["begin"], "begin%d" % len(ops))
            size = int_const(p["size"], "size%d" % len(ops))
            ops.append((k, ins + [begin.index, size.index], outs, op))
        else:
            ops.append((k, ins, outs, op))
    tensors += extra

    b = flatbuffers.Builder(1 << 20)
    buffers, buffer_of = [b""], {}
    for t in tensors:
        if t.const is not None:
            buffer_of[t.index] = len(buffers)
            buffers.append(np.ascontiguousarray(t.const).tobytes())
    buffer_offsets = []
    for data in buffers:
        fields = [(0, "offset", aligned_bytes(b, data))] if data else []
        buffer_offsets.append(_table(b, fields))

    tensor_offsets = []
    for t in tensors:
        name = b.CreateString(t.name)
        shape = _ints(b, t.shape)
        dtype = INT32 if t.const is not None and t.const.dtype == np.int32 else FLOAT32
        tensor_offsets.append(_table(b, [(0, "offset", shape), (1, "int8", dtype),
                                         (2, "uint32", buffer_of.get(t.index, 0)), (3, "offset", name)]))

    codes = []
    op_offsets = []
    for kind, ins, outs, op in ops:
        if kind not in codes:
            codes.append(kind)
        fields = []
        if kind in OPTION_TYPES:  # LOGISTIC has no options
            fields = [(3, "uint8", OPTION_TYPES[kind]), (4, "offset", _options(b, op))]
        in_vec, out_vec = _ints(b, ins), _ints(b, outs)
        op_offsets.append(_table(b, [(0, "uint32", codes.index(kind)), (1, "offset", in_vec),
                                     (2, "offset", out_vec)] + fields))

    name = b.CreateString("main")
    subgraph = _table(b, [(0, "offset", _offsets(b, tensor_offsets)),
                          (1, "offset", _ints(b, [t.index for t in net.inputs])),
                          (2, "offset", _ints(b, [t.index for t in net.outputs])),
                          (3, "offset", _offsets(b, op_offsets)), (4, "offset", name)])
    code_offsets = [_table(b, [(0, "int8", OPS[k][0]), (2, "int32", OPS[k][1])]) for k in codes]
    desc = b.CreateString(description)
    model = _table(b, [(0, "uint32", 3), (1, "offset", _offsets(b, code_offsets)),
                       (2, "offset", _offsets(b, [subgraph])), (3, "offset", desc),
                       (4, "offset", _offsets(b, buffer_offsets))])
    b.Finish(model, file_identifier=b"TFL3")
    return bytes(b.Output())
