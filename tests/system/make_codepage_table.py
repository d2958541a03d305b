#!/usr/bin/env python3
"""Writes windows_codepages.txt: for each single-byte code page that a table's language driver or
code-page mark can name, the character each of the 256 bytes decodes to.

The characters come from the published mapping tables as Python's codecs carry them (Microsoft's
tables for the DOS and Windows code pages, Apple's for the Macintosh ones). Where a table leaves a
byte undefined, the file gives what Windows' own conversion gives for 0x80-0x9F, the C1 control
of the same value, and U+FFFD for any other byte. Run it from anywhere; it writes beside itself.
"""
import codecs
import os

PAGES = [437, 737, 850, 852, 857, 860, 861, 862, 863, 865, 866, 874,
         1250, 1251, 1252, 1253, 1254, 1255, 1256, 1257,
         10000, 10006, 10007, 10029]
MAC = {10000: "mac_roman", 10006: "mac_greek", 10007: "mac_cyrillic", 10029: "mac_latin2"}


def character(page, byte):
    try:
        return ord(bytes([byte]).decode(MAC.get(page, f"cp{page}")))
    except UnicodeDecodeError:
        return byte if 0x80 <= byte <= 0x9F else 0xFFFD


def main():
    lines = ["# The character (hex code point) each byte of a code page decodes to; made by",
             "# make_codepage_table.py. A block: 'cp N', then 16 lines of 16 values for bytes 00-FF."]
    for page in PAGES:
        codecs.lookup(MAC.get(page, f"cp{page}"))
        lines.append(f"cp {page}")
        for row in range(16):
            lines.append(" ".join(f"{character(page, row * 16 + col):04X}" for col in range(16)))
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "windows_codepages.txt")
    with open(path, "w", encoding="ascii") as out:
        out.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
