# SPDX-License-Identifier: MIT
"""The source distribution and the wheel built from it, offline.

Run by the interpreter the build targets, on a copy of the checkout's
sources (no build tree, as a fresh clone has none), by each offline route
that the machine offers: `python -m build` from python/ (which makes the
sdist, then the wheel from the sdist unpacked elsewhere), where this
interpreter has the build package (Debian: python3-build), with
--no-isolation and isolated from Debian's wheels; and, for any interpreter,
setuptools' own sdist hook (which `build` calls) in a venv, then `pip wheel`
on the sdist, which unpacks and builds it in a directory of its own.

Each sdist carries the package, LICENSE, the version script and a copy of
the engine: its sources (the list that CMakeLists.txt holds) and their
headers, byte for byte the checkout's.  Each wheel carries LICENSE in its
dist-info, named by License-File and hashed in RECORD, and the metadata:
the author, the project's addresses, python/README.md as the description.
Each wheel, unpacked away from the checkout, passes the module's own tests
(pytest, from TENVIK_PYTEST_PATH where the interpreter has none), with the
tools the tests compare with (TENVIK_BIN ..., from ctest).  And a copy of
python/ alone, without the engine, is refused with a message that says why.

usage: sdist_check.py SOURCE_DIR VERSION WORK
"""
import base64
import hashlib
import os
import pathlib
import re
import shutil
import subprocess
import sys
import sysconfig
import tarfile
import venv
import zipfile

source, version, work = sys.argv[1:]
source, work = pathlib.Path(source), pathlib.Path(work)
WHEELS = pathlib.Path("/usr/share/python-wheels")
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL:", what)
    return ok


shutil.rmtree(work, ignore_errors=True)
(work / "tmp").mkdir(parents=True)

# Offline: no index, and any other attempt at the network goes nowhere.  The
# builds and the wheels run without the sanitizer's preload of a sanitized
# build (the wheels are not sanitized), and with temporary files in the
# test's own directory.
TOOLS = {k: v for k, v in os.environ.items() if k.startswith("TENVIK_")}
env = {k: v for k, v in os.environ.items()
       if not k.startswith(("PYTHON", "PIP_", "TENVIK_")) and k != "LD_PRELOAD"}
env.update(PIP_NO_INDEX="1", PIP_DISABLE_PIP_VERSION_CHECK="1", PIP_NO_INPUT="1",
           http_proxy="http://127.0.0.1:9", https_proxy="http://127.0.0.1:9",
           PYTHONDONTWRITEBYTECODE="1", TMPDIR=str(work / "tmp"))


def run(*command, cwd=None, extra=None):
    return subprocess.run(command, capture_output=True, text=True, env=dict(env, **(extra or {})),
                          cwd=cwd or work)


checkout = work / "checkout"
shutil.copytree(source / "python", checkout / "python",
                ignore=shutil.ignore_patterns("build", "dist", "*.egg-info", "__pycache__"))
for tree in ("src", "include"):
    shutil.copytree(source / tree, checkout / tree)
for name in ("CMakeLists.txt", "LICENSE"):
    shutil.copy(source / name, checkout)
LICENSE = (source / "LICENSE").read_bytes()
README = (source / "python" / "README.md").read_text(encoding="utf-8")
cmake = (source / "CMakeLists.txt").read_text()
SOURCES = re.search(r"add_library\(tenvik_objects OBJECT\s+([^)]*)\)", cmake).group(1).split()
TAG = f"cp{sys.version_info[0]}{sys.version_info[1]}"


def can(python, module, extra=None):
    return run(python, "-c", f"import {module}", extra=extra).returncode == 0


# The routes, each a function that makes an sdist and a wheel from it in
# its directory and returns nothing (a failure is reported by check).
def build_routes():
    routes = {}
    has_wheels = bool(list(WHEELS.glob("setuptools-*.whl")) and list(WHEELS.glob("wheel-*.whl")))
    if can(sys.executable, "build"):
        if can(sys.executable, "setuptools, wheel"):
            routes["python -m build --no-isolation"] = lambda out: run(
                sys.executable, "-m", "build", "--no-isolation", "--outdir", str(out), cwd=checkout / "python")
        else:
            print(f"not checked: python -m build --no-isolation ({sys.executable} has no setuptools and wheel)")
        if has_wheels:
            routes["python -m build, isolated, from Debian's wheels"] = lambda out: run(
                sys.executable, "-m", "build", "--outdir", str(out), cwd=checkout / "python",
                extra={"PIP_FIND_LINKS": str(WHEELS)})
    else:
        print(f"not checked: python -m build ({sys.executable} has no build package; Debian: python3-build)")
    if has_wheels:
        routes["setuptools' sdist hook, then pip wheel on the sdist"] = hook_then_pip_wheel
    else:
        print(f"not checked: the sdist hook and pip wheel (no setuptools and wheel wheels in {WHEELS})")
    return routes


