#!/usr/bin/python3
"""Writes the hostile inputs that once exhausted a reader's stack, memory or
time, for the replays and for campaigns by hand.

    make_hostile.py <folder> [--large]

Small ones (kept in fuzz/regress/): groups of a drawing file nested 33 deep
(wrd), a DXF of 24 blocks each placing the one below twice, 2^24 lines from
2.4 KB (pavlo), a PCX whose header claims 16384 x 16384 pixels of 24 bits
over 4 bytes of data (raster).  With --large also a drawing file nesting
its groups 100,000 deep (12 MB), written only on request.
"""
import struct
import sys
from pathlib import Path

HEADER_TEXT = b"#ZEMRAK TECHNOLOGY CO., LTD     FONT V201"


def wrd_nested(depth):
    """A drawing file of `depth` group BLOCKs, each placing the one before
    (the first holds a line), and one INSERT of the last."""
    out = bytearray(HEADER_TEXT.ljust(256, b"\0"))

    def insert(number):
        rec = struct.pack("<HBBBf", 8, 0, 255, 0, 0.0)
        rec += bytes([0, 0, 0, 0]) + struct.pack("<h", -1)
        rec += struct.pack("<ddIIH", 1.0, 1.0, number, 1, 0)
        rec += struct.pack("<8f", 1, 1, 0, 0, 0, 0, 1, 1)
        return rec

    def line():
        return struct.pack("<HBBBf4d", 1, 0, 255, 0, 0.0, 0, 0, 5, 0)

    out += struct.pack("<HI", 0x120, depth)
    for i in range(depth):
        out += struct.pack("<HBBB", 32, 0, 255, 0) + bytes([1, 0, 0, 0]) + bytes(20)
        out += struct.pack("<H", 0) + bytes(9) + bytes(4)
        # BLOCK numbers count from 2 (1 is the default BLOCK).
        member = line() if i == 0 else insert(i + 1)
        out += struct.pack("<HI", 0x40, 1) + member + struct.pack("<H", 0x4040)
        out += struct.pack("<H", 0x4020)
    out += struct.pack("<H", 0x4000)
    out += struct.pack("<HHI", 0x130, 0x40, 1) + insert(depth + 1) + struct.pack("<HH", 0x4040, 0x4000)
    out += struct.pack("<H", 0xFFFF)
    return bytes(out)


def dxf_fanout(levels):
    def block(name, body):
        return f"0\nBLOCK\n8\n0\n2\n{name}\n70\n0\n10\n0\n20\n0\n{body}0\nENDBLK\n"

    def ref(name, x):
        return f"0\nINSERT\n8\n0\n2\n{name}\n10\n{x}\n20\n0\n"

    blocks = block("L0", "0\nLINE\n8\n0\n10\n0\n20\n0\n11\n1\n21\n0\n")
    for i in range(1, levels + 1):
        blocks += block(f"L{i}", ref(f"L{i - 1}", 0) + ref(f"L{i - 1}", 2))
    return ("0\nSECTION\n2\nBLOCKS\n" + blocks + "0\nENDSEC\n0\nSECTION\n2\nENTITIES\n" +
            ref(f"L{levels}", 0) + "0\nENDSEC\n0\nEOF\n").encode()


def pcx_claim():
    h = struct.pack("<BBBBHHHHHH", 10, 5, 1, 8, 0, 0, 16383, 16383, 300, 300)
    h += bytes(48) + bytes([0, 3]) + struct.pack("<HH", 16384, 1) + bytes(58)
    return h + bytes([0xC1, 0, 0xC1, 0])


def main():
    folder = Path(sys.argv[1])
    (folder / "wrd").mkdir(parents=True, exist_ok=True)
    (folder / "pavlo").mkdir(parents=True, exist_ok=True)
    (folder / "raster").mkdir(parents=True, exist_ok=True)
    (folder / "wrd" / "groups_nested_33.wrd").write_bytes(wrd_nested(33))
    (folder / "pavlo" / "blocks_fanning_out.dxf").write_bytes(dxf_fanout(24))
    (folder / "raster" / "pcx_claims_more_than_its_data.pcx").write_bytes(pcx_claim())
    if "--large" in sys.argv:
        (folder / "wrd" / "groups_nested_100000.wrd").write_bytes(wrd_nested(100000))


if __name__ == "__main__":
    main()
