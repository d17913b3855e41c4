#!/usr/bin/python3
"""Prepares a PP-OCR ONNX model for the engine: the same function, fewer steps.

    tools/prepare-ocr-models/prepare_ocr_model.py SOURCE.onnx TARGET.onnx

The Paddle exports spell every layer of the PP-LCNet backbone as a convolution
followed by a scalar scale and shift, a hard-swish written out as four
element-wise nodes, and a second scalar scale and shift. ONNX Runtime fuses
none of these, so a third of a recognition run went into passes over the
feature maps that compute almost nothing. This rewrite:

  * folds a scalar multiply or add that follows a convolution into the
    convolution's weights and bias;
  * turns x * clip(x + 3, 0, 6) / 6 into x * HardSigmoid(x) (alpha 1/6,
    beta 1/2), two passes instead of four;
  * folds a scalar scale and shift that feeds only unpadded, ungrouped
    convolutions into those convolutions (a padded one would see the shift
    at its border where the original saw zeros, so those keep it).

Inputs, outputs and their names stay as they were; the results agree with the
source model to float rounding (tests/ocr checks this on rendered text).
Needs Debian's python3-onnx and python3-numpy, hence /usr/bin/python3.
"""

import collections
import sys

import numpy as np
import onnx
from onnx import helper, numpy_helper


