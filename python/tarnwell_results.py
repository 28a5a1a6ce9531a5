"""Reads the binary results of tarnwell into NumPy arrays.

Every file tarnwell writes (and every velocity data file it reads) is
little-endian without headers: a double time stamp, then the values. The
grid or mesh a field lives on is in its own files beside it, so the readers
here take a prefix and put the two together:

    import tarnwell_results as tr

    ftle = tr.read_ftle("results/ftle_backward", 0)
    ftle.time            # the time stamp of the file
    ftle.values          # shape (ny, nx), or (nz, ny, nx) in 3D: [k, j, i]
    x, y, z = ftle.grid.axes()

    for number, path in tr.series("results/tracers", 0, 50):
        tracers = tr.read_tracers(path)      # .positions has shape (n, 3)

    vel = tr.read_velocity("results/velocity", 3)
    vel.values           # (ny, nx, 3) on a grid, (n, 3) at read-in points

Values are the doubles of the files, bit for bit. Only NumPy is needed.
"""

import os
from dataclasses import dataclass
from typing import Iterator, Optional, Tuple

import numpy as np

__all__ = [
    "Grid",
    "Field",
    "Tracers",
    "read_grid",
    "read_coordinates",
    "read_connectivity",
    "read_grid_field",
    "read_mesh_field",
    "read_ftle",
    "read_tracers",
    "read_velocity",
    "series",
]

_DOUBLE = np.dtype("<f8")
_INT32 = np.dtype("<i4")
# The 60-byte grid descriptor: XMin XMax XRes YMin YMax YRes ZMin ZMax ZRes.
_DESCRIPTOR = np.dtype(
    [
        ("xmin", "<f8"), ("xmax", "<f8"), ("xres", "<i4"),
        ("ymin", "<f8"), ("ymax", "<f8"), ("yres", "<i4"),
        ("zmin", "<f8"), ("zmax", "<f8"), ("zres", "<i4"),
    ]
)


@dataclass(frozen=True)
class Grid:
    """A Cartesian grid as its _Cartesian.bin describes it."""

    xmin: float
    xmax: float
    xres: int
    ymin: float
    ymax: float
    yres: int
    zmin: float
    zmax: float
    zres: int

    def spacing(self) -> Tuple[float, float, float]:
        """Node spacing per axis; an axis of one node has none."""

        def step(lo, hi, n):
            return (hi - lo) / (n - 1) if n > 1 else 0.0

        return (
            step(self.xmin, self.xmax, self.xres),
            step(self.ymin, self.ymax, self.yres),
            step(self.zmin, self.zmax, self.zres),
        )

    def axes(self) -> Tuple[np.ndarray, np.ndarray, np.ndarray]:
        """Node coordinates along x, y and z, as min + i * spacing."""
        dx, dy, dz = self.spacing()
        return (
            self.xmin + np.arange(self.xres) * dx,
            self.ymin + np.arange(self.yres) * dy,
            self.zmin + np.arange(self.zres) * dz,
        )

    def shape(self, cells: bool = False, flat: bool = False) -> Tuple[int, ...]:
        """Array shape of node (or cell) values, z slowest: (nz, ny, nx),
        or (ny, nx) for flat (2D) data, whose z the file does not count."""
        less = 1 if cells else 0
        plane = (self.yres - less, self.xres - less)
        return plane if flat else (self.zres - less,) + plane


@dataclass
class Field:
    """One field file: its time stamp, its values and where they live.

    values has the grid's shape (see Grid.shape), with a last axis of 3 for
    vectors; on a mesh or at points it is (n,) or (n, 3). grid is set for
    Cartesian data; points (n, 3) and cells (m, 4, node numbers from 0,
    a triangle's fourth unused) for data on a mesh or at points."""

    time: float
    values: np.ndarray
    grid: Optional[Grid] = None
    points: Optional[np.ndarray] = None
    cells: Optional[np.ndarray] = None


@dataclass
class Tracers:
    """One tracer output file: the time, (n, 3) positions and, for files
    with a scalar per tracer, (n,) scalars."""

    time: float
    positions: np.ndarray
    scalars: Optional[np.ndarray] = None


def _size(path) -> int:
    return os.stat(path).st_size


def _stamp(path) -> float:
    with open(path, "rb") as f:
        head = f.read(8)
    if len(head) < 8:
        raise ValueError(f"Could not read time stamp from file {path}")
    return float(np.frombuffer(head, _DOUBLE)[0])


def _counted(path, record: np.dtype, per: int) -> np.ndarray:
    """A file of an int32 count and that many records of per values."""
    with open(path, "rb") as f:
        head = f.read(4)
    if len(head) < 4:
        raise ValueError(f"Could not read the count from {path}")
    n = int(np.frombuffer(head, _INT32)[0])
    if n < 0 or _size(path) < 4 + n * per * record.itemsize:
        raise ValueError(f"{path} holds fewer than the {n} records it counts")
    return np.fromfile(path, dtype=record, count=n * per, offset=4).reshape(n, per)


