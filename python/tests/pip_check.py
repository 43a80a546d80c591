# SPDX-License-Identifier: MIT
"""`pip install ./python` from a fresh checkout, offline, into a venv.

Run by the interpreter the build targets: a copy of the checkout's sources
(no build tree, as a fresh clone has none) is installed into a new venv of
that interpreter by each offline route that the machine offers, and the
venv's Python then imports the module, reads its version from its metadata
(the same metadata as CMake's install writes), sees it in pip list and
uninstalls it.  Then a second install into the same venv after the
engine alone changed must install the new engine.

usage: pip_check.py SOURCE_DIR VERSION CMAKE_METADATA WORK
"""
import os
import pathlib
import shutil
import subprocess
import sys
import venv

source, version, cmake_metadata, work = sys.argv[1:]
source, work = pathlib.Path(source), pathlib.Path(work)
WHEELS = pathlib.Path("/usr/share/python-wheels")
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL:", what)


# Offline: no index, and any other attempt at the network goes nowhere.
env = {k: v for k, v in os.environ.items() if not k.startswith(("PYTHON", "PIP_"))}
env.update(PIP_NO_INDEX="1", PIP_DISABLE_PIP_VERSION_CHECK="1", PIP_NO_INPUT="1",
           http_proxy="http://127.0.0.1:9", https_proxy="http://127.0.0.1:9",
           PYTHONDONTWRITEBYTECODE="1")


def run(*command, cwd=None):
    return subprocess.run(command, capture_output=True, text=True, env=env, cwd=cwd or work)


def metadata_fields(text):
    fields = {}
    for line in text.splitlines():
        if not line:
            break  # the description, if any, follows a blank line
        key, _, value = line.partition(": ")
        fields[key] = value
    return {k: fields.get(k) for k in ("Name", "Version", "Summary", "License", "Requires-Python")}


shutil.rmtree(work, ignore_errors=True)
checkout = work / "checkout"
shutil.copytree(source / "python", checkout / "python",
                ignore=shutil.ignore_patterns("build", "dist", "*.egg-info", "__pycache__"))
for tree in ("src", "include"):
    shutil.copytree(source / tree, checkout / tree)
for name in ("CMakeLists.txt", "LICENSE"):
    shutil.copy(source / name, checkout)

# The routes: build isolation from Debian's setuptools and wheel wheels
# (python3-setuptools-whl, python3-wheel-whl), for any interpreter; and the
# venv's own backend with --no-build-isolation, where the interpreter's
# packages have setuptools and wheel (Debian's python3 with
# python3-setuptools and python3-wheel) and the venv sees them.
routes = {}
if list(WHEELS.glob("setuptools-*.whl")) and list(WHEELS.glob("wheel-*.whl")):
    routes["isolated, from Debian's wheels"] = (False, ["--find-links", str(WHEELS)])
else:
    print(f"not checked: the isolated build (no setuptools and wheel wheels in {WHEELS})")
if subprocess.run([sys.executable, "-c", "import setuptools, wheel"], capture_output=True).returncode == 0:
    routes["--no-build-isolation, the system's backend"] = (True, ["--no-build-isolation"])
else:
    print(f"not checked: --no-build-isolation ({sys.executable} has no setuptools and wheel)")
if not routes:
    print("SKIPPED: no offline build backend for pip on this machine (Debian: python3-setuptools-whl"
          " python3-wheel-whl, or python3-setuptools python3-wheel)")
    sys.exit(0)

