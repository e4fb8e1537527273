"""The stand-in host's AutoLISP, row by row: each row is a text typed into a
drawing and what the command line shows for it (the value, what was printed,
or the error). All rows run in one session, in order, so that a row may use
what an earlier one defined; files for load are written first, with <files>
in a row standing for their folder. A row of no expected text is a session
step from there on: "limit SECONDS" sets the time a text may take (30 seconds
at the start, far more than any row takes), "support FOLDER" adds to the
support path, "assume PART" says what the seat has."""
import os
import re
import shutil
import sys

from veskard import wineHost, wineTests
from veskard.checks import Checks

kFiles = {
    # name: content
    "Good.lsp": ';; a comment\n;| a block\ncomment |;\n(setq fromFile "read")\n(defun fromFileTwice (x) (* x 2))\n'
                '(princ "multi\nline")\n(+ 1 2)\n',
    "OpenList.lsp": "(setq before 1)\n\n(defun broken ()\n  (princ \"no end\")\n",
    "OpenString.lsp": '(setq a 1)\n(princ "never\nends)\n',
    "ExtraParen.lsp": "(setq a 1)\n(setq b 2))\n",
    "CallsUnknown.lsp": "(setq stage 1)\n\n(undefinedHere 2)\n(setq stage 2)\n",
    "Nested.lsp": '(load "<files>/CallsUnknown.lsp")\n(setq stage 3)\n',
    "Choose.fas": "compiled bytes",
    "Choose.lsp": '(princ "the source")\n',
    # The host's file system ignores case: (load "<files>/Upper") finds it.
    "Upper.LSP": '(setq upperLoaded "yes")\n',
    # Over 1 MiB, read whole.
    "Big.lsp": ";; filler line\n" * 80000 + '(setq bigEnd "reached")\n',
    "Stops.lsp": "(setq beforeExit 1)\n(exit)\n(setq afterExit 1)\n",
    "GuessedExit.lsp": '(if (getvar "USERS1")\n  (exit))\n(setq afterGuessedExit "went on")\n',
    "Helpers.lsp": "(defun helper (x)\n  (+ x\n     (undefinedInHelper x)))\n",
    "UsesHelper.lsp": '(load "<files>/Helpers.lsp")\n(setq y 1)\n(helper 2)\n',
    "Endless.lsp": "(setq a 0)\n(while T\n  (setq a 1))\n(setq afterEndless 1)\n",
    # Lists and quotes as deep as the stand-in reads, and deeper.
    "Deep.lsp": "(progn " * 9998 + "'deepest" + ")" * 9998 + "\n",
    "DeepProgn.lsp": "(setq a 1)\n" + "(progn " * 100000 + "1" + ")" * 100000 + "\n",
    "DeepQuote.lsp": "(setq a 1)\n\n" + "'" * 1000000 + "x\n",
    "SelfLoad.lsp": "(setq selfLoads (1+ selfLoads))\n(load \"<files>/SelfLoad.lsp\")\n",
    "LoadsB.lsp": '(load "<files>/LoadsA.lsp")\n',
    "LoadsA.lsp": ';; and back\n(load "<files>/LoadsB.lsp")\n',
    # Only on the support path given (support <files>/lib).
    "lib/OnPath.lsp": '(setq onPath "from the path")\n',
    "lib/Part2.lsp": '(defun part2 () "from the path")\n',
    # The newer of the two, as the host takes it for a name without extension.
    "lib/Both.fas": "compiled bytes, older",
    "lib/Both.lsp": '(setq both "the source, newer")\n',
    # Letter case alone apart: Windows holds one of them.
    "Twin.lsp": '(setq twin "Twin")\n',
    "twin.lsp": '(setq twin "twin")\n',
}

# In the application's folder, which vl-load-all took: Tools.lsp appends to
# S::STARTUP as the host's start-up idiom does, and Part2.lsp lies beside it.
kApplicationFiles = {
    "Tools.lsp": "(defun-q tools:startup () (setq startupSaw toolsLoaded))\n"
                 "(setq S::STARTUP (append S::STARTUP tools:startup))\n(setq toolsLoaded \"whole\")\n",
    "Part2.lsp": '(defun part2 () "beside the application")\n',
    "Part3.lsp": '(defun part3 () "three")\n',
}

# Files as bytes: line ends of every kind, bytes that are not UTF-8, and what is no text.
kByteFiles = {
    "CrOnly.lsp": b";; a comment on the first line\r(setq crOnly 1)\r\r(undefinedAfterCr)\r",
    "MixedEnds.lsp": b"(setq a 1)\r(setq b 2)\n(setq c 3)\r\n(undefinedAfterMixed)\n",
    "HasNul.lsp": b"(setq beforeNul 1)\n\n\x00(undefinedAfterNul)\n",
    "Elf.lsp": b"\x7fELF\x02\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x03\x00>\x00",
    "Utf16.lsp": "\ufeff(setq utf16 1)\r\n".encode("utf-16-le"),
    "Cyrillic.lsp": "(setq a 1)\n(setq привет 1 пока 2)\n(list привет пока)\n".encode("cp1251"),
    "Utf8.lsp": "(setq привет 3)\n(list привет \"café\")\n".encode("utf-8"),
}
# The warnings the files give, as (file, line), in the order they are read:
# a name the file system holds twice has no line.
kWarnings = [("Cyrillic.lsp", 2), ("Twin.lsp", None)]

