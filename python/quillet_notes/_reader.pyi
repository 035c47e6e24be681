# The extension module under quillet_notes; use the package's functions.
from typing import Optional

def read(path: bytes) -> tuple[list[tuple[str, str, str, str]], list[tuple[str, Optional[str], Optional[int], str, Optional[str]]]]: ...
