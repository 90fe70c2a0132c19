"""The code of docs/python.md runs as written: its ```python blocks in order, in one
namespace, in a copy of examples/ (the folder that holds Materials_Data), and makes the
images the page shows."""
import os
import re
import shutil

import pytest

from conftest import SOURCE_DIR


def test_every_code_block_runs_in_order(tmp_path, monkeypatch, capsys):
    text = (SOURCE_DIR / "docs" / "python.md").read_text()
    blocks = re.findall(r"^```python\n(.*?)^```", text, re.M | re.S)
    assert len(blocks) >= 8
    shutil.copytree(SOURCE_DIR / "examples", tmp_path / "examples")
    monkeypatch.chdir(tmp_path / "examples")
    monkeypatch.setenv("MPLBACKEND", "Agg")
    namespace = {"__name__": "__docs__"}
    for number, block in enumerate(blocks, start=1):
        exec(compile(block, f"python.md, block {number}", "exec"), namespace)
    shown = re.findall(r"\(images/(python_\w+\.png)\)", text)
    assert shown and all(os.path.getsize(name) > 10000 for name in shown)
    printed = capsys.readouterr().out
    assert "(201, 201)" in printed and "0.25" in printed
