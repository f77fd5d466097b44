#!/usr/bin/env python3
"""Times lvc's transfers against openssl and curl doing the same work on the same emulator.

usage: transfer_bench.py <build dir> [size MiB] [runs]

- hash:     lvc_sha1_bench vs `openssl dgst -sha1` (file in the page cache for both)
- upload:   `lvc file create-file` (fingerprint, registration, 4 MiB parts, finish) vs `openssl dgst -sha1`
            followed by one curl run sending upload_init, the same parts and upload_finish over one connection
- download: `lvc file download --output` vs `curl -o` from the same download address; each run's wall,
            CPU and system seconds are printed too, and LVC_BASELINE may name another lvc build (an older
            one, say) that then takes its turns beside them
Each upload runs against a fresh emulator, so no run finds its content already stored. lvc and its peer
take turns at going first, and the test file is on disk before the first run, so that neither meets the
write-back of the file or a load the other did not. Reports median wall and CPU seconds (user + system),
the lvc/peer ratios and the peak memory of every run; with LVC_BENCH_ROWS set, the figures are also added
to the table of bench_table.py.
"""
import base64, hashlib, hmac, json, os, resource, statistics, subprocess, sys, tempfile, time, urllib.parse
import urllib.request

from bench_table import add_row

CHUNK = 4 * 1024 * 1024
USER_SECRET = "emu-user-client-secret"
TOKEN = "emu-access-token"


def timed(argv, env=None, stdout=subprocess.DEVNULL):
    """Runs argv; returns (seconds, CPU seconds, peak RSS in MiB, stdout text, system CPU seconds)."""
    start = time.perf_counter()
    proc = subprocess.Popen(argv, env=env, stdout=stdout, stderr=subprocess.PIPE)
    out = proc.stdout.read() if stdout == subprocess.PIPE else b""
    err = proc.stderr.read()
    _, status, usage = os.wait4(proc.pid, 0)
    seconds = time.perf_counter() - start
    proc.returncode = os.waitstatus_to_exitcode(status)
    if proc.returncode != 0:
        sys.exit(f"{argv[0]} failed ({proc.returncode}): {err.decode(errors='replace')[-2000:]}")
    return seconds, usage.ru_utime + usage.ru_stime, usage.ru_maxrss / 1024, out.decode(), usage.ru_stime


def children_cpu():
    """CPU seconds of every child waited for so far."""
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def take_turns(runs, *jobs):
    """Runs every job `runs` times, each round starting one job further on."""
    for i in range(runs):
        for job in jobs[i % len(jobs):] + jobs[:i % len(jobs)]:
            job()


class Emulator:
    def __init__(self, binary):
        self.proc = subprocess.Popen([binary, "--port", "0"], stdout=subprocess.PIPE, text=True)
        self.url = self.proc.stdout.readline().split()[-1]

    def stop(self):
        self.proc.terminate()
        self.proc.wait()


def user_sign(params):
    text = "\n".join(v for _, v in sorted(params.items()) if v)
    return base64.b64encode(hmac.new(USER_SECRET.encode(), text.encode(), hashlib.sha1).digest()).decode()


def register(base, fullpath, sha1, size):
    params = {"mount_id": "101", "fullpath": fullpath, "dateline": str(int(time.time())), "token": TOKEN}
    params["sign"] = user_sign(params)
    params.update(filehash=sha1, filesize=str(size))
    with urllib.request.urlopen(f"{base}/m-api/2/file/create_file?{urllib.parse.urlencode(params)}") as r:
        return json.load(r)


def curl_upload_config(server, session, parts, path):
    lines = []
    for i, (part, first, last) in enumerate(parts):
        if i:
            lines.append("next")
        lines += [f'url = "{server}/upload_part"', 'request = "PUT"', f'header = "x-vl-upload-session: {session}"',
                  f'header = "x-vl-upload-range: {first}-{last}"', 'header = "Content-Type: application/octet-stream"',
                  'header = "Expect:"', f'data-binary = "@{part}"', 'output = "/dev/null"', "silent", "fail"]
    lines += ["next", f'url = "{server}/upload_finish"', 'data-binary = ""',
              f'header = "x-vl-upload-session: {session}"', 'output = "/dev/null"', "silent", "fail"]
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")


