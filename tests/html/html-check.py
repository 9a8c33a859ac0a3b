"""Helpers of the HTML report tests.

  html-check.py strip-svg IN OUT   OUT is IN without its svg elements (the
                                   XHTML 1.0 DTD declares no SVG), for xmllint
  html-check.py outline IN         one line per element of the report's head
                                   and per diagnostic element, for FileCheck
  html-check.py chromium IN PNG    opens IN in headless Chromium, keeps a
                                   screenshot in PNG and prints each console
                                   message (none is expected), then "loaded"
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

NS = "{http://www.w3.org/1999/xhtml}"


def strip_svg(src, dst):
    text = open(src, encoding="utf-8").read()
    text = re.sub(r"<svg\b.*?</svg>", "", text, flags=re.S)
    open(dst, "w", encoding="utf-8").write(text)


def tag(e):
    return e.tag.replace(NS, "").replace("{http://www.w3.org/2000/svg}", "")


def outline(src):
    root = ET.parse(src).getroot()
    head = root.find(NS + "head")
    for child in head:
        print("head %s %s" % (tag(child), child.get("href") or child.get("type") or
                              (child.text or "").strip()))
    body = root.find(NS + "body")

    def walk(e, depth):
        cls = e.get("class")
        ident = e.get("id")
        labelled_value = tag(e) == "div" and not cls and all(tag(c) == "span" for c in e)
        text = "".join(e.itertext()) if tag(e) in ("strong", "label", "span", "pre", "h2") or \
            labelled_value else ""
        if tag(e) in ("div", "ul", "li", "pre", "strong", "label", "table", "td", "h2",
                      "svg") or \
                (tag(e) == "span" and cls):
            print("%s%s%s%s%s" % ("  " * depth, tag(e), " ." + cls if cls else "",
                                  " #" + ident if ident else "",
                                  " " + repr(text) if text else ""))
        if (tag(e) == "table" and cls == "locus") or tag(e) in ("pre", "svg"):
            return
        for child in e:
            walk(child, depth + 1)

    for child in body:
        walk(child, 0)


def chromium(src, png):
    # A fresh profile, no network, and the sandbox off only for root.
    profile = tempfile.mkdtemp(prefix="chromium-profile-")
    argv = ["chromium", "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
            "--disable-background-networking", "--disable-component-update", "--disable-sync",
            "--user-data-dir=" + profile, "--host-resolver-rules=MAP * ~NOTFOUND",
            "--enable-logging=stderr", "--v=0", "--window-size=1200,1600",
            "--screenshot=" + os.path.abspath(png), "file://" + os.path.abspath(src)]
    if os.geteuid() == 0:
        argv.insert(1, "--no-sandbox")
    try:
        proc = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
    finally:
        shutil.rmtree(profile, ignore_errors=True)
    for line in proc.stderr.decode(errors="replace").splitlines():
        if ":CONSOLE" in line:
            print("console: " + line)
    if os.path.exists(png) and os.path.getsize(png) > 0:
        print("loaded")


if __name__ == "__main__":
    mode = sys.argv[1]
    if mode == "strip-svg":
        strip_svg(sys.argv[2], sys.argv[3])
    elif mode == "outline":
        outline(sys.argv[2])
    else:
        chromium(sys.argv[2], sys.argv[3])
