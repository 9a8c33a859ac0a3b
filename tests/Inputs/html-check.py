"""Independent checks of an HTML report, shared by the report tests.

  html-check.py valid FILE
      FILE is well-formed XML, and once its embedded SVG pictures (elements in
      the SVG namespace, which no XHTML 1.0 DTD declares) are taken out, valid
      against XHTML 1.0 Strict by xmllint with the local DTDs (no network).
      Each picture must be an svg element inside a div or a span.  Prints "valid, N
      pictures".
  html-check.py strip-svg IN OUT
      OUT is IN without its svg elements, for xmllint.
  html-check.py outline FILE
      one line per element of the report's head and per diagnostic element,
      for FileCheck.
  html-check.py dot FILE
      every "pre" or "span" with class "source" that holds a dot graph is
      rendered by dot -Tsvg, and every one that holds a JSON object (a graph's
      SARIF form) parses as strict JSON with "nodes" and "edges" arrays; no
      HTML-like label of a dot text has layout whitespace (a line break and
      indentation beside a tag, which dot draws as text that pads the cell); prints
      "N dot texts rendered, M SARIF graphs parsed, L HTML-like labels".
  html-check.py browser FILE DIR
      opens FILE as XHTML in headless Chromium with a fresh profile in DIR and
      no network; fails on any uncaught script error and prints every other
      console message as "console: ..."; when the page has the navigation
      script, checks that it ran (the first focus id is selected), that "j"
      steps through the focus ids and wraps from the last to the first and "k"
      from the first to the last, opens every
      state diagram with the navigation keys and checks that its computed
      background is opaque; checks that the description of every graph shown
      appears once among the page's headings and picture texts; keeps a
      screenshot as DIR/report.png.  Prints "opened without script errors, N
      state diagrams opaque, M graph descriptions once, screenshot kept".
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
    sys.stderr.write("html-check: %s\n" % message)
    sys.exit(1)


def run(argv, **kwargs):
    try:
        return subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE, **kwargs)
    except FileNotFoundError:
        fail("%s is not installed" % argv[0])


def parse(path):
    try:
        return ET.parse(path)
    except ET.ParseError as e:
        fail("not well-formed: %s" % e)


def check_valid(path, work):
    tree = parse(path)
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
    os.remove(stripped)
    if result.returncode != 0:
        fail("not valid XHTML 1.0 Strict:\n" + result.stderr.decode(errors="replace"))
    print("valid, %d pictures" % pictures)


def strip_svg(src, dst):
    text = open(src, encoding="utf-8").read()
    text = re.sub(r"<svg\b.*?</svg>", "", text, flags=re.S)
    open(dst, "w", encoding="utf-8").write(text)


def tag(e):
    return e.tag.replace(XHTML, "").replace(SVG, "")


def outline(src):
    root = parse(src).getroot()
    head = root.find(XHTML + "head")
    for child in head:
        print("head %s %s" % (tag(child), child.get("href") or child.get("type") or
                              (child.text or "").strip()))
    body = root.find(XHTML + "body")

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


def html_like_labels(dot_text):
    """The HTML-like label texts of a dot text: '<' ... '>' after "label=",
    with the angle brackets balanced."""
    labels = []
    for m in re.finditer(r"\blabel=<", dot_text):
        depth, i = 1, m.end()
        while i < len(dot_text) and depth:
            depth += {"<": 1, ">": -1}.get(dot_text[i], 0)
            i += 1
        labels.append(dot_text[m.end():i - 1])
    return labels


def check_label_whitespace(label):
    # A line break with indentation next to a tag is layout whitespace: dot
    # takes it for text, which takes room and pads the cell.  (A cell whose
    # text is one space, a spacer, is content.)
    if re.search(r">[ \t]*\n\s*|\s*\n[ \t]*<", label):
        fail("layout whitespace in an HTML-like label:\n" + label)


def source_texts(tree):
    for e in tree.iter():
        if e.tag in (XHTML + "pre", XHTML + "span") and e.get("class") == "source":
            yield "".join(e.itertext())


def check_dot(path, work):
    tree = parse(path)
    count = graphs = labels = 0
    for text in source_texts(tree):
        if text.lstrip().startswith("{"):
            check_sarif_graph(text)
            graphs += 1
            continue
        if not re.match(r"\s*digraph\b", text):
            continue
        result = run(["dot", "-Tsvg"], input=text.encode())
        if result.returncode != 0 or b"<svg" not in result.stdout:
            fail("dot refused:\n%s\n%s" % (text, result.stderr.decode(errors="replace")))
        count += 1
        for label in html_like_labels(text):
            check_label_whitespace(label)
            labels += 1
    print("%d dot texts rendered, %d SARIF graphs parsed, %d HTML-like labels" % (
        count, graphs, labels))


def chromium(work, *args):
    profile = os.path.join(work, "profile")
    shutil.rmtree(profile, ignore_errors=True)
    os.makedirs(profile)
    argv = ["chromium", "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
            "--disable-background-networking", "--disable-component-update", "--disable-sync",
            "--user-data-dir=" + profile, "--host-resolver-rules=MAP * ~NOTFOUND"]
    if os.geteuid() == 0:
        argv.append("--no-sandbox")
    # Chromium keeps crash reports and settings under the home directory, and
    # falls back to TMPDIR without one (the tests run without HOME): both go in
    # the profile, which is removed afterwards.
    env = dict(os.environ, HOME=profile, XDG_CONFIG_HOME=os.path.join(profile, "config"),
               XDG_CACHE_HOME=os.path.join(profile, "cache"))
    try:
        return run(argv + list(args), timeout=120, env=env)
    finally:
        shutil.rmtree(profile, ignore_errors=True)


# Run after the page's own load handler: opens every state diagram with the
# navigation key "j" and records its computed background, checks that the
# keys select each focus id in turn and wrap at both ends, and counts where
# each graph's description is shown (headings and picture texts).  The
# findings go into a pre element that the DOM dump carries out.
PROBE = r"""
window.addEventListener('load', function () {
  var lines = [];
  if (typeof focus_ids != 'undefined') {
    var seen = {};
    // The index of the one selected focus id; -1 for none, -2 for several.
    var selected_idx = function () {
      var found = -1;
      for (var q = 0; q < focus_ids.length; q++) {
        var e = document.getElementById(focus_ids[q]);
        if (e && e.classList.contains('selected'))
          found = found == -1 ? q : -2;
      }
      return found;
    };
    var steps = [];
    // An id whose element is not in the page (a buffered diagnostic that
    // was cleared keeps its id) is a step that selects nothing.
    var step = function (key, idx) {
      var wanted = document.getElementById(focus_ids[idx]) ? idx : -1;
      var got = selected_idx();
      if (got != wanted)
        steps.push(key + ' selected ' + got + ' instead of ' + wanted);
    };
    // One press more than there are ids: the last goes back to the first.
    for (var i = 0; i <= focus_ids.length; i++) {
      if (focus_ids.length)
        step(i == 0 ? 'load' : 'j', i % focus_ids.length);
      var shown = document.querySelectorAll('.state-diagram');
      for (var j = 0; j < shown.length; j++) {
        var d = shown[j];
        if (getComputedStyle(d).visibility == 'visible' && !seen[d.id]) {
          seen[d.id] = true;
          lines.push('diagram ' + d.id + ' ' + getComputedStyle(d).backgroundColor);
        }
      }
      document.dispatchEvent(new KeyboardEvent('keydown', {key: 'j'}));
    }
    if (focus_ids.length) {
      // From the second id (the first with one id) back to the first, then
      // on to the last.
      document.dispatchEvent(new KeyboardEvent('keydown', {key: 'k'}));
      step('k', 0);
      document.dispatchEvent(new KeyboardEvent('keydown', {key: 'k'}));
      step('k', focus_ids.length - 1);
    }
    lines.push('navigation ' + (steps.length ? steps.join('; ') : 'wraps'));
    var all = document.querySelectorAll('.state-diagram');
    for (var k = 0; k < all.length; k++)
      if (!seen[all[k].id])
        lines.push('diagram ' + all[k].id + ' never-opened');
  }
  var graphs = document.querySelectorAll('.velk-directed-graph');
  for (var g = 0; g < graphs.length; g++) {
    var heads = graphs[g].getElementsByTagName('h2');
    var texts = graphs[g].getElementsByTagNameNS('http://www.w3.org/2000/svg', 'text');
    var shown_texts = [];
    for (var h = 0; h < heads.length; h++) shown_texts.push(heads[h].textContent.trim());
    for (var t = 0; t < texts.length; t++) shown_texts.push(texts[t].textContent.trim());
    for (var h = 0; h < heads.length; h++) {
      var wanted = heads[h].textContent.trim(), n = 0;
      for (var s = 0; s < shown_texts.length; s++)
        if (shown_texts[s] == wanted) n++;
      lines.push('description ' + JSON.stringify(wanted) + ' ' + n);
    }
  }
  var out = document.createElementNS('http://www.w3.org/1999/xhtml', 'pre');
  out.setAttribute('id', 'html-check-probe');
  out.textContent = '\n' + lines.join('\n') + '\n';
  document.body.appendChild(out);
});
"""


def opaque(color):
    m = re.match(r"rgba?\(([^)]*)\)", color)
    if not m:
        return False
    parts = [p.strip() for p in m.group(1).split(",")]
    return len(parts) == 3 or (len(parts) == 4 and float(parts[3]) == 1.0)


def check_browser(path, work):
    os.makedirs(work, exist_ok=True)
    tree = parse(path)
    has_navigation = any(e.tag == XHTML + "script" and "focus_ids" in "".join(e.itertext())
                         for e in tree.iter())
    # The page as it is, and a copy with the probe: the XML parser reads a
    # page by its name, ".xhtml" is XHTML.
    page = os.path.join(work, "report.xhtml")
    shutil.copyfile(path, page)
    body = tree.getroot().find(XHTML + "body")
    probe = ET.SubElement(body, XHTML + "script", {"type": "text/javascript"})
    probe.text = PROBE
    ET.register_namespace("", XHTML[1:-1])
    ET.register_namespace("svg", SVG[1:-1])
    probed = os.path.join(work, "probed.xhtml")
    tree.write(probed, encoding="utf-8", xml_declaration=True)

    result = chromium(work, "--enable-logging=stderr", "--v=0", "--dump-dom",
                      "file://" + os.path.abspath(probed))
    log = result.stderr.decode(errors="replace")
    console = [line for line in log.splitlines() if "CONSOLE" in line]
    errors = [line for line in console if "Uncaught" in line]
    if errors:
        fail("script errors:\n" + "\n".join(errors))
    if result.returncode != 0:
        fail("chromium failed (%d):\n%s" % (result.returncode, log))
    for line in console:
        print("console: " + line)
    dom = result.stdout.decode(errors="replace")
    if has_navigation and not re.search(r'class="[^"]*\bselected\b', dom):
        fail("the navigation script selected nothing")
    m = re.search(r'<pre id="html-check-probe">(.*?)</pre>', dom, flags=re.S)
    if not m:
        fail("the probe did not run")
    diagrams = descriptions = 0
    navigated = False
    for line in m.group(1).strip().splitlines():
        word, rest = line.split(" ", 1)
        if word == "diagram":
            ident, background = rest.split(" ", 1)
            if not opaque(background):
                fail("state diagram %s opened over a background %s" % (ident, background))
            diagrams += 1
        elif word == "navigation":
            if rest != "wraps":
                fail("navigation keys: " + rest)
            navigated = True
        elif word == "description":
            text, count = rest.rsplit(" ", 1)
            if count != "1":
                fail("graph description %s shown %s times" % (text, count))
            descriptions += 1
    if has_navigation and not navigated:
        fail("the navigation keys were not tried")

    shot = os.path.join(work, "report.png")
    result = chromium(work, "--window-size=1280,1600", "--screenshot=" + shot,
                      "file://" + os.path.abspath(page))
    if not os.path.exists(shot) or os.path.getsize(shot) == 0:
        fail("no screenshot:\n" + result.stderr.decode(errors="replace"))
    with open(shot, "rb") as f:
        if f.read(8) != b"\x89PNG\r\n\x1a\n":
            fail("the screenshot is no PNG")
    os.remove(probed)
    print("opened without script errors, %d state diagrams opaque, %d graph descriptions once, "
          "screenshot kept" % (diagrams, descriptions))


def main():
    if len(sys.argv) < 3:
        fail("usage: html-check.py valid|strip-svg|outline|dot|browser FILE [DIR|OUT]")
    command, path = sys.argv[1], sys.argv[2]
    extra = sys.argv[3] if len(sys.argv) > 3 else None
    work = extra or os.path.dirname(os.path.abspath(path))
    if command == "valid":
        check_valid(path, work)
    elif command == "strip-svg":
        strip_svg(path, extra)
    elif command == "outline":
        outline(path)
    elif command == "dot":
        check_dot(path, work)
    elif command == "browser":
        check_browser(path, work)
    else:
        fail("unknown check " + command)


main()
