"""Two Python threads computing at once: the interpreter lock is released while a
computation runs, so two calls side by side (each on one thread of its own) take about
the time of one on a machine with two free cores.

    PYTHONPATH=build/python /usr/bin/python3 bench/python_threads.py [--resolution N] [--repeat K]

Prints the time of the two calls one after the other, side by side in two Python threads,
and the speed-up; the results of both ways are the same numbers.
"""
import argparse
import statistics
import threading
import time

import numpy as np

import qorv


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--resolution", type=int, default=2500, help="pole-figure grid intervals per axis")
    parser.add_argument("--repeat", type=int, default=5, help="measurements of each way (the median is shown)")
    args = parser.parse_args()

    # Copper's {111} pole figure of a texture of three peak components and a fiber.
    copper = qorv.Material("Cu")
    texture = qorv.Texture([
        qorv.Component("peak", fraction=0.3, alpha=15, fwhm=0.15),
        qorv.Component("peak", fraction=0.2, beta=45, fwhm=0.2),
        qorv.Component("peak", fraction=0.2, alpha=30, beta=30, gamma=10, fwhm=0.25),
        qorv.Component("fiber", fraction=0.1, fwhm=0.3, fiber_axis="z"),
    ])

    def compute():
        return qorv.pole_figure(material=copper, texture=texture, hkl="111", resolution=args.resolution, threads=1)

    reference = compute()

    def one_after_the_other():
        return [compute(), compute()]

    def side_by_side():
        results = [None, None]

        def work(k):
            results[k] = compute()

        threads = [threading.Thread(target=work, args=(k,)) for k in range(2)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        return results

    times = {"one after the other": [], "side by side": []}
    for _ in range(args.repeat):
        for name, way in (("one after the other", one_after_the_other), ("side by side", side_by_side)):
            start = time.perf_counter()
            results = way()
            times[name].append(time.perf_counter() - start)
            assert all(np.array_equal(r.grid, reference.grid) for r in results), "results differ"

    sequential = statistics.median(times["one after the other"])
    parallel = statistics.median(times["side by side"])
    print(f"pole figure 111, resolution {args.resolution}, 4 components, threads=1 per call; "
          f"median of {args.repeat}")
    print(f"  two calls one after the other: {sequential:.3f} s")
    print(f"  two calls in two Python threads: {parallel:.3f} s")
    print(f"  speed-up: {sequential / parallel:.2f}x (same grids both ways)")


if __name__ == "__main__":
    main()
