#!/usr/bin/env python3
"""Times `lvc file ls` of one large folder against curl of the same address piped into jq.

usage: json_bench.py <build dir> [entries] [runs]

The emulator generates a folder of <entries> files and answers the listing once; a minimal loopback server
then replays that answer, so that the timings measure the clients rather than the emulator building a
large answer. lvc (bearer mode) lists the folder in one page in each output form through its real
transport, and curl fetches the same address with the same headers, piped into jq with the same program. Runs
alternate between lvc and its peer so that both see the same load. Before timing, the outputs are
compared: byte for byte where both promise the same bytes (the jq programs), as JSON values where the
member order differs by design (the default JSON, which follows the record's declared order, and
--fields). Reports median seconds, the lvc/peer ratio, the peak memory of every run and the size of
logs/lvc.log after one listing. The last line holds the same figures as one JSON object after the prefix
"json-bench-result: " (ratios are lvc / peer, wall and CPU; "of_default_json" for the table form).
"""
import http.server, json, os, statistics, subprocess, sys, tempfile, threading, time, urllib.request

TOKEN = "emu-access-token"
MOUNT = "101"
NAMES = ".list[] | .filename"
SELECT = "[.list[] | select(.filesize > 50000)] | length"
RESULT_PREFIX = "json-bench-result: "


