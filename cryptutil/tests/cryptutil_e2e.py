"""End-to-end tests: run the built cryptutil as a user would and check its
results against independent peers (openssl enc, hashlib, zlib, base64, the
argon2 command-line tool, Python's bcrypt).

Usage: cryptutil_e2e.py [unittest arguments]; CRYPTUTIL names the program.
"""
import base64
import binascii
import filecmp
import hashlib
import os
import random
import re
import subprocess
import sys
import tempfile
import threading
import unittest
import zlib

import bcrypt

PROGRAM = os.environ.get("CRYPTUTIL", "cryptutil")
# Runs a program and reports the peak resident set size of that process.
PEAK_RSS = os.environ.get("PEAK_RSS", "peak_rss")
# Set when the program is built with the address sanitizer, whose own
# bookkeeping takes memory that does not grow with the input.
SANITIZED = os.environ.get("CRYPTUTIL_SANITIZED") == "1"
ENV = dict(os.environ, LC_ALL="C.UTF-8", TZ="UTC")


def arguments(words):
    return [w if isinstance(w, bytes) else str(w).encode() for w in words]


def run(*words, env=None, pass_fds=()):
    """Runs cryptutil with byte-string or text words; returns (status, stdout, stderr)."""
    done = subprocess.run([PROGRAM] + arguments(words), capture_output=True, env=env or ENV, timeout=120,
                          pass_fds=pass_fds)
    return done.returncode, done.stdout, done.stderr


def failure_line(stderr):
    """The first line of the failure report (a sanitizer's own warnings skipped)."""
    lines = [line for line in stderr.decode(errors="replace").splitlines() if not line.startswith("==")]
    return lines[0] if lines else ""


