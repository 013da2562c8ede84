"""A small glTF 2.0 writer (binary .glb or .gltf with an embedded buffer) and a PNG writer.

Python 3 standard library only. Everything is written in glTF's own frame: +Y up, a model
faces +Z, its left is +X, counter-clockwise front faces; the game converts on load.

    doc = Document()
    red = doc.material("Cape", base=(0.8, 0.1, 0.1, 1), roughness=0.7)
    mesh = doc.mesh("Body", [(builder, red)])           # builder: meshkit.MeshBuilder
    root = doc.node("Hero", mesh=mesh)
    doc.scene([root])
    doc.write_glb("scenes/models/hero.glb")

Skins: doc.skin(joint_nodes, inverse_bind_matrices, name) with 4x4 column-major lists.
Clips: doc.animation(name, [(node, "rotation", times, values, "LINEAR"), ...]) where values
are tuples (3 for translation/scale, 4 for rotation x, y, z, w).
"""
import json
import struct
import zlib

FLOAT, UBYTE, USHORT, UINT = 5126, 5121, 5123, 5125
ARRAY_BUFFER, ELEMENT_ARRAY_BUFFER = 34962, 34963
TYPES = {1: "SCALAR", 2: "VEC2", 3: "VEC3", 4: "VEC4", 16: "MAT4"}


# --- PNG -------------------------------------------------------------------------------------

def png_bytes(width, height, pixels, channels=4):
    """pixels: a bytes-like of width * height * channels, rows top to bottom."""
    assert len(pixels) == width * height * channels, "pixel data does not match the size"
    color_type = {3: 2, 4: 6}[channels]
    stride = width * channels
    raw = bytearray()
    for y in range(height):
        raw.append(0)  # no filter; zlib does the work
        raw += pixels[y * stride:(y + 1) * stride]

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, color_type, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


def write_png(path, width, height, pixels, channels=4):
    with open(path, "wb") as f:
        f.write(png_bytes(width, height, pixels, channels))


# --- glTF ------------------------------------------------------------------------------------

