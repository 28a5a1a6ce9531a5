#!/usr/bin/env python3
"""Writes the seed inputs of the fuzz targets into tests/fuzz/corpus/<target>/.

Each seed is a small valid input (and a few near misses) in the layout the
target in tests/fuzz/targets.cpp expects: one option byte, then files, each
but the last preceded by its length as two little-endian bytes. Findings of
fuzzing runs are added to the same folders by hand (as finding-*); this
script only rewrites the seed-* files.

    tools/make-fuzz-corpus.py            # from the project folder
"""

import math
import pathlib
import struct

ROOT = pathlib.Path(__file__).resolve().parent.parent / "tests" / "fuzz" / "corpus"


def i32(*values):
    return b"".join(struct.pack("<i", v) for v in values)


def f64(*values):
    return b"".join(struct.pack("<d", v) for v in values)


def files(options, *parts):
    """The option byte, then every part but the last with its length."""
    out = bytes([options])
    for part in parts[:-1]:
        out += struct.pack("<H", len(part)) + part
    return out + (parts[-1] if parts else b"")


def descriptor(xmin, xmax, xres, ymin, ymax, yres, zmin=0.0, zmax=0.0, zres=1):
    return f64(xmin, xmax) + i32(xres) + f64(ymin, ymax) + i32(yres) + f64(zmin, zmax) + i32(zres)


def coordinates(nodes):
    return i32(len(nodes)) + b"".join(f64(*n) for n in nodes)


def table(rows):
    return i32(len(rows)) + b"".join(i32(*r) for r in rows)


def frame(stamp, values):
    return f64(stamp) + b"".join(f64(*v) for v in values)


SQUARE_NODES = [(0, 0, 0), (1, 0, 0), (0, 1, 0), (1, 1, 0)]
SQUARE_CONN = [(0, 1, 2, 0), (1, 3, 2, 0)]
SQUARE_ADJ = [(-1, -1, 1, 0), (0, -1, -1, 0)]
TET_NODES = [(0, 0, 0), (1, 0, 0), (0, 1, 0), (0, 0, 1), (1, 1, 1)]
TET_CONN = [(0, 1, 2, 3), (1, 2, 3, 4)]
TET_ADJ = [(-1, -1, -1, 1), (-1, -1, 0, -1)]


def lagrangian(x, element=0, left=0, left_time=0.0):
    return f64(*x) + f64(0, 0, 0) + i32(element, 0, left, 0) + f64(left_time, 0)


def ftle_point(x, element=0, left=0, have=0):
    left_time = -1.0 if left else 0.0
    return lagrangian(x, element, left, left_time) + i32(have, 0) + f64(0, 0)


def parameter_file():
    # The parameter file seeds were written when the target was made; they
    # are kept as they are.
    return {}


def cartesian_descriptor():
    return {
        "2d": files(0, descriptor(0, 1, 3, 0, 2, 4)),
        "3d": files(1, descriptor(0, 1, 2, 0, 1, 2, 0, 1, 3)),
        "59_bytes": files(0, descriptor(0, 1, 3, 0, 2, 4)[:59]),
        "coarse_x": files(0, descriptor(0, 1, 1, 0, 1, 2)),
        "nan_bound": files(1, descriptor(0, 1, 2, 0, 1, 2, math.nan, 1, 2)),
    }


def unstructured_mesh():
    return {
        "square": files(0, coordinates(SQUARE_NODES), table(SQUARE_CONN), table(SQUARE_ADJ)),
        "square_checking": files(2, coordinates(SQUARE_NODES), table(SQUARE_CONN), table(SQUARE_ADJ)),
        "tets": files(1, coordinates(TET_NODES), table(TET_CONN), table(TET_ADJ)),
        "cycle": files(0, coordinates(SQUARE_NODES + [(2, 2, 0)]),
                       table([(0, 1, 2, 0), (0, 1, 2, 0)]), table([(1, 1, 1, 0), (0, 0, 0, 0)])),
        "flat_triangle": files(0, coordinates([(0, 0, 0), (1, 0, 0), (2, 0, 0)]),
                               table([(0, 1, 2, 0)]), table([(-1, -1, -1, 0)])),
        "node_out_of_range": files(0, coordinates(SQUARE_NODES), table([(0, 1, 7, 0)]),
                                   table([(-1, -1, -1, 0)])),
        "empty": files(0, coordinates([]), table([]), table([])),
    }


