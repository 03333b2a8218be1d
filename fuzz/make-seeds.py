#!/usr/bin/env python3
"""Writes the seed corpora of the fuzzers: the reference examples of the OSC, PosiStageNet, RTTrPM and
discovery formats, plus a few close variants. Run from anywhere; it rewrites fuzz/corpus/*/seed-*.
Regression inputs (files not named seed-*) are left alone."""
import os
import struct

here = os.path.dirname(os.path.abspath(__file__))


def write(folder, name, data):
    path = os.path.join(here, "corpus", folder)
    os.makedirs(path, exist_ok=True)
    with open(os.path.join(path, "seed-" + name), "wb") as f:
        f.write(data)


# --- OSC -------------------------------------------------------------------------------------------
def pad(b):
    return b + b"\0" * (-len(b) % 4)


def osc_string(s):
    return pad(s.encode() + b"\0")


def osc_message(address, tags, *args):
    out = osc_string(address) + osc_string("," + tags)
    for tag, value in zip(tags, args):
        if tag == "i":
            out += struct.pack(">i", value)
        elif tag == "f":
            out += struct.pack(">f", value)
        elif tag == "s":
            out += osc_string(value)
        elif tag == "b":
            out += struct.pack(">I", len(value)) + pad(value)
        elif tag in "dh":
            out += struct.pack(">d" if tag == "d" else ">q", value)
    return out


def bundle(time_tag, *elements):
    out = b"#bundle\0" + struct.pack(">Q", time_tag)
    if not elements:
        return out + b"\0\0\0\0"
    for e in elements:
        out += struct.pack(">I", len(e)) + e
    return out


position = osc_message("/trkr/src/1/xyz", "fff", 1.0, 2.0, 3.0)  # 36 bytes
assert len(position) == 36
write("osc_reader", "int-message", bytes.fromhex("2f6100002c69000000000007"))
write("osc_reader", "position-bundle", bundle(1, position))
write("osc_reader", "nested-bundle", bundle(1, bundle(2, position)))
write("osc_reader", "nested-empty-bundle", bundle(1, bundle(2)))
write("osc_reader", "empty-bundle", bundle(1))
write("osc_reader", "true-false", osc_message("/tf", "TF"))
write("osc_reader", "all-types",
      osc_message("/all", "ifsbdhTF", -5, 0.5, "text", b"\x01\x02\x03", 2.5, 1 << 40))
write("osc_reader", "euler-quaternion-bundle",
      bundle(1, osc_message("/trkr/src/7/euler", "ifff", 5, 0.1, 0.2, 0.3),
             osc_message("/trkr/src/7/quaternion", "ffff", 0.0, 0.0, 0.0, 1.0)))

withdraw = osc_message("/qv", "isiii", 1, "abc", 7, 9000, 0xDEAD)
announce = osc_message("/qv", "isiiiiss", 1, "abc", 7, 9000, 0xADD, 0, "k", "v")
assert len(withdraw) == 32 and len(announce) == 48
write("osc_reader", "discovery-withdraw", withdraw)
write("osc_reader", "discovery-announce", announce)

# --- Discovery ----------------------------------------------------------------------------------
marker = bytes.fromhex("17bc2197")
write("discovery_datagram", "withdraw", marker + withdraw)
write("discovery_datagram", "announce", marker + announce)
write("discovery_datagram", "announce-skipped-extras",
      marker + osc_message("/qv", "isiiiifsss", 1, "svc", -3, -1, 0xADD, 2, 0.5, "x", "k", "v"))
write("discovery_datagram", "announce-in-bundle", marker + bundle(1, announce, withdraw))
write("discovery_datagram", "marker-only", marker)

# --- PosiStageNet ---------------------------------------------------------------------------------
# The harness reads a sequence of datagrams, each preceded by its length as 2 bytes little-endian.
def chunk(cid, payload=b"", children=None):
    if children is not None:
        payload = b"".join(children)
        return struct.pack("<I", cid | (len(payload) << 16) | (1 << 31)) + payload
    return struct.pack("<I", cid | (len(payload) << 16)) + payload


def vec3(cid, x, y, z):
    return chunk(cid, struct.pack("<fff", x, y, z))


def header(frame_id, packet_count, timestamp=1000):
    return chunk(0, struct.pack("<QBBBB", timestamp, 2, 3, frame_id, packet_count))


def data_tracker(tid, seq):
    return chunk(tid, children=[vec3(0, seq, tid, 0.5), vec3(1, 0.1, 0.2, 0.3), vec3(2, 1, 2, 3),
                                chunk(3, struct.pack("<f", 0.25))])


def data_packet(frame_id, packet_count, ids, seq=1.0):
    return chunk(0x6755, children=[header(frame_id, packet_count),
                                   chunk(1, children=[data_tracker(t, seq) for t in ids])])


def info_packet(names):
    return chunk(0x6756, children=[header(0, 1), chunk(1, b"Pelorin test"),
                                   chunk(2, children=[chunk(t, children=[chunk(0, n.encode())])
                                                      for t, n in names])])


