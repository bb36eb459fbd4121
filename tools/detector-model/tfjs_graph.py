"""A TensorFlow.js graph model read into numpy, and a numpy execution of it.

The execution follows TensorFlow's own semantics op by op, with no layout
tricks: it is the reference the converted model is compared with, so it must
stay as plain as the original graph.
"""

import json
import os

import numpy as np

# TensorFlow.js stores 64-bit integer constants as 32-bit ones.
_DTYPES = {"float32": np.float32, "int32": np.int32, "bool": np.bool_}


class TfjsGraph:
    """The nodes of a graph model and its constants, keyed by node name."""

    def __init__(self, json_path):
        with open(json_path, encoding="utf-8") as f:
            doc = json.load(f)
        if doc.get("format") != "graph-model":
            raise ValueError("%s is not a TensorFlow.js graph model" % json_path)
        self.nodes = doc["modelTopology"]["node"]
        self.signature = doc.get("signature", {})
        self.constants = {}
        folder = os.path.dirname(os.path.abspath(json_path))
        for group in doc["weightsManifest"]:
            blob = b"".join(open(os.path.join(folder, p), "rb").read() for p in group["paths"])
            offset = 0
            for w in group["weights"]:
                shape = [int(d) for d in w["shape"]]
                count = int(np.prod(shape)) if shape else 1
                quantized = w.get("quantization", {}).get("dtype")
                if quantized == "float16":
                    stored = np.frombuffer(blob, np.float16, count, offset)
                    offset += 2 * count
                elif quantized is None and w["dtype"] in _DTYPES:
                    dtype = _DTYPES[w["dtype"]]
                    stored = np.frombuffer(blob, dtype, count, offset)
                    offset += np.dtype(dtype).itemsize * count
                else:
                    raise ValueError("weight %s has an unsupported storage %s/%s" % (w["name"], w["dtype"], quantized))
                self.constants[w["name"]] = stored.astype(_DTYPES[w["dtype"]]).reshape(shape)
            if offset != len(blob):
                raise ValueError("the weights file holds %d bytes, the manifest describes %d" % (len(blob), offset))
        self.by_name = {n["name"]: n for n in self.nodes}

    def input_name(self):
        names = [n["name"] for n in self.nodes if n["op"] == "Placeholder"]
        if len(names) != 1:
            raise ValueError("the graph has %d inputs, one was expected" % len(names))
        return names[0]

    def output_names(self):
        """The signature's outputs in name order (Identity, Identity_1, ...)."""
        names = [o.split(":")[0] for o in self.signature.get("outputs", {})]
        return sorted(names, key=lambda n: (len(n), n))


def attr(node, key, kind, default=None):
    value = node.get("attr", {}).get(key)
    if value is None:
        return default
    if kind == "list_i":
        return [int(v) for v in value.get("list", {}).get("i", [])]
    if kind == "s":
        import base64
        return base64.b64decode(value["s"]).decode()
    if kind == "f":
        return float(value.get("f", 0.0))
    if kind == "b":
        return bool(value.get("b", False))
    return value


def source(ref):
    """'node:1' -> ('node', 1); control inputs are not used by these graphs."""
    if ref.startswith("^"):
        raise ValueError("control input %s is not supported" % ref)
    name, _, index = ref.partition(":")
    return name, int(index) if index else 0


def conv2d_nhwc(x, w, strides):
    """VALID convolution of x [N,H,W,C] with w [kh,kw,cin,cout]."""
    kh, kw, cin, cout = w.shape
    sh, sw = strides
    n, h, wd, c = x.shape
    if c != cin:
        raise ValueError("grouped convolutions are not supported")
    oh, ow = (h - kh) // sh + 1, (wd - kw) // sw + 1
    out = np.zeros((n, oh, ow, cout), np.float64)
    for i in range(kh):
        for j in range(kw):
            patch = x[:, i:i + sh * (oh - 1) + 1:sh, j:j + sw * (ow - 1) + 1:sw, :]
            out += patch.astype(np.float64) @ w[i, j].astype(np.float64)
    return out.astype(np.float32)


def max_pool_nhwc(x, k, strides):
    kh, kw = k
    sh, sw = strides
    n, h, wd, c = x.shape
    oh, ow = (h - kh) // sh + 1, (wd - kw) // sw + 1
    out = np.full((n, oh, ow, c), -np.inf, np.float32)
    for i in range(kh):
        for j in range(kw):
            out = np.maximum(out, x[:, i:i + sh * (oh - 1) + 1:sh, j:j + sw * (ow - 1) + 1:sw, :])
    return out


