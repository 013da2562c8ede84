#!/usr/bin/env python3
"""Draws a .glb from the front, the side and the back into a PNG (a software rasteriser with
flat lighting), to look at a model without the game.

    python3 scenes/tools/preview_model.py /tmp/look.png scenes/models/hero.glb scenes/models/crate.glb
"""
import json
import math
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gltf_writer as gw  # noqa: E402


def read_glb(path):
    data = open(path, "rb").read()
    magic, version, total = struct.unpack_from("<III", data, 0)
    assert magic == 0x46546C67 and version == 2
    jlen, _ = struct.unpack_from("<II", data, 12)
    g = json.loads(data[20:20 + jlen])
    off = 20 + jlen
    blen, _ = struct.unpack_from("<II", data, off)
    return g, data[off + 8:off + 8 + blen]


def accessor(g, blob, i):
    a = g["accessors"][i]
    v = g["bufferViews"][a["bufferView"]]
    width = {"SCALAR": 1, "VEC2": 2, "VEC3": 3, "VEC4": 4, "MAT4": 16}[a["type"]]
    fmt = {5126: "f", 5123: "H", 5125: "I", 5121: "B"}[a["componentType"]]
    n = a["count"] * width
    vals = struct.unpack_from("<%d%s" % (n, fmt), blob, v.get("byteOffset", 0) + a.get("byteOffset", 0))
    return [vals[k:k + width] for k in range(0, n, width)] if width > 1 else list(vals)


def node_matrices(g):
    """World matrices of the nodes (column-major lists)."""
    def local(n):
        t = n.get("translation", [0, 0, 0])
        x, y, z, w = n.get("rotation", [0, 0, 0, 1])
        s = n.get("scale", [1, 1, 1])
        r = [1 - 2 * (y * y + z * z), 2 * (x * y + z * w), 2 * (x * z - y * w),
             2 * (x * y - z * w), 1 - 2 * (x * x + z * z), 2 * (y * z + x * w),
             2 * (x * z + y * w), 2 * (y * z - x * w), 1 - 2 * (x * x + y * y)]
        return [r[0] * s[0], r[1] * s[0], r[2] * s[0], 0, r[3] * s[1], r[4] * s[1], r[5] * s[1], 0,
                r[6] * s[2], r[7] * s[2], r[8] * s[2], 0, t[0], t[1], t[2], 1]

    def mm(a, b):
        return [sum(a[k * 4 + r] * b[c * 4 + k] for k in range(4)) for c in range(4) for r in range(4)]

    world = {}

    def walk(i, parent):
        world[i] = mm(parent, local(g["nodes"][i]))
        for c in g["nodes"][i].get("children", []):
            walk(c, world[i])
    ident = [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1]
    for r in g["scenes"][g.get("scene", 0)]["nodes"]:
        walk(r, ident)
    return world


def apply(m, p):
    return tuple(m[r] * p[0] + m[4 + r] * p[1] + m[8 + r] * p[2] + m[12 + r] for r in range(3))


def triangles(g, blob):
    world = node_matrices(g)
    out = []
    for ni, m in world.items():
        n = g["nodes"][ni]
        if "mesh" not in n:
            continue
        if "skin" in n:  # bind pose: the skinned vertices are already in model space
            m = [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1]
        for prim in g["meshes"][n["mesh"]]["primitives"]:
            pos = [apply(m, p) for p in accessor(g, blob, prim["attributes"]["POSITION"])]
            idx = accessor(g, blob, prim["indices"])
            mat = g["materials"][prim["material"]] if "material" in prim else {}
            pbr = mat.get("pbrMetallicRoughness", {})
            col = pbr.get("baseColorFactor", [1, 1, 1, 1])
            em = mat.get("emissiveFactor", [0, 0, 0])
            for k in range(0, len(idx), 3):
                out.append((pos[idx[k]], pos[idx[k + 1]], pos[idx[k + 2]], col, em))
    return out


def render(tris, size, yaw):
    w, h = size
    c, s = math.cos(math.radians(yaw)), math.sin(math.radians(yaw))
    pts = [[(p[0] * c + p[2] * s, p[1], -p[0] * s + p[2] * c) for p in t[:3]] for t in tris]
    xs = [p[0] for t in pts for p in t]
    ys = [p[1] for t in pts for p in t]
    span = max(max(xs) - min(xs), max(ys) - min(ys)) * 1.1 or 1
    cx, cy = (max(xs) + min(xs)) / 2, (max(ys) + min(ys)) / 2
    k = min(w, h) / span
    img = bytearray([40, 44, 52] * (w * h))
    depth = [-1e9] * (w * h)
    light = gw_norm((0.4, 0.7, 0.6))
    for t, (a, b, cc) in zip(tris, pts):
        n = cross3(sub3(b, a), sub3(cc, a))
        ln = math.sqrt(sum(x * x for x in n)) or 1
        n = [x / ln for x in n]
        shade = 0.35 + 0.65 * max(0.0, abs(sum(n[i] * light[i] for i in range(3))))
        col = [min(255, int(255 * (t[3][i] * shade + t[4][i]))) for i in range(3)]
        sc = [((p[0] - cx) * k + w / 2, h / 2 - (p[1] - cy) * k, p[2]) for p in (a, b, cc)]
        x0, x1 = max(0, int(min(p[0] for p in sc))), min(w - 1, int(max(p[0] for p in sc)) + 1)
        y0, y1 = max(0, int(min(p[1] for p in sc))), min(h - 1, int(max(p[1] for p in sc)) + 1)
        (ax, ay, az), (bx, by, bz), (qx, qy, qz) = sc
        area = (bx - ax) * (qy - ay) - (by - ay) * (qx - ax)
        if abs(area) < 1e-9:
            continue
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                px, py = x + 0.5, y + 0.5
                w0 = ((bx - px) * (qy - py) - (by - py) * (qx - px)) / area
                w1 = ((qx - px) * (ay - py) - (qy - py) * (ax - px)) / area
                w2 = 1 - w0 - w1
                if w0 < 0 or w1 < 0 or w2 < 0:
                    continue
                z = w0 * az + w1 * bz + w2 * qz
                if z > depth[y * w + x]:
                    depth[y * w + x] = z
                    img[(y * w + x) * 3:(y * w + x) * 3 + 3] = bytes(col)
    return img


def sub3(a, b):
    return (a[0] - b[0], a[1] - b[1], a[2] - b[2])


def cross3(a, b):
    return (a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0])


def gw_norm(v):
    n = math.sqrt(sum(x * x for x in v))
    return [x / n for x in v]


def main(dst, sources, size=200):
    """One row per model: front, side, back and three-quarter views."""
    out = bytearray()
    for src in sources:
        g, blob = read_glb(src)
        tris = triangles(g, blob)
        views = [render(tris, (size, size), yaw) for yaw in (0, 90, 180, 35)]
        for y in range(size):
            for v in views:
                out += v[y * size * 3:(y + 1) * size * 3]
        print(src, len(tris), "triangles")
    gw.write_png(dst, size * 4, size * len(sources), bytes(out), 3)


if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit("usage: preview_model.py OUT.png MODEL.glb...")
    main(sys.argv[1], sys.argv[2:])
