#!/usr/bin/python3
"""Reference of the spritz package's cipher, for known answers in the tests.

Usage: spritz_reference.py KEYHEX DATAHEX [DATAHEX ...]
Makes one state from the key and runs one crypt call per DATAHEX on it,
printing each call's output as hex on its own line ("-" stands for no data).
"""
import sys


def key_schedule(key):
    if not key:
        raise ValueError("empty key")
    S = list(range(256))
    m = 0
    for x in range(256):
        m = (m + S[x] + key[x % len(key)]) % 256
        S[x], S[m] = S[m], S[x]
    return {"i": 0, "j": 0, "S": S}


def crypt(state, data):
    S = state["S"]
    i, j = state["i"], state["j"]
    k = z = 0
    out = bytearray()
    for byte in data:
        i = (i + 1) % 256
        j = (k + S[(j + S[i]) % 256]) % 256
        k = (i + k + S[j]) % 256
        S[i], S[j] = S[j], S[i]
        z = S[(j + S[(i + S[(z + k) % 256]) % 256]) % 256]
        out.append(byte ^ S[z])
    state["i"], state["j"] = i, j
    return bytes(out)


def unhex(text):
    return b"" if text == "-" else bytes.fromhex(text)


def main():
    state = key_schedule(unhex(sys.argv[1]))
    for data in sys.argv[2:]:
        print(crypt(state, unhex(data)).hex() or "-")


if __name__ == "__main__":
    main()
