#!/usr/bin/python3
"""Opens a version 6 wallet vault record with standard libraries, independently of the wallet.

Reads {"record": <the stored vault record>, "password": <text>} as JSON on standard input and
writes the decrypted payload text to standard output. A wrong password or a damaged record ends
with status 1 and a message on standard error.

Needs Debian's python3-argon2 and python3-cryptography (run it with /usr/bin/python3).
"""
import base64
import json
import sys

from argon2.low_level import Type, hash_secret_raw
from cryptography.exceptions import InvalidTag
from cryptography.hazmat.primitives.ciphers.aead import AESGCM


def open_record(record, password):
    kdf = record["kdf"]
    if record.get("version") != 6 or kdf.get("algorithm") != "argon2id":
        raise ValueError("not a version 6 record")
    key = hash_secret_raw(
        password.encode("utf-8"),
        bytes.fromhex(kdf["salt_hex"]),
        time_cost=kdf["iterations"],
        memory_cost=kdf["memory_kib"],
        parallelism=kdf["parallelism"],
        hash_len=32,
        type=Type.ID,
        version=kdf["version"],
    )
    blob = base64.b64decode(record["cipher"], validate=True)
    nonce, sealed = blob[:12], blob[12:]
    return AESGCM(key).decrypt(nonce, sealed, None).decode("utf-8")


def main():
    request = json.load(sys.stdin)
    try:
        sys.stdout.write(open_record(request["record"], request["password"]))
    except InvalidTag:
        print("wrong password or damaged record", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
