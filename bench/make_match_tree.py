#!/usr/bin/env python3
"""A tree of exactly N files, every one of which the pattern *.* matches, for the scale
benchmark of the result list.

    python3 bench/make_match_tree.py TARGET N [--seed S]

TARGET must not exist. The same arguments give the same tree. Folders hold 1 to about
400 files (about 100 on average), three levels deep, with names as people have them:
camera names that all begin alike (IMG_0001.JPG, one big bucket for the sort), the same
name in many folders (README.TXT, index.html: equal lines for the sort), words with
numbers and extensions of every kind. Files are empty: the list is about names.
"""
import argparse
import os
import random

WORDS = ("report main util config data readme test build src lib docs image backup notes "
         "draft final project module driver kernel setup photo invoice letter summary index "
         "parser token buffer stream server client cache store table query schema budget "
         "plan scan print font sound video archive release patch debug trace log event "
         "queue worker thread task batch export import sync mirror temp old new copy").split()
EXTS = ["TXT", "C", "H", "EXE", "MD", "JSON", "JPG", "PY", "LOG", "DAT", "BAK", "CFG", "HTM", ""]
COMMON = ["README.TXT", "index.html", "Makefile", "setup.py", "__init__.py", "LICENSE", "main.c"]


def file_name(rng, used):
    kind = rng.random()
    if kind < 0.30:
        name = "IMG_%04d.JPG" % rng.randrange(10000)
    elif kind < 0.40:
        name = rng.choice(COMMON)
    elif kind < 0.70:
        ext = rng.choice(EXTS)
        name = rng.choice(WORDS) + str(rng.randrange(100)) + ("." + ext if ext else "")
    else:
        ext = rng.choice(EXTS)
        name = rng.choice(WORDS)[:4] + "_" + rng.choice(WORDS)[:3] + ("." + ext.lower() if ext else "")
    if name in used:
        stem, dot, ext = name.partition(".")
        name = "%s%d%s%s" % (stem[:5], len(used), dot, ext)
    used.add(name)
    return name


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("target")
    parser.add_argument("count", type=int)
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()
    rng = random.Random(args.seed)
    os.mkdir(args.target)
    made = 0
    top = 0
    while made < args.count:
        top_dir = os.path.join(args.target, "%s%d" % (rng.choice(WORDS), top))
        top += 1
        os.mkdir(top_dir)
        for middle in range(rng.randrange(1, 12)):
            mid_dir = os.path.join(top_dir, "%s_%d" % (rng.choice(WORDS), middle))
            os.mkdir(mid_dir)
            for low in range(rng.randrange(1, 12)):
                folder = os.path.join(mid_dir, rng.choice(WORDS).upper() + str(low))
                os.mkdir(folder)
                used = set()
                for _ in range(min(args.count - made, rng.randrange(1, 200) + rng.randrange(1, 200))):
                    os.close(os.open(os.path.join(folder, file_name(rng, used)), os.O_CREAT | os.O_WRONLY, 0o644))
                    made += 1
                if made >= args.count:
                    break
            if made >= args.count:
                break
    print("%d files in %s" % (made, args.target))


if __name__ == "__main__":
    main()
