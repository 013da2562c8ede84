"""Mesh building for the model generator: a builder of triangles with normals, UVs and skin
weights, a few shapes (chamfered boxes, surfaces of revolution, extrusions, sheets) and a
humanoid rig whose joint names are the animator's humanoid bone names.

All in glTF's frame (+Y up, the model faces +Z, its left is +X), counter-clockwise front faces.
Python 3 standard library only.
"""
import math

# --- vectors and rotations -------------------------------------------------------------------


def add(a, b):
    return (a[0] + b[0], a[1] + b[1], a[2] + b[2])


def sub(a, b):
    return (a[0] - b[0], a[1] - b[1], a[2] - b[2])


def mul(a, s):
    return (a[0] * s, a[1] * s, a[2] * s)


def dot(a, b):
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]


def cross(a, b):
    return (a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0])


def length(a):
    return math.sqrt(dot(a, a))


def norm(a):
    n = length(a)
    return (a[0] / n, a[1] / n, a[2] / n) if n > 1e-12 else (0.0, 1.0, 0.0)


def lerp3(a, b, t):
    return (a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t, a[2] + (b[2] - a[2]) * t)


def quat_axis(axis, degrees):
    """A rotation (x, y, z, w) by `degrees` about `axis`, right-handed."""
    x, y, z = norm(axis)
    h = math.radians(degrees) * 0.5
    s = math.sin(h)
    return (x * s, y * s, z * s, math.cos(h))


def quat_mul(a, b):
    ax, ay, az, aw = a
    bx, by, bz, bw = b
    return (aw * bx + ax * bw + ay * bz - az * by, aw * by - ax * bz + ay * bw + az * bx,
            aw * bz + ax * by - ay * bx + az * bw, aw * bw - ax * bx - ay * by - az * bz)


def rotate(q, v):
    u = q[:3]
    t = mul(cross(u, v), 2.0)
    return add(add(v, mul(t, q[3])), cross(u, t))


def quat_from_to(a, b):
    a, b = norm(a), norm(b)
    d = dot(a, b)
    if d > 0.999999:
        return (0.0, 0.0, 0.0, 1.0)
    if d < -0.999999:
        axis = cross((1, 0, 0), a)
        if length(axis) < 1e-6:
            axis = cross((0, 0, 1), a)
        return quat_axis(axis, 180)
    c = cross(a, b)
    q = (c[0], c[1], c[2], 1 + d)
    n = math.sqrt(sum(x * x for x in q))
    return tuple(x / n for x in q)


# --- the builder -----------------------------------------------------------------------------


