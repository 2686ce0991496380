#!/usr/bin/env python3
"""Pairs Google Benchmark results named "<kernel>@<impl>" and prints one line
per peer: kernel, peer, our time, their time, peer time / our time; then
the peak extra memory of every run that reports one."""
import json
import sys

UNITS = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}


def fmt(seconds):
    for unit, scale in (("s", 1.0), ("ms", 1e-3), ("us", 1e-6)):
        if seconds >= scale:
            return f"{seconds / scale:.3f} {unit}"
    return f"{seconds / 1e-9:.1f} ns"


def main(paths):
    kernels = {}
    order = []
    memory = {}
    # With --benchmark_repetitions a run's median stands for it (its name
    # carries "_median"; run_name is the plain one), not its last repetition.
    medians = set()
    for path in paths:
        with open(path) as f:
            data = json.load(f)
        for b in data.get("benchmarks", []):
            aggregate = b.get("run_type") == "aggregate"
            if aggregate and b.get("aggregate_name") != "median":
                continue
            name = b.get("run_name", b["name"]).split("/")[0]
            if "@" not in name or (not aggregate and name in medians):
                continue
            kernel, impl = name.split("@", 1)
            t = b["real_time"] * UNITS[b.get("time_unit", "ns")]
            if kernel not in kernels:
                kernels[kernel] = {}
                order.append(kernel)
            kernels[kernel][impl] = t
            if "peak_extra_MB" in b:
                memory[name] = max(memory.get(name, 0.0), b["peak_extra_MB"])
            if aggregate:
                medians.add(name)
    print("kernel\tpeer\tours\ttheirs\tratio")
    for kernel in order:
        impls = kernels[kernel]
        ours = impls.get("ours")
        if ours is None:
            continue
        for peer, theirs in impls.items():
            if peer == "ours":
                continue
            print(f"{kernel}\t{peer}\t{fmt(ours)}\t{fmt(theirs)}\t{theirs / ours:.2f}")
    if memory:
        print("\nbenchmark\tpeak extra memory")
        for name, mb in memory.items():
            print(f"{name}\t{mb:.1f} MB")


if __name__ == "__main__":
    main(sys.argv[1:])
