"""Counts the quoted source in a SARIF log and an HTML report: the SARIF
snippets and embedded file contents, and the HTML source cells."""
import json
import sys

sarif = json.load(open(sys.argv[1]))
snippets = contents = 0
for run in sarif["runs"]:
    contents += sum("contents" in a for a in run.get("artifacts", []))
    for result in run.get("results", []):
        for location in result.get("locations", []):
            region = location.get("physicalLocation", {}).get("contextRegion", {})
            snippets += "snippet" in region
            region = location.get("physicalLocation", {}).get("region", {})
            snippets += "snippet" in region
html = open(sys.argv[2]).read()
print("sarif snippets %d, contents %d; html source cells %d"
      % (snippets, contents, html.count('<td class="source">')))