def backend_venv():
    where = work / "venv-backend"
    if not where.exists():
        venv.EnvBuilder(with_pip=True).create(where)
        python = str(where / "bin" / "python")
        install = run(python, "-m", "pip", "install", "--find-links", str(WHEELS), "setuptools", "wheel")
        check(install.returncode == 0, f"setuptools and wheel from {WHEELS}:\n{install.stdout}{install.stderr}")
    return str(where / "bin" / "python")


def hook_then_pip_wheel(out):
    python = backend_venv()
    out.mkdir(parents=True)
    sdist = run(python, "-c", "import sys, setuptools.build_meta as backend; "
                "print(backend.build_sdist(sys.argv[1]))", str(out), cwd=checkout / "python")
    if sdist.returncode != 0:
        return sdist
    tarball = out / sdist.stdout.split()[-1]
    return run(python, "-m", "pip", "wheel", "--no-deps", "--find-links", str(WHEELS), "--wheel-dir", str(out),
               str(tarball))


def metadata_problems(text, what):
    head, _, body = text.partition("\n\n")
    fields = {}
    for line in head.splitlines():
        key, _, value = line.partition(": ")
        fields.setdefault(key, []).append(value)
    expected = {
        "Name": ["tenvik"], "Version": [version], "License": ["MIT"], "Requires-Python": [">=3.9"],
        "Author": ["The tenvik developers"], "License-File": ["LICENSE"],
        "Description-Content-Type": ["text/markdown"],
    }
    for key, values in expected.items():
        check(fields.get(key) == values, f"{what}: {key} is {fields.get(key)}, expected {values}")
    check(body.strip() == README.strip(), f"{what}: the description is not python/README.md")


def check_sdist(tarball, what):
    top = f"tenvik-{version}/"
    with tarfile.open(tarball) as tar:
        members = {m.name[len(top):]: m for m in tar.getmembers() if m.isfile()}
        outside = [m.name for m in tar.getmembers() if not (m.name + "/").startswith(top)]
        check(not outside, f"{what}: entries outside {top}: {outside}")
        for name in ("PKG-INFO", "setup.py", "pyproject.toml", "README.md", "LICENSE", "_tenvik.map",
                     "tenvik/__init__.py", "tenvik/__init__.pyi", "tenvik/_tenvik.c", "tenvik/_tenvik.pyi",
                     "tenvik/py.typed", "engine/sources.txt", "engine/include/tenvik/tenvik.h"):
            check(name in members, f"{what}: the sdist lacks {name}")
        if not check(not [n for n in members if re.search(r"(^|/)(build|__pycache__)/", n)],
                     f"{what}: the sdist holds what building left: {sorted(members)}"):
            return
        read = lambda name: tar.extractfile(members[name]).read()  # noqa: E731
        if "LICENSE" in members:
            check(read("LICENSE") == LICENSE, f"{what}: the sdist's LICENSE is not the project's")
        if "engine/sources.txt" in members:
            check(read("engine/sources.txt").decode().split() == SOURCES,
                  f"{what}: engine/sources.txt is not CMakeLists.txt's list {SOURCES}")
        engine = [n[len("engine/"):] for n in members if n.startswith("engine/") and n != "engine/sources.txt"]
        for name in SOURCES:
            check(name in engine, f"{what}: the sdist's engine lacks {name}")
        for name in engine:
            check((source / name).is_file() and read("engine/" + name) == (source / name).read_bytes(),
                  f"{what}: the sdist's engine/{name} is not the checkout's {name}")
        if "PKG-INFO" in members:
            metadata_problems(read("PKG-INFO").decode(), f"{what}: PKG-INFO")


def record_hash(data):
    return "sha256=" + base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()


