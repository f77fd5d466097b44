#!/usr/bin/env python3
"""Times whole-folder transfers against shell loops of single-file commands on the same emulator.

usage: tree_bench.py <build dir> [entries] [runs] [latency ms]

A folder of `entries` files of 4 KiB (distinct content) goes up and comes back against an emulator that
holds every request for `latency` ms (default 30):
- upload:   `lvc file upload-dir` (8 jobs, and 32 jobs) vs a shell loop of `lvc file create-file` and
            `xargs -P8 lvc file create-file` (the same concurrency as the default jobs)
- download: `lvc file download-dir` (8 jobs) vs a shell loop and `xargs -P8` of `lvc file download`
- re-run:   `lvc file upload-dir` on the unchanged folder (sends no content)
Each upload runs against a fresh emulator, so no run finds its content already stored. Reports median
seconds, files per second, the ratios, the floor the latency sets (round trips per file x latency / jobs)
and the peak memory of upload-dir; with LVC_BENCH_ROWS set, the figures go to the table of bench_table.py.
"""
import os, shutil, statistics, subprocess, sys, tempfile, time

from bench_table import add_row

# Round trips of one new file through upload-dir: registration, upload_init, one part, upload_finish.
UPLOAD_TRIPS = 4
# Of one file through download-dir: the download address and the body.
DOWNLOAD_TRIPS = 2


class Emulator:
    def __init__(self, binary, latency):
        self.proc = subprocess.Popen([binary, "--port", "0", "--latency-ms", str(latency)], stdout=subprocess.PIPE,
                                     text=True)
        self.url = self.proc.stdout.readline().split()[-1]

    def stop(self):
        self.proc.terminate()
        self.proc.wait()


def timed(argv, env, shell=False):
    """Runs argv; returns (seconds, peak RSS MiB of the slowest child)."""
    start = time.perf_counter()
    proc = subprocess.Popen(argv, env=env, shell=shell, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    err = proc.stderr.read()
    _, status, usage = os.wait4(proc.pid, 0)
    seconds = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"{argv if not shell else argv[:200]} failed: {err.decode(errors='replace')[-2000:]}")
    return seconds, usage.ru_maxrss / 1024


def make_tree(root, entries):
    os.makedirs(root)
    for i in range(entries):
        sub = os.path.join(root, f"d{i % 10}")
        os.makedirs(sub, exist_ok=True)
        with open(os.path.join(sub, f"f{i:05}.bin"), "wb") as f:
            f.write(i.to_bytes(8, "little") * 512)


def lvc_env(work, emu):
    return dict(os.environ, HOME=work, LVC_CONFIG_DIR=f"{work}/.lvc", VELORA_API_HOST=emu.url,
                VELORA_USER_CLIENT_ID="emu-user-client-id", VELORA_USER_CLIENT_SECRET="emu-user-client-secret")


def with_emulator(emulator_bin, latency, work, job):
    emu = Emulator(emulator_bin, 0)  # the latency is set once logged in
    try:
        env = lvc_env(work, emu)
        subprocess.run([LVC, "auth", "login", "-u", "emu", "-p", "emu-password"], env=env, check=True,
                       stdout=subprocess.DEVNULL)
        return job(env, emu, latency)
    finally:
        emu.stop()


def set_latency(emu, ms):
    subprocess.run(["curl", "-s", "-X", "POST", "-d", f'{{"latency_ms": {ms}}}', f"{emu.url}/__emulator/latency"],
                   check=True, stdout=subprocess.DEVNULL)


def relative_files(tree):
    out = []
    for dirpath, _, names in os.walk(tree):
        for n in names:
            out.append(os.path.relpath(os.path.join(dirpath, n), tree))
    return sorted(out)


def loop_script(files, tree, parallel, direction, target):
    """A shell pipeline that moves every file with one lvc run each."""
    listing = "\n".join(files)
    if direction == "upload":
        one = f'"{LVC}" file create-file --mount-id 101 --file "{tree}/$0" --fullpath "{target}/$0"'
    else:
        one = f'mkdir -p "$(dirname "{target}/$0")" && "{LVC}" file download --mount-id 101 --fullpath "{tree}/$0" --output "{target}/$0"'
    runner = f"xargs -d '\\n' -P{parallel} -n1 sh -c '{one}'" if parallel > 1 else f"while IFS= read -r f; do sh -c '{one}' \"$f\"; done"
    return f"cat <<'EOF' | {runner}\n{listing}\nEOF\n"


