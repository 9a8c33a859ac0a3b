"""For each line of a table of diag-emit arguments, prints the source lines
twice, as text (standard error) and as an XHTML document (--html=), and checks
that every row of the document's table carries the same text as the text row
once the markup is taken off (the text form's " |" after the line number and
its row of dots between spans are the HTML form's cell border and its gap
row; bytes that XML cannot carry are compared in the XML writer's visible
escapes).  Every document must be valid XHTML 1.0 Strict for xmllint with the
local DTDs.  Prints one line per case and exits 1 on the first difference.

Usage: html-vs-text.py TABLE
"""
import os
import shlex
import subprocess
import sys
import xml.etree.ElementTree as ET

NS = "{http://www.w3.org/1999/xhtml}"


def as_xml_writes(text):
    """Bytes that no XML document may carry, as the XML writer shows them."""
    out = []
    for c in text:
        o = ord(c)
        if 0xDC80 <= o <= 0xDCFF:
            out.append("<%02x>" % (o - 0xDC00))
        elif o < 0x20 and c not in "\t\n\r":
            out.append("<%02x>" % o)
        else:
            out.append(c)
    return "".join(out)


def html_rows(path):
    root = ET.parse(path).getroot()
    table = root.find(".//" + NS + "table")
    rows = []
    for tr in table.iter(NS + "tr"):
        cells = tr.findall(NS + "td")
        texts = ["".join(td.itertext()) for td in cells]
        if tr.get("class") == "line-span-jump-row":
            rows.append("<gap>")
        else:
            rows.append((texts, [td.get("class") for td in cells]))
    return rows


def main():
    table = sys.argv[1]
    env = dict(os.environ, XML_CATALOG_FILES="/etc/xml/catalog")
    for n, line in enumerate(open(table, encoding="utf-8")):
        line = line.strip()
        if not line or line.startswith("#"):
            continue
        args = shlex.split(line)
        out = "case%d.xhtml" % n
        run = subprocess.run(["diag-emit", "--name=velk", "--caret", "--html=" + out] + args,
                             capture_output=True)
        text_rows = as_xml_writes(run.stderr.decode("utf-8", "surrogateescape")).split("\n")[1:]
        if text_rows and text_rows[-1] == "":
            text_rows.pop()
        numbers = "--line-numbers" in args
        rows = html_rows(out)
        if len(rows) != len(text_rows):
            print("case %d: %d text rows, %d HTML rows" % (n, len(text_rows), len(rows)))
            return 1
        for text, row in zip(text_rows, rows):
            if row == "<gap>":
                ok = text.strip(".") == "" and text != ""
            else:
                cells, classes = row
                if numbers and classes and classes[0] == "linenum":
                    width = len(cells[0])
                    if text[width:width + 2] != " |":
                        ok = False
                    else:
                        ok = "".join(cells) == text[:width] + text[width + 2:]
                else:
                    ok = "".join(cells) == text
            if not ok:
                print("case %d: text row %r, HTML row %r" % (n, text, row))
                return 1
        check = subprocess.run(["xmllint", "--noout", "--valid", "--nonet", out],
                               capture_output=True, env=env)
        if check.returncode != 0:
            print("case %d: not valid XHTML:\n%s" % (n, check.stderr.decode()))
            return 1
        print("case %d: %d rows agree" % (n, len(rows)))
    return 0


sys.exit(main())
