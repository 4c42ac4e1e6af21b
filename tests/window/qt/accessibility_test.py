"""Reads the converter window's accessibility tree as a screen reader does
and drives one long conversion through it.

Run by accessibility_test.sh, with the program (whose conversions crawl)
already showing its window. Argument: the work folder, where the test writes
its source. Checks that the window is a frame or dialog with the caption as
its name, that both name boxes are named (and labelled) by their labels and
every button by its text; then starts a long conversion with the keyboard,
finds the progress dialog named 変換中... and described by the file's name,
its bar named 変換中... with a value that rises, presses キャンセル through
its action, reads the message box's text and kind, closes it through its
button's action; then converts with both boxes empty and from a file that is
already converted, each box telling its message, its cause and its kind;
and closes the window.
"""

import os
import subprocess
import sys
import time

import pyatspi

CAPTION = "コルヴァネβ版ファイル変換"
RECORD_SIZE = 3092
# Long enough to watch: the test program waits 0.1 s every 32 records.
SLOW_RECORDS = 20000
PATIENCE_SECONDS = 60


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def wait_for(what, probe):
    """Calls probe until it returns something true, for up to a minute."""
    deadline = time.monotonic() + PATIENCE_SECONDS
    while True:
        try:
            found = probe()
        except Exception:  # a window that went while it was read
            found = None
        if found:
            return found
        if time.monotonic() > deadline:
            raise Failure(f"timed out waiting for {what}")
        time.sleep(0.2)


def subtree(node):
    yield node
    for child in node:
        if child is not None:
            yield from subtree(child)


def program_windows():
    """The program's top-level windows, read afresh from the bus."""
    desktop = pyatspi.Registry.getDesktop(0)
    windows = []
    for application in desktop:
        if application is None:
            continue
        application.clearCache()
        windows.extend(window for window in application if window is not None)
    return windows


def window_named(predicate):
    return next((w for w in program_windows() if predicate(w)), None)


def showing(node):
    return node.getState().contains(pyatspi.STATE_SHOWING)


def of_role(root, role):
    return [node for node in subtree(root) if node.getRole() == role]


def press(button):
    """Presses a button through its accessible action, as a screen reader does."""
    action = button.queryAction()
    names = [action.getName(i) for i in range(action.nActions)]
    check("Press" in names or "press" in names, f"{button.name} offers no press: {names}")
    action.doAction(names.index("Press") if "Press" in names else names.index("press"))


def labelled_by(node):
    targets = []
    for relation in node.getRelationSet():
        if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY:
            targets.extend(relation.getTarget(i) for i in range(relation.getNTargets()))
    return [target.name for target in targets]


def check_main_window():
    window = wait_for("the main window on the accessibility bus",
                      lambda: window_named(lambda w: w.name == CAPTION and showing(w)))
    check(window.getRole() in (pyatspi.ROLE_FRAME, pyatspi.ROLE_DIALOG),
          f"the window's role is {window.getRoleName()}")
    boxes = of_role(window, pyatspi.ROLE_TEXT) + of_role(window, pyatspi.ROLE_ENTRY)
    check(sorted(box.name for box in boxes) == ["変換元ファイル", "変換後ファイル"],
          f"the name boxes are named {[box.name for box in boxes]}")
    for box in boxes:
        check(labelled_by(box) == [box.name], f"{box.name} is labelled by {labelled_by(box)}")
    buttons = of_role(window, pyatspi.ROLE_PUSH_BUTTON)
    check(sorted(button.name for button in buttons) == sorted(["参照...", "変換実行", "終了"]),
          f"the buttons are named {[button.name for button in buttons]}")
    inner_frames = [node for node in subtree(window)
                    if node != window and node.getRole() == pyatspi.ROLE_FRAME]
    check(not inner_frames, "a frame inside the window reads as another window")
    return window, {button.name: button for button in buttons}


def write_slow_source(work):
    source = os.path.join(work, "slow.mdt")
    with open(source, "wb") as file:
        file.write(SLOW_RECORDS.to_bytes(4, "little"))
        file.truncate(4 + SLOW_RECORDS * RECORD_SIZE)
    return source


