; ToolsDraw: the drawing functions Tools.lsp loads from its own folder.

(defun tools-point (x y) (list (float x) (float y) 0.0))

(defun tools-label (name number)
  (strcat (strcase name) "-" (itoa number)))

;; "PT-7, LN-8": one label per name, numbered from first.
(defun tools-labels (names first / labels)
  (setq labels '())
  (while names
    (setq labels (append labels (list (tools-label (car names) first)))
          names (cdr names)
          first (1+ first)))
  (if (and labels (not (member nil labels)))
    (apply 'strcat (cons (car labels) (mapcar '(lambda (label) (strcat ", " label)) (cdr labels))))
    "none"))

;; The length of the longest label.
(defun tools-widest (labels / widest)
  (foreach label labels
    (if (or (null widest) (> (strlen label) widest))
      (progn
        (setq widest (strlen label)))))
  widest)

;; What the host's settings say is not known here; the name alone still loads.
(setq *toolsLayer* (if (getvar "CLAYER") (getvar "CLAYER") "0"))
(repeat 2 (setq *toolsReady* (/= *toolsLayer* nil)))
(princ (strcat "\nToolsDraw: " (itoa (length (tools-point 1 2))) " coordinates, "
               (substr (rtos (/ 1.0 3) 2 6) 1 5) " a third, "
               (itoa (nth 1 (list 10 (- 50 (/ 9 2)) 30))) " a number"))
(terpri)
(prin1 (tools-point 1 2.5))
