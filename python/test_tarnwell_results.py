"""tarnwell_results against the files of real tarnwell runs on the example
data sets. ctest names the programs in TARNWELL_EXE and
TARNWELL_EXAMPLES_EXE."""

import os
import subprocess
import tempfile
import unittest

import numpy as np

import tarnwell_results as tr


def parameters(path):
    """The key = value entries of a parameter file."""
    values = {}
    with open(path) as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if "=" in line:
                key, value = (part.strip() for part in line.split("=", 1))
                values[key] = value
    return values


def bits(a):
    """The doubles' bits, so that NaN and -0.0 compare as what they are."""
    return np.ascontiguousarray(a, dtype="<f8").view("<u8")


def raw_doubles(path):
    """The doubles after the time stamp, read without the module."""
    with open(path, "rb") as f:
        data = f.read()
    return np.frombuffer(data[8:], dtype="<f8")


class ExampleRuns(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        tarnwell = os.environ.get("TARNWELL_EXE")
        examples = os.environ.get("TARNWELL_EXAMPLES_EXE")
        if not tarnwell or not examples:
            raise unittest.SkipTest("TARNWELL_EXE and TARNWELL_EXAMPLES_EXE are not set")
        cls.tmp = tempfile.TemporaryDirectory(prefix="tarnwell-python-")
        cls.root = cls.tmp.name
        sets = ["double_gyre", "double_gyre_mesh", "abc"]
        subprocess.run([examples, "--resolution", "11", "--frames", "4", "--ftle-resolution",
                        "11", cls.root] + sets, check=True, stdout=subprocess.DEVNULL)
        for s in sets:
            folder = os.path.join(cls.root, s)
            for run in sorted(f for f in os.listdir(folder) if f.endswith(".in")):
                subprocess.run([tarnwell, run], cwd=folder, check=True,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def path(self, *parts):
        return os.path.join(self.root, *parts)

    def check_ftle(self, folder, prefix, nd, closed=True):
        p = parameters(self.path(folder, prefix + ".in"))
        results = self.path(folder, "results", prefix)
        ftle = tr.read_ftle(results, 0)
        res = [int(p[f"FTLE_CartMesh.{a}Res"]) for a in "XYZ"]
        want = (res[1], res[0]) if nd == 2 else (res[2], res[1], res[0])
        self.assertEqual(ftle.values.shape, want)
        self.assertEqual(ftle.time, float(p["Output_TStart"]))
        for axis, coordinates in zip("XYZ"[:nd], ftle.grid.axes()):
            lo = float(p[f"FTLE_CartMesh.{axis}Min"])
            hi = float(p[f"FTLE_CartMesh.{axis}Max"])
            self.assertEqual(coordinates[0], lo)
            self.assertAlmostEqual(coordinates[-1], hi, delta=1e-12 * max(1, abs(hi)))
        # x runs fastest in the file: [.., j, i] is value j * nx + i.
        np.testing.assert_array_equal(bits(ftle.values.ravel()),
                                      bits(raw_doubles(f"{results}.0.bin")))
        self.assertEqual(bits(ftle.values[..., 1, 2]).ravel()[0],
                         bits(raw_doubles(f"{results}.0.bin")[res[0] + 2]))
        # The field without the division by the integration time, on the
        # same grid. In a closed flow every point integrates for the whole
        # length; elsewhere a point that leaves stops at its exit.
        raw = tr.read_ftle(results + "_noT", 0, grid_prefix=results)
        self.assertEqual(raw.values.shape, ftle.values.shape)
        if not closed:
            return
        length = abs(float(p["FTLE_IntTLength"]))
        finite = np.isfinite(ftle.values) & (ftle.values != 0)
        self.assertTrue(finite.any())
        np.testing.assert_allclose(np.abs(raw.values[finite]),
                                   length * np.abs(ftle.values[finite]), rtol=1e-12)

    def test_ftle_2d(self):
        self.check_ftle("double_gyre", "ftle_backward", 2)

    def test_ftle_2d_on_a_mesh(self):
        self.check_ftle("double_gyre_mesh", "ftle_forward", 2)

    def test_ftle_3d(self):
        self.check_ftle("abc", "ftle_forward", 3, closed=False)

    def test_tracers_start_at_their_seeds(self):
        p = parameters(self.path("double_gyre", "tracers.in"))
        numbers = [n for n, _ in tr.series(self.path("double_gyre", "results", "tracers"), 0, 50)]
        self.assertEqual(numbers, list(range(51)))
        first = tr.read_tracers(self.path("double_gyre", "results", "tracers.0.bin"))
        self.assertEqual(first.time, float(p["Output_TStart"]))
        self.assertIsNone(first.scalars)
        x, y, _ = tr.Grid(*(float(p[f"Trace_CartMesh.{a}{b}"]) if b != "Res"
                            else int(p[f"Trace_CartMesh.{a}{b}"])
                            for a in "XYZ" for b in ("Min", "Max", "Res"))).axes()
        seeds = sorted((float(xi), float(yj)) for yj in y for xi in x)
        got = sorted(map(tuple, first.positions[:, :2].tolist()))
        self.assertEqual(len(got), len(seeds))
        np.testing.assert_allclose(got, seeds, rtol=0, atol=1e-12)
        later = tr.read_tracers(self.path("double_gyre", "results", "tracers.10.bin"))
        self.assertAlmostEqual(later.time, 10 * float(p["Output_TDelta"]), delta=1e-12)
        self.assertEqual(later.positions.shape[1], 3)

    def test_tracers_3d_file_size_gives_the_count(self):
        path = self.path("abc", "results", "tracers.4.bin")
        tracers = tr.read_tracers(path)
        self.assertEqual(len(tracers.positions), (os.path.getsize(path) - 8) // 24)
        np.testing.assert_array_equal(bits(tracers.positions.ravel()), bits(raw_doubles(path)))

    def test_velocity_on_a_grid_at_the_data_nodes(self):
        # The output grid has a node on every node of the data grid, where the
        # interpolated velocity is the data's.
        vel = tr.read_velocity(self.path("double_gyre", "results", "velocity"), 0)
        p = parameters(self.path("double_gyre", "velout.in"))
        self.assertEqual(vel.values.shape,
                         (int(p["VelOut_CartMesh.YRes"]), int(p["VelOut_CartMesh.XRes"]), 3))
        data = tr.read_velocity(self.path("double_gyre", "gyre_vel"), 0,
                                mesh_prefix=self.path("double_gyre", "gyre"))
        self.assertEqual(data.values.shape, (11, 21, 3))
        np.testing.assert_allclose(vel.values[::2, ::2], data.values, rtol=0, atol=1e-12)

    def test_velocity_3d(self):
        vel = tr.read_velocity(self.path("abc", "results", "velocity"), 1)
        self.assertEqual(vel.values.shape, (9, 9, 9, 3))
        self.assertEqual(vel.time, 1.0)

    def test_velocity_data_on_a_mesh(self):
        folder = self.path("double_gyre_mesh")
        data = tr.read_velocity(os.path.join(folder, "gyre_vel"), 2,
                                mesh_prefix=os.path.join(folder, "gyre"))
        self.assertEqual(data.points.shape[1], 3)
        self.assertEqual(data.values.shape, data.points.shape)
        self.assertEqual(data.cells.shape[1], 4)
        self.assertLess(int(data.cells[:, :3].max()), len(data.points))
        self.assertGreaterEqual(int(data.cells[:, :3].min()), 0)
        self.assertAlmostEqual(data.time, 5.0, delta=1e-12)

    def test_field_of_another_grid_is_refused(self):
        results = self.path("double_gyre", "results", "ftle_backward")
        short = os.path.join(self.root, "short.0.bin")
        with open(f"{results}.0.bin", "rb") as f, open(short, "wb") as g:
            g.write(f.read()[:-8])
        grid = tr.read_grid(f"{results}_Cartesian.bin")
        with self.assertRaisesRegex(ValueError, "short.0.bin holds"):
            tr.read_grid_field(short, grid)


class SmallFiles(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory(prefix="tarnwell-python-")

    def tearDown(self):
        self.tmp.cleanup()

    def write(self, name, *arrays):
        path = os.path.join(self.tmp.name, name)
        with open(path, "wb") as f:
            for a in arrays:
                f.write(np.asarray(a).tobytes())
        return path

    def test_tracer_scalars_and_partial_record(self):
        path = self.write("t.3.bin", np.array([2.5, 1, 2, 3, -0.0, 4, 5, 6, np.nan], "<f8"),
                          np.zeros(3, "u1"))
        t = tr.read_tracers(path, scalars=True)
        self.assertEqual(t.time, 2.5)
        np.testing.assert_array_equal(t.positions, [[1, 2, 3], [4, 5, 6]])
        np.testing.assert_array_equal(bits(t.scalars), bits([-0.0, np.nan]))

    def test_cell_values_and_integers_on_a_3d_grid(self):
        grid = self.write("g_Cartesian.bin",
                          np.array([(0, 1, 3, 0, 2, 2, 0, 3, 4)], tr._DESCRIPTOR))
        values = np.arange(2 * 1 * 3, dtype="<i4") - 3
        path = self.write("g.0.bin", np.array([7.0], "<f8"), values)
        f = tr.read_grid_field(path, tr.read_grid(grid), cells=True, integer=True)
        self.assertEqual(f.values.shape, (3, 1, 2))
        self.assertEqual(f.values.dtype, np.dtype("<i4"))
        self.assertEqual(int(f.values[2, 0, 1]), 2)

    def test_flat_field_on_a_grid_whose_zres_is_not_one(self):
        grid = tr.read_grid(self.write("g_Cartesian.bin",
                                       np.array([(0, 1, 3, 0, 1, 2, 0, 0, 5)], tr._DESCRIPTOR)))
        path = self.write("g.0.bin", np.array([0.0], "<f8"), np.arange(6, dtype="<f8"))
        self.assertEqual(tr.read_grid_field(path, grid).values.shape, (2, 3))

    def test_element_values_on_a_mesh(self):
        points = tr.read_coordinates(self.write("m_coordinates.bin", np.array([3], "<i4"),
                                                np.arange(9, dtype="<f8")))
        cells = tr.read_connectivity(self.write("m_connectivity.bin", np.array([1], "<i4"),
                                                np.array([0, 1, 2, -1], "<i4")))
        path = self.write("m.0.bin", np.array([1.0, 0.5, 0.25, 0.125], "<f8"))
        f = tr.read_mesh_field(path, points, cells, components=3, on_cells=True)
        np.testing.assert_array_equal(f.values, [[0.5, 0.25, 0.125]])
        with self.assertRaisesRegex(ValueError, "the mesh needs"):
            tr.read_mesh_field(path, points, cells, components=1, on_cells=True)

    def test_count_beyond_the_file(self):
        path = self.write("m_coordinates.bin", np.array([4], "<i4"), np.arange(9, dtype="<f8"))
        with self.assertRaisesRegex(ValueError, "fewer than the 4 records"):
            tr.read_coordinates(path)


if __name__ == "__main__":
    unittest.main()
