"""Measures DXF drawings with ezdxf, as the corpus test compares them with
the import plug-in: for each file the drawing's geometry flattened by ezdxf
(block references, their rows and columns and dimension blocks taken apart),
scaled to millimetres by $INSUNITS, as its total length and its extents, and
the counts of entities the import has to make.

usage: ezdxf_measure.py OUT_FOLDER FILE...
       ezdxf_measure.py OUT_FOLDER @LIST     (the files named in LIST, one a line)
Writes OUT_FOLDER/<n>.txt for the n-th file (0-based), each:
    FILE <path>
    STATUS ok | STATUS skip <reason>
    GEOM <must> <may>      entities that make a record / that may make none
    PASSED <n>             block references and dimensions whose block is
                           not in the file: the import passes them over
    TEXT <must> <may>      TEXT, ATTRIB and MTEXT entities with visible text /
                           MTEXT of formatting only
    LENGTH <mm>
    EXTENTS <min-x> <min-y> <max-x> <max-y>   (or EXTENTS none)
    KINDS <kind>=<n> ...
    PTS <x> <y> ...        for drawings named exact_*, and for every drawing
                           when EZDXF_MEASURE_POINTS is 1: each piece of the
                           geometry as points in millimetres, curves
                           flattened within 0.0002 mm
Run with Debian's /usr/bin/python3, which holds python3-ezdxf."""
import math
import os
import sys
import traceback

import ezdxf
from ezdxf import recover
from ezdxf.entities import Ellipse, Insert
from ezdxf.protocols import SupportsVirtualEntities, virtual_entities
from ezdxf.math import Vec3, arc_angle_span_deg
from ezdxf import units

# Chord height of the flattening of curves, in drawing units.
FLAT = 0.0005


class Measure:
    def __init__(self, factor):
        self.f = factor
        self.length = 0.0
        self.box = None
        self.must = 0
        self.may = 0
        self.text = 0
        self.text_may = 0
        self.kinds = {}
        self.skip = None
        self.passed = 0
        self.keep = False  # keep the points of every piece
        self.chains = []

    def flat(self):
        """The flattening distance of curves, in drawing units."""
        return 0.0002 / self.f if self.keep else FLAT

    def point(self, p):
        x, y = p[0] * self.f, p[1] * self.f
        if self.box is None:
            self.box = [x, y, x, y]
        else:
            b = self.box
            b[0], b[1], b[2], b[3] = min(b[0], x), min(b[1], y), max(b[2], x), max(b[3], y)

    def chain(self, pts):
        pts = list(pts)
        for p in pts:
            self.point(p)
        if self.keep:
            self.chains.append([(p[0] * self.f, p[1] * self.f) for p in pts])
        for a, b in zip(pts, pts[1:]):
            self.length += math.hypot(b[0] - a[0], b[1] - a[1]) * self.f
        return pts

    def count(self, kind, made=True):
        self.kinds[kind] = self.kinds.get(kind, 0) + 1
        if made:
            self.must += 1
        else:
            self.may += 1


def arc_points(c, r, a0, span):
    n = max(2, int(math.ceil(abs(span) / 2.0)) + 1)
    return [(c[0] + r * math.cos(math.radians(a0 + span * k / (n - 1))),
             c[1] + r * math.sin(math.radians(a0 + span * k / (n - 1)))) for k in range(n)]


def arc_length_extents(m, c, r, a0, span):
    """An arc's length exactly, its extents from its ends and the quadrant
    points it passes."""
    m.length += r * math.radians(span) * m.f
    m.point((c[0] + r * math.cos(math.radians(a0)), c[1] + r * math.sin(math.radians(a0))))
    a1 = a0 + span
    m.point((c[0] + r * math.cos(math.radians(a1)), c[1] + r * math.sin(math.radians(a1))))
    q = math.ceil(a0 / 90.0) * 90.0
    while q <= a1 + 1e-12:
        m.point((c[0] + r * math.cos(math.radians(q)), c[1] + r * math.sin(math.radians(q))))
        q += 90.0
    if m.keep and r > 0:
        # Steps whose chord keeps within 0.0002 mm of the arc.
        step = 2 * math.acos(max(-1.0, 1 - 0.0002 / (r * m.f)))
        n = max(2, int(math.ceil(math.radians(abs(span)) / step)) + 1)
        m.chains.append([((c[0] + r * math.cos(math.radians(a0 + span * k / (n - 1)))) * m.f,
                          (c[1] + r * math.sin(math.radians(a0 + span * k / (n - 1)))) * m.f) for k in range(n)])