def wall_files():
    def walls(options, nodes, elements, normals, flags):
        return bytes([options, nodes, elements]) + files(0, normals, flags)[1:]

    normals = i32(2, 0, 3) + f64(0, 1, 0, 0, -1, 0)
    return {
        "normals_and_flags": walls(0, 4, 2, normals, i32(2, 1, 0)),
        "backward_3d": walls(3, 5, 2, normals, i32(2, 0, 1)),
        "no_wall_nodes": walls(0, 1, 0, i32(0), i32(0)),
        "node_past_mesh": walls(0, 2, 1, i32(1, 9) + f64(1, 0, 0), i32(1, 0)),
        "short_normal": walls(0, 4, 1, normals[:-8], i32(1)),
    }


def velocity_frame():
    grid = descriptor(0, 1, 2, 0, 1, 3)
    values = [(1, 2, 3)] * 6
    tet = coordinates([(0, 0, 0), (1, 0, 0), (0, 1, 0), (0, 0, 1)])
    return {
        "cartesian_2d": files(0, grid, frame(0, values), frame(1, values)),
        "cartesian_3d_backward": files(6, descriptor(0, 1, 2, 0, 1, 2, 0, 1, 2),
                                       frame(0, [(1, 0, 0)] * 8), frame(1, [(0, 1, 0)] * 8)),
        "cartesian_short": files(0, grid, frame(0, values)[:-8], frame(1, values)),
        "cartesian_nan": files(0, grid, frame(0, [(math.nan, 0, 0)] * 6), frame(1, values)),
        "unstructured_3d": files(3, tet, frame(0, [(1, 0, 0)] * 4), frame(1, [(0, 1, 0)] * 4)),
        "unstructured_2d": files(1, coordinates(SQUARE_NODES[:3]), frame(0, [(1, 0, 0)] * 3),
                                 frame(1, [(0, 0, 1)] * 3)),
    }


def ftle_grid_file():
    def grid(res, mesh_element=0):
        xr, yr, zr = res
        out = i32(*res)
        for i in range(xr):
            for j in range(yr):
                for k in range(zr):
                    out += ftle_point((i / 2, j / 2, k / 2), mesh_element)
        return out

    return {
        "2d": files(0, grid((3, 3, 1))),
        "3d": files(1, grid((2, 2, 2))),
        "unstructured": bytes([2, 4]) + grid((2, 3, 1), 3),
        "element_past_mesh": bytes([2, 2]) + grid((2, 2, 1), 5),
        "short": files(0, grid((3, 3, 1))[:-50]),
        "one_column": files(0, grid((1, 3, 1))),
    }


def tracer_seeds():
    text2 = b"3\n0.5 0.5\n0.25 0.75\n2 2\n"
    text3 = b"2\n0.1 0.1 0.1\n0.2 0.2 0.2\n"
    vtk = b"# vtk DataFile Version 3.0\nseeds\nASCII\nDATASET POLYDATA\nPOINTS 2 float\n" \
          b"0.1 0.2 0.3 0.2 0.2 0.2\n"
    binary2 = i32(2) + f64(0.5, 0.5, 0.1, 0.9)
    binary3 = i32(1) + f64(0.1, 0.1, 0.1)
    ic = i32(2) + lagrangian((0.25, 0.25, 0), 0) + lagrangian((0.7, 0.7, 0), 1)
    return {
        "text_2d": files(1, text2),
        "text_3d_unstructured": files(1 | 8 | 16, text3),
        "vtk_3d": files(2 | 8, vtk),
        "vtk_3d_unstructured_checking": files(3 | 8 | 16 | 64, vtk),
        "binary_2d": files(4, binary2),
        "binary_2d_unstructured_two_files": files(4 | 16 | 32, binary2, binary3[:4] + f64(0.2, 0.3)),
        "ic_file_unstructured": files(0 | 16, ic),
        "ic_files_two_launches": files(0 | 32, ic, i32(0)),
        "text_nan": files(1, b"2\nnan 0.5\n0.5 inf\n"),
        "binary_count_beyond_file": files(4, i32(100000000) + f64(0.5, 0.5)),
    }


