#!/usr/bin/env python3
"""make_tree.py <folder> <files> <total MB>: a package-like tree of files of mixed sizes and
mixed compressibility (text-like and random parts), reproducible from a fixed seed."""
import os
import random
import sys

root, files, total_mb = sys.argv[1], int(sys.argv[2]), float(sys.argv[3])
rng = random.Random(1)
total = int(total_mb * 1e6)
# Sizes follow a long tail: most files are small, a few carry most of the bytes.
weights = [rng.paretovariate(1.2) for _ in range(files)]
scale = total / sum(weights)
pool_random = os.urandom(8 << 20)
words = [bytes(rng.choice(b"abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(2, 9))) for _ in range(4000)]
pool_text = b" ".join(rng.choice(words) for _ in range(2 << 20))[: 8 << 20]
for i in range(files):
    size = max(1, int(weights[i] * scale))
    d = os.path.join(root, f"d{i % 97:02d}", f"s{i % 13}")
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, f"f{i:05d}.dat"), "wb") as f:
        left = size
        while left > 0:
            n = min(left, 1 << 20)
            pool = pool_text if rng.random() < 0.6 else pool_random
            off = rng.randrange(0, len(pool) - n) if len(pool) > n else 0
            f.write(pool[off:off + n])
            left -= n