def resize_bilinear_half_pixel(x, size):
    """TensorFlow's ResizeBilinear with half-pixel centres, NHWC."""
    n, h, w, c = x.shape
    oh, ow = size

    def axis(out_size, in_size):
        scale = in_size / out_size
        pos = (np.arange(out_size) + 0.5) * scale - 0.5
        low = np.floor(pos)
        frac = pos - low
        lo = np.clip(low, 0, in_size - 1).astype(int)
        hi = np.clip(low + 1, 0, in_size - 1).astype(int)
        return lo, hi, frac.astype(np.float32)

    y0, y1, fy = axis(oh, h)
    x0, x1, fx = axis(ow, w)
    top = x[:, y0][:, :, x0] * (1 - fx)[None, None, :, None] + x[:, y0][:, :, x1] * fx[None, None, :, None]
    bottom = x[:, y1][:, :, x0] * (1 - fx)[None, None, :, None] + x[:, y1][:, :, x1] * fx[None, None, :, None]
    return (top * (1 - fy)[None, :, None, None] + bottom * fy[None, :, None, None]).astype(np.float32)


def run_node(node, args):
    """Runs one TensorFlow op; answers the list of its outputs."""
    op = node["op"]
    if op in ("Identity",):
        return [args[0]]
    if op in ("Add", "AddV2"):
        return [args[0] + args[1]]
    if op == "Mul":
        return [args[0] * args[1]]
    if op == "Pad":
        return [np.pad(args[0], np.asarray(args[1]).tolist())]
    if op == "PadV2":
        return [np.pad(args[0], np.asarray(args[1]).tolist(), constant_values=float(args[2]))]
    if op == "Transpose":
        return [np.transpose(args[0], np.asarray(args[1]).tolist())]
    if op == "Conv2D":
        if attr(node, "data_format", "s", "NHWC") != "NHWC" or attr(node, "padding", "s") != "VALID":
            raise ValueError("only VALID NHWC convolutions are supported")
        if any(d != 1 for d in attr(node, "dilations", "list_i", [1, 1, 1, 1])):
            raise ValueError("dilated convolutions are not supported")
        s = attr(node, "strides", "list_i")
        return [conv2d_nhwc(args[0], args[1], (s[1], s[2]))]
    if op == "MaxPool":
        if attr(node, "data_format", "s", "NHWC") != "NHWC" or attr(node, "padding", "s") != "VALID":
            raise ValueError("only VALID NHWC pooling is supported")
        k, s = attr(node, "ksize", "list_i"), attr(node, "strides", "list_i")
        return [max_pool_nhwc(args[0], (k[1], k[2]), (s[1], s[2]))]
    if op == "LeakyRelu":
        alpha = attr(node, "alpha", "f", 0.2)
        return [np.where(args[0] >= 0, args[0], args[0] * np.float32(alpha)).astype(np.float32)]
    if op == "Sigmoid":
        return [(1.0 / (1.0 + np.exp(-args[0].astype(np.float64)))).astype(np.float32)]
    if op == "ConcatV2":
        return [np.concatenate(args[:-1], axis=int(args[-1]))]
    if op == "SplitV":
        sizes, axis = np.asarray(args[1]).tolist(), int(args[2])
        return np.split(args[0], np.cumsum(sizes)[:-1], axis=axis)
    if op == "Reshape":
        return [np.reshape(args[0], np.asarray(args[1]).tolist())]
    if op == "ResizeBilinear":
        if attr(node, "align_corners", "b") or not attr(node, "half_pixel_centers", "b"):
            raise ValueError("only half-pixel bilinear resizing is supported")
        return [resize_bilinear_half_pixel(args[0], np.asarray(args[1]).tolist())]
    if op == "SparseToDense":
        indices, shape, values, default = args
        out = np.full(np.asarray(shape).tolist(), default, dtype=np.asarray(default).dtype)
        indices = np.asarray(indices)
        flat = np.broadcast_to(np.asarray(values), (indices.shape[0],)) if indices.size else []
        for i in range(indices.size and indices.shape[0]):
            out[tuple(np.atleast_1d(indices[i]))] = flat[i]
        return [out]
    raise ValueError("op %s (%s) is not supported" % (op, node["name"]))


def topological_order(graph, wanted):
    """The nodes the wanted outputs depend on, each after its inputs."""
    order, state = [], {}
    for root in wanted:
        stack = [(source(root)[0], False)]
        while stack:
            name, expanded = stack.pop()
            if expanded:
                if state.get(name) != "done":
                    state[name] = "done"
                    order.append(graph.by_name[name])
                continue
            if name in state:
                continue
            state[name] = "open"
            stack.append((name, True))
            for ref in reversed(graph.by_name[name].get("input", [])):
                if source(ref)[0] not in state:
                    stack.append((source(ref)[0], False))
    return order


def execute(graph, feeds, wanted):
    """Runs the graph from `feeds` (name -> array); answers the wanted outputs by name."""
    values = {}
    for node in topological_order(graph, wanted):
        name = node["name"]
        if node["op"] == "Const":
            values[(name, 0)] = graph.constants[name]
        elif node["op"] == "Placeholder":
            values[(name, 0)] = feeds[name]
        else:
            outs = run_node(node, [values[source(i)] for i in node.get("input", [])])
            for k, out in enumerate(outs):
                values[(name, k)] = out
    return {name: values[source(name)] for name in wanted}
