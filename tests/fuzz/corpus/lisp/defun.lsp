; a small program
(defun c:hello ( / name)   ; greets
  (setq name "World")
  (princ (strcat "Hello, " name "!\n"))
  (princ "C:\\temp\\")
  (princ)
)