class MeshBuilder:
    def __init__(self):
        self.positions, self.normals, self.uvs, self.indices = [], [], [], []
        self.joints, self.weights = [], []

    def vertex(self, p, n, uv=(0.0, 0.0)):
        self.positions.append(tuple(float(c) for c in p))
        self.normals.append(norm(n))
        self.uvs.append((float(uv[0]), float(uv[1])))
        return len(self.positions) - 1

    def tri(self, a, b, c):
        self.indices += [a, b, c]

    def face(self, points, uvs=None, outward=None):
        """A flat convex polygon, counter-clockwise seen from its front; with `outward` (a point
        inside the solid) the order is flipped when it faces the wrong way."""
        n = (0.0, 0.0, 0.0)
        for i, p in enumerate(points):  # Newell's normal
            q = points[(i + 1) % len(points)]
            n = add(n, ((p[1] - q[1]) * (p[2] + q[2]), (p[2] - q[2]) * (p[0] + q[0]),
                        (p[0] - q[0]) * (p[1] + q[1])))
        if outward is not None:
            c = mul(sum_points(points), 1.0 / len(points))
            if dot(n, sub(c, outward)) < 0:
                points = list(reversed(points))
                uvs = list(reversed(uvs)) if uvs else None
                n = mul(n, -1)
        if uvs is None:
            uvs = planar_uv(points, n)
        base = [self.vertex(p, n, uv) for p, uv in zip(points, uvs)]
        for i in range(1, len(base) - 1):
            self.tri(base[0], base[i], base[i + 1])

    def grid(self, rows, smooth=True, uv_rows=None, closed_u=False):
        """A surface through rows of points (each row the same length); front faces are those
        where the rows run counter-clockwise with u and v: cross(du, dv) points out."""
        nr, nc = len(rows), len(rows[0])
        if not smooth:
            for r in range(nr - 1):
                for c in range(nc - 1):
                    quad = [rows[r][c], rows[r][c + 1], rows[r + 1][c + 1], rows[r + 1][c]]
                    uvq = None
                    if uv_rows:
                        uvq = [uv_rows[r][c], uv_rows[r][c + 1], uv_rows[r + 1][c + 1], uv_rows[r + 1][c]]
                    if length(sub(quad[0], quad[1])) < 1e-9:
                        quad, uvq = quad[1:], (uvq[1:] if uvq else None)
                    elif length(sub(quad[2], quad[3])) < 1e-9:
                        quad, uvq = quad[:3], (uvq[:3] if uvq else None)
                    self.face(quad, uvq)
            return
        # Smooth: normals from the neighbouring points, averaged across the seam when closed.
        normals = []
        for r in range(nr):
            row = []
            for c in range(nc):
                cl, cr = c - 1, c + 1
                if closed_u:
                    cl, cr = (c - 1) % (nc - 1), (c + 1) % (nc - 1)
                    if c == nc - 1:
                        cl, cr = nc - 2, 1
                du = sub(rows[r][min(max(cr, 0), nc - 1)], rows[r][min(max(cl, 0), nc - 1)])
                dv = sub(rows[min(r + 1, nr - 1)][c], rows[max(r - 1, 0)][c])
                if length(du) < 1e-9:  # a pole: take the neighbouring row's ring direction
                    rr = r + 1 if r + 1 < nr else r - 1
                    du = sub(rows[rr][min(max(cr, 0), nc - 1)], rows[rr][min(max(cl, 0), nc - 1)])
                row.append(cross(du, dv))
            normals.append(row)
        idx = []
        for r in range(nr):
            idx.append([self.vertex(rows[r][c], normals[r][c],
                                    uv_rows[r][c] if uv_rows else (c / max(1, nc - 1), r / max(1, nr - 1)))
                        for c in range(nc)])
        for r in range(nr - 1):
            for c in range(nc - 1):
                a, b, cc, d = idx[r][c], idx[r][c + 1], idx[r + 1][c + 1], idx[r + 1][c]
                if length(sub(rows[r][c], rows[r][c + 1])) > 1e-9:
                    self.tri(a, b, cc)
                if length(sub(rows[r + 1][c], rows[r + 1][c + 1])) > 1e-9:
                    self.tri(a, cc, d)

    def merge(self, other):
        base = len(self.positions)
        self.positions += other.positions
        self.normals += other.normals
        self.uvs += other.uvs
        self.indices += [i + base for i in other.indices]
        if other.joints or self.joints:
            assert len(self.joints) == base and len(other.joints) == len(other.positions), \
                "merge skinned with skinned parts only"
            self.joints += other.joints
            self.weights += other.weights
        return self

    # Placement: each returns self, so shapes chain.
    def translate(self, t):
        self.positions = [add(p, t) for p in self.positions]
        return self

    def rotate(self, q):
        self.positions = [rotate(q, p) for p in self.positions]
        self.normals = [rotate(q, n) for n in self.normals]
        return self

    def scale(self, s):
        if isinstance(s, (int, float)):
            s = (s, s, s)
        self.positions = [(p[0] * s[0], p[1] * s[1], p[2] * s[2]) for p in self.positions]
        self.normals = [norm((n[0] / s[0], n[1] / s[1], n[2] / s[2])) for n in self.normals]
        if s[0] * s[1] * s[2] < 0:
            for i in range(0, len(self.indices), 3):
                self.indices[i + 1], self.indices[i + 2] = self.indices[i + 2], self.indices[i + 1]
        return self

    def mirrored_x(self):
        """A copy mirrored across x = 0 (its faces turned to stay outward)."""
        m = MeshBuilder()
        m.merge(self)
        return m.scale((-1, 1, 1))

    # Skinning
    def skin_rigid(self, joint):
        self.joints = [(joint, 0, 0, 0) for _ in self.positions]
        self.weights = [(1.0, 0.0, 0.0, 0.0) for _ in self.positions]
        return self

    def skin_smooth(self, rig, bones, sharpness=5.0):
        """Weights from each vertex's distance to the bones named (up to four per vertex)."""
        ids = [rig.index(b) for b in bones]
        self.joints, self.weights = [], []
        for p in self.positions:
            scored = []
            for j in ids:
                d = segment_distance(p, rig.heads[j], rig.tails[j])
                scored.append((1.0 / (d + 0.015) ** sharpness, j))
            scored.sort(reverse=True)
            scored = scored[:4]
            total = sum(w for w, _ in scored)
            ws = [w / total for w, _ in scored]
            js = [j for _, j in scored]
            # Drop tiny weights so each vertex follows few bones, then renormalise.
            ws = [w if w > 0.02 else 0.0 for w in ws]
            t = sum(ws)
            ws = [w / t for w in ws]
            while len(js) < 4:
                js.append(0)
                ws.append(0.0)
            self.joints.append(tuple(js))
            self.weights.append(tuple(ws))
        return self


