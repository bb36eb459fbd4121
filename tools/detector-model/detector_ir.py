"""The detector as a short list of channels-last operations, built from the
TensorFlow.js graph, then finished with the box decoding the application's
detector contract asks for.

The original graph was exported channels-first and wraps every convolution in
transposes. Building the list, each graph tensor is kept in whichever layout
its producer left it, with the permutation that maps it back to the graph's
own layout; a transpose costs nothing until an operation needs the graph's
layout exactly, so the transposes of the export cancel out.
"""

import numpy as np

import tfjs_graph as tg

STRIDES = (8, 16, 32)
BINS = 11  # the box distribution of each side: 0..10 strides
PROTOTYPE_SIZE = 104
MASK_COEFFICIENTS = 32

# What the network was trained on: BGR pixels in 0..255, each channel less its
# mean and over its deviation, in the graph's channel order (blue, green, red).
# The graph carries none of it; the application hands RGB in 0..1.
TRAINED_MEAN = (103.53, 116.28, 123.675)
TRAINED_STD = (57.375, 57.12, 58.395)


class Tensor:
    def __init__(self, index, shape, const=None):
        self.index = index
        self.shape = list(shape)
        self.const = const  # numpy array for constants


class Op:
    def __init__(self, kind, inputs, outputs, **params):
        self.kind = kind
        self.inputs = inputs
        self.outputs = outputs
        self.params = params


class Network:
    """Tensors and operations in execution order, channels last."""

    def __init__(self):
        self.tensors = []
        self.ops = []
        self.inputs = []
        self.outputs = []

    def tensor(self, shape, const=None, name=None):
        t = Tensor(len(self.tensors), shape, None if const is None else np.ascontiguousarray(const))
        t.name = name or "t%d" % t.index
        self.tensors.append(t)
        return t

    def const(self, array, name=None):
        array = np.asarray(array)
        if array.dtype == np.float64:
            array = array.astype(np.float32)
        return self.tensor(array.shape, array, name)

    def op(self, kind, inputs, shape, **params):
        out = self.tensor(shape)
        self.ops.append(Op(kind, inputs, [out], **params))
        return out

    def split(self, x, sizes, axis):
        outs = []
        for size in sizes:
            shape = list(x.shape)
            shape[axis] = size
            outs.append(self.tensor(shape))
        self.ops.append(Op("split_v", [x], outs, sizes=list(sizes), axis=axis))
        return outs


def _inverse(perm):
    inv = [0] * len(perm)
    for i, p in enumerate(perm):
        inv[p] = i
    return inv


def _identity(rank):
    return list(range(rank))


