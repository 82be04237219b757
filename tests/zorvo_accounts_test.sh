#!/usr/bin/env bash
# Drives the accounts installer the way people and the run command use it: at a
# pseudo terminal, without one, and on an existing file. The written hashes are
# checked with Python's own PBKDF2, so the file is right for an independent reader.
set -euo pipefail
tool="$ZORVO_BINARY_DIR/zorvo_accounts"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

/usr/bin/python3 - "$tool" "$work" <<'PY'
import hashlib, json, os, pty, re, select, stat, subprocess, sys, time

tool, work = sys.argv[1], sys.argv[2]
failures = []

def check(cond, what):
    if not cond:
        failures.append(what)
        print("FAIL:", what)

def run_at_terminal(argv, answers, timeout=60):
    """Runs argv on a pseudo terminal; each answer is typed once the transcript
    ends with its prompt. Returns (exit code, transcript)."""
    pid, fd = pty.fork()
    if pid == 0:
        os.execv(argv[0], argv)
    transcript, pending = b"", list(answers)
    deadline = time.time() + timeout
    while time.time() < deadline:
        ready, _, _ = select.select([fd], [], [], 0.2)
        if ready:
            try:
                chunk = os.read(fd, 4096)
            except OSError:
                break
            if not chunk:
                break
            transcript += chunk
        if pending and transcript.rstrip().endswith(pending[0][0].encode()):
            os.write(fd, (pending[0][1] + "\n").encode())
            transcript += b"<typed>"
            pending.pop(0)
    _, status = os.waitpid(pid, 0)
    return os.waitstatus_to_exitcode(status), transcript.decode("utf-8", "replace")

def hash_matches(account, password):
    digest = hashlib.pbkdf2_hmac("sha256", password.encode("gbk"),
                                 bytes.fromhex(account["salt"]), account["iterations"])
    return digest.hex() == account["hash"].lower()

def load(path):
    with open(path, "rb") as f:
        raw = f.read()
    return raw, json.loads(raw)

# At a terminal: user names and passwords are asked for, wrong ones asked again.
settings = os.path.join(work, "zorvo.settings")
passwords = ["1234567", "654321", "123456789012"]
code, out = run_at_terminal(
    [tool, "--settings", settings, "--init-if-missing", "--web-address", "https://example.com/g"],
    [("User name of account 1:", "alice"),
     ("(7 decimal digits):", "12345"),           # too short
     ("(7 decimal digits):", "1234567"),
     ("Repeat the password:", "1234567"),
     ("User name of account 2:", "alice"),       # taken by account 1
     ("User name of account 2:", "张三"),
     ("(6 decimal digits):", "65432a"),          # not digits
     ("(6 decimal digits):", "654321"),
     ("Repeat the password:", "654320"),         # differs
     ("(6 decimal digits):", "654321"),
     ("Repeat the password:", "654321"),
     ("User name of account 3:", ""),            # empty
     ("User name of account 3:", " Bob "),
     ("(12 decimal digits):", "123456789012"),
     ("Repeat the password:", "123456789012")])
check(code == 0, f"interactive set-up exits 0, got {code}: {out}")
for p in passwords:
    check(p not in out, f"password {p} is not echoed")
check(out.count("Not taken") == 5, f"each wrong entry is refused: {out}")
raw, data = load(settings)
check(oct(os.stat(settings).st_mode & 0o777) == "0o600", "settings file is private")
names = [a["user_name"] for a in data["accounts"]]
check(names == ["alice", "张三", " Bob "], f"user names kept as typed: {names}")
check(all(hash_matches(a, p) for a, p in zip(data["accounts"], passwords)), "hashes verify")
check(all(a["iterations"] >= 100000 for a in data["accounts"]), "slow hashes")
check(data["web_address"] == "https://example.com/g", "web address set")
for p in passwords:
    check(p.encode() not in raw, f"password {p} not in the file")

# A valid file is left alone by the set-up.
r = subprocess.run([tool, "--settings", settings, "--init-if-missing"],
                   stdin=subprocess.DEVNULL, capture_output=True)
