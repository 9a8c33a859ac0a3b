"""Independent checks of an HTML report.

  html-report-check.py valid FILE
      FILE is well-formed XML, and once its embedded SVG pictures (elements in
      the SVG namespace, which no XHTML 1.0 DTD declares) are taken out, valid
      against XHTML 1.0 Strict by xmllint with the local DTDs (no network).
      Each picture must be an svg element inside a div or a span.  Prints "valid, N
      pictures".
  html-report-check.py dot FILE
      every "pre" or "span" with class "source" that holds a dot graph is rendered by
      dot -Tsvg, and every one that holds a JSON object (a graph's SARIF form)
      parses as strict JSON with "nodes" and "edges" arrays; prints "N dot
      texts rendered, M SARIF graphs parsed".
  html-report-check.py browser FILE DIR
      opens FILE as XHTML in headless Chromium with a fresh profile in DIR and
      no network, fails on any uncaught script error in the console, checks
      that the navigation script ran (the first focus id is selected), and
      keeps a screenshot as DIR/report.png.
"""
import json
import os
import re
import shutil
import subprocess
import sys
import xml.etree.ElementTree as ET

XHTML = "{http://www.w3.org/1999/xhtml}"
SVG = "{http://www.w3.org/2000/svg}"
DOCTYPE = ('<!DOCTYPE html PUBLIC "-//W3C//DTD XHTML 1.0 Strict//EN" '
           '"http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd">\n')


def fail(message):
    sys.stderr.write("html-report-check: %s\n" % message)
    sys.exit(1)


def run(argv, **kwargs):
    try:
        return subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE, **kwargs)
    except FileNotFoundError:
        fail("%s is not installed" % argv[0])


def check_valid(path, work):
    try:
        tree = ET.parse(path)
    except ET.ParseError as e:
        fail("not well-formed: %s" % e)
    pictures = 0
    for parent in tree.iter():
        for child in list(parent):
            if child.tag == SVG + "svg":
                if parent.tag not in (XHTML + "div", XHTML + "span"):
                    fail("a picture inside %s" % parent.tag)
                parent.remove(child)
                pictures += 1
            elif child.tag.startswith(SVG):
                fail("an SVG element %s outside a picture" % child.tag)
    ET.register_namespace("", XHTML[1:-1])
    stripped = os.path.join(work, os.path.basename(path) + ".stripped")
    with open(stripped, "w", encoding="utf-8") as out:
        out.write('<?xml version="1.0" encoding="UTF-8"?>\n' + DOCTYPE)
        out.write(ET.tostring(tree.getroot(), encoding="unicode"))
    env = dict(os.environ, XML_CATALOG_FILES="/etc/xml/catalog")
    result = run(["xmllint", "--noout", "--valid", "--nonet", stripped], env=env)
    if result.returncode != 0:
        fail("not valid XHTML 1.0 Strict:\n" + result.stderr.decode(errors="replace"))
    print("valid, %d pictures" % pictures)


def check_sarif_graph(text):
    def no_duplicates(pairs):
        keys = [k for k, _ in pairs]
        if len(keys) != len(set(keys)):
            fail("duplicate keys in %s" % text)
        return dict(pairs)
    try:
        graph = json.loads(text, object_pairs_hook=no_duplicates)
    except ValueError as e:
        fail("not JSON (%s):\n%s" % (e, text))
    if not isinstance(graph.get("nodes"), list) or not isinstance(graph.get("edges"), list):
        fail("no nodes and edges in %s" % text)


def check_dot(path, work):
    tree = ET.parse(path)
    count = graphs = 0
    for pre in tree.iter():
        if pre.tag not in (XHTML + "pre", XHTML + "span"):
            continue
        text = "".join(pre.itertext())
        if pre.get("class") == "source" and text.lstrip().startswith("{"):
            check_sarif_graph(text)
            graphs += 1
            continue
        if pre.get("class") != "source" or not re.match(r"\s*digraph\b", text):
            continue
        result = run(["dot", "-Tsvg"], input=text.encode())
        if result.returncode != 0 or b"<svg" not in result.stdout:
            fail("dot refused:\n%s\n%s" % (text, result.stderr.decode(errors="replace")))
        count += 1
    print("%d dot texts rendered, %d SARIF graphs parsed" % (count, graphs))


def chromium(work, *args):
    profile = os.path.join(work, "profile")
    shutil.rmtree(profile, ignore_errors=True)
    os.makedirs(profile)
    argv = ["chromium", "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
            "--disable-background-networking", "--disable-component-update", "--disable-sync",
            "--user-data-dir=" + profile, "--host-resolver-rules=MAP * ~NOTFOUND"]
    if os.geteuid() == 0:
        argv.append("--no-sandbox")
    return run(argv + list(args), timeout=120)


def check_browser(path, work):
    os.makedirs(work, exist_ok=True)
    # The XML parser reads a page by its name: ".xhtml" is XHTML.
    page = os.path.join(work, "report.xhtml")
    shutil.copyfile(path, page)
    url = "file://" + os.path.abspath(page)
    result = chromium(work, "--enable-logging=stderr", "--v=0", "--dump-dom", url)
    log = result.stderr.decode(errors="replace")
    errors = [line for line in log.splitlines() if "CONSOLE" in line and "Uncaught" in line]
    if errors:
        fail("script errors:\n" + "\n".join(errors))
    if result.returncode != 0:
        fail("chromium failed (%d):\n%s" % (result.returncode, log))
    dom = result.stdout.decode(errors="replace")
    if not re.search(r'class="[^"]*\bselected\b', dom):
        fail("the navigation script selected nothing")
    shot = os.path.join(work, "report.png")
    result = chromium(work, "--window-size=1280,1600", "--screenshot=" + shot, url)
    if not os.path.exists(shot) or os.path.getsize(shot) == 0:
        fail("no screenshot:\n" + result.stderr.decode(errors="replace"))
    with open(shot, "rb") as f:
        if f.read(8) != b"\x89PNG\r\n\x1a\n":
            fail("the screenshot is no PNG")
    print("opened without script errors, screenshot kept")


def main():
    if len(sys.argv) < 3:
        fail("usage: html-report-check.py valid|dot|browser FILE [DIR]")
    command, path = sys.argv[1], sys.argv[2]
    work = sys.argv[3] if len(sys.argv) > 3 else os.path.dirname(os.path.abspath(path))
    if command == "valid":
        check_valid(path, work)
    elif command == "dot":
        check_dot(path, work)
    elif command == "browser":
        check_browser(path, work)
    else:
        fail("unknown check " + command)


main()