class _Builder:
    """Walks the graph in order and emits operations of the network."""

    def __init__(self, graph):
        self.graph = graph
        self.net = Network()
        self.values = {}  # (node, index) -> (Tensor, perm) or ("const", array)

    def const_value(self, ref):
        v = self.values[tg.source(ref)]
        return v[1] if v[0] == "const" else None

    def dynamic(self, ref):
        v = self.values[tg.source(ref)]
        if v[0] == "const":
            raise ValueError("%s was expected to depend on the input" % ref)
        return v

    def in_graph_layout(self, ref):
        """The tensor in the graph's own layout, transposed if it is not."""
        t, perm = self.dynamic(ref)
        if perm == _identity(len(perm)):
            return t
        inv = _inverse(perm)
        return self.net.op("transpose", [t], [t.shape[i] for i in inv], perm=inv)

    def physical_const(self, array, perm):
        array = np.asarray(array, np.float32)
        array = array.reshape([1] * (len(perm) - array.ndim) + list(array.shape))
        return self.net.const(np.transpose(array, perm))

    def build(self, input_name):
        g, net = self.graph, self.net
        shape = [int(d["size"]) for d in g.signature["inputs"][input_name + ":0"]["tensorShape"]["dim"]]
        if len(shape) != 4 or shape[1] != 3:
            raise ValueError("a channels-first RGB input was expected, found %s" % shape)
        # The application feeds channels last: [1, S, S, 3].
        image = net.tensor([shape[0], shape[2], shape[3], shape[1]], name="image")
        net.inputs = [image]
        self.values[(input_name, 0)] = (image, [0, 2, 3, 1])
        for node in tg.topological_order(g, g.output_names()):
            name, op = node["name"], node["op"]
            if op == "Const":
                self.values[(name, 0)] = ("const", g.constants[name])
            elif op != "Placeholder":
                self.emit(node)
        return [self.dynamic(o) for o in g.output_names()]

    def emit(self, node):
        net, name, op, ins = self.net, node["name"], node["op"], node.get("input", [])
        consts = [self.const_value(i) for i in ins]
        if all(c is not None for c in consts):  # folded here, never run
            for k, out in enumerate(tg.run_node(node, consts)):
                self.values[(name, k)] = ("const", out)
            return
        put = lambda t, perm, k=0: self.values.__setitem__((name, k), (t, perm))
        if op == "Identity":
            put(*self.dynamic(ins[0]))
        elif op == "Transpose":
            t, perm = self.dynamic(ins[0])
            inv = _inverse([int(p) for p in consts[1]])
            put(t, [inv[p] for p in perm])
        elif op in ("Pad", "PadV2"):
            t, perm = self.dynamic(ins[0])
            pads = np.asarray(consts[1]).tolist()
            pads = [pads[p] for p in perm]
            value = float(consts[2]) if op == "PadV2" else 0.0
            shape = [d + a + b for d, (a, b) in zip(t.shape, pads)]
            put(net.op("pad", [t], shape, pads=pads, value=value), perm)
        elif op == "Conv2D":
            x = self.in_graph_layout(ins[0])
            w = consts[1]
            s = tg.attr(node, "strides", "list_i")
            if tg.attr(node, "padding", "s") != "VALID" or tg.attr(node, "data_format", "s", "NHWC") != "NHWC":
                raise ValueError("only VALID NHWC convolutions are supported")
            kh, kw, cin, cout = w.shape
            oh, ow = (x.shape[1] - kh) // s[1] + 1, (x.shape[2] - kw) // s[2] + 1
            weights = net.const(np.transpose(w, (3, 0, 1, 2)).astype(np.float32))
            bias = net.const(np.zeros(cout, np.float32))
            put(net.op("conv", [x, weights, bias], [1, oh, ow, cout], stride=(s[1], s[2])), [0, 1, 2, 3])
        elif op == "MaxPool":
            x = self.in_graph_layout(ins[0])
            k, s = tg.attr(node, "ksize", "list_i"), tg.attr(node, "strides", "list_i")
            if tg.attr(node, "padding", "s") != "VALID":
                raise ValueError("only VALID pooling is supported")
            oh, ow = (x.shape[1] - k[1]) // s[1] + 1, (x.shape[2] - k[2]) // s[2] + 1
            put(net.op("max_pool", [x], [1, oh, ow, x.shape[3]], size=(k[1], k[2]), stride=(s[1], s[2])), [0, 1, 2, 3])
        elif op in ("Add", "AddV2"):
            if consts[1] is not None or consts[0] is not None:
                dyn, c = (ins[0], consts[1]) if consts[1] is not None else (ins[1], consts[0])
                t, perm = self.dynamic(dyn)
                producer = self.producer(t)
                c = np.asarray(c, np.float32)
                if producer and producer.kind == "conv" and c.ndim == 1 and perm == [0, 1, 2, 3]:
                    # A bias after a convolution: folded into it.
                    bias = producer.inputs[2]
                    bias.const = (bias.const + c).astype(np.float32)
                    put(t, perm)
                else:
                    put(net.op("add", [t, self.physical_const(c, perm)], t.shape), perm)
            else:
                a, pa = self.dynamic(ins[0])
                b, pb = self.dynamic(ins[1])
                if pa != pb:
                    a, b, pa = self.in_graph_layout(ins[0]), self.in_graph_layout(ins[1]), _identity(len(pa))
                put(net.op("add", [a, b], a.shape), pa)
        elif op == "LeakyRelu":
            t, perm = self.dynamic(ins[0])
            put(net.op("leaky_relu", [t], t.shape, alpha=tg.attr(node, "alpha", "f", 0.2)), perm)
        elif op == "Sigmoid":
            t, perm = self.dynamic(ins[0])
            put(net.op("sigmoid", [t], t.shape), perm)
        elif op == "ConcatV2":
            parts = [self.dynamic(i) for i in ins[:-1]]
            perm = parts[0][1]
            tensors = [t if p == perm else None for t, p in parts]
            if any(t is None for t in tensors):
                tensors, perm = [self.in_graph_layout(i) for i in ins[:-1]], _identity(len(perm))
            axis = perm.index(int(consts[-1]) % len(perm))
            shape = list(tensors[0].shape)
            shape[axis] = sum(t.shape[axis] for t in tensors)
            put(net.op("concat", tensors, shape, axis=axis), perm)
        elif op == "SplitV":
            t, perm = self.dynamic(ins[0])
            axis = perm.index(int(consts[2]) % len(perm))
            for k, out in enumerate(net.split(t, [int(v) for v in consts[1]], axis)):
                put(out, perm, k)
        elif op == "ResizeBilinear":
            x = self.in_graph_layout(ins[0])
            if tg.attr(node, "align_corners", "b") or not tg.attr(node, "half_pixel_centers", "b"):
                raise ValueError("only half-pixel bilinear resizing is supported")
            h, w = [int(v) for v in consts[1]]
            put(net.op("resize_bilinear", [x], [1, h, w, x.shape[3]], size=(h, w)), [0, 1, 2, 3])
        elif op == "Reshape":
            t, perm = self.dynamic(ins[0])
            logical = [0] * len(perm)
            for j, axis in enumerate(perm):
                logical[axis] = t.shape[j]
            target = list(np.empty(logical, np.int8).reshape([int(v) for v in consts[1]]).shape)
            if perm == [0, 2, 3, 1] and len(target) == 3 and target[0] == 1 and target[1] == t.shape[3] \
                    and target[2] == t.shape[1] * t.shape[2]:
                # [1, C, H, W] -> [1, C, H*W] of a channels-last tensor is a
                # plain reshape to [1, H*W, C], still transposed.
                put(net.op("reshape", [t], [1, target[2], target[1]]), [0, 2, 1])
            else:
                x = self.in_graph_layout(ins[0])
                put(net.op("reshape", [x], target), _identity(len(target)))
        else:
            raise ValueError("op %s (%s) is not supported" % (op, name))

    def producer(self, tensor):
        for op in reversed(self.net.ops):
            if tensor in op.outputs:
                return op
        return None