def main():
    global LVC
    build, entries, runs = sys.argv[1], int(sys.argv[2]) if len(sys.argv) > 2 else 1000, int(sys.argv[3]) if len(sys.argv) > 3 else 1
    latency = int(sys.argv[4]) if len(sys.argv) > 4 else 30
    LVC = os.path.abspath(f"{build}/lvc")
    emulator_bin = os.path.abspath(f"{build}/lvc-emulator")
    work = tempfile.mkdtemp(prefix="lvc-tree-bench-")
    try:
        tree = f"{work}/tree"
        make_tree(tree, entries)
        files = relative_files(tree)
        figures = {}

        def record(name, seconds):
            figures.setdefault(name, []).append(seconds)

        def upload_runs(env, emu, latency):
            set_latency(emu, latency)
            s, rss = timed([LVC, "file", "--mount-id", "101", "upload-dir", "--local", tree, "--fullpath", "/up8"], env)
            record("upload-dir --jobs 8", s)
            figures.setdefault("rss", []).append(rss)
            s, _ = timed([LVC, "file", "--mount-id", "101", "upload-dir", "--local", tree, "--fullpath", "/up8"], env)
            record("upload-dir re-run", s)
            # Fresh content for each of the others: nothing may go up instantly.
            set_latency(emu, 0)
            subprocess.run(f'for f in $(find "{tree}" -type f); do printf x >> "$f"; done', shell=True, check=True)
            set_latency(emu, latency)
            s, _ = timed([LVC, "file", "--mount-id", "101", "upload-dir", "--local", tree, "--fullpath", "/up32", "--jobs", "32"], env)
            record("upload-dir --jobs 32", s)
            for parallel, name in ((8, "xargs -P8 create-file"), (1, "shell loop create-file")):
                set_latency(emu, 0)
                subprocess.run(f'for f in $(find "{tree}" -type f); do printf x >> "$f"; done', shell=True, check=True)
                set_latency(emu, latency)
                s, _ = timed(loop_script(files, tree, parallel, "upload", f"/loop{parallel}"), env, shell=True)
                record(name, s)
            # Downloads from what the last loop put up.
            for parallel, name in ((8, "xargs -P8 download"), (1, "shell loop download")):
                target = f"{work}/down{parallel}"
                s, _ = timed(loop_script(files, "/loop1", parallel, "download", target), env, shell=True)
                record(name, s)
            s, _ = timed([LVC, "file", "--mount-id", "101", "download-dir", "--fullpath", "/loop1", "--local", f"{work}/down-dir"], env)
            record("download-dir --jobs 8", s)
            for d in ("down8", "down1", "down-dir"):
                shutil.rmtree(f"{work}/{d}", ignore_errors=True)

        for _ in range(runs):
            with_emulator(emulator_bin, latency, work, upload_runs)

        med = {k: statistics.median(v) for k, v in figures.items()}
        rate = lambda k: entries / med[k]
        for k in sorted(med):
            if k != "rss":
                print(f"{k}: median {med[k]:.2f} s, {rate(k):.1f} files/s", file=sys.stderr)
        up_floor = UPLOAD_TRIPS * latency / 1000 * entries / 8
        down_floor = DOWNLOAD_TRIPS * latency / 1000 * entries / 8
        print(f"upload floor at 8 jobs {up_floor:.2f} s; upload-dir {med['upload-dir --jobs 8'] / up_floor:.2f}x the floor "
              f"(aim <= 1.25); download floor {down_floor:.2f} s; download-dir "
              f"{med['download-dir --jobs 8'] / down_floor:.2f}x the floor")
        print(f"upload-dir vs shell loop {med['shell loop create-file'] / med['upload-dir --jobs 8']:.1f}x faster, "
              f"vs xargs -P8 {med['xargs -P8 create-file'] / med['upload-dir --jobs 8']:.2f}x; --jobs 32 vs shell loop "
              f"{med['shell loop create-file'] / med['upload-dir --jobs 32']:.1f}x (aim >= 30)")
        print(f"download-dir vs shell loop {med['shell loop download'] / med['download-dir --jobs 8']:.1f}x, vs xargs -P8 "
              f"{med['xargs -P8 download'] / med['download-dir --jobs 8']:.2f}x")
        print(f"unchanged re-run {med['upload-dir re-run']:.2f} s; peak memory of upload-dir {max(figures['rss']):.1f} MiB "
              f"(aim < 64)")
        add_row(f"tree: upload-dir of {entries} files vs xargs -P8 create-file", med["upload-dir --jobs 8"],
                med["xargs -P8 create-file"], "s", aim=1.0)
        add_row(f"tree: upload-dir --jobs 32 vs shell loop", med["upload-dir --jobs 32"],
                med["shell loop create-file"], "s", aim=1 / 30)
        add_row(f"tree: download-dir vs xargs -P8 download", med["download-dir --jobs 8"], med["xargs -P8 download"],
                "s", aim=1.0)
        add_row("tree: upload-dir peak memory", max(figures["rss"]), None, "MiB", bound=64)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
