#!/usr/bin/env python3
"""Writes small glTF seeds for fuzz_model into fuzz/corpus/model/: a textured triangle and a
skinned strip with a clip, both as .gltf text with embedded buffers so mutations reach the JSON."""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "scenes", "tools"))
import gltf_writer as gw  # noqa: E402
import meshkit as mk  # noqa: E402

OUT = os.path.join(HERE, "corpus", "model")


def triangle():
    doc = gw.Document()
    b = mk.MeshBuilder()
    b.face([(0, 0, 0), (1, 0, 0), (0, 1, 0)])
    pixels = bytes([255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255])
    tex = doc.image(png=gw.png_bytes(2, 2, pixels), name="check")
    mat = doc.material("Red", (1, 0.2, 0.2, 1), texture=tex, emissive=(0.1, 0, 0))
    doc.scene([doc.node("Tri", mesh=doc.mesh("Tri", [(b, mat)]))])
    doc.write_gltf_embedded(os.path.join(OUT, "triangle.gltf"))


def skinned():
    doc = gw.Document()
    rig = mk.Rig()
    rig.add("Hips", None, (0, 0, 0), (0, 0.5, 0))
    rig.add("Spine", "Hips", (0, 0.5, 0), (0, 1, 0))
    b = mk.tube((0, 0, 0), (0, 1, 0), 0.1, 0.1, 4).skin_smooth(rig, ["Hips", "Spine"])
    mat = doc.material("Grey", (0.5, 0.5, 0.5, 1))
    root_joint, nodes, skin = rig.write(doc)
    body = doc.node("Body", mesh=doc.mesh("Body", [(b, mat)]), skin=skin)
    doc.scene([doc.node("Root", children=[body, root_joint])])
    doc.animation("Bend", [
        (nodes[1], "rotation", [0, 0.5, 1], [(0, 0, 0, 1), mk.quat_axis((1, 1, 0), 30), (0, 0, 0, 1)], "LINEAR"),
        (nodes[0], "translation", [0, 1], [(0, 0, 0), (0, 0.1, 0)], "STEP"),
    ])
    doc.write_gltf_embedded(os.path.join(OUT, "skinned.gltf"))


if __name__ == "__main__":
    os.makedirs(OUT, exist_ok=True)
    triangle()
    skinned()