def sum_points(points):
    s = (0.0, 0.0, 0.0)
    for p in points:
        s = add(s, p)
    return s


def planar_uv(points, n, scale=1.0):
    """World-scale UVs on the plane most facing `n` (textures tile once a metre)."""
    ax = max(range(3), key=lambda i: abs(n[i]))
    u, v = [(2, 1), (0, 2), (0, 1)][ax]
    return [(p[u] * scale, p[v] * scale) for p in points]


def segment_distance(p, a, b):
    ab = sub(b, a)
    L = dot(ab, ab)
    t = 0.0 if L < 1e-12 else max(0.0, min(1.0, dot(sub(p, a), ab) / L))
    return length(sub(p, add(a, mul(ab, t))))


# --- shapes ----------------------------------------------------------------------------------


def chamfer_box(size, bevel=0.02, center=(0, 0, 0)):
    """A box with its edges and corners cut at `bevel`: 6 faces, 12 chamfers, 8 corners."""
    hx, hy, hz = size[0] / 2, size[1] / 2, size[2] / 2
    b = min(bevel, hx * 0.9, hy * 0.9, hz * 0.9)
    m = MeshBuilder()
    P = {}
    for sx in (-1, 1):
        for sy in (-1, 1):
            for sz in (-1, 1):
                P[(sx, sy, sz, 0)] = (sx * hx, sy * (hy - b), sz * (hz - b))
                P[(sx, sy, sz, 1)] = (sx * (hx - b), sy * hy, sz * (hz - b))
                P[(sx, sy, sz, 2)] = (sx * (hx - b), sy * (hy - b), sz * hz)
    o = (0.0, 0.0, 0.0)

    def ring(pts):  # order a convex planar set around its centre
        c = mul(sum_points(pts), 1.0 / len(pts))
        n = norm(c)
        ref = norm(sub(pts[0], c))
        side = cross(n, ref)
        return sorted(pts, key=lambda p: math.atan2(dot(sub(p, c), side), dot(sub(p, c), ref)))

    for axis in range(3):
        for s in (-1, 1):
            pts = [P[k] for k in P if k[3] == axis and k[axis] == s]
            m.face(ring(pts), outward=o)
    for a in range(3):  # chamfers along the edges parallel to axis a
        i, j = [k for k in range(3) if k != a]
        for si in (-1, 1):
            for sj in (-1, 1):
                pts = [P[k] for k in P if k[i] == si and k[j] == sj and k[3] in (i, j)]
                m.face(ring(pts), outward=o)
    for sx in (-1, 1):
        for sy in (-1, 1):
            for sz in (-1, 1):
                m.face([P[(sx, sy, sz, 0)], P[(sx, sy, sz, 1)], P[(sx, sy, sz, 2)]], outward=o)
    return m.translate(center)


def lathe(profile, segments=12, smooth=True, cap_bottom=True, cap_top=True, phase=0.0):
    """A surface of revolution about +Y through profile points (radius, y), bottom to top."""
    rows, uv_rows = [], []
    total = sum(math.hypot(profile[i + 1][0] - profile[i][0], profile[i + 1][1] - profile[i][1])
                for i in range(len(profile) - 1)) or 1.0
    run = 0.0
    for k, (r, y) in enumerate(profile):
        if k:
            run += math.hypot(r - profile[k - 1][0], y - profile[k - 1][1])
        row, uvr = [], []
        for s in range(segments + 1):
            a = 2 * math.pi * s / segments + phase
            # Counter-clockwise seen from +Y going with s, so cross(du, dv) points outward.
            row.append((r * math.sin(a), y, r * math.cos(a)))
            uvr.append((s / segments, run / total))
        rows.append(row)
        uv_rows.append(uvr)
    m = MeshBuilder()
    m.grid(rows, smooth=smooth, uv_rows=uv_rows, closed_u=True)
    if cap_bottom and profile[0][0] > 1e-6:
        m.face([rows[0][s] for s in range(segments)], outward=(0, profile[0][1] + 1, 0))
    if cap_top and profile[-1][0] > 1e-6:
        m.face([rows[-1][s] for s in range(segments)], outward=(0, profile[-1][1] - 1, 0))
    return m