def fold_pads(net):
    """Folds a zero pad of (k - 1) / 2 on each side into the stride-1 k x k
    convolution that alone reads it: the convolution then pads as it goes
    ("same" padding) instead of a copy of the whole feature map."""
    readers = {}
    for op in net.ops:
        for t in op.inputs:
            if t is not None:
                readers[t.index] = readers.get(t.index, 0) + 1
    producer = {op.outputs[0].index: op for op in net.ops if op.kind == "pad"}
    dropped = set()
    for op in net.ops:
        if op.kind != "conv" or op.params["stride"] != (1, 1):
            continue
        pad = producer.get(op.inputs[0].index)
        if pad is None or pad.params["value"] != 0.0 or readers[pad.outputs[0].index] != 1:
            continue
        kh, kw = op.inputs[1].shape[1:3]
        if pad.params["pads"] != [[0, 0], [(kh - 1) // 2] * 2, [(kw - 1) // 2] * 2, [0, 0]] or kh % 2 == 0 or kw % 2 == 0:
            continue
        op.inputs[0] = pad.inputs[0]
        op.params["same"] = True
        dropped.add(id(pad))
    net.ops = [op for op in net.ops if id(op) not in dropped]


def fold_input_convention(net):
    """Makes the network read the application's RGB 0..1 pixels as the BGR
    pixels it was trained on: the graph's own first convolution sees
    (255 x - mean) / std, channel by channel.

    The channel order and the scale go into that convolution's weights; the
    offset is one add before its zero padding, so the border it pads with
    still reads as the trained zero. Folded into the bias instead, the
    padding would read as 0..1 black, and the first row and column of every
    feature map would shift."""
    image = net.inputs[0]
    readers = [op for op in net.ops if image in op.inputs]
    first = readers[0] if len(readers) == 1 else None
    conv = first
    if first is not None and first.kind == "pad" and first.params["value"] == 0.0 and first.params["pads"][3] == [0, 0]:
        padded = [op for op in net.ops if first.outputs[0] in op.inputs]
        conv = padded[0] if len(padded) == 1 else None
    if conv is None or conv.kind != "conv" or conv.inputs[0].shape[3] != 3:
        raise ValueError("the graph's input does not go into one convolution alone")
    rgb = [2, 1, 0]  # the graph's channel for each of red, green, blue
    weights = conv.inputs[1]  # [out, kh, kw, in]
    weights.const = (weights.const[..., rgb] * (255.0 / np.asarray(TRAINED_STD, np.float64)[rgb])).astype(np.float32)
    offset = net.const((-np.asarray(TRAINED_MEAN, np.float64)[rgb] / 255.0).reshape(1, 1, 1, 3))
    shifted = net.tensor(image.shape, name="image_less_trained_mean")
    net.ops.insert(0, Op("add", [image, offset], [shifted]))
    first.inputs = [shifted if t is image else t for t in first.inputs]


def anchor_centres(size):
    """Per anchor (cx, cy) in input pixels and its stride, level by level, row by row."""
    centres, strides = [], []
    for stride in STRIDES:
        n = size // stride
        ys, xs = np.meshgrid(np.arange(n), np.arange(n), indexing="ij")
        centres.append(np.stack([(xs.reshape(-1) + 0.5) * stride, (ys.reshape(-1) + 0.5) * stride], 1))
        strides.append(np.full(n * n, stride))
    return np.concatenate(centres).astype(np.float32), np.concatenate(strides).astype(np.float32)


# (left, top, right, bottom) distances -> (centre offset x, y, width, height),
# one row per output as a fully connected layer holds its weights.
SIDES_TO_BOX = np.array([[-0.5, 0.0, 0.5, 0.0],
                         [0.0, -0.5, 0.0, 0.5],
                         [1.0, 0.0, 1.0, 0.0],
                         [0.0, 1.0, 0.0, 1.0]], np.float32)


def prototypes():
    """Prototype 0 is 1 everywhere and every anchor selects it alone: each mask is its box."""
    p = np.zeros((1, PROTOTYPE_SIZE, PROTOTYPE_SIZE, MASK_COEFFICIENTS), np.float32)
    p[..., 0] = 1.0
    return p


def build(graph, class_count=80):
    """The whole detector: output 0 [1, 4 + classes + 32, anchors], output 1 the prototypes."""
    builder = _Builder(graph)
    outs = builder.build(graph.input_name())
    net = builder.net
    fold_pads(net)
    fold_input_convention(net)
    size = net.inputs[0].shape[1]
    # The graph answers scores per level (Identity..Identity_2) then box distributions.
    levels = len(STRIDES)
    scores, dists = outs[:levels], outs[levels:]
    for t, perm in outs:
        if perm != [0, 1, 2]:
            raise ValueError("an output of the graph is not in its own layout")
    scores = [t for t, _ in scores]
    dists = [t for t, _ in dists]
    anchors = sum(t.shape[1] for t in scores)
    if any(t.shape[2] != class_count for t in scores) or any(t.shape[2] != 4 * BINS for t in dists):
        raise ValueError("the graph's outputs are not the expected scores and box distributions")

    score = net.op("concat", scores, [1, anchors, class_count], axis=1)
    dist = net.op("concat", dists, [1, anchors, 4 * BINS], axis=1)
    dist = net.op("reshape", [dist], [1, anchors * 4, BINS])
    dist = net.op("softmax", [dist], [1, anchors * 4, BINS])
    integral = net.const(np.arange(BINS, dtype=np.float32).reshape(1, BINS))
    sides = net.op("fully_connected", [dist, integral, None], [anchors * 4, 1])
    sides = net.op("reshape", [sides], [1, anchors, 4])
    centres, strides = anchor_centres(size)
    if len(centres) != anchors:
        raise ValueError("the graph's anchors do not fit strides %s" % (STRIDES,))
    sides = net.op("mul", [sides, net.const(strides.reshape(1, anchors, 1))], [1, anchors, 4])
    box = net.op("fully_connected", [sides, net.const(SIDES_TO_BOX), None], [anchors, 4])
    box = net.op("reshape", [box], [1, anchors, 4])
    offsets = np.concatenate([centres, np.zeros((anchors, 2), np.float32)], 1).reshape(1, anchors, 4)
    box = net.op("add", [box, net.const(offsets)], [1, anchors, 4])
    coefficients = np.zeros((1, anchors, MASK_COEFFICIENTS), np.float32)
    coefficients[..., 0] = 1.0
    channels = 4 + class_count + MASK_COEFFICIENTS
    joined = net.op("concat", [box, score, net.const(coefficients)], [1, anchors, channels], axis=2)
    detections = net.op("transpose", [joined], [1, channels, anchors], perm=[0, 2, 1])
    # The prototypes are constant, but an output must be computed: the
    # input's first value times zero, plus the prototypes.
    first = net.op("slice", [net.inputs[0]], [1, 1, 1, 1], begin=[0, 0, 0, 0], size=[1, 1, 1, 1])
    zeroed = net.op("mul", [first, net.const(np.zeros(1, np.float32))], [1, 1, 1, 1])
    protos = net.op("add", [zeroed, net.const(prototypes())], [1, PROTOTYPE_SIZE, PROTOTYPE_SIZE, MASK_COEFFICIENTS])
    detections.name, protos.name = "detections", "prototypes"
    net.outputs = [detections, protos]
    return net


def run(net, image):
    """Executes the network in numpy: image [1, S, S, 3] -> its outputs."""
    v = {net.inputs[0].index: image.astype(np.float32)}
    val = lambda t: t.const if t.const is not None else v[t.index]
    for op in net.ops:
        x = [None if t is None else val(t) for t in op.inputs]
        p = op.params
        k = op.kind
        if k == "pad":
            r = np.pad(x[0], p["pads"], constant_values=p["value"])
        elif k == "conv":
            if p.get("same"):
                kh, kw = x[1].shape[1:3]
                x[0] = np.pad(x[0], [[0, 0], [kh // 2] * 2, [kw // 2] * 2, [0, 0]])
            r = tg.conv2d_nhwc(x[0], np.transpose(x[1], (1, 2, 3, 0)), p["stride"]) + x[2]
        elif k == "max_pool":
            r = tg.max_pool_nhwc(x[0], p["size"], p["stride"])
        elif k == "add":
            r = x[0] + x[1]
        elif k == "mul":
            r = x[0] * x[1]
        elif k == "leaky_relu":
            r = np.where(x[0] >= 0, x[0], x[0] * np.float32(p["alpha"]))
        elif k == "sigmoid":
            r = 1.0 / (1.0 + np.exp(-x[0]))
        elif k == "concat":
            r = np.concatenate(x, p["axis"])
        elif k == "split_v":
            for out, part in zip(op.outputs, np.split(x[0], np.cumsum(p["sizes"])[:-1], p["axis"])):
                v[out.index] = part
            continue
        elif k == "resize_bilinear":
            r = tg.resize_bilinear_half_pixel(x[0], p["size"])
        elif k == "reshape":
            r = x[0].reshape(op.outputs[0].shape)
        elif k == "transpose":
            r = np.transpose(x[0], p["perm"])
        elif k == "softmax":
            e = np.exp(x[0] - x[0].max(-1, keepdims=True))
            r = e / e.sum(-1, keepdims=True)
        elif k == "fully_connected":
            r = x[0].reshape(-1, x[1].shape[1]) @ x[1].T
        elif k == "slice":
            r = x[0][tuple(slice(b, b + s) for b, s in zip(p["begin"], p["size"]))]
        else:
            raise ValueError(k)
        v[op.outputs[0].index] = np.asarray(r, np.float32)
    return [v[t.index] for t in net.outputs]


def reference_outputs(graph, image):
    """The original graph's outputs for `image` [1, S, S, 3], decoded the same way."""
    raw = tg.execute(graph, {graph.input_name(): np.transpose(image, (0, 3, 1, 2))}, graph.output_names())
    names = graph.output_names()
    levels = len(STRIDES)
    score = np.concatenate([raw[n][0] for n in names[:levels]])
    dist = np.concatenate([raw[n][0] for n in names[levels:]]).reshape(-1, 4, BINS).astype(np.float64)
    e = np.exp(dist - dist.max(-1, keepdims=True))
    sides = (e / e.sum(-1, keepdims=True) * np.arange(BINS)).sum(-1)
    centres, strides = anchor_centres(image.shape[1])
    sides = sides * strides[:, None]
    box = np.stack([centres[:, 0] + (sides[:, 2] - sides[:, 0]) / 2, centres[:, 1] + (sides[:, 3] - sides[:, 1]) / 2,
                    sides[:, 0] + sides[:, 2], sides[:, 1] + sides[:, 3]], 1)
    coefficients = np.zeros((len(box), MASK_COEFFICIENTS))
    coefficients[:, 0] = 1.0
    return [np.concatenate([box, score, coefficients], 1).T[None].astype(np.float32), prototypes()]
