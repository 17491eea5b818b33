// a dialog with comments of both kinds
ok_dialog : dialog {   /* the title
   goes here */ label = "Paths \"quoted\" and C:\\";
    : row { /* inline */ : button { key = "ok"; label = "OK"; is_default = true; } }
    : text { value = "a string that goes on
on the next line"; }   // trailing comment with a "quote
    spacer_1; /* comment with "a string" inside */ ok_only;
}