kTable = (
    ("reading: atoms", (
        ("42", "value 42"),
        ("-17", "value -17"),
        ("+5", "value 5"),
        ("2.5", "value 2.5"),
        ("-0.75", "value -0.75"),
        ("1.0e3", "value 1000.0"),
        ("1e-5", "value 1.0e-05"),
        (".5", "value 0.5"),
        ("-.5", "value -0.5"),
        ("1.", "value 1.0"),
        ("'-", "value -"),
        ("2147483648", "value 2.14748e+09"),
        ("1234567.0", "value 1.23457e+06"),
        ('"tab\\there \\"q\\" \\\\ \\101\\e"', 'value "tab\\there \\"q\\" \\\\ A\\33"'),
        ("'Mixed-Case", "value MIXED-CASE"),
        ("'nil", "value nil"),
        ("'T", "value T"),
        ("'1+", "value 1+"),
        ("'a.b", "value A.B"),
    )),
    ("reading: lists", (
        ("'(1 2.5 \"a\" sym)", 'value (1 2.5 "a" SYM)'),
        ("'(a . b)", "value (A . B)"),
        ("'(1 2 . 3)", "value (1 2 . 3)"),
        ("'((\"k\" . 1.5) (2 . nil))", 'value (("k" . 1.5) (2))'),
        ("'(quote x)", "value (QUOTE X)"),
        ("''x", "value (QUOTE X)"),
        ("'()", "value nil"),
        ("'(1 ;| inline |; 2)", "value (1 2)"),
        ("'(\"a;b\" \"|;\" \";|\")", 'value ("a;b" "|;" ";|")'),
        ("'(a nil T)", "value (A nil T)"),
    )),
    ("reading: errors", (
        ("(princ \"open", "error: malformed string on input"),
        ("(princ))", "error: extra right paren on input"),
        ("(list 1 2", "error: malformed list on input"),
        ("'(. a)", "error: malformed dotted pair on input"),
        ("'(a . b c)", "error: malformed dotted pair on input"),
        ("'", "error: malformed quote on input"),
    )),
    ("defun, arguments and locals", (
        ("(setq c \"outer\" a \"outer a\")", 'value "outer a"'),
        ("(defun sum2 (a b / c) (setq c (+ a b)) (* c 2))", "value SUM2"),
        ("(sum2 1 2.5)", "value 7.0"),
        ("(list a c)", 'value ("outer a" "outer")'),
        ("(defun fresh (/ c) c)", "value FRESH"),
        ("(fresh)", "value nil"),
        ("(defun noArgs () (princ \"called\"))", "value NOARGS"),
        ("(NOARGS)", 'printed "called"\nvalue "called"'),
        ("(sum2 1)", "error: too few arguments"),
        ("(sum2 1 2 3)", "error: too many arguments"),
        ("(defun count (n) (if (> n 0) (1+ (count (1- n))) 0))", "value COUNT"),
        ("(count 5)", "value 5"),
        ("(count 1000)", "value 1000"),
        # Deeper than the stand-in follows, not deeper than the host's stack: which one is, it cannot know.
        ("(count 6700)", "could not tell: calls nested deeper than the stand-in follows (20000 forms within each other)"),
        ("(defun endless (n) (endless (1+ n)))", "value ENDLESS"),
        ("(endless 0)", "could not tell: calls nested deeper than the stand-in follows (20000 forms within each other)"),
        ("(defun bad (1) 1)", "error: bad argument type: symbolp 1"),
        ("(defun c:MyCommand () (princ))", "value C:MYCOMMAND"),
        ("(if c:MyCommand 'defined 'missing)", "value DEFINED"),
        ("(mapcar '(lambda (x) (* x x)) '(1 2 3))", "value (1 4 9)"),
        ("((lambda (a b) (list b a)) 1 2)", "value (2 1)"),
        ("(mapcar 'sum2 '(1 2) '(10 20))", "value (22 44)"),
        ("(apply 'strcat '(\"a\" \"b\"))", 'value "ab"'),
    )),
    ("special forms", (
        ("(setq i 0 total 0)", "value 0"),
        ("(while (< i 4) (setq i (1+ i) total (+ total i)))", "value 10"),
        ("(repeat 3 (princ \"r\"))", 'printed "r"\nprinted "r"\nprinted "r"\nvalue "r"'),
        ("(repeat 2.0 1)", "error: bad argument type: fixnump: 2.0"),
        ("(foreach x '(1 2) (print x))", 'printed "\\n1 "\nprinted "\\n2 "\nvalue 2'),
        ("(foreach x \"s\" x)", 'error: bad argument type: listp "s"'),
        ("(cond ((= 1 2) \"a\") ((= 1 1.0) \"b\") (T \"c\"))", 'value "b"'),
        ("(cond ((member 2 '(1 2 3))))", "value (2 3)"),
        ("(if nil 1)", "value nil"),
        ("(if 1 2 3 4)", "error: too many arguments"),
        ("(and 1 nil (princ \"never\"))", "value nil"),
        ("(or nil 2)", "value T"),
        ("(progn 1 2)", "value 2"),
        ("(setq x)", "error: too few arguments"),
        ("(setq 5 1)", "error: bad argument type: symbolp 5"),
    )),
    ("lists", (
        ("(list 1 (list 2 3))", "value (1 (2 3))"),
        ("(cons 1 2)", "value (1 . 2)"),
        ("(cons 1 '(2))", "value (1 2)"),
        ("(car '(1 2))", "value 1"),
        ("(cdr '(1 2))", "value (2)"),
        ("(car nil)", "value nil"),
        ("(car \"x\")", 'error: bad argument type: consp "x"'),
        ("(cadr '(1 2 3))", "value 2"),
        ("(nth 1 '(a b c))", "value B"),
        ("(nth 5 '(a b c))", "value nil"),
        ("(length '(1 2 3))", "value 3"),
        ("(length 5)", "error: bad argument type: listp 5"),
        ("(member \"b\" '(\"a\" \"b\" \"c\"))", 'value ("b" "c")'),
        ("(assoc \"b\" '((\"a\" . 1) (\"b\" . 2)))", 'value ("b" . 2)'),
        ("(assoc 'z '((a . 1)))", "value nil"),
        ("(append '(1) '(2 3) nil '(4))", "value (1 2 3 4)"),
        ("(reverse '(1 2 3))", "value (3 2 1)"),
        ("(last '(1 2 3))", "value 3"),
    )),
    ("tests and comparisons", (
        ("(not nil)", "value T"),
        ("(null '(1))", "value nil"),
        ("(= 1 1.0)", "value T"),
        ("(= \"a\" \"a\" \"a\")", "value T"),
        ("(= 'a 'A)", "value T"),
        ("(/= 1 2)", "value T"),
        ("(/= \"a\" \"a\")", "value nil"),
        ("(< 1 2 3)", "value T"),
        ("(< 1 3 2)", "value nil"),
        ("(> \"b\" \"a\")", "value T"),
        ("(< 1 \"a\")", 'error: bad argument type: numberp: "a"'),
        ("(equal '(1 (2 \"x\")) '(1 (2 \"x\")))", "value T"),
        ("(equal 1.0 1.05 0.1)", "value T"),
    )),
    ("arithmetic", (
        ("(+ 1 2 3)", "value 6"),
        ("(+ 1 2.5)", "value 3.5"),
        ("(- 5)", "value -5"),
        ("(- 10 2.5 0.5)", "value 7.0"),
        ("(* 1.5 2)", "value 3.0"),
        ("(/ 7 2)", "value 3"),
        ("(/ 7 2.0)", "value 3.5"),
        ("(/ -7 2)", "value -3"),
        ("(/ 1.0 3)", "value 0.333333"),
        ("(/ 1 0)", "error: divide by zero"),
        ("(/ -2147483648 -1)", "value -2147483648"),
        ("(+ 2147483647 1)", "value -2147483648"),
        ("(+ 1 \"2\")", 'error: bad argument type: numberp: "2"'),
        ("(+ 1 nil)", "error: bad argument type: numberp: nil"),
        ("(+)", "value 0"),
        ("(1+ 1.5)", "value 2.5"),
        ("(fix -2.7)", "value -2"),
        ("pi", "value 3.14159"),
    )),
    ("strings", (
        ("(strcat \"a\" \"bc\" \"\")", 'value "abc"'),
        ("(strcat \"a\" 5)", "error: bad argument type: stringp 5"),
        ("(strcat \"a\" nil)", "error: bad argument type: stringp nil"),
        ("(strlen \"abc\")", "value 3"),
        ("(substr \"abcdef\" 2 3)", 'value "bcd"'),
        ("(substr \"abcdef\" 4)", 'value "def"'),
        ("(substr \"abc\" 5)", 'value ""'),
        ("(strcase \"Abc\")", 'value "ABC"'),
        ("(strcase \"Abc\" T)", 'value "abc"'),
        ("(itoa -5)", 'value "-5"'),
        ("(itoa 2.5)", "error: bad argument type: fixnump: 2.5"),
        ("(atoi \"12abc\")", "value 12"),
        ("(atoi \"x\")", "value 0"),
        ("(atof \"2.5\")", "value 2.5"),
        ("(rtos 2.5 2 2)", 'value "2.50"'),
        ("(rtos 3.14159)", 'value "3.1416"'),
        ("(rtos 1234.5678 2 0)", 'value "1235"'),
        ("(rtos -0.125 2 2)", 'value "-0.13"'),
        ("(rtos 12.5 1 4)", 'value "1.2500E+01"'),
        ("(rtos 2 2 3)", 'value "2.000"'),
        ("(rtos \"2\")", 'error: bad argument type: numberp: "2"'),
        # Mode and precision, where given and not nil, within their ranges for rtos and for angtos.
        ("(list (rtos 2.5 nil 2) (rtos 2.5 1 nil) (angtos pi nil 1) (angtos pi 2 nil))",
         'value ("2.50" "2.5000E+00" "180.0" "200g")'),
        ("(rtos 1.0 6)", "error: bad argument value: rtos mode or precision"),
        ("(rtos 1.0 0)", "error: bad argument value: rtos mode or precision"),
        ("(rtos 1.0 2 9)", "error: bad argument value: rtos mode or precision"),
        ('(rtos 1.0 "2")', 'error: bad argument type: fixnump: "2"'),
        ("(rtos 1.0 2 2.0)", "error: bad argument type: fixnump: 2.0"),
        ("(angtos 1.0 5)", "error: bad argument value: angtos mode or precision"),
        ("(angtos 1.0 0 -1)", "error: bad argument value: angtos mode or precision"),
        ('(angtos "1")', 'error: bad argument type: numberp: "1"'),
        ("(angtos 1.0 'x)", "error: bad argument type: fixnump: X"),
    )),
    ("printing", (
        ("(princ \"a\\nb\")", 'printed "a\\nb"\nvalue "a\\nb"'),
        ("(princ '(1 \"s\" 2.0))", 'printed "(1 s 2.0)"\nvalue (1 "s" 2.0)'),
        ("(prin1 '(1 \"s\"))", 'printed "(1 \\"s\\")"\nvalue (1 "s")'),
        ("(print 'x)", 'printed "\\nX "\nvalue X'),
        ("(terpri)", 'printed "\\n"\nvalue nil'),
        ("(princ)", ""),
    )),
    ("what the stand-in does not model", (
        # The ActiveX functions are defined once (vl-load-com) ran.
        ("(vla-get-activedocument (vlax-get-acad-object))",
         "could not tell: VLAX-GET-ACAD-OBJECT is defined only once (vl-load-com) has run, and it has not (--assume"
         " activex says the seat loads it at start)\ncould not tell: VLA-GET-ACTIVEDOCUMENT is defined only once"
         " (vl-load-com) has run, and it has not (--assume activex says the seat loads it at start)\n"
         "value ‹vla-get-activedocument›"),
        ("(vl-load-com)", "value nil"),
        ("(vl-load-com)", "value nil"),
        ("(vlax-get-acad-object)", "not modelled: VLAX-GET-ACAD-OBJECT\nvalue ‹vlax-get-acad-object›"),
        ("(acet-ui-status \"x\")", "could not tell: ACET-UI-STATUS is an Express Tools function, which a host has"
         " only where they are installed (--assume express-tools says the seat has them)\nvalue ‹acet-ui-status›"),
        ("(strcat \"layer \" (getvar \"USERS2\"))", 'not modelled: GETVAR\nvalue "layer ‹getvar›"'),
        ("(if (command \"_.LINE\") 'yes 'no)", "not modelled: COMMAND\nvalue ‹command›"),
        # What such a value reaches is not known either: no error for it.
        ("(setq layer (getvar \"USERS2\"))", "value ‹getvar›"),
        ("(strcat (strcase layer) \"-1\")", 'value "‹getvar›-1"'),
        ("(repeat (getvar \"COUNT\") (princ \"perhaps\"))", 'printed perhaps "perhaps"\nvalue ‹getvar›'),
        # Found nowhere the host looks: its own error.
        ("(load \"Relative\")", 'error: LOAD failed: "Relative"'),
        ("(findfile \"acad.pgp\")",
         'not modelled: (findfile "acad.pgp"), a relative name the host looks up on its search path\nvalue ‹findfile›'),
        ("(neverDefined 1)", "error: no function definition: NEVERDEFINED"),
        ("(5 6)", "error: bad function: 5"),
    )),
    ("values the stand-in cannot know", (
        # Unknown through every test: not, or, if, cond give unknown, never a guess.
        ('(if (not (getenv "X")) \'A \'B)', "not modelled: GETENV\nvalue ‹getenv›"),
        ('(if (not (or (getenv "X"))) \'A \'B)', "value ‹getenv›"),
        ('(list (null (getenv "X")) (and T (getenv "X")) (= (getenv "X") "1") (member (getenv "X") \'("1")))',
         "value (‹getenv› ‹getenv› ‹getenv› ‹getenv›)"),
        # A banner with a host value prints what it can.
        ('(princ (strcat "Version 1.0 " (menucmd "m=$(edtime,0,yyyy)")))',
         'not modelled: MENUCMD\nprinted "Version 1.0 ‹menucmd›"\nvalue "Version 1.0 ‹menucmd›"'),
        ('(prin1 (strcat "n=" (itoa (getvar "COUNT"))))', 'printed "\\"n=‹getvar›\\""\nvalue "n=‹getvar›"'),
        # A default set when the host has none: both branches are guesses, and
        # what they set is unknown after.
        ('(if (not (getenv "TOOLS_DIR")) (setq toolsDir "C:/Tools") (setq toolsDir (getenv "TOOLS_DIR")))',
         "value ‹getenv›"),
        ("toolsDir", "value ‹getenv›"),
        ('(if (getenv "M") (princ "one") (princ "two"))',
         'printed perhaps "one"\nprinted perhaps "two"\nvalue ‹getenv›'),
        ('(defun pick (/ m) (if (getenv "M") (setq m 1)) m)', "value PICK"),
        ("(list (pick) m)", "value (‹getenv› nil)"),
        # A cond whose tests all depend on the host.
        ('(strcat "units: " (cond ((= (getvar "LUNITS") 2) "decimal") ((= (getvar "LUNITS") 4) "feet")))',
         'value "units: ‹getvar›"'),
        # A function that redefines itself on its first call with a host value.
        ("(defun acdoc nil (eval (list 'defun 'acdoc 'nil (vla-get-activedocument (vlax-get-acad-object)))) (acdoc))",
         "value ACDOC"),
        ("(acdoc)", "not modelled: VLA-GET-ACTIVEDOCUMENT\nvalue ‹vla-get-activedocument›"),
        ("(acdoc)", "value ‹vla-get-activedocument›"),
        # What fails in a branch a host value chose, the stand-in cannot tell.
        ('(if (getvar "DWGTITLED") (notDefinedAnywhere))',
         "could not tell: no function definition: NOTDEFINEDANYWHERE, in a branch that depends on `getvar`\n"
         "value ‹getvar›"),
        ("(defun walk (e) (if e (walk (entnext e))))", "value WALK"),
        ("(walk (entnext))",
         "not modelled: ENTNEXT\ncould not tell: calls nested deeper than the stand-in follows (20000 forms within each"
         " other), in a branch that depends on `entnext`\nvalue ‹entnext›"),
        ("(setq e (entnext)) (while e (setq e (entnext e)))", "value ‹entnext›"),
        ("(setq layers 0) (vlax-for layer (vla-get-layers doc) (setq layers (1+ layers)) (princ layer))",
         'not modelled: VLA-GET-LAYERS\nprinted perhaps "‹vla-get-layers›"\nvalue ‹vla-get-layers›'),
        ("layers", "value ‹vla-get-layers›"),
        ("(vlax-for x nil 1)", "error: bad argument type: VLA-OBJECT nil"),
        ("(progn (setq s 1) (exit) (setq s 2))", "stopped: quit / exit abort, by (exit)"),
        ("s", "value 1"),
        ("(progn (quit) 2)", "stopped: quit / exit abort, by (quit)"),
    )),
    ("locals", (
        ("(defun outer (/ inner) (defun inner () 1) (inner))", "value OUTER"),
        ("(outer)", "value 1"),
        ("(inner)", "error: no function definition: INNER"),
        ('(defun shadow () "global")', "value SHADOW"),
        ('(defun redefines (/ shadow) (defun shadow () "inner") (shadow))', "value REDEFINES"),
        ("(list (redefines) (shadow))", 'value ("inner" "global")'),
    )),
    ("what AutoLISP computes without the host", (
        ("(list (cadddr '(1 2 3 4)) (caadr '(1 (2 3))) (cddddr '(1 2 3 4 5)) (cdadr '(1 (2 3))) (caar '((1))))",
         "value (4 2 (5) (3) 1)"),
        ("(cadddr '(1 2 . 3))", "error: bad argument type: consp 3"),
        # The c...r names by their letters, in either case, to four letters and no more.
        ("(list (CADDR '(1 2 3)) (CdAr '((1 2))) (car nil) (cdr nil) (cdddar '((1 2 3 4))))", "value (3 (2) nil nil (4))"),
        ("(mapcar 'cddr '((1 2 3) (4 5 6)))", "value ((3) (6))"),
        ("(car 1)", "error: bad argument type: consp 1"),
        ("(caddddr '(1 2 3 4 5 6))", "error: no function definition: CADDDDR"),
        ("(cxr '(1))", "error: no function definition: CXR"),
        ('(list (chr 65) (ascii "Bc") (rem 7 3) (rem 7.5 2) (logand 12 10) (logior 12 3) (lsh 1 4) (~ 5) (gcd 12 18)'
         " (boole 6 12 10))", 'value ("A" 66 1 1.5 8 15 16 -6 6 6)'),
        ("(list (sqrt 16) (expt 2 10) (expt 2.0 0.5) (exp 1) (log 100) (sin (/ pi 2)) (cos pi) (atan 1 1))",
         "value (4.0 1024 1.41421 2.71828 4.60517 1.0 -1.0 0.785398)"),
        ("(sqrt -1)", "error: function undefined for argument: -1"),
        # An integer to an integer power is an integer, however large the power; below zero, 1 divided by it.
        ("(list (expt -1 65) (expt 3 3) (expt -1 -3) (expt -1 -2) (expt 2 -1) (expt 1 -5))", "value (-1 27 -1 1 0 1)"),
        ("(list (distance '(0 0) '(3 4)) (angle '(0 0) '(0 1)) (polar '(1 1 0) 0 2))",
         "value (5.0 1.5708 (3.0 1.0 0.0))"),
        ("(subst \"new\" \"old\" '(\"a\" \"old\" (\"old\")))", 'value ("a" "new" ("old"))'),
        ('(list (wcmatch "Layer-12" "Layer-##") (wcmatch "DIMS" "~DIM*") (wcmatch "a.b" "*`.*")'
         ' (wcmatch "X1" "[A-Z]#,foo") (wcmatch "foo" "bar,foo") (wcmatch "abc" "A*") (wcmatch "b" "[~a]"))',
         "value (T nil T T T nil T)"),
        ("(list (vl-sort '(3 1 2) '<) (vl-sort-i '(\"b\" \"a\") '<)"
         " (vl-sort '(\"b\" \"A\" \"c\") (function (lambda (a b) (< (strcase a) (strcase b))))))",
         'value ((1 2 3) (1 0) ("A" "b" "c"))'),
        ("(list (vl-remove-if-not 'numberp '(1 a 2)) (vl-remove-if 'numberp '(1 a)) (vl-remove 2 '(1 2 3 2))"
         " (vl-member-if '(lambda (x) (> x 1)) '(1 2 3)) (vl-some 'zerop '(1 0)) (vl-every 'numberp '(1 2))"
         " (vl-position 'c '(a b c)) (vl-list* 1 2 '(3)) (vl-list-length '(1 2 . 3)) (vl-consp nil))",
         "value ((1 2) (A) (1 3) (2 3) T T 2 (1 2 3) nil nil)"),
        ('(list (vl-string-search "lo" "hello") (vl-string-search "x" "hello") (vl-string-translate "\\\\" "/" "C:\\\\a\\\\b")'
         ' (vl-string-right-trim " " "ab  ") (vl-string-left-trim "0" "007") (vl-string-trim " " " x ")'
         ' (vl-string-subst "X" "b" "abcb") (vl-string-position 46 "a.b.c" nil T) (vl-string->list "AB")'
         " (vl-list->string '(72 105)) (vl-princ-to-string '(1 \"a\")) (vl-prin1-to-string \"a\") (vl-symbol-name 'abc))",
         'value (3 nil "C:/a/b" "ab" "7" "x" "aXcb" 3 (65 66) "Hi" "(1 a)" "\\"a\\"" "ABC")'),
        ('(list (vl-filename-directory "C:\\\\Tools\\\\Draw.lsp") (vl-filename-base "C:\\\\Tools\\\\Draw.lsp")'
         ' (vl-filename-extension "C:/Tools/Draw.LSP") (vl-filename-extension "README"))',
         'value ("C:\\\\Tools" "Draw" ".LSP" nil)'),
        ('(list (distof "2.50") (distof "x") (angtos pi) (angtos (/ pi 4) 0 2) (angtos pi 3 4) (angtos (- (/ pi 2))))',
         'value (2.5 nil "180" "45.00" "3.1416r" "270")'),
        ("(setq caught (vl-catch-all-apply '/ '(1 0)))", "value #<%catch-all-apply-error%>"),
        ("(if (vl-catch-all-error-p caught) (vl-catch-all-error-message caught))", 'value "divide by zero"'),
        ("(vl-catch-all-apply '+ '(1 2))", "value 3"),
        # The host takes a function without its list of arguments.
        ("(vl-catch-all-apply (function (lambda () 1)))", "value 1"),
        # Of the host's optional tools: whether this host has them loaded is not known.
        ('(dtoj (getvar "DATE"))', "not modelled: DTOJ\nvalue ‹dtoj›"),
        ("(jtod 2460000.5)", "not modelled: JTOD\nvalue ‹jtod›"),
    )),
    ("reals to the ends of their range, signed zeros and halves", (
        # The largest, the smallest normal and the smallest of all, and one between.
        ("(list 1.7976931348623157e308 2.2250738585072014e-308 4.9406564584124654e-324 -1e-320)",
         "value (1.79769e+308 2.22507e-308 4.94066e-324 -9.99989e-321)"),
        ('(list (atof "1.7976931348623157e308") (distof "1e-320"))', "value (1.79769e+308 9.99989e-321)"),
        # Six digits rounded up into a seventh.
        ("(list 999999.5 9999995.0 -999999.5)", "value (1.0e+06 1.0e+07 -1.0e+06)"),
        ("(list (sin pi) (cos (/ pi 2)) (sin 1e22) (cos 1e22))", "value (1.22465e-16 6.12323e-17 -0.852201 0.523215)"),
        ("(list (exp -745) (exp 709.7) (log 1e-320) (sqrt 1e-320))",
         "value (4.94066e-324 1.65498e+308 -736.827 9.99994e-161)"),
        # Powers below the smallest normal.
        ("(list (expt 10.0 -320) (expt 2.0 -1074) (expt 10 -320.0) (expt -2.0 3))",
         "value (9.99989e-321 4.94066e-324 9.99989e-321 -8.0)"),
        # A negative base to a whole power beyond any integer: 1e20 is even.
        ("(list (expt -1.0 1e20) (expt -2.0 -1e20))", "value (1.0 0.0)"),
        ("(expt -8.0 0.5)", "error: function undefined for argument: -8.0"),
        # The remainder of reals is exact, however large the quotient, and takes the sign of the dividend.
        ("(list (rem 1e300 7.0) (rem 1e17 3) (rem -1e17 3) (rem -7.5 2) (rem 7 -2.5))", "value (1.0 1.0 -1.0 -1.5 2.0)"),
        # An angle of many turns, reduced exactly to one.
        ("(list (angtos 1e300 0 4) (angtos 1e17) (angtos -1e10 0 4) (angtos (* 4 pi)) (angtos (* -3 pi) 3 4))",
         'value ("318.5507" "71" "29.1768" "0" "3.1416r")'),
        # A zero shows no sign, whichever it has; atan tells them apart.
        ("(list (* -1 0.0) (rtos (* -1 0.0) 2 2) (rtos -0.001 2 2) (rtos (* -1 0.0) 1 2) (atan (* -1 0.0) -1)"
         " (atan 0.0 -1))", 'value (0.0 "0.00" "0.00" "0.00E+00" -3.14159 3.14159)'),
        # rtos rounds the real's own value: a half away from zero, 2.675 (2.67499999...) down.
        ("(list (rtos 0.125 2 2) (rtos -2.5 2 0) (rtos 1.25 1 1) (rtos 2.675 2 2) (rtos 1.45 2 1))",
         'value ("0.13" "-3" "1.3E+00" "2.67" "1.4")'),
        ("(list (rtos 1e22 2 2) (rtos 1e15 2 8) (rtos 4.9406564584124654e-324 1 2) (rtos 1.7976931348623157e308 1 8))",
         'value ("10000000000000000000000.00" "1000000000000000.00000000" "4.94E-324" "1.79769313E+308")'),
    )),
    ("reading files whole", (
        ('(load "<files>/CrOnly.lsp")', 'load "<files>/CrOnly.lsp"\n'
         'error: no function definition: UNDEFINEDAFTERCR (file "<files>/CrOnly.lsp", line 4)'),
        ("crOnly", "value 1"),
        ('(load "<files>/MixedEnds.lsp")', 'load "<files>/MixedEnds.lsp"\n'
         'error: no function definition: UNDEFINEDAFTERMIXED (file "<files>/MixedEnds.lsp", line 4)'),
        ('(load "<files>/HasNul.lsp")', 'load "<files>/HasNul.lsp"\n  could not tell: a byte that is no text (0x0): the'
         " stand-in read the file up to it; how the host reads it and what follows, it cannot tell"
         ' (file "<files>/HasNul.lsp", line 3)\nvalue 1'),
        ('(load "<files>/Elf.lsp")', 'load "<files>/Elf.lsp"\n  could not tell: a byte that is no text (0x2): the'
         " stand-in read the file up to it; how the host reads it and what follows, it cannot tell"
         ' (file "<files>/Elf.lsp", line 1)\nvalue nil'),
        ('(load "<files>/Utf16.lsp")', 'load "<files>/Utf16.lsp"\n  could not tell: a UTF-16 file (it begins with a'
         ' byte-order mark): the stand-in does not read it, nor perhaps the host (file "<files>/Utf16.lsp", line 1)\n'
         "value ‹load›"),
        ("utf16", "value nil"),
        # Read as Windows-1252: distinct names stay distinct.
        ('(load "<files>/Cyrillic.lsp")', 'load "<files>/Cyrillic.lsp"\n  warning: not UTF-8: read as Windows-1252, as'
         ' the host reads it on a Windows of that code page (file "<files>/Cyrillic.lsp", line 2)\nvalue (1 2)'),
        ('(load "<files>/Utf8.lsp")', 'load "<files>/Utf8.lsp"\nvalue (3 "café")'),
    )),
    ("limits of the stand-in's own", (
        ('(load "<files>/Deep.lsp")', 'load "<files>/Deep.lsp"\nvalue DEEPEST'),
        ('(load "<files>/DeepProgn.lsp")', 'load "<files>/DeepProgn.lsp"\ncould not tell: nested deeper than the'
         ' stand-in reads (10000 lists and quotes) (file "<files>/DeepProgn.lsp", line 2)'),
        ('(load "<files>/DeepQuote.lsp")', 'load "<files>/DeepQuote.lsp"\ncould not tell: nested deeper than the'
         ' stand-in reads (10000 lists and quotes) (file "<files>/DeepQuote.lsp", line 3)'),
        # A step that changes nothing the loop tests or does: the host hangs.
        ('(load "<files>/Endless.lsp")', 'load "<files>/Endless.lsp"\nerror: endless loop: a step changes nothing that'
         ' the loop tests or does (file "<files>/Endless.lsp", line 2)'),
        ("(list a afterEndless)", "value (1 nil)"),
        ("(while 1)", "error: endless loop: a step changes nothing that the loop tests or does"),
        ("(setq n 0) (while (< n 3) (setq n n))", "error: endless loop: a step changes nothing that the loop tests or does"),
        # What a step makes and drops is given back: far more than the memory holds.
        ("(setq i 0) (repeat 3000000 (setq i (1+ i)))", "value 3000000"),
        ("(setq i 0 kept nil) (while (< i 2000000) (setq i (1+ i)) (if (= 0 (rem i 500000))"
         " (setq kept (cons (list i (itoa i) 'sym 2.5 (lambda (x) (+ x i))) kept))) (car kept))",
         'value (2000000 "2000000" SYM 2.5 #<USUBR LAMBDA>)'),
        ("(list (length kept) (mapcar 'cadr kept) ((last (car kept)) 1))",
         'value (4 ("2000000" "1500000" "1000000" "500000") 2000001)'),
        ("(defun fill (/ big) (repeat 100000000 (setq big (cons (list 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20"
         " 21 22 23 24 25 26 27 28 29 30 31 32) big))) 'filled)", "value FILL"),
        ("(list (fill) 'after)", "could not tell: the stand-in ran out of memory"),
        # A built-in function that is still making its value as memory runs out.
        ("(defun grow (/ big) (setq big '(1)) (repeat 40 (setq big (append big big big))) 'grown)", "value GROW"),
        ("(list (grow) 'after)", "could not tell: the stand-in ran out of memory"),
        ("(length (list 1 2))", "value 2"),
        # A loop that changes what it tests but never ends runs into the time limit.
        ("limit 2", None),
        ("(setq n 0) (while T (setq n (1+ n)))", "could not tell: it runs past the stand-in's time limit of 2 seconds"),
        ("limit 30", None),
    )),
    ("defun-q and S::STARTUP", (
        # Tools.lsp, loaded as the drawing opened, appended to S::STARTUP, which ran once it had loaded whole.
        ("(list startupSaw (type tools:startup) (type S::STARTUP))", 'value ("whole" LIST LIST)'),
        ("(defun-q twice (x / y) (setq y (* x 2)) y)", "value TWICE"),
        ("(list (twice 3) (defun-q-list-ref 'twice))", "value (6 ((X / Y) (SETQ Y (* X 2)) Y))"),
        ("(defun-q-list-set 'twice '((x) (* x 3)))", "value TWICE"),
        ("(list (twice 3) (mapcar 'twice '(1 2)) (apply 'twice '(4)) (append '(a) (defun-q-list-ref 'twice)))",
         "value (9 (3 6) 12 (A (X) (* X 3)))"),
        ("(defun-q none () 'none)", "value NONE"),
        ("(list none (none))", "value ((nil (QUOTE NONE)) NONE)"),
        ("(defun-q bad (1) 1)", "error: bad argument type: symbolp 1"),
        ("(twice 1 2)", "error: too many arguments"),
    )),
    ("*error*", (
        ("(defun *error* (message) (setq handled message) (princ (strcat \"handled: \" message)))", "value *ERROR*"),
        ("(progn (setq step 1) (undefinedForHandler) (setq step 2))",
         'call *error* with "no function definition: UNDEFINEDFORHANDLER"\n'
         'printed "handled: no function definition: UNDEFINEDFORHANDLER"\n'
         "error: no function definition: UNDEFINEDFORHANDLER"),
        ("(list step handled)", 'value (1 "no function definition: UNDEFINEDFORHANDLER")'),
        ("(progn (exit) (setq step 3))",
         'call *error* with "quit / exit abort"\nprinted "handled: quit / exit abort"\n'
         "stopped: quit / exit abort, by (exit)"),
        # What vl-catch-all-apply catches reaches no *error*.
        ("(setq handled nil) (list (vl-catch-all-error-p (vl-catch-all-apply '/ '(1 0))) handled)", "value (T nil)"),
        # A local *error*, as a command sets one, called before its function returns.
        ("(defun c:Local (/ *error*) (defun *error* (m) (setq localSaw m)) (/ 1 0))", "value C:LOCAL"),
        ("(c:Local)", 'call *error* with "divide by zero"\nerror: divide by zero'),
        ("(list localSaw handled)", 'value ("divide by zero" nil)'),
        # An error in *error* itself is told, once.
        ("(defun *error* (m) (undefinedInHandler))", "value *ERROR*"),
        ("(car 1)", 'call *error* with "bad argument type: consp 1"\n'
         "error: no function definition: UNDEFINEDINHANDLER\nerror: bad argument type: consp 1"),
        # The handler a command saves and puts back, as it was when saved.
        ('(defun *error* (m) (setq which "saved"))', "value *ERROR*"),
        ("(setq olderr *error*)", "value #<USUBR *ERROR*>"),
        ('(defun *error* (m) (setq which "replaced"))', "value *ERROR*"),
        ("(setq *error* olderr) (car 3)", 'call *error* with "bad argument type: consp 3"\n'
         "error: bad argument type: consp 3"),
        ("which", 'value "saved"'),
        ("(setq *error* nil) (car 2)", "error: bad argument type: consp 2"),
    )),
    ("lists the host gives", (
        # Over a list of the host's, each function runs once, in a guess, as vlax-for's body does.
        ('(mapcar \'(lambda (x) (strcatt x "-1")) (getenv "NAMES"))',
         "could not tell: no function definition: STRCATT, in a branch that depends on `getenv`\nvalue ‹getenv›"),
        ('(vl-remove-if-not \'(lambda (x) (wcmatchh x "A*")) (getenv "NAMES"))',
         "could not tell: no function definition: WCMATCHH, in a branch that depends on `getenv`\nvalue ‹getenv›"),
        ('(vl-some \'(lambda (x y) (misspelt x)) \'(1 2) (getenv "NAMES"))',
         "could not tell: no function definition: MISSPELT, in a branch that depends on `getenv`\nvalue ‹getenv›"),
        ('(vl-sort (getenv "NAMES") \'(lambda (a b) (lesser a b)))',
         "could not tell: no function definition: LESSER, in a branch that depends on `getenv`\nvalue ‹getenv›"),
        ('(apply \'(lambda (a b) (nothere a)) (getenv "NAMES"))',
         "could not tell: no function definition: NOTHERE, in a branch that depends on `getenv`\nvalue ‹getenv›"),
        ('(mapcar \'(lambda (x) (strcat x "-1")) (getenv "NAMES"))', "value ‹getenv›"),
        ('(apply \'strcat (getenv "NAMES"))', "value ‹getenv›"),
    )),
    ("system variables", (
        ('(list (getvar "CLAYER") (getvar \'osmode) (getvar "CMDECHO") (getvar "FILEDIA") (getvar "SECURELOAD")'
         ' (getvar "LTSCALE") (type (getvar "DWGPREFIX")) (if (getvar "DWGPREFIX") T))',
         'value ("0" 4133 1 1 1 1.0 STR T)'),
        # Kept whole where the host keeps it, so the mapcar after has its lists.
        ("(apply 'mapcar (cons 'list (vl-remove-if-not '(lambda (x) (getvar (car x)))"
         " '((\"CECOLOR\" 1) (\"CLAYER\" 2) (\"OSMODE\" 3)))))", 'value (("CECOLOR" "CLAYER" "OSMODE") (1 2 3))'),
        ('(list (setvar "OSMODE" 0) (getvar "OSMODE") (setvar \'clayer "Walls") (getvar "CLAYER"))',
         'value (0 0 "Walls" "Walls")'),
        # Set in a guess: unknown after it.
        ('(if (getenv "QUIET") (setvar "CMDECHO" 0)) (getvar "CMDECHO")', "value ‹setvar›"),
    )),
    ("loads by a relative name", (
        # Beside the application, which the host finds only where its search path holds that folder.
        ('(load "Part2")', 'could not tell: (load "Part2") finds Part2.lsp beside the application only where'
         " the host's search path holds that folder (--support-path says it does); read as a guess\n"
         'load "<app>/Part2.lsp"\nvalue ‹the search path›'),
        ("(part2)", 'value "beside the application"'),
        ('(if (findfile "Part3.lsp") (load "Part3.lsp"))', 'not modelled: (findfile "Part3.lsp"), a relative name the'
         ' host looks up on its search path\ncould not tell: (load "Part3.lsp") finds Part3.lsp beside the application'
         " only where the host's search path holds that folder (--support-path says it does); read as a guess\n"
         'load "<app>/Part3.lsp"\nvalue ‹findfile›'),
        ("(part3)", 'value "three"'),
        ('(load "NoSuchPart" \'fallback)', "value FALLBACK"),
        # The host's own files, and the Express Tools' where the seat may lack them.
        ('(load "ai_utils")', 'not modelled: (load "ai_utils"), a file of the host\'s own, which the stand-in does not'
         " read\nvalue ‹load›"),
        ('(load "acetutil")', 'could not tell: (load "acetutil") loads a file of the Express Tools, which a host has'
         " only where they are installed (--assume express-tools says the seat has them)\nvalue ‹load›"),
        ('(list (findfile "OnPath.lsp") (load "OnPath"))',
         'not modelled: (findfile "OnPath.lsp"), a relative name the host looks up on its search path\n'
         'error: LOAD failed: "OnPath"'),
        ("support <files>/lib", None),
        ('(list (findfile "OnPath.lsp") (load "OnPath"))',
         'load "<files>/lib/OnPath.lsp"\nvalue ("<files>/lib/OnPath.lsp" "from the path")'),
        # The path before the application's folder.
        ('(load "Part2.lsp")', 'load "<files>/lib/Part2.lsp"\nvalue PART2'),
        ("(part2)", 'value "from the path"'),
        ('(load "Both")', 'load "<files>/lib/Both.lsp"\nvalue "the source, newer"'),
        ('(load "<files>/Twin")', 'load "<files>/Twin.lsp"\n  warning: Twin.lsp and twin.lsp differ only in letter case:'
         " a Windows folder holds one of them, and the host loads the one the copy to Windows kept; ship one\nvalue"
         ' "Twin"'),
    )),
    ("the seat declared", (
        ("assume express-tools", None),
        ('(acet-str-format "x")', "not modelled: ACET-STR-FORMAT\nvalue ‹acet-str-format›"),
        ('(load "acetutil")', 'not modelled: (load "acetutil"), a file of the Express Tools, which the stand-in does'
         " not read\nvalue ‹load›"),
    )),
    ("loads that never end", (
        ("(setq selfLoads 0)", "value 0"),
        ('(load "<files>/SelfLoad.lsp")', "\n".join(
            "  " * i + 'load "<files>/SelfLoad.lsp"' for i in range(8)) + '\nerror: LOAD failed: SelfLoad.lsp'
         " is loaded within its own load, again and again: the host's load of it never ends"
         ' (file "<files>/SelfLoad.lsp", line 2)'),
        ("selfLoads", "value 8"),
        ('(load "<files>/LoadsA.lsp")', "\n".join(
            "  " * i + f'load "<files>/Loads{"AB"[i % 2]}.lsp"' for i in range(16)) + '\nerror: LOAD failed:'
         ' LoadsA.lsp is loaded within its own load, again and again: the host\'s load of it never ends'
         ' (file "<files>/LoadsB.lsp", line 1)'),
    )),
    ("files", (
        ('(load "<files>/Good.lsp")', 'load "<files>/Good.lsp"\n  printed "multi\\nline"\nvalue 3'),
        ("(list fromFile (fromFileTwice 4))", 'value ("read" 8)'),
        ('(findfile "<files>/Good.lsp")', 'value "<files>/Good.lsp"'),
        ('(findfile "<files>/Missing.lsp")', "value nil"),
        ('(load "<files>/Missing.lsp")', 'error: LOAD failed: "<files>/Missing.lsp"'),
        ('(load "<files>/Missing.lsp" "instead")', 'value "instead"'),
        ('(load "<files>/OpenList.lsp")',
         'load "<files>/OpenList.lsp"\nerror: malformed list on input (file "<files>/OpenList.lsp", line 3)'),
        ("before", "value 1"),
        ('(load "<files>/OpenString.lsp")',
         'load "<files>/OpenString.lsp"\nerror: malformed string on input (file "<files>/OpenString.lsp", line 2)'),
        ('(load "<files>/ExtraParen.lsp")',
         'load "<files>/ExtraParen.lsp"\nerror: extra right paren on input (file "<files>/ExtraParen.lsp", line 2)'),
        ('(load "<files>/Nested.lsp")',
         'load "<files>/Nested.lsp"\n  load "<files>/CallsUnknown.lsp"\n'
         'error: no function definition: UNDEFINEDHERE (file "<files>/CallsUnknown.lsp", line 3)'),
        ("stage", "value 1"),
        ('(load "<files>/Upper")', 'load "<files>/Upper.lsp"\nvalue "yes"'),
        ('(load "<files>/Big.lsp")', 'load "<files>/Big.lsp"\nvalue "reached"'),
        ('(load "<files>/Stops.lsp")', 'load "<files>/Stops.lsp"\nstopped: quit / exit abort, by (exit) (file "<files>/Stops.lsp", line 2)'),
        ("(list beforeExit afterExit)", "value (1 nil)"),
        ('(load "<files>/GuessedExit.lsp")',
         'load "<files>/GuessedExit.lsp"\n  could not tell: quit / exit abort, by (exit) (file "<files>/GuessedExit.lsp",'
         ' line 2) may stop the load, in a branch that depends on `getvar`\nvalue "went on"'),
        # The innermost form that failed, in the file that defines it.
        ('(load "<files>/UsesHelper.lsp")',
         'load "<files>/UsesHelper.lsp"\n  load "<files>/Helpers.lsp"\n'
         'error: no function definition: UNDEFINEDINHELPER (file "<files>/Helpers.lsp", line 3)'),
        # Equal times: FAS before LSP; a compiled file is loaded, not read: what it does, the stand-in cannot tell.
        ('(load "<files>/Choose")', 'load "<files>/Choose.fas"\n  could not tell: compiled, not read: what it'
         ' defines, prints and does at load (file "<files>/Choose.fas", line 1)\nvalue ‹a compiled file›'),
        ("(fromCompiled)", "not modelled: FROMCOMPILED, perhaps defined by a compiled file\nvalue ‹fromcompiled›"),
    )),
    # <app> is the folder vl-load-all took the application from: the one
    # place the stand-in writes files (kWritten holds what they end with).
    ("writing files", (
        ('(setq f (open "<app>/Written.txt" "w"))',
         'open for writing "<app>/Written.txt"\nvalue #<file "<app>/Written.txt">'),
        ("(type f)", "value FILE"),
        ('(write-line "first, \\"quoted\\"" f)', 'value "first, \\"quoted\\""'),
        ('(write-line "über → café" f)', 'value "über → café"'),
        ('(write-line "" f)', 'value ""'),
        ("(close f)", "value nil"),
        ('(write-line "too late" f)', 'error: bad argument type: streamp #<file "<app>/Written.txt">'),
        ("(close f)", 'error: bad argument type: streamp #<file "<app>/Written.txt">'),
        ('(setq g (open "<app>/Written.txt" "a"))',
         'open for appending "<app>/Written.txt"\nvalue #<file "<app>/Written.txt">'),
        ('(write-line "appended" g)', 'value "appended"'),
        ("(close g)", "value nil"),
        ('(setq w (open "<app>/Again.txt" "W"))',
         'open for writing "<app>/Again.txt"\nvalue #<file "<app>/Again.txt">'),
        ('(write-line "written again" w)', 'value "written again"'),
        ("(close w)", "value nil"),
        ('(write-line "x" 5)', "error: bad argument type: streamp 5"),
        ('(write-line 5 w)', "error: bad argument type: stringp 5"),
        ('(write-line "to the command line")',
         'not modelled: write-line to the command line\nvalue "to the command line"'),
        ('(open "<files>/Elsewhere.txt" "w")', 'not modelled: (open "<files>/Elsewhere.txt" "w"), not a file in the'
         " application's folder, the only place the stand-in writes\nvalue ‹open›"),
        ('(open "<app>/../Above.txt" "w")', 'not modelled: (open "<app>/../Above.txt" "w"), not a file in the'
         " application's folder, the only place the stand-in writes\nvalue ‹open›"),
        ('(open "<app>/Written.txt:hidden" "w")', 'not modelled: (open "<app>/Written.txt:hidden" "w"), not a file in'
         " the application's folder, the only place the stand-in writes\nvalue ‹open›"),
        ('(open "Relative.txt" "w")', 'not modelled: (open "Relative.txt" "w"), not a file in the'
         " application's folder, the only place the stand-in writes\nvalue ‹open›"),
        ('(open "<app>/Written.txt" "r")', 'not modelled: (open "<app>/Written.txt" "r"), reading a file\nvalue ‹open›'),
        ('(open "<app>/Written.txt" "x")', 'error: bad argument value: "x"'),
        ('(open "<app>/files" "w")', "value nil"),
        ('(write-line "x" (open "<app>/Written.txt" "r"))', "value ‹open›"),
    )),
    ("the blackboard", (
        ("(vl-bb-ref 'neverSet)", "value nil"),
        ("(vl-bb-set 'shared '(1 \"a\"))", 'value (1 "a")'),
        ("(vl-bb-ref 'SHARED)", 'value (1 "a")'),
        ("shared", "value nil"),
        ("(vl-bb-set 'shared nil)", "value nil"),
        ("(vl-bb-ref 'shared)", "value nil"),
        ('(vl-bb-set "shared" 1)', 'error: bad argument type: symbolp "shared"'),
        ("(vl-bb-ref)", "error: too few arguments"),
    )),
    # What the stand-in knows of itself: the drawings it opened by name, the
    # release it is built for (<release>), the module it loaded.
    ("the host's facts", (
        ('(getvar "DWGNAME")', 'value "Drawing1.dwg"'),
        ('(getvar "dwgname")', 'value "Drawing1.dwg"'),
        ("(arx)", 'value ("Tools.arx")'),
        # The module's function, called through a variable that holds it.
        ("(setq where GetPathOfTools) (where)", 'message kInvkSubrMsg\n  acedGetFunCode() -> 2\n'
         '  acedRetStr("<app\\\\>") -> RTNORM\nresult 0\nvalue "<app\\\\>"'),
        # A symbol for the name, as the host takes it.
        ("(list (getvar 'dwgname) (getvar 'ACADVER))", 'value ("Drawing1.dwg" "<release>.‹getvar›")'),
        ("(getvar 'cecolor)", 'value "BYLAYER"'),
        ("(getvar 5)", "error: bad argument type: stringp 5"),
        # ACADVER's minor version and the rest are unknown: a string with a hole.
        ('(getvar "ACADVER")', 'value "<release>.‹getvar›"'),
        ('(if (getvar "ACADVER") \'known \'unknown)', "value KNOWN"),
        ('(list (type (getvar "ACADVER")) (not (getvar "ACADVER")) (substr (getvar "ACADVER") 1 3))',
         'value (STR nil "<release>.")'),
        ('(list (substr (getvar "ACADVER") 3) (substr (getvar "ACADVER") 4 1))', 'value (".‹getvar›" "‹getvar›")'),
        # What depends on the hole stays unknown, never a string to test.
        ('(list (= (getvar "ACADVER") "<release>.0s (LMS Tech)") (strlen (getvar "ACADVER")) (atoi (getvar "ACADVER")))',
         "value (‹getvar› ‹getvar› ‹getvar›)"),
        ('(if (= (getvar "ACADVER") "x") (princ "one") (princ "two"))',
         'printed perhaps "one"\nprinted perhaps "two"\nvalue ‹getvar›'),
        ('(wcmatch (substr (getvar "ACADVER") 3 1) ".")', "value T"),
        ('(getvar "TILEMODE")', "value ‹getvar›"),
    )),
)