class Graph:
    def __init__(self, model):
        self.model = model
        g = model.graph
        self.constants = {}
        for node in g.node:
            if node.op_type == "Constant" and node.attribute and node.attribute[0].name == "value":
                self.constants[node.output[0]] = numpy_helper.to_array(helper.get_attribute_value(node.attribute[0]))
        for init in g.initializer:
            self.constants[init.name] = numpy_helper.to_array(init)
        self.nodes = [n for n in g.node if not (n.op_type == "Constant" and n.output[0] in self.constants)]
        self.created = {}
        self.counts = collections.Counter()
        self.graph_outputs = {o.name for o in g.output}

    def scalar(self, name):
        value = self.constants.get(name)
        if value is None or value.size != 1 or value.dtype != np.float32:
            return None
        return float(value.reshape(-1)[0])

    def constant(self, name, array):
        self.constants[name] = array.astype(np.float32)
        self.created[name] = self.constants[name]

    def consumers(self):
        users = collections.defaultdict(list)
        for node in self.nodes:
            for name in node.input:
                users[name].append(node)
        return users

    def only_user(self, users, name):
        """The single node that reads name, or None (several readers, or a graph output)."""
        if name in self.graph_outputs or len(users[name]) != 1:
            return None
        return users[name][0]

    def conv_parameters(self, conv):
        weights = self.constants.get(conv.input[1]) if len(conv.input) > 1 else None
        if weights is None:
            return None, None
        bias = self.constants.get(conv.input[2]) if len(conv.input) > 2 and conv.input[2] else None
        if bias is None:
            bias = np.zeros(weights.shape[0], np.float32)
        return weights.astype(np.float32), bias.astype(np.float32)

    def set_conv(self, conv, data, weights, bias, tag):
        w_name, b_name = f"{conv.output[0]}.{tag}.w", f"{conv.output[0]}.{tag}.b"
        self.constant(w_name, weights)
        self.constant(b_name, bias)
        del conv.input[:]
        conv.input.extend([data, w_name, b_name])

    # conv -> (x * s | x + s), s a scalar: into the convolution.
    def fold_into_conv(self, users):
        for conv in self.nodes:
            if conv.op_type != "Conv":
                continue
            weights, bias = self.conv_parameters(conv)
            nxt = self.only_user(users, conv.output[0])
            if weights is None or nxt is None or nxt.op_type not in ("Mul", "Add"):
                continue
            other = nxt.input[1] if nxt.input[0] == conv.output[0] else nxt.input[0]
            s = self.scalar(other)
            if s is None:
                continue
            if nxt.op_type == "Mul":
                weights, bias = weights * s, bias * s
            else:
                bias = bias + s
            self.set_conv(conv, conv.input[0], weights, bias, "folded")
            conv.output[0] = nxt.output[0]
            self.nodes.remove(nxt)
            self.counts["scale or shift into convolution"] += 1
            return True
        return False

    # y + 3 -> clip(0, 6) -> * y -> / 6: HardSigmoid(y) * y.
    def hard_swish(self, users):
        for add in self.nodes:
            if add.op_type != "Add" or len(add.input) != 2:
                continue
            y = next((a for a, b in (add.input, add.input[::-1]) if self.scalar(b) == 3.0 and a not in self.constants),
                     None)
            if y is None:
                continue
            clip = self.only_user(users, add.output[0])
            if clip is None or clip.op_type != "Clip":
                continue
            attrs = {a.name: helper.get_attribute_value(a) for a in clip.attribute}
            low = attrs.get("min", self.scalar(clip.input[1]) if len(clip.input) > 1 else None)
            high = attrs.get("max", self.scalar(clip.input[2]) if len(clip.input) > 2 else None)
            if low != 0.0 or high != 6.0:
                continue
            mul = self.only_user(users, clip.output[0])
            if mul is None or mul.op_type != "Mul" or sorted(mul.input) != sorted([y, clip.output[0]]):
                continue
            div = self.only_user(users, mul.output[0])
            if div is None or div.op_type != "Div" or div.input[0] != mul.output[0] or self.scalar(div.input[1]) != 6.0:
                continue
            gate = f"{div.output[0]}.gate"
            at = self.nodes.index(add)
            for node in (add, clip, mul, div):
                self.nodes.remove(node)
            self.nodes[at:at] = [
                helper.make_node("HardSigmoid", [y], [gate], alpha=1.0 / 6.0, beta=0.5),
                helper.make_node("Mul", [y, gate], [div.output[0]]),
            ]
            self.counts["hard-swish"] += 1
            return True
        return False

    # y * s + b feeding only unpadded, ungrouped convolutions: into them.
    def fold_into_next_convs(self, users):
        for mul in self.nodes:
            if mul.op_type != "Mul" or len(mul.input) != 2:
                continue
            pair = next(((a, self.scalar(b)) for a, b in (mul.input, mul.input[::-1])
                         if self.scalar(b) is not None and a not in self.constants), None)
            if pair is None:
                continue
            y, s = pair
            add = self.only_user(users, mul.output[0])
            if add is None or add.op_type != "Add":
                continue
            other = add.input[1] if add.input[0] == mul.output[0] else add.input[0]
            b = self.scalar(other)
            if b is None or add.output[0] in self.graph_outputs:
                continue
            targets = users[add.output[0]]
            if not targets or not all(self.plain_conv_on(c, add.output[0]) for c in targets):
                continue
            for conv in targets:
                weights, bias = self.conv_parameters(conv)
                bias = bias + b * weights.sum(axis=(1, 2, 3))
                self.set_conv(conv, y, weights * s, bias, "scaled")
            self.nodes.remove(mul)
            self.nodes.remove(add)
            self.counts["scale and shift into the next convolution"] += 1
            return True
        return False

    def plain_conv_on(self, conv, data):
        if conv.op_type != "Conv" or conv.input[0] != data or data in conv.input[1:]:
            return False
        attrs = {a.name: helper.get_attribute_value(a) for a in conv.attribute}
        if attrs.get("group", 1) != 1 or any(attrs.get("pads", [0])):
            return False
        if attrs.get("auto_pad", b"NOTSET") not in (b"NOTSET", b"VALID"):
            return False
        weights, _ = self.conv_parameters(conv)
        return weights is not None and weights.ndim == 4

    def rewrite(self):
        while True:
            users = self.consumers()
            if not (self.fold_into_conv(users) or self.hard_swish(users) or self.fold_into_next_convs(users)):
                break
        self.write_back()

    def write_back(self):
        g = self.model.graph
        used = {name for node in self.nodes for name in node.input} | self.graph_outputs
        kept_constants = [n for n in g.node
                          if n.op_type == "Constant" and n.output[0] in self.constants and n.output[0] in used]
        initializers = [i for i in g.initializer if i.name in used and i.name not in self.created]
        initializers += [numpy_helper.from_array(a, name) for name, a in self.created.items() if name in used]
        del g.node[:]
        g.node.extend(kept_constants + self.nodes)
        del g.initializer[:]
        g.initializer.extend(initializers)


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__.strip().splitlines()[2].strip())
    model = onnx.load(sys.argv[1])
    graph = Graph(model)
    graph.rewrite()
    onnx.checker.check_model(model)
    onnx.save(model, sys.argv[2])
    done = ", ".join(f"{k}: {v}" for k, v in graph.counts.items()) or "nothing to fold"
    print(f"{sys.argv[1]}: {done}")


if __name__ == "__main__":
    main()