def datagrams(*ds):
    return b"".join(struct.pack("<H", len(d)) + d for d in ds)


write("psn_decoder", "one-packet-frame", datagrams(data_packet(1, 1, [1, 2, 10])))
write("psn_decoder", "info-then-data",
      datagrams(info_packet([(12, "left"), (13, "right")]), data_packet(4, 1, [12, 13])))
write("psn_decoder", "three-packet-frame",
      datagrams(data_packet(7, 3, [1, 2]), data_packet(7, 3, [3]), data_packet(7, 3, [4, 5])))
write("psn_decoder", "incomplete-frame-published",
      datagrams(data_packet(7, 3, [1, 2]), data_packet(7, 3, [3]), data_packet(8, 3, [9])))
write("psn_decoder", "count-zero-frame",
      datagrams(data_packet(9, 0, [1]), data_packet(9, 0, [2]), data_packet(10, 1, [3])))
write("psn_decoder", "bare-root-and-short",
      datagrams(chunk(0x6755, children=[]), b"\x55\x67\x00", data_packet(2, 2, [65535, 0])))
write("psn_decoder", "position-only-tracker",
      datagrams(chunk(0x6755, children=[header(3, 1), chunk(1, children=[chunk(5, children=[vec3(0, 1, 2, 3)])])])))
write("psn_decoder", "unknown-subchunks",
      datagrams(chunk(0x6755, children=[header(5, 1), chunk(1, children=[
          chunk(8, children=[vec3(0, 1, 1, 1), chunk(9, b"xyz!"), vec3(4, 0, 0, 0)])]), chunk(7, b"tail")])))
# A long list of trackers that carry nothing but their ids, then a name longer than is kept and a
# frame that carries it. (A list of the most trackers a datagram can name, 8,189, would slow every
# execution down a hundredfold; the unit tests read that one.)
write("psn_decoder", "long-bare-tracker-list",
      datagrams(chunk(0x6755, children=[chunk(1, children=[chunk(t * 257 % 65536, children=[]) for t in range(300)])]),
                info_packet([(3, "n" * 300)]), data_packet(1, 1, [3, 4])))

# --- RTTrPM --------------------------------------------------------------------------------------
def rttrpm_packet(modules, little_ints=False, little_doubles=False, version=b"\x00\x02"):
    i = "<" if little_ints else ">"
    body = b"".join(modules)
    size = 18 + len(body)
    head = (b"\x54\x41" if little_ints else b"\x41\x54") + (b"\x34\x43" if little_doubles else b"\x43\x34")
    head += version + struct.pack(i + "I", 0) + b"\x00" + struct.pack(i + "H", size) + struct.pack(i + "I", 0)
    return head + bytes([len(modules)]) + body


def trackable(name, subs, little_ints=False, timestamp=None):
    i = "<" if little_ints else ">"
    n = name.encode()
    body = bytes([len(n)]) + n
    if timestamp is not None:
        body += struct.pack(i + "I", timestamp)
    body += bytes([len(subs)]) + b"".join(subs)
    return bytes([0x51 if timestamp is not None else 0x01]) + struct.pack(i + "H", 3 + len(body)) + body


def centroid(x, y, z, li=False, ld=False):
    i, d = ("<" if li else ">"), ("<" if ld else ">")
    return b"\x02" + struct.pack(i + "H", 29) + b"\0\0" + struct.pack(d + "ddd", x, y, z)


def euler(order, r1, r2, r3, li=False, ld=False):
    i, d = ("<" if li else ">"), ("<" if ld else ">")
    return b"\x04" + struct.pack(i + "HHH", 31, 0, order) + struct.pack(d + "ddd", r1, r2, r3)


def quaternion(q1, q2, q3, q4, li=False, ld=False):
    i, d = ("<" if li else ">"), ("<" if ld else ">")
    return b"\x03" + struct.pack(i + "HH", 37, 0) + struct.pack(d + "dddd", q1, q2, q3, q4)


worked = rttrpm_packet([trackable("1", [centroid(1.0, 2.0, 3.0)])])
assert len(worked) == 53
write("rttrpm_parser", "worked-53-bytes", worked)
write("rttrpm_parser", "little-endian",
      rttrpm_packet([trackable("1", [centroid(1, 2, 3, True, True)], True)], True, True))
write("rttrpm_parser", "mixed-orders", rttrpm_packet([trackable("2", [centroid(1, 2, 3, False, True)])], False, True))
write("rttrpm_parser", "empty-18-bytes", rttrpm_packet([]))
write("rttrpm_parser", "all-sub-modules", rttrpm_packet([
    trackable("7", [centroid(1, 2, 3), euler(0xFFFF, 0.1, 0.2, 0.3), quaternion(0, 0, 0, 1)]),
    trackable("8abc", [quaternion(1, 0, 0, 0)], timestamp=123),
    trackable("", [centroid(0, 0, 0)])]))
write("rttrpm_parser", "other-modules-and-subs", rttrpm_packet([
    b"\x09\x00\x08abcde",
    trackable("3", [b"\x06\x00\x1b" + b"\0" * 24, centroid(4, 5, 6)])]))
