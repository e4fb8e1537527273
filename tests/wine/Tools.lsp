; Tools: a sample LISP application that lies beside its module.
(setq toolsHome (GetPathOfTools))
(princ (strcat "Tools lives in " toolsHome))
(defun ToolsHello ()
  (princ (strcat "Hello from " toolsHome))
  (princ))
(princ)