check(r.returncode == 0 and load(settings)[0] == raw, "valid settings left alone")

# Replacing the accounts keeps the address unless one is given.
r = subprocess.run([tool, "--settings", settings, "--account", "用户:7654321",
                    "--account", "b:000000", "--account", "c:999999999999"],
                   stdin=subprocess.DEVNULL, capture_output=True)
_, data = load(settings)
check(r.returncode == 0, f"replace with --account: {r.stderr}")
check([a["user_name"] for a in data["accounts"]] == ["用户", "b", "c"], "accounts replaced")
check(hash_matches(data["accounts"][0], "7654321"), "replaced hash verifies")
check(data["web_address"] == "https://example.com/g", "address kept on replace")

# Refused input writes nothing.
before = load(settings)[0]
for args in (["--account", "a:1234567"],
             ["--account", "a:123456", "--account", "b:654321", "--account", "c:123456789012"],
             ["--account", "a:1234567", "--account", "b:654321", "--account", "c:123456789012",
              "--web-address", "file:///etc/passwd"],
             ["--random", "--account", "a:1234567"]):
    r = subprocess.run([tool, "--settings", settings] + args,
                       stdin=subprocess.DEVNULL, capture_output=True)
    check(r.returncode == 1, f"refused: {args}")
check(load(settings)[0] == before, "refused input leaves the file as it was")

# A broken file is reported, kept, and not replaced by the set-up.
broken = os.path.join(work, "broken.settings")
with open(broken, "w") as f:
    f.write('{"accounts": [')
r = subprocess.run([tool, "--settings", broken, "--init-if-missing"],
                   stdin=subprocess.DEVNULL, capture_output=True, text=True)
check(r.returncode == 2, f"broken file exits 2, got {r.returncode}")
check("malformed" in r.stderr and broken in r.stderr, f"says what is wrong: {r.stderr}")
check(open(broken).read() == '{"accounts": [', "broken file kept")

# A settings file that is no sane file, or that others may write, is reported the same
# way (never read, never waited on), and replacing it writes a private file.
open_folder = os.path.join(work, "open")
os.mkdir(open_folder)
os.chmod(open_folder, 0o777)
for what, make, said in (
        ("0666 file", lambda p: (open(p, "w").write(raw.decode()), os.chmod(p, 0o666)), "every user"),
        ("named pipe", lambda p: os.mkfifo(p), "not a regular file"),
        ("2 MiB file", lambda p: open(p, "w").write(raw.decode() + " " * (2 << 20)), "larger than 1 MiB")):
    target = os.path.join(open_folder, "zorvo.settings")
    if os.path.lexists(target):
        os.remove(target)
    make(target)
    r = subprocess.run([tool, "--settings", target, "--init-if-missing"],
                       stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=30)
    check(r.returncode == 2 and said in r.stderr, f"{what}: reported, exit 2: {r.returncode} {r.stderr}")
    check("warning" in r.stderr and "every user" in r.stderr and open_folder in r.stderr,
          f"{what}: the open folder is reported: {r.stderr}")
    r = subprocess.run([tool, "--settings", target, "--account", "a:1234567", "--account", "b:654321",
                        "--account", "c:123456789012"],
                       stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=30)
    check(r.returncode == 0 and said in r.stderr and "replaced" in r.stderr, f"{what}: replaced: {r.stderr}")
    st = os.lstat(target)
    check(stat.S_ISREG(st.st_mode) and stat.S_IMODE(st.st_mode) == 0o600, f"{what}: now private")
r = subprocess.run([tool, "--settings", settings, "--init-if-missing"],
                   stdin=subprocess.DEVNULL, capture_output=True, text=True)
check("warning" not in r.stderr, f"a private folder is not reported: {r.stderr}")

