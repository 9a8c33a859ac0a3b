"""Checks SARIF logs with independent tools and prints their content as tables.

  sarif-check.py --schema S --multitool M validate FILE...
      Each FILE must parse as strict JSON (no duplicate keys, no bare control
      characters), validate against the SARIF 2.1.0 JSON schema S (a 2.2 log
      apart from its "version" member, which that schema fixes), and, when
      its version is 2.1.0, get no error- or warning-level result from the
      reference validator M.  Prints "FILE: valid" for each.
  sarif-check.py ... table FILE
      Prints one line per rule, result, location, relationship, fix,
      artifact, logical location, notification and graph, for FileCheck.
  sarif-check.py ... snippets FILE
      Prints the run's "columnKind", then for every region of the log (of
      result, related and thread-flow locations, annotations and the deleted
      regions of fixes) the text that the reference tool quotes for it: each
      region becomes the location of a result of its own in a copy of the
      log, and the tool's region-snippet insertion fills them in.
  sarif-check.py ... element DEFINITION FILE...
      Each FILE must hold one JSON value (strict) that follows the schema's
      definition DEFINITION (such as "graph").
"""
import argparse
import json
import os
import subprocess
import sys
import tempfile

import jsonschema


def strict_load(path):
    def no_duplicates(pairs):
        keys = [k for k, _ in pairs]
        dup = {k for k in keys if keys.count(k) > 1}
        if dup:
            raise ValueError("duplicate keys %s" % sorted(dup))
        return dict(pairs)

    with open(path, "rb") as f:
        text = f.read().decode("utf-8")
    return json.loads(text, object_pairs_hook=no_duplicates, strict=True)


# Warnings of the reference validator that a log may keep, with the reason:
# SARIF2005 asks for the tool's version and information URI, which a log
# holds only when the client gave them (without version information the
# driver has only its name).
ALLOWED_WARNINGS = {
    "SARIF2005": lambda log: "version" not in log["runs"][0]["tool"]["driver"],
}


