;;; Tools: a sample LISP application of two files, written the way people
;;; ship them. It keeps its folder in a variable, loads its drawing functions from
;;; there and defines two commands.
;|
   Loaded by its module into every drawing.
   (princ "a block comment is never evaluated")
|;
(vl-load-com)
(setq *toolsHome* (GetPathOfTools)
      *toolsVersion* '(3 1)
      *toolsSettings* '(("scale" . 2.5) ("offset" . -0.75) ("limit" . 1.0e3)))

;; Its drawing functions lie beside it; load picks ToolsDraw.lsp for the name alone.
(if (findfile (strcat *toolsHome* "ToolsDraw.lsp"))
  (load (strcat *toolsHome* "ToolsDraw"))
  (princ "\nTools: ToolsDraw.lsp is missing"))

(defun tools-setting (key / entry)
  (setq entry (assoc key *toolsSettings*))
  (if entry (cdr entry) 0))

(defun tools-scale (value factor / scaled)
  (setq scaled (* value factor))
  (cond ((> scaled (tools-setting "limit")) (tools-setting "limit"))
        ((< scaled 0) 0.0)
        (T scaled)))

(defun tools-version (/ text)
  (setq text "")
  (foreach part *toolsVersion*
    (setq text (strcat text (if (= text "") "" ".") (itoa part))))
  text)

(defun c:ToolsInfo (/ count)
  (setq count 0)
  (foreach entry *toolsSettings*
    (setq count (1+ count))
    (princ (strcat "\n" (itoa count) ". " (car entry) " = " (rtos (cdr entry) 2 2))))
  (princ))

(defun c:ToolsLine ()
  (command "_.LINE" (tools-point 0 0) (tools-point 10 10) "")
  (princ))

(princ (strcat "\nTools " (tools-version) " loaded from " *toolsHome*))
(princ (strcat "\nScale 4 by " (rtos (tools-setting "scale") 2 1) ": "
               (rtos (tools-scale 4 (tools-setting "scale")) 2 3)))
(princ (strcat "\nLabels: " (tools-labels '("pt" "ln") 7)))
(setq *toolsBuild* (+ (atoi "40") 2))
(princ (strcat "\nBuild " (itoa *toolsBuild*) ", widest label"))
(print (tools-widest '("pt" "line" "arc")))
(princ "\nType TOOLSINFO for the settings.")
(princ)
