#!/usr/bin/env python3
"""Writes the firmware bundle made for tests (tests/firmware-test-bundle).

It is never shipped and would not boot a real robot. Every file is this
project's own stand-in, made to the chip maker's published formats: the V1.2.0
application image (shared with the Wi-Fi update), the three boot parts that the
USB flasher may put in the boot windows (a small ESP32-S3
bootloader image, the robot's partition table with its MD5 row, and an empty
otadata area, all 0xFF, so the robot boots app0), and the two manifests derived
from those files. The tests pin the boot parts' SHA-256 digests
(tests/support/firmware_test_bundle.h); run this again only together with
updating those pins. The output is the same on every run.
Usage: make_boot_parts.py tests/firmware-test-bundle/assets/firmware
"""
import hashlib
import json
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


VERSION = "V1.2.0"
OTA_SLOT_BYTES = 0x480000
PART_OFFSETS = {"bootloader.bin": 0x0, "partitions.bin": 0x8000, "boot_app0.bin": 0xE000}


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


def app():
    """An application image whose first segment opens with the app descriptor."""
    elf_sha = hashlib.sha256(b"lumenvole robot firmware " + VERSION.encode()).digest()
    descriptor = struct.pack("<I", 0xABCD5432) + struct.pack("<I", 0) + bytes(8)
    descriptor += VERSION.encode().ljust(32, b"\0")
    descriptor += b"lumenvole-robot".ljust(32, b"\0")
    descriptor += b"00:00:00".ljust(16, b"\0") + b"Jan  1 2026".ljust(16, b"\0")
    descriptor += b"v5.1".ljust(32, b"\0")
    descriptor += elf_sha  # bytes 176..179 of the image are its first four
    descriptor = descriptor.ljust(256, b"\0")
    code = bytes((i * 131 + (i >> 8) * 7 + 3) & 0xFF for i in range(16 * 1024))
    return image([(0x3C000020, descriptor + code)], 0x42000100)


def sha(data):
    return hashlib.sha256(data).hexdigest()


def manifests(application, parts):
    table = parts["partitions.bin"]
    ota = {
        "schema": 1,
        "firmware_version": VERSION,
        "protocol_version": 2,
        "partition_scheme": "app5M_fat24M_32MB",
        "ota_slot_bytes": OTA_SLOT_BYTES,
        "program_bytes": len(application),
        "program_sha256": sha(application),
        "partitions_sha256": sha(table),
        "partitions": {
            name: {"type": kind, "subtype": subtype, "offset": offset, "size": size}
            for name, kind, subtype, offset, size in LAYOUT
        },
    }
    usb = {
        "firmware_version": VERSION,
        "app_sha256": sha(application),
        "partitions_sha256": sha(table),
        "parts": [
            {"name": name, "offset": PART_OFFSETS[name], "size": len(data), "sha256": sha(data)}
            for name, data in parts.items()
        ],
    }
    return ota, usb


def write_json(path, value):
    path.write_text(json.dumps(value, indent=2) + "\n")


def main():
    out = Path(sys.argv[1])
    (out / "usb").mkdir(parents=True, exist_ok=True)
    parts = {
        "bootloader.bin": bootloader(),
        "partitions.bin": partition_table(),
        "boot_app0.bin": b"\xFF" * 0x2000,
    }
    for name, data in parts.items():
        (out / "usb" / name).write_bytes(data)
        print("usb/" + name, len(data), sha(data))
    application = app()
    assert 180 <= len(application) <= OTA_SLOT_BYTES
    (out / ("lumenvole-" + VERSION + ".bin")).write_bytes(application)
    print("lumenvole-" + VERSION + ".bin", len(application), sha(application))
    ota, usb = manifests(application, parts)
    write_json(out / "ota-layout-manifest.json", ota)
    write_json(out / "usb" / "usb-parts-manifest.json", usb)


if __name__ == "__main__":
    main()