# Without terminal input: random passwords, shown once on the terminal only.
fresh = os.path.join(work, "random.settings")
code, out = run_at_terminal(["/bin/sh", "-c", f'exec "{tool}" --settings "{fresh}" --init-if-missing </dev/null'], [])
check(code == 0, f"random set-up exits 0: {out}")
shown = re.findall(r"user name: (\S+)\s+password: (\d+)", out)
check([n for n, _ in shown] == ["user1", "user2", "user3"], f"random accounts shown: {out}")
check([len(p) for _, p in shown] == [7, 6, 12], "random passwords are 7, 6 and 12 digits")
_, data = load(fresh)
check(all(hash_matches(a, p) for a, (_, p) in zip(data["accounts"], shown)), "random hashes verify")

# With no terminal at all a password could only go to a log: nothing is written.
lost = os.path.join(work, "lost.settings")
r = subprocess.run(["setsid", "-w", tool, "--settings", lost, "--init-if-missing"],
                   stdin=subprocess.DEVNULL, capture_output=True, text=True)
check(r.returncode == 1 and not os.path.exists(lost), f"no terminal: nothing written: {r.stderr}")
check("password:" not in r.stdout + r.stderr, "no password printed")

# The run command's account step, run as a desktop launcher would (no terminal at all)
# and at a terminal, in a build folder of its own.
step = os.path.join(os.environ["ZORVO_SOURCE_DIR"], "scripts", "setup-accounts.sh")
build = os.path.join(work, "søren build")
os.makedirs(build)
os.symlink(tool, os.path.join(build, "zorvo_accounts"))
step_env = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
step_env["ZORVO_BUILD_DIR"] = build
built_settings = os.path.join(build, "zorvo.settings")

r = subprocess.run(["setsid", "-w", "bash", step], stdin=subprocess.DEVNULL,
                   capture_output=True, text=True, env=step_env)
check(r.returncode != 0, f"no terminal: the step fails, so the program is not started: {r.stderr}")
check("Zorvo was not started" in r.stderr and "terminal" in r.stderr and "scripts/run.sh" in r.stderr,
      f"no terminal: says how to make the accounts: {r.stderr}")
check(not os.path.exists(built_settings), "no terminal: no settings written")

os.environ.update(step_env)
os.environ.pop("DISPLAY", None)
code, out = run_at_terminal(
    ["/bin/bash", step],
    [("User name of account 1:", "甲"), ("(7 decimal digits):", "1112223"), ("Repeat the password:", "1112223"),
     ("User name of account 2:", "乙"), ("(6 decimal digits):", "444555"), ("Repeat the password:", "444555"),
     ("User name of account 3:", "丙"), ("(12 decimal digits):", "666777888999"),
     ("Repeat the password:", "666777888999"),
     ("empty for none):", "ftp://example.com"),       # not http or https
     ("empty for none):", "https://example.com/join")])
check(code == 0, f"at a terminal: the step succeeds: {out}")
check("Not taken" in out, f"a wrong web address is asked again: {out}")
_, data = load(built_settings)
check([a["user_name"] for a in data["accounts"]] == ["甲", "乙", "丙"], "at a terminal: accounts as typed")
check(data["web_address"] == "https://example.com/join", "at a terminal: the web address asked for is kept")

# Once the accounts are there, a start without a terminal goes on to the program.
r = subprocess.run(["setsid", "-w", "bash", step], stdin=subprocess.DEVNULL,
                   capture_output=True, text=True, env=step_env)
check(r.returncode == 0, f"accounts made: the step succeeds without a terminal: {r.stderr}")

# A file the program cannot use stops the start too, and is kept for its owner to see.
with open(built_settings, "w") as f:
    f.write("{")
r = subprocess.run(["setsid", "-w", "bash", step], stdin=subprocess.DEVNULL,
                   capture_output=True, text=True, env=step_env)
check(r.returncode != 0 and "cannot be used" in r.stderr and "--settings" in r.stderr,
      f"broken settings: the step fails and says how to replace them: {r.stderr}")
check(open(built_settings).read() == "{", "broken settings kept")

sys.exit(1 if failures else 0)
PY