def read_grid(path) -> Grid:
    """The grid descriptor PREFIX_Cartesian.bin."""
    if _size(path) < _DESCRIPTOR.itemsize:
        raise ValueError(f"Could not read Cartesian mesh parameters from {path}")
    d = np.fromfile(path, dtype=_DESCRIPTOR, count=1)[0]
    return Grid(*(v.item() for v in d))


def read_coordinates(path) -> np.ndarray:
    """PREFIX_coordinates.bin: (n, 3) node coordinates, z stored in 2D too."""
    return _counted(path, _DOUBLE, 3)


def read_connectivity(path) -> np.ndarray:
    """PREFIX_connectivity.bin: (m, 4) int32 node numbers per element."""
    return _counted(path, _INT32, 4)


def _values(path, count: int, components: int, integer: bool, owner: str) -> np.ndarray:
    dtype = _INT32 if integer else _DOUBLE
    need = 8 + count * components * dtype.itemsize
    have = _size(path)
    if have != need:
        raise ValueError(f"File {path} holds {have} bytes where the {owner} needs {need}")
    values = np.fromfile(path, dtype=dtype, count=count * components, offset=8)
    return values if components == 1 else values.reshape(count, components)


def read_grid_field(path, grid: Grid, components: int = 1, cells: bool = False,
                    integer: bool = False, flat: Optional[bool] = None) -> Field:
    """A field file on a Cartesian grid: node (or cell) values, x fastest.

    flat tells 2D data, whose files hold one layer whatever the grid's zres
    says; left None, it is told from the file's size."""
    if flat is None:
        flat = grid.zres == 1
        if not flat:
            per = (_INT32 if integer else _DOUBLE).itemsize * components
            flat = _size(path) == 8 + per * int(np.prod(grid.shape(cells, True)))
    shape = grid.shape(cells, flat)
    values = _values(path, int(np.prod(shape)), components, integer, "grid")
    shape = shape + ((components,) if components > 1 else ())
    return Field(_stamp(path), values.reshape(shape), grid=grid)


def read_mesh_field(path, points: np.ndarray, cells: Optional[np.ndarray] = None,
                    components: int = 1, on_cells: bool = False,
                    integer: bool = False) -> Field:
    """A field file on an unstructured mesh (or at points without cells):
    one value per node, or per element with on_cells."""
    if on_cells and cells is None:
        raise ValueError("element values need the mesh's connectivity")
    count = len(cells) if on_cells else len(points)
    values = _values(path, count, components, integer, "mesh")
    return Field(_stamp(path), values, points=points, cells=cells)


def read_ftle(prefix, number: int, grid_prefix=None) -> Field:
    """FTLE field prefix.number.bin on the grid grid_prefix_Cartesian.bin
    (prefix's own when not given; for the _noT fields give the prefix
    without _noT). Values are shaped by the grid: (ny, nx) or (nz, ny, nx)."""
    grid = read_grid(f"{grid_prefix or prefix}_Cartesian.bin")
    return read_grid_field(f"{prefix}.{number}.bin", grid)


def read_tracers(path, scalars: bool = False) -> Tracers:
    """A tracer output file: records of x, y, z (and a scalar with scalars)
    after the time stamp. The file has no count; a trailing partial record
    is not a tracer."""
    per = 4 if scalars else 3
    n = max(_size(path) - 8, 0) // (8 * per)
    time = _stamp(path)
    records = np.fromfile(path, dtype=_DOUBLE, count=n * per, offset=8).reshape(n, per)
    if scalars:
        return Tracers(time, records[:, :3].copy(), records[:, 3].copy())
    return Tracers(time, records)


def read_velocity(prefix, number: int, mesh_prefix=None) -> Field:
    """Velocity output prefix.number.bin (or a velocity data file, with
    mesh_prefix): u, v, w per point. On a grid (mesh_prefix_Cartesian.bin)
    the values are shaped (ny, nx, 3) or (nz, ny, nx, 3); at read-in points
    or on a mesh they are (n, 3), with points and, when the connectivity
    file exists, cells."""
    mesh = mesh_prefix or prefix
    path = f"{prefix}.{number}.bin"
    if os.path.exists(f"{mesh}_Cartesian.bin"):
        return read_grid_field(path, read_grid(f"{mesh}_Cartesian.bin"), components=3)
    points = read_coordinates(f"{mesh}_coordinates.bin")
    cells = None
    if os.path.exists(f"{mesh}_connectivity.bin"):
        cells = read_connectivity(f"{mesh}_connectivity.bin")
    return read_mesh_field(path, points, cells, components=3)


def series(prefix, start: int, end: int, delta: int = 1) -> Iterator[Tuple[int, str]]:
    """(number, path) of the files prefix.N.bin that exist, for N from start
    to end in steps of delta, in order. Tracer files exist only for the times
    at which some tracer was inside, so gaps are skipped."""
    if delta < 1:
        raise ValueError("delta must be at least 1")
    for number in range(start, end + 1, delta):
        path = f"{prefix}.{number}.bin"
        if os.path.exists(path):
            yield number, path
