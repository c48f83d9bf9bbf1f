#!/usr/bin/python3
# Writes the large R2000 DXF file of the DXF reading benchmark with ezdxf:
# LINE, ARC, LWPOLYLINE and INSERT entities spread over 50 layers, about
# 50 MB.  Usage: make_dxf_bench.py OUTPUT [ENTITIES]
import math
import random
import sys

import ezdxf


def main():
    out = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 240000
    rnd = random.Random(47)
    doc = ezdxf.new("R2000")
    for i in range(50):
        doc.layers.add("LAYER%02d" % i, color=i % 7 + 1)
    blk = doc.blocks.new("MARK", base_point=(0, 0))
    blk.add_line((-1, 0), (1, 0))
    blk.add_line((0, -1), (0, 1))
    blk.add_circle((0, 0), 0.5)
    msp = doc.modelspace()
    for i in range(count):
        layer = "LAYER%02d" % (i % 50)
        x = rnd.uniform(0, 1000)
        y = rnd.uniform(0, 1000)
        kind = i % 4
        if kind == 0:
            msp.add_line((x, y), (x + rnd.uniform(-50, 50), y + rnd.uniform(-50, 50)), dxfattribs={"layer": layer})
        elif kind == 1:
            a = rnd.uniform(0, 360)
            msp.add_arc((x, y), rnd.uniform(1, 40), a, a + rnd.uniform(10, 300), dxfattribs={"layer": layer})
        elif kind == 2:
            pts = []
            for k in range(rnd.randint(3, 8)):
                ang = 2 * math.pi * k / 8
                pts.append((x + 10 * math.cos(ang), y + 10 * math.sin(ang), 0, 0, rnd.choice([0, 0, 0.4])))
            msp.add_lwpolyline(pts, format="xyseb", close=True, dxfattribs={"layer": layer})
        else:
            msp.add_blockref("MARK", (x, y), dxfattribs={"layer": layer, "xscale": 2, "yscale": 2,
                                                          "rotation": rnd.uniform(0, 360)})
    doc.saveas(out)


main()