def along(m, a, b):
    """Places a shape built along +Y from y = 0 so that y = 0 sits at `a` and +Y points to `b`."""
    return m.rotate(quat_from_to((0, 1, 0), sub(b, a))).translate(a)


def tube(a, b, r0, r1=None, segments=10, smooth=True, round_ends=False):
    """A tapered cylinder from a to b (rounded ends for limbs)."""
    r1 = r0 if r1 is None else r1
    L = length(sub(b, a))
    if round_ends:
        # Flattened half-domes at both ends, so limbs meet the next limb without a seam.
        prof = [(r0 * math.sin(k / 3 * math.pi / 2), -0.5 * r0 * math.cos(k / 3 * math.pi / 2)) for k in range(4)]
        prof += [(r1 * math.sin((3 - k) / 3 * math.pi / 2), L + 0.5 * r1 * math.cos((3 - k) / 3 * math.pi / 2))
                 for k in range(4)]
        m = lathe(prof, segments, smooth, False, False)
    else:
        m = lathe([(r0, 0.0), (r1, L)], segments, smooth)
    return along(m, a, b)


def sphere(r, center=(0, 0, 0), segments=12, rings=8, squash=(1, 1, 1)):
    prof = [(r * math.sin(math.pi * k / rings), -r * math.cos(math.pi * k / rings)) for k in range(rings + 1)]
    return lathe(prof, segments, True, False, False).scale(squash).translate(center)


def extrude(poly, depth, center_z=0.0, bevel=0.0):
    """A prism: the 2D polygon (x, y), counter-clockwise, pushed from z - depth/2 to z + depth/2.
    Its front cap faces +Z. Convex polygons get fan caps; a bevel insets the caps."""
    m = MeshBuilder()
    z0, z1 = center_z - depth / 2, center_z + depth / 2
    inset = shrink(poly, bevel) if bevel > 0 else poly
    front = [(x, y, z1) for x, y in inset]
    back = [(x, y, z0) for x, y in reversed(inset)]
    m.face(front)
    m.face(back)
    n = len(poly)
    zb0, zb1 = (z0 + bevel, z1 - bevel) if bevel > 0 else (z0, z1)
    for i in range(n):
        j = (i + 1) % n
        a, b = poly[i], poly[j]
        m.face([(a[0], a[1], zb1), (a[0], a[1], zb0), (b[0], b[1], zb0), (b[0], b[1], zb1)])
        if bevel > 0:
            ia, ib = inset[i], inset[j]
            m.face([(ia[0], ia[1], z1), (a[0], a[1], zb1), (b[0], b[1], zb1), (ib[0], ib[1], z1)])
            m.face([(a[0], a[1], zb0), (ia[0], ia[1], z0), (ib[0], ib[1], z0), (b[0], b[1], zb0)])
    return m


def shrink(poly, d):
    """Moves each edge of a counter-clockwise convex polygon inward by d."""
    n = len(poly)
    out = []
    for i in range(n):
        p0, p1, p2 = poly[i - 1], poly[i], poly[(i + 1) % n]
        e0 = norm((p1[0] - p0[0], p1[1] - p0[1], 0))
        e1 = norm((p2[0] - p1[0], p2[1] - p1[1], 0))
        n0 = (-e0[1], e0[0])
        n1 = (-e1[1], e1[0])
        bis = (n0[0] + n1[0], n0[1] + n1[1])
        bl = math.hypot(*bis) or 1.0
        cosh = (n0[0] * bis[0] + n0[1] * bis[1]) / bl
        k = d / max(cosh, 0.2)
        out.append((p1[0] + bis[0] / bl * k, p1[1] + bis[1] / bl * k))
    return out


def sheet(rows, thickness=0.01):
    """A thin two-sided surface through rows of points (a cape, a banner)."""
    m = MeshBuilder()
    m.grid(rows, smooth=True)
    back = MeshBuilder()
    back.grid([list(reversed(r)) for r in rows], smooth=True)
    # Push the back a little behind the front along its normals.
    back.positions = [add(p, mul(n, thickness)) for p, n in zip(back.positions, back.normals)]
    return m.merge(back)


# --- humanoid rig ----------------------------------------------------------------------------

