#!/usr/bin/env python3
"""Times lvc's transfers against openssl and curl doing the same work on the same emulator.

usage: transfer_bench.py <build dir> [size MiB] [runs]

- hash:     lvc_sha1_bench vs `openssl dgst -sha1` (file in the page cache for both)
- upload:   `lvc file create-file` (fingerprint, registration, 4 MiB parts, finish) vs `openssl dgst -sha1`
            followed by one curl run sending upload_init, the same parts and upload_finish over one connection
- download: `lvc file download --output` vs `curl -o` from the same download address
Each upload runs against a fresh emulator, so no run finds its content already stored. The peak memory
of every lvc run is reported.
"""
import base64, hashlib, hmac, json, os, statistics, subprocess, sys, tempfile, time, urllib.parse, urllib.request

CHUNK = 4 * 1024 * 1024
USER_SECRET = "emu-user-client-secret"
TOKEN = "emu-access-token"


def timed(argv, env=None, stdout=subprocess.DEVNULL):
    """Runs argv; returns (seconds, peak RSS in MiB, stdout text)."""
    start = time.perf_counter()
    proc = subprocess.Popen(argv, env=env, stdout=stdout, stderr=subprocess.PIPE)
    out = proc.stdout.read() if stdout == subprocess.PIPE else b""
    err = proc.stderr.read()
    _, status, usage = os.wait4(proc.pid, 0)
    seconds = time.perf_counter() - start
    proc.returncode = os.waitstatus_to_exitcode(status)
    if proc.returncode != 0:
        sys.exit(f"{argv[0]} failed ({proc.returncode}): {err.decode(errors='replace')[-2000:]}")
    return seconds, usage.ru_maxrss / 1024, out.decode()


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
        start = time.perf_counter()
        subprocess.run(["openssl", "dgst", "-sha1", big], check=True, stdout=subprocess.DEVNULL)
        init = subprocess.run(["curl", "-s", "-f", "--data-binary", "", f"{server}/upload_init",
                               "-H", f"x-vl-upload-filename: curl.bin", "-H", f"x-vl-upload-pathhash: {answer['hash']}",
                               "-H", f"x-vl-upload-filehash: {sha1}", "-H", f"x-vl-upload-filesize: {size}",
                               "-H", f"x-vl-token: {TOKEN}"], check=True, capture_output=True, text=True)
        session = json.loads(init.stdout)["session"]
        curl_upload_config(server, session, parts, f"{work}/curl.cfg")
        subprocess.run(["curl", "-K", f"{work}/curl.cfg"], check=True)
        return time.perf_counter() - start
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
        seconds, rss, _ = timed([lvc, "file", "create-file", "--mount-id", "101", "--file", big,
                                 "--fullpath", "/lvc.bin"], env=env)
        return seconds, rss
    finally:
        emu.stop()


def ratio_line(name, lvc_times, other_times, other_name, aim):
    lvc_m, other_m = statistics.median(lvc_times), statistics.median(other_times)
    print(f"{name}: median s lvc {lvc_m:.3f}, {other_name} {other_m:.3f}, lvc/{other_name} {lvc_m / other_m:.3f}x "
          f"(aim <= {aim})")


def main():
    build = sys.argv[1]
    size_mib = int(sys.argv[2]) if len(sys.argv) > 2 else 1024
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 3
    lvc, emulator_bin, sha1_bench = (os.path.abspath(f"{build}/{n}") for n in ("lvc", "lvc-emulator", "lvc_sha1_bench"))
    with tempfile.TemporaryDirectory(prefix="lvc-transfer-") as work:
        big = f"{work}/big.bin"
        with open(big, "wb") as f:
            for _ in range(size_mib):
                f.write(os.urandom(1024 * 1024))
        size = size_mib * 1024 * 1024
        os.makedirs(f"{work}/parts")
        subprocess.run(["split", "-b", str(CHUNK), "-d", "-a", "4", big, f"{work}/parts/p"], check=True)
        parts = [(f"{work}/parts/{name}", i * CHUNK, min(size, (i + 1) * CHUNK) - 1)
                 for i, name in enumerate(sorted(os.listdir(f"{work}/parts")))]

        lvc_hash, ssl_hash = [], []
        timed(["cat", big])  # page cache warm for both
        for _ in range(runs):
            lvc_hash.append(timed([sha1_bench, big])[0])
            ssl_hash.append(timed(["openssl", "dgst", "-sha1", big])[0])
        ratio_line("hash", lvc_hash, ssl_hash, "openssl", "1.05")

        lvc_up, curl_up, up_rss = [], [], []
        for _ in range(runs):
            seconds, rss = lvc_upload(lvc, emulator_bin, big, work)
            lvc_up.append(seconds)
            up_rss.append(rss)
            curl_up.append(curl_upload(emulator_bin, big, size, parts, work))
        ratio_line("upload", lvc_up, curl_up, "curl", "1.10")
        print(f"upload peak memory of lvc: {max(up_rss):.1f} MiB (aim < {CHUNK / 2**20 + 32:.0f} MiB)")

        emu = Emulator(emulator_bin)
        try:
            env = lvc_env(work, emu)
            subprocess.run([lvc, "auth", "login", "-u", "emu", "-p", "emu-password"], env=env, check=True,
                           stdout=subprocess.DEVNULL)
            subprocess.run([lvc, "file", "create-file", "--mount-id", "101", "--file", big, "--fullpath", "/d.bin"],
                           env=env, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            _, _, answer = timed([lvc, "file", "download", "--mount-id", "101", "--fullpath", "/d.bin"], env=env,
                                 stdout=subprocess.PIPE)
            address = json.loads(answer)["uris"][0]
            lvc_down, curl_down, down_rss = [], [], []
            for i in range(runs):
                out = f"{work}/down{i}.bin"
                seconds, rss, _ = timed([lvc, "file", "download", "--mount-id", "101", "--fullpath", "/d.bin",
                                         "--output", out], env=env)
                lvc_down.append(seconds)
                down_rss.append(rss)
                os.unlink(out)
                curl_down.append(timed(["curl", "-s", "-f", "-o", out, address])[0])
                os.unlink(out)
            ratio_line("download", lvc_down, curl_down, "curl", "1.10")
            print(f"download peak memory of lvc: {max(down_rss):.1f} MiB")
        finally:
            emu.stop()


if __name__ == "__main__":
    main()
