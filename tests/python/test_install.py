# The documented install, `cmake --install build --component python`, into a scratch prefix: the module
# lands where the interpreter looks under that prefix, and imports from there alone.
import os
import subprocess
import sys


def test_install_then_import(tmp_path):
    build = os.environ["UBCOUNT_BUILD_DIR"]
    done = subprocess.run(["cmake", "--install", build, "--component", "python", "--prefix", str(tmp_path)],
                          capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    site = tmp_path / os.environ["UBCOUNT_PYTHON_INSTALL_DIR"]
    env = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}
    env["PYTHONPATH"] = str(site)
    done = subprocess.run([sys.executable, "-c", "import ubcount; print(ubcount.__file__)"], capture_output=True,
                          text=True, env=env, cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    assert done.stdout.startswith(str(site) + os.sep + "ubcount.")
