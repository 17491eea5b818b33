;;; paths.lsp: small helpers for file names.

(setq *base-folder* "C:\\temp\\")     ; every folder ends in a backslash

(defun join-path (folder name)
  ;; No separator is added: FOLDER already ends in one.
  (strcat folder name))

(defun backup-names (names)
  (mapcar
    (function
      (lambda (name)
        (join-path *base-folder* (strcat name ".bak"))))   ; keep the original
    names))