def is_flat(e):
    """Lies in the drawing plane, as the import reads it (an extrusion of
    (0, 0, 1) or (0, 0, -1))."""
    if not e.dxf.hasattr("extrusion"):
        return True
    z = Vec3(e.dxf.extrusion)
    return abs(z.x) < 1e-9 and abs(z.y) < 1e-9


def visible(text):
    return bool(text) and text.strip(" \t") != ""


def entity(m, e):
    t = e.dxftype()
    if t in ("TEXT", "ATTRIB"):
        if visible(e.dxf.get("text", "")):
            m.text += 1
        return
    if t == "ATTDEF":
        # Outside blocks it shows its tag.
        if visible(e.dxf.get("tag", "")):
            m.text += 1
        return
    if t == "MTEXT":
        if e.plain_text().strip():
            m.text += 1
        elif e.text:
            m.text_may += 1  # only formatting: the import may keep it
        return
    if t in ("HATCH", "IMAGE", "VIEWPORT", "WIPEOUT", "MESH", "3DSOLID", "REGION", "BODY",
             "OLE2FRAME", "ACAD_PROXY_ENTITY", "ACAD_TABLE", "TOLERANCE", "SHAPE"):
        return  # not drawn by the import
    if t in ("LEADER", "MULTILEADER", "MLINE", "RAY", "XLINE", "3DFACE", "UNDERLAY", "PDFUNDERLAY",
             "DWFUNDERLAY", "DGNUNDERLAY", "HELIX", "ARC_DIMENSION"):
        m.skip = m.skip or ("has " + t)
        return
    if not is_flat(e):
        m.skip = m.skip or ("%s out of the plane" % t)
        return
    if t == "LINE":
        s, x = e.dxf.start, e.dxf.end
        if s.distance(x) < 1e-4:
            m.count(t, False)  # no piece to cut: the import makes none
            return
        m.chain([s, x])
        m.count(t)
    elif t == "POINT":
        m.point(e.dxf.location)
        m.count(t)
    elif t == "CIRCLE":
        c, r = e.dxf.center, e.dxf.radius
        if e.dxf.extrusion[2] < 0:
            c = Vec3(-c.x, c.y)
        if r <= 0:
            m.count(t, False)
            return
        arc_length_extents(m, c, r, 0.0, 360.0)
        m.count(t)
    elif t == "ARC":
        c, r = e.dxf.center, e.dxf.radius
        a0, a1 = e.dxf.start_angle, e.dxf.end_angle
        if e.dxf.extrusion[2] < 0:
            c = Vec3(-c.x, c.y)
            a0, a1 = 180.0 - a1, 180.0 - a0
        span = arc_angle_span_deg(a0, a1)
        if r * math.radians(span) < 1e-4 or r <= 0:
            m.count(t, False)
            return
        arc_length_extents(m, c, r, a0 % 360.0, span)
        m.count(t)
    elif t in ("SOLID", "TRACE"):
        v = [e.dxf.vtx0, e.dxf.vtx1, e.dxf.vtx3, e.dxf.get("vtx2", e.dxf.vtx1)]
        if e.dxf.extrusion[2] < 0:
            v = [Vec3(-p.x, p.y) for p in v]
        ring = [v[0]]
        for p in v[1:]:
            if p.distance(ring[-1]) >= 1e-4:
                ring.append(p)
        ring.append(v[0])
        m.chain(ring)
        m.count(t)
    elif t in ("LWPOLYLINE", "POLYLINE"):
        if t == "POLYLINE" and not e.is_2d_polyline:
            m.skip = m.skip or "3D polyline or mesh"
            return
        if t == "POLYLINE" and e.dxf.flags & 6:
            m.skip = m.skip or "curve-fitted POLYLINE"
            return
        polyline(m, e)
    elif t == "SPLINE":
        spline(m, e)
    elif t == "ELLIPSE":
        tool = e.construction_tool()
        if tool.major_axis.magnitude <= 1e-8 or tool.ratio <= 1e-8:
            m.count(t, False)
            return
        # Centre and axes are in world coordinates whatever the extrusion.
        pts = list(tool.flattening(m.flat(), segments=8))
        m.chain(pts)
        m.count(t)
    else:
        m.skip = m.skip or ("has " + t)


