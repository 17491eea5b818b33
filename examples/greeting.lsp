;;; greeting.lsp: greets the user by name.

(defun greeting-text (name)
  ;; The text may hold a line break of its own.
  (strcat "Hello, " name ".
Type HELP for the list of commands."))

(defun greet (name / text)
  (setq text (greeting-text name))   ; build it once
  (princ text)
  (princ))