for n, (name, (system_site, options)) in enumerate(routes.items()):
    where = work / f"venv{n}"
    try:
        venv.EnvBuilder(with_pip=True, system_site_packages=system_site).create(where)
    except Exception as error:  # Debian's python3 without python3-venv has no ensurepip
        print(f"SKIPPED: no venv with pip for {sys.executable}: {error}")
        sys.exit(0)
    python = str(where / "bin" / "python")
    install = run(python, "-m", "pip", "install", *options, str(checkout / "python"))
    if install.returncode != 0:
        check(False, f"{name}: pip install failed:\n{install.stdout}{install.stderr}")
        continue
    probe = run(python, "-c", """if True:
        import importlib.metadata, tenvik
        data = b"from pip " * 999
        assert tenvik.decompress(tenvik.compress(data)) == data
        print(tenvik.__file__)
        print(tenvik.__version__, importlib.metadata.version("tenvik"))
        print(importlib.metadata.distribution("tenvik").read_text("METADATA"), end="")""")
    if probe.returncode != 0:
        check(False, f"{name}: the installed module does not import and code:\n{probe.stderr}")
        continue
    path, versions, metadata = probe.stdout.split("\n", 2)
    check(path.startswith(str(where)), f"{name}: tenvik imported from {path}, not the venv")
    check(versions.split() == [version, version], f"{name}: versions {versions}, project {version}")
    check(metadata_fields(metadata) == metadata_fields(pathlib.Path(cmake_metadata).read_text()),
          f"{name}: pip's metadata differs from CMake's:\n{metadata}")
    listed = run(python, "-m", "pip", "list").stdout
    check(f"tenvik {version}" in " ".join(listed.split()), f"{name}: pip list does not show tenvik")
    uninstall = run(python, "-m", "pip", "uninstall", "-y", "tenvik")
    check(uninstall.returncode == 0, f"{name}: pip uninstall failed:\n{uninstall.stderr}")
    gone = run(python, "-c", "import tenvik")
    check(gone.returncode != 0, f"{name}: tenvik still imports after pip uninstall")
    print(f"pip install ({name}): installed, imported, uninstalled")


# Installed again after a change to the engine alone, as after a `git pull`
# that touched only include/ or src/codec/: pip builds in place, in the
# build/ that the first install left, and the new install must hold the new
# engine.  First a new version in the header (which the metadata follows
# too), then a change to a source alone: the version that the engine
# reports is defined there again.
def installed_versions(python):
    probe = run(python, "-c", "import importlib.metadata, tenvik; "
                "print(tenvik.__version__, importlib.metadata.version('tenvik'))")
    return probe.stdout.split() if probe.returncode == 0 else [f"no import: {probe.stderr}"]


name, (system_site, options) = next(iter(routes.items()))
where = work / "venv-again"
venv.EnvBuilder(with_pip=True, system_site_packages=system_site).create(where)
python = str(where / "bin" / "python")
header = checkout / "include" / "tenvik" / "tenvik.h"
major, minor, release = version.split(".")
bumped = f"{major}.{minor}.{int(release) + 1}"
defining = [path for path in (checkout / "src" / "codec").glob("*.cpp")
            if "tenvik_version_number(void)" in path.read_text()]
check(len(defining) == 1, f"not one source defines tenvik_version_number: {defining}")
changes = [
    ("the header", header,
     lambda text: text.replace(f"#define TENVIK_VERSION_RELEASE {release}\n",
                               f"#define TENVIK_VERSION_RELEASE {int(release) + 1}\n"),
     [bumped, bumped]),
    ("a source alone", defining[0],
     lambda text: ('#include "tenvik/tenvik.h"\n#undef TENVIK_VERSION_RELEASE\n'
                   "#define TENVIK_VERSION_RELEASE 77\n" + text),
     [f"{major}.{minor}.77", bumped]),
]
install = run(python, "-m", "pip", "install", *options, str(checkout / "python"))
check(install.returncode == 0 and installed_versions(python) == [version, version],
      f"again: the first install:\n{install.stdout}{install.stderr}")
for what, path, change, expected in changes:
    text = path.read_text()
    changed = change(text)
    check(changed != text, f"again: {what} did not change")
    path.write_text(changed)
    install = run(python, "-m", "pip", "install", *options, str(checkout / "python"))
    got = installed_versions(python)
    check(install.returncode == 0 and got == expected,
          f"again, after a change to {what}: module and metadata {got}, expected {expected}:\n"
          f"{install.stdout}{install.stderr}")
print(f"pip install ({name}) again after a change to the engine: the new engine installed")

if failures:
    sys.exit(f"{len(failures)} check(s) failed")
