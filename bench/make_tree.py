#!/usr/bin/env python3
"""Makes a deterministic folder tree for the walk benchmark and the ThreadSanitizer run.

    make_tree.py DIR --files N --dirs M [--seed S] [--one-per-folder]

The same arguments give the same tree on every machine: folder and file names of mixed
case and extension (some with blanks or a letter beyond ASCII), a few hidden folders (the walk does not enter them, nor do the other
programs in the benchmark), symbolic links (to files, to folders and dangling), and
folder sizes with a heavy tail (most folders hold a few files, some hold thousands).
With --one-per-folder the M folders form the same kind of tree but each holds exactly
one file (N is then M). Files are empty. A JSON summary goes to standard output.
"""
import argparse
import json
import os
import random
import sys

SYLLABLES = ("ka", "lo", "mi", "ten", "ra", "sul", "vo", "dex", "an", "pri", "gor", "ule",
             "Bas", "Cor", "Dat", "Fin", "Lib", "Src", "Doc", "Tmp")
# Extensions and how often each comes: "*.GZ" matches about 1% of the files (the
# benchmark's pattern with some matches, which the heap of velk's list must hold) and
# "*.ZQ9" none.
EXTENSIONS = ("txt", "TXT", "c", "h", "cpp", "py", "md", "json", "log", "jpg", "PNG", "o", "so",
              "html", "csv", "", "bak", "gz", "tar.gz", "Tar.Gz")
WEIGHTS = (12, 3, 12, 10, 8, 8, 6, 5, 5, 7, 3, 8, 2, 4, 3, 5, 2, 0.6, 0.3, 0.1)
CUMULATIVE = [sum(WEIGHTS[:i + 1]) for i in range(len(WEIGHTS))]
HIDDEN_SHARE = 0.02   # folders whose name begins with a dot
LINK_SHARE = 0.01     # entries that are symbolic links
MAX_DEPTH = 14


def word(rng, parts):
    return "".join(rng.choice(SYLLABLES) for _ in range(parts))


def folder_names(rng, count):
    """count folder paths (relative), each parent made before its children."""
    paths, depths = [""], [0]
    # Preferential attachment through an urn that holds each folder twice, and three more
    # times for each child it has: folders with children draw more, which gives both broad
    # and deep parts.
    urn = [0, 0]
    used = set()
    for index in range(count):
        parent = rng.choice(urn)
        if depths[parent] >= MAX_DEPTH:
            parent = 0
        name = word(rng, rng.randint(1, 3)) + (str(index % 97) if rng.random() < 0.3 else "")
        if rng.random() < HIDDEN_SHARE:
            name = "." + name.lower()
        path = os.path.join(paths[parent], name) if paths[parent] else name
        while path in used:
            path += "_"
        used.add(path)
        paths.append(path)
        depths.append(depths[parent] + 1)
        urn += [len(paths) - 1] * 2 + [parent] * 3
    return paths


def file_counts(rng, folders, files, one_per_folder):
    if one_per_folder:
        return [0] + [1] * (folders - 1)
    # Pareto-distributed shares: a heavy tail of big folders.
    shares = [rng.paretovariate(1.2) for _ in range(folders)]
    total = sum(shares)
    counts = [int(files * share / total) for share in shares]
    for _ in range(files - sum(counts)):
        counts[rng.randrange(folders)] += 1
    return counts


def make(root, files, dirs, seed, one_per_folder):
    rng = random.Random(seed)
    os.makedirs(root, exist_ok=False)
    paths = folder_names(rng, dirs)
    counts = file_counts(rng, len(paths), files, one_per_folder)
    made = {"folders": 0, "files": 0, "links": 0, "hidden_folders": 0}
    # Every folder first, so that no file takes the name of a folder made later.
    for path in paths[1:]:
        os.mkdir(os.path.join(root, path))
        made["folders"] += 1
        made["hidden_folders"] += os.path.basename(path).startswith(".")
    for path, count in zip(paths, counts):
        folder = os.path.join(root, path) if path else root
        for index in range(count):
            extension = rng.choices(EXTENSIONS, cum_weights=CUMULATIVE)[0]
            name = word(rng, rng.randint(1, 4)) + str(index)
            odd = rng.random()
            if odd < 0.02:
                name += " (copy)"  # a blank
            elif odd < 0.03:
                name += "-\u00fcber"  # a letter beyond ASCII, not at the start
            name += "." + extension if extension else ""
            target = os.path.join(folder, name)
            while os.path.lexists(target):  # a folder of that name
                target += "_"
            if rng.random() < LINK_SHARE and not one_per_folder:
                kind = rng.random()
                pointee = (name if kind < 0.4 else ".." if kind < 0.7 else "missing-" + name)
                if not os.path.lexists(target + ".lnk"):
                    os.symlink(pointee, target + ".lnk")
                    made["links"] += 1
            with open(target, "wb"):
                pass
            made["files"] += 1
    return made


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("root")
    parser.add_argument("--files", type=int, required=True)
    parser.add_argument("--dirs", type=int, required=True)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--one-per-folder", action="store_true")
    arguments = parser.parse_args()
    made = make(arguments.root, arguments.files, arguments.dirs, arguments.seed, arguments.one_per_folder)
    json.dump(dict(made, seed=arguments.seed, one_per_folder=arguments.one_per_folder), sys.stdout)
    print()
    return 0


if __name__ == "__main__":
    sys.exit(main())