# What the rows leave in the application's folder, in UTF-8 with CR LF, and
# the files they must not make.
kWritten = {
    "Written.txt": "first, \"quoted\"\r\nüber → café\r\n\r\nappended\r\n".encode("utf-8"),
    "Again.txt": b"written again\r\n",
}
kNotWritten = ("files/Elsewhere.txt", "../Above.txt", "Relative.txt", "Written.txt:hidden")


def rows():
    for heading, cases in kTable:
        for source, expected in cases:
            yield heading, source, expected


def main():
    args = wineTests.parser("prefix", "host", "deliverable", "work", "release").parse_args()
    wineHost.freshFolder(args.work)
    files = os.path.join(args.work, "files")
    os.makedirs(files)
    filesPath = wineHost.windowsPath(files).replace("\\", "/")
    for name, content in kFiles.items():
        os.makedirs(os.path.dirname(os.path.join(files, name)), exist_ok=True)
        with open(os.path.join(files, name), "w", encoding="utf-8") as file:
            file.write(content.replace("<files>", filesPath))
    for name, content in kApplicationFiles.items():
        with open(os.path.join(args.work, name), "w", encoding="utf-8") as file:
            file.write(content)
    for name, content in kByteFiles.items():
        with open(os.path.join(files, name), "wb") as file:
            file.write(content)
    stamp = os.stat(os.path.join(files, "Choose.lsp")).st_mtime_ns
    for name in ("Choose.lsp", "Choose.fas"):
        os.utime(os.path.join(files, name), ns=(stamp, stamp))
    older = stamp - 60 * 10**9
    os.utime(os.path.join(files, "lib", "Both.fas"), ns=(older, older))
    modulePath = os.path.join(args.work, "Tools.arx")
    shutil.copyfile(args.deliverable, modulePath)
    table = [(heading, source.replace("<release>", args.release),
              expected if expected is None else expected.replace("<release>", args.release))
             for heading, source, expected in rows()]
    appPath = wineHost.windowsPath(args.work).replace("\\", "/")
    steps = ["limit 30", "open Drawing1.dwg"] + [
        (source if expected is None else f"eval {source}").replace('<files>', filesPath).replace('<app>', appPath)
        for _, source, expected in table]
    table = [row for row in table if row[2] is not None]
    wineHost.startServer(args.prefix)
    events = []
    code, transcript, wineSaid = wineHost.runSession(args.host, args.prefix, os.path.join(args.work, "session"),
                                                     steps, modulePath, events=events)
    # The folder as GetPathOfTools gives it, printed: <app\\>.
    printedApp = wineHost.windowsPath(args.work).replace("\\", "\\\\") + "\\\\"
    transcript = transcript.replace(printedApp, "<app\\\\>").replace(filesPath, "<files>").replace(appPath, "<app>")
    # What each typed text gave: the lines after its "evaluate typed", one indent less.
    blocks = re.split(r"^evaluate typed .*\n", transcript, flags=re.MULTILINE)[1:]
    checks = Checks()
    checks.expect("the session", code == 0 and len(blocks) == len(table),
                  f"exit code {code}, {len(blocks)} of {len(table)} rows ran; transcript:\n"
                  f"{transcript}Wine's standard error:\n{wineSaid}")
    for (heading, source, expected), block in zip(table, blocks):
        found = "\n".join(line[2:] for line in block.splitlines())
        checks.expect(heading, found == expected, f"{source!r}\n  expected: {expected!r}\n  found:    {found!r}")
    warnings = [(e["file"], e.get("line")) for e in events if e["event"] == "warning"]
    expectedWarnings = [(f"{filesPath}/{name}", line) for name, line in kWarnings]
    checks.expect("reading files", warnings == expectedWarnings,
                  f"the warning events name {warnings}, not {expectedWarnings}")
    for name, content in kWritten.items():
        path = os.path.join(args.work, name)
        found = open(path, "rb").read() if os.path.exists(path) else None
        checks.expect("writing files", found == content, f"{name} holds {found!r}, not {content!r}")
    for name in kNotWritten:
        checks.expect("writing files", not os.path.exists(os.path.join(args.work, name)),
                      f"{name} was written, outside the application's folder or a stream")
    return checks.summary(f"release {args.release}, AutoLISP table", "every row gives what it should")


if __name__ == "__main__":
    sys.exit(main())