class Document:
    def __init__(self, generator="scenes/tools/gltf_writer.py"):
        self.gltf = {"asset": {"version": "2.0", "generator": generator},
                     "buffers": [], "bufferViews": [], "accessors": [], "meshes": [],
                     "materials": [], "nodes": [], "scenes": [], "scene": 0}
        self.blob = bytearray()

    # Raw data ---------------------------------------------------------------------------------

    def _view(self, data, target=None):
        while len(self.blob) % 4:
            self.blob.append(0)
        view = {"buffer": 0, "byteOffset": len(self.blob), "byteLength": len(data)}
        if target:
            view["target"] = target
        self.blob += data
        self.gltf["bufferViews"].append(view)
        return len(self.gltf["bufferViews"]) - 1

    def accessor(self, values, width, ctype=FLOAT, target=None, bounds=False, normalized=False):
        """values: a flat list of numbers, `width` per element."""
        assert len(values) % width == 0
        fmt = {FLOAT: "f", UBYTE: "B", USHORT: "H", UINT: "I"}[ctype]
        data = struct.pack("<%d%s" % (len(values), fmt), *values)
        acc = {"bufferView": self._view(data, target), "componentType": ctype,
               "count": len(values) // width, "type": TYPES[width]}
        if normalized:
            acc["normalized"] = True
        if bounds:
            acc["min"] = [min(values[i::width]) for i in range(width)]
            acc["max"] = [max(values[i::width]) for i in range(width)]
        self.gltf["accessors"].append(acc)
        return len(self.gltf["accessors"]) - 1

    # Images and materials ---------------------------------------------------------------------

    def image(self, png=None, uri=None, name=None):
        """An embedded PNG (bytes) or an external file by uri, relative to the model file."""
        img = {"name": name} if name else {}
        if png is not None:
            img.update({"bufferView": self._view(png), "mimeType": "image/png"})
        else:
            img["uri"] = uri
        self.gltf.setdefault("images", []).append(img)
        self.gltf.setdefault("samplers", [{"magFilter": 9729, "minFilter": 9987,
                                           "wrapS": 10497, "wrapT": 10497}])
        self.gltf.setdefault("textures", []).append({"source": len(self.gltf["images"]) - 1, "sampler": 0})
        return len(self.gltf["textures"]) - 1

    def material(self, name, base=(1, 1, 1, 1), metallic=0.0, roughness=0.6, emissive=None,
                 texture=None, emissive_texture=None, normal_texture=None, double_sided=False, blend=False):
        pbr = {"baseColorFactor": [float(c) for c in base], "metallicFactor": float(metallic),
               "roughnessFactor": float(roughness)}
        if texture is not None:
            pbr["baseColorTexture"] = {"index": texture}
        m = {"name": name, "pbrMetallicRoughness": pbr}
        if emissive:
            m["emissiveFactor"] = [float(c) for c in emissive[:3]]
        if emissive_texture is not None:
            m["emissiveTexture"] = {"index": emissive_texture}
        if normal_texture is not None:
            m["normalTexture"] = {"index": normal_texture}
        if double_sided:
            m["doubleSided"] = True
        if blend:
            m["alphaMode"] = "BLEND"
        self.gltf["materials"].append(m)
        return len(self.gltf["materials"]) - 1

    # Meshes, nodes, skins, clips --------------------------------------------------------------

    def mesh(self, name, parts):
        """parts: [(builder, material index)]; a builder has positions, normals, uvs, indices and,
        when skinned, joints (4 ints) and weights (4 floats) per vertex."""
        prims = []
        for b, mat in parts:
            if not b.indices:
                continue
            attrs = {"POSITION": self.accessor(flat(b.positions), 3, target=ARRAY_BUFFER, bounds=True),
                     "NORMAL": self.accessor(flat(b.normals), 3, target=ARRAY_BUFFER)}
            if b.uvs:
                attrs["TEXCOORD_0"] = self.accessor(flat(b.uvs), 2, target=ARRAY_BUFFER)
            if b.joints:
                attrs["JOINTS_0"] = self.accessor(flat(b.joints), 4, USHORT, ARRAY_BUFFER)
                attrs["WEIGHTS_0"] = self.accessor(flat(b.weights), 4, target=ARRAY_BUFFER)
            ctype = USHORT if len(b.positions) < 65536 else UINT
            prim = {"attributes": attrs, "indices": self.accessor(b.indices, 1, ctype, ELEMENT_ARRAY_BUFFER),
                    "mode": 4}
            if mat is not None:
                prim["material"] = mat
            prims.append(prim)
        self.gltf["meshes"].append({"name": name, "primitives": prims})
        return len(self.gltf["meshes"]) - 1

    def node(self, name, translation=None, rotation=None, scale=None, mesh=None, skin=None, children=()):
        n = {"name": name}
        if translation and any(translation):
            n["translation"] = [float(v) for v in translation]
        if rotation and tuple(rotation) != (0, 0, 0, 1):
            n["rotation"] = [float(v) for v in rotation]
        if scale and tuple(scale) != (1, 1, 1):
            n["scale"] = [float(v) for v in scale]
        if mesh is not None:
            n["mesh"] = mesh
        if skin is not None:
            n["skin"] = skin
        if children:
            n["children"] = list(children)
        self.gltf["nodes"].append(n)
        return len(self.gltf["nodes"]) - 1

    def add_children(self, parent, children):
        self.gltf["nodes"][parent].setdefault("children", []).extend(children)

    def skin(self, joints, inverse_bind, name=None, skeleton=None):
        s = {"joints": list(joints), "inverseBindMatrices": self.accessor(flat(inverse_bind), 16)}
        if name:
            s["name"] = name
        if skeleton is not None:
            s["skeleton"] = skeleton
        self.gltf.setdefault("skins", []).append(s)
        return len(self.gltf["skins"]) - 1

    def animation(self, name, channels):
        """channels: [(node, path, times, values, interpolation)], path one of translation,
        rotation, scale; interpolation LINEAR or STEP."""
        samplers, chans = [], []
        for node, path, times, values, interp in channels:
            width = 4 if path == "rotation" else 3
            assert len(times) == len(values), "one value per key time"
            samplers.append({"input": self.accessor(list(times), 1, bounds=True),
                             "output": self.accessor(flat(values), width), "interpolation": interp})
            chans.append({"sampler": len(samplers) - 1, "target": {"node": node, "path": path}})
        self.gltf.setdefault("animations", []).append({"name": name, "samplers": samplers, "channels": chans})
        return len(self.gltf["animations"]) - 1

    def scene(self, roots, name="Scene"):
        self.gltf["scenes"].append({"name": name, "nodes": list(roots)})

    # Output -----------------------------------------------------------------------------------

    def _finish(self):
        while len(self.blob) % 4:
            self.blob.append(0)
        g = {k: v for k, v in self.gltf.items() if v != []}
        g["buffers"] = [{"byteLength": len(self.blob)}]
        return g

    def glb_bytes(self):
        g = self._finish()
        text = json.dumps(g, separators=(",", ":")).encode()
        text += b" " * (-len(text) % 4)
        body = (struct.pack("<II", len(text), 0x4E4F534A) + text +
                struct.pack("<II", len(self.blob), 0x004E4942) + bytes(self.blob))
        return struct.pack("<III", 0x46546C67, 2, 12 + len(body)) + body

    def write_glb(self, path):
        with open(path, "wb") as f:
            f.write(self.glb_bytes())

    def write_gltf_embedded(self, path):
        """A .gltf text file with its buffer inside as a base64 data URI."""
        import base64
        g = self._finish()
        g["buffers"][0]["uri"] = "data:application/octet-stream;base64," + base64.b64encode(
            bytes(self.blob)).decode()
        with open(path, "w") as f:
            json.dump(g, f, indent=1)
            f.write("\n")

    def write_gltf(self, path, bin_name):
        """A .gltf text file beside a .bin file named `bin_name`."""
        g = self._finish()
        g["buffers"][0]["uri"] = bin_name
        with open(path, "w") as f:
            json.dump(g, f, indent=1)
            f.write("\n")
        import os
        with open(os.path.join(os.path.dirname(path), bin_name), "wb") as f:
            f.write(bytes(self.blob))


def flat(rows):
    out = []
    for r in rows:
        out.extend(r)
    return out
