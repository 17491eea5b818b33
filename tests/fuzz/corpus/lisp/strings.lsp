(setq s "a string that goes on
over two lines; not a comment")
(setq t "\"quoted\"" u \"x")