def velout_points():
    cells = b"# vtk DataFile Version 3.0\npoints\nASCII\nDATASET UNSTRUCTURED_GRID\n" \
            b"POINTS 3 float\n0.1 0.1 0.1 0.2 0.2 0.2 5 5 5\nCELLS 1 5\n4 0 1 2 0\n"
    return {
        "text_2d": files(0, b"3\n0.5 0.5\n0.1 0.9\n7 7\n"),
        "text_3d_unstructured": files(4 | 8, b"2\n0.1 0.1 0.1\n0.3 0.2 0.1\n"),
        "vtk_2d": files(1, cells.replace(b"CELLS", b"NOCELLS")),
        "cells_3d": files(2 | 4, cells),
        "cells_3d_unstructured_checking": files(2 | 4 | 8 | 16, cells),
        "text_nan": files(0, b"2\nnan 0.5\n0.5 -inf\n"),
        "count_beyond_file": files(0, b"99999999\n0.5 0.5\n"),
    }


def kelvane_tracers():
    return {
        "points_2d": files(0, f64(1.5) + f64(1, 2, 3, 4, 5, 6) + b"\x01\x02"),
        "scalars_3d": files(3, f64(2) + f64(1, 2, 3, 9, 4, 5, 6, 8)),
        "stamp_only": files(1, f64(0.25)),
        "short_scalar": files(1, f64(0) + f64(1, 2, 3)),
    }


def kelvane_unstructured():
    coords = coordinates(TET_NODES[:4])
    conn = table([(0, 1, 2, 3)])
    return {
        "node_scalars_3d": files(0 | 4, coords, conn, f64(0) + f64(1, 2, 3, 4)),
        "node_vectors_2d": files(1, coords, conn, f64(0) + f64(*range(12))),
        "element_scalars_int": files(2 | 8, coords, conn, f64(0) + i32(7)),
        "element_vectors_int_2d": files(3 | 8, coords, conn, f64(0) + i32(1, 2, 3)),
        "short_field": files(0, coords, conn, f64(0) + f64(1, 2)),
        "count_beyond_file": files(0, i32(1 << 30) + f64(1, 2, 3), conn, f64(0)),
    }


def kelvane_cartesian():
    grid2 = descriptor(0, 1, 3, 0, 1, 2)
    grid3 = descriptor(0, 1, 2, 0, 1, 2, 0, 1, 2)
    return {
        "node_scalars_2d": files(0, grid2, f64(0) + f64(*range(6))),
        "node_vectors_3d": files(1 | 4, grid3, f64(0) + f64(*range(24))),
        "cell_scalars_3d": files(2 | 4, grid3, f64(0) + f64(5)),
        "cell_vectors_2d": files(3, grid2, f64(0) + f64(*range(6))),
        "int_scalars": files(8, grid2, f64(0) + i32(*range(6))),
        "short_scalar": files(0, grid2, f64(0) + f64(1, 2)[:-3]),
        "huge_grid": files(0, descriptor(0, 1, 1 << 30, 0, 1, 1 << 30), f64(0) + f64(1)),
    }


def main():
    for make in (cartesian_descriptor, unstructured_mesh, wall_files, velocity_frame,
                 ftle_grid_file, tracer_seeds, velout_points, kelvane_tracers,
                 kelvane_unstructured, kelvane_cartesian):
        folder = ROOT / make.__name__
        folder.mkdir(parents=True, exist_ok=True)
        for old in folder.glob("seed-*"):
            old.unlink()
        for name, data in make().items():
            (folder / f"seed-{name}").write_bytes(data)


if __name__ == "__main__":
    main()
