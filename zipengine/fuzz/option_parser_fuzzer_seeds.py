"""Writes seed argument vectors (words joined by NUL bytes) for the parser fuzzer."""
import os
import sys

SEEDS = [
    ["-qr", "a.zip", "f1"],
    ["a.zip", "-x", "p1", "p2"],
    ["-x", "p1", "@", "a.zip", "-i", "*.c"],
    ["a.zip", "-q", "f1", "--", "-r"],
    ["--temp-path=dir", "--exclude", "a", "b", "-lf", "x.log"],
    ["-version", "-j-", "-s-", "-P", "secret", "-b="],
    ["--log", "--quiet=1", "-5-"],
]

directory = sys.argv[1]
for number, words in enumerate(SEEDS):
    with open(os.path.join(directory, f"seed{number}"), "wb") as out:
        out.write(b"\0".join(word.encode() for word in words))
