# SPDX-License-Identifier: MIT
"""The module as CMake installs it, run by the interpreter it is built for.

`cmake --install <build> --component python --prefix DIR` puts the package
and its metadata under DIR where that interpreter's scheme puts packages;
the package imports from there, importlib.metadata and pip know it, pip
uninstalls it, and a whole `cmake --install` leaves it out.

usage: install_check.py CMAKE BUILD_DIR INSTALL_DIR VERSION WORK
"""
import os
import pathlib
import shutil
import subprocess
import sys
import sysconfig

cmake, build, install_dir, version, work = sys.argv[1:]
work = pathlib.Path(work)
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL:", what)


def run(*command, env=None, cwd=None):
    run = subprocess.run(command, capture_output=True, text=True, env=env, cwd=cwd)
    if run.returncode != 0:
        sys.exit(f"{' '.join(command)} failed ({run.returncode}):\n{run.stdout}{run.stderr}")
    return run.stdout


def files_under(directory):
    return {p.relative_to(directory).as_posix() for p in directory.rglob("*") if p.is_file()}


shutil.rmtree(work, ignore_errors=True)
work.mkdir(parents=True)
env = dict(os.environ)
if os.path.isabs(install_dir):
    # Named outright: staged under DESTDIR, the prefix plays no part.
    env["DESTDIR"] = str(work / "stage")
    site = work / "stage" / install_dir.lstrip("/")
    run(cmake, "--install", build, "--component", "python", env=env)
else:
    # Relative: under the prefix, where this interpreter's own scheme puts
    # packages under its own prefix.
    site = work / "prefix" / install_dir
    own = pathlib.Path(sysconfig.get_path("platlib"))
    check(own.as_posix().endswith("/" + install_dir),
          f"{install_dir} is not where {sys.executable} keeps its packages ({own})")
    run(cmake, "--install", build, "--component", "python", "--prefix", str(work / "prefix"))

dist_info = f"tenvik-{version}.dist-info"
installed = files_under(site)
record = (site / dist_info / "RECORD").read_text().splitlines()
check({line.split(",")[0] for line in record} == installed,
      f"RECORD does not list exactly the installed files:\n{record}\n{sorted(installed)}")
for name in ("__init__.py", "__init__.pyi", "_tenvik.pyi", "py.typed"):
    check(f"tenvik/{name}" in installed, f"tenvik/{name} is not installed")
check(any(n.startswith("tenvik/_tenvik.") and n.endswith(".so") for n in installed), "no extension")

# From a directory of its own, with nothing else on the path.
env = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}
env.update(PYTHONPATH=str(site), PYTHONDONTWRITEBYTECODE="1", PIP_BREAK_SYSTEM_PACKAGES="1",
           PIP_NO_INDEX="1", PIP_DISABLE_PIP_VERSION_CHECK="1")
out = run(sys.executable, "-c", """if True:
    import importlib.metadata, tenvik
    data = b"installed " * 1000
    assert tenvik.decompress(tenvik.compress(data)) == data
    print(tenvik.__file__, tenvik.__version__, importlib.metadata.version("tenvik"))""", env=env, cwd=work)
path, module_version, metadata_version = out.split()
check(path.startswith(str(site)), f"tenvik imported from {path}, not from {site}")
check(module_version == metadata_version == version,
      f"versions: module {module_version}, metadata {metadata_version}, project {version}")

# pip, where the interpreter has it, sees the package and removes it whole.
if subprocess.run([sys.executable, "-m", "pip", "--version"], capture_output=True).returncode == 0:
    listed = run(sys.executable, "-m", "pip", "list", "--path", str(site), env=env)
    check(f"tenvik {version}" in " ".join(listed.split()), f"pip list does not show tenvik:\n{listed}")
    run(sys.executable, "-m", "pip", "uninstall", "-y", "tenvik", env=env, cwd=work)
    check(files_under(site) == set(), f"pip uninstall left {sorted(files_under(site))}")
else:
    print(f"not checked: pip list and pip uninstall ({sys.executable} has no pip)")

# Everything else, under a prefix of its own: nothing of the module.
env = dict(os.environ, DESTDIR=str(work / "whole"))
run(cmake, "--install", build, "--prefix", "/prefix", env=env)
stray = [p for p in (work / "whole").rglob("*") if "_tenvik" in p.name or p.name.endswith(".dist-info")
         or (p.name == "__init__.py" and p.parent.name == "tenvik")]
check(not stray, f"a whole install puts the Python module in place: {stray}")

if failures:
    sys.exit(f"{len(failures)} check(s) failed")
print("the Python module installs under its prefix with its metadata")