def polyline(m, e):
    t = e.dxftype()
    if t == "LWPOLYLINE":
        pts = [(p[0], p[1], p[4]) for p in e.get_points("xyseb")]
        widths = [(p[2], p[3]) for p in e.get_points("xyseb")]
        const = e.dxf.get("const_width", 0)
        closed = e.closed
    else:
        pts = [(v.dxf.location.x, v.dxf.location.y, v.dxf.get("bulge", 0)) for v in e.vertices]
        widths = [(0, 0)] * len(pts)
        const = 1
        closed = e.is_closed
    if e.dxf.extrusion[2] < 0:
        pts = [(-x, y, -b) for x, y, b in pts]
    # The segments the import makes: none shorter than 0.0001.
    segs = []
    ring = pts + ([pts[0]] if closed and pts else [])
    last = None
    for i, p in enumerate(ring):
        if last is None:
            last = p
            continue
        if math.hypot(p[0] - last[0], p[1] - last[1]) >= 1e-4:
            segs.append((last, p))
            last = (p[0], p[1], p[2])
        else:
            last = (last[0], last[1], p[2])
    if not segs:
        m.count(t, False)
        return
    if t == "LWPOLYLINE" and len(segs) == 1 and abs(segs[0][0][2]) <= 1e-5 and abs(const) < 1e-6 and \
            any(abs(w) > 1e-6 for w in widths[0]):
        # One straight piece with widths: the outline it covers.
        (x0, y0, _), (x1, y1, _) = segs[0]
        d = math.hypot(x1 - x0, y1 - y0)
        nx, ny = (y1 - y0) / d, -(x1 - x0) / d
        w0, w1 = widths[0][0] / 2, widths[0][1] / 2
        ring = [(x0 + w0 * nx, y0 + w0 * ny), (x1 + w1 * nx, y1 + w1 * ny), (x1 - w1 * nx, y1 - w1 * ny),
                (x0 - w0 * nx, y0 - w0 * ny), (x0 + w0 * nx, y0 + w0 * ny)]
        m.chain(ring)
        m.count(t)
        return
    for a, b in segs:
        bulge = a[2]
        if abs(bulge) <= 1e-5:
            m.chain([a, b])
            continue
        theta = 4 * math.atan(bulge)
        chord = math.hypot(b[0] - a[0], b[1] - a[1])
        r = abs(chord / (2 * math.sin(theta / 2)))
        # Centre to the left of a->b for a counter-clockwise arc under a half turn.
        mx, my = (a[0] + b[0]) / 2, (a[1] + b[1]) / 2
        off = (chord / 2) / math.tan(theta / 2)
        cx, cy = mx - (b[1] - a[1]) / chord * off, my + (b[0] - a[0]) / chord * off
        a0 = math.degrees(math.atan2(a[1] - cy, a[0] - cx))
        span = math.degrees(theta)
        if span < 0:
            a0, span = math.degrees(math.atan2(b[1] - cy, b[0] - cx)), -span
        arc_length_extents(m, (cx, cy), r, a0, span)
    m.count(t)


def spline(m, e):
    t = "SPLINE"
    if e.control_point_count() == 2:
        # Two control points: the line between them.
        cp = e.control_points
        m.chain([cp[0], cp[1]])
        m.count(t)
        return
    if e.control_point_count() and e.control_point_count() <= e.dxf.degree:
        m.count(t, False)
        return
    try:
        tool = e.construction_tool()
    except Exception:
        # ezdxf estimates no end tangents for fit points on one line: the
        # curve through them is that line.
        if not e.control_point_count() and e.fit_point_count() >= 2:
            m.chain(e.fit_points)
            m.count(t)
        else:
            m.count(t, False)
        return
    try:
        pts = list(tool.flattening(m.flat(), segments=8))
    except ZeroDivisionError:
        # Flattening fails on spans whose chord has no length: even
        # parameter steps instead.
        pts = list(tool.approximate(64 * max(1, len(tool.knots()))))
    # Control and fit points are in world coordinates whatever the
    # extrusion.
    m.chain(pts)
    m.count(t)


def keeps_circles(mat):
    """Whether the matrix maps circles of the drawing plane to circles: its
    x and y axes equally long and at right angles, judged relative to their
    length (ezdxf's own test is absolute, so a block placed 1e-5 by 5e-6 is
    round to it)."""
    ux, uy = Vec3(mat.ux), Vec3(mat.uy)
    a, b = ux.x * ux.x + ux.y * ux.y, uy.x * uy.x + uy.y * uy.y
    big = max(a, b)
    return big > 0 and abs(a - b) <= 1e-12 * big and abs(ux.x * uy.x + ux.y * uy.y) <= 1e-12 * big


