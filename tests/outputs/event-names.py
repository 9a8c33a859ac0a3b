"""Prints the function that each event of an execution path is in, one line
per event ("event N: NAME", "-" for none), as a SARIF log or an HTML report
gives it, so that the two can be compared.

  event-names.py sarif FILE   the event's logical location in the run's
                              list: its fully qualified name, else its name
  event-names.py html FILE    the name in the header of the event's range
"""
import json
import re
import sys
import xml.etree.ElementTree as ET

NS = "{http://www.w3.org/1999/xhtml}"


def sarif_names(path):
    run = json.load(open(path, encoding="utf-8"))["runs"][0]
    listed = run.get("logicalLocations", [])
    events = {}
    for result in run["results"]:
        for code_flow in result.get("codeFlows", []):
            for thread_flow in code_flow["threadFlows"]:
                for flow_location in thread_flow["locations"]:
                    name = "-"
                    logical = flow_location["location"].get("logicalLocations")
                    if logical:
                        entry = listed[logical[0]["index"]]
                        name = entry.get("fullyQualifiedName") or entry.get("name")
                    events[flow_location["executionOrder"]] = name
    return [events[k] for k in sorted(events)]


def html_names(path):
    root = ET.parse(path).getroot()
    events = {}
    for td in root.iter(NS + "td"):
        if td.get("class") != "event-range":
            continue
        name = "-"
        for span in td.iter(NS + "span"):
            if span.get("class") == "funcname":
                name = "".join(span.itertext())[:-len(": ")]
            match = re.fullmatch(r".*-event-(\d+)", span.get("id") or "")
            if span.get("class") == "event" and match:
                events[int(match.group(1)) + 1] = name
    return [events[k] for k in sorted(events)]


def main():
    mode, path = sys.argv[1:]
    names = sarif_names(path) if mode == "sarif" else html_names(path)
    for i, name in enumerate(names):
        print("event %d: %s" % (i + 1, name))


if __name__ == "__main__":
    main()
