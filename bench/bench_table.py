#!/usr/bin/env python3
"""One table of every benchmark's ratios against its peer.

Each benchmark appends its figures as JSON lines to the file named by LVC_BENCH_ROWS (add_row below);
`scripts/bench` with no argument runs them all and then prints the table:

usage: bench_table.py <rows file> [json benchmark output]

The JSON benchmark's figures are read from the output it printed: its "json-bench-result: " line when
there is one, else its Markdown table.
"""
import json, os, re, sys

ROWS_VARIABLE = "LVC_BENCH_ROWS"
JSON_RESULT_PREFIX = "json-bench-result: "
# Aims of the large-answer benchmark, as lvc / peer (the table form against lvc's own default JSON).
JSON_AIMS = {"default JSON": 0.5, "--jq": 1.0, "-f table": 1.5}


def add_row(what, lvc, peer, unit, aim=None, bound=None, lvc_cpu=None, peer_cpu=None):
    """Records one comparison: aim is the highest lvc/peer ratio that meets it, bound the highest lvc
    figure (for memory); a row with neither only informs."""
    path = os.environ.get(ROWS_VARIABLE)
    if not path:
        return
    row = {"what": what, "lvc": lvc, "peer": peer, "unit": unit, "aim": aim, "bound": bound,
           "lvc_cpu": lvc_cpu, "peer_cpu": peer_cpu}
    with open(path, "a") as f:
        f.write(json.dumps(row, ensure_ascii=False) + "\n")


def json_aim(form):
    return next((aim for prefix, aim in JSON_AIMS.items() if form.startswith(prefix)), None)


def json_rows_from_result(figures):
    rows = []
    for form, f in figures["forms"].items():
        if "peer" in f:
            rows.append({"what": f"JSON output {form} vs curl | {f['peer']}", "lvc": f["lvc_s"], "peer": f["peer_s"],
                         "unit": "s", "aim": json_aim(form), "lvc_cpu": f["lvc_cpu_s"], "peer_cpu": f["peer_cpu_s"]})
        else:
            default = figures["forms"]["default JSON"]
            rows.append({"what": f"JSON output {form} vs lvc default JSON", "lvc": f["lvc_s"],
                         "peer": default["lvc_s"], "unit": "s", "aim": json_aim(form),
                         "lvc_cpu": f["lvc_cpu_s"], "peer_cpu": default["lvc_cpu_s"]})
    peak = max(f["peak_mib"] for f in figures["forms"].values())
    rows.append({"what": f"JSON output peak memory ({figures['answer_mib']} MiB answer)", "lvc": peak,
                 "peer": None, "unit": "MiB", "bound": figures["bound_mib"]})
    rows.append({"what": "logs/lvc.log after one large listing", "lvc": figures["log_kib"], "peer": None,
                 "unit": "KiB", "bound": 1024})
    return rows


def seconds(cell):
    match = re.match(r"\s*([\d.]+) s", cell)
    return float(match.group(1)) if match else None


TABLE_ROW = re.compile(r"^\| (?P<form>.+?) \| (?P<lvc>[\d.]+) s \| (?P<peer>.+?) \| [\d.]+x.*? \| (?P<lvc_cpu>[\d.]+) s \| "
                       r"(?P<peer_cpu>[\d.]+ s|–) \| .*? \| (?P<peak>[\d.]+) MiB \|$")


def json_rows_from_table(text):
    """The Markdown table: | output | lvc | peer | ratio | lvc CPU | peer CPU | CPU ratio | peak memory |,
    whose cells may hold an unescaped "|" inside a jq program."""
    rows, default, peaks = [], None, []
    bound = re.search(r"= (\d+) MiB", text)
    for line in text.splitlines():
        m = TABLE_ROW.match(line.strip())
        if not m:
            continue
        form = m["form"].replace("\\|", "|").replace("`", "")
        lvc, lvc_cpu = float(m["lvc"]), float(m["lvc_cpu"])
        peaks.append(float(m["peak"]))
        if form == "default JSON":
            default = (lvc, lvc_cpu)
        peer = re.search(r"\(`(.*)`\)", m["peer"].replace("\\|", "|"))
        if peer:
            rows.append({"what": f"JSON output {form} vs curl | {peer.group(1)}", "lvc": lvc, "peer": seconds(m["peer"]),
                         "unit": "s", "aim": json_aim(form), "lvc_cpu": lvc_cpu, "peer_cpu": seconds(m["peer_cpu"])})
        elif default:
            rows.append({"what": f"JSON output {form} vs lvc default JSON", "lvc": lvc, "peer": default[0],
                         "unit": "s", "aim": json_aim(form), "lvc_cpu": lvc_cpu, "peer_cpu": default[1]})
    if peaks:
        rows.append({"what": "JSON output peak memory", "lvc": max(peaks), "peer": None, "unit": "MiB",
                     "bound": int(bound.group(1)) if bound else None})
    log = re.search(r"logs/lvc.log after one listing: ([\d.]+) KiB", text)
    if log:
        rows.append({"what": "logs/lvc.log after one large listing", "lvc": float(log.group(1)), "peer": None,
                     "unit": "KiB", "bound": 1024})
    return rows


def json_rows(text):
    for line in text.splitlines():
        if line.startswith(JSON_RESULT_PREFIX):
            return json_rows_from_result(json.loads(line[len(JSON_RESULT_PREFIX):]))
    return json_rows_from_table(text)


def figure(value, unit):
    if value is None:
        return "–"
    return f"{value:.3f} {unit}" if unit == "s" else f"{value:.1f} {unit}"


def verdict(row):
    """(ratio text, aim text, met text) of one row."""
    ratio = row["lvc"] / row["peer"] if row.get("peer") else None
    ratio_text = f"{ratio:.2f}x" if ratio is not None else "–"
    if row.get("aim") is not None and ratio is not None:
        return ratio_text, f"≤ {row['aim']:.2f}x", "met" if ratio <= row["aim"] else "NOT met"
    if row.get("bound") is not None:
        return ratio_text, f"≤ {row['bound']} {row['unit']}", "met" if row["lvc"] <= row["bound"] else "NOT met"
    return ratio_text, "–", "–"


def cpu_ratio(row):
    if row.get("lvc_cpu") is None or not row.get("peer_cpu"):
        return "–"
    return f"{row['lvc_cpu'] / row['peer_cpu']:.2f}x"


def print_table(rows):
    print("| what | lvc | peer | ratio | CPU ratio | aim | met |")
    print("|---|---|---|---|---|---|---|")
    for row in rows:
        ratio, aim, met = verdict(row)
        what = row["what"].replace("|", "\\|")
        print(f"| {what} | {figure(row['lvc'], row['unit'])} | {figure(row.get('peer'), row['unit'])} | "
              f"{ratio} | {cpu_ratio(row)} | {aim} | {met} |")
    missed = sum(1 for row in rows if verdict(row)[2] == "NOT met")
    print(f"{len(rows)} rows, {missed} aims not met; load average at the end: "
          f"{' '.join(f'{x:.2f}' for x in os.getloadavg())} on {os.cpu_count()} CPUs")


def main():
    with open(sys.argv[1]) as f:
        rows = [json.loads(line) for line in f if line.strip()]
    if len(sys.argv) > 2:
        with open(sys.argv[2]) as f:
            rows += json_rows(f.read())
    print_table(rows)


if __name__ == "__main__":
    main()