def placed(entity, mat):
    """A copy of a block's entity carried by the placement `mat`, as the
    entities it makes: arcs and circles (bulges too) as ellipses wherever
    the placement does not keep circles round."""
    if entity.dxftype() == "ATTDEF":
        return
    try:
        copy = entity.copy()
    except Exception:
        if hasattr(entity, "virtual_entities"):
            for v in entity.virtual_entities():
                yield from placed(v, mat)
        return
    t = copy.dxftype()
    round_ = keeps_circles(mat)
    if not round_ and t in ("ARC", "CIRCLE"):
        if abs(copy.dxf.radius) > 1e-300:
            yield Ellipse.from_arc(copy).transform(mat)
        return
    if not round_ and t in ("LWPOLYLINE", "POLYLINE") and copy.has_arc:
        for v in copy.virtual_entities():
            yield from placed(v, mat)
        return
    if not round_ and t == "SPLINE" and copy.fit_point_count() and not copy.control_point_count():
        # The curve through the fit points where the block draws it, then
        # placed: fitted again through placed fit points, with lengths
        # between them that an uneven placement has changed, it would be
        # another curve.
        try:
            tool = copy.construction_tool()
        except Exception:
            tool = None
        if tool is not None:
            copy.apply_construction_tool(tool)
            copy.fit_points = []
            copy.dxf.discard("start_tangent")
            copy.dxf.discard("end_tangent")
    try:
        yield copy.transform(mat)
    except Exception:
        return


def placements(e, outer):
    """The placements of a block reference (every cell of one with rows and
    columns), each the reference's own matrix followed by `outer`."""
    cells = e.multi_insert() if e.mcount > 1 else [e]
    for cell in cells:
        mat = cell.matrix44()
        yield mat if outer is None else mat * outer


def decompose(doc, entities, m, outer=None):
    """ezdxf's recursive_decompose, except that a block reference or a
    dimension whose block the file does not hold is counted as passed over
    (ezdxf draws nothing of it), and that nested block references are taken
    apart through the product of their placements, every level's exactly."""
    for e in entities:
        t = e.dxftype()
        if t in ("INSERT", "DIMENSION"):
            name = e.dxf.get("name" if t == "INSERT" else "geometry", "")
            if not name or name not in doc.blocks:
                m.passed += 1
                continue
        if isinstance(e, Insert):
            if outer is None:
                yield from e.attribs
            else:
                for a in e.attribs:
                    yield from placed(a, outer)
            block = doc.blocks.get(e.dxf.name)
            for mat in placements(e, outer):
                yield from decompose(doc, block, m, mat)
        elif outer is not None:
            for v in placed(e, outer):
                if isinstance(v, SupportsVirtualEntities) and not isinstance(v, Insert):
                    yield from decompose(doc, virtual_entities(v), m)
                else:
                    yield v
        elif isinstance(e, SupportsVirtualEntities):
            yield from decompose(doc, virtual_entities(e), m)
        else:
            yield e


def measure(path):
    try:
        doc = ezdxf.readfile(path)
    except Exception:
        doc, _ = recover.readfile(path)
    code = doc.header.get("$INSUNITS", 0)
    factor = 1.0
    if code in (1, 2, 3, 4, 5, 6):
        factor = units.conversion_factor(code, units.MM)
    elif code == 8:
        factor = 25.4e-6  # microinches
    elif code == 9:
        factor = 0.0254  # mils
    m = Measure(factor)
    m.keep = os.path.basename(path).startswith("exact_") or os.environ.get("EZDXF_MEASURE_POINTS") == "1"
    for e in decompose(doc, doc.modelspace(), m):
        entity(m, e)
    return m


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    files = sys.argv[2:]
    if len(files) == 1 and files[0].startswith("@"):
        with open(files[0][1:], encoding="utf-8") as f:
            files = [line.rstrip("\n") for line in f if line.strip()]
    for i, path in enumerate(files):
        lines = ["FILE " + path]
        try:
            m = measure(path)
            lines.append("STATUS ok" if not m.skip else "STATUS skip " + m.skip)
            lines.append("GEOM %d %d" % (m.must, m.may))
            lines.append("PASSED %d" % m.passed)
            lines.append("TEXT %d %d" % (m.text, m.text_may))
            lines.append("LENGTH %.9g" % m.length)
            if m.box:
                lines.append("EXTENTS %.9g %.9g %.9g %.9g" % tuple(m.box))
            else:
                lines.append("EXTENTS none")
            lines.append("KINDS " + " ".join("%s=%d" % kv for kv in sorted(m.kinds.items())))
            for c in m.chains:
                lines.append("PTS " + " ".join("%.9f %.9f" % p for p in c))
        except Exception as ex:
            lines.append("STATUS skip ezdxf cannot read it: %s" % str(ex).replace("\n", " ")[:200])
            traceback.print_exc()
        tmp = os.path.join(out, "%d.tmp" % i)
        with open(tmp, "w", encoding="utf-8") as f:
            f.write("\n".join(lines) + "\n")
        os.replace(tmp, os.path.join(out, "%d.txt" % i))


if __name__ == "__main__":
    main()