def run_multitool(multitool, path, log):
    with tempfile.TemporaryDirectory() as out_dir:
        out = os.path.join(out_dir, "validation.sarif")
        proc = subprocess.run([multitool, "validate", path, "-o", out,
                               "--level", "Error;Warning;Note", "--kind", "Fail"],
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        if not os.path.exists(out):
            return ["the validator wrote no log (status %d): %s"
                    % (proc.returncode, proc.stdout.decode(errors="replace"))]
        report = strict_load(out)
    problems = []
    for run in report.get("runs", []):
        for notification in run.get("invocations", [{}])[0].get(
                "toolExecutionNotifications", []):
            if notification.get("level", "warning") in ("error", "warning"):
                problems.append("validator: " + notification["message"].get("text", ""))
        for result in run.get("results", []):
            level = result.get("level", "warning")
            allowed = ALLOWED_WARNINGS.get(result.get("ruleId"))
            if level == "warning" and allowed and allowed(log):
                continue
            if level in ("error", "warning"):
                message = result.get("message", {})
                text = message.get("text") or " ".join(message.get("arguments", []))
                problems.append("%s %s: %s" % (level, result.get("ruleId"), text))
    return problems


STATE_GRAPH = "velk/diagnostics/paths/event/state_graph"


def state_graphs(log):
    """Yields (path, graph) for each state graph of a thread-flow location."""
    for r, run in enumerate(log.get("runs", [])):
        for i, result in enumerate(run.get("results", [])):
            for c, code_flow in enumerate(result.get("codeFlows", [])):
                for t, thread_flow in enumerate(code_flow.get("threadFlows", [])):
                    for l, location in enumerate(thread_flow.get("locations", [])):
                        properties = location.get("properties", {})
                        if STATE_GRAPH in properties:
                            yield (["runs", r, "results", i, "codeFlows", c, "threadFlows", t,
                                    "locations", l, "properties", STATE_GRAPH],
                                   properties[STATE_GRAPH])


def load_schema(path):
    with open(path) as f:
        schema = json.load(f)
    validator_class = jsonschema.validators.validator_for(schema)
    validator_class.check_schema(schema)
    return schema, validator_class


def definition_validator(schema, validator_class, definition):
    """A validator of the schema's definition DEFINITION (such as "graph")."""
    return validator_class({"$schema": schema.get("$schema"),
                            "definitions": schema["definitions"],
                            "$ref": "#/definitions/" + definition})


def schema_problems(errors):
    return ["schema: %s at %s" % (e.message, "/".join(map(str, e.path))) for e in errors]


def check_files(paths, check, valid_text):
    """Loads each file strictly and prints the problems CHECK (path, value)
    finds in it, or VALID_TEXT after its name; 1 when any file failed."""
    failed = False
    for path in paths:
        try:
            value = strict_load(path)
        except ValueError as e:
            print("%s: not strict JSON: %s" % (path, e))
            failed = True
            continue
        problems = check(path, value)
        for p in problems:
            print("%s: %s" % (path, p))
        if problems:
            failed = True
        else:
            print("%s: %s" % (os.path.basename(path), valid_text))
    return 1 if failed else 0


def validate(args):
    schema, validator_class = load_schema(args.schema)
    validator = validator_class(schema)
    # A property bag may hold anything, so the state graphs that events carry
    # in theirs are checked against the schema's own graph definition.
    graph_validator = definition_validator(schema, validator_class, "graph")

    def check(path, log):
        errors = sorted(validator.iter_errors(log), key=lambda e: list(e.path))
        if log.get("version") == "2.2":
            # The 2.1.0 schema knows only its own version; everything else in
            # a 2.2 log must still follow it.
            errors = [e for e in errors if list(e.path) != ["version"]]
        for where, graph in state_graphs(log):
            for e in graph_validator.iter_errors(graph):
                errors.append(e)
                e.path.extendleft(reversed(where))
        problems = schema_problems(errors)
        if log.get("version") == "2.1.0":
            problems += run_multitool(args.multitool, path, log)
        return problems

    return check_files(args.files, check, "valid")


def region_text(region):
    if region is None:
        return "-"
    text = "%s:%s" % (region.get("startLine"), region.get("startColumn", "_"))
    text += "-%s:%s" % (region.get("endLine", "="), region.get("endColumn", "_"))
    return text


def physical_text(location):
    physical = location.get("physicalLocation")
    if not physical:
        return "no-physical"
    artifact = physical["artifactLocation"]
    text = artifact["uri"] + ("@" + artifact["uriBaseId"] if "uriBaseId" in artifact else "")
    text += " " + region_text(physical.get("region"))
    context = physical.get("contextRegion")
    if context:
        text += " context=%s" % region_text(context)
        if "snippet" in context:
            text += " snippet=%s" % json.dumps(context["snippet"]["text"])
            if "rendered" in context["snippet"]:
                text += " rendered=%s" % json.dumps(context["snippet"]["rendered"]["text"])
    return text


def location_lines(prefix, location):
    out = ["%s %s" % (prefix, physical_text(location))]
    extras = []
    if "id" in location:
        extras.append("id=%d" % location["id"])
    if "message" in location:
        extras.append("message=%s" % json.dumps(location["message"]["text"]))
    for key, value in location.get("properties", {}).items():
        extras.append("%s=%s" % (key, json.dumps(value)))
    for logical in location.get("logicalLocations", []):
        extras.append("logical=%d:%s" % (logical["index"], logical.get("fullyQualifiedName")))
    if extras:
        out[0] += " " + " ".join(extras)
    for annotation in location.get("annotations", []):
        out.append("  annotation %s %s" % (region_text(annotation),
                                          json.dumps(annotation["message"]["text"])))
    for relationship in location.get("relationships", []):
        out.append("  relationship target=%d kinds=%s" % (relationship["target"],
                                                          ",".join(relationship["kinds"])))
    return out


def graph_lines(prefix, graph):
    out = ["%s description=%s properties=%s" % (
        prefix, json.dumps(graph.get("description", {}).get("text")),
        json.dumps(graph.get("properties", {}), sort_keys=True))]
    def node_lines(indent, node):
        out.append("%snode %s label=%s properties=%s" % (
            indent, node["id"], json.dumps(node.get("label", {}).get("text")),
            json.dumps(node.get("properties", {}), sort_keys=True)))
        for child in node.get("children", []):
            node_lines(indent + "  ", child)

    for node in graph["nodes"]:
        node_lines("  ", node)
    for edge in graph["edges"]:
        out.append("  edge %s %s->%s" % (edge["id"], edge["sourceNodeId"], edge["targetNodeId"]))
    return out


def table(args):
    log = strict_load(args.files[0])
    print("log version=%s schema=%s" % (log["version"], log["$schema"]))
    run = log["runs"][0]
    print("run members=%s" % ",".join(run.keys()))
    driver = run["tool"]["driver"]
    print("driver name=%s fullName=%s version=%s informationUri=%s" % (
        driver.get("name"), driver.get("fullName"), driver.get("version"),
        driver.get("informationUri")))
    for extension in run["tool"].get("extensions", []):
        print("extension name=%s fullName=%s version=%s" % (
            extension.get("name"), extension.get("fullName"), extension.get("version")))
    for rule in driver["rules"]:
        print("rule %s helpUri=%s" % (rule["id"], rule.get("helpUri")))
    for taxonomy in run.get("taxonomies", []):
        print("taxonomy %s %s %s" % (taxonomy["name"], taxonomy["version"],
                                     taxonomy["organization"]))
        for taxon in taxonomy["taxa"]:
            print("  taxon %s %s" % (taxon["id"], taxon["helpUri"]))
    for invocation in run["invocations"]:
        print("invocation success=%s arguments=%s workingDirectory=%s properties=%s" % (
            json.dumps(invocation["executionSuccessful"]),
            json.dumps(invocation.get("arguments")),
            "yes" if "workingDirectory" in invocation else "no",
            json.dumps(invocation.get("properties"))))
        for notification in invocation["toolExecutionNotifications"]:
            frames = notification.get("properties", {}).get("velk/backtrace", {}).get("frames")
            print("  notification level=%s message=%s locations=%d related=%d" % (
                notification["level"], json.dumps(notification["message"]["text"]),
                len(notification["locations"]), len(notification.get("relatedLocations", []))))
            for frame in frames or []:
                print("    frame %s %s %s:%s" % (frame["pc"], frame.get("function"),
                                                frame.get("filename"), frame["lineno"]))
    if "originalUriBaseIds" in run:
        print("base PWD=%s" % run["originalUriBaseIds"]["PWD"].get("uri"))
    for artifact in run["artifacts"]:
        location = artifact["location"]
        contents = artifact.get("contents", {}).get("text")
        print("artifact %s%s roles=%s language=%s contents=%s" % (
            location["uri"], "@" + location["uriBaseId"] if "uriBaseId" in location else "",
            ",".join(artifact.get("roles", [])) or "-", artifact.get("sourceLanguage"),
            json.dumps(contents)))
    for i, result in enumerate(run["results"]):
        print("result %d rule=%s level=%s message=%s taxa=%s properties=%s" % (
            i, result["ruleId"], result.get("level"), json.dumps(result["message"]["text"]),
            ",".join("%s/%s" % (t["id"], t["toolComponent"]["name"])
                     for t in result.get("taxa", [])) or "-",
            json.dumps(result.get("properties"), sort_keys=True)))
        for location in result["locations"]:
            for line in location_lines("  location", location):
                print(line)
        for location in result.get("relatedLocations", []):
            for line in location_lines("  related", location):
                print(line)
        for fix in result.get("fixes", []):
            print("  fix description=%s" % json.dumps(fix.get("description", {}).get("text")))
            for change in fix["artifactChanges"]:
                for replacement in change["replacements"]:
                    print("    replace %s %s with %s" % (
                        change["artifactLocation"]["uri"],
                        region_text(replacement["deletedRegion"]),
                        json.dumps(replacement["insertedContent"]["text"])))
        for code_flow in result.get("codeFlows", []):
            for thread_flow in code_flow["threadFlows"]:
                print("  thread %s" % thread_flow["id"])
                for flow_location in thread_flow["locations"]:
                    print("    event order=%d nesting=%d kinds=%s" % (
                        flow_location["executionOrder"], flow_location["nestingLevel"],
                        ",".join(flow_location.get("kinds", [])) or "-"))
                    for line in location_lines("      at", flow_location["location"]):
                        print(line)
                    properties = dict(flow_location.get("properties", {}))
                    if STATE_GRAPH in properties:
                        for line in graph_lines("      state", properties.pop(STATE_GRAPH)):
                            print("      " + line if line.startswith("  ") else line)
                    if properties:
                        print("      properties=%s" % json.dumps(properties, sort_keys=True))
        for graph in result.get("graphs", []):
            for line in graph_lines("  graph", graph):
                print(line)
    for i, logical in enumerate(run.get("logicalLocations", [])):
        print("logical %d index=%d name=%s fqn=%s decorated=%s kind=%s parent=%s" % (
            i, logical["index"], logical.get("name"), logical.get("fullyQualifiedName"),
            logical.get("decoratedName"), logical.get("kind"), logical.get("parentIndex")))
    for graph in run.get("graphs", []):
        for line in graph_lines("graph", graph):
            print(line)
    return 0


def region_places(log):
    """Yields (label, artifact location, region) for every region of the log."""
    run = log["runs"][0]

    def of_location(label, location):
        physical = location.get("physicalLocation")
        if not physical:
            return
        artifact = physical["artifactLocation"]
        if "region" in physical:
            yield label, artifact, physical["region"]
        for k, annotation in enumerate(location.get("annotations", [])):
            yield "%s annotation %d" % (label, k), artifact, annotation

    for i, result in enumerate(run["results"]):
        for j, location in enumerate(result["locations"]):
            yield from of_location("result %d location %d" % (i, j), location)
        for j, location in enumerate(result.get("relatedLocations", [])):
            yield from of_location("result %d related %d" % (i, j), location)
        for code_flow in result.get("codeFlows", []):
            for thread_flow in code_flow["threadFlows"]:
                for flow_location in thread_flow["locations"]:
                    yield from of_location("result %d event %d" % (
                        i, flow_location["executionOrder"]), flow_location["location"])
        for j, fix in enumerate(result.get("fixes", [])):
            for change in fix["artifactChanges"]:
                for k, replacement in enumerate(change["replacements"]):
                    yield ("result %d fix %d deleted %d" % (i, j, k), change["artifactLocation"],
                           replacement["deletedRegion"])


def snippets(args):
    log = strict_load(args.files[0])
    run = log["runs"][0]
    print("run columnKind=%s" % run.get("columnKind"))
    places = list(region_places(log))
    copy = json.loads(json.dumps(log))
    copy_run = copy["runs"][0]
    copy_run["results"] = []
    for label, artifact, region in places:
        bare = {k: v for k, v in region.items()
                if k in ("startLine", "startColumn", "endLine", "endColumn")}
        copy_run["results"].append({
            "ruleId": "region", "message": {"text": label},
            "locations": [{"physicalLocation": {"artifactLocation": artifact,
                                                "region": bare}}]})
    with tempfile.TemporaryDirectory() as out_dir:
        source = os.path.join(out_dir, "regions.sarif")
        out = os.path.join(out_dir, "snippets.sarif")
        with open(source, "w") as f:
            json.dump(copy, f)
        proc = subprocess.run([args.multitool, "rewrite", source, "--insert", "RegionSnippets",
                               "-o", out, "--log", "ForceOverwrite"],
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        if proc.returncode != 0 or not os.path.exists(out):
            print("the reference tool failed (status %d): %s"
                  % (proc.returncode, proc.stdout.decode(errors="replace")))
            return 1
        filled = strict_load(out)
    for result in filled["runs"][0]["results"]:
        region = result["locations"][0]["physicalLocation"]["region"]
        snippet = region.get("snippet")
        print("%s %s snippet=%s" % (result["message"]["text"], region_text(region),
                                    json.dumps(snippet["text"], ensure_ascii=False)
                                    if snippet else "none"))
    return 0


def element(args):
    schema, validator_class = load_schema(args.schema)
    definition, files = args.files[0], args.files[1:]
    validator = definition_validator(schema, validator_class, definition)
    return check_files(files, lambda path, value: schema_problems(
        sorted(validator.iter_errors(value), key=lambda e: list(e.path))),
        "valid " + definition)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--schema", required=True)
    parser.add_argument("--multitool", required=True)
    parser.add_argument("mode", choices=["validate", "table", "snippets", "element"])
    parser.add_argument("files", nargs="+")
    args = parser.parse_args()
    return {"validate": validate, "table": table, "snippets": snippets,
            "element": element}[args.mode](args)


if __name__ == "__main__":
    sys.exit(main())
