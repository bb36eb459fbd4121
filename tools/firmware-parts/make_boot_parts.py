#!/usr/bin/env python3
"""Writes the three boot parts that the USB flasher may put in the boot windows.

They are this project's own stand-ins, made to the chip maker's published
formats: a small ESP32-S3 bootloader image, the robot's partition table with its
MD5 row, and an empty otadata area (all 0xFF, so the robot boots app0). The
flash plan pins their SHA-256 digests; run this again only together with
updating those pins. Usage: make_boot_parts.py <output folder>
"""
import hashlib
import struct
import sys
from pathlib import Path

LAYOUT = [  # name, type, subtype, offset, size
    ("nvs", 1, 2, 0x9000, 0x5000),
    ("otadata", 1, 0, 0xE000, 0x2000),
    ("app0", 0, 16, 0x10000, 0x480000),
    ("app1", 0, 17, 0x490000, 0x480000),
    ("ffat", 1, 129, 0x910000, 0x16E0000),
    ("coredump", 1, 3, 0x1FF0000, 0x10000),
]


def image(segments, entry):
    header = bytearray([0xE9, len(segments), 0x02, 0x5F])
    header += struct.pack("<I", entry)
    header += bytes([0xEE, 0, 0, 0])  # drive settings
    header += struct.pack("<H", 9)  # chip id: ESP32-S3
    header += bytes(9)  # revisions and reserved
    header += bytes([1])  # a SHA-256 digest follows
    body = bytearray(header)
    checksum = 0xEF
    for address, data in segments:
        assert len(data) % 4 == 0
        body += struct.pack("<II", address, len(data)) + data
        for b in data:
            checksum ^= b
    body += bytes(15 - len(body) % 16)
    body.append(checksum)
    return bytes(body + hashlib.sha256(body).digest())


def bootloader():
    text = b"Lumenvole boot stand-in\0"
    code = bytes((i * 37 + 11) & 0xFF for i in range(256))
    return image([(0x3FCE3808, text), (0x403C9700, code)], 0x403C9908)


def partition_table():
    rows = bytearray()
    for name, kind, subtype, offset, size in LAYOUT:
        rows += b"\xAA\x50" + bytes([kind, subtype]) + struct.pack("<II", offset, size)
        rows += name.encode().ljust(16, b"\0") + struct.pack("<I", 0)
    rows += b"\xEB\xEB" + b"\xFF" * 14 + hashlib.md5(rows).digest()
    return bytes(rows.ljust(0xC00, b"\xFF"))


def main():
    out = Path(sys.argv[1])
    parts = {
        "bootloader.bin": bootloader(),
        "partitions.bin": partition_table(),
        "boot_app0.bin": b"\xFF" * 0x2000,
    }
    for name, data in parts.items():
        (out / name).write_bytes(data)
        print(name, len(data), hashlib.sha256(data).hexdigest())


if __name__ == "__main__":
    main()
