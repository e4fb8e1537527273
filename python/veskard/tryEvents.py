"""The stand-in host's events (standIn/wine/events.h), one JSON object a
line, read into what happened in each drawing."""
import json
import re

# The drawings each session opens, in turn; a typed command runs in the last.
kDrawings = ("Drawing1.dwg", "Drawing2.dwg")


class Drawing:
    def __init__(self, name):
        self.name = name
        self.loaded = []   # the application's files, the first loaded by vl-load-all
        self.compiled = False
        self.printed = ""
        self.functions = []
        self.errors = []
        self.untold = []   # what failed in a branch a value unknown here chose
        self.stopped = []  # (exit) or (quit), where
        self.unread = []   # (file, why) of what the stand-in did not read whole
        self.places = {}   # text: the event, for the message and place it gives apart from its text
        self.choice = None  # the load event of vl-load-all's file
        self.ended = None  # the event that ended its load
        self.definitions = {}  # NAME: the function event
        self.command = None  # for a typed command: (name as given, arguments)


def functionText(event):
    """TOOLS-POINT (X Y / LOCAL), as the host lists a function."""
    if event["module"]:
        return event["name"] + ", the module's"
    parameters, names = " ".join(event["parameters"]), " ".join(event["locals"])
    return f"{event['name']} ({parameters}{(' / ' if parameters else '/ ') + names if names else ''})"


def notModelledName(event):
    """The host function a notModelled event names: its name, or for an
    event without one the first word of its text (OPEN of "(open ...)")."""
    name = event.get("name") or re.match(r"\(?([^\s(),]*)", event["what"]).group(1)
    return name.upper()


def readEvents(events, commands=()):
    """What happened in each drawing, and what the stand-in did not model
    (the text of each, and the names of the functions), from the stand-in
    host's events: each command typed after the drawings opened counts apart
    from them, as what it does is its own (drawings "typed 1", "typed 2",
    ..., in the order of commands). Events of kinds not known here are left
    out."""
    drawings = {}
    notModelled = []
    typed = None
    for event in events:
        kind = event.get("event")
        if kind == "typed":
            number = sum(1 for name in drawings if name.startswith("typed ")) + 1
            command = commands[number - 1] if number <= len(commands) else (event["text"], [])
            typed = drawings[f"typed {number}"] = Drawing(f"the command {command[0].upper()}")
            typed.command = command
            # What it calls was defined in the drawing it is typed in.
            typed.definitions = drawings.setdefault(event.get("drawing") or "", Drawing(event.get("drawing") or "")
                                                    ).definitions
            continue
        name = event.get("into") or event.get("drawing") or ""
        drawing = typed if event.get("typed") and typed else drawings.setdefault(name, Drawing(name))
        if kind == "load":
            drawing.loaded.append(event["file"])
            if "into" in event:
                drawing.choice = event
        elif kind == "function":
            drawing.functions.append(functionText(event))
            drawing.definitions[event["name"].upper()] = event
        elif kind == "notModelled":
            notModelled.append((event["what"], notModelledName(event)))
        elif kind == "compiled":
            drawing.compiled = True
        elif kind == "unread":
            drawing.unread.append((event["file"], event["why"]))
        elif kind == "printed":
            drawing.printed += "\u2039perhaps: " + event["text"] + "\u203a" if event["perhaps"] else event["text"]
        elif kind in ("error", "untold", "stopped"):
            getattr(drawing, {"error": "errors", "untold": "untold", "stopped": "stopped"}[kind]).append(event["text"])
            drawing.places.setdefault(event["text"], event)
            if drawing.ended is None and event.get("stops", kind != "untold"):
                drawing.ended = event
    return drawings, list(dict.fromkeys(notModelled))


def moduleFunctions(events):
    defined = list(dict.fromkeys(e["name"] for e in events if e.get("event") == "defun" and e["done"]))
    removed = {e["name"] for e in events if e.get("event") == "undef" and e["done"]}
    return [name + (" (removed again once it had queued the load)" if name in removed else "") for name in defined]


def endedText(drawing):
    """How the load into a drawing (or a typed command) ended."""
    if drawing.ended is None:
        return "completed"
    return {"error": "error", "stopped": "stopped", "untold": "could not tell"}.get(drawing.ended["event"], "error")


def readText(path):
    try:
        with open(path, encoding="utf-8", errors="replace") as file:
            return file.read()
    except FileNotFoundError:
        return ""


def readEvent(line):
    """An event of a host stopped half way: None for its last line, cut off."""
    try:
        return json.loads(line)
    except ValueError:
        return None