class Case(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = self.tmp.name

    def tearDown(self):
        self.tmp.cleanup()

    def path(self, name):
        return os.path.join(self.dir, name)

    def write(self, name, data):
        with open(self.path(name), "wb") as f:
            f.write(data)
        return self.path(name)

    def read(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()

    def assertFails(self, result, message, prefix=False):
        """Status 1 and the one failure line; message may be only its start."""
        status, out, err = result
        self.assertEqual(status, 1, err)
        first = failure_line(err)
        self.assertRegex(first, r"^Unhandled exception: .* \(\w+\)$")
        self.assertTrue(first.startswith("Unhandled exception: " + message + ("" if prefix else " (")), first)
        return out


# Ciphers the default provider serves, by family word and mode word.
SERVED = [(family, mode, name)
          for family, prefix in [("aria", "aria-256-"), ("camellia", "camellia-256-"), ("sm4", "sm4-"),
                                 ("aes", "aes-256-"), ("des3", "des-ede-")]
          for mode in ["cbc", "ctr", "cfb", "ofb"]
          for name in [prefix + mode]
          if name != "des-ede-ctr"]
KEY_LENGTH = {"aria": 32, "camellia": 32, "sm4": 16, "aes": 32, "des3": 16}
IV_LENGTH = {"aria": 16, "camellia": 16, "sm4": 16, "aes": 16, "des3": 8}
KEY = b"K3y-material-for-the-tests_0123456789"
IV = b"iv-material-0123456789"
# Distinct halves, as XTS wants them, for AES-128-XTS (32 bytes) and AES-256-XTS (64).
XTS_KEY = b"A" * 16 + b"B" * 16 + b"C" * 16 + b"D" * 16
# A pre-existing output file that must hold its old bytes after the run,
# and one that did not exist must still not exist.
KEPT = object()


def key_wrap_cipher_names():
    """Every name of every key-wrap cipher that openssl lists from its providers."""
    listing = subprocess.run(["openssl", "list", "-cipher-algorithms"], capture_output=True, text=True,
                             check=True).stdout
    names = set()
    for line in listing.splitlines():
        if "@" not in line:
            continue
        names.update(name.strip() for name in line.split("@")[0].strip(" {}").split(","))
    # A name that a family rule rewrites (aes..., des...) never reaches the cipher.
    return sorted(name for name in names
                  if "wrap" in name.lower() and not re.match("aria|came|sm4|aes|cas|see|des|rc2", name))


def openssl_enc(name, data, key, iv, decrypt=False, nopad=False):
    args = ["openssl", "enc", "-" + name, "-K", key.hex(), "-iv", iv.hex()]
    if decrypt:
        args.append("-d")
    if nopad:
        args.append("-nopad")
    done = subprocess.run(args, input=data, capture_output=True, check=True)
    return done.stdout


class CipherTests(Case):
    def test_file_and_text_agree_with_openssl_both_ways(self):
        plain = bytes(range(256)) * 70 + b"tail of an odd length"  # crosses 8192-byte pieces
        source = self.write("plain.bin", plain)
        for family, mode, name in SERVED:
            with self.subTest(cipher=name):
                key, iv = KEY[:KEY_LENGTH[family]], IV[:IV_LENGTH[family]]
                expected = openssl_enc(name, plain, key, iv)
                status, out, err = run("ed", source, self.path("enc"), KEY, IV, "e", family, mode)
                self.assertEqual((status, out, err), (0, b"", b""))
                self.assertEqual(self.read("enc"), expected)
                status, out, err = run("ed", self.path("enc"), self.path("dec"), KEY, IV, "d", family, mode)
                self.assertEqual((status, out, err), (0, b"", b""))
                self.assertEqual(self.read("dec"), plain)

                text = b"Attack at dawn \xc3\xa9\n"
                status, out, err = run("et", text, KEY, IV, "e", family, mode)
                self.assertEqual(status, 0, err)
                self.assertEqual(out, openssl_enc(name, text, key, iv).hex().encode())
                ciphertext = openssl_enc(name, text, key, iv).hex().upper()
                self.assertEqual(run("et", ciphertext, KEY, IV, "decrypt", family, mode), (0, text, b""))

    def test_any_direction_word_but_e_decrypts(self):
        ciphertext = openssl_enc("aes-256-cbc", b"x", KEY[:32], IV[:16]).hex()
        for direction in ["", "E", "enc", "d", "e "]:
            self.assertEqual(run("et", ciphertext, KEY, IV, direction, "aes", "cbc"), (0, b"x", b""), direction)

    def test_family_words_passed_to_the_library(self):
        plain = b"sixteen bytes!!!"
        status, out, _ = run("et", plain, KEY, IV, "e", "AES-128-CBC", "ofb")
        self.assertEqual(status, 0)
        self.assertEqual(out, openssl_enc("aes-128-cbc", plain, KEY[:16], IV[:16]).hex().encode())
        status, out, _ = run("et", plain, KEY, IV, "e", "chacha20", "x")
        self.assertEqual(status, 0)
        self.assertEqual(out, openssl_enc("chacha20", plain, KEY[:32], IV[:16]).hex().encode())
        self.assertFails(run("et", plain, KEY, IV, "e", "aes", "x"), 'Unsupported cipher algorithm "aes-256-x"')
        self.assertFails(run("et", plain, KEY, IV, "e", "bfx", "cbc"), 'Unsupported cipher algorithm "bfx"')
        # Known to the library but kept in a provider that is not loaded.
        for family in ["bf", "cast", "seed", "rc2"]:
            self.assertFails(run("et", plain, KEY, IV, "e", family, "cbc"), "EVP_CipherInit_ex: error:", prefix=True)

    def test_key_wrap_ciphers_wrap_a_text_whole(self):
        # "et" feeds its text in one piece, so a wrap is whole. The padded
        # wrap adds up to 15 bytes and the 3DES wrap 16 bytes to their
        # input, more than the cipher's block of 8.
        for text in [b"a", b"abcdefghijklmnopq", b"x" * 100]:
            with self.subTest(length=len(text)):
                expected = openssl_enc("id-aes256-wrap-pad", text, KEY[:32], IV[:4])
                status, out, err = run("et", text, KEY, IV, "e", "ID-AES256-WRAP-PAD", "x")
                self.assertEqual((status, out, err), (0, expected.hex().encode(), b""))
                self.assertEqual(run("et", out, KEY, IV, "d", "ID-AES256-WRAP-PAD", "x"), (0, text, b""))
        # The 3DES wrap draws a random IV of its own: check the round trip.
        status, out, err = run("et", b"sixteen bytes!!!", KEY, IV, "e", "DES3-WRAP", "x")
        self.assertEqual((status, len(out), err), (0, 64, b""))
        self.assertEqual(run("et", out, KEY, IV, "d", "DES3-WRAP", "x"), (0, b"sixteen bytes!!!", b""))

    def test_xts_is_refused_for_files_as_openssl_enc_refuses_it(self):
        # Two equal 8192-byte pieces and a last one shorter than a block:
        # fed piece by piece, the first two would encrypt alike and the
        # last would fail part-way.
        plain = b"p" * 16384 + b"short"
        source = self.write("in", plain)
        for name in ["AES-128-XTS", "AES-256-XTS"]:
            with self.subTest(cipher=name):
                peer = subprocess.run(["openssl", "enc", "-" + name.lower(), "-K", XTS_KEY.hex(), "-iv",
                                       IV[:16].hex()], input=plain, capture_output=True)
                self.assertNotEqual(peer.returncode, 0)
                self.assertIn(b"XTS ciphers not supported", peer.stderr)
                self.write("out", b"old contents")
                self.assertFails(run("ed", source, self.path("out"), XTS_KEY, IV, "e", name, "x"),
                                 'XTS ciphers are not supported for files: "%s"' % name)
                self.assertEqual(self.read("out"), b"old contents")
                # "et" feeds its text in one piece: one XTS unit, which decrypts whole.
                text = b"p" * 40 + b"tail"
                status, out, err = run("et", text, XTS_KEY, IV, "e", name, "x")
                self.assertEqual((status, len(out), err), (0, 2 * len(text), b""))
                self.assertEqual(run("et", out, XTS_KEY, IV, "d", name, "x"), (0, text, b""))

    def test_empty_text(self):
        self.assertEqual(run("et", "", KEY, IV, "e", "aes", "cbc")[1],
                         openssl_enc("aes-256-cbc", b"", KEY[:32], IV[:16]).hex().encode())
        self.assertEqual(len(run("et", "", KEY, IV, "e", "aes", "cbc")[1]), 32)
        self.assertEqual(run("et", "", KEY, IV, "e", "aes", "ctr"), (0, b"", b""))
        self.assertEqual(run("et", "", KEY, IV, "d", "aes", "ctr"), (0, b"", b""))

    def test_key_and_iv_lengths(self):
        self.assertFails(run("et", "t", b"k" * 31, IV, "e", "aes", "cbc"), "Key length too short: wanted 32, got 31")
        self.assertFails(run("et", "t", KEY, b"i" * 15, "e", "aes", "cbc"), "IV length too short: wanted 16, got 15")
        self.assertFails(run("et", "t", b"k" * 15, IV, "e", "des3", "cbc"), "Key length too short: wanted 16, got 15")
        long_key = b"k" * 32 + b"ignored"
        self.assertEqual(run("et", "t", long_key, IV, "e", "aes", "cbc"), run("et", "t", b"k" * 32, IV, "e", "aes", "cbc"))

    def test_malformed_hexadecimal(self):
        for text in ["abc", "0g", "zz", "12 4"]:
            self.assertFails(run("et", text, KEY, IV, "d", "aes", "ctr"), text + " is not a hexstring")

    def test_bad_padding_fails_in_the_final_step(self):
        self.assertFails(run("et", "00" * 16, KEY, IV, "d", "aes", "cbc"), "EVP_CipherFinal_ex: error:", prefix=True)

    def test_failed_runs_leave_the_output_as_stated(self):
        self.write("in", bytes(range(256)) * 40)
        # Decrypts to a last block whose padding is bad.
        self.write("bad.enc", bytes(range(256)) * 40)
        # Everything but the last block, which the failing final step keeps back.
        partial = openssl_enc("aes-256-cbc", self.read("bad.enc"), KEY[:32], IV[:16], decrypt=True, nopad=True)[:-16]
        out = self.path("out")

        def invalid_mode(word):
            return re.escape('Invalid cipher mode "%s": the valid modes are cbc, ctr, cfb, ofb and x' % word)

        def authenticated(name):
            return re.escape('Authenticated ciphers are not supported: "%s"' % name)

        def unsupported(name):
            return re.escape('Unsupported cipher algorithm "%s"' % name)

        wrap_names = key_wrap_cipher_names()
        self.assertIn("id-aes256-wrap", wrap_names)
        self.assertIn("id-aes128-wrap-pad", wrap_names)

        cases = [
            # words ("in", "missing", "bad.enc" and "out" name files of the scratch directory),
            # status, failure line's message, the output file "out" afterwards (KEPT: its old bytes)
            (["ed", "in", "out", KEY, IV, "e", "aes", "CBC"], 1, invalid_mode("CBC"), KEPT),
            (["ed", "in", "out", KEY, IV, "d", "aes", "gcm"], 1, invalid_mode("gcm"), KEPT),
            # The mode word is checked before any file is opened.
            (["ed", "missing", "out", KEY, IV, "e", "aes", ""], 1, invalid_mode(""), KEPT),
            (["et", "text", KEY, IV, "e", "aes", "ecb"], 1, invalid_mode("ecb"), KEPT),
            # ... and before the family word is looked at.
            (["et", "text", KEY, IV, "e", "nonsense", "Ofb"], 1, invalid_mode("Ofb"), KEPT),
            (["ed", "in", "out", KEY, IV, "e", "AES-256-GCM", "cbc"], 1, authenticated("AES-256-GCM"), KEPT),
            (["ed", "in", "out", KEY, IV, "d", "id-aes128-GCM", "x"], 1, authenticated("id-aes128-GCM"), KEPT),
            (["ed", "in", "out", KEY, IV, "e", "ARIA-256-GCM", "ctr"], 1, authenticated("ARIA-256-GCM"), KEPT),
            (["ed", "in", "out", KEY, IV, "e", "id-aes256-CCM", "cfb"], 1, authenticated("id-aes256-CCM"), KEPT),
            (["ed", "in", "out", KEY, IV, "d", "AES-128-OCB", "ofb"], 1, authenticated("AES-128-OCB"), KEPT),
            (["ed", "in", "out", KEY, IV, "e", "AES-256-SIV", "cbc"], 1, authenticated("AES-256-SIV"), KEPT),
            (["ed", "in", "out", KEY, IV, "e", "chacha20-poly1305", "x"], 1, authenticated("chacha20-poly1305"), KEPT),
            (["ed", "in", "out", KEY, IV, "d", "ChaCha20-Poly1305", "cbc"], 1, authenticated("ChaCha20-Poly1305"),
             KEPT),
            (["ed", "missing", "out", KEY, IV, "d", "chacha20-poly1305", "x"], 1, authenticated("chacha20-poly1305"),
             KEPT),
            (["et", "746578740a", KEY, IV, "d", "chacha20-poly1305", "x"], 1, authenticated("chacha20-poly1305"), KEPT),
            (["et", "text", KEY, IV, "e", "AES-256-GCM", "x"], 1, authenticated("AES-256-GCM"), KEPT),
            # Each 8192-byte piece would be wrapped on its own.
            *[(["ed", "in", "out", KEY, IV, direction, name, "x"], 1,
               re.escape('Key-wrap ciphers are not supported for files: "%s"' % name), KEPT)
              for name in wrap_names for direction in ["e", "d"]],
            (["ed", "missing", "out", KEY, IV, "e", "id-aes256-wrap", "x"], 1,
             re.escape('Key-wrap ciphers are not supported for files: "id-aes256-wrap"'), KEPT),
            # Each 8192-byte piece would be its own XTS unit under the same tweak.
            *[(["ed", "in", "out", XTS_KEY, IV, direction, name, "x"], 1,
               re.escape('XTS ciphers are not supported for files: "%s"' % name), KEPT)
              for name in ["AES-128-XTS", "AES-256-XTS", "Aes-256-xts", "1.3.111.2.1619.0.1.1"]
              for direction in ["e", "d"]],
            (["ed", "missing", "out", KEY, IV, "e", "AES-256-XTS", "x"], 1,
             re.escape('XTS ciphers are not supported for files: "AES-256-XTS"'), KEPT),
            # Names the library cannot resolve, and a key it cannot use.
            (["ed", "in", "out", KEY, IV, "e", "aes256-wrap", "x"], 1, unsupported("aes-256-x"), KEPT),
            (["ed", "in", "out", KEY, IV, "d", "aes", "x"], 1, unsupported("aes-256-x"), KEPT),
            (["ed", "in", "out", KEY, IV, "e", "bfx", "cbc"], 1, unsupported("bfx"), KEPT),
            (["ed", "missing", "out", KEY, IV, "e", "nonsense", "ofb"], 1, unsupported("nonsense"), KEPT),
            (["ed", "in", "out", KEY, IV, "e", "bf", "cbc"], 1, r"EVP_CipherInit_ex: error:.*", KEPT),
            (["ed", "in", "out", b"k" * 31, IV, "e", "aes", "cbc"], 1,
             re.escape("Key length too short: wanted 32, got 31"), KEPT),
            # The failure is reported, and so is what it left behind.
            (["ed", "bad.enc", "out", KEY, IV, "d", "aes", "cbc"], 1,
             r"EVP_CipherFinal_ex: error:\w+:.*bad decrypt; the output file %s is incomplete"
             % re.escape("'%s'" % out), partial),
        ]
        for index, (words, status, message, after) in enumerate(cases):
            for existing in [True, False] if after is KEPT else [True]:
                with self.subTest(case=index, words=words[5:], existing_output=existing):
                    if existing:
                        self.write("out", b"old contents")
                    elif os.path.exists(self.path("out")):
                        os.remove(self.path("out"))
                    named = [self.path(w) if w in ("in", "missing", "bad.enc", "out") else w for w in words]
                    got_status, got_out, err = run(*named)
                    self.assertEqual((got_status, got_out), (status, b""), err)
                    self.assertRegex(failure_line(err), "^Unhandled exception: %s \\(\\w+\\)$" % message)
                    if not existing:
                        self.assertFalse(os.path.exists(self.path("out")))
                    else:
                        self.assertEqual(self.read("out"), b"old contents" if after is KEPT else after)

    def test_file_failures(self):
        missing = self.path("missing")
        out = self.assertFails(run("ed", missing, self.path("out"), KEY, IV, "e", "aes", "cbc"),
                               "Error opening file with mode 'rb': '%s': No such file or directory" % missing)
        self.assertEqual(out, b"")
        self.assertFalse(os.path.exists(self.path("out")))
        source = self.write("in", b"data")
        bad_output = self.path("no-dir/out")
        self.assertFails(run("ed", source, bad_output, KEY, IV, "e", "aes", "cbc"),
                         "Error opening file with mode 'wb': '%s': No such file or directory" % bad_output)

    def test_output_over_the_input_is_refused_and_the_input_kept(self):
        same = self.write("same", b"some plaintext")
        os.symlink(same, self.path("alias"))
        for output in [same, self.path("alias")]:
            for direction in ["e", "d"]:
                self.assertFails(run("ed", same, output, KEY, IV, direction, "aes", "cbc"),
                                 "Output file is an input file: '%s'" % output)
                self.assertEqual(self.read("same"), b"some plaintext")

    def test_empty_file(self):
        empty = self.write("empty", b"")
        self.assertEqual(run("ed", empty, self.path("cbc"), KEY, IV, "e", "aes", "cbc")[0], 0)
        self.assertEqual(len(self.read("cbc")), 16)
        for mode in ["ctr", "cfb", "ofb"]:
            self.assertEqual(run("ed", empty, self.path(mode), KEY, IV, "e", "aes", mode)[0], 0)
            self.assertEqual(self.read(mode), b"")

    def test_output_permissions(self):
        source = self.write("in", b"data")
        old = os.umask(0o022)
        try:
            run("ed", source, self.path("out"), KEY, IV, "e", "aes", "ctr")
        finally:
            os.umask(old)
        self.assertEqual(os.stat(self.path("out")).st_mode & 0o777, 0o644)

    def test_clear_cpu_prints_nothing(self):
        for count in ["0", "-5", "25"]:
            self.assertEqual(run("cp", count), (0, b"", b""))
        self.assertFails(run("cp", "many"), 'Invalid Int32: "many"')


def crc32_bytes(data):
    return zlib.crc32(data).to_bytes(4, "big")


def keystream_chain(text, rounds, every):
    """The chain of "kc", written independently from the command."""
    data, k, i = text, every, rounds
    while i > 1:
        data = crc32_bytes(data)
        if k <= 0:
            data = hashlib.sha1(data).digest()
            i -= 1
            k = every
        k -= 1
        i -= 1
    return data


def sha512_token(data):
    return base64.b64encode(hashlib.sha512(data).hexdigest().encode())


class DigestTests(Case):
    def test_fh_and_f2_agree_with_zlib_and_hashlib(self):
        for name, data in [("empty", b""), ("abc", b"abc"), ("big", os.urandom(100000))]:
            path = self.write(name, data)
            self.assertEqual(run("fh", path), (0, b"%08x" % zlib.adler32(data), b""))
            self.assertEqual(run("f2", path), (0, hashlib.sha256(data).hexdigest().encode(), b""))
        self.assertEqual(run("fh", self.path("empty"))[1], b"00000001")
        self.assertEqual(run("fh", self.path("abc"))[1], b"024d0127")

    def test_missing_file(self):
        missing = self.path("missing")
        for word in ["fh", "f2"]:
            self.assertFails(run(word, missing),
                             "Error opening file with mode 'r': '%s': No such file or directory" % missing)

    def test_directory_fails_on_read(self):
        self.assertFails(run("f2", self.dir), "Error reading file '%s': Is a directory" % self.dir)

    def test_lh_token(self):
        first, second = run("lh", "ignored", "words"), run("lh")
        for status, out, err in [first, second]:
            self.assertEqual((status, err), (0, b""))
            self.assertEqual(len(out), 172)
            self.assertTrue(out.endswith(b"="))
            hexdigest = base64.b64decode(out, validate=True)
            self.assertRegex(hexdigest, rb"^[0-9a-f]{128}$")
        self.assertNotEqual(first[1], second[1])

    def test_kc_chains(self):
        cases = [(b"abc", 1, 1), (b"abc", -7, 3), (b"abc", 2, 1), (b"abc", 2, 0), (b"abc", 3, 1),
                 (b"abc", 5, 2), (b"abc", 4, 0), (b"\xff\x01text", 50, 3), (b"x", 7, -4), (b"", 9, 2147483647)]
        for text, rounds, every in cases:
            with self.subTest(rounds=rounds, every=every):
                self.assertEqual(run("kc", text, rounds, every),
                                 (0, sha512_token(keystream_chain(text, rounds, every)), b""))
        self.assertEqual(keystream_chain(b"abc", 2, 1), bytes.fromhex("352441c2"))
        self.assertEqual(run("kc", "abc", 1, 1)[1], sha512_token(b"abc"))

    def test_kc_overflow(self):
        self.assertFails(run("kc", "abc", 2, -2147483648), "Arithmetic overflow")

    def test_kd_and_ke(self):
        for text, n in [(b"abc", 3), (b"abc", 1), (b"abc", 0), (b"abc", -4), (b"\x01\x02", 100)]:
            repeated = text * max(n - 1, 0)
            with self.subTest(n=n):
                self.assertEqual(run("kd", text, n),
                                 (0, base64.b64encode(hashlib.sha512(repeated).digest())[:86], b""))
                self.assertEqual(run("ke", text, n),
                                 (0, hashlib.sha512(hashlib.sha1(repeated).digest()).hexdigest().encode(), b""))
        self.assertEqual(run("kd", "abc", 3)[1], base64.b64encode(hashlib.sha512(b"abcabc").digest())[:86])


def ba_salt_text(salt_source):
    prefix = hashlib.sha1(salt_source).hexdigest()[:16].encode()
    b = base64.b64encode(prefix).decode()
    alphabet = "./ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"
    # The 22nd character keeps only its top two bits.
    return b[:21] + alphabet[alphabet.index(b[21]) & 0x30]


def argon2_cli(password, salt, variant, exponent):
    done = subprocess.run(["argon2", salt, "-" + variant, "-t", "11", "-m", str(exponent), "-p", "1", "-l", "32",
                           "-e"], input=password, capture_output=True, check=True)
    return done.stdout.strip()


# A password on which libxcrypt's "$2a$" countermeasure changes the hash;
# the published algorithm (Python's bcrypt) does not.
EIGHT_BIT_PASSWORD = b"\xff\xa334\xff\xff\xff\xa3345"


class PasswordTests(Case):
    def test_ba_agrees_with_python_bcrypt(self):
        for password, source, cost in [(b"password", b"abc", None), (b"", b"abc", 4),
                                       (b"p" * 71, b"other salt", 5), (b"\xc3\xa9t\xe9\xff\xa3", b"x", 4),
                                       # libxcrypt's own "$2a$" hashes this one differently
                                       (EIGHT_BIT_PASSWORD, b"abc", 4)]:
            words = ["ba", password, source] + ([cost] if cost is not None else [])
            status, out, err = run(*words)
            self.assertEqual((status, err), (0, b""))
            self.assertEqual(len(out), 80)
            setting = b"$2a$%02d$%s" % (cost or 13, ba_salt_text(source).encode())
            self.assertEqual(base64.b64decode(out), bcrypt.hashpw(password, setting))
        self.assertEqual(ba_salt_text(b"abc"), "YTk5OTNlMzY0NzA2ODE2YO")
        first = run("ba", "password", "abc")
        self.assertTrue(first[1].startswith(b"JDJhJDEz"))
        self.assertEqual(first, run("ba", "password", "abc"))

    def test_bc_verifies_with_python_bcrypt(self):
        first, second = run("bc", "secret", 4), run("bc", "secret", 4)
        for status, out, err in [first, second]:
            self.assertEqual((status, err), (0, b""))
            self.assertRegex(out, rb"^\$2a\$04\$[./A-Za-z0-9]{53}$")
            self.assertTrue(bcrypt.checkpw(b"secret", out))
            self.assertFalse(bcrypt.checkpw(b"secreT", out))
        self.assertNotEqual(first[1], second[1])
        self.assertTrue(run("bc", "secret")[1].startswith(b"$2a$10$"))
        self.assertTrue(bcrypt.checkpw(EIGHT_BIT_PASSWORD, run("bc", EIGHT_BIT_PASSWORD, 4)[1]))

    def test_bcrypt_failures(self):
        for cost in ["3", "32", "-1"]:
            self.assertFails(run("bc", "pw", cost), "Invalid cost")
            self.assertFails(run("ba", "pw", "abc", cost), "Invalid cost")
        self.assertFails(run("ba", "p" * 72, "abc", "3"), "Invalid cost")
        self.assertFails(run("ba", "p" * 72, "abc", "4"), "Invalid password size")
        self.assertFails(run("bc", "p" * 72, "4"), "Invalid password size")
        self.assertEqual(run("bc", "p" * 71, "4")[0], 0)

    def test_bga_agrees_with_the_argon2_tool(self):
        for password, salt, exponent in [(b"password", b"0123456789abcdef", None), (b"pw", b"saltsalt", 3),
                                         (b"x", b"a much longer salt_", 10)]:
            words = ["bga", password, salt] + ([exponent] if exponent is not None else [])
            status, out, err = run(*words)
            self.assertEqual((status, err), (0, b""))
            self.assertEqual(out, argon2_cli(password, salt, "id", exponent or 16)[55:100])
        out = run("bga", "password", "0123456789abcdef")[1]
        self.assertRegex(out, rb"^[A-Za-z0-9+/]{43}$")

    def test_bgb_agrees_with_the_argon2_tool(self):
        status, out, err = run("bgb", "password")
        self.assertEqual((status, err), (0, b""))
        match = re.fullmatch(rb"\$argon2i\$v=19\$m=65536,t=11,p=1\$([A-Za-z0-9+/]{22})\$[A-Za-z0-9+/]{43}", out)
        self.assertIsNotNone(match, out)
        salt = base64.b64decode(match.group(1) + b"==")
        self.assertRegex(salt, rb"^[0-9a-f]{16}$")
        self.assertEqual(out, argon2_cli(b"password", salt, "i", 16))
        status, out, _ = run("bgb", "pw", 5)
        self.assertTrue(out.startswith(b"$argon2i$v=19$m=32,t=11,p=1$"))

    def test_argon2_failures(self):
        self.assertFails(run("bga", "pw", "1234567"), "Error with return code: ARGON2_SALT_TOO_SHORT and value: -6")
        self.assertFails(run("bga", "pw", "s" * 24), "Error with return code: ARGON2_ENCODING_FAIL and value: -31")
        for exponent in ["2", "-1", "-31", "-40"]:
            self.assertFails(run("bga", "pw", "saltsalt", exponent),
                             "Error with return code: ARGON2_MEMORY_TOO_LITTLE and value: -14")
            self.assertFails(run("bgb", "pw", exponent),
                             "Error with return code: ARGON2_MEMORY_TOO_LITTLE and value: -14")
        # 2^32 KiB and more do not fit the library's 32-bit memory cost.
        for exponent in ["32", "40", "64", "2147483647"]:
            with self.subTest(exponent=exponent):
                for result in [run("bga", "pw", "saltsalt", exponent), run("bgb", "pw", exponent)]:
                    self.assertFails(result, "Error with return code: ARGON2_MEMORY_TOO_MUCH and value: -15")
                    self.assertNotIn(b"TOO_LITTLE", result[2])
        self.assertFails(run("bgb", "pw", "-2147483648"), "Arithmetic overflow")

    @unittest.skipUnless(open("/proc/sys/vm/overcommit_memory").read().strip() == "0",
                         "needs the kernel to refuse a 2 TiB allocation")
    def test_argon2_memory_that_cannot_be_allocated(self):
        env = dict(ENV, ASAN_OPTIONS=ENV.get("ASAN_OPTIONS", "") + ":allocator_may_return_null=1")
        self.assertFails(run("bgb", "pw", "31", env=env),
                         "Error with return code: ARGON2_MEMORY_ALLOCATION_ERROR and value: -22")


class FileUtilityTests(Case):
    def test_ca(self):
        a, b = self.write("a", b"first\n" * 3000), self.write("b", b"second")
        self.assertEqual(run("ca", a, b, self.path("out")), (0, b"", b""))
        self.assertEqual(self.read("out"), b"first\n" * 3000 + b"second")
        self.assertEqual(run("ca", a, a, self.path("twice"))[0], 0)
        self.assertEqual(self.read("twice"), b"first\n" * 6000)
        e = self.write("e", b"")
        self.assertEqual(run("ca", e, e, self.path("empty"))[0], 0)
        self.assertEqual(self.read("empty"), b"")
        # An output that is one of the inputs would be truncated before it is read.
        for first, second in [(a, b), (b, a)]:
            self.assertFails(run("ca", first, second, a), "Output file is an input file: '%s'" % a)
        self.assertEqual(self.read("a"), b"first\n" * 3000)

    def test_ca_failures(self):
        b = self.write("b", b"second")
        missing = self.path("missing")
        bad = self.path("nodir/out")
        self.assertFails(run("ca", b, b, bad),
                         "Error opening file with mode 'wb': '%s': No such file or directory" % bad)
        # The inputs are opened before the output.
        self.assertFails(run("ca", b, missing, bad),
                         "Error opening file with mode 'rb': '%s': No such file or directory" % missing)

    def test_unusable_input_costs_no_output_its_bytes(self):
        self.write("good", b"good bytes")
        self.write("secret", b"secret bytes")
        os.chmod(self.path("secret"), 0o600)
        os.mkfifo(self.path("secret_fifo"))
        os.chmod(self.path("secret_fifo"), 0o600)
        os.makedirs(self.path("dir"))
        # The unprivileged user may create and truncate outputs here.
        os.chmod(self.dir, 0o777)
        missing = "Error opening file with mode 'rb': 'missing': No such file or directory"
        directory = "Error reading file 'dir': Is a directory"
        denied = "Error opening file with mode 'rb': 'secret': Permission denied"
        cases = [
            # words, the output they name, the failure; runs that name a "secret..." input run as an
            # unprivileged user
            (["ca", "missing", "good", "out"], "out", missing),
            (["ca", "good", "missing", "out"], "out", missing),
            (["ca", "dir", "good", "out"], "out", directory),
            (["ca", "good", "dir", "out"], "out", directory),
            (["ca", "secret", "good", "out"], "out", denied),
            (["ca", "good", "secret", "out"], "out", denied),
            # A FIFO as second input is opened only in its turn, yet checked first.
            (["ca", "good", "secret_fifo", "out"], "out", denied.replace("'secret'", "'secret_fifo'")),
            (["re", "dir", ""], "dir.rcip", directory),
            (["re", "secret", "copy_of_"], "copy_of_secret.rcip", denied),
            (["ed", "missing", "out", KEY, IV, "e", "aes", "ctr"], "out", missing),
            (["ed", "dir", "out", KEY, IV, "e", "aes", "ctr"], "out", directory),
            (["ed", "secret", "out", KEY, IV, "d", "aes", "cbc"], "out", denied),
        ]
        for words, output, message in cases:
            for existing in [True, False]:
                with self.subTest(words=words[:4], existing_output=existing):
                    target = self.path(output)
                    if existing:
                        self.write(output, b"old output")
                        os.chmod(target, 0o666)
                    elif os.path.exists(target):
                        os.remove(target)
                    prefix = ["setpriv", "--reuid", "nobody", "--regid", "nogroup", "--clear-groups"] \
                        if any(str(w).startswith("secret") for w in words) else []
                    done = subprocess.run(prefix + [PROGRAM] + arguments(words), cwd=self.dir, capture_output=True,
                                          env=ENV, timeout=120)
                    self.assertFails((done.returncode, done.stdout, done.stderr), message)
                    if existing:
                        self.assertEqual(self.read(output), b"old output")
                    else:
                        self.assertFalse(os.path.exists(target))

    def test_write_failure_names_the_operation(self):
        a = self.write("a", b"x" * 300000)
        message = "Error writing file '/dev/full': No space left on device"
        self.assertFails(run("ca", a, a, "/dev/full"), message)
        self.assertFails(run("ed", a, "/dev/full", KEY, IV, "e", "aes", "ctr"), message)

    def test_re_blocks(self):
        source = self.write("letters", b"abcdefghij")
        for chunk, expected in [("4", b"dcbahgfeji"), ("10", b"jihgfedcba"), ("11", b"jihgfedcba"),
                                (None, b"jihgfedcba")]:
            words = ["re", source, ""] + ([chunk] if chunk is not None else [])
            self.assertEqual(run(*words), (0, b"", b""))
            self.assertEqual(self.read("letters.rcip"), expected, chunk)
        data = os.urandom(20000)
        self.write("data", data)
        self.assertEqual(run("re", self.path("data"), "")[0], 0)
        reversed_once = self.read("data.rcip")
        self.assertEqual(reversed_once, data[:8192][::-1] + data[8192:16384][::-1] + data[16384:][::-1])
        self.assertEqual(run("re", self.path("data.rcip"), "")[0], 0)
        self.assertEqual(self.read("data.rcip.rcip"), data)

    def test_re_output_name(self):
        os.makedirs(self.path("dir"))
        os.makedirs(self.path("out_dir"))
        self.write("dir/a.bin", b"12345")
        done = subprocess.run([PROGRAM, "re", "dir/a.bin", "out_"], cwd=self.dir, capture_output=True, env=ENV)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(self.read("out_dir/a.bin.rcip"), b"54321")
        # The empty prefix and an absolute path: the output lies beside the input.
        self.assertEqual(run("re", self.path("dir/a.bin"), "")[0], 0)
        self.assertEqual(self.read("dir/a.bin.rcip"), b"54321")

    def test_re_failures(self):
        missing = self.path("missing")
        self.assertFails(run("re", missing, ""), "Unable to get file info: '%s': No such file or directory" % missing)
        self.assertFalse(os.path.exists(missing + ".rcip"))
        empty = self.write("empty", b"")
        self.assertEqual(run("re", empty, "", "5")[0], 0)
        self.assertEqual(self.read("empty.rcip"), b"")
        source = self.write("s", b"data")
        bad = self.path("nodir/")
        self.assertFails(run("re", source, bad), "Error opening file with mode 'wb': '%s': No such file or directory"
                         % (bad + source + ".rcip"))
        self.assertFails(run("re", source, "", "abc"), 'Invalid Int32: "abc"')
        self.assertFails(run("re", source), "Index out of bounds")

    def test_re_chunk_below_one_is_refused_before_any_file_is_opened(self):
        # A chunk of 0 would write an empty copy and report success; a
        # negative one was refused only after the output was truncated.
        self.write("data", os.urandom(20000))
        self.write("empty", b"")
        os.makedirs(self.path("new"))

        def re_in_dir(*words):
            done = subprocess.run([PROGRAM, "re", *words], cwd=self.dir, capture_output=True, env=ENV, timeout=120)
            return done.returncode, done.stdout, done.stderr

        for chunk in ("0", "-5", "-2147483648"):
            message = "Invalid chunk size %s: the chunk size must be at least 1" % chunk
            for source in ("data", "empty", "missing"):
                with self.subTest(chunk=chunk, source=source):
                    # No output where there was none ...
                    self.assertFails(re_in_dir(source, "new/", chunk), message)
                    self.assertEqual(os.listdir(self.path("new")), [])
                    # ... and an existing one keeps its bytes.
                    self.write(source + ".rcip", b"old output")
                    self.assertFails(re_in_dir(source, "", chunk), message)
                    self.assertEqual(self.read(source + ".rcip"), b"old output")
        self.assertEqual(re_in_dir("data", "", "1")[0], 0)
        self.assertEqual(self.read("data.rcip"), self.read("data"))

    def test_re_output_that_is_the_input_is_refused_and_the_input_kept(self):
        source = self.write("data", b"0123456789")
        # The output name, prefix + input + ".rcip", can still reach the input.
        os.symlink(source, self.path("data.rcip"))
        self.assertFails(run("re", source, ""), "Output file is an input file: '%s.rcip'" % source)
        linked = self.write("linked", b"abcdef")
        os.link(linked, self.path("linked.rcip"))
        done = subprocess.run([PROGRAM, "re", "linked", ""], cwd=self.dir, capture_output=True, env=ENV)
        self.assertFails((done.returncode, done.stdout, done.stderr), "Output file is an input file: 'linked.rcip'")
        self.assertEqual((self.read("data"), self.read("linked")), (b"0123456789", b"abcdef"))


def blockwise_reversed(data, chunk):
    return b"".join(data[i:i + chunk][::-1] for i in range(0, len(data), chunk))


# A file of /proc: regular, of size 0, yet it holds text.
PROC_FILE = "/proc/sys/kernel/ostype"


class StreamInputTests(Case):
    """Inputs whose size is not known in advance are read to their end."""

    def feed(self, kind, data, name):
        """An input path of the given kind carrying data; returns (path, descriptors to pass, writer)."""
        if kind == "file":
            return self.write(name, data), (), None
        if kind == "proc":
            return PROC_FILE, (), None

        def write_all(open_target):
            try:
                with open_target() as target:
                    target.write(data)
            except BrokenPipeError:
                pass  # the reader is done; what it read is checked

        if kind == "fifo":
            path = self.path(name)
            os.mkfifo(path)
            writer = threading.Thread(target=write_all, args=(lambda: open(path, "wb"),), daemon=True)
            writer.start()
            return path, (), writer
        # A pipe named by its descriptor, as a shell's <(...) gives it.
        read_end, write_end = os.pipe()
        self.addCleanup(os.close, read_end)
        writer = threading.Thread(target=write_all, args=(lambda: open(write_end, "wb"),), daemon=True)
        writer.start()
        return "/dev/fd/%d" % read_end, (read_end,), writer

    def test_ed_ca_and_re_read_inputs_of_unknown_size_to_their_end(self):
        data = bytes(range(256)) * 80 + b"an odd tail"  # several pieces of 8192 bytes and a short one
        tail = b"0123456789abcdefghij"
        with open(PROC_FILE, "rb") as f:
            proc = f.read()
        key, iv = KEY[:32], IV[:16]
        ciphertext = openssl_enc("aes-256-ctr", data, key, iv)
        cases = [
            # words ({a}, {b}: the inputs; {out}: the output; {prefix}: the prefix of "re"), the inputs as
            # (kind, bytes), the output afterwards (it held other bytes before the run)
            (["ed", "{a}", "{out}", KEY, IV, "e", "aes", "cbc"], {"a": ("fifo", data)},
             openssl_enc("aes-256-cbc", data, key, iv)),
            (["ed", "{a}", "{out}", KEY, IV, "d", "aes", "ctr"], {"a": ("pipe", ciphertext)}, data),
            (["ed", "{a}", "{out}", KEY, IV, "e", "aes", "ofb"], {"a": ("proc", proc)},
             openssl_enc("aes-256-ofb", proc, key, iv)),
            (["ed", "{a}", "{out}", KEY, IV, "e", "aes", "cbc"], {"a": ("pipe", b"")},
             openssl_enc("aes-256-cbc", b"", key, iv)),
            (["ca", "{a}", "{b}", "{out}"], {"a": ("fifo", data), "b": ("pipe", tail)}, data + tail),
            (["ca", "{a}", "{b}", "{out}"], {"a": ("proc", proc), "b": ("file", tail)}, proc + tail),
            (["ca", "{a}", "{b}", "{out}"], {"a": ("file", tail), "b": ("fifo", data)}, tail + data),
            (["re", "{a}", "{prefix}", "4096"], {"a": ("fifo", data)}, blockwise_reversed(data, 4096)),
            (["re", "{a}", "{prefix}"], {"a": ("pipe", data)}, blockwise_reversed(data, 8192)),
            (["re", "{a}", "{prefix}", "100000"], {"a": ("pipe", data)}, data[::-1]),
            (["re", "{a}", "{prefix}", "2147483647"], {"a": ("fifo", data)}, data[::-1]),
            (["re", "{a}", "{prefix}", "3"], {"a": ("proc", proc)}, blockwise_reversed(proc, 3)),
        ]
        for index, (words, inputs, expected) in enumerate(cases):
            with self.subTest(case=index):
                paths, fds, writers = {}, [], []
                for slot, (kind, content) in inputs.items():
                    path, passed, writer = self.feed(kind, content, "input%d%s" % (index, slot))
                    paths[slot] = path
                    fds.extend(passed)
                    writers += [writer] if writer else []
                prefix = self.path("p%d/" % index)
                if words[0] == "re":
                    output = prefix + paths["a"] + ".rcip"
                    os.makedirs(os.path.dirname(output))
                else:
                    output = self.path("out%d" % index)
                with open(output, "wb") as f:
                    f.write(b"old contents")
                named = [w.format(out=output, prefix=prefix, **paths) if isinstance(w, str) else w for w in words]
                self.assertEqual(run(*named, pass_fds=fds), (0, b"", b""))
                for writer in writers:
                    writer.join(timeout=60)
                with open(output, "rb") as f:
                    self.assertEqual(f.read(), expected)

    def test_ca_of_two_fifos_that_one_writer_feeds_in_turn(self):
        # The writer opens the second FIFO only once the first is drained,
        # and the first holds more than a pipe buffers.
        first, second, output = self.path("first"), self.path("second"), self.path("out")
        os.mkfifo(first)
        os.mkfifo(second)
        data, tail = os.urandom(300000), b"the tail"

        def write_in_turn():
            try:
                for path, content in [(first, data), (second, tail)]:
                    with open(path, "wb") as target:
                        target.write(content)
            except BrokenPipeError:
                pass  # the reader gave up; the run's result is checked

        writer = threading.Thread(target=write_in_turn, daemon=True)
        writer.start()
        self.write("out", b"old contents")
        done = subprocess.run([PROGRAM, "ca", first, second, output], capture_output=True, env=ENV, timeout=60)
        self.assertEqual((done.returncode, done.stdout, done.stderr), (0, b"", b""))
        writer.join(timeout=60)
        self.assertEqual(self.read("out"), data + tail)

    def test_ed_of_a_100_mb_pipe_matches_openssl_in_bounded_memory(self):
        size = 100 * 1000 * 1000
        source = self.path("big")
        generator = random.Random(18)
        with open(source, "wb") as f:
            for _ in range(size // 1000000):
                f.write(generator.randbytes(1000000))
        report, output = self.path("peak"), self.path("big.enc")

        def peak_kib(input_path, output_path):
            with subprocess.Popen(["cat", input_path], stdout=subprocess.PIPE) as writer:
                done = subprocess.run([PEAK_RSS, report, PROGRAM] +
                                      arguments(["ed", "/dev/stdin", output_path, KEY, IV, "e", "aes", "cbc"]),
                                      stdin=writer.stdout, capture_output=True, env=ENV, timeout=600)
            self.assertEqual((done.returncode, done.stdout, done.stderr), (0, b"", b""))
            with open(report) as f:
                return int(f.read())

        peak = peak_kib(source, output)
        peer = self.path("big.peer")
        subprocess.run(["openssl", "enc", "-aes-256-cbc", "-K", KEY[:32].hex(), "-iv", IV[:16].hex(),
                        "-in", source, "-out", peer], check=True)
        self.assertEqual(os.path.getsize(output), size + 16)
        self.assertTrue(filecmp.cmp(output, peer, shallow=False), "ed and openssl enc differ")
        limit = 16 * 1024
        if SANITIZED:
            # The sanitizer's own share, measured on a one-byte pipe.
            limit += peak_kib(self.write("one", b"x"), self.path("one.enc"))
        self.assertLess(peak, limit)


class DispatcherTests(Case):
    def test_no_words_and_unknown_words(self):
        status, out, err = run()
        self.assertEqual((status, out), (1, b""))
        self.assertTrue(failure_line(err).startswith("Unhandled exception: Index out of bounds ("))
        for word in ["ED", "edx", "", "Lh"]:
            self.assertEqual(run(word, "a", "b"), (1, b"error(1)\n", b""))

    def test_number_syntax(self):
        expected = run("kd", "abc", "12")[1]
        for word in [" 12 ", "+12", "012", "\t12\n", "\u00a012\u3000"]:
            self.assertEqual(run("kd", "abc", word), (0, expected, b""), word)
        self.assertEqual(run("kd", "abc", "007")[1], run("kd", "abc", "7")[1])
        for word in ["1_000", "0x10", "12.0", "", "2147483648", "- 1"]:
            self.assertFails(run("kd", "abc", word), 'Invalid Int32: "%s"' % word)
        self.assertFails(run("kd", "abc", 'a"\\\x01'), 'Invalid Int32: "a\\"\\\\\\x01"')

    def test_result_that_cannot_be_written_is_a_failure(self):
        source = self.write("f", b"abc")
        for words in [("lh",), ("f2", source), ("no-such-command",)]:
            with open("/dev/full", "wb") as full:
                done = subprocess.run([PROGRAM, *words], stdout=full, stderr=subprocess.PIPE, env=ENV)
            self.assertFails((done.returncode, b"", done.stderr),
                             "Error writing standard output: No space left on device")
        # Nothing to write: nothing fails.
        with open("/dev/full", "wb") as full:
            done = subprocess.run([PROGRAM, "cp", "1"], stdout=full, stderr=subprocess.PIPE, env=ENV)
        self.assertEqual((done.returncode, done.stderr), (0, b""))

    def test_no_line_feed_is_added(self):
        source = self.write("f", b"abc")
        for words in [("fh", source), ("f2", source), ("lh",), ("kd", "a", "2"), ("ke", "a", "2"), ("kc", "a", "2", "1"),
                      ("et", "a", KEY, IV, "e", "aes", "ctr"), ("bc", "pw", "4"), ("bga", "pw", "saltsalt", "3")]:
            status, out, _ = run(*words)
            self.assertEqual(status, 0, words)
            self.assertFalse(out.endswith(b"\n"), words)
        self.assertEqual(run("et", "0a0a", KEY, IV, "d", "aes", "ctr")[1],
                         bytes(a ^ b for a, b in zip(binascii.unhexlify("0a0a"),
                                                     openssl_enc("aes-256-ctr", b"\0\0", KEY[:32], IV[:16]))))


if __name__ == "__main__":
    unittest.main()