def curl_upload(emulator_bin, big, size, parts, work):
    """openssl fingerprint, then upload_init + parts + finish with curl; registration is not timed."""
    emu = Emulator(emulator_bin)
    try:
        with open(big, "rb") as f:
            sha1 = hashlib.file_digest(f, "sha1").hexdigest()
        answer = register(emu.url, "/curl.bin", sha1, size)
        server = answer["server"].split(",")[0].strip().rstrip("/")
        start, cpu = time.perf_counter(), children_cpu()
        subprocess.run(["openssl", "dgst", "-sha1", big], check=True, stdout=subprocess.DEVNULL)
        init = subprocess.run(["curl", "-s", "-f", "--data-binary", "", f"{server}/upload_init",
                               "-H", f"x-vl-upload-filename: curl.bin", "-H", f"x-vl-upload-pathhash: {answer['hash']}",
                               "-H", f"x-vl-upload-filehash: {sha1}", "-H", f"x-vl-upload-filesize: {size}",
                               "-H", f"x-vl-token: {TOKEN}"], check=True, capture_output=True, text=True)
        session = json.loads(init.stdout)["session"]
        curl_upload_config(server, session, parts, f"{work}/curl.cfg")
        subprocess.run(["curl", "-K", f"{work}/curl.cfg"], check=True)
        return time.perf_counter() - start, children_cpu() - cpu
    finally:
        emu.stop()


def lvc_env(work, emulator):
    env = dict(os.environ, HOME=work, LVC_CONFIG_DIR=f"{work}/.lvc", VELORA_API_HOST=emulator.url,
               VELORA_USER_CLIENT_ID="emu-user-client-id", VELORA_USER_CLIENT_SECRET=USER_SECRET)
    return env


def lvc_upload(lvc, emulator_bin, big, work):
    emu = Emulator(emulator_bin)
    try:
        env = lvc_env(work, emu)
        subprocess.run([lvc, "auth", "login", "-u", "emu", "-p", "emu-password"], env=env, check=True,
                       stdout=subprocess.DEVNULL)
        return timed([lvc, "file", "create-file", "--mount-id", "101", "--file", big, "--fullpath", "/lvc.bin"],
                     env=env)[:3]
    finally:
        emu.stop()


class Figures:
    """Wall and CPU seconds and peak memory of one side's runs."""

    def __init__(self):
        self.wall, self.cpu, self.rss = [], [], []

    def add(self, wall, cpu, rss=0.0):
        self.wall.append(wall)
        self.cpu.append(cpu)
        self.rss.append(rss)

    def median(self):
        return statistics.median(self.wall)

    def median_cpu(self):
        return statistics.median(self.cpu)


def report(name, mine, theirs, peer, aim):
    lvc_m, other_m = mine.median(), theirs.median()
    print(f"{name}: median s lvc {lvc_m:.3f}, {peer} {other_m:.3f}, lvc/{peer} {lvc_m / other_m:.3f}x (aim <= {aim}); "
          f"CPU s lvc {mine.median_cpu():.3f}, {peer} {theirs.median_cpu():.3f}, "
          f"lvc/{peer} {mine.median_cpu() / theirs.median_cpu():.3f}x")
    add_row(name, lvc_m, other_m, "s", aim=aim, lvc_cpu=mine.median_cpu(), peer_cpu=theirs.median_cpu())


def report_memory(name, mine, theirs, peer):
    bound = round(CHUNK / 2**20 + 32)
    print(f"{name} peak memory of lvc: {max(mine.rss):.1f} MiB (aim < {bound} MiB)"
          + (f", {peer}: {max(theirs.rss):.1f} MiB" if theirs else ""))
    add_row(f"{name} peak memory (bound: one part + 32 MiB)", max(mine.rss), max(theirs.rss) if theirs else None,
            "MiB", bound=bound)


def flush_to_disk(path):
    with open(path, "rb+") as f:
        os.fsync(f.fileno())


def write_test_file(path, size_mib):
    """Random bytes, on disk before any timing starts."""
    with open(path, "wb") as f:
        for _ in range(size_mib):
            f.write(os.urandom(1024 * 1024))
    flush_to_disk(path)


