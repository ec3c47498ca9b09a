#!/usr/bin/env python3
"""Starts the local stand-in of the cloud service; see README.md."""

import os
import sys

DEBIAN_PYTHON = "/usr/bin/python3"

try:
    import aiohttp  # noqa: F401
except ImportError:
    # Another python3 first on PATH (a version manager's): the packages are
    # Debian's, so run under Debian's interpreter instead.
    if os.path.realpath(sys.executable) != os.path.realpath(DEBIAN_PYTHON) \
            and os.access(DEBIAN_PYTHON, os.X_OK):
        os.execv(DEBIAN_PYTHON, [DEBIAN_PYTHON, os.path.abspath(__file__)] + sys.argv[1:])
    raise

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from cloud.server import main  # noqa: E402

if __name__ == "__main__":
    sys.exit(main())
