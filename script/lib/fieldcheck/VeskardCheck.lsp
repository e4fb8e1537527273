;;; VeskardCheck: checks, in this AutoCAD, what the Veskard module promises
;;; the application it loads. The module VeskardCheck.ARX.NN.x64.arx (or
;;; VeskardCheck.ARX.NN.arx) loads this file into every drawing. Each load
;;; prints one line per promise; the command VESKARDCHECK prints the summary
;;; and writes it to VeskardCheck-result.txt in this folder, and nowhere else.
;;;
;;; A line is PASS or FAIL with what it saw, or "----" with why it was not
;;; checked here: a host function that gave nil, as it may outside AutoCAD,
;;; is never taken for a failure.

(setq vc-name "VeskardCheck")

;;; Text and paths

;; Where pattern begins in text, counting from 1; nil when it does not.
(defun vc-find (text pattern / at found)
  (setq at 1)
  (while (and (not found) (<= (+ at (strlen pattern)) (1+ (strlen text))))
    (if (= (substr text at (strlen pattern)) pattern)
      (setq found at)
      (setq at (1+ at))))
  found)

(defun vc-text (value)
  (if (eq (type value) 'STR) value))

(defun vc-quoted (text)
  (strcat "\"" text "\""))

(defun vc-ends-in-backslash (path)
  (and (> (strlen path) 0) (= (substr path (strlen path) 1) "\\")))

;; "C:\\Kit\\VeskardCheck.lsp" -> "C:\\Kit\\"
(defun vc-folder (path / at)
  (setq at (strlen path))
  (while (and (> at 0) (not (member (substr path at 1) '("\\" "/"))))
    (setq at (1- at)))
  (substr path 1 at))

(defun vc-file-name (path)
  (substr path (1+ (strlen (vc-folder path)))))

;; Windows paths: letter case and / against \ do not count.
(defun vc-backslashes (path / at out c)
  (setq at 1
        out "")
  (while (<= at (strlen path))
    (setq c (substr path at 1)
          out (strcat out (if (= c "/") "\\" c))
          at (1+ at)))
  out)

(defun vc-same-folder (a b)
  (= (strcase (vc-backslashes a)) (strcase (vc-backslashes b))))

(defun vc-join (items separator / out)
  (foreach item items
    (setq out (if out (strcat out separator item) item)))
  (if out out ""))

;;; What the host tells

;; "Drawing1.dwg", or nil where DWGNAME cannot be read.
(defun vc-drawing-name ()
  (vc-text (getvar "DWGNAME")))

(defun vc-drawing ()
  (cond ((vc-drawing-name)) ("this drawing")))

;; "24.3s (LMS Tech)", or nil where ACADVER cannot be read.
(defun vc-acadver ()
  (vc-text (getvar "ACADVER")))

;; "24.3s (LMS Tech)" -> 24: the digits before the full stop, read one by
;; one, so that nothing after them is looked at.
(defun vc-release-of (version / at)
  (setq at 1)
  (while (wcmatch (substr version at 1) "#")
    (setq at (1+ at)))
  (atoi (substr version 1 (1- at))))

;; The loads of this file, one drawing's name each (nil where it cannot be
;; read), on the blackboard that every drawing shares; nil where there is
;; none.
(defun vc-loads (/ loads)
  (setq loads (vl-bb-ref '*VeskardCheck-loads*))
  (if (and loads (listp loads)) loads))

(defun vc-note-load (/ loads)
  (setq loads (vl-bb-ref '*VeskardCheck-loads*))
  (if (listp loads)
    (vl-bb-set '*VeskardCheck-loads* (append loads (list (vc-drawing-name)))))
  (vc-loads))

;; "drawing 1 (Drawing1.dwg)"
(defun vc-load-name (number name)
  (strcat "drawing " (itoa number) (if name (strcat " (" name ")") "")))

;; The check's modules among the ObjectARX applications loaded, by file name.
(defun vc-modules (/ found)
  (foreach application (arx)
    (if (and (vc-text application)
             (= (vc-find (strcase (vc-file-name application)) "VESKARDCHECK.ARX.") 1))
      (setq found (cons (vc-file-name application) found))))
  (reverse found))

;; VeskardCheck.ARX.24.x64.arx -> 24
(defun vc-module-release (file)
  (atoi (substr file (1+ (strlen "VeskardCheck.ARX.")))))

(defun vc-module-for (release)
  (strcat vc-name ".ARX." (itoa release) ".x64.arx (in a 32-bit AutoCAD, the file README.txt names)"))

;; The module's folder with VeskardCheck.lsp in it, taken from what
;; (GetPathOfVeskardCheck) gave even without its final backslash; nil when
;; there is none. The result file goes there and nowhere else.
(defun vc-kit-folder (folder)
  (cond
    ((not (vc-text folder)) nil)
    ((= folder "") nil)
    ((vc-ends-in-backslash folder)
     (if (findfile (strcat folder vc-name ".lsp")) folder))
    ((findfile (strcat folder "\\" vc-name ".lsp"))
     (strcat folder "\\"))))

;;; The promises, each (name status text)

(setq vc-by-hand "not checked here: GetPathOfVeskardCheck is not defined, so the module did not load this file")

(defun vc-check-loaded (folder)
  (cond
    ((not GetPathOfVeskardCheck)
     (list "loaded" "FAIL"
           (strcat "GetPathOfVeskardCheck is not defined: this file was loaded by hand, not by the module."
                   " APPLOAD the module (.arx) of your release, not VeskardCheck.lsp")))
    ((not (vc-text folder))
     (list "loaded" "FAIL" "(GetPathOfVeskardCheck) gave no text, so the module's folder is unknown"))
    ((vc-kit-folder folder)
     (list "loaded" "PASS" (strcat "into " (vc-drawing) " by the module, from its folder " (vc-kit-folder folder))))
    (T
     (list "loaded" "FAIL" (strcat "into " (vc-drawing) ", but the module's folder " folder
                                   " holds no VeskardCheck.lsp")))))

(defun vc-check-path (folder)
  (cond
    ((not GetPathOfVeskardCheck) (list "path" "----" vc-by-hand))
    ((not (vc-text folder)) (list "path" "FAIL" "(GetPathOfVeskardCheck) gave no text"))
    ((not (vc-ends-in-backslash folder))
     (list "path" "FAIL" (strcat "(GetPathOfVeskardCheck) gives " (vc-quoted folder) ", without its final backslash")))
    ((not (findfile (strcat folder vc-name ".lsp")))
     (list "path" "FAIL" (strcat "(GetPathOfVeskardCheck) gives " (vc-quoted folder)
                                 ", a folder where findfile finds no VeskardCheck.lsp")))
    ;; What findfile finds by the name alone depends on the search path, not
    ;; on the module: said, never tested (nil when the folder is not on it).
    (T
     (list "path" "PASS" (strcat "(GetPathOfVeskardCheck) gives " (vc-quoted folder)
                                 ", with its final backslash, the folder where findfile finds VeskardCheck.lsp;"
                                 " by the name alone, on the search path, findfile gives "
                                 (vl-princ-to-string (findfile (strcat vc-name ".lsp"))))))))

(defun vc-check-loader ()
  (cond
    ((not GetPathOfVeskardCheck) (list "loader" "----" vc-by-hand))
    (Veskard-VeskardCheck (list "loader" "FAIL" "Veskard-VeskardCheck is still defined after it ran"))
    (T (list "loader" "PASS" "Veskard-VeskardCheck is no longer defined once it ran"))))

(defun vc-check-release (/ version modules release matching)
  (setq version (vc-acadver)
        modules (vc-modules))
  (if version (setq release (vc-release-of version)))
  (foreach module modules
    (if (and (not matching) (= (vc-module-release module) release)) (setq matching module)))
  (cond
    ((not version)
     (list "release" "----" "not checked here: (getvar \"ACADVER\") gave nil, so the host release is unknown"))
    ((not modules)
     (list "release" "----"
           (strcat "not checked here: (arx) lists no VeskardCheck.ARX module, so the file loaded is unknown;"
                   " AutoCAD is release " (itoa release) " (ACADVER " (vc-quoted version) "), whose module is "
                   (vc-module-for release))))
    (matching
     (list "release" "PASS" (strcat "AutoCAD is release " (itoa release) " (ACADVER " (vc-quoted version)
                                    "), the release of the module loaded, " matching)))
    (T
     (list "release" "FAIL" (strcat "AutoCAD is release " (itoa release) " (ACADVER " (vc-quoted version)
                                    "), but the module loaded, " (car modules) ", is built for release "
                                    (itoa (vc-module-release (car modules))) ": load "
                                    (vc-module-for release) " instead")))))

;;; Installed as a bundle (README.txt, step 5): AutoCAD's own autoloader
;;; loaded the module at start. Whether AutoCAD asked before it loaded a
;;; file, this file cannot see; it tells whether the folder is one AutoCAD
;;; trusts, where at SECURELOAD 1 and 2 nothing is asked.

(defun vc-ends-with (text end)
  (and (>= (strlen text) (strlen end))
       (= (substr text (1+ (- (strlen text) (strlen end)))) end)))

(defun vc-begins-with (text start)
  (and (>= (strlen text) (strlen start)) (= (substr text 1 (strlen start)) start)))

;; "C:\\Program Files\\Autodesk\\ApplicationPlugins\\VeskardCheck.bundle\\Contents\\"
;; -> "C:\\Program Files\\Autodesk\\ApplicationPlugins\\VeskardCheck.bundle\\"; nil elsewhere.
(defun vc-bundle-of (folder)
  (if (and (vc-text folder)
           (vc-ends-with (strcase (vc-backslashes folder)) (strcat "\\" (strcase vc-name) ".BUNDLE\\CONTENTS\\")))
    (substr folder 1 (- (strlen folder) (strlen "Contents\\")))))

;; "C:\\A;D:\\B\\..." -> ("C:\\A" "D:\\B\\...")
(defun vc-split (text / at items)
  (while (setq at (vl-string-search ";" text))
    (setq items (cons (substr text 1 at) items)
          text (substr text (+ at 2))))
  (reverse (cons text items)))

(defun vc-without-backslash (path)
  (if (vc-ends-in-backslash path) (substr path 1 (1- (strlen path))) path))

;; The TRUSTEDPATHS entry that trusts the folder (C:\\Kit, or C:\\... with
;; its subfolders), or nil.
(defun vc-trusting-entry (folder paths / wanted found entry)
  (setq wanted (strcase (vc-without-backslash (vc-backslashes folder))))
  (foreach item (vc-split paths)
    (setq entry (strcase (vc-backslashes item)))
    (if (and (not found) (> (strlen entry) 0)
             (if (vc-ends-with entry "\\...")
               (vc-begins-with (strcat wanted "\\") (substr entry 1 (- (strlen entry) 3)))
               (= wanted (vc-without-backslash entry))))
      (setq found item)))
  found)

;; The folder AutoCAD trusts by itself that holds the folder: the plug-in
;; folder of Program Files or Program Files (x86), as AutoCAD 2016 and later
;; trust it; nil for another folder.
(defun vc-trusted-plugins (folder / path found)
  (setq path (strcase (vc-backslashes folder)))
  (foreach plugins '(":\\PROGRAM FILES\\AUTODESK\\APPLICATIONPLUGINS\\"
                     ":\\PROGRAM FILES (X86)\\AUTODESK\\APPLICATIONPLUGINS\\")
    (if (and (not found) (vc-begins-with (substr path 2) plugins))
      (setq found (substr folder 1 (1+ (strlen plugins))))))
  found)

(defun vc-check-trusted (folder / level paths entry plugins)
  (setq level (getvar "SECURELOAD")
        paths (vc-text (getvar "TRUSTEDPATHS")))
  (if paths (setq entry (vc-trusting-entry folder paths)))
  (setq plugins (vc-trusted-plugins folder))
  (cond
    ((= level 0)
     (list "trusted" "PASS" (strcat "SECURELOAD is 0: AutoCAD loads every file without asking; set it to 1, "
                                    "the default, and start AutoCAD again to check the folder's trust")))
    (plugins
     (list "trusted" "PASS" (strcat "the bundle lies in " plugins ", which AutoCAD trusts by itself: at SECURELOAD "
                                    (vl-princ-to-string level) " it asks nothing before loading this kit's files")))
    (entry
     (list "trusted" "PASS" (strcat "TRUSTEDPATHS holds " entry ", which trusts " folder ": at SECURELOAD "
                                    (vl-princ-to-string level) " AutoCAD asks nothing before loading this kit's files")))
    ((not paths)
     (list "trusted" "----" "not checked here: (getvar \"TRUSTEDPATHS\") gave no text"))
    ((vl-string-search "%" paths)
     (list "trusted" "----" (strcat "not checked here: TRUSTEDPATHS " (vc-quoted paths) " holds a %VARIABLE%, "
                                    "which this file does not expand")))
    (T
     (list "trusted" "FAIL" (strcat folder " is not a folder AutoCAD trusts (TRUSTEDPATHS "
                                    (vc-quoted paths) "): at SECURELOAD 1 it asks before it loads the module and "
                                    "VeskardCheck.lsp in every drawing, at 2 it loads neither")))))

(defun vc-checks (/ folder)
  (setq folder (if GetPathOfVeskardCheck (GetPathOfVeskardCheck)))
  (append (list (vc-check-loaded folder) (vc-check-path folder) (vc-check-loader) (vc-check-release))
          (if (vc-bundle-of folder) (list (vc-check-trusted folder)))))

;; The summary's lines on the start, for a kit installed as a bundle.
(defun vc-start-lines (folder / bundle)
  (if (setq bundle (vc-bundle-of folder))
    (list (strcat "Start: loaded from the bundle " bundle ", which AutoCAD's own autoloader loads at every start"
                  " (a module loaded by hand from there looks the same from here: load none for this step)")
          (strcat "SECURELOAD: " (vl-princ-to-string (getvar "SECURELOAD")))
          (strcat "Asked: whether AutoCAD asked anything before loading a file at this start, this file cannot"
                  " see; say so in your reply (README.txt, step 5)"))))

(defun vc-line (result)
  (strcat (cadr result) " " (car result) ": " (caddr result)))

(defun vc-named (results status / names)
  (foreach result results
    (if (= (cadr result) status) (setq names (cons (car result) names))))
  (reverse names))

(defun vc-print (text)
  (princ (strcat "\n" text)))

;;; The last line: "VeskardCheck: 4 of 4 checks passed on AutoCAD release 24"
(defun vc-verdict (results / checked passed version)
  (setq checked (- (length results) (length (vc-named results "----")))
        passed (length (vc-named results "PASS"))
        version (vc-acadver))
  (strcat vc-name ": " (itoa passed) " of " (itoa checked) " checks passed on AutoCAD release "
          (if version (itoa (vc-release-of version)) "unknown")
          (if (vc-named results "FAIL") (strcat "; failed: " (vc-join (vc-named results "FAIL") ", ")) "")
          (if (vc-named results "----")
            (strcat "; not checked here: " (vc-join (vc-named results "----") ", "))
            "")))

;; What failed at a load, on the blackboard: (name load drawing text) each.
(defun vc-note-failures (results loads / failed)
  (foreach result results
    (if (= (cadr result) "FAIL")
      (setq failed (cons (list (car result) (length loads) (last loads) (caddr result)) failed))))
  (if (and loads failed)
    (vl-bb-set '*VeskardCheck-failures* (append (vl-bb-ref '*VeskardCheck-failures*) (reverse failed)))))

;; The checks as they are now, each failed where it failed at a load.
(defun vc-with-failures-at-load (results / failures)
  (setq failures (vl-bb-ref '*VeskardCheck-failures*))
  (if (not (listp failures)) (setq failures nil))
  (mapcar '(lambda (result / earlier)
             (setq earlier (assoc (car result) failures))
             (if (and earlier (/= (cadr result) "FAIL"))
               (list (car result) "FAIL" (strcat "at the load into " (vc-load-name (cadr earlier) (caddr earlier))
                                                 ": " (nth 3 earlier)))
               result))
          results))

;;; At each load: every line in the first drawing, and in each one opened
;;; later that it was loaded there too, with what failed there.

(defun vc-at-load (/ loads results)
  (setq loads (vc-note-load)
        results (vc-checks))
  (vc-note-failures results loads)
  (if (cdr loads)
    (progn
      (vc-print (strcat vc-name ": loaded into " (vc-drawing) " too, " (vc-load-name (length loads) nil)
                        " it was loaded into; " (itoa (length (vc-named results "PASS"))) " of "
                        (itoa (- (length results) (length (vc-named results "----"))))
                        " checks passed here. Type VESKARDCHECK for the summary."))
      (foreach result results
        (if (= (cadr result) "FAIL") (vc-print (strcat vc-name " " (vc-line result))))))
    (progn
      (vc-print (strcat vc-name ": loaded into " (vc-drawing)
                        (if loads
                          ", the first drawing it was loaded into"
                          "; whether drawings before it had it: not checked here (vl-bb-ref gave nil)")))
      (foreach result results
        (vc-print (strcat vc-name " " (vc-line result))))
      (vc-print (strcat vc-name ": open one more drawing, then type VESKARDCHECK for the summary.")))))

;;; The command VESKARDCHECK

(defun vc-loaded-line (/ loads names)
  (setq loads (vc-loads))
  (foreach name loads
    (if name (setq names (cons name names))))
  (cond
    ((not loads) "Loaded into this drawing; the drawings before it: not counted here (vl-bb-ref gave nil)")
    ((= (length names) (length loads))
     (strcat "Loaded into " (itoa (length loads)) (if (cdr loads) " drawings: " " drawing: ")
             (vc-join (reverse names) ", ")))
    (T
     (strcat "Loaded into " (itoa (length loads)) (if (cdr loads) " drawings (their names" " drawing (its name")
             ": not known here, (getvar \"DWGNAME\") gave nil)"))))

(defun vc-summary-lines (results / version modules folder)
  (setq version (vc-acadver)
        modules (vc-modules)
        folder (if GetPathOfVeskardCheck (vc-text (GetPathOfVeskardCheck))))
  (append
    (list (strcat vc-name " summary, typed in " (vc-drawing))
          (vc-loaded-line))
    (mapcar '(lambda (result) (strcat "  " (vc-line result))) results)
    (list (if version
            (strcat "AutoCAD release: " (itoa (vc-release-of version)) " (ACADVER " (vc-quoted version) ")")
            "AutoCAD release: not checked here ((getvar \"ACADVER\") gave nil)")
          (strcat "Module file: "
                  (if modules
                    (strcat (vc-join modules ", ") (if folder (strcat ", in " folder) ""))
                    (strcat "not known here ((arx) lists no VeskardCheck.ARX module)"
                            (if folder (strcat "; the module's folder is " folder) "")))))
    (vc-start-lines folder)))

;; Gives the file's path, or nil when it could not be written.
(defun vc-write (folder lines / path file)
  (setq path (strcat folder vc-name "-result.txt"))
  (if (setq file (open path "w"))
    (progn
      (foreach text lines (write-line text file))
      (close file)
      path)))

(defun c:VESKARDCHECK (/ results lines folder written)
  (setq results (vc-with-failures-at-load (vc-checks))
        lines (append (vc-summary-lines results) (list (vc-verdict results)))
        folder (vc-kit-folder (if GetPathOfVeskardCheck (GetPathOfVeskardCheck))))
  (setq written (if folder (vc-write folder lines)))
  (foreach text (reverse (cdr (reverse lines)))
    (vc-print text))
  (vc-print (cond
              (written (strcat "The summary is in " written " too: send that file back."))
              (folder (strcat "The summary could not be written to " folder vc-name "-result.txt."))
              (T "The summary was written to no file: the module's folder is not known.")))
  (vc-print (last lines))
  (princ))

(vc-at-load)
(princ)