def start_conversion(source, destination):
    # The focus starts in the source box; from the destination box, Tab
    # reaches 参照... and then 変換実行.
    subprocess.run(["xdotool", "type", "--delay", "5", source], check=True)
    subprocess.run(["xdotool", "key", "Tab"], check=True)
    subprocess.run(["xdotool", "type", "--delay", "5", destination], check=True)
    subprocess.run(["xdotool", "key", "Tab", "Tab", "Return"], check=True)


def progress_dialog():
    def probe():
        for window in program_windows():
            if of_role(window, pyatspi.ROLE_PROGRESS_BAR):
                return window
        return None
    return wait_for("the progress dialog", probe)


def check_progress(dialog, source):
    check(dialog.name == "変換中...", f"the progress dialog is named {dialog.name!r}")
    check(dialog.description == source,
          f"the progress dialog is described as {dialog.description!r}")
    bars = of_role(dialog, pyatspi.ROLE_PROGRESS_BAR)
    check(len(bars) == 1, f"{len(bars)} progress bars")
    bar = bars[0]
    check(bar.name == "変換中...", f"the bar is named {bar.name!r}")
    first = bar.queryValue().currentValue
    wait_for("the bar to move on", lambda: bar.queryValue().currentValue > first)
    cancel = [b for b in of_role(dialog, pyatspi.ROLE_PUSH_BUTTON)]
    check([b.name for b in cancel] == ["キャンセル"], f"its buttons: {[b.name for b in cancel]}")
    return cancel[0]


def message_box_text():
    def probe():
        for window in program_windows():
            if window.getRole() != pyatspi.ROLE_ALERT or not showing(window):
                continue
            texts = [label.name for label in of_role(window, pyatspi.ROLE_LABEL) if label.name]
            if texts:
                return window, texts
        return None
    return wait_for("the message box", probe)


def answer_message_box(expected_texts, kind):
    """Checks the box's texts and kind (its description), then presses OK."""
    box, texts = message_box_text()
    check(texts == expected_texts, f"the message box says {texts}, not {expected_texts}")
    check(box.description == kind, f"the box is described as {box.description!r}, not {kind}")
    ok = of_role(box, pyatspi.ROLE_PUSH_BUTTON)
    check(len(ok) == 1 and ok[0].name, f"the box's buttons: {[b.name for b in ok]}")
    press(ok[0])
    wait_for("the message box to close", lambda: not any(
        w.getRole() == pyatspi.ROLE_ALERT for w in program_windows()))


def convert_through_the_tree(window, buttons, source, destination):
    """Fills the name boxes as a screen reader user's tools do, then converts."""
    boxes = {box.name: box for box in
             of_role(window, pyatspi.ROLE_TEXT) + of_role(window, pyatspi.ROLE_ENTRY)}
    for name, text in (("変換元ファイル", source), ("変換後ファイル", destination)):
        boxes[name].queryEditableText().setTextContents(text)
    press(buttons["変換実行"])


def write_release_file(work):
    """A file already in the release format: its header, then one record."""
    path = os.path.join(work, "converted.mdt")
    header = bytearray(512)
    header[0:16] = b"KORVANE_FILE0100"
    header[32:36] = header[128:132] = b"None"
    header[508:512] = (1).to_bytes(4, "little")
    with open(path, "wb") as file:
        file.write(bytes(header) + bytes(RECORD_SIZE))
    return path


def main():
    work = sys.argv[1]
    window, buttons = check_main_window()
    source = write_slow_source(work)
    start_conversion(source, os.path.join(work, "out.mdt"))
    press(check_progress(progress_dialog(), source))
    answer_message_box(["変換を中止しました。"], "情報")
    convert_through_the_tree(window, buttons, "", "")
    answer_message_box(["変換前後のファイル名が同じため、変換できません。",
                        "変換元ファイル名を入力してください。"], "警告")
    convert_through_the_tree(window, buttons, write_release_file(work),
                             os.path.join(work, "out2.mdt"))
    answer_message_box(["ファイルが違います。", "既に製品版の形式です。"], "警告")
    press(buttons["終了"])


if __name__ == "__main__":
    try:
        main()
    except Failure as failure:
        print(f"FAIL: {failure}", file=sys.stderr)
        sys.exit(1)