def check_wheel(wheel, what):
    dist_info = f"tenvik-{version}.dist-info"
    check(wheel.name.startswith(f"tenvik-{version}-{TAG}-{TAG}-"), f"{what}: the wheel is named {wheel.name}")
    with zipfile.ZipFile(wheel) as z:
        names = set(z.namelist())
        extension = "tenvik/_tenvik" + sysconfig.get_config_var("EXT_SUFFIX")
        for name in ("tenvik/__init__.py", "tenvik/__init__.pyi", "tenvik/_tenvik.pyi", "tenvik/py.typed",
                     extension, f"{dist_info}/METADATA", f"{dist_info}/RECORD"):
            check(name in names, f"{what}: the wheel lacks {name}")
        # setuptools puts the licence beside METADATA, or from the version
        # of the metadata that names it so (2.4) on, under licenses/.
        licences = [n for n in (f"{dist_info}/LICENSE", f"{dist_info}/licenses/LICENSE") if n in names]
        if check(len(licences) == 1, f"{what}: no LICENSE in {dist_info}: {sorted(names)}"):
            check(z.read(licences[0]) == LICENSE, f"{what}: the wheel's LICENSE is not the project's")
        record = {}
        for line in z.read(f"{dist_info}/RECORD").decode().splitlines():
            name, digest, _ = line.rsplit(",", 2)
            record[name] = digest
        check(set(record) == names, f"{what}: RECORD lists {sorted(record)}, the wheel holds {sorted(names)}")
        for name in names - {f"{dist_info}/RECORD"}:
            check(record.get(name) == record_hash(z.read(name)), f"{what}: RECORD's hash of {name} is wrong")
        metadata_problems(z.read(f"{dist_info}/METADATA").decode(), f"{what}: METADATA")


def check_the_suite_on(wheel, what, site):
    # Unpacked outside the checkout, with nothing else on the path but
    # pytest's own directories, as a site directory would hold it.
    with zipfile.ZipFile(wheel) as z:
        z.extractall(site)
    path = os.pathsep.join([str(site)] + [p for p in TOOLS.get("TENVIK_PYTEST_PATH", "").split(os.pathsep) if p])
    extra = dict(TOOLS, PYTHONPATH=path)
    probe = run(sys.executable, "-c", "import tenvik; print(tenvik.__file__)", extra=extra)
    if not check(probe.returncode == 0 and probe.stdout.startswith(str(site)),
                 f"{what}: tenvik imported from {probe.stdout.strip()}, not {site}:\n{probe.stderr}"):
        return
    if not can(sys.executable, "pytest", extra=extra):
        print(f"not checked: the module's tests on the wheel (no pytest for {sys.executable}; "
              "TENVIK_PYTEST_PATH names where to find one)")
        return
    # As python_module runs them: Debian's pytest, run by a newer
    # interpreter, warns of parts of ast that 3.12 deprecates.
    tests = run(sys.executable, "-m", "pytest", "-q", "-ra", "-p", "no:cacheprovider",
                "-W", "ignore::DeprecationWarning:_pytest.assertion.rewrite", str(source / "python" / "tests"),
                extra=extra)
    summary = tests.stdout.strip().splitlines()[-1:] or ["no output"]
    if check(tests.returncode == 0, f"{what}: the module's tests fail on the wheel:\n{tests.stdout}{tests.stderr}"):
        print(f"{what}: the module's tests on the wheel: {summary[0]}")


routes = build_routes()
if not routes:
    print("SKIPPED: no offline route to a source distribution and a wheel on this machine")
    sys.exit(0)
for n, (what, build) in enumerate(routes.items()):
    out = work / f"dist{n}"
    made = build(out)
    tarballs, wheels = list(out.glob("*.tar.gz")), list(out.glob("*.whl"))
    if not check(made.returncode == 0 and len(tarballs) == 1 and len(wheels) == 1,
                 f"{what}: no sdist and wheel ({[p.name for p in out.glob('*')]}):\n{made.stdout}{made.stderr}"):
        continue
    check_sdist(tarballs[0], what)
    check_wheel(wheels[0], what)
    check_the_suite_on(wheels[0], what, work / f"site{n}")
    print(f"{what}: {tarballs[0].name}, {wheels[0].name}")

# python/ alone, without the engine around it or in it: refused, and told why.
if list(WHEELS.glob("setuptools-*.whl")):
    alone = work / "alone" / "python"
    shutil.copytree(checkout / "python", alone)
    refused = run(backend_venv(), "-m", "pip", "install", "--find-links", str(WHEELS), str(alone))
    check(refused.returncode != 0 and f"tenvik: {alone.parent / 'CMakeLists.txt'} is missing: the module is "
          "built from a checkout of the whole project" in refused.stdout + refused.stderr,
          f"python/ alone is not refused with the reason:\n{refused.stdout}{refused.stderr}")

if failures:
    sys.exit(f"{len(failures)} check(s) failed")