HUMANOID = ["Hips", "Spine", "Chest", "UpperChest", "Neck", "Head",
            "LeftShoulder", "LeftUpperArm", "LeftLowerArm", "LeftHand",
            "RightShoulder", "RightUpperArm", "RightLowerArm", "RightHand",
            "LeftUpperLeg", "LeftLowerLeg", "LeftFoot",
            "RightUpperLeg", "RightLowerLeg", "RightFoot"]


class Rig:
    """Joints with a head (the joint's place, bind pose, model space) and a tail (where the
    bone ends, for weights). Bind rotations are all identity, so a clip's rotation of a joint
    is its turn away from the standing bind pose, in its parent's frame."""

    def __init__(self):
        self.names, self.parents, self.heads, self.tails = [], [], [], []

    def add(self, name, parent, head, tail):
        self.names.append(name)
        self.parents.append(self.index(parent) if parent else -1)
        self.heads.append(tuple(head))
        self.tails.append(tuple(tail))

    def index(self, name):
        return self.names.index(name)

    def head(self, name):
        return self.heads[self.index(name)]

    def tail(self, name):
        return self.tails[self.index(name)]

    def write(self, doc):
        """Adds the joint nodes; returns (root joint node, node index per joint, skin index)."""
        nodes = []
        for i, name in enumerate(self.names):
            p = self.parents[i]
            t = sub(self.heads[i], self.heads[p]) if p >= 0 else self.heads[i]
            nodes.append(doc.node(name, translation=t))
        for i, p in enumerate(self.parents):
            if p >= 0:
                doc.add_children(nodes[p], [nodes[i]])
        ibm = []
        for h in self.heads:
            ibm.append([1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -h[0], -h[1], -h[2], 1])
        skin = doc.skin(nodes, ibm, name="Skeleton", skeleton=nodes[0])
        return nodes[0], nodes, skin


def humanoid_rig(height=1.8, shoulder=0.2, hip=0.1, arm_out=8.0, cape=False):
    """A standing humanoid `height` tall, facing +Z, arms hanging `arm_out` degrees from the body.
    Left is +X. With `cape`, two more joints (Cape, CapeTip) hang from the upper chest."""
    k = height / 1.8
    r = Rig()
    P = lambda x, y, z=0.0: (x * k, y * k, z * k)  # noqa: E731
    r.add("Hips", None, P(0, 0.96), P(0, 1.06))
    r.add("Spine", "Hips", P(0, 1.06), P(0, 1.18))
    r.add("Chest", "Spine", P(0, 1.18), P(0, 1.30))
    r.add("UpperChest", "Chest", P(0, 1.30), P(0, 1.46))
    r.add("Neck", "UpperChest", P(0, 1.46), P(0, 1.56))
    r.add("Head", "Neck", P(0, 1.56), P(0, 1.78))
    drop = math.radians(90 - arm_out)
    for side, s in (("Left", 1), ("Right", -1)):
        sh = P(s * 0.05, 1.42)
        ua = P(s * shoulder / k * 0.92, 1.42)
        seg_u, seg_l = 0.28, 0.26
        dx, dy = math.cos(drop), -math.sin(drop)
        la = add(ua, mul((s * dx, dy, 0), seg_u * k))
        hd = add(la, mul((s * dx, dy, 0.02), seg_l * k))
        tip = add(hd, mul((s * dx, dy, 0.02), 0.12 * k))
        r.add(side + "Shoulder", "UpperChest", sh, ua)
        r.add(side + "UpperArm", side + "Shoulder", ua, la)
        r.add(side + "LowerArm", side + "UpperArm", la, hd)
        r.add(side + "Hand", side + "LowerArm", hd, tip)
    for side, s in (("Left", 1), ("Right", -1)):
        ul = P(s * hip / k, 0.92)
        ll = P(s * hip / k, 0.50, 0.01)
        ft = P(s * hip / k, 0.09, -0.01)
        r.add(side + "UpperLeg", "Hips", ul, ll)
        r.add(side + "LowerLeg", side + "UpperLeg", ll, ft)
        r.add(side + "Foot", side + "LowerLeg", ft, add(ft, P(0, -0.06, 0.16)))
    if cape:
        r.add("Cape", "UpperChest", P(0, 1.42, -0.14), P(0, 0.95, -0.24))
        r.add("CapeTip", "Cape", P(0, 0.95, -0.24), P(0, 0.45, -0.34))
    return r
