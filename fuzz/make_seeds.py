#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""Writes the seed corpora of the fuzz targets under fuzz/corpus/.

Seeds come from the real captured scan buffers (the element buffers of each
cell, and the streams themselves) and from a few small hand-made streams
and element buffers that reach the parser's less common branches. Run it
again after the fixtures change; the output is deterministic.
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
FIX = os.path.join(HERE, "..", "tests", "fixtures", "hwsim-6.1")
OUT = os.path.join(HERE, "corpus")


def events(buf):
    off = 0
    while off + 4 <= len(buf):
        ln, cmd = struct.unpack_from("<HH", buf, off)
        if ln < 8 or off + ln > len(buf):
            return
        yield off, ln, cmd
        off += ln


def point_event(cmd, data, flags=0):
    # 64-bit layout: len, cmd, 4 zero bytes, length, flags, 4 zero bytes, data
    return struct.pack("<HHIHHI", 16 + len(data), cmd, 0, len(data), flags, 0) + data


def addr_event(mac):
    return struct.pack("<HHIH", 24, 0x8B15, 0, 1) + mac + bytes(8)


def freq_event(m, e):
    return struct.pack("<HHIihBB", 16, 0x8B05, 0, m, e, 0, 0)


def qual_event(qual, level, noise, updated):
    return struct.pack("<HHIBBBB", 12, 0x8C01, 0, qual, level, noise, updated)


def write(target, name, data):
    d = os.path.join(OUT, target)
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, name), "wb") as f:
        f.write(data)


def main():
    rsn = bytes.fromhex("30140100000fac040100000fac040100000fac020000")
    wpa = bytes.fromhex("dd160050f20101000050f20201000050f20201000050f202")
    for cap in ("unassociated", "associated", "wpa3", "enterprise"):
        with open(os.path.join(FIX, "scan-%s.bin" % cap), "rb") as f:
            stream = f.read()
        write("scan_stream", "hwsim-%s.bin" % cap, stream)
        if cap == "unassociated":
            write("scan_stream", "hwsim-cut.bin", stream[:1000])
        if cap in ("unassociated", "wpa3", "enterprise"):
            cell = 0
            for off, ln, cmd in events(stream):
                if cmd == 0x8C05:
                    length, = struct.unpack_from("<H", stream, off + 8)
                    name = "hwsim-cell%d.bin" % cell if cap == "unassociated" else "hwsim-%s-cell%d.bin" % (cap, cell)
                    write("elements", name, stream[off + 16:off + 16 + length])
                    cell += 1

    # Element buffers for the less common branches.
    write("elements", "rsn-version-only.bin", bytes.fromhex("30020100"))
    write("elements", "rsn-wep104.bin", bytes.fromhex("300c0100000fac010100000fac05"))
    write("elements", "wpa-alone.bin", wpa)
    write("elements", "vendor-wmm.bin", bytes.fromhex("dd070050f202000100") + rsn)
    write("elements", "length-past-end.bin", bytes.fromhex("0004ab") + rsn[:9])
    # WPA3: SAE alone with both protected-management-frame bits, and a
    # transition list (PSK then SAE) with the capable bit.
    write("elements", "rsn-sae.bin", bytes.fromhex("30140100000fac040100000fac040100000fac08c000"))
    write("elements", "rsn-psk-sae.bin", bytes.fromhex("30180100000fac040100000fac040200000fac02000fac088000"))

    # Scan entries: 802.1X (WPA2- and WPA3-Enterprise), Suite B and OWE,
    # HT/VHT/HE/EHT capabilities and operation at each width, WPS, a hidden
    # name of zero bytes.
    write("elements", "rsn-eap.bin", bytes.fromhex("30140100000fac040100000fac040100000fac010000"))
    write("elements", "rsn-eap-sha256-mfpr.bin", bytes.fromhex("30140100000fac040100000fac040100000fac05c000"))
    write("elements", "rsn-suiteb-owe.bin", bytes.fromhex("30180100000fac090100000fac090200000fac0c000fac12c000"))
    ht = bytes.fromhex("2d1a2c0103ffff000000000000000000000000000000000000000000")
    ht40 = bytes.fromhex("3d16060500000000" + "00" * 16)
    vht160 = bytes.fromhex("bf0c32008003faff0000faff0000" "c005012a32fcff")
    he6g = bytes.fromhex("ff0c2400000200fcff05030f1700")
    hevht = bytes.fromhex("ff1024" "00c002" "00" "fcff" "012a00" "01" "0501030000")
    eht320 = bytes.fromhex("ff096a0100000000041f3f")
    wps = bytes.fromhex("dd0e0050f204104a000110104400010 2".replace(" ", ""))
    write("elements", "ht-vht-he-eht.bin", ht + ht40 + vht160 + he6g + hevht + eht320)
    write("elements", "wps-zero-name.bin", bytes.fromhex("000400000000") + wps + rsn)

    # Hand-made streams: driver texts, a hidden name, a channel-number frequency.
    s = addr_event(bytes.fromhex("020000000a00"))
    s += freq_event(6, 0)
    s += qual_event(60, 200, 0, 0x0B)
    s += point_event(0x8B2B, b"", 0x0800)
    s += point_event(0x8B1B, b"hidden-name", 0)
    s += point_event(0x8C02, b"wpa_ie=" + wpa.hex().encode())
    s += addr_event(bytes.fromhex("020000000b00"))
    s += freq_event(2437, 6)
    s += point_event(0x8B1B, b"x" * 33, 1)
    s += point_event(0x8C02, b"rsn_ie=" + rsn.hex().upper().encode())
    s += point_event(0x8C05, rsn)
    s += point_event(0x8B2B, b"", 0x8000)
    s += point_event(0x8C02, b" Last beacon: 1234ms ago")
    write("scan_stream", "texts-hidden-channel.bin", s)


if __name__ == "__main__":
    main()