def timed(argv, env=None, shell=False):
    """Runs argv with stdout discarded; returns (seconds, CPU seconds, peak RSS in MiB), counting its children.

    GNU time measures the peak: the resource usage of a child of this process would count the pages it
    shared with this large parent before it started the program."""
    with tempfile.NamedTemporaryFile(mode="r") as peak:
        wrapped = ["/usr/bin/time", "-f", "%U %S %M", "-o", peak.name]
        wrapped += ["sh", "-c", argv] if shell else argv
        start = time.perf_counter()
        proc = subprocess.run(wrapped, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        seconds = time.perf_counter() - start
        if proc.returncode != 0:
            sys.exit(f"failed: {argv}\n{proc.stderr.decode(errors='replace')[-2000:]}")
        user, system, rss = peak.read().split()[-3:]
        return seconds, float(user) + float(system), int(rss) / 1024


def output(argv, env=None, shell=False):
    return subprocess.run(argv, env=env, shell=shell, check=True, capture_output=True).stdout


class Emulator:
    def __init__(self, binary):
        self.proc = subprocess.Popen([binary, "--port", "0"], stdout=subprocess.PIPE, text=True)
        self.url = self.proc.stdout.readline().split()[-1]

    def generate(self, folder, count):
        body = json.dumps({"mount_id": int(MOUNT), "folder": folder, "count": count}).encode()
        req = urllib.request.Request(f"{self.url}/__emulator/generated", data=body, method="POST")
        with urllib.request.urlopen(req) as r:
            json.load(r)

    def stop(self):
        self.proc.terminate()
        self.proc.wait()


class Replay:
    """Answers every GET with one recorded body, over kept-alive HTTP/1.1 on loopback."""

    def __init__(self, body):
        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def do_GET(self):
                self.send_response(200)
                self.send_header("Content-Type", "application/json")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.url = f"http://127.0.0.1:{self.server.server_address[1]}"
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def stop(self):
        self.server.shutdown()


def listing_path(entries):
    return f"/m-api/1/file/ls?fullpath=%2Fbig&mount_id={MOUNT}&size={entries}&start=0"


def curl_command(base, entries):
    return f"curl -s -f -H 'Authorization: Bearer {TOKEN}' -H 'X-Auth-Type: mcp' '{base}{listing_path(entries)}'"


def main():
    build = sys.argv[1]
    entries = int(sys.argv[2]) if len(sys.argv) > 2 else 200000
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 3
    lvc, emulator_bin = (os.path.abspath(f"{build}/{n}") for n in ("lvc", "lvc-emulator"))
    emu = Emulator(emulator_bin)
    try:
        emu.generate("big", entries)
        body = output(curl_command(emu.url, entries), shell=True)
    finally:
        emu.stop()
    replay = Replay(body)
    try:
        with tempfile.TemporaryDirectory(prefix="lvc-json-") as work:
            run(lvc, replay.url, body, entries, runs, work)
    finally:
        replay.stop()


def run(lvc, base, body, entries, runs, work):
    env = dict(os.environ, HOME=work, LVC_CONFIG_DIR=f"{work}/.lvc", VELORA_API_HOST=base,
               VELORA_BEARER_TOKEN=TOKEN, VELORA_USER_CLIENT_ID="emu-user-client-id",
               VELORA_USER_CLIENT_SECRET="emu-user-client-secret")
    ls = [lvc, "file", "ls", "--mount-id", MOUNT, "--fullpath", "/big", "--size", str(entries)]
    curl = curl_command(base, entries)
    log = f"{work}/.lvc/logs/lvc.log"
    lvc_json = output(ls, env=env)
    log_size = os.path.getsize(log)
    forms = [  # name, lvc arguments, peer pipeline or None, how outputs compare
        ("default JSON", [], "jq .", "value"),
        ("--fields filename,filesize", ["--fields", "filename,filesize"],
         "jq '.list |= map({filename, filesize})'", "value"),
        (f"--jq '{NAMES}'", ["--jq", NAMES], f"jq '{NAMES}'", "bytes"),
        (f"--jq '{SELECT}'", ["--jq", SELECT], f"jq '{SELECT}'", "bytes"),
        ("-f table", ["-f", "table"], None, None),
    ]
    for name, args, peer, compare in forms:
        if peer is None:
            continue
        mine = lvc_json if not args else output(ls + args, env=env)
        theirs = output(f"{curl} | {peer}", shell=True)
        same = mine == theirs if compare == "bytes" else json.loads(mine) == json.loads(theirs)
        if not same:
            sys.exit(f"outputs differ for {name}")

    results = {}
    for _ in range(runs):
        for name, args, peer, _ in forms:
            r = results.setdefault(name, {"lvc": [], "peer": [], "rss": [], "lvc_cpu": [], "peer_cpu": []})
            seconds, cpu, rss = timed(ls + args, env=env)
            r["lvc"].append(seconds)
            r["lvc_cpu"].append(cpu)
            r["rss"].append(rss)
            if peer is not None:
                seconds, cpu, _ = timed(f"{curl} | {peer}", shell=True)
                r["peer"].append(seconds)
                r["peer_cpu"].append(cpu)

    figures = summary(results, forms, entries, runs, len(body) / 2**20, log_size)
    print_table(figures)
    print(RESULT_PREFIX + json.dumps(figures, ensure_ascii=False))


def summary(results, forms, entries, runs, mib, log_size):
    """The medians and ratios of every form as one JSON object, for tables that gather several benchmarks."""
    default = statistics.median(results["default JSON"]["lvc"])
    default_cpu = statistics.median(results["default JSON"]["lvc_cpu"])
    out = {"entries": entries, "runs": runs, "answer_mib": round(mib, 1), "bound_mib": round(2 * mib + 32),
           "log_kib": round(log_size / 1024, 1), "forms": {}}
    for name, _, peer, _ in forms:
        r = results[name]
        mine, my_cpu = statistics.median(r["lvc"]), statistics.median(r["lvc_cpu"])
        form = {"lvc_s": round(mine, 3), "lvc_cpu_s": round(my_cpu, 3), "peak_mib": round(max(r["rss"]))}
        if peer is None:
            form.update(of_default_json=round(mine / default, 3), cpu_of_default_json=round(my_cpu / default_cpu, 3))
        else:
            other, other_cpu = statistics.median(r["peer"]), statistics.median(r["peer_cpu"])
            form.update(peer=peer, peer_s=round(other, 3), peer_cpu_s=round(other_cpu, 3),
                        ratio=round(mine / other, 3), cpu_ratio=round(my_cpu / other_cpu, 3))
        out["forms"][name] = form
    return out


def print_table(figures):
    print(f"{figures['entries']} entries, answer {figures['answer_mib']:.1f} MiB; {figures['runs']} runs each, median seconds; "
          f"memory bound 2 x answer + 32 MiB = {figures['bound_mib']} MiB")
    print("Times are wall seconds; CPU is user + system seconds of every process of the run (on a shared, busy")
    print("machine the CPU ratio is the steadier one).")
    print("| output | lvc | curl \\| jq | lvc / peer | lvc CPU | peer CPU | CPU lvc / peer | lvc peak memory |")
    print("|---|---|---|---|---|---|---|---|")
    for name, f in figures["forms"].items():
        if "peer" in f:
            row = (f"{f['peer_s']:.2f} s (`{f['peer']}`)", f"{f['ratio']:.2f}x", f"{f['peer_cpu_s']:.2f} s",
                   f"{f['cpu_ratio']:.2f}x")
        else:
            row = ("–", f"{f['of_default_json']:.2f}x of default JSON", "–",
                   f"{f['cpu_of_default_json']:.2f}x of default JSON")
        print(f"| {name} | {f['lvc_s']:.2f} s | {row[0]} | {row[1]} | {f['lvc_cpu_s']:.2f} s | {row[2]} | {row[3]} | "
              f"{f['peak_mib']} MiB |")
    print(f"logs/lvc.log after one listing: {figures['log_kib']:.1f} KiB")


if __name__ == "__main__":
    main()
