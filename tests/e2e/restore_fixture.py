"""Disks with metadata copies in a fixture host tree, as restore config reads
them: sysfs size and block length under sys/block, a sparse image under dev,
and the daemon's 4096-byte header plus encoded configuration 64 MiB before
the last 4096-byte boundary."""

import struct
import zlib

from kvenv import _protoc

MIB = 1 << 20
MAGIC = b"KavroTech Magic"
# A field no schema version knows, to see that restore keeps it.
UNKNOWN_FIELD = bytes([0x98, 0x06, 0x2A])  # field 99, varint 42


def encode_config(text):
    """A KavroConfig from protobuf text form, with the unknown field added."""
    return _protoc("encode", "KavroConfig", text.encode()) + UNKNOWN_FIELD


def header_pos(capacity):
    return capacity // 4096 * 4096 - 64 * MIB


def header(conf, timestamp, uuid_low=0x0807060504030201, uuid_high=0x100F0E0D0C0B0A09,
           magic_at=0):
    h = bytearray(4096)
    h[magic_at:magic_at + 15] = MAGIC
    struct.pack_into("<QqQQII", h, 24, 1, timestamp, uuid_low, uuid_high, len(conf),
                     zlib.crc32(conf))
    struct.pack_into("<I", h, 64, zlib.crc32(bytes(h[:64])))
    return bytes(h)


def add_disk(root, name, capacity=128 * MIB, block_len=512, conf=None, timestamp=0,
             corrupt=None, truncate_at=None, sysfs_only=False, **header_args):
    """A disk; with conf a metadata copy on it. corrupt is an offset from the
    header start whose byte is flipped after writing; truncate_at cuts the
    image that many bytes after the header start."""
    sys_dir = root / "sys" / "block" / name
    (sys_dir / "queue").mkdir(parents=True, exist_ok=True)
    (sys_dir / "size").write_text(f"{capacity // 512}\n")
    (sys_dir / "queue" / "logical_block_size").write_text(f"{block_len}\n")
    if sysfs_only:
        return
    image = root / "dev" / name
    image.parent.mkdir(parents=True, exist_ok=True)
    with open(image, "wb") as f:
        f.truncate(capacity)
        pos = header_pos(capacity)
        if conf is not None:
            block = bytearray(header(conf, timestamp, **header_args) + conf)
            if corrupt is not None:
                block[corrupt] ^= 0xFF
            f.seek(pos)
            f.write(block)
        if truncate_at is not None:
            f.truncate(pos + truncate_at)
