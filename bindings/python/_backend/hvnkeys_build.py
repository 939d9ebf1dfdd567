"""A PEP 517 build backend for the hvnkeys package, standard library only: a pure-Python wheel
of the hvnkeys/ directory (and an sdist of this directory), so that pip installs the binding
without fetching a build tool from an index.

Why not setuptools (Debian's python3-setuptools): tried on this package's layout in a fresh venv
with PIP_NO_INDEX=1, `pip install DIR` fails ("Could not find a version that satisfies the
requirement setuptools>=61": build isolation fetches the backend from an index), and with
--no-build-isolation it fails too ("invalid command 'bdist_wheel'": the venv has no wheel). The
metadata is read from pyproject.toml's [project] table, so it cannot drift from it."""

import base64
import hashlib
import io
import os
import tarfile
import tomllib
import zipfile

HERE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
with open(os.path.join(HERE, "pyproject.toml"), "rb") as _f:
    PROJECT = tomllib.load(_f)["project"]
NAME = PROJECT["name"]
VERSION = PROJECT["version"]
TAG = "py3-none-any"
# Files of the package besides its modules: the type stub and the marker that it is typed.
_SHIPPED = (".py", ".pyi", "py.typed")


def _metadata():
    lines = ["Metadata-Version: 2.1", "Name: " + NAME, "Version: " + VERSION,
             "Summary: " + PROJECT["description"], "Requires-Python: " + PROJECT["requires-python"],
             "License: " + PROJECT["license"]["text"]]
    return ("\n".join(lines) + "\n").encode()


def _package_files():
    """(path in the archive, bytes) of every module of the package, sorted."""
    out = []
    root = os.path.join(HERE, NAME)
    for dirpath, dirnames, filenames in os.walk(root):
        dirnames[:] = sorted(d for d in dirnames if d != "__pycache__")
        for f in sorted(filenames):
            if f.endswith(_SHIPPED):
                full = os.path.join(dirpath, f)
                with open(full, "rb") as fh:
                    out.append((os.path.relpath(full, HERE).replace(os.sep, "/"), fh.read()))
    return out


def _record_line(path, data):
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
    return "%s,sha256=%s,%d" % (path, digest, len(data))


def _write_wheel(directory, files):
    dist_info = "%s-%s.dist-info" % (NAME, VERSION)
    wheel_text = ("Wheel-Version: 1.0\nGenerator: hvnkeys_build\nRoot-Is-Purelib: true\nTag: %s\n" % TAG).encode()
    files = files + [(dist_info + "/METADATA", _metadata()), (dist_info + "/WHEEL", wheel_text),
                     (dist_info + "/top_level.txt", (NAME + "\n").encode())]
    record = "\n".join(_record_line(p, d) for p, d in files) + "\n%s/RECORD,,\n" % dist_info
    name = "%s-%s-%s.whl" % (NAME, VERSION, TAG)
    with zipfile.ZipFile(os.path.join(directory, name), "w", zipfile.ZIP_DEFLATED) as whl:
        for path, data in files + [(dist_info + "/RECORD", record.encode())]:
            info = zipfile.ZipInfo(path, date_time=(2020, 1, 1, 0, 0, 0))
            info.external_attr = 0o644 << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            whl.writestr(info, data)
    return name


def get_requires_for_build_wheel(config_settings=None):
    return []


def get_requires_for_build_sdist(config_settings=None):
    return []


def get_requires_for_build_editable(config_settings=None):
    return []


def prepare_metadata_for_build_wheel(metadata_directory, config_settings=None):
    dist_info = "%s-%s.dist-info" % (NAME, VERSION)
    os.makedirs(os.path.join(metadata_directory, dist_info), exist_ok=True)
    with open(os.path.join(metadata_directory, dist_info, "METADATA"), "wb") as f:
        f.write(_metadata())
    return dist_info


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None):
    return _write_wheel(wheel_directory, _package_files())


def build_editable(wheel_directory, config_settings=None, metadata_directory=None):
    # A path file pointing at this directory: edits to the sources take effect at once.
    return _write_wheel(wheel_directory, [(NAME + "_editable.pth", (HERE + "\n").encode())])


def build_sdist(sdist_directory, config_settings=None):
    base = "%s-%s" % (NAME, VERSION)
    name = base + ".tar.gz"
    entries = _package_files()
    for extra in ("pyproject.toml", "_backend/hvnkeys_build.py"):
        with open(os.path.join(HERE, extra), "rb") as f:
            entries.append((extra, f.read()))
    pkg_info = _metadata()
    with tarfile.open(os.path.join(sdist_directory, name), "w:gz", format=tarfile.PAX_FORMAT) as tar:
        for path, data in [("PKG-INFO", pkg_info)] + entries:
            info = tarfile.TarInfo("%s/%s" % (base, path))
            info.size = len(data)
            info.mode = 0o644
            info.mtime = 1577836800
            tar.addfile(info, io.BytesIO(data))
    return name