def split_into_parts(big, size, work):
    """The file cut into upload parts for curl: (path, first byte, last byte) each, on disk."""
    os.makedirs(f"{work}/parts")
    subprocess.run(["split", "-b", str(CHUNK), "-d", "-a", "4", big, f"{work}/parts/p"], check=True)
    parts = [(f"{work}/parts/{name}", i * CHUNK, min(size, (i + 1) * CHUNK) - 1)
             for i, name in enumerate(sorted(os.listdir(f"{work}/parts")))]
    for part in parts:
        flush_to_disk(part[0])
    return parts


def bench_hash(sha1_bench, big, runs):
    mine, theirs = Figures(), Figures()
    timed(["cat", big])  # page cache warm for both
    take_turns(runs, lambda: mine.add(*timed([sha1_bench, big])[:3]),
               lambda: theirs.add(*timed(["openssl", "dgst", "-sha1", big])[:3]))
    report("hash (SHA-1 of the file)", mine, theirs, "openssl dgst -sha1", 1.05)


def bench_upload(lvc, emulator_bin, big, size, parts, work, runs):
    mine, theirs = Figures(), Figures()
    take_turns(runs, lambda: mine.add(*lvc_upload(lvc, emulator_bin, big, work)),
               lambda: theirs.add(*curl_upload(emulator_bin, big, size, parts, work)))
    report("upload (hash + parts)", mine, theirs, "openssl + curl", 1.10)
    report_memory("upload", mine, None, "")


def download_once(name, figures, argv, env, out):
    """One timed download to out, which is then deleted; prints the run's figures (system time shows what
    the kernel's side cost, which varies most)."""
    wall, cpu, rss, _, system = timed(argv, env=env)
    figures.add(wall, cpu, rss)
    os.unlink(out)
    print(f"  download run, {name}: {wall:.2f} s, CPU {cpu:.2f} s (system {system:.2f} s)")


def bench_download(lvc, emulator_bin, big, work, runs):
    emu = Emulator(emulator_bin)
    try:
        env = lvc_env(work, emu)
        subprocess.run([lvc, "auth", "login", "-u", "emu", "-p", "emu-password"], env=env, check=True,
                       stdout=subprocess.DEVNULL)
        subprocess.run([lvc, "file", "create-file", "--mount-id", "101", "--file", big, "--fullpath", "/d.bin"],
                       env=env, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        answer = timed([lvc, "file", "download", "--mount-id", "101", "--fullpath", "/d.bin"], env=env,
                       stdout=subprocess.PIPE)[3]
        address = json.loads(answer)["uris"][0]
        out = f"{work}/down.bin"
        mine, theirs = Figures(), Figures()
        lvc_args = ["file", "download", "--mount-id", "101", "--fullpath", "/d.bin", "--output", out]
        sides = [("lvc", mine, [lvc] + lvc_args, env), ("curl -o", theirs, ["curl", "-s", "-f", "-o", out, address], None)]
        baseline = os.environ.get("LVC_BASELINE")
        if baseline:
            sides.append(("baseline lvc", Figures(), [baseline] + lvc_args, env))
        take_turns(runs, *(lambda side=side: download_once(*side, out) for side in sides))
        report("download", mine, theirs, "curl -o", 1.10)
        if baseline:
            base = sides[2][1]
            print(f"download, baseline {baseline}: median s {base.median():.3f}, lvc/baseline "
                  f"{mine.median() / base.median():.3f}x; CPU s {base.median_cpu():.3f}")
        report_memory("download", mine, theirs, "curl")
    finally:
        emu.stop()


def main():
    build = sys.argv[1]
    size_mib = int(sys.argv[2]) if len(sys.argv) > 2 else 1024
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 3
    lvc, emulator_bin, sha1_bench = (os.path.abspath(f"{build}/{n}") for n in ("lvc", "lvc-emulator", "lvc_sha1_bench"))
    print(f"{size_mib} MiB file, {runs} runs each; load average at the start: "
          f"{' '.join(f'{x:.2f}' for x in os.getloadavg())}")
    with tempfile.TemporaryDirectory(prefix="lvc-transfer-") as work:
        big = f"{work}/big.bin"
        write_test_file(big, size_mib)
        size = size_mib * 1024 * 1024
        parts = split_into_parts(big, size, work)
        bench_hash(sha1_bench, big, runs)
        bench_upload(lvc, emulator_bin, big, size, parts, work, runs)
        bench_download(lvc, emulator_bin, big, work, runs)


if __name__ == "__main__":
    main()
