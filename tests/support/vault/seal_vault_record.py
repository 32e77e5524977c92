#!/usr/bin/python3
"""Seals a payload as a version 6 wallet vault cipher with standard libraries and any Argon2id
parameters, independently of the wallet (to make records the wallet itself would not write).

Reads {"payload": <text>, "password": <text>, "kdf": {"memory_kib", "iterations", "parallelism"}}
as JSON on standard input and writes {"kdf": <the record's kdf member>, "cipher": <base64>} as
JSON to standard output. The salt and nonce are fresh random bytes.

Needs Debian's python3-argon2 and python3-cryptography (run it with /usr/bin/python3).
"""
import base64
import json
import os
import sys

from argon2.low_level import Type, hash_secret_raw
from cryptography.hazmat.primitives.ciphers.aead import AESGCM


def main():
    request = json.load(sys.stdin)
    params = request["kdf"]
    salt, nonce = os.urandom(16), os.urandom(12)
    key = hash_secret_raw(
        request["password"].encode("utf-8"),
        salt,
        time_cost=params["iterations"],
        memory_cost=params["memory_kib"],
        parallelism=params["parallelism"],
        hash_len=32,
        type=Type.ID,
        version=19,
    )
    sealed = AESGCM(key).encrypt(nonce, request["payload"].encode("utf-8"), None)
    kdf = {"algorithm": "argon2id", "version": 19, "memory_kib": params["memory_kib"],
           "iterations": params["iterations"], "parallelism": params["parallelism"], "salt_hex": salt.hex()}
    json.dump({"kdf": kdf, "cipher": base64.b64encode(nonce + sealed).decode("ascii")}, sys.stdout)
    return 0


if __name__ == "__main__":
    sys.exit(main())
